// lablet-find's own parts: DOS masks over 8.3 and long names, what an index can take of a mask,
// and the command line.
#include <gtest/gtest.h>

#include <sstream>

#include "shell/find.hpp"
#include "shell/find_mask.hpp"

namespace lablet {
namespace {

// A ? at the end of the name part may match nothing, so GAME?.* takes GAME.BAT, but in the middle
// it needs a character, so A?C refuses AC. In ?OOM.EXE it uses up the first O of OOM.EXE and
// leaves too few. *.* takes names without a dot, while *. takes only those.
TEST(FindMaskTest, MasksMatchAsDosMatchesThemInAnyCase) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.EXE", "DOOM.EXE", true},        {"*.exe", "Doom.Exe", true},
      {"*.EXE", "DOOM.EXE.BAK", false},   {"*.EXE", "setup.tar.exe", true},
      {"*.EXE", "EXE", false},            {"GAME?.*", "GAME1.EXE", true},
      {"GAME?.*", "GAMES.TXT", true},     {"GAME?.*", "GAME.BAT", true},
      {"GAME?.*", "GAMES", true},         {"GAME?.*", "GAMES1.EXE", false},
      {"A?C", "ABC", true},               {"A?C", "AC", false},
      {"AB?", "AB", true},                {"?OOM.EXE", "OOM.EXE", false},
      {"*.*", "README", true},            {"*", "any.thing", true},
      {"*.", "README", true},             {"*.", "README.TXT", false},
      {"README", "readme", true},         {"README", "README.TXT", false},
      {"*DOOM*", "Ultimate Doom II.zip", true},
      {"D*M*.Z?P", "Ultimate Doom II.zip", false},
      {"U*M*.Z?P", "Ultimate Doom II.zip", true},
      {"ÜBER*", "über alles.txt", true},  {"*.TXT", "résumé.txt", true},
      {"R?SUM?.*", "résumé.txt", true},   {"\xC3*", "\xC3\x28.txt", true},  // not UTF-8: kept as bytes
  };
  for (const Case& c : cases) {
    // The matcher gets both sides already folded; the case of mask and name is evened out by
    // FoldName alone. R?SUM?.* shows that ? stands for a whole character, as é is two bytes in
    // UTF-8.
    EXPECT_EQ(FoldedMaskMatches(FoldName(c.mask), FoldName(c.name)), c.match) << c.mask << " ~ " << c.name;
  }
  EXPECT_EQ(FoldName("Ärger straße.txt"), "ÄRGER STRAßE.TXT");  // ß has no single upper-case letter
}

// The extension is fixed when no wildcard can reach it, and is what follows the last dot, so
// *.TAR.GZ gives GZ. The prefix runs up to the first wildcard, GAME for GAME?.*, and is the whole
// name if there is none.
TEST(FindMaskTest, TheFixedExtensionAndPrefixOfAMaskAreFound) {
  struct Case {
    const char* mask;
    // Needed beside the text: *. has a fixed, empty extension, while *.* has none fixed, and both
    // give an empty string.
    bool fixed_extension;
    const char* extension;
    const char* prefix;
  };
  const Case cases[] = {
      {"*.EXE", true, "EXE", ""},    {"*.exe", true, "EXE", ""},   {"GAME?.*", false, "", "GAME"},
      {"doom.exe", true, "EXE", "DOOM.EXE"}, {"README", true, "", "README"}, {"README.", true, "", "README"},
      {"*.", true, "", ""},           {"*DOOM*", false, "", ""},    {"A*.B", true, "B", "A"},
      {"*.*", false, "", ""},         {"*.TAR.GZ", true, "GZ", ""}, {"SET*.EX?", false, "", "SET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    const DosMask mask = CompileMask(c.mask);
    EXPECT_EQ(mask.FixedExtension, c.fixed_extension);
    EXPECT_EQ(mask.Extension, c.extension);
    EXPECT_EQ(mask.Prefix, c.prefix);
  }
}

TEST(FindArgsTest, OptionsAreParsedAndMistakesAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    FindParse result;
  };
  // A search needs a pattern or a filter such as --disk, so --json alone is a mistake. --disks is
  // complete by itself and refuses a pattern. A size range may be open at one end, as in 1k.., but
  // not at both, and may not run backwards.
  const Case cases[] = {
      {{"*.EXE"}, FindParse::Run},
      {{"--db", "x.sqlite", "--disk", "GAMES*", "--size", "1k..", "--since", "1994-12-10", "--json", "A*"},
       FindParse::Run},
      {{"--disk=GAMES"}, FindParse::Run},
      {{"--disks"}, FindParse::Run},
      {{"--duplicates"}, FindParse::Run},
      {{"--", "-odd-name"}, FindParse::Run},
      {{"--help"}, FindParse::Help},
      {{"--version"}, FindParse::Version},
      {{}, FindParse::UsageError},
      {{"--json"}, FindParse::UsageError},
      {{"--frobnicate", "A"}, FindParse::UsageError},
      {{"--db"}, FindParse::UsageError},
      {{"--db="}, FindParse::UsageError},
      {{""}, FindParse::UsageError},
      {{"--size", "big", "A"}, FindParse::UsageError},
      {{"--size", "9..1", "A"}, FindParse::UsageError},
      {{"--size", "..", "A"}, FindParse::UsageError},
      {{"--since", "1994-13-01", "A"}, FindParse::UsageError},
      {{"--since", "10.12.1994", "A"}, FindParse::UsageError},
      {{"--disks", "A*"}, FindParse::UsageError},
  };
  for (const Case& c : cases) {
    FindOptions options;
    std::string error;
    EXPECT_EQ(ParseFindArgs(c.args, options, error), c.result) << ::testing::PrintToString(c.args);
    if (c.result == FindParse::UsageError) {
      EXPECT_FALSE(error.empty()) << ::testing::PrintToString(c.args);
    }
  }
  FindOptions options;
  std::string error;
  ASSERT_EQ(ParseFindArgs({"--size=1k..2M", "--since", "1994-12-10T14:02", "--db=c.db", "--disk", "A", "--disk=B"},
                          options, error),
            FindParse::Run);
  // With value_or(-1) an unset limit fails the comparison instead of being read while empty. 1k is
  // 1024 and 2M is 2 << 20, or 2097152.
  EXPECT_EQ(options.MinSize.value_or(-1), 1024);
  EXPECT_EQ(options.MaxSize.value_or(-1), 2 << 20);
  // DOS packing, date above time: the year counts from 1980, so 1994 is 14, followed by month 12
  // and day 10. The low half holds hour 14 and minute 2, with the seconds at zero.
  EXPECT_EQ(options.Since.value_or(0), uint32_t((14 << 9 | 12 << 5 | 10) << 16 | (14 << 11 | 2 << 5)));
  EXPECT_EQ(options.Database.value_or(""), "c.db");
  EXPECT_EQ(options.DiskPatterns, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(options.Patterns.empty());
  // A single number sets both limits. The options object is reused, so the 2M left from the parse
  // before must be overwritten.
  ASSERT_EQ(ParseFindArgs({"--size", "512", "X"}, options, error), FindParse::Run);
  EXPECT_EQ(options.MinSize.value_or(-1), 512);
  EXPECT_EQ(options.MaxSize.value_or(-1), 512);
  // getline drops the line break, so the limit of 80 counts only the visible text; it is in bytes.
  std::istringstream usage(FindUsage());
  for (std::string line; std::getline(usage, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
}  // namespace lablet
