// Characters: italics, the tables and national sets, pitches and spacing, the line buffer, and
// user-defined characters.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "preview/dot_font.hpp"
#include "preview/escp_interpreter.hpp"
#include "preview/escp_test_support.hpp"

namespace lablet {
namespace {

using namespace testing;

constexpr int32_t Pica = UnitsPerInch / 10;
using Dots = std::set<std::pair<int32_t, int32_t>>;

Dots Shifted(const Dots& dots, int32_t dx) {
  Dots out;
  for (auto [x, y] : dots) out.insert({x + dx, y});
  return out;
}

// Where the head stands after the bytes: the x of a full block printed next.
int32_t HeadAfter(std::vector<uint8_t> bytes, const PrinterOptions& options = {}) {
  const size_t before = Interpret(bytes, options).dots.size();
  bytes.push_back(FullBlock);
  PrintedStream s = Interpret(bytes, options);
  int32_t x = INT32_MAX;
  for (size_t i = before; i < s.dots.size(); ++i) x = std::min(x, s.dots[i].x_units);
  return x;
}

TEST(EscpText, ItalicsLeanEachRowBySteps) {
  const Dots plain = DotSet(Interpret({'l'}));
  for (const std::vector<uint8_t>& italic : {std::vector<uint8_t>{ESC, '4', 'l'},
                                            std::vector<uint8_t>{ESC, '!', 0x40, 'l'}}) {
    Dots expected;
    for (auto [x, y] : plain)
      expected.insert({x + (GlyphRows - 1 - y / PinPitchUnits) * Pica / 48, y});
    EXPECT_EQ(DotSet(Interpret(italic)), expected);
  }
  EXPECT_EQ(DotSet(Interpret({ESC, '4', ESC, '5', 'l'})), plain);
}

TEST(EscpText, CharacterTablesAndNationalSetsChooseTheGlyph) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> same_as;  // in the power-on state
  };
  const std::vector<Case> cases = {
      {"Germany: [ is A umlaut", {ESC, 'R', 2, '['}, {0x8E}},
      {"UK: # is the pound", {ESC, 'R', 3, '#'}, {0x9C}},
      {"Spain I: ] is the inverted question mark", {ESC, 'R', 7, ']'}, {0xA8}},
      {"Japan: \\ is the yen", {ESC, 'R', 8, '\\'}, {0x9D}},
      {"USA again", {ESC, 'R', 2, ESC, 'R', 0, '['}, {'['}},
      {"ESC @ returns to USA", {ESC, 'R', 2, ESC, '@', '['}, {'['}},
      {"the italic table's A", {ESC, 't', 0, 0xC1}, {ESC, '4', 'A'}},
      {"the graphics table's box corner", {ESC, 't', 0, ESC, 't', 1, 0xC0}, {0xC0}},
      {"ESC > sets bit 7", {ESC, '>', 'A'}, {0xC1}},
      {"ESC = clears it", {ESC, '=', 0xC1}, {'A'}},
      {"ESC # leaves it", {ESC, '>', ESC, '#', 'A'}, {'A'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DotSet(Interpret(c.bytes)), DotSet(Interpret(c.same_as)));
  }
  // Signs the graphics table lacks: the German section sign is drawn, not the @.
  const Dots section = DotSet(Interpret({ESC, 'R', 2, '@'}));
  EXPECT_FALSE(section.empty());
  EXPECT_NE(section, DotSet(Interpret({'@'})));
}

TEST(EscpText, UpperCodesAreControlCodesInTheItalicTable) {
  // 8Dh is CR there, unless ESC 6 makes it printable; in the graphics table it is a letter.
  // (The table goes back to graphics before the block that shows where the head is.)
  EXPECT_EQ(HeadAfter({ESC, 't', 0, 'A', 0x8D, ESC, 't', 1}), 0);
  EXPECT_EQ(HeadAfter({ESC, 't', 0, ESC, '6', 'A', 0x8D, ESC, 't', 1}), 2 * Pica);
  EXPECT_EQ(HeadAfter({'A', 0x8D}), 2 * Pica);
  EXPECT_EQ(HeadAfter({ESC, '7', 'A', 0x8D}), 0);
  // ESC I 1: a control code without a function takes a character's place.
  EXPECT_EQ(HeadAfter({ESC, 'I', 1, 0x01}), Pica);
}

TEST(EscpText, PitchesAndSpacingMoveTheHead) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    PrinterOptions options;
    int32_t x;
  };
  const std::vector<Case> cases = {
      {"15 cpi", {ESC, 'g', ' ', ' '}, {}, 2 * UnitsPerInch / 15},
      {"condensed elite: 20 cpi", {ESC, 'M', 0x0F, ' ', ' '}, {}, 2 * UnitsPerInch / 20},
      {"ESC SP in 1/120 inch", {ESC, ' ', 6, 'X'}, {}, Pica + 6 * UnitsPerInch / 120},
      {"ESC SP doubled in double width", {ESC, ' ', 6, ESC, 'W', 1, 'X'}, {}, 2 * Pica + 12 * 18},
      {"ESC SP in 1/180 on 24 pins in letter quality", {ESC, 'x', 1, ESC, ' ', 6, 'X'},
       TwentyFourPin(), Pica + 6 * UnitsPerInch / 180},
      {"ESC c: an advance in 1/360 inch", {ESC, 'c', 90, 0, 'X', 'X'}, TwentyFourPin(),
       2 * UnitsPerInch / 4},
      {"ESC P cancels ESC c", {ESC, 'c', 90, 0, ESC, 'P', 'X'}, TwentyFourPin(), Pica},
      {"ESC X: 360/m characters an inch", {ESC, 'X', 24, 0, 0, 'X'}, TwentyFourPin(),
       UnitsPerInch / 15},
      {"BS takes back one character", {'X', 'X', 0x08}, {}, Pica},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HeadAfter(c.bytes, c.options), c.x);
  }
}

TEST(EscpText, ProportionalCharactersTakeTheirOwnWidth) {
  const int32_t i = HeadAfter({ESC, 'p', 1, 'i'});
  const int32_t w = HeadAfter({ESC, 'p', 1, 'W'});
  EXPECT_LT(i, w);
  EXPECT_LE(w, Pica);
  EXPECT_EQ(HeadAfter({ESC, '!', 0x02, 'i'}), i);
  // A character that fills its cell keeps the whole cell, so that blocks and rules join.
  EXPECT_EQ(HeadAfter({ESC, 'p', 1, FullBlock}), Pica);
  EXPECT_EQ(HeadAfter({ESC, 'p', 1, ESC, 'p', 0, 'i'}), Pica);
  // Its ink starts at its cell's left edge, a half-dot in.
  EXPECT_EQ(MinX(Interpret({ESC, 'p', 1, 'i'})), Pica / 12);
}

TEST(EscpText, DoubleHeightDoublesTheRows) {
  PrintedStream tall = Interpret({ESC, 'w', 1, FullBlock});
  EXPECT_EQ(MinY(tall), 0);
  EXPECT_EQ(MaxY(tall), 17 * PinPitchUnits);
  EXPECT_EQ(tall.dots.size(), 2 * Interpret({FullBlock}).dots.size());
  EXPECT_EQ(MaxY(Interpret({ESC, 'w', 1, ESC, 'w', 0, FullBlock})), 8 * PinPitchUnits);
}

TEST(EscpText, CancelAndDeleteReachOnlyTheUnprintedLine) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> same_as;
    PrinterOptions options;
  };
  const std::vector<Case> cases = {
      {"CAN drops the line", {'A', 'B', 0x18, 'C'}, {'C'}, {}},
      {"CAN keeps a printed line", {'A', 0x0D, 'B', 0x18, 'C'}, {'A', 0x0D, 'C'}, {}},
      {"CAN drops graphics too", {ESC, 'K', 1, 0, 0xFF, 0x18, 'C'}, {'C'}, {}},
      {"DEL takes back the last character", {'A', 'B', 0x7F, 'C'}, {'A', 'C'}, {}},
      {"DEL does nothing on 24 pins", {'A', 'B', 0x7F, 'C'}, {'A', 'B', 'C'}, TwentyFourPin()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DotSet(Interpret(c.bytes, c.options)), DotSet(Interpret(c.same_as, c.options)));
  }
  // A stream whose only line is cancelled put nothing on the paper.
  EXPECT_FALSE(Interpret({'A', 0x18}).printed);
}

TEST(EscpText, JustificationMovesTheLineWhenItPrints) {
  const int32_t right = NarrowCarriageUnits;
  const Dots block = DotSet(Interpret({FullBlock, 0x0D}));
  EXPECT_EQ(DotSet(Interpret({ESC, 'a', 2, FullBlock, 0x0D})), Shifted(block, right - Pica));
  EXPECT_EQ(DotSet(Interpret({ESC, 'a', 1, FullBlock, 0x0D})), Shifted(block, (right - Pica) / 2));
  EXPECT_EQ(DotSet(Interpret({ESC, 'a', 1, ESC, 'a', 0, FullBlock, 0x0D})), block);
}

TEST(EscpText, ScoreLinesCrossTheCharacter) {
  const PrinterOptions lq = TwentyFourPin();
  // ESC ( - 3 0 1 d1 d2: 2 strike-through, 3 overscore; d2 0 ends it.
  PrintedStream strike = Interpret({ESC, '(', '-', 3, 0, 1, 2, 1, ' '}, lq);
  EXPECT_EQ(MinY(strike), 4 * PinPitchUnits);
  PrintedStream over = Interpret({ESC, '(', '-', 3, 0, 1, 3, 1, ' '}, lq);
  EXPECT_EQ(MinY(over), 0);
  EXPECT_TRUE(Interpret({ESC, '(', '-', 3, 0, 1, 3, 1, ESC, '(', '-', 3, 0, 1, 3, 0, ' '}, lq)
                  .dots.empty());
}

TEST(EscpText, UserDefinedCharactersPrintWhileSelected) {
  // 9 pins: the attribute byte's bit 7 puts the eight pins at the top; column 0 all pins,
  // column 10 the top one.
  std::vector<uint8_t> nine = {ESC, '&', 0, 'A', 'A', 0x80, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
  std::vector<uint8_t> selected = nine;
  selected.insert(selected.end(), {ESC, '%', 1, 'A'});
  Dots expected;
  for (int pin = 0; pin < 8; ++pin) expected.insert({0, pin * PinPitchUnits});
  expected.insert({10 * Pica / 12, 0});
  EXPECT_EQ(DotSet(Interpret(selected)), expected);
  std::vector<uint8_t> rom = nine;
  rom.insert(rom.end(), {ESC, '%', 1, ESC, '%', 0, 'A'});
  EXPECT_EQ(DotSet(Interpret(rom)), DotSet(Interpret({'A'})));

  // 24 pins in draft: a blank column, two columns of 24 pins, a blank one; 1/120 inch apart.
  const std::vector<uint8_t> twenty_four = {ESC, '&', 0, 'A', 'A', 1, 2, 1, 0x80, 0, 0, 0, 0, 1,
                                            ESC, '%', 1, 'A', FullBlock};
  PrintedStream s = Interpret(twenty_four, TwentyFourPin());
  EXPECT_TRUE(DotSet(s).count({18, 0}));
  EXPECT_TRUE(DotSet(s).count({36, 23 * (UnitsPerInch / 180)}));
  EXPECT_EQ(HeadAfter(std::vector<uint8_t>(twenty_four.begin(), twenty_four.end() - 1),
                      TwentyFourPin()),
            4 * 18);
}

}  // namespace
}  // namespace lablet
