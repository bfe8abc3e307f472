#include <gtest/gtest.h>

#include <set>

#include "platform/text/cp437.hpp"

namespace lablet {
namespace {

TEST(Cp437, EveryByteHasItsOwnGlyphAndComesBack) {
  std::set<char32_t> seen;
  std::string all;
  for (int b = 0; b < 256; ++b) {
    const char32_t glyph = Cp437ToUnicode(uint8_t(b));
    EXPECT_TRUE(seen.insert(glyph).second) << "byte " << b << " shares a glyph";
    EXPECT_EQ(UnicodeToCp437(glyph), b) << "byte " << b;
    all.push_back(char(b));
  }
  EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(all)), all);
}

TEST(Cp437, NoByteBecomesAControlCode) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(char(b));
  for (unsigned char u : Cp437ToUtf8(all)) EXPECT_TRUE(u >= 0x20 && u != 0x7F) << int(u);
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    uint8_t byte;
    const char* utf8;
  } cases[] = {
      {0x01, "☺"}, {0x0A, "◙"}, {0x1B, "←"}, {0x1F, "▼"}, {0x20, " "}, {0x41, "A"}, {0x7F, "⌂"},
      {0x80, "Ç"}, {0x9E, "₧"}, {0xB3, "│"}, {0xC4, "─"}, {0xC9, "╔"}, {0xCD, "═"}, {0xDB, "█"},
      {0xE1, "ß"}, {0xE6, "µ"}, {0xF8, "°"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUtf8(std::string(1, char(c.byte))), c.utf8) << int(c.byte);
    EXPECT_EQ(Utf8ToCp437(c.utf8), std::string(1, char(c.byte))) << c.utf8;
  }
}

TEST(Cp437, Utf8InputDropsWhatTheCodePageLacksAndBrokenSequences) {
  struct Case {
    std::string utf8, cp437;
  } cases[] = {
      {"Caf\xC3\xA9", "Caf\x82"},
      {"A\xE2\x82\xAC" "B", "AB"},              // the euro sign has no code
      {"x\xF0\x9F\x98\x80y", "xy"},             // nor has an emoji
      {"a\x80" "b", "ab"},                      // a stray continuation byte
      {"a\xC3", "a"},                           // a sequence cut short at the end
      {"a\xC3" "b", "ab"},                      // ... or by a new character
      {"\xC0\xAF", ""},                         // an overlong form of "/"
      {"\xED\xA0\x80", ""},                     // a surrogate
      {"\xFF\xFE", ""},
      {"\xCE\xBC\xCE\xB2\xE2\x84\xA6", "\xE6\xE1\xEA"},  // Greek mu and beta, ohm sign
      {"tab\there", "tab\there"},              // control codes are their own bytes
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437);
  EXPECT_EQ(UnicodeToCp437(0x20AC), -1);
}

}  // namespace
}  // namespace lablet
