#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "platform/text/readable.hpp"

namespace lablet {
namespace {

TEST(ReadableSize, BinaryUnitsWithOneDecimal) {
  const struct {
    int64_t bytes;
    const char* shown;
  } cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {1023, "1,023 bytes"},
      {1024, "1.0 KB"},
      {1457664, "1.4 MB"},          // a 1.44 MB floppy
      {730112, "713.0 KB"},
      {270553174016, "252.0 GB"},
      {1048525, "1.0 MB"},          // 1023.95 KB rounds up into the next unit
      {int64_t(5) << 30, "5.0 GB"},
      {INT64_MAX, "8.0 EB"},
      {-1, "-1 bytes"},             // a failed size query keeps its figure
  };
  for (const auto& c : cases) EXPECT_EQ(ReadableSize(c.bytes), c.shown) << c.bytes;
}

TEST(GroupedNumber, GroupsOfThree) {
  EXPECT_EQ(GroupedNumber(0), "0");
  EXPECT_EQ(GroupedNumber(999), "999");
  EXPECT_EQ(GroupedNumber(1000), "1,000");
  EXPECT_EQ(GroupedNumber(1457664), "1,457,664");
  EXPECT_EQ(GroupedNumber(-1234567), "-1,234,567");
  EXPECT_EQ(GroupedNumber(INT64_MIN), "-9,223,372,036,854,775,808");
}

TEST(FitText, PathsGiveUpTheirMiddleFirstAndTheEndAlwaysStays) {
  const struct {
    const char* text;
    int width;
    const char* shown;
  } cases[] = {
      // Fits already: unchanged.
      {"Label written to /tmp/a.png", 40, "Label written to /tmp/a.png"},
      // Folders go from the middle, one at a time, until it fits.
      {"Label written to /tmp/work/a-very-long-folder-name-for-labels/labels/label-0001.png", 60,
       "Label written to /tmp/.../labels/label-0001.png"},
      {"Label written to /tmp/work/deep/labels/label-0001.png", 48,
       "Label written to /tmp/.../labels/label-0001.png"},
      {"Label written to /tmp/work/deep/labels/label-0001.png", 45,
       "Label written to /tmp/.../label-0001.png"},
      // Then the lead goes too.
      {"Label written to /tmp/work/deep/labels/label-0001.png", 38,
       "Label written to .../label-0001.png"},
      // DOS paths and relative ones keep their first part; a folder keeps its last name.
      {"2 directories could not be read: A:\\GAMES\\ARCADE\\SPACE\\LEVELS", 50,
       "2 directories could not be read: A:\\...\\LEVELS"},
      {"Saved in build/labels/preview/", 25, "Saved in .../preview/"},
      // The text after a path is kept whole.
      {"Preview failed: cannot make the folder /proc/nope: No such file or directory", 74,
       "Preview failed: cannot make the folder .../nope: No such file or directory"},
      // The longest path gives up first.
      {"Copy /a/b/c.txt to /very/long/folder/names/here/d.txt", 36,
       "Copy /a/b/c.txt to /very/.../d.txt"},
      // Without a path, or when paths cannot give enough, the middle of the text goes.
      {"The quick brown fox jumps over the lazy dog again and again", 30,
       "The quick bro...gain and again"},
      {"Label written to /tmp/x/averyveryveryverylongfilename.png", 30,
       "Label written...ngfilename.png"},
  };
  for (const auto& c : cases) {
    const std::string shown = FitText(c.text, c.width);
    EXPECT_EQ(shown, c.shown) << c.text << " in " << c.width;
    EXPECT_LE(int(shown.size()), c.width) << c.text;
  }
}

TEST(FitText, NeverSplitsAUtf8CharacterAndCountsCharacters) {
  // 21 characters in 23 bytes: fits in 21 when counted as UTF-8, not as bytes.
  const std::string text = "/tmp/\xC3\xA9t\xC3\xA9/abcdefghijkl";
  EXPECT_EQ(FitText(text, 21, true), text);
  EXPECT_EQ(FitText(text, 21), "/tmp/.../abcdefghijkl");
  const std::string cut = FitText("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 5, true);
  EXPECT_EQ(cut, "\xC3\xA9..." "\xC3\xA9");
  EXPECT_EQ(FitText("anything", 0), "");
  EXPECT_EQ(FitText("abcdef", 2), "ef");
}

// Any text at any width: never wider than asked, never without its last character, and in UTF-8
// never a character cut apart.
TEST(FitText, HoldsForAnyTextAndWidth) {
  std::mt19937 random(22);
  const std::string pieces[] = {"/", "\\", " ", "a", "folder", "x.png", "..", "", ":", "\xC3\xA9"};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int count = int(random() % 24);
    for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    const bool utf8 = round % 2 == 0;
    const int width = int(random() % 40);
    const std::string fitted = FitText(text, width, utf8);
    auto characters = [&](const std::string& t) {
      int n = 0;
      for (char c : t) n += (!utf8 || (uint8_t(c) & 0xC0) != 0x80) ? 1 : 0;
      return n;
    };
    SCOPED_TRACE("\"" + text + "\" in " + std::to_string(width));
    EXPECT_LE(characters(fitted), width);
    if (characters(text) <= width) {
      EXPECT_EQ(fitted, text);
    } else if (width > 0 && !text.empty()) {
      EXPECT_EQ(fitted.back(), text.back());
    }
    if (utf8 && !fitted.empty()) {
      EXPECT_NE(uint8_t(fitted.front()) & 0xC0, 0x80) << "starts inside a character";
      EXPECT_NE(uint8_t(fitted.back()), 0xC3) << "ends inside a character";
    }
  }
}

}  // namespace
}  // namespace lablet
