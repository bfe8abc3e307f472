// Pages, margins, tabs and the carriage: where the printer model puts the paper and the head.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "preview/escp_interpreter.hpp"
#include "preview/escp_test_support.hpp"

namespace lablet {
namespace {

using namespace testing;

constexpr int32_t Inch = UnitsPerInch;
constexpr int32_t Line = UnitsPerInch / 6;  // the power-on line spacing
constexpr int32_t Pica = UnitsPerInch / 10;

std::vector<uint8_t> Repeat(uint8_t byte, int times) { return std::vector<uint8_t>(times, byte); }
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The top-left dot of the last full block struck (54 dots: 6 columns of 9 pins).
std::pair<int32_t, int32_t> LastBlock(const PrintedStream& s) {
  int32_t x = INT32_MAX, y = INT32_MAX;
  for (size_t i = s.dots.size() >= 54 ? s.dots.size() - 54 : 0; i < s.dots.size(); ++i)
    x = std::min(x, s.dots[i].x_units), y = std::min(y, s.dots[i].y_units);
  return {x, y};
}

struct Cut {
  std::vector<int32_t> tops, heights;
  std::vector<size_t> dots;
};
Cut CutPages(PrintedStream& s) {
  Cut cut;
  for (const LabelPage& page : CutIntoLabels(s).pages) {
    cut.tops.push_back(page.top_y_units);
    cut.heights.push_back(page.height_units);
    cut.dots.push_back(page.dot_count);
  }
  return cut;
}

TEST(EscpForms, PageLengthOptionCutsTheStreamAtEachForm) {
  // 70 lines of 1/6 inch on 11-inch forms: the second mark is 2/3 inch down the second page.
  PrintedStream s = Interpret(Join({{FullBlock}, Repeat(0x0A, 70), {FullBlock}}), Forms(11 * Inch));
  EXPECT_FALSE(s.label_stock);
  EXPECT_EQ(PageTops(s), (std::vector<int32_t>{0, 70 * Line - 11 * Inch}));
  EXPECT_EQ(CutPages(s).heights, (std::vector<int32_t>{11 * Inch, 11 * Inch}));
}

TEST(EscpForms, FormFeedsStopAtTheEndOfThePaper) {
  // Long forms fed one after another: the paper's bound comes before the bound on pages.
  PrintedStream s = Interpret(Join({{'A'}, Repeat(0x0C, 400)}), Forms(22 * Inch));
  EXPECT_TRUE(s.reached_limit);
  EXPECT_LE(s.paper_end_y_units, MaxPaperUnits);
  EXPECT_LT(s.pages.size(), 200u);
}

TEST(EscpForms, DotsBelowTheLastPageThereMayBeStopTheStreamAtTheBound) {
  // A form one unit long, then a raster band of 254 rows: its dots reach further down than the
  // pages there may be, and the stream says it stopped at the bound instead of losing them.
  const std::vector<uint8_t> bytes = {ESC, '(', 'C', 2, 0, 1, 0, ESC, '.', 1, 0xF0, 0xF5, 0xFE, 1, 0,
                                      0x80, 0x3F, 0xF0, 0x03, 0xBA, 0xE0};
  PrintedStream s = Interpret(bytes, TwentyFourPin());
  EXPECT_TRUE(s.reached_limit);
  EXPECT_LE(s.pages.size(), MaxPaperPages + 32);
  ASSERT_FALSE(s.dots.empty());
  EXPECT_GE(s.dots.back().y_units, s.pages.back().top_y_units + s.pages.back().height_units);
}

TEST(EscpForms, FormFeedEndsThePageAndBlankPagesBetweenStay) {
  PrintedStream s = Interpret({'A', 0x0C, 0x0C, ' ', 'B', 0x0C}, Forms(11 * Inch));
  const Cut cut = CutPages(s);
  EXPECT_EQ(cut.tops, (std::vector<int32_t>{0, 11 * Inch, 22 * Inch}));
  ASSERT_EQ(cut.dots.size(), 3u);  // the trailing form feed's empty page is not one
  EXPECT_EQ(cut.dots[1], 0u);
}

TEST(EscpForms, EscCSetsTheLengthAndTheTopOfFormAtTheCurrentLine) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> tops, heights;
  };
  const std::vector<Case> cases = {
      {"in inches", {ESC, 'C', 0, 4, 'A', 0x0C, 'B'}, {0, 4 * Inch}, {4 * Inch, 4 * Inch}},
      {"in lines of the spacing", {ESC, '3', 72, ESC, 'C', 6, 'A', 0x0C, 'B'}, {0, 2 * Inch},
       {2 * Inch, 2 * Inch}},
      {"from where the paper stands", {0x0A, 0x0A, ESC, 'C', 0, 2, 'A', 0x0C, 'B'},
       {2 * Line, 2 * Line + 2 * Inch}, {2 * Inch, 2 * Inch}},
      {"ignored at no line spacing", {ESC, '3', 0, ESC, 'C', 6, 'A', 0x0C, 'B'},
       {-PinPitchUnits, -PinPitchUnits + LabelPitchUnits}, {LabelPitchUnits, LabelPitchUnits}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrintedStream s = Interpret(c.bytes);
    const Cut cut = CutPages(s);
    EXPECT_EQ(cut.tops, c.tops);
    EXPECT_EQ(cut.heights, c.heights);
  }
}

TEST(EscpForms, EscAtReturnsToThePowerOnLength) {
  // A 3-inch form set by the stream, then ESC @ at the second page's top: 11-inch forms again.
  PrintedStream s =
      Interpret({ESC, 'C', 0, 3, 'A', 0x0C, ESC, '@', 'B', 0x0C, 'C'}, Forms(11 * Inch));
  const Cut cut = CutPages(s);
  EXPECT_EQ(cut.tops, (std::vector<int32_t>{0, 3 * Inch, 14 * Inch}));
  EXPECT_EQ(cut.heights, (std::vector<int32_t>{3 * Inch, 11 * Inch, 11 * Inch}));
}

TEST(EscpForms, SkipOverPerforationMovesToTheNextPage) {
  // 1-inch forms of six lines, two of them skipped: the fifth line feed lands a line into page 2.
  const std::vector<uint8_t> start = {ESC, 'C', 0, 1, FullBlock, ESC, 'N', 2};
  PrintedStream skipping = Interpret(Join({start, Repeat(0x0A, 5), {FullBlock}}));
  EXPECT_EQ(PageTops(skipping), (std::vector<int32_t>{0, Line}));
  PrintedStream cancelled = Interpret(Join({start, {ESC, 'O'}, Repeat(0x0A, 5), {FullBlock}}));
  EXPECT_EQ(MaxY(cancelled) - 8 * PinPitchUnits, 5 * Line);
}

TEST(EscpForms, PageFormatAndVerticalPositionsInTheDefinedUnit) {
  // One dot a mark (ESC * 39, one column, the top pin): 1/360-inch units, 2-inch pages with
  // margins at 1/2 and 1.7 inches.
  const std::vector<uint8_t> dot = {ESC, '*', 39, 1, 0, 0x80, 0, 0};
  const std::vector<uint8_t> bytes = Join({
      {ESC, '(', 'U', 1, 0, 10, ESC, '(', 'C', 2, 0, 0xD0, 0x02},  // 720
      {ESC, '(', 'c', 4, 0, 180, 0, 0x64, 0x02},                   // 180, 612
      dot,
      {ESC, '(', 'V', 2, 0, 0x68, 0x01},  // 360 below the top margin
      dot,
      {ESC, '(', 'v', 2, 0, 0x4C, 0xFF},  // 180 up
      dot,
      {0x0C},
      dot,
  });
  PrintedStream s = Interpret(bytes, TwentyFourPin());
  std::vector<int32_t> ys;
  for (const PrintedDot& d : s.dots) ys.push_back(d.y_units);
  EXPECT_EQ(ys, (std::vector<int32_t>{Inch / 2, Inch * 3 / 2, Inch, 2 * Inch + Inch / 2}));
  std::vector<int32_t> xs;
  for (const PrintedDot& d : s.dots) xs.push_back(d.x_units);
  // Each mark moved the head 1/180 inch on; the form feed brought it back.
  EXPECT_EQ(xs, (std::vector<int32_t>{0, 12, 24, 0}));
}

TEST(EscpForms, MarginsAndPositionsCountFromTheLeftMargin) {
  struct Case {
    const char* name;
    std::vector<uint8_t> before;
    int32_t x, y;  // of the full block's top-left dot
  };
  const std::vector<Case> cases = {
      {"left margin", {ESC, 'l', 10}, Inch, 0},
      {"CR returns to the margin", {ESC, 'l', 5, 'A', 'B', 0x0D}, Inch / 2, 0},
      {"LF too", {ESC, 'l', 5, 'A', 0x0A}, Inch / 2, Line},
      {"ESC $ from the margin", {ESC, 'l', 10, ESC, '$', 60, 0}, 2 * Inch, 0},
      {"ESC $ past the right margin is ignored", {ESC, 'Q', 10, ESC, '$', 90, 0}, 0, 0},
      {"margin in condensed columns", {0x0F, ESC, 'l', 12, 0x12}, 12 * 126, 0},
      {"text wraps at the right margin", Join({{ESC, 'Q', 20}, Repeat(FullBlock, 20)}), 0, Line},
      {"and wraps to the left margin", Join({{ESC, 'l', 2, ESC, 'Q', 20}, Repeat(FullBlock, 18)}),
       2 * Pica, Line},
      {"ESC \\ stays within the margins", {ESC, 'l', 10, ESC, '\\', 0xF4, 0xFF}, Inch, 0},
      {"ESC @ cancels the margins", {ESC, 'l', 10, ESC, '@'}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.before;
    bytes.push_back(FullBlock);
    PrintedStream s = Interpret(bytes);
    EXPECT_EQ(LastBlock(s), std::make_pair(c.x, c.y));
  }
}

TEST(EscpForms, TabStopsAreFixedPlacesFromTheLeftMargin) {
  struct Case {
    const char* name;
    std::vector<uint8_t> before;
    int32_t x;
  };
  const std::vector<Case> cases = {
      {"ESC D stops", {ESC, 'D', 10, 20, 0, 0x09}, Inch},
      {"the second stop", {ESC, 'D', 10, 20, 0, 0x09, 0x09}, 2 * Inch},
      {"from the left margin", {ESC, 'l', 5, ESC, 'D', 10, 0, 0x09}, Inch / 2 + Inch},
      {"set in the pitch of the time", {ESC, 'M', ESC, 'D', 6, 0, ESC, 'P', 0x09}, Inch / 2},
      {"no stop to the right: no move", {ESC, 'D', 2, 0, ' ', ' ', ' ', 0x09}, 3 * Pica},
      {"ESC D NUL clears them", {ESC, 'D', 0, 0x09}, 0},
      {"a stop that does not increase ends the list", {ESC, 'D', 10, 5, 0x09}, Inch},
      {"ESC e 0: every n columns", {ESC, 'e', 0, 5, 0x09, 0x09}, Inch},
      {"ESC f 0: skip n columns", {ESC, 'f', 0, 7}, 7 * Pica},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.before;
    bytes.push_back(FullBlock);
    PrintedStream s = Interpret(bytes);
    EXPECT_EQ(MinX(s), c.x);
  }
}

TEST(EscpForms, VerticalTabsGoToTheirLinesThenToTheNextPage) {
  struct Case {
    const char* name;
    std::vector<uint8_t> before;
    int32_t y;  // of the block's top row, from its page's top
    size_t page;
  };
  const std::vector<Case> cases = {
      {"no stops: a line feed", {0x0B}, Line, 0},
      {"the first stop", {ESC, 'B', 3, 6, 0, 0x0B}, 3 * Line, 0},
      {"the second stop", {ESC, 'B', 3, 6, 0, 0x0B, 0x0B}, 6 * Line, 0},
      {"past the last stop: the next page", {ESC, 'B', 3, 0, 0x0B, 0x0B}, 0, 1},
      {"channel 1", {ESC, 'b', 1, 2, 0, ESC, '/', 1, 0x0B}, 2 * Line, 0},
      {"ESC e 1: every n lines", {ESC, 'e', 1, 4, 0x0B, 0x0B}, 8 * Line, 0},
      {"ESC f 1: skip n lines", {ESC, 'f', 1, 5}, 5 * Line, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A block on the first line, the tabs, and the block whose place is measured.
    std::vector<uint8_t> bytes = Join({{FullBlock}, c.before, {FullBlock}});
    PrintedStream s = Interpret(bytes, Forms(11 * Inch));
    const int32_t y = LastBlock(s).second;
    const LabelLayout layout = CutIntoLabels(s);
    ASSERT_EQ(layout.pages.size(), c.page + 1);
    EXPECT_EQ(y - layout.pages.back().top_y_units, c.y);
  }
}

TEST(EscpForms, ReverseFeedStaysOnThePage) {
  PrintedStream back = Interpret({0x0A, 0x0A, ESC, 'j', 36, FullBlock}, Forms(11 * Inch));
  EXPECT_EQ(MinY(back), Line);
  PrintedStream top = Interpret({0x0A, ESC, 'j', 255, ESC, 'j', 255, FullBlock}, Forms(11 * Inch));
  EXPECT_EQ(MinY(top), 0);
}

TEST(EscpForms, DotsBeyondTheCarriageOrTheMarginAreCountedNotPrinted) {
  // 1000 columns of the top pin at 60 an inch: 16.65 inches of dots.
  const std::vector<uint8_t> wide = Join({{ESC, 'K', 0xE8, 0x03}, Repeat(0x80, 1000)});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t carriage;
    int64_t printed, beyond_margin, beyond_carriage;
  };
  const std::vector<Case> cases = {
      {"8-inch carriage", wide, NarrowCarriageUnits, 480, 0, 520},
      {"13.6-inch carriage", wide, WideCarriageUnits, 816, 0, 184},
      {"a right margin of the stream's", Join({{ESC, 'Q', 40}, wide}), NarrowCarriageUnits, 240,
       240, 520},
      {"text wraps instead", Repeat('|', 100), NarrowCarriageUnits, 100 * 7, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrinterOptions options;
    options.carriage_units = c.carriage;
    PrintedStream s = Interpret(c.bytes, options);
    EXPECT_EQ(static_cast<int64_t>(s.dots.size()), c.printed);
    EXPECT_EQ(s.dots_beyond_margin, c.beyond_margin);
    EXPECT_EQ(s.dots_beyond_carriage, c.beyond_carriage);
    if (c.beyond_carriage > 0) {
      EXPECT_EQ(s.widest_wanted_x_units, 999 * 36);
    }
    EXPECT_LT(MaxX(s), c.carriage);
  }
}

}  // namespace
}  // namespace lablet
