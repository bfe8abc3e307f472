/*
 * Checks how a fatal stop ends a run, both through a replaced handler and through the default
 * path. A handler can throw to bring control back to the test, whereas the default path ends the
 * process and so runs in a child under EXPECT_EXIT. The child is judged from outside, by its exit
 * code, its redirected output and the files left on disk.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/runtime/fatal.hpp"
#include "platform/screen/backend.hpp"
#include "support/test_env.hpp"

namespace lablet {
namespace {

struct Stopped {
  std::string message;
  int code = 0;
};

TEST(FatalStop, AReplacedHandlerSeesTheMessageAndCode) {
  // The throw leaves FatalStop before the process can end. The view is copied into a string
  // because the exception outlives the call.
  SetFatalHandler([](std::string_view message, int code) { throw Stopped{std::string(message), code}; });
  bool stopped = false;
  try {
    FatalStop("Out of memory", 1);
  } catch (const Stopped& stop) {
    stopped = true;
    EXPECT_EQ(stop.message, "Out of memory");
    EXPECT_EQ(stop.code, 1);
  }
  SetFatalHandler(nullptr);
  EXPECT_TRUE(stopped);
}

// Marks standard output when asked to restore, so the output shows the order of the steps.
class MarkingBackend : public ScreenBackend {
 public:
  void Present() override {}
  int ReadKey() override { return 27; }
  void Restore() override { std::fputs("[restored]", stdout); }
};

TEST(FatalStopDeathTest, RestoresTheTerminalThenWritesTheMessageAndExits) {
  const std::filesystem::path dir = testing::MakeScratchDir("fatal");
  const std::string out = (dir / "stdout").string();
  // Redirecting stdout and installing the backend happen in the child, so the test runner keeps
  // its own. Code 99 tells a failed redirect from the expected 3.
  EXPECT_EXIT(
      {
        if (std::freopen(out.c_str(), "w", stdout) == nullptr) std::_Exit(99);
        static MarkingBackend backend;
        SetBackend(&backend);
        FatalStop("No memory for the file list", 3);
      },
      ::testing::ExitedWithCode(3), "");
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "[restored]No memory for the file list\n");
  std::filesystem::remove_all(dir);
}

TEST(FatalStopDeathTest, RemovesTheWorkFileOfTheRunInProgress) {
  const std::filesystem::path dir = testing::MakeScratchDir("fatal-work");
  const std::string work = (dir / "SOWRK.$$$").string();
  { std::ofstream(work) << "pages"; }
  // The parent creates the file and the child registers and removes it, so the removal shows on
  // the disk they share.
  EXPECT_EXIT(
      {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) std::_Exit(99);
        RemoveOnStop(work.c_str());
        FatalStop("stop", 1);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_FALSE(std::filesystem::exists(work));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lablet
