/*
 * Renders printer streams to files on worker threads. Submit queues a job under a ticket, a worker
 * takes the oldest job and stores its result under that ticket, and Wait hands the result out. One
 * mutex guards the state they share, and one condition variable serves every kind of waiter, so
 * each change wakes them all.
 */
#include "preview/render_pool.hpp"

#include <algorithm>

#include "preview/label_drawing.hpp"

namespace lablet {

std::string RenderJobFile(const RenderJob& job) {
  PrintedStream stream = InterpretEscpStream(job.stream.data(), job.stream.size(), job.printer);
  const LabelLayout layout = CutIntoLabels(stream);
  std::string error;
  const bool pdf = job.path.size() >= 4 && job.path.compare(job.path.size() - 4, 4, ".pdf") == 0;
  PdfStyle style;
  style.dpi = job.dpi;
  const bool written =
      pdf ? WriteLabelsPdf(stream, layout, 0, layout.pages.size(), job.path, error, style)
          : WriteLabelPng(stream, layout, 0, job.dpi, job.path, error);
  return written ? std::string() : error;
}

RenderPool::RenderPool(unsigned threads) {
  // hardware_concurrency may return 0 when the count is unknown; one worker is then started.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  capacity_ = 4 * static_cast<size_t>(threads);
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

RenderPool::~RenderPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

size_t RenderPool::Submit(RenderJob job) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < capacity_; });
  const size_t ticket = next_ticket_++;
  queue_.emplace_back(ticket, std::move(job));
  lock.unlock();
  changed_.notify_all();
  return ticket;
}

std::string RenderPool::Wait(size_t ticket) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return done_.count(ticket) > 0; });
  std::string result = std::move(done_[ticket]);
  // Keeps done_ down to results not yet collected; a second Wait for this ticket would never
  // return.
  done_.erase(ticket);
  return result;
}

void RenderPool::Work() {
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    // Closing alone does not end a worker: the queue is emptied first.
    if (queue_.empty()) return;
    auto [ticket, job] = std::move(queue_.front());
    queue_.pop_front();
    // Rendering runs unlocked, so that workers draw side by side.
    lock.unlock();
    changed_.notify_all();
    std::string result = RenderJobFile(job);
    lock.lock();
    done_[ticket] = std::move(result);
    lock.unlock();
    changed_.notify_all();
  }
}

}  // namespace lablet
