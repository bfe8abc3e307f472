/*
 * Pins down the text helpers: strings of bounded length, byte-wise comparison, padding, stripping,
 * searching and number conversion. Each test stands alone and runs mostly on tables of inputs and
 * results. The common thread is that unsuitable input gives a defined result, such as a cut
 * string, an empty one or zero, and not an error.
 */
#include <gtest/gtest.h>

#include "platform/text/text.hpp"

namespace lablet {
namespace {

TEST(CountedString, AssignmentCutsToCapacity) {
  CountedString<5> s = "ABCDEFGH";
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(s.Str(), "ABCDE");
  CountedString<3> t = s;
  EXPECT_EQ(t.Str(), "ABC");
  s.Assign("");
  EXPECT_TRUE(s.Empty());
  s = "AB";
  s.Append("CDEF");
  EXPECT_EQ(s.Str(), "ABCDE");
}

TEST(CountedString, KeepsEveryByteIncludingNulAndHighCodes) {
  // The explicit length is needed because the literal starts with a NUL, at which a plain C string
  // would end.
  const std::string bytes("\x00\xFF\x80z", 4);
  CountedString<10> s = bytes;
  EXPECT_EQ(s.Size(), 4);
  EXPECT_EQ(s.Str(), bytes);
  EXPECT_EQ(s.At(1), 0xFF);
  // Positions count from zero, so 4 is one past the end; reading outside the string on either side
  // gives 0.
  EXPECT_EQ(s.At(4), 0);
  EXPECT_EQ(s.At(-1), 0);
}

// Bytes compare by code without folding case: "a" (61h) follows "B" (42h). Read as signed, 80h
// would be negative and sort before "z".
TEST(CompareText, UnsignedBytesAndPrefixSmaller) {
  struct Case {
    std::string a, b;
    int sign;
  } cases[] = {
      {"", "", 0},
      {"", "A", -1},
      {"ABC", "ABC", 0},
      {"AB", "ABC", -1},
      {"ABD", "ABC", 1},
      {"z", "\x80", -1},  // 80h sorts after every ASCII letter
      {"\xFF", "\x01", 1},
      {"a", "B", 1},
  };
  for (const Case& c : cases) {
    const int r = CompareText(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since only its sign is relied on, not its size.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
  EXPECT_TRUE(CountedString<5>("AB") < CountedString<9>("ABC"));
  EXPECT_FALSE(CountedString<5>("ABC") < CountedString<9>("ABC"));
}

// Text that is too long loses its tail in both directions, so right justification also keeps "ABC"
// of "ABCDEF". A width of zero or less gives an empty string.
TEST(Justify, PadsOrKeepsTheFirstCharacters) {
  struct Case {
    std::string text;
    int width;
    char fill;
    std::string left, right;
  } cases[] = {
      {"AB", 5, ' ', "AB   ", "   AB"},
      {"AB", 5, '.', "AB...", "...AB"},
      {"ABCDEF", 3, ' ', "ABC", "ABC"},
      {"ABC", 3, ' ', "ABC", "ABC"},
      {"", 2, '0', "00", "00"},
      {"ABC", 0, ' ', "", ""},
      {"ABC", -4, ' ', "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JustifyLeft(c.text, c.width, c.fill), c.left) << c.text << " " << c.width;
    EXPECT_EQ(JustifyRight(c.text, c.width, c.fill), c.right) << c.text << " " << c.width;
  }
}

TEST(UpperCase, ChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("abc.xyz 09 ABC"), "ABC.XYZ 09 ABC");
  EXPECT_EQ(UpperCase("\x82\x87{`"), "\x82\x87{`");  // accented letters and neighbours of a..z stay
}

// L, R and B strip the character from the left, right or both ends, A strips it everywhere, and
// the mode letter may be in either case.
TEST(StripChar, EachMode) {
  struct Case {
    char mode;
    char ch;
    std::string text, result;
  } cases[] = {
      {'L', ' ', "  A B  ", "A B  "},
      {'R', ' ', "  A B  ", "  A B"},
      {'B', ' ', "  A B  ", "A B"},
      {'A', ' ', "  A B  ", "AB"},
      {'a', '.', "V.O.L.", "VOL"},
      {'b', '_', "__X__", "X"},
      {'B', ' ', "    ", ""},
      {'L', 'x', "", ""},
      {'R', '.', "NAME", "NAME"},
      {'Q', ' ', " A ", " A "},  // an unknown mode changes nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(StripChar(c.mode, c.ch, c.text), c.result) << c.mode << " '" << c.text << "'";
}

// Counting from one leaves 0 free to mean "not found".
TEST(LastPos, CountsFromOneAndGivesZeroWhenAbsent) {
  EXPECT_EQ(LastPos('.', "A.B.C"), 4);
  EXPECT_EQ(LastPos('A', "A"), 1);
  EXPECT_EQ(LastPos('.', "NAME"), 0);
  EXPECT_EQ(LastPos('.', ""), 0);
}

TEST(IntToStr, DecimalWithSign) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(216), "216");
  EXPECT_EQ(IntToStr(-2147483647 - 1), "-2147483648");
  // This is 2^32, which would come out as "0" if cut to 32 bits.
  EXPECT_EQ(IntToStr(4294967296LL), "4294967296");
}

// Signs and leading zeros are accepted, but blanks, stray characters and values outside 32 bits
// give 0, so a caller cannot tell a failure from a real zero.
TEST(StrToInt, WholeTextOrZero) {
  struct Case {
    std::string text;
    int32_t value;
  } cases[] = {
      {"0", 0},         {"216", 216},      {"-17", -17},      {"+5", 5},
      {"007", 7},       {"", 0},           {"-", 0},          {"+", 0},
      {"12a", 0},       {" 12", 0},        {"12 ", 0},        {"1.5", 0},
      {"2147483647", 2147483647},          {"-2147483648", -2147483647 - 1},
      {"2147483648", 0}, {"-2147483649", 0}, {"99999999999999999999", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
}  // namespace lablet
