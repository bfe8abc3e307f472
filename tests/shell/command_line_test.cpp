#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/command_line.hpp"

namespace lablet {
namespace {

struct HostCase {
  std::vector<std::string> args;
  HostAction action;
  std::vector<std::string> program_args;
};

TEST(HostOptionsTest, OptionsComeBeforeTheProgramsOwnArguments) {
  const HostCase cases[] = {
      {{}, HostAction::Run, {}},
      {{"/N"}, HostAction::Run, {"/N"}},
      {{"--drive", "A:=disk.img", "/n", "x"}, HostAction::Run, {"/n", "x"}},
      {{"--", "--help"}, HostAction::Run, {"--help"}},
      {{"/N", "--help"}, HostAction::Run, {"/N", "--help"}},
      {{"--help", "--bogus"}, HostAction::Help, {}},
      {{"--version"}, HostAction::Version, {}},
      {{"--bogus"}, HostAction::Error, {}},
      {{"--drive"}, HostAction::Error, {}},
      {{"--drive", "A:disk.img"}, HostAction::Error, {}},
      {{"--drive", "A:="}, HostAction::Error, {}},
      {{"--printer"}, HostAction::Error, {}},
      {{"--printer="}, HostAction::Error, {}},
      {{"--no-mouse", "/N"}, HostAction::Run, {"/N"}},
      {{"--no-mouse=1"}, HostAction::Error, {}},
  };
  for (const HostCase& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    HostOptions options;
    std::string error;
    EXPECT_EQ(ParseHostOptions(c.args, options, error), c.action);
    EXPECT_EQ(error.empty(), c.action != HostAction::Error);
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    if (c.action == HostAction::Run) {
      EXPECT_EQ(options.ProgramArgs, c.program_args);
    }
  }
}

TEST(HostOptionsTest, DrivesAndPrinterAreCollectedInOrder) {
  HostOptions options;
  std::string error;
  const std::vector<std::string> args = {"--drive", "a:=/tmp/floppy.img", "--drive=C:=/srv/x=y",
                                         "--printer", "|lp -d epson -o raw"};
  ASSERT_EQ(ParseHostOptions(args, options, error), HostAction::Run) << error;
  ASSERT_EQ(options.Drives.size(), 2u);
  EXPECT_EQ(options.Drives[0].Letter, 'A');
  EXPECT_EQ(options.Drives[0].Path, "/tmp/floppy.img");
  EXPECT_EQ(options.Drives[1].Letter, 'C');
  EXPECT_EQ(options.Drives[1].Path, "/srv/x=y");
  EXPECT_TRUE(options.HasPrinter);
  EXPECT_EQ(options.Printer, "|lp -d epson -o raw");
  EXPECT_TRUE(options.Mouse);
  ASSERT_EQ(ParseHostOptions({"--no-mouse"}, options, error), HostAction::Run) << error;
  EXPECT_FALSE(options.Mouse);
}

TEST(HostOptionsTest, UsageNamesTheDriveAndPrinterForms) {
  const std::string usage = UsageText();
  EXPECT_EQ(usage.rfind("usage: lablet [--drive X:=PATH]... [--printer TARGET] [--help] "
                        "[--version]\n              [--] [/N]\n", 0), 0u);
  for (const char* form : {"--drive X:=PATH", "--printer TARGET", "|COMMAND", "LPT1.PRN", "/N", "--no-mouse"}) {
    EXPECT_NE(usage.find(form), std::string::npos) << form;
  }
}

}  // namespace
}  // namespace lablet
