// What a test of the program's modules starts from: a blank headless screen whose scripted keys
// fail the test when they run dry, a clock that records its waits instead of sleeping, and a
// scratch folder that is removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/clock.hpp"
#include "platform/screen/backend.hpp"

namespace lablet::testing {

class FakeClock : public ClockService {
 public:
  void DelayMs(unsigned delay_ms) override {
    waits.push_back(delay_ms);
    if (on_wait) on_wait(delay_ms);
  }
  DosDate Today() override { return today; }

  std::vector<unsigned> waits;
  DosDate today{1991, 1, 7, 1};  // Monday, 7 January 1991
  std::function<void(unsigned)> on_wait;
};

// Resets the screen, window stack and menu settings, installs the headless backend and the fake
// clock, and makes a scratch folder that is the current directory for the test.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void Keys(std::initializer_list<int> codes) { keys().PushKeys(codes); }
  void Type(std::string_view cp437) { keys().PushText(cp437); }
  HeadlessBackend& keys() { return DefaultHeadless(); }
  // Text of the screen at (col, row), length characters.
  std::string At(int col, int row, int length) const;
  std::string Row(int row) const;
  uint8_t AttrAt(int col, int row) const;

  FakeClock clock;
  std::filesystem::path scratch;
  std::filesystem::path old_cwd;
};

// A folder that is removed when it goes out of scope.
std::filesystem::path MakeScratchDir(const std::string& tag);

// Runs a shell command; returns its exit status. Output goes to `output` when given.
int Run(const std::string& command, std::string* output = nullptr);

// Runs body in a child process, as the user nobody when the tests run as root (root may read and
// write everything, so a mode counts only for someone else), and returns the text it returned.
// The child shares nothing with the test after the fork: body reports only through its text.
// The scratch folder the test stands in is opened to everyone first.
std::string AsUnprivileged(const std::function<std::string()>& body);

}  // namespace lablet::testing
