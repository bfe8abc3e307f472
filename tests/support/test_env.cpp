/*
 * Gives each screen test a fresh headless screen, fake clock and current directory, and runs work
 * in other processes for it. SetUp installs the shared backend and the fixture's own clock, then
 * moves into a new scratch folder; TearDown undoes this. Run and AsUnprivileged both collect a
 * child's text through a pipe until it closes, and only then ask for its exit status.
 */
#include "support/test_env.hpp"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/runtime/notice.hpp"
#include "platform/screen/menu.hpp"
#include "platform/screen/screen.hpp"

namespace lablet::testing {

void ScreenTest::SetUp() {
  // Row 25 starts with no message and nobody to draw one.
  SetNoticePainter(nullptr);
  ClearNotice();
  InitScreen();
  InitMenus();
  HeadlessBackend& backend = DefaultHeadless();
  backend.Clear();
  backend.OnDry([]() -> int {
    ADD_FAILURE() << "the scripted keys ran dry";
    // Throwing leaves the code that is waiting for a key, which has no further key to get.
    throw KeysRanDry{};
  });
  SetBackend(&backend);
  SetClock(&clock);
  old_cwd = std::filesystem::current_path();
  scratch = MakeScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::current_path(scratch);
}

void ScreenTest::TearDown() {
  // The scratch folder is the current directory, so the test steps out of it before it is removed.
  std::filesystem::current_path(old_cwd);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  // The clock is a member of this fixture and goes away with it, so the pointer to it must not
  // stay installed.
  SetClock(nullptr);
  DefaultHeadless().Clear();
  DefaultHeadless().OnDry(nullptr);
}

std::string ScreenTest::At(int col, int row, int length) const { return ScreenText(col, row, length); }
std::string ScreenTest::Row(int row) const { return ScreenRowText(row); }
uint8_t ScreenTest::AttrAt(int col, int row) const { return ScreenCell(col, row).Attr; }

std::filesystem::path MakeScratchDir(const std::string& tag) {
  // Test names of parameterised tests hold "/"; only plain characters go into the folder name.
  std::string safe;
  for (char c : tag) safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '-';
  std::string base = (std::filesystem::temp_directory_path() / ("lablet-" + safe + "-XXXXXX")).string();
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    // Never hand back the temporary folder itself: the caller removes what it gets.
    ADD_FAILURE() << "cannot make a scratch folder";
    std::abort();
  }
  return std::filesystem::path(buf.data());
}

int Run(const std::string& command, std::string* output) {
  std::string full = command + " 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::array<char, 4096> chunk{};
  std::string text;
  size_t n;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) text.append(chunk.data(), n);
  int status = pclose(pipe);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string AsUnprivileged(const std::function<std::string()>& body) {
  ::chmod(std::filesystem::current_path().c_str(), 0755);
  int ends[2];
  if (pipe(ends) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    // The group is changed first, because after setuid the process no longer has the right to
    // change it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    std::string text;
    try {
      text = body();
    } catch (...) {
      // An exception must not unwind into the child's copy of the test runner. _exit also skips
      // the exit handlers and stdio buffers inherited from the parent.
      _exit(5);
    }
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(ends[1], text.data() + done, text.size() - done);
      if (n <= 0) _exit(4);
      done += size_t(n);
    }
    _exit(0);
  }
  // While the parent holds a write end, the read loop below would never see the end of the text.
  close(ends[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(ends[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  close(ends[0]);
  int status = 0;
  // Waiting comes after reading: a child with more text than the pipe holds blocks in write until
  // someone reads.
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ADD_FAILURE() << "the unprivileged child failed: " << status;
  return text;
}

}  // namespace lablet::testing
