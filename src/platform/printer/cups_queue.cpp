#include "platform/printer/cups_queue.hpp"

#include <cups/cups.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <unistd.h>

namespace lablet {
namespace {

using Clock = std::chrono::steady_clock;

// A wait inside a readiness query looks at the query's deadline this often.
constexpr double WaitSliceSeconds = 0.1;
// Sending a job may take its time, but a server that stops answering ends it.
constexpr int JobWaitMs = 30000;
constexpr int DefaultIppPort = 631;
constexpr int StoppedState = 5;  // printer-state "stopped"
// The job's bytes go to the server in pieces of this size.
constexpr size_t SendPieceBytes = 32768;

const char* const JobTitle = "Lablet";

// The server as the user named it, for messages: a socket path, or host and port.
std::string ServerName() {
  const char* server = cupsServer();
  std::string name = server != nullptr ? server : "";
  if (!name.empty() && name[0] != '/' && ippPort() != DefaultIppPort)
    name += ":" + std::to_string(ippPort());
  return name;
}

std::string QueueLabel(const std::string& name) { return "cups:" + name; }
// What a message about the queue begins with: "cups:NAME: ", or "cups: " for the default queue
// before its name is known.
std::string About(const std::string& name) { return name.empty() ? "cups: " : QueueLabel(name) + ": "; }

// Strips the instance: it names a set of the user's own options, which the server never sees.
std::string QueueName(const std::string& queue) { return queue.substr(0, queue.find('/')); }

// The default destination that the user has chosen, as lp finds it, before the server's own.
std::string UserDefault() {
  const char* env = std::getenv("LPDEST");
  if (env == nullptr || *env == '\0') {
    env = std::getenv("PRINTER");
    if (env != nullptr && std::strcmp(env, "lp") == 0) env = nullptr;
  }
  if (env != nullptr && *env != '\0') return QueueName(env);
  std::vector<std::string> files;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    files.push_back(std::string(home) + "/.cups/lpoptions");
  const char* root = std::getenv("CUPS_SERVERROOT");
  files.push_back(std::string(root != nullptr && *root != '\0' ? root : "/etc/cups") + "/lpoptions");
  for (const std::string& file : files) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.size() < 8 || strncasecmp(line.c_str(), "default ", 8) != 0) continue;
      const size_t begin = line.find_first_not_of(" \t", 8);
      if (begin == std::string::npos) continue;
      const size_t end = line.find_first_of(" \t", begin);
      return QueueName(line.substr(begin, end == std::string::npos ? end : end - begin));
    }
  }
  return "";
}

struct Deadline {
  Clock::time_point at;
};

// libcups asks this each time a wait runs out: go on waiting only while time is left.
int BeforeDeadline(http_t*, void* data) {
  return Clock::now() < static_cast<Deadline*>(data)->at ? 1 : 0;
}

// Connects to one address without blocking past the deadline; 0, or the system's error.
int TryConnect(const sockaddr* address, socklen_t length, int family, int msec) {
  const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  int error = 0;
  if (connect(fd, address, length) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, std::max(1, msec)) == 1) {
        socklen_t size = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      } else {
        error = ETIMEDOUT;
      }
    }
  }
  close(fd);
  return error;
}

// Why no connection could be made: libcups does not hand back the system's reason, so a second
// try, in the time that is left, asks for it.
std::string WhyNoConnection(int msec_left) {
  const std::string server = cupsServer() != nullptr ? cupsServer() : "";
  int error = 0;
  if (!server.empty() && server[0] == '/') {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (server.size() >= sizeof address.sun_path) return "the CUPS server's socket path is too long";
    std::memcpy(address.sun_path, server.c_str(), server.size());
    error = TryConnect(reinterpret_cast<const sockaddr*>(&address), sizeof address, AF_UNIX, msec_left);
  } else {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(server.c_str(), std::to_string(ippPort()).c_str(), &hints, &found);
    if (rc != 0) return "cannot find the CUPS server " + ServerName() + " (" + gai_strerror(rc) + ")";
    error = ECONNREFUSED;
    for (addrinfo* a = found; a != nullptr && error != 0; a = a->ai_next)
      error = TryConnect(a->ai_addr, a->ai_addrlen, a->ai_family, msec_left);
    freeaddrinfo(found);
  }
  if (error == ETIMEDOUT) return "the CUPS server " + ServerName() + " does not answer";
  std::string why = "cannot reach the CUPS server " + ServerName();
  if (error != 0) why += " (" + std::string(std::strerror(error)) + ")";
  return why;
}

http_t* Connect(int msec, std::string& why) {
  const auto start = Clock::now();
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              std::max(1, msec), nullptr);
  if (http == nullptr) {
    const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    why = used.count() >= msec ? "the CUPS server " + ServerName() + " does not answer"
                               : WhyNoConnection(msec - int(used.count()));
  }
  return http;
}

// One request and its response on an open connection. Unlike cupsDoRequest it sends no
// "Expect: 100-continue", whose wait of up to a second would use up a readiness query's time.
// Takes the request; nullptr with the reason when no response came.
ipp_t* Exchange(http_t* http, ipp_t* request, const Deadline& deadline, std::string& why) {
  httpClearFields(http);
  httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
  httpSetLength(http, ippLength(request));
  ipp_t* response = nullptr;
  http_status_t status = HTTP_STATUS_ERROR;
  if (httpPost(http, "/") == 0) {
    ippSetState(request, IPP_STATE_IDLE);
    ipp_state_t state;
    do state = ippWrite(http, request);
    while (state != IPP_STATE_DATA && state != IPP_STATE_ERROR);
    if (state == IPP_STATE_DATA) {
      do status = httpUpdate(http);
      while (status == HTTP_STATUS_CONTINUE);
      if (status == HTTP_STATUS_OK) {
        response = ippNew();
        do state = ippRead(http, response);
        while (state != IPP_STATE_DATA && state != IPP_STATE_ERROR);
        if (state == IPP_STATE_ERROR) {
          ippDelete(response);
          response = nullptr;
          status = HTTP_STATUS_ERROR;
        }
      }
    }
  }
  ippDelete(request);
  if (response != nullptr) return response;
  if (Clock::now() >= deadline.at) {
    why = "the CUPS server " + ServerName() + " does not answer";
  } else if (status != HTTP_STATUS_ERROR) {
    why = "the CUPS server " + ServerName() + " refuses the query (" + httpStatus(status) + ")";
  } else {
    const int error = httpError(http);
    why = "lost the CUPS server " + ServerName() +
          (error != 0 ? " (" + std::string(std::strerror(error)) + ")" : std::string());
  }
  return nullptr;
}

std::string PrinterUri(const std::string& name) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", name.c_str());
  return uri;
}

// The server's default destination; empty with the reason when it has none or cannot say.
std::string ServerDefault(http_t* http, const Deadline& deadline, std::string& why) {
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "printer-name");
  ipp_t* response = Exchange(http, request, deadline, why);
  if (response == nullptr) return "";
  std::string name;
  if (ipp_attribute_t* attr = ippFindAttribute(response, "printer-name", IPP_TAG_NAME))
    name = ippGetString(attr, 0, nullptr);
  ippDelete(response);
  if (name.empty()) why = "no default queue on the CUPS server " + ServerName();
  return name;
}

// The queue named by the target, or the default one; empty with the reason when none.
std::string Destination(const std::string& queue, http_t* http, const Deadline& deadline,
                        std::string& why) {
  std::string name = QueueName(queue);
  if (name.empty()) name = UserDefault();
  if (name.empty()) name = ServerDefault(http, deadline, why);
  return name;
}

// Reasons that stop a queue from printing a job now. A reason that ends in "-error" always
// does, one that ends in "-warning" or "-report" never does, and of the bare ones these do.
bool StopsPrinting(std::string_view reason, std::string& base) {
  for (std::string_view suffix : {"-error", "-warning", "-report"}) {
    if (reason.size() > suffix.size() && reason.substr(reason.size() - suffix.size()) == suffix) {
      base = reason.substr(0, reason.size() - suffix.size());
      return suffix == "-error";
    }
  }
  base = reason;
  for (std::string_view stopping :
       {"media-empty", "media-needed", "media-jam", "offline", "paused", "shutdown", "door-open",
        "cover-open", "interlock-open", "input-tray-missing", "output-area-full",
        "marker-supply-empty", "toner-empty", "spool-area-full"}) {
    if (base == stopping) return true;
  }
  return false;
}

std::string DescribeReason(const std::string& reason) {
  std::string base;
  StopsPrinting(reason, base);
  if (base == "media-empty" || base == "media-needed") return "is out of paper (" + reason + ")";
  if (base == "media-jam") return "has a paper jam (" + reason + ")";
  if (base == "offline") return "is off line (" + reason + ")";
  if (base == "paused") return "is paused (" + reason + ")";
  if (base == "door-open" || base == "cover-open" || base == "interlock-open")
    return "has a cover open (" + reason + ")";
  return "reports " + reason;
}

QueueAttributes AttributesOf(ipp_t* response) {
  QueueAttributes queue;
  ipp_attribute_t* attr = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
  if (attr != nullptr) queue.PrinterState = ippGetInteger(attr, 0);
  attr = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  if (attr != nullptr) queue.AcceptingJobs = ippGetBoolean(attr, 0) != 0;
  if ((attr = ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT)) != nullptr) {
    if (const char* text = ippGetString(attr, 0, nullptr)) queue.Message = text;
  }
  if ((attr = ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD)) != nullptr) {
    for (int i = 0; i < ippGetCount(attr); ++i) {
      if (const char* reason = ippGetString(attr, i, nullptr)) queue.Reasons.emplace_back(reason);
    }
  }
  return queue;
}

// Printing prompts for no password: a terminal program's screen is no place for one.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// libcups keeps the callback for each thread; a program that loads this room only when a queue
// is first used (lablet-cups.so) has not set it at start-up.
void NoPasswordPrompts() {
  thread_local const bool set = (cupsSetPasswordCB2(NoPassword, nullptr), true);
  (void)set;
}

}  // namespace

void UseCupsQueues() {
  NoPasswordPrompts();
  PrintSpooler spooler;
  spooler.State = [](const std::string& queue) { return CupsQueueState(queue); };
  spooler.Submit = CupsSubmitJob;
  SetPrintSpooler(std::move(spooler));
}

QueueState JudgeQueue(const std::string& name, const QueueAttributes& queue) {
  std::vector<std::string> stopping;
  for (const std::string& reason : queue.Reasons) {
    std::string base;
    if (StopsPrinting(reason, base)) stopping.push_back(reason);
  }
  const std::string tail = queue.Message.empty() ? "" : ": " + queue.Message;
  QueueState state;
  if (queue.PrinterState == StoppedState) {
    state.Reason = QueueLabel(name) + " is stopped" +
                   (stopping.empty() ? "" : " (" + stopping.front() + ")") + tail;
  } else if (!queue.AcceptingJobs) {
    state.Reason = QueueLabel(name) + " does not accept jobs" + tail;
  } else if (!stopping.empty()) {
    state.Reason = QueueLabel(name) + " " + DescribeReason(stopping.front()) + tail;
  } else {
    state.Ready = true;
  }
  return state;
}

QueueState CupsQueueState(const std::string& queue, int budget_ms) {
  NoPasswordPrompts();
  Deadline deadline{Clock::now() + std::chrono::milliseconds(budget_ms)};
  QueueState state;
  const std::string typed = QueueName(queue);
  std::string why;
  http_t* http = Connect(budget_ms, why);
  if (http == nullptr) {
    state.Reason = About(typed) + why;
    return state;
  }
  httpSetTimeout(http, WaitSliceSeconds, BeforeDeadline, &deadline);
  const std::string name = Destination(queue, http, deadline, why);
  if (name.empty()) {
    state.Reason = About(typed) + why;
    httpClose(http);
    return state;
  }
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               PrinterUri(name).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  static const char* const wanted[] = {"printer-state", "printer-state-reasons",
                                       "printer-state-message", "printer-is-accepting-jobs"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                int(std::size(wanted)), nullptr, wanted);
  ipp_t* response = Exchange(http, request, deadline, why);
  httpClose(http);
  if (response == nullptr) {
    state.Reason = About(name) + why;
    return state;
  }
  const ipp_status_t status = ippGetStatusCode(response);
  if (status == IPP_STATUS_ERROR_NOT_FOUND) {
    state.Reason = About(name) + "no such queue on the CUPS server " + ServerName();
  } else if (status > IPP_STATUS_OK_CONFLICTING) {
    state.Reason = About(name) + "the CUPS server " + ServerName() + " says " +
                   ippErrorString(status);
  } else {
    state = JudgeQueue(name, AttributesOf(response));
  }
  ippDelete(response);
  return state;
}

bool CupsSubmitJob(const std::string& queue, const std::vector<uint8_t>& job, std::string& message) {
  NoPasswordPrompts();
  std::string why;
  const std::string typed = QueueName(queue);
  http_t* http = Connect(JobWaitMs, why);
  if (http == nullptr) {
    message = About(typed) + why;
    return false;
  }
  // Each wait may last JobWaitMs; the deadline only names a server that stopped answering.
  httpSetTimeout(http, JobWaitMs / 1000.0, nullptr, nullptr);
  Deadline deadline{Clock::now() + std::chrono::milliseconds(JobWaitMs)};
  const std::string name = Destination(queue, http, deadline, why);
  if (name.empty()) {
    message = About(typed) + why;
    httpClose(http);
    return false;
  }
  const std::string resource = "/printers/" + name;
  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               PrinterUri(name).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, JobTitle);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               CUPS_FORMAT_RAW);
  http_status_t status =
      cupsSendRequest(http, request, resource.c_str(), ippLength(request) + job.size());
  for (size_t sent = 0; status == HTTP_STATUS_CONTINUE && sent < job.size();) {
    const size_t piece = std::min(SendPieceBytes, job.size() - sent);
    status = cupsWriteRequestData(http, reinterpret_cast<const char*>(job.data() + sent), piece);
    sent += piece;
  }
  ipp_t* response = nullptr;
  if (status == HTTP_STATUS_CONTINUE) response = cupsGetResponse(http, resource.c_str());
  ippDelete(request);
  int job_id = 0;
  if (response != nullptr) {
    if (ipp_attribute_t* attr = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
      job_id = ippGetInteger(attr, 0);
  }
  const bool taken = response != nullptr && cupsLastError() <= IPP_STATUS_OK_CONFLICTING && job_id > 0;
  if (taken) {
    message = "Job " + name + "-" + std::to_string(job_id) + " queued on " + QueueLabel(name);
  } else if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
    message = About(name) + "no such queue on the CUPS server " + ServerName();
  } else {
    const char* said = cupsLastErrorString();
    message = About(name) +
              (said != nullptr && *said != '\0' ? std::string(said) : "the CUPS server refused the job");
  }
  ippDelete(response);
  httpClose(http);
  return taken;
}

}  // namespace lablet
