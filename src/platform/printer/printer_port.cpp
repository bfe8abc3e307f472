#include "platform/printer/printer_port.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/runtime/notice.hpp"
#include "platform/text/cp437.hpp"

extern char** environ;

namespace lablet {
namespace {

constexpr uint8_t ReadyStatus = 0x90;        // not busy, selected
constexpr uint8_t NoAnswerStatus = 0x08;     // I/O error: no printer answers at the target
constexpr unsigned UsbPrinterMajor = 180;    // usblp's character devices (/dev/usb/lpN)
// A preview or queue job is held in memory until it is rendered or spooled; a label is a few
// kilobytes.
constexpr size_t HeldJobLimitBytes = size_t(16) << 20;
// How much of a failing print command's output is shown to the user.
constexpr size_t CommandMessageChars = 60;

enum class TargetKind { Path, Pipe, Queue, Preview, Sheet };

struct PortState {
  TargetKind kind = TargetKind::Path;
  std::string target = "LPT1.PRN";
  // The path, the command, the queue, the preview folder, or the sheets' folder and template.
  std::string where = "LPT1.PRN";
  int fd = -1;                     // the open device or file, or the pipe's write end
  bool fd_is_device = false;
  pid_t child = -1;                // the print command of the job in progress
  int child_output = -1;           // what the command wrote, kept for a failure message
  bool job_failed = false;         // a write of this job was rejected; the rest is refused
  std::vector<uint8_t> held;       // a preview's, a sheet's or a queue's job, whole
  std::string not_ready_reason;    // of the last status query
  std::string write_error;         // why the job's write was rejected
  bool last_job_failed = false;    // the job that PrinterEndJob ended
  bool whole_job_files = false;    // a file target gets each job in one write at its end
  bool holding_job = false;        // this job is so held, decided when it began
  std::function<uint8_t()> status_source;
  PreviewRenderer renderer;
  SheetRenderer sheet_renderer;
  PrintSpooler spooler;
};

PortState port;

// A reader that has gone away must fail the write, not end the program.
void IgnoreSigpipe() {
  static bool done = false;
  if (done) return;
  signal(SIGPIPE, SIG_IGN);
  done = true;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool IsCharDevice(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Opened without blocking, so that a FIFO with no reader or a device that waits for a cable
// fails at once; writes then block as a printer's do. The lp and usblp drivers would otherwise
// wait for ever on a printer that is out of paper or off line: told to abort, they fail the write,
// and the operation in progress ends with its window.
bool OpenPath() {
  if (port.fd >= 0) return true;
  const bool device = IsCharDevice(port.where);
  int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (!device) flags |= O_APPEND | O_CREAT;
  const int fd = open(port.where.c_str(), flags, 0666);
  if (fd < 0) return false;
  const int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  if (device) ioctl(fd, LPABORT, 1);  // a device that is no printer just says no
  port.fd = fd;
  port.fd_is_device = device;
  return true;
}

// A host error in a few words, lower case.
std::string ErrorText(int error) {
  if (error == ENOENT) return "no such file";
  if (error == EACCES || error == EPERM) return "permission denied";
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] + 32);
  return text;
}

// What a PC status byte other than 90h says of the printer, in words.
std::string StatusText(uint8_t pc) {
  if (pc & 0x20) return "is out of paper";
  if (pc & 0x08) return "reports an error (switched off, or a cover open)";
  if (!(pc & 0x10)) return "is off line";
  if (!(pc & 0x80)) return "is busy";
  return "does not say it is ready";
}

uint8_t NotReady(std::string reason) {
  port.not_ready_reason = std::move(reason);
  return NoAnswerStatus;
}

uint8_t DeviceStatus() {
  if (!OpenPath()) return NotReady(port.target + ": " + ErrorText(errno));
  if (!port.fd_is_device) return ReadyStatus;  // the path turned into a file since it was opened
  int raw = 0;
  if (ioctl(port.fd, LPGETSTATUS, &raw) != 0) {
    const int error = errno;
    // An unplugged USB printer leaves a dead handle behind; the next query opens it again.
    if (error == ENODEV || error == EIO) CloseFd(port.fd);
    if (error == ENOTTY || error == EINVAL) return NotReady(port.target + " is no printer port: it gives no printer status");
    return NotReady(port.target + " does not answer: " + ErrorText(error));
  }
  struct stat st {};
  const uint8_t pc = fstat(port.fd, &st) == 0 && major(st.st_rdev) == UsbPrinterMajor ? PcStatusFromUsbPrinter(raw)
                                                                                   : PcStatusFromParallelPort(raw);
  if (pc != ReadyStatus) port.not_ready_reason = "the printer at " + port.target + " " + StatusText(pc);
  return pc;
}

// A file is ready while it can be written: open, or creatable where it would go.
uint8_t FileStatus() {
  if (port.job_failed) return NotReady("a write to " + port.target + " failed");
  if (port.fd >= 0) return ReadyStatus;
  std::error_code ec;
  const std::filesystem::path path(port.where);
  if (std::filesystem::exists(path, ec)) {
    if (std::filesystem::is_directory(path, ec)) return NotReady(port.target + " is a folder");
    if (access(port.where.c_str(), W_OK) == 0) return ReadyStatus;
    return NotReady(port.target + " cannot be written: " + ErrorText(errno));
  }
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  if (access(dir.c_str(), W_OK | X_OK) == 0) return ReadyStatus;
  return NotReady(port.target + " cannot be made in " + dir.string() + ": " + ErrorText(errno));
}

// A pipe is ready until its reader has gone away (the write end then polls as an error).
uint8_t PipeStatus() {
  if (port.job_failed) return NotReady("the print command " + port.where + " stopped taking the job");
  if (port.fd < 0) return ReadyStatus;
  pollfd p{port.fd, POLLOUT, 0};
  if (poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
    return NotReady("the print command " + port.where + " has stopped reading");
  return ReadyStatus;
}

// The job's command runs through the shell with the pipe as its input; its output goes to a
// memory file, so that nothing it says lands on the screen and a failure can be reported.
bool StartCommand() {
  if (port.fd >= 0) return true;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  port.child_output = memfd_create("lablet-print-command", MFD_CLOEXEC);
  const int output = port.child_output >= 0 ? port.child_output : open("/dev/null", O_WRONLY | O_CLOEXEC);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  if (output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, output, 2);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The program ignores SIGPIPE; the command gets the usual behaviour back.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  std::string command = port.where;
  char sh[] = "/bin/sh";
  char dash_c[] = "-c";
  char* argv[] = {sh, dash_c, command.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(ends[0]);
  if (port.child_output < 0 && output >= 0) close(output);
  if (rc != 0) {
    close(ends[1]);
    CloseFd(port.child_output);
    return false;
  }
  port.child = pid;
  port.fd = ends[1];
  return true;
}

std::string CommandFailureText(int status) {
  std::string said;
  if (port.child_output >= 0 && lseek(port.child_output, 0, SEEK_SET) == 0) {
    char buf[256];
    const ssize_t n = read(port.child_output, buf, sizeof buf);
    for (ssize_t i = 0; i < n && buf[i] != '\n' && said.size() < CommandMessageChars; ++i)
      if (buf[i] >= 0x20 && buf[i] < 0x7F) said.push_back(buf[i]);
  }
  if (!said.empty()) return "The print command failed: " + said;
  if (WIFSIGNALED(status)) return "The print command was stopped by signal " + std::to_string(WTERMSIG(status)) + ".";
  return "The print command ended with status " + std::to_string(WEXITSTATUS(status)) + ".";
}

// Closes the command's input and waits for it to finish the job.
std::string FinishCommand() {
  CloseFd(port.fd);
  std::string message;
  if (port.child > 0) {
    int status = 0;
    pid_t r;
    while ((r = waitpid(port.child, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r == port.child && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
      message = CommandFailureText(status);
  }
  port.child = -1;
  CloseFd(port.child_output);
  return message;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    bytes += n;
    count -= size_t(n);
  }
  return true;
}

void CloseTarget() {
  if (port.kind == TargetKind::Pipe) {
    FinishCommand();
  } else {
    CloseFd(port.fd);
  }
  port.fd_is_device = false;
  port.job_failed = false;
  port.held.clear();
  port.not_ready_reason.clear();
}

// A queue is ready when the spooler says it will take a job now.
uint8_t QueueStatus() {
  if (port.job_failed) return NoAnswerStatus;
  if (!port.spooler.State) {
    port.not_ready_reason = port.target + ": this program cannot print to CUPS queues";
    return NoAnswerStatus;
  }
  const QueueState state = port.spooler.State(port.where);
  if (state.Ready) return ReadyStatus;
  port.not_ready_reason = state.Reason.empty() ? port.target + " is not ready" : state.Reason;
  return NoAnswerStatus;
}

// A file target of a program that asked for whole jobs; a device is written as before.
bool HoldsWholeJob() {
  return port.whole_job_files && port.kind == TargetKind::Path &&
         !(port.fd >= 0 ? port.fd_is_device : IsCharDevice(port.where));
}

// The whole job goes to the spooler at once; its name, or why it was not sent, goes to the
// notice line (a failure also in the message window, as a failing print command's does).
std::string SpoolHeldJob() {
  if (port.held.empty()) return "";
  std::string message;
  bool sent = false;
  if (port.spooler.Submit) {
    sent = port.spooler.Submit(port.where, port.held, message);
  } else {
    message = port.target + ": this program cannot print to CUPS queues";
  }
  port.held.clear();
  if (sent) {
    PostNotice(NoticeKind::Success, Utf8ToCp437(message));
    return "";
  }
  message = "The job was not queued: " + message;
  PostNotice(NoticeKind::Failure, Utf8ToCp437(message));
  return message;
}

}  // namespace

// The lp driver answers LPGETSTATUS with a different byte for each kind of port.
//  - A parallel port (lp) gives the raw status register: bits 7 BUSY (inverted), 6 ACK, 5 PAPER
//    OUT, 4 SELECT, 3 ERROR (inverted). The PC byte has not-busy, acknowledge and I/O error the
//    other way up from the register's ACK and ERROR lines, and bits 2..0 unused:
//    PC = (raw AND F8h) XOR 48h, so an idle printer's D8h or DFh reads 90h.
//  - A USB printer (usblp) gives the printer-class port status: 20h paper empty, 10h select,
//    08h not error, and no busy bit. It is taken as not busy, and paper empty and select carry
//    over while not-error turns into the PC's I/O error bit: a healthy 18h reads 90h.
uint8_t PcStatusFromParallelPort(int raw) { return uint8_t((raw & 0xF8) ^ 0x48); }

uint8_t PcStatusFromUsbPrinter(int raw) {
  uint8_t pc = 0x80;
  if (raw & 0x20) pc |= 0x20;
  if (raw & 0x10) pc |= 0x10;
  if (!(raw & 0x08)) pc |= 0x08;
  return pc;
}

bool SetPrinterTarget(std::string_view target, std::string& error) {
  error.clear();
  if (target.empty()) {
    error = "the printer target is empty";
    return false;
  }
  TargetKind kind = TargetKind::Path;
  std::string where(target);
  if (target.front() == '|') {
    kind = TargetKind::Pipe;
    where = std::string(target.substr(1));
    if (where.find_first_not_of(" \t") == std::string::npos) {
      error = "the printer command after \"|\" is empty";
      return false;
    }
  } else if (target.substr(0, 5) == "cups:") {
    kind = TargetKind::Queue;
    where = std::string(target.substr(5));
    if (where.find_first_of(" \t#") != std::string::npos) {
      error = "a CUPS queue name holds no blank and no \"#\": \"" + where + "\"";
      return false;
    }
  } else if (target.substr(0, 8) == "preview:") {
    kind = TargetKind::Preview;
    where = std::string(target.substr(8));
    if (where.empty()) {
      error = "the preview folder after \"preview:\" is empty";
      return false;
    }
  } else if (target.substr(0, 6) == "sheet:") {
    kind = TargetKind::Sheet;
    where = std::string(target.substr(6));
    if (where.empty() || where.front() == ',') {
      error = "the sheet folder after \"sheet:\" is empty";
      return false;
    }
  }
  if (where.find('\0') != std::string::npos) {
    error = "the printer target holds a NUL byte";
    return false;
  }
  CloseTarget();
  port.kind = kind;
  port.target = std::string(target);
  port.where = where;
  IgnoreSigpipe();
  return true;
}

std::string PrinterTarget() { return port.target; }

std::string PrinterNotReadyReason() { return port.not_ready_reason; }

std::string PrinterWriteError() { return port.write_error; }

bool PrinterLastJobFailed() { return port.last_job_failed; }

uint8_t PrinterStatusByte() {
  port.not_ready_reason.clear();
  if (port.status_source) return port.status_source();
  switch (port.kind) {
    case TargetKind::Pipe: return PipeStatus();
    case TargetKind::Queue: return QueueStatus();
    case TargetKind::Preview:
    case TargetKind::Sheet: return ReadyStatus;
    case TargetKind::Path: break;
  }
  if (port.fd >= 0 ? port.fd_is_device : IsCharDevice(port.where)) return DeviceStatus();
  return FileStatus();
}

void PrinterBeginJob() {
  // A job left open by its caller is finished first, so that no two jobs share a command.
  if (port.kind == TargetKind::Pipe) FinishCommand();
  port.job_failed = false;
  port.write_error.clear();
  port.held.clear();
  port.holding_job = HoldsWholeJob();
}

bool PrinterWrite(const uint8_t* bytes, size_t count) {
  if (port.job_failed) return false;
  if (count == 0) return true;
  IgnoreSigpipe();
  bool ok = false;
  switch (port.kind) {
    case TargetKind::Queue:
    case TargetKind::Preview:
    case TargetKind::Sheet:
      ok = port.held.size() + count <= HeldJobLimitBytes;
      if (ok) port.held.insert(port.held.end(), bytes, bytes + count);
      else port.write_error = "the job is larger than " + std::to_string(HeldJobLimitBytes >> 20) + " MB";
      break;
    case TargetKind::Pipe:
      if (!StartCommand()) {
        port.write_error = "the print command could not be started: " + ErrorText(errno);
      } else if (!(ok = WriteAll(port.fd, bytes, count))) {
        port.write_error = errno == EPIPE ? "the print command stopped reading" : ErrorText(errno);
      }
      break;
    case TargetKind::Path: {
      if (port.holding_job) {
        ok = port.held.size() + count <= HeldJobLimitBytes;
        if (ok) port.held.insert(port.held.end(), bytes, bytes + count);
        else port.write_error = "the job is larger than " + std::to_string(HeldJobLimitBytes >> 20) + " MB";
        break;
      }
      const bool opened = OpenPath();
      ok = opened && WriteAll(port.fd, bytes, count);
      const int error = errno;
      if (!ok) port.write_error = (opened ? "" : "cannot open it: ") + ErrorText(error);
      if (!ok && port.fd_is_device && (error == ENODEV || error == EIO)) CloseFd(port.fd);
      break;
    }
  }
  if (!ok) port.job_failed = true;
  return ok;
}

std::string PrinterEndJob() {
  std::string message;
  port.last_job_failed = false;
  switch (port.kind) {
    case TargetKind::Pipe:
      message = FinishCommand();
      port.last_job_failed = !message.empty();  // the command says something only when it failed
      break;
    case TargetKind::Queue:
      // A job whose write was refused (too large to hold) is not spooled in part.
      if (port.job_failed) port.held.clear();
      message = SpoolHeldJob();
      port.last_job_failed = !message.empty();
      break;
    case TargetKind::Preview:
      if (!port.held.empty()) {
        message = port.renderer ? port.renderer(port.held, port.where)
                                : std::string("No preview renderer is built into this program.");
        // The renderer names the pictures it wrote, or begins its words of failure so.
        port.last_job_failed = !port.renderer || message.rfind("Preview failed", 0) == 0;
      }
      port.held.clear();
      break;
    case TargetKind::Sheet:
      if (!port.held.empty()) {
        message = port.sheet_renderer ? port.sheet_renderer(port.held, port.where)
                                      : std::string("No sheet renderer is built into this program.");
      }
      port.held.clear();
      break;
    case TargetKind::Path:
      if (port.holding_job && !port.held.empty() && !port.job_failed) {
        const bool opened = OpenPath();
        const bool written = opened && WriteAll(port.fd, port.held.data(), port.held.size());
        if (!written) {
          port.write_error = (opened ? "" : "cannot open it: ") + ErrorText(errno);
          message = port.target + ": " + port.write_error;
          port.last_job_failed = true;
        }
      }
      port.held.clear();
      // A file is opened afresh for each job, so that one moved or removed between jobs is
      // written again where the user expects it; a device stays open for the whole run.
      if (!port.fd_is_device) CloseFd(port.fd);
      break;
  }
  port.job_failed = false;
  port.holding_job = false;
  return message;
}

void SetWholeJobFiles(bool whole) { port.whole_job_files = whole; }

void SetPreviewRenderer(PreviewRenderer renderer) { port.renderer = std::move(renderer); }

void SetSheetRenderer(SheetRenderer renderer) { port.sheet_renderer = std::move(renderer); }

void SetPrintSpooler(PrintSpooler spooler) { port.spooler = std::move(spooler); }

void SetPrinterStatusSource(std::function<uint8_t()> source) { port.status_source = std::move(source); }

}  // namespace lablet
