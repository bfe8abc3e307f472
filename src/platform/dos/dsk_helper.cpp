// The libdsk helper: a child process that serves open, read, close and write calls over a
// socket pair, one request and one reply at a time, each a fixed header and its bytes.
#include "platform/dos/dsk_helper.hpp"

#include <fcntl.h>
#include <poll.h>
#ifdef LABLET_FUZZING
#include <sanitizer/common_interface_defs.h>
#endif
#include <sys/prctl.h>
#ifdef LABLET_FUZZING
#include <sys/resource.h>
#endif
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/dos/volume.hpp"

namespace lablet::dsk {
namespace {

#ifdef LABLET_FUZZING
// A fuzz run's images are small and open in milliseconds: a call that takes a quarter of a second
// has met one of libdsk's slow paths (a few kilobytes of TeleDisk can make its loader copy its
// growing block store for seconds), and each such input would cost the fuzzer the whole wait.
constexpr int CallMilliseconds = 250;
#else
constexpr int CallMilliseconds = 10000;
#endif
constexpr uint64_t MaxReplyBytes = 80ull << 20;

enum Op : uint32_t { OpOpen = 1, OpRead = 2, OpClose = 3, OpWrite = 4 };

struct Request {
  uint32_t Op = 0;
  uint32_t Handle = 0;
  uint64_t First = 0;
  uint64_t Count = 0;
  uint64_t Length = 0;  // bytes that follow
  DSK_GEOMETRY Geometry {};
};

struct Reply {
  int32_t Status = 0;
  int32_t Error = 0;
  uint32_t Handle = 0;
  uint64_t Sectors = 0;
  DSK_GEOMETRY Geometry {};
  uint64_t Length = 0;  // bytes that follow
};

// libdsk reports progress ("Checking compression...") through these; nothing of it may reach
// the terminal or a batch run's standard error.
void QuietReport(const char*) {}
void QuietReportEnd() {}

bool SendAll(int fd, const void* bytes, size_t size) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (size > 0) {
    const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n, size -= size_t(n);
  }
  return true;
}

// Receives exactly `size` bytes; with a deadline in the program, none in the helper.
bool ReceiveAll(int fd, void* bytes, size_t size, bool deadline, bool& timed_out) {
  auto* p = static_cast<uint8_t*>(bytes);
  while (size > 0) {
    if (deadline) {
      pollfd waiting{fd, POLLIN, 0};
      const int ready = poll(&waiting, 1, CallMilliseconds);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) timed_out = true;
      if (ready <= 0) return false;
    }
    const ssize_t n = recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n, size -= size_t(n);
  }
  return true;
}

// ---- The helper's side ---------------------------------------------------------------------------

void Answer(int fd, const Reply& reply, const void* bytes = nullptr) {
  if (!SendAll(fd, &reply, sizeof reply) || (reply.Length > 0 && !SendAll(fd, bytes, size_t(reply.Length)))) _exit(0);
}

[[noreturn]] void Serve(int fd) {
  dsk_reportfunc_set(QuietReport, QuietReportEnd);
  std::map<uint32_t, DSK_PDRIVER> open;
  uint32_t next_handle = 1;
  for (;;) {
    Request request;
    bool timed_out = false;
    if (!ReceiveAll(fd, &request, sizeof request, false, timed_out)) _exit(0);  // the program has gone
    std::vector<uint8_t> payload(size_t(request.Length));
    if (!payload.empty() && !ReceiveAll(fd, payload.data(), payload.size(), false, timed_out)) _exit(0);
    Reply reply;
    switch (request.Op) {
      case OpOpen: {
        // The payload: the driver's name, a zero, the path.
        const std::string text(payload.begin(), payload.end());
        const size_t zero = text.find('\0');
        const std::string driver = text.substr(0, zero), path = zero == std::string::npos ? "" : text.substr(zero + 1);
        DSK_PDRIVER drive = nullptr;
        dsk_err_t e = dsk_open(&drive, path.c_str(), driver.c_str(), nullptr);
        if (e != DSK_ERR_OK) {
          reply.Status = int32_t(OpenStep::Rejected), reply.Error = e;
        } else if ((e = dsk_getgeom(drive, &reply.Geometry)) != DSK_ERR_OK) {
          reply.Status = int32_t(OpenStep::NoGeometry), reply.Error = e;
          dsk_close(&drive);
        } else {
          const DSK_GEOMETRY& g = reply.Geometry;
          reply.Sectors = uint64_t(g.dg_cylinders) * g.dg_heads * g.dg_sectors;
          reply.Handle = next_handle++;
          open[reply.Handle] = drive;
        }
        Answer(fd, reply);
        break;
      }
      case OpRead: {
        auto it = open.find(request.Handle);
        const size_t sector = request.Geometry.dg_secsize;
        if (it == open.end() || sector == 0 || request.Count * (sector + 1) > MaxReplyBytes) {
          reply.Status = 1;
          Answer(fd, reply);
          break;
        }
        // One byte a sector (1: not read), then the sectors.
        std::vector<uint8_t> out(size_t(request.Count * (sector + 1)), 0);
        for (uint64_t i = 0; i < request.Count; ++i) {
          uint8_t* data = &out[size_t(request.Count + i * sector)];
          if (dsk_lread(it->second, &request.Geometry, data, dsk_lsect_t(request.First + i)) != DSK_ERR_OK) {
            out[size_t(i)] = 1;
            std::memset(data, 0, sector);
          }
        }
        reply.Length = out.size();
        Answer(fd, reply, out.data());
        break;
      }
      case OpClose: {
        auto it = open.find(request.Handle);
        if (it != open.end()) {
          dsk_close(&it->second);
          open.erase(it);
        }
        Answer(fd, reply);
        break;
      }
      case OpWrite: {
        // The payload: the driver, a zero, the path, a zero, the sector numbers (Count of them, 8
        // bytes each), then their bytes.
        const size_t sector = request.Geometry.dg_secsize;
        const size_t z1 = std::find(payload.begin(), payload.end(), uint8_t(0)) - payload.begin();
        const size_t z2 = z1 >= payload.size() ? payload.size()
                                               : std::find(payload.begin() + long(z1) + 1, payload.end(), uint8_t(0)) -
                                                     payload.begin();
        const size_t numbers = z2 + 1, data = numbers + size_t(request.Count) * 8;
        if (z2 >= payload.size() || sector == 0 || data + request.Count * sector != payload.size()) {
          reply.Status = int32_t(WriteResult::Failed), reply.Error = DSK_ERR_BADPARM;
          Answer(fd, reply);
          break;
        }
        const std::string driver(payload.begin(), payload.begin() + long(z1));
        const std::string path(payload.begin() + long(z1) + 1, payload.begin() + long(z2));
        DSK_PDRIVER drive = nullptr;
        dsk_err_t e = dsk_open(&drive, path.c_str(), driver.c_str(), nullptr);
        unsigned char status = 0;
        if (e == DSK_ERR_OK && dsk_drive_status(drive, &request.Geometry, 0, &status) == DSK_ERR_OK &&
            (status & DSK_ST3_RO))
          e = DSK_ERR_RDONLY;
        for (uint64_t i = 0; e == DSK_ERR_OK && i < request.Count; ++i) {
          uint64_t number = 0;
          std::memcpy(&number, &payload[numbers + size_t(i) * 8], 8);
          e = dsk_lwrite(drive, &request.Geometry, &payload[data + size_t(i) * sector], dsk_lsect_t(number));
        }
        if (drive != nullptr) {
          const dsk_err_t closed = dsk_close(&drive);
          if (e == DSK_ERR_OK) e = closed;
        }
        reply.Error = e;
        reply.Status = int32_t(e == DSK_ERR_OK                                   ? WriteResult::Written
                               : (e == DSK_ERR_RDONLY || e == DSK_ERR_NOTIMPL) ? WriteResult::ReadOnly
                                                                                : WriteResult::Failed);
        Answer(fd, reply);
        break;
      }
      default: _exit(0);
    }
  }
}

// The helper's start in a child just made: from `parent`, serving on `fd`.
[[noreturn]] void BecomeHelper(int fd, pid_t parent) {
  // Nothing of the program's stays open here: a pipe to a printer must see its end when the
  // program closes it. The program's signal handlers restore a terminal the helper has not.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP}) signal(sig, SIG_DFL);
  signal(SIGINT, SIG_IGN);  // Ctrl-C is the program's to answer
#ifdef LABLET_FUZZING
  // The fuzzer's handlers came with the fork: a fault of libdsk's is the end of the helper,
  // which the program answers, not a finding of the fuzzer's.
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ}) signal(sig, SIG_DFL);
  __sanitizer_set_death_callback(+[] { _exit(1); });
  // A fuzz run's images are a floppy's size at most: libdsk writing a file larger than this has
  // met a loop of its own, which is ended here rather than by the call's deadline.
  const rlimit most{8 << 20, 8 << 20};
  setrlimit(RLIMIT_FSIZE, &most);
#endif
  const int null = open("/dev/null", O_RDWR);
  dup2(fd, 3);
  for (int i = 0; i < 3; ++i) dup2(null, i);
  close_range(4, ~0U, 0);
  Serve(3);
}

#ifdef LABLET_FUZZING
// The fuzz build's helpers come from a small process of their own, made at the first need while
// the fuzzer is still small: a fork of the fuzzer itself copies the page tables of all its heap
// and shadow memory, which costs more than a whole run. The forker makes a helper on a socket
// sent to it, says its process id, and on asking waits for it and says how it ended. Outside the
// fuzz build the program forks its helpers itself.
// One request word, with room for one descriptor passed beside it: what the program and the
// forker send each other.
struct OpMessage {
  int32_t op;
  char control[CMSG_SPACE(sizeof(int))] = {};
  iovec part{&op, sizeof op};
  msghdr message{};
  explicit OpMessage(int32_t code) : op(code) {
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
  }
  OpMessage(const OpMessage&) = delete;
  OpMessage& operator=(const OpMessage&) = delete;
};

class HelperForker {
 public:
  // A new helper serving on fd, or -1.
  pid_t Spawn(int fd) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (socket_ < 0 && !Start()) return -1;
      OpMessage m(1);
      cmsghdr* header = CMSG_FIRSTHDR(&m.message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
      int32_t pid = -1;
      bool ignored = false;
      if (sendmsg(socket_, &m.message, MSG_NOSIGNAL) == sizeof m.op && ReceiveAll(socket_, &pid, sizeof pid, false, ignored))
        return pid;
      Stop();
    }
    return -1;
  }

  // Waits for the helper and gives its status as waitpid has it; false when it is not known.
  bool Wait(pid_t pid, int& status) {
    int32_t request[2] = {2, int32_t(pid)};
    int32_t answer[2] = {};
    bool ignored = false;
    if (socket_ < 0 || !SendAll(socket_, request, sizeof request) ||
        !ReceiveAll(socket_, answer, sizeof answer, false, ignored)) {
      Stop();
      return false;
    }
    status = answer[1];
    return answer[0] == pid;
  }

 private:
  bool Start() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
      close(pair[0]), close(pair[1]);
      return false;
    }
    if (child == 0) {
      // A fresh program, so that it is small; told in its environment to be the forker. Its
      // helpers meet damaged images all the time, and AddressSanitizer ends one on the first
      // overflow it sees in libdsk: a report nobody reads, whose symbols would take a new
      // llvm-symbolizer process every time. The fuzzer's own reports keep their symbols.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);
      dup2(pair[1], 3);
      close_range(4, ~0U, 0);
      const char* options = std::getenv("ASAN_OPTIONS");
      const std::string quiet = std::string(options != nullptr ? options : "") + ":symbolize=0";
      setenv("ASAN_OPTIONS", quiet.c_str(), 1);
      setenv(ForkerVariable, "3", 1);
      char name[] = "lablet-dsk-forker";
      char* const args[] = {name, nullptr};
      execv("/proc/self/exe", args);
      _exit(127);
    }
    close(pair[1]);
    socket_ = pair[0];
    pid_ = child;
    return true;
  }

  void Stop() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }

  static constexpr char ForkerVariable[] = "LABLET_DSK_FORKER";

  // The forker's own start, from the program's start: ahead of the fuzzer's.
  [[noreturn]] static void BeForker() {
    unsetenv(ForkerVariable);
    signal(SIGINT, SIG_IGN);
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP}) signal(sig, SIG_DFL);
    __sanitizer_set_death_callback(+[] { _exit(1); });
    const int null = open("/dev/null", O_RDWR);
    for (int i = 0; i < 3; ++i) dup2(null, i);
    close_range(4, ~0U, 0);
    Serve(getpid());
  }
  friend void StartForkerIfAsked();

  [[noreturn]] static void Serve(pid_t self) {
    for (;;) {
      OpMessage m(0);
      ssize_t n = 0;
      while ((n = recvmsg(3, &m.message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
      }
      if (n != sizeof m.op) _exit(0);  // the program has gone
      if (m.op == 1) {
        cmsghdr* header = CMSG_FIRSTHDR(&m.message);
        if (header == nullptr || header->cmsg_type != SCM_RIGHTS) _exit(0);
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
        const pid_t child = fork();
        if (child == 0) BecomeHelper(fd, self);
        close(fd);
        const int32_t pid = child;
        if (!SendAll(3, &pid, sizeof pid)) _exit(0);
      } else if (m.op == 2) {
        int32_t pid = 0;
        bool ignored = false;
        if (!ReceiveAll(3, &pid, sizeof pid, false, ignored)) _exit(0);
        int status = 0;
        pid_t waited = 0;
        while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        const int32_t answer[2] = {int32_t(waited), int32_t(status)};
        if (!SendAll(3, answer, sizeof answer)) _exit(0);
      } else {
        _exit(0);
      }
    }
  }

  int socket_ = -1;
  pid_t pid_ = -1;
};

__attribute__((constructor)) void StartForkerIfAsked() {
  if (std::getenv(HelperForker::ForkerVariable) != nullptr) HelperForker::BeForker();
}

// Never destroyed: the helper is stopped at exit through it.
HelperForker& Forker() {
  static auto* forker = new HelperForker;
  return *forker;
}
#endif

// ---- The program's side --------------------------------------------------------------------------

class Helper {
 public:
  ~Helper() { Stop(false); }

  uint64_t Generation() const { return generation_; }

  // One request and its reply; false with the reason when the helper could not answer, after
  // which it is gone and the next call starts another.
  bool Call(const Request& request, const std::vector<uint8_t>& payload, Reply& reply, std::vector<uint8_t>& bytes,
            std::string& why) {
    if (pid_ < 0 && !Start(why)) return false;
    bool timed_out = false;
    const bool ok = SendAll(socket_, &request, sizeof request) &&
                    (payload.empty() || SendAll(socket_, payload.data(), payload.size())) &&
                    ReceiveAll(socket_, &reply, sizeof reply, true, timed_out) && reply.Length <= MaxReplyBytes &&
                    (bytes.resize(size_t(reply.Length)), reply.Length == 0 ||
                                                             ReceiveAll(socket_, bytes.data(), bytes.size(), true, timed_out));
    if (ok) return true;
    why = Stop(timed_out);
    return false;
  }

 private:
  bool Start(std::string& why) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      why = "no helper for libdsk could be started: " + HostErrorText(errno);
      return false;
    }
#ifdef LABLET_FUZZING
    const pid_t child = Forker().Spawn(pair[1]);
    if (child < 0) {
      why = "no helper for libdsk could be started";
      close(pair[0]), close(pair[1]);
      return false;
    }
#else
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
      why = "no helper for libdsk could be started: " + HostErrorText(errno);
      close(pair[0]), close(pair[1]);
      return false;
    }
    if (child == 0) BecomeHelper(pair[1], parent);
#endif
    close(pair[1]);
    socket_ = pair[0];
    pid_ = child;
    ++generation_;
    return true;
  }

  // Ends the helper and says what ended it.
  std::string Stop(bool timed_out) {
    if (pid_ < 0) return {};
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    if (timed_out) kill(pid_, SIGKILL);
    int status = 0;
    pid_t waited = 0;
#ifdef LABLET_FUZZING
    waited = Forker().Wait(pid_, status) ? pid_ : -1;
#else
    while ((waited = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
#endif
    pid_ = -1;
    if (timed_out)
      return CallMilliseconds % 1000 == 0 ? "it took more than " + std::to_string(CallMilliseconds / 1000) + " seconds"
                                          : "it took more than " + std::to_string(CallMilliseconds) + " ms";
    if (waited > 0 && WIFSIGNALED(status)) {
      std::string text = strsignal(WTERMSIG(status));
      if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] + 32);
      return text;
    }
    if (waited > 0 && WIFEXITED(status)) return "its helper stopped with status " + std::to_string(WEXITSTATUS(status));
    return "its helper stopped";
  }

  pid_t pid_ = -1;
  int socket_ = -1;
  uint64_t generation_ = 0;
};

Helper& TheHelper() {
  static Helper helper;
  return helper;
}

}  // namespace

std::string ErrorText(int error) {
  const char* text = dsk_strerror(error);
  std::string s = text != nullptr ? text : "error " + std::to_string(error);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = char(s[0] + 32);
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  return s;
}

OpenStep OpenImage(const std::string& path, const std::string& driver, Opened& out, int& error, std::string& why) {
  Request request;
  request.Op = OpOpen;
  std::vector<uint8_t> payload(driver.begin(), driver.end());
  payload.push_back(0);
  payload.insert(payload.end(), path.begin(), path.end());
  request.Length = payload.size();
  Reply reply;
  std::vector<uint8_t> bytes;
  if (!TheHelper().Call(request, payload, reply, bytes, why)) return OpenStep::HelperFailed;
  error = reply.Error;
  if (reply.Status != int32_t(OpenStep::Opened)) return OpenStep(reply.Status);
  out.Handle = reply.Handle;
  out.Generation = TheHelper().Generation();
  out.Geometry = reply.Geometry;
  out.Sectors = reply.Sectors;
  return OpenStep::Opened;
}

bool ReadSectors(const Opened& image, uint64_t first, uint64_t count, uint8_t* data, uint8_t* bad, std::string& why) {
  if (image.Generation != TheHelper().Generation()) {
    why = "libdsk's helper that opened it has ended";
    return false;
  }
  Request request;
  request.Op = OpRead;
  request.Handle = image.Handle;
  request.First = first;
  request.Count = count;
  request.Geometry = image.Geometry;
  Reply reply;
  std::vector<uint8_t> bytes;
  if (!TheHelper().Call(request, {}, reply, bytes, why)) return false;
  const size_t sector = image.Geometry.dg_secsize;
  if (reply.Status != 0 || bytes.size() != count * (sector + 1)) {
    why = "libdsk's helper did not read it";
    return false;
  }
  std::memcpy(bad, bytes.data(), size_t(count));
  std::memcpy(data, bytes.data() + count, size_t(count) * sector);
  return true;
}

void CloseImage(const Opened& image) {
  if (image.Generation != TheHelper().Generation()) return;
  Request request;
  request.Op = OpClose;
  request.Handle = image.Handle;
  Reply reply;
  std::vector<uint8_t> bytes;
  std::string ignored;
  TheHelper().Call(request, {}, reply, bytes, ignored);
}

WriteResult WriteSectors(const std::string& path, const std::string& driver, const DSK_GEOMETRY& geometry,
                         const std::vector<size_t>& sectors, const std::vector<uint8_t>& bytes, int& error,
                         std::string& why) {
  Request request;
  request.Op = OpWrite;
  request.Count = sectors.size();
  request.Geometry = geometry;
  std::vector<uint8_t> payload(driver.begin(), driver.end());
  payload.push_back(0);
  payload.insert(payload.end(), path.begin(), path.end());
  payload.push_back(0);
  for (size_t s : sectors) {
    const uint64_t number = s;
    const auto* p = reinterpret_cast<const uint8_t*>(&number);
    payload.insert(payload.end(), p, p + 8);
  }
  const size_t size = geometry.dg_secsize;
  for (size_t s : sectors) payload.insert(payload.end(), &bytes[s * size], &bytes[s * size] + size);
  request.Length = payload.size();
  Reply reply;
  std::vector<uint8_t> answer;
  if (!TheHelper().Call(request, payload, reply, answer, why)) return WriteResult::HelperFailed;
  error = reply.Error;
  return WriteResult(reply.Status);
}

}  // namespace lablet::dsk
