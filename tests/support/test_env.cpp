#include "support/test_env.hpp"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <unistd.h>

#include "platform/screen/menu.hpp"
#include "platform/screen/screen.hpp"

namespace lablet::testing {

void ScreenTest::SetUp() {
  InitScreen();
  InitMenus();
  HeadlessBackend& backend = DefaultHeadless();
  backend.Clear();
  backend.OnDry([]() -> int {
    ADD_FAILURE() << "the scripted keys ran dry";
    throw KeysRanDry{};
  });
  SetBackend(&backend);
  SetClock(&clock);
  old_cwd = std::filesystem::current_path();
  scratch = MakeScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::current_path(scratch);
}

void ScreenTest::TearDown() {
  std::filesystem::current_path(old_cwd);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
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

}  // namespace lablet::testing
