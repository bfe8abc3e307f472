// Renders printer streams into picture files on worker threads, one per core: the caller hands
// in the streams in its own order and collects each result by its ticket, so that what it reports
// keeps that order while the pictures are drawn side by side. A picture's bytes do not depend on
// the thread that drew it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "preview/escp_interpreter.hpp"

namespace lablet {

struct RenderJob {
  std::vector<uint8_t> stream;
  PrinterOptions printer;
  std::string path;  // OUT.png: the first page; OUT.pdf: every page
  int dpi = 300;
};

// Renders one job: "" when the file was written, else why not.
std::string RenderJobFile(const RenderJob& job);

class RenderPool {
 public:
  explicit RenderPool(unsigned threads = 0);  // 0: one a core
  ~RenderPool();                              // finishes every job handed in
  RenderPool(const RenderPool&) = delete;
  RenderPool& operator=(const RenderPool&) = delete;

  // Queues a job and returns its ticket; waits while the queue is full, so that a long batch
  // holds only a few streams at a time.
  size_t Submit(RenderJob job);
  // Waits for the job and returns its result, as RenderJobFile does. Each ticket once.
  std::string Wait(size_t ticket);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<size_t, RenderJob>> queue_;
  std::map<size_t, std::string> done_;
  size_t next_ticket_ = 0;
  size_t capacity_ = 0;
  bool closing_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace lablet
