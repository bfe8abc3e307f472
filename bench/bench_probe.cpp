// Times a whole program and takes its peak memory, for the bench scripts.
//
//   bench_probe [--repeat N] -- PROGRAM ARGS...
//       runs it N times (standard output to /dev/null) and prints the median wall time in
//       milliseconds and the largest peak resident size in kilobytes: "ms=12.3 rss_kb=4567"
//   bench_probe --tty [--repeat N] STEP... -- PROGRAM ARGS...
//       runs it in an 80 x 25 pseudo-terminal; the steps, in order:
//         --wait TEXT   read what it draws until TEXT has appeared
//         --keys TEXT   type TEXT (\r, \e and \xHH are understood)
//       and prints the median time from the start to the end of the first --wait, and the peak
//       resident size when the last --wait was met: "ms=3.1 rss_kb=2345". The program is then
//       ended with SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Step {
  bool wait = false;
  std::string text;
};

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    if (c == 'r') out += '\r';
    else if (c == 'n') out += '\n';
    else if (c == 'e') out += '\x1b';
    else if (c == 'x' && i + 2 < s.size() + 1) {
      out += char(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else out += c;
  }
  return out;
}

long PeakRssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

bool RunPlain(char** argv, double& ms, long& rss_kb) {
  const double start = Now();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execvp(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  ms = Now() - start;
  rss_kb = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_probe: %s ended with status %d\n", argv[0], status);
    return false;
  }
  return true;
}

bool RunTty(char** argv, const std::vector<Step>& steps, double& ms, long& rss_kb) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const double start = Now();
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return false;
  if (pid == 0) {
    setenv("TERM", "vt100", 1);
    execvp(argv[0], argv);
    _exit(127);
  }
  std::string seen;
  bool first_wait = true;
  bool ok = true;
  for (const Step& step : steps) {
    if (!step.wait) {
      const std::string keys = Unescape(step.text);
      if (write(master, keys.data(), keys.size()) != ssize_t(keys.size())) ok = false;
      seen.clear();
      continue;
    }
    while (ok && seen.find(step.text) == std::string::npos) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20000) != 1) {
        std::fprintf(stderr, "bench_probe: \"%s\" never appeared\n", step.text.c_str());
        ok = false;
        break;
      }
      char buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) {
        ok = false;
        break;
      }
      seen.append(buf, size_t(n));
    }
    if (first_wait) ms = Now() - start;
    first_wait = false;
    rss_kb = PeakRssKb(pid);
  }
  kill(pid, SIGTERM);
  // Drain what it writes while it puts the terminal back, so that it never blocks on us.
  for (;;) {
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 2000) != 1 || read(master, buf, sizeof buf) <= 0) break;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool tty = false;
  int repeat = 1;
  std::vector<Step> steps;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string arg = argv[i];
    if (arg == "--tty") tty = true;
    else if (arg == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
    else if ((arg == "--wait" || arg == "--keys") && i + 1 < argc) steps.push_back({arg == "--wait", argv[++i]});
    else {
      std::fprintf(stderr, "bench_probe: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (i + 1 >= argc) {
    std::fprintf(stderr, "usage: bench_probe [--tty] [--repeat N] [--wait TEXT | --keys TEXT]... -- PROGRAM ARGS...\n");
    return 2;
  }
  char** program = argv + i + 1;
  std::vector<double> times;
  long peak = 0;
  for (int r = 0; r < repeat; ++r) {
    double ms = 0;
    long rss = 0;
    if (!(tty ? RunTty(program, steps, ms, rss) : RunPlain(program, ms, rss))) return 1;
    times.push_back(ms);
    peak = std::max(peak, rss);
  }
  std::sort(times.begin(), times.end());
  std::printf("ms=%.2f rss_kb=%ld\n", times[times.size() / 2], peak);
  return 0;
}
