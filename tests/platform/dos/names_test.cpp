#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "platform/dos/dos_names.hpp"

namespace lablet {
namespace {

TEST(DosNames, ShortNamesAreValidatedByTheFatRules) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"HELLO.TXT", true},   {"SUBDIR", true},        {"A", true},           {"SOWRK.$$$", true},
      {"12345678.123", true}, {"!#$%&'()-@^_`{}~", false},  // too long, though every character is valid
      {"-@^_`{}~.!#$", true}, {"hello.txt", false},   {"LONGNAME9.TXT", false}, {"A.TEXT", false},
      {"A.B.C", false},      {"A+B", false},          {"A;B", false},        {"A B", true},
      {" AB", false},        {"AB.", false},          {".", false},          {"..", false},
      {"", false},           {"CAF\xC3\x89", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidShortName(c.name), c.valid) << c.name;
}

TEST(DosNames, AliasesFollowTheVfatManner) {
  // One directory: valid names keep theirs, case-only changes take no tail, the rest get ~n.
  const std::vector<std::string> host = {
      "Long File Name.text", "README.TXT", "archive.tar.gz", "longname.text", "longnamefile.txt",
      "longnamefolder.txt", "notes.txt", ".bashrc", "a+b;c=d[e].x", "readme.txt", "x y.txt",
  };
  const std::vector<std::string> expect = {
      "LONGFI~1.TEX", "README.TXT", "ARCHIV~1.GZ", "LONGNA~1.TEX", "LONGNA~1.TXT",
      "LONGNA~2.TXT", "NOTES.TXT",  "BASHRC~1",     "A_B_C_~1.X",   "README~1.TXT", "XY~1.TXT",
  };
  EXPECT_EQ(AssignShortNames(host), expect);
  // Repeatable, and unchanged by what else is listed after.
  EXPECT_EQ(AssignShortNames(host), expect);
}

TEST(DosNames, AliasTailsGrowAndStayUnique) {
  std::vector<std::string> host;
  for (int i = 0; i < 12; ++i) host.push_back("samename" + std::to_string(100 + i) + ".dat");
  const std::vector<std::string> shorts = AssignShortNames(host);
  EXPECT_EQ(shorts[0], "SAMENA~1.DAT");
  EXPECT_EQ(shorts[8], "SAMENA~9.DAT");
  EXPECT_EQ(shorts[9], "SAMEN~10.DAT");
  EXPECT_EQ(std::set<std::string>(shorts.begin(), shorts.end()).size(), shorts.size());
  // A name already on the disk is never handed out again.
  EXPECT_EQ(AssignShortNames({"Long File Name.text"}, {"LONGFI~1.TEX"}).front(), "LONGFI~2.TEX");
}

TEST(DosNames, ManyNamesOfOneBaseTakeTheLowestFreeTails) {
  // Thousands of names that cut to one base, with other names and names already on the disk
  // taking some of the tails in between.
  std::vector<std::string> host;
  for (int i = 0; i < 3000; ++i) host.push_back("IMG_20230101_" + std::to_string(10000 + i) + ".jpg");
  host.push_back("img_2023.jpg");  // a case-only change keeps its name
  const std::vector<std::string> shorts = AssignShortNames(host, {"IMG_20~2.JPG", "IMG_2~15.JPG"});
  EXPECT_EQ(shorts[0], "IMG_20~1.JPG");
  EXPECT_EQ(shorts[1], "IMG_20~3.JPG");
  EXPECT_EQ(shorts[12], "IMG_2~14.JPG");
  EXPECT_EQ(shorts[13], "IMG_2~16.JPG");
  EXPECT_EQ(shorts[2999], "IMG~3002.JPG");
  EXPECT_EQ(shorts[3000], "IMG_2023.JPG");
  EXPECT_EQ(std::set<std::string>(shorts.begin(), shorts.end()).size(), shorts.size());
}

TEST(DosNames, NamesThatShareOnlyTheirFirstSixCharactersShareTheTails) {
  // file00000.txt .. file00999.txt: a hundred bases of eight characters, FILE0000 .. FILE0099,
  // all cut to FILE00 or shorter before their tail, so the tails simply count up.
  std::vector<std::string> host;
  for (int i = 0; i < 1100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file%05d.txt", i);
    host.push_back(name);
  }
  const std::vector<std::string> shorts = AssignShortNames(host, {"FILE0~12.TXT"});
  for (int i = 0; i < 1000; ++i) {
    const int tail = i + 1 < 12 ? i + 1 : i + 2;  // 12 is on the disk already
    const std::string digits = std::to_string(tail);
    ASSERT_EQ(shorts[size_t(i)], std::string("FILE00").substr(0, 7 - digits.size()) + "~" + digits + ".TXT")
        << host[size_t(i)];
  }
  // From file01000.txt on the cut is FILE01: its own tails 1 to 9, then the shorter cuts that
  // the first thousand took already.
  EXPECT_EQ(shorts[1000], "FILE01~1.TXT");
  EXPECT_EQ(shorts[1008], "FILE01~9.TXT");
  EXPECT_EQ(shorts[1009], "FIL~1002.TXT");
  EXPECT_EQ(std::set<std::string>(shorts.begin(), shorts.end()).size(), shorts.size());
}

TEST(DosNames, NonAsciiNamesMapToTheCodePageOrUnderbar) {
  const std::vector<std::string> shorts = AssignShortNames({"caf\xC3\xA9.txt", "\xE2\x82\xAC.txt", "bad\xFF.txt"});
  EXPECT_EQ(shorts[0], "CAF\x82.TXT");  // e acute is 82h in code page 437
  EXPECT_EQ(shorts[1], "_~1.TXT");      // the euro sign is not in it
  EXPECT_EQ(shorts[2], "BAD_~1.TXT");   // malformed UTF-8
  for (const std::string& s : shorts)
    for (char c : s) EXPECT_GE(uint8_t(c), 0x20);
}

TEST(DosNames, RawNamesComeBackInFindFirstForm) {
  struct Case {
    const char raw[12];
    const char* name;
  } cases[] = {
      {"HELLO   TXT", "HELLO.TXT"}, {"SUBDIR     ", "SUBDIR"}, {".          ", "."},
      {"\x05" "ABC    TXT", "\xE5" "ABC.TXT"}, {"A\x01\x1F" "B    C\x07 ", "A__B.C_"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShortNameFromRaw(reinterpret_cast<const uint8_t*>(c.raw)), c.name) << c.name;
}

TEST(DosNames, LabelsKeepTheirEighthCharacterBeforeTheDot) {
  EXPECT_EQ(LabelFindName("ABCDEFGHIJK"), "ABCDEFGH.IJK");
  EXPECT_EQ(LabelFindName("HELLO WORLD"), "HELLO WO.RLD");
  EXPECT_EQ(LabelFindName("MY DISK  XY"), "MY DISK . XY");
  EXPECT_EQ(LabelFindName("WORK1      "), "WORK1");
  EXPECT_EQ(LabelFindName("MYLABEL    "), "MYLABEL");
  EXPECT_EQ(LabelFindName("A\x01" "B        "), "A_B");
}

TEST(DosNames, MasksMatchLikeDos) {
  struct Case {
    const char* mask;
    const char raw[12];
    bool match;
  } cases[] = {
      {"*.*", "HELLO   TXT", true},   {"*.*", "SUBDIR     ", true},   {"LABLET.CFG", "LABLET  CFG", true},
      {"lablet.cfg", "LABLET  CFG", true}, {"LABLET.CFG", "LABLET  CF ", false}, {"*.TXT", "HELLO   TXT", true},
      {"*.TXT", "HELLO   DOC", false}, {"H?LLO.*", "HALLO      ", true},   {"*", "SUBDIR     ", true},
      {"*", "HELLO   TXT", false},  {"A*.T?T", "ABC     TXT", true},   {"A*.T?T", "BBC     TXT", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MaskMatches(c.mask, reinterpret_cast<const uint8_t*>(c.raw)), c.match) << c.mask << " " << c.raw;
}

TEST(DosNames, PartsMatchExactlyThenIgnoringCaseThenByShortName) {
  const std::vector<NameCandidate> entries = {
      {"Lablet.cfg", "LABLET.CFG"}, {"lablet.cfg", "LABLET~1.CFG"}, {"Long File Name.text", "LONGFI~1.TEX"}};
  EXPECT_EQ(MatchPart(entries, "lablet.cfg"), 1);
  EXPECT_EQ(MatchPart(entries, "LABLET.CFG"), 0);
  EXPECT_EQ(MatchPart(entries, "long file name.TEXT"), 2);
  EXPECT_EQ(MatchPart(entries, "longfi~1.tex"), 2);
  EXPECT_EQ(MatchPart(entries, "LABLET~1.CFG"), 1);
  EXPECT_EQ(MatchPart(entries, "OTHER"), -1);
}

}  // namespace
}  // namespace lablet
