#include "preview/escp_interpreter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "preview/dot_font.hpp"
#include "preview/escp_test_support.hpp"
#include "preview/label_stream.hpp"

namespace lablet {
namespace {


using namespace testing;

TEST(EscpInterpreter, LabelStreamRendersAsOneLabelWithNoUnknownCodes) {
  struct Case {
    const char* name;
    LabelStreamShape shape;
    int unit;
  };
  LabelStreamShape calibrated;
  calibrated.a36 = 30, calibrated.a21 = 18, calibrated.a18 = 15, calibrated.a16 = 13;
  LabelStreamShape full_and_l;
  full_and_l.used_columns = 500, full_and_l.graphics_letter = 'L', full_and_l.file_names = 64;
  for (const Case& c : {Case{"default", {}, 216}, Case{"calibrated for 1/180", calibrated, 180},
                        Case{"full bar, ESC L", full_and_l, 216}}) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = LabelStream(c.shape);
    PrintedStream s = Interpret(bytes, c.unit);
    EXPECT_EQ(s.unknown_codes, 0);
    EXPECT_FALSE(s.reached_limit);
    ASSERT_TRUE(s.printed);
    // The label moves the paper 7 lines at a21, 27 at a18 and a final a16.
    const int32_t step = UnitsPerInch / c.unit;
    EXPECT_EQ(s.paper_end_y_units, (7 * c.shape.a21 + 27 * c.shape.a18 + c.shape.a16) * step);
    const size_t dots = s.dots.size();
    const LabelLayout layout = CutIntoLabels(s);
    ASSERT_EQ(layout.pages.size(), 1u);
    EXPECT_EQ(layout.pages[0].dot_count, dots);
    // The file block's last row ends well inside the 3-inch label.
    EXPECT_LT(MaxY(s) - layout.pages[0].top_y_units, LabelPitchUnits);
  }
}

TEST(EscpInterpreter, UsageBarLengthInDotsMatchesUsedColumns) {
  // A middle pin of the bar is set only in the left edge, the used columns and the right edge.
  const int32_t middle_pin_y = 3 * PinPitchUnits;
  for (int used : {0, 1, 2, 63, 250, 499, 500}) {
    SCOPED_TRACE(used);
    for (char letter : {'Z', 'L'}) {
      LabelStreamShape shape;
      shape.used_columns = used;
      shape.graphics_letter = letter;
      PrintedStream s = Interpret(LabelStream(shape));
      const int32_t pitch = letter == 'Z' ? UnitsPerInch / 240 : UnitsPerInch / 120;
      std::vector<int32_t> fill;
      for (int32_t x : RowXs(s, middle_pin_y))
        if (x < 501 * pitch) fill.push_back(x);
      ASSERT_FALSE(fill.empty());
      EXPECT_EQ(fill.front(), 0);
      if (letter == 'L') {
        // Every column prints: the left edge and the used columns, one dot each.
        EXPECT_EQ(fill.size(), static_cast<size_t>(used + 1));
        EXPECT_EQ(fill.back(), used * pitch);
      } else {
        // Every second column prints, and the bar still ends within one column of `used`.
        EXPECT_EQ(fill.size(), static_cast<size_t>(used / 2 + 1));
        EXPECT_GE(fill.back(), (used - 1) * pitch);
        EXPECT_LE(fill.back(), used * pitch);
      }
      // The outline spans all 502 columns; its right edge is the last column.
      const std::vector<int32_t> top = RowXs(s, 0);
      ASSERT_FALSE(top.empty());
      EXPECT_EQ(top.back(), (letter == 'Z' ? 500 : 501) * pitch);
      if (letter == 'L') {
        EXPECT_EQ(top.size(), 502u);
      }
    }
  }
}

TEST(EscpInterpreter, BitImageDensityFollowsTheCommandLetter) {
  struct Case {
    std::vector<uint8_t> command;
    int32_t pitch;
    std::vector<int> printed_columns;  // of four columns, each with the top pin set
  };
  const std::vector<Case> cases = {
      {{ESC, 'K'}, 36, {0, 1, 2, 3}},       {{ESC, 'L'}, 18, {0, 1, 2, 3}},
      {{ESC, 'Y'}, 18, {0, 2}},             {{ESC, 'Z'}, 9, {0, 2}},
      {{ESC, '*', 0}, 36, {0, 1, 2, 3}},    {{ESC, '*', 1}, 18, {0, 1, 2, 3}},
      {{ESC, '*', 2}, 18, {0, 2}},          {{ESC, '*', 3}, 9, {0, 2}},
      {{ESC, '*', 4}, 27, {0, 1, 2, 3}},    {{ESC, '*', 5}, 30, {0, 1, 2, 3}},
      {{ESC, '*', 6}, 24, {0, 1, 2, 3}},    {{ESC, '*', 7}, 15, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command.begin(), c.command.end()));
    std::vector<uint8_t> bytes = c.command;
    testing::Put(bytes, {4, 0, 0x80, 0x80, 0x80, 0x80, FullBlock});
    PrintedStream s = Interpret(bytes);
    EXPECT_EQ(s.unknown_codes, 0);
    std::vector<int32_t> expected;
    for (int column : c.printed_columns) expected.push_back(column * c.pitch);
    // The character after the image starts where the four columns end.
    for (int column = 0; column < GlyphColumns; column += 2)
      expected.push_back(4 * c.pitch + column * 216 / GlyphColumns);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(RowXs(s, 0), expected);
  }
}

TEST(EscpInterpreter, BitSevenIsTheTopPin) {
  PrintedStream s = Interpret({ESC, 'L', 3, 0, 0x80, 0x01, 0x81});
  const std::set<std::pair<int32_t, int32_t>> expected = {
      {0, 0}, {18, 7 * PinPitchUnits}, {36, 0}, {36, 7 * PinPitchUnits}};
  EXPECT_EQ(DotSet(s), expected);
}

TEST(EscpInterpreter, TextLandsWhereSpacingCodesAndPitchesPutIt) {
  struct Case {
    const char* name;
    std::vector<uint8_t> before;  // moves the head without printing
    int unit;
    int32_t x, y;  // where the full block's top-left dot lands
  };
  const std::string ten_spaces(10, ' ');
  std::vector<uint8_t> condensed = {0x0F};
  testing::Put(condensed, ten_spaces);
  std::vector<uint8_t> condensed_line = {0x0F};
  testing::Put(condensed_line, std::string(120, ' '));
  const std::vector<Case> cases = {
      {"three pica spaces", Bytes("   "), 216, 3 * 216, 0},
      {"ten pica spaces", Bytes(ten_spaces), 216, UnitsPerInch, 0},
      {"ten condensed spaces", condensed, 216, 1260, 0},
      {"120 condensed characters fill 7 inches", condensed_line, 216, 7 * UnitsPerInch, 0},
      {"condensed off again", {0x0F, 0x12, ' ', ' '}, 216, 2 * 216, 0},
      {"elite", {ESC, 'M', ' ', ' '}, 216, 2 * 180, 0},
      {"double width", {ESC, 'W', 1, ' ', ' '}, 216, 2 * 432, 0},
      {"double width off", {ESC, 'W', '1', ESC, 'W', '0', ' '}, 216, 216, 0},
      {"SO widens the line", {0x0E, ' '}, 216, 432, 0},
      {"SO ends with the line", {0x0E, ' ', 0x0A, ' '}, 216, 216, 360},
      {"DC4 ends SO", {0x0E, 0x14, ' '}, 216, 216, 0},
      {"two default lines", {0x0A, 0x0A}, 216, 0, 2 * 360},
      {"ESC 3 36", {ESC, '3', 36, 0x0D, 0x0A}, 216, 0, 360},
      {"ESC 3 21 twice", {ESC, '3', 21, 0x0D, 0x0A, 0x0D, 0x0A}, 216, 0, 420},
      {"ESC 3 30 on a 1/180 printer", {ESC, '3', 30, 0x0D, 0x0A}, 180, 0, 360},
      {"ESC A 12", {ESC, 'A', 12, 0x0A}, 216, 0, 360},
      {"ESC 0", {ESC, '0', 0x0A}, 216, 0, 270},
      {"ESC 1", {ESC, '1', 0x0A}, 216, 0, 210},
      {"ESC 2 after ESC 0", {ESC, '0', ESC, '2', 0x0A}, 216, 0, 360},
      {"ESC J keeps the column", {' ', ' ', ESC, 'J', 100}, 216, 432, 1000},
      {"ESC J on a 1/180 printer", {ESC, 'J', 90}, 180, 0, 1080},
      {"CR returns", {' ', ' ', 0x0D}, 216, 0, 0},
      {"LF returns too", {' ', ' ', 0x0A}, 216, 0, 360},
      {"BS backs one character", {' ', ' ', 0x08}, 216, 216, 0},
      {"BS stops at the left end", {0x08, 0x08}, 216, 0, 0},
      {"HT to the eighth column", {' ', 0x09}, 216, 8 * 216, 0},
      {"HT stops stay put in condensed", {0x0F, ' ', 0x09}, 216, 8 * 216, 0},
      {"HT stops stay put in double width", {ESC, 'W', 1, ' ', 0x09}, 216, 8 * 216, 0},
      {"HT from just past a stop", {0x09, ' ', 0x09}, 216, 16 * 216, 0},
      {"ESC $ in 1/60 inch", {ESC, '$', 60, 0}, 216, UnitsPerInch, 0},
      {"ESC \\ in 1/120 inch", {' ', ESC, '\\', 12, 0}, 216, 216 + 216, 0},
      {"ESC @ leaves the paper", {ESC, '3', 10, 0x0A, 0x0F, ESC, '@', ' '}, 216, 216, 100},
      {"a full line wraps", Bytes(std::string(80, ' ')), 216, 0, 360},
      {"subscript sits in the lower part", {ESC, 'S', 1}, 216, 0, 80},
      {"superscript at the top", {ESC, 'S', 0}, 216, 0, 0},
      {"ESC T ends subscript", {ESC, 'S', '1', ESC, 'T'}, 216, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.before;
    bytes.push_back(FullBlock);
    PrintedStream s = Interpret(bytes, c.unit);
    EXPECT_EQ(s.unknown_codes, 0);
    EXPECT_EQ(MinX(s), c.x);
    EXPECT_EQ(MinY(s), c.y);
  }
}

TEST(EscpInterpreter, CondensedIsNarrowerThanPicaBy10Over17_14) {
  auto span = [](std::vector<uint8_t> bytes) {
    bytes.insert(bytes.end(), 42, FullBlock);
    PrintedStream s = Interpret(bytes);
    std::vector<int32_t> xs = RowXs(s, 0);
    return xs.back() - xs.front() + (xs[1] - xs[0]);  // up to the next cell's column 0
  };
  const int32_t pica = span({}), condensed = span({0x0F});
  EXPECT_EQ(pica, 42 * 216);
  EXPECT_EQ(condensed * 120, pica * 70);  // 10 cpi against 120/7 cpi
}

TEST(EscpInterpreter, ScriptCharactersAreTwoThirdsHigh) {
  struct Case {
    std::vector<uint8_t> mode;
    int32_t top, bottom;
  };
  for (const Case& c : {Case{{}, 0, 240}, Case{{ESC, 'S', 1}, 80, 240},
                        Case{{ESC, 'S', 0}, 0, 160}}) {
    std::vector<uint8_t> bytes = c.mode;
    bytes.push_back(FullBlock);
    PrintedStream s = Interpret(bytes);
    EXPECT_EQ(MinY(s), c.top);
    EXPECT_EQ(MaxY(s), c.bottom);
    std::set<int32_t> rows;
    for (const PrintedDot& d : s.dots) rows.insert(d.y_units);
    EXPECT_EQ(rows.size(), static_cast<size_t>(GlyphRows));
  }
}

TEST(EscpInterpreter, DoubleStrikeAndEmphasizedPrintEachDotAgain) {
  const auto plain = DotSet(Interpret({'|'}));
  ASSERT_FALSE(plain.empty());
  struct Case {
    std::vector<uint8_t> mode;
    std::vector<std::pair<int32_t, int32_t>> copies;  // offsets of the extra strikes
  };
  const std::vector<Case> cases = {
      {{ESC, 'G'}, {{0, 10}}},
      {{ESC, 'E'}, {{9, 0}}},
      {{ESC, 'G', ESC, 'E'}, {{9, 0}, {0, 10}, {9, 10}}},
      {{ESC, 'G', ESC, 'H'}, {}},
      {{ESC, 'E', ESC, 'F'}, {}},
      {{ESC, '!', 0x18}, {{9, 0}, {0, 10}, {9, 10}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.mode;
    bytes.push_back('|');
    auto expected = plain;
    for (auto [dx, dy] : c.copies)
      for (auto [x, y] : plain) expected.insert({x + dx, y + dy});
    EXPECT_EQ(DotSet(Interpret(bytes)), expected);
  }
}

TEST(EscpInterpreter, UnderlineRunsUnbrokenOnTheBottomPin) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t advance;  // of each of the two blanks, 0 when nothing is underlined
  };
  const std::vector<Case> cases = {
      {"ESC - 1", {ESC, '-', 1, ' ', ' '}, 216},
      {"ESC - '1' in condensed", {ESC, '-', '1', 0x0F, ' ', ' '}, 126},
      {"ESC ! underline", {ESC, '!', 0x80, ' ', ' '}, 216},
      {"ESC - 0", {ESC, '-', 1, ESC, '-', 0, ' ', ' '}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrintedStream s = Interpret(c.bytes);
    if (c.advance == 0) {
      EXPECT_TRUE(s.dots.empty());
      continue;
    }
    EXPECT_EQ(MinY(s), (GlyphRows - 1) * PinPitchUnits);
    EXPECT_EQ(MaxY(s), (GlyphRows - 1) * PinPitchUnits);
    std::vector<int32_t> expected;
    for (int cell = 0; cell < 2; ++cell)
      for (int column = 0; column < GlyphColumns; column += 2)
        expected.push_back(cell * c.advance + column * c.advance / GlyphColumns);
    EXPECT_EQ(RowXs(s, (GlyphRows - 1) * PinPitchUnits), expected);
  }
}

TEST(EscpInterpreter, BoxDrawingJoinsAcrossCellsAndLines) {
  // The file block's separators: subscript lines 18/216 inch apart.
  std::vector<uint8_t> bytes = {ESC, '3', 18, 0x0F, ESC, 'S', 1};
  for (int line = 0; line < 3; ++line) testing::Put(bytes, {0xB3, 0x0D, 0x0A});
  PrintedStream s = Interpret(bytes);
  std::vector<int32_t> ys;
  for (const PrintedDot& d : s.dots) ys.push_back(d.y_units);
  std::sort(ys.begin(), ys.end());
  for (size_t i = 1; i < ys.size(); ++i) EXPECT_EQ(ys[i] - ys[i - 1], 20) << i;

  // The rule line: a double line unbroken through the junctions, in condensed print.
  PrintedStream rule = Interpret({0x0F, 0xCD, 0xD1, 0xCD, 0xCD});
  for (int32_t y : {3 * PinPitchUnits, 5 * PinPitchUnits}) {
    const std::vector<int32_t> xs = RowXs(rule, y);
    ASSERT_EQ(xs.size(), 4u * GlyphColumns / 2);
    for (size_t i = 1; i < xs.size(); ++i) EXPECT_EQ(xs[i] - xs[i - 1], 21) << i;
  }
}

TEST(EscpInterpreter, SkippedCodesAreNamedWithTheirEffectAndSkippedWithTheirParameters) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    PrinterOptions options;
    const char* code;  // nullptr: nothing is skipped
    SkipEffect effect;
  };
  std::vector<uint8_t> kanji = {0x1C, '2', 0xB0, 0xA1};  // a character code and 72 bytes of dots
  kanji.insert(kanji.end(), 72, 'k');
  const std::vector<Case> cases = {
      {"none", {}, {}, nullptr, SkipEffect::NoInk},
      {"unidirectional printing", {ESC, 'U', 1}, {}, "ESC U", SkipEffect::NoInk},
      {"letter quality", {ESC, 'x', 1}, {}, "ESC x 1", SkipEffect::Approximated},
      {"a typeface", {ESC, 'k', 2}, {}, "ESC k", SkipEffect::Approximated},
      {"24-pin graphics on a fixed 9-pin printer", {ESC, '*', 39, 1, 0, 'a', 'b', 'c'},
       FixedNinePin(), "ESC * 39", SkipEffect::Lost},
      {"ESC/P2 command on a fixed 9-pin printer", {ESC, '(', 'U', 1, 0, 10}, FixedNinePin(),
       "ESC ( U", SkipEffect::Lost},
      {"raster graphics on a fixed 9-pin printer",
       {ESC, '.', 1, 20, 20, 1, 32, 0, 1, 'a', 'b', 0xFF, 'c'}, FixedNinePin(), "ESC .",
       SkipEffect::Lost},
      {"9-pin graphics on a 24-pin printer", {ESC, '^', 0, 2, 0, 'a', 'b', 'c', 'd'},
       TwentyFourPin(), "ESC ^", SkipEffect::Lost},
      {"a bar code", {ESC, '(', 'B', 3, 0, 'a', 'b', 'c'}, TwentyFourPin(), "ESC ( B",
       SkipEffect::Lost},
      {"TIFF raster graphics", {ESC, '.', 2, 10, 10, 1, 8, 0}, TwentyFourPin(), "ESC .",
       SkipEffect::Lost},
      {"remote mode", {ESC, '(', 'R', 8, 0, 0, 'R', 'E', 'M', 'O', 'T', 'E', '1', 'S', 'N', 3, 0,
                       'x', 'y', 'z', ESC, 0, 0, 0},
       TwentyFourPin(), "ESC ( R", SkipEffect::NoInk},
      {"a Kanji command", kanji, TwentyFourPin(), "FS 2", SkipEffect::Lost},
      {"undefined escape", {ESC, '~'}, {}, "ESC ~", SkipEffect::Lost},
      {"undefined control code", {0x01}, {}, "control 01h", SkipEffect::NoInk},
      {"harmless control codes", {0x00, 0x07, 0x11, 0x13}, {}, nullptr, SkipEffect::NoInk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.bytes;
    bytes.push_back(FullBlock);
    PrintedStream s = Interpret(bytes, c.options);
    const size_t block_dots = Interpret({FullBlock}, c.options).dots.size();
    if (c.code == nullptr) {
      EXPECT_TRUE(s.skipped.empty());
    } else {
      ASSERT_EQ(s.skipped.size(), 1u) << s.skipped.front().code;
      EXPECT_EQ(s.skipped[0].code, c.code);
      EXPECT_EQ(s.skipped[0].effect, c.effect);
      EXPECT_EQ(s.skipped[0].count, 1);
      EXPECT_FALSE(s.skipped[0].meaning.empty());
    }
    // No parameter byte was printed as a character: only the block is on the paper.
    EXPECT_EQ(s.dots.size(), block_dots);
    EXPECT_EQ(MinX(s), 0);
  }
}

TEST(EscpInterpreter, SkippedCodesAreCountedByName) {
  PrintedStream s = Interpret({ESC, 'U', 1, ESC, 'U', 0, ESC, '~', ESC, 'U', 1});
  ASSERT_EQ(s.skipped.size(), 2u);
  EXPECT_EQ(s.skipped[0].code, "ESC U");
  EXPECT_EQ(s.skipped[0].count, 3);
  EXPECT_EQ(s.skipped[1].code, "ESC ~");
  EXPECT_EQ(s.unknown_codes, 4);
}

TEST(EscpInterpreter, StreamEndingInsideACommandStopsCleanly) {
  for (const std::vector<uint8_t>& bytes :
       {std::vector<uint8_t>{ESC}, {ESC, 'Z'}, {ESC, 'Z', 10}, {ESC, 'Z', 10, 0, 0xFF},
        {ESC, '*'}, {ESC, '&', 0, 1}, {ESC, 'D', 8}, {ESC, '(', 'U', 200, 0}}) {
    PrintedStream s = Interpret(bytes);
    EXPECT_FALSE(s.reached_limit);
  }
}

TEST(EscpInterpreter, LabelsAreCutAtTheThreeInchPitch) {
  std::vector<uint8_t> three;
  for (int i = 0; i < 3; ++i) {
    const std::vector<uint8_t> one = LabelStream();
    three.insert(three.end(), one.begin(), one.end());
  }
  PrintedStream single = Interpret(LabelStream());
  PrintedStream s = Interpret(three);
  const LabelLayout layout = CutIntoLabels(s);
  ASSERT_EQ(layout.pages.size(), 3u);
  for (size_t page = 0; page < 3; ++page) {
    EXPECT_EQ(layout.pages[page].top_y_units,
              -PinPitchUnits + static_cast<int32_t>(page) * LabelPitchUnits);
    EXPECT_EQ(layout.pages[page].dot_count, single.dots.size());
  }
  EXPECT_EQ(layout.width_units, 3 * UnitsPerInch);
}

TEST(EscpInterpreter, FormFeedMovesToTheNextLabelsTop) {
  // Paper fed before the first print does not count: the first line is the label's top.
  PrintedStream s = Interpret({0x0A, 0x0C, 0x0A, FullBlock, 0x0A, 0x0C, FullBlock, 0x0C, 0x0C});
  const LabelLayout layout = CutIntoLabels(s);
  ASSERT_EQ(layout.pages.size(), 2u);
  EXPECT_EQ(layout.pages[0].top_y_units, 2 * 360 - PinPitchUnits);
  EXPECT_EQ(MinY(s) - layout.pages[0].top_y_units, PinPitchUnits);
  ASSERT_EQ(layout.pages[1].dot_count, layout.pages[0].dot_count);
  const PrintedDot& first_on_second = s.dots[layout.pages[1].first_dot];
  EXPECT_EQ(first_on_second.y_units - layout.pages[1].top_y_units, PinPitchUnits);
}

TEST(EscpInterpreter, EmptyStreamGivesOneBlankPage) {
  PrintedStream s = Interpret({0x0D, 0x0A, ESC, '3', 16});
  const LabelLayout layout = CutIntoLabels(s);
  EXPECT_FALSE(s.printed);
  ASSERT_EQ(layout.pages.size(), 1u);
  EXPECT_EQ(layout.pages[0].dot_count, 0u);
}

TEST(EscpInterpreter, HostileStreamsStopAtTheBounds) {
  // Endless paper: 255/216 inch a line feed.
  std::vector<uint8_t> feeds = {ESC, '3', 255, FullBlock};
  feeds.insert(feeds.end(), 10000, 0x0A);
  PrintedStream paper = Interpret(feeds);
  EXPECT_TRUE(paper.reached_limit);
  EXPECT_LE(paper.paper_end_y_units, MaxPaperUnits);
  EXPECT_LE(CutIntoLabels(paper).pages.size(), 1001u);

  // Endless dots: full blocks struck four times each.
  std::vector<uint8_t> dense = {ESC, 'E', ESC, 'G', ESC, '0'};
  dense.insert(dense.end(), 200000, FullBlock);
  PrintedStream dots = Interpret(dense);
  EXPECT_TRUE(dots.reached_limit);
  EXPECT_EQ(dots.dots.size(), MaxPrintedDots);

  // Graphics past the right end are dropped, and the head stays on the line.
  std::vector<uint8_t> wide = {ESC, 'K', 0xFF, 0xFF};
  wide.insert(wide.end(), 65535, 0xFF);
  PrintedStream clipped = Interpret(wide);
  EXPECT_FALSE(clipped.reached_limit);
  EXPECT_EQ(clipped.dots.size(), 8u * (NarrowCarriageUnits / 36));
}

// A stream interpreted into one used before comes out as from a new one, whatever the one before
// left there: its dots, its pages, its skipped codes, a switch of class, a bound reached.
TEST(EscpInterpreter, AStreamUsedAgainHoldsNothingOfTheStreamBefore) {
  std::vector<uint8_t> dense = {ESC, 'E', ESC, 'G', 0x01, ESC, '+', 60};
  dense.insert(dense.end(), 200000, FullBlock);
  const std::vector<std::vector<uint8_t>> streams = {
      dense, LabelStream(), {ESC, '3', 36, 0x0A, ESC, '+', 60, FullBlock}, {0x0C, 0x0A}, {}};
  PrintedStream used;
  for (const std::vector<uint8_t>& bytes : streams) {
    InterpretEscpStream(bytes.data(), bytes.size(), PrinterOptions{}, used);
    const PrintedStream fresh = Interpret(bytes);
    ASSERT_EQ(used.dots.size(), fresh.dots.size());
    EXPECT_TRUE(std::equal(used.dots.begin(), used.dots.end(), fresh.dots.begin(),
                           [](const PrintedDot& a, const PrintedDot& b) {
                             return a.x_units == b.x_units && a.y_units == b.y_units;
                           }));
    ASSERT_EQ(used.pages.size(), fresh.pages.size());
    EXPECT_EQ(used.skipped.size(), fresh.skipped.size());
    EXPECT_EQ(used.class_switched_by, fresh.class_switched_by);
    EXPECT_EQ(used.printer_class, fresh.printer_class);
    EXPECT_EQ(used.reached_limit, fresh.reached_limit);
    EXPECT_EQ(used.printed, fresh.printed);
    EXPECT_EQ(used.paper_end_y_units, fresh.paper_end_y_units);
  }
}

// Dots that go back to an earlier sheet are put in sheet order, each sheet's in the order struck;
// a dot above the first sheet belongs to it.
TEST(EscpInterpreter, DotsStruckOutOfSheetOrderAreOrderedSheetBySheet) {
  PrintedStream s;
  s.pages = {{0, 100}, {100, 100}, {200, 100}};
  s.dots = {{1, 150}, {2, 20}, {3, 250}, {4, 120}, {5, -7}, {6, 199}};
  const LabelLayout layout = CutIntoLabels(s);
  ASSERT_EQ(layout.pages.size(), 3u);
  const std::vector<size_t> counts = {2, 3, 1};
  for (size_t page = 0; page < 3; ++page) EXPECT_EQ(layout.pages[page].dot_count, counts[page]);
  std::vector<int32_t> order;
  for (const PrintedDot& dot : s.dots) order.push_back(dot.x_units);
  EXPECT_EQ(order, (std::vector<int32_t>{2, 5, 1, 4, 6, 3}));
}

}  // namespace
}  // namespace lablet
