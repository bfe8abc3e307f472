// The workers of the searches made ahead. A few threads, started at the first search queued and
// then kept, idle, for the life of the process; they block every signal, so that the program's
// own handlers run on the main thread as before. At most a few listings are made ahead of the
// one being taken, so the memory they hold stays small.
#include "platform/dos/search_ahead.hpp"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace lablet {
namespace {

constexpr int MaxWorkers = 3;

struct Task {
  std::string Key;
  std::shared_ptr<Volume> Vol;
  PathParts Dir;
  std::string Mask;
  uint8_t Attr = 0;
  bool Done = false;
  FolderSearch Result;
};

// Never destroyed: a worker may still be finishing a listing while the program exits.
struct Pool {
  std::mutex Lock;
  std::condition_variable Work;
  std::condition_variable Finished;
  std::deque<std::shared_ptr<Task>> Queued;  // not yet started
  std::deque<std::shared_ptr<Task>> Issued;  // under way or done, not yet taken
  size_t Limit = 0;
  pid_t Owner = 0;  // a forked child has none of the workers
};

Pool* pool = nullptr;

void Run(Task& task) { task.Result = SearchFolderAhead(*task.Vol, task.Dir, task.Mask, task.Attr); }

void Worker(Pool* p) {
  std::unique_lock<std::mutex> hold(p->Lock);
  for (;;) {
    p->Work.wait(hold, [p] { return !p->Queued.empty() && p->Issued.size() < p->Limit; });
    std::shared_ptr<Task> task = p->Queued.front();
    p->Queued.pop_front();
    p->Issued.push_back(task);
    hold.unlock();
    Run(*task);
    task->Vol.reset();
    hold.lock();
    task->Done = true;
    p->Finished.notify_all();
  }
}

int Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

// The pool of this process, or nullptr when one processor is all there is.
Pool* ThePool() {
  if (pool != nullptr) return pool->Owner == getpid() ? pool : nullptr;
  const int workers = std::min(Processors() - 1, MaxWorkers);
  if (workers <= 0) return nullptr;
  pool = new Pool;
  pool->Limit = size_t(workers) * 2 + 2;
  pool->Owner = getpid();
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  for (int w = 0; w < workers; ++w) std::thread(Worker, pool).detach();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return pool;
}

}  // namespace

void QueueSearchAhead(std::string key, std::shared_ptr<Volume> volume, PathParts dir, std::string mask,
                      uint8_t attr_mask) {
  Pool* p = ThePool();
  if (p == nullptr) return;
  auto task = std::make_shared<Task>();
  task->Key = std::move(key);
  task->Vol = std::move(volume);
  task->Dir = std::move(dir);
  task->Mask = std::move(mask);
  task->Attr = attr_mask;
  std::lock_guard<std::mutex> hold(p->Lock);
  p->Queued.push_back(std::move(task));
  p->Work.notify_one();
}

bool TakeSearchAhead(const std::string& key, FolderSearch& result) {
  if (pool == nullptr || pool->Owner != getpid()) return false;
  Pool* p = pool;
  std::unique_lock<std::mutex> hold(p->Lock);
  for (auto it = p->Issued.begin(); it != p->Issued.end(); ++it) {
    if ((*it)->Key != key) continue;
    const std::shared_ptr<Task> task = *it;
    // While a worker lists this folder, the program's thread lists the next one waiting, so
    // that no processor idles while the walk waits.
    while (!task->Done) {
      if (p->Queued.empty()) {
        p->Finished.wait(hold, [&] { return task->Done || !p->Queued.empty(); });
        continue;
      }
      std::shared_ptr<Task> next = p->Queued.front();
      p->Queued.pop_front();
      p->Issued.push_back(next);
      hold.unlock();
      Run(*next);
      next->Vol.reset();
      hold.lock();
      next->Done = true;
      p->Finished.notify_all();
    }
    for (auto at = p->Issued.begin(); at != p->Issued.end(); ++at) {
      if (*at == task) {
        p->Issued.erase(at);
        break;
      }
    }
    p->Work.notify_one();  // room for the next one
    result = std::move(task->Result);
    return true;
  }
  for (auto it = p->Queued.begin(); it != p->Queued.end(); ++it) {
    if ((*it)->Key != key) continue;
    // Not started yet, as every worker is busy: it is made here and now.
    const std::shared_ptr<Task> task = *it;
    p->Queued.erase(it);
    hold.unlock();
    Run(*task);
    result = std::move(task->Result);
    return true;
  }
  return false;
}

void DropSearchesAhead() {
  if (pool == nullptr || pool->Owner != getpid()) return;
  Pool* p = pool;
  std::unique_lock<std::mutex> hold(p->Lock);
  p->Queued.clear();
  p->Finished.wait(hold, [p] {
    for (const auto& task : p->Issued)
      if (!task->Done) return false;
    return true;
  });
  p->Issued.clear();
}

}  // namespace lablet
