/*
 * Runs a private cupsd for printing tests and gives its queues loopback ports to print to. Start
 * writes the configuration, forks the daemon and polls its Unix socket until a connect succeeds;
 * Command then runs CUPS tools against that socket, and Stop ends and reaps the child. ByteSink
 * collects connections on its own thread and hands their bytes to the test thread through a list
 * guarded by a mutex. The two servers get their port from Listen and keep port 0 if that fails.
 */
#include "printing/cups_scheduler.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace lablet::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto StartDeadline = std::chrono::seconds(30);
constexpr auto StopDeadline = std::chrono::seconds(10);
constexpr auto PollPause = std::chrono::milliseconds(10);

bool SocketAnswers(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A loopback listener on a port the kernel picks.
int Listen(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // addr was zeroed, so bind gets port 0 and getsockname has to read back the kernel's choice. The
  // caller's port is written only when all three calls succeed.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// The pipe is read to its end before pclose, because a command blocked on a full pipe would never
// exit. Gives -1 when the pipe cannot be opened or a signal ended the shell.
int RunShell(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
  const int status = pclose(pipe);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool CupsScheduler::Start(const fs::path& dir, std::string& error) {
  dir_ = dir;
  socket_ = (dir / "cups.sock").string();
  std::error_code ec;
  for (const char* sub : {"conf", "spool", "cache", "state", "tmp", "log"})
    fs::create_directories(dir / sub, ec);
  // The scheduler's helpers run as its unprivileged user and must reach the spool.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec, ec);
  const fs::path conf = dir / "conf" / "cupsd.conf";
  const fs::path files = dir / "conf" / "cups-files.conf";
  // The temporary stream is destroyed at the end of the statement, so the file is flushed and
  // closed before cupsd is forked to read it.
  std::ofstream(conf) << "LogLevel warn\n"
                         "Listen " << socket_ << "\n"
                         "Browsing No\n"
                         "WebInterface No\n"
                         "DefaultAuthType None\n"
                         "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                         "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                         "</Policy>\n";
  std::ofstream(files) << "ServerRoot " << (dir / "conf").string() << "\n"
                       << "RequestRoot " << (dir / "spool").string() << "\n"
                       << "CacheDir " << (dir / "cache").string() << "\n"
                       << "StateDir " << (dir / "state").string() << "\n"
                       << "TempDir " << (dir / "tmp").string() << "\n"
                       << "ErrorLog " << (dir / "log" / "error_log").string() << "\n"
                       << "AccessLog " << (dir / "log" / "access_log").string() << "\n"
                       << "PageLog " << (dir / "log" / "page_log").string() << "\n"
                       << "SystemGroup root\n";

  const std::string program = fs::exists("/usr/sbin/cupsd") ? "/usr/sbin/cupsd" : "cupsd";
  std::vector<std::string> args = {program, "-f", "-c", conf.string(), "-s", files.string()};
  // argv points into the strings of args, so args must stay unchanged until execvp. Both are built
  // before the fork, leaving the child little more than system calls.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string log = (dir / "log" / "cupsd.out").string();
  pid_ = fork();
  if (pid_ == 0) {
    // A test that dies takes its scheduler with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stream buffers inherited
    // from the test process.
    _exit(127);
  }
  if (pid_ < 0) {
    error = "cannot start cupsd: " + std::string(std::strerror(errno));
    return false;
  }
  const auto deadline = Clock::now() + StartDeadline;
  while (!SocketAnswers(socket_)) {
    int status = 0;
    // Notices a child that has already ended without waiting out the 30 seconds. This call reaps
    // it, so pid_ returns to -1 and a later Stop cannot signal a reused process id.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error = "cupsd ended at once: " + ReadFile(log) + ReadFile(dir / "log" / "error_log");
      return false;
    }
    if (Clock::now() > deadline) {
      Stop();
      error = "cupsd did not come up: " + ReadFile(log) + ReadFile(dir / "log" / "error_log");
      return false;
    }
    std::this_thread::sleep_for(PollPause);
  }
  return true;
}

void CupsScheduler::Stop() {
  // Makes a second call, such as the destructor's after an explicit Stop, do nothing. It also
  // keeps kill away from 0 and -1, which address whole groups of processes.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + StopDeadline;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(PollPause);
  }
  pid_ = -1;
}

int CupsScheduler::Command(const std::string& command, std::string* output) const {
  const size_t name_end = command.find(' ');
  // "lpstat -r" becomes "lpstat -h SOCKET -r": the tail begins at the space itself. Without a
  // space, name_end is npos and the first substr takes the whole command.
  const std::string line = "PATH=/usr/sbin:/sbin:$PATH " + command.substr(0, name_end) + " -h " +
                           socket_ + (name_end == std::string::npos ? "" : command.substr(name_end));
  return RunShell(line, output);
}

ByteSink::ByteSink() {
  listener_ = Listen(port_);
  if (pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
  thread_ = std::thread([this] { Serve(); });
}

ByteSink::~ByteSink() {
  // The byte is never read back, so stop_[0] stays readable for the accept poll and for the poll
  // inside a connection. The descriptors are closed after the join because the thread uses them
  // until then.
  if (stop_[1] >= 0) {
    const char byte = 0;
    if (write(stop_[1], &byte, 1) < 0) {
    }
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : {listener_, stop_[0], stop_[1]})
    if (fd >= 0) close(fd);
}

// One connection at a time, read to its end: the socket backend sends a job and then closes its
// side, and waits for this one to close.
void ByteSink::Serve() {
  if (listener_ < 0 || stop_[0] < 0) return;
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string bytes;
    char buffer[8192];
    bool stopped = false;
    for (;;) {
      pollfd conn[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(conn, 2, -1) < 0 && errno != EINTR) break;
      if (conn[1].revents != 0) {
        stopped = true;
        break;
      }
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // End of stream and a read error both finish the job. What arrived so far is kept, so a
      // connection that sent nothing counts as an empty job.
      if (n <= 0) break;
      bytes.append(buffer, size_t(n));
    }
    close(fd);
    if (stopped) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(bytes));
    }
    changed_.notify_all();
  }
}

std::vector<std::string> ByteSink::WaitForJobs(size_t count, std::chrono::seconds deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is tested before the first wait, so jobs that ended earlier count too. jobs_ is
  // never emptied: count is a total since construction, and the caller gets a copy.
  changed_.wait_for(lock, deadline, [&] { return jobs_.size() >= count; });
  return jobs_;
}

size_t ByteSink::JobCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_.size();
}

// Accept is never called; the kernel completes handshakes for a listening socket, so clients
// connect and then wait.
SilentServer::SilentServer() { listener_ = Listen(port_); }

SilentServer::~SilentServer() {
  if (listener_ >= 0) close(listener_);
}

}  // namespace lablet::testing
