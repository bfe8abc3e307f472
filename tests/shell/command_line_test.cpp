/*
 * Feeds argument lists to ParseHostOptions and checks the action it returns, the error text and
 * the fields it fills in HostOptions. Whether an argument counts as PATH depends on what exists on
 * disk, so the table test builds a small folder and runs inside it. The other tests check how
 * option values are split and stored, and that UsageText names the forms the parser takes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/command_line.hpp"
#include "support/test_env.hpp"

namespace lablet {
namespace {

// One argument list and its outcome. The last three fields are compared only when the action is
// Run, so rows for Help, Version and Error leave them empty.
struct HostCase {
  std::vector<std::string> args;
  HostAction action;
  std::vector<std::string> program_args;
  std::string start_path;  // PATH as taken
  std::string not_a_path;  // the argument that was taken for a PATH that is not there
};

TEST(HostOptionsTest, OptionsStandAnywhereAndTheFirstArgumentThatExistsIsPath) {
  // Run where disk.img and a folder exist.
  const std::filesystem::path old = std::filesystem::current_path();
  // The rows use relative names, so the files must exist and the current directory must be changed
  // before the first parse.
  const std::filesystem::path here = testing::MakeScratchDir("host-options");
  std::filesystem::create_directories(here / "folder");
  std::ofstream(here / "disk.img") << "x";
  std::filesystem::current_path(here);
  // In the third row --drive takes its value, /n passes through, and x names nothing on disk, so
  // it goes to the program and is also reported in NotAPath. With disk.img and folder both given,
  // the first becomes PATH and the second goes to the program. After -- even an existing disk.img
  // is only a program argument.
  const HostCase cases[] = {
      {{}, HostAction::Run, {}, "", ""},
      {{"/N"}, HostAction::Run, {"/N"}, "", ""},
      {{"--drive", "A:=disk.img", "/n", "x"}, HostAction::Run, {"/n", "x"}, "", "x"},
      {{"--", "--help"}, HostAction::Run, {"--help"}, "", ""},
      {{"/N", "--help"}, HostAction::Help, {}, "", ""},
      {{"disk.img", "--version"}, HostAction::Version, {}, "", ""},
      {{"--help", "--bogus"}, HostAction::Help, {}, "", ""},
      {{"--version"}, HostAction::Version, {}, "", ""},
      {{"disk.img"}, HostAction::Run, {}, "disk.img", ""},
      {{"disk.img", "/N"}, HostAction::Run, {"/N"}, "disk.img", ""},
      {{"/N", "folder", "--printer", "x.prn"}, HostAction::Run, {"/N"}, "folder", ""},
      {{"disk.imgg"}, HostAction::Run, {"disk.imgg"}, "", "disk.imgg"},
      {{"disk.img@2"}, HostAction::Run, {}, "disk.img@2", ""},          // a partition of it
      {{"disk.img#a.img"}, HostAction::Run, {}, "disk.img#a.img", ""},  // a member of it
      {{"disk.imgg@2"}, HostAction::Run, {"disk.imgg@2"}, "", "disk.imgg@2"},
      {{"--", "disk.img"}, HostAction::Run, {"disk.img"}, "", ""},
      {{"disk.img", "folder"}, HostAction::Run, {"folder"}, "disk.img", ""},
      {{"--bogus"}, HostAction::Error, {}, "", ""},
      {{"x", "--bogus"}, HostAction::Error, {}, "", ""},
      {{"--drive"}, HostAction::Error, {}, "", ""},
      {{"--drive", "A:disk.img"}, HostAction::Error, {}, "", ""},
      {{"--drive", "A:="}, HostAction::Error, {}, "", ""},
      {{"--printer"}, HostAction::Error, {}, "", ""},
      {{"--printer="}, HostAction::Error, {}, "", ""},
  };
  for (const HostCase& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    // Fresh objects for each row, so nothing an earlier parse stored can satisfy a later check.
    HostOptions options;
    std::string error;
    EXPECT_EQ(ParseHostOptions(c.args, options, error), c.action);
    EXPECT_EQ(error.empty(), c.action != HostAction::Error);
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    if (c.action == HostAction::Run) {
      EXPECT_EQ(options.ProgramArgs, c.program_args);
      EXPECT_EQ(options.StartPath, c.start_path);
      EXPECT_EQ(options.NotAPath, c.not_a_path);
    }
  }
  // The current directory belongs to the whole process, so go back before deleting the folder the
  // test stands in.
  std::filesystem::current_path(old);
  std::filesystem::remove_all(here);
}

TEST(HostOptionsTest, DrivesAndPrinterAreCollectedInOrder) {
  HostOptions options;
  std::string error;
  // In --drive=C:=/srv/x=y the first = ends the option name, := ends the letter, and the last =
  // stays in the path. The lower-case a is stored as A.
  const std::vector<std::string> args = {"--drive", "a:=/tmp/floppy.img", "--drive=C:=/srv/x=y",
                                         "--printer", "|lp -d epson -o raw"};
  ASSERT_EQ(ParseHostOptions(args, options, error), HostAction::Run) << error;
  // Stops the test here on a wrong count, because the next lines index both entries.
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
  // rfind with start position 0 can match only at the beginning, so this asks whether the text
  // starts with the synopsis.
  EXPECT_EQ(usage.rfind("usage: lablet [--drive X:=PATH]... [--printer TARGET] [--no-mouse] "
                        "[--help]\n              [--version] [PATH] [--] [/N]\n", 0), 0u);
  for (const char* form : {"--drive X:=PATH", "--printer TARGET", "|COMMAND", "LPT1.PRN", "/N", "--no-mouse"}) {
    EXPECT_NE(usage.find(form), std::string::npos) << form;
  }
}

}  // namespace
}  // namespace lablet
