// A CUPS scheduler of the test's own (cupsd on a private socket, with private configuration and
// spool folders) and a printer for its queues: a listener on the loopback that keeps the bytes
// of each connection, one connection a job.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lablet::testing {

class CupsScheduler {
 public:
  ~CupsScheduler() { Stop(); }
  // Writes the configuration under `dir`, starts cupsd in the foreground and waits until its
  // socket answers. False with the reason (and cupsd's log) when it does not come up.
  bool Start(const std::filesystem::path& dir, std::string& error);
  // Ends the scheduler by its process id and waits for it.
  void Stop();
  const std::string& Socket() const { return socket_; }
  // Runs a CUPS command (lpadmin, cupsdisable, ...) against this scheduler: "-h SOCKET" is put
  // after the command's name. Returns its exit status; its output goes to `output`.
  int Command(const std::string& command, std::string* output = nullptr) const;

 private:
  pid_t pid_ = -1;
  std::filesystem::path dir_;
  std::string socket_;
};

class ByteSink {
 public:
  ByteSink();
  ~ByteSink();
  int Port() const { return port_; }
  // Waits until `count` connections have ended; their bytes, in order. Gives what there is when
  // the deadline passes first.
  std::vector<std::string> WaitForJobs(size_t count,
                                       std::chrono::seconds deadline = std::chrono::seconds(20));
  size_t JobCount();

 private:
  void Serve();
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> jobs_;
  std::thread thread_;
};

// A TCP port that takes connections but never reads or answers: a server that does not answer.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  int Port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
};

}  // namespace lablet::testing
