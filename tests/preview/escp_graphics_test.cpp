// Bit images, raster graphics, the 24-pin units and the printer class a stream chooses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preview/escp_interpreter.hpp"
#include "preview/escp_test_support.hpp"

namespace lablet {
namespace {

using namespace testing;

// Tests below equate 12 units with 1/180 inch, which makes an inch 2160 units, so the dot
// densities used here divide it without a remainder.
constexpr int32_t Inch = UnitsPerInch;

// Feeds short command streams to the printer interpreter and checks where the dots land, for bit
// images, raster bands, movement units and the choice between 9-pin and 24-pin printers. Many
// streams end with a single-dot mark, whose place shows where the head and paper were left.
// Positions are exact unit counts, so a wrong pitch or a misread parameter byte shows up as a
// shifted or missing dot.
TEST(EscpGraphics, TwentyFourPinBitImagesPlaceColumnsAndPins) {
  struct Case {
    int mode;
    int32_t column_pitch;  // of the dots across
    int pins;
    int32_t pin_pitch;
    std::vector<int> printed_columns;  // of four columns, each with the top and bottom pin set
  };
  // Modes 2, 3, 40 and 72 do not strike a pin in neighbouring columns: with the same pins set in
  // all four, columns 1 and 3 are dropped. Mode 73 has the same pitch as 72 but prints them all.
  const std::vector<Case> cases = {
      {0, Inch / 60, 8, Inch / 60, {0, 1, 2, 3}},    {1, Inch / 120, 8, Inch / 60, {0, 1, 2, 3}},
      {2, Inch / 120, 8, Inch / 60, {0, 2}},         {3, Inch / 240, 8, Inch / 60, {0, 2}},
      {4, Inch / 80, 8, Inch / 60, {0, 1, 2, 3}},    {6, Inch / 90, 8, Inch / 60, {0, 1, 2, 3}},
      {32, Inch / 60, 24, Inch / 180, {0, 1, 2, 3}}, {33, Inch / 120, 24, Inch / 180, {0, 1, 2, 3}},
      {38, Inch / 90, 24, Inch / 180, {0, 1, 2, 3}}, {39, Inch / 180, 24, Inch / 180, {0, 1, 2, 3}},
      {40, Inch / 360, 24, Inch / 180, {0, 2}},      {71, Inch / 180, 48, Inch / 360, {0, 1, 2, 3}},
      {72, Inch / 360, 48, Inch / 360, {0, 2}},      {73, Inch / 360, 48, Inch / 360, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const int bytes_per_column = c.pins / 8;
    std::vector<uint8_t> bytes = {ESC, '*', static_cast<uint8_t>(c.mode), 4, 0};
    // Bit 7 of a column's first byte is its top pin and bit 0 of its last byte the bottom one: 80
    // 00 01 for 24 pins. With 8 pins both fall in one byte, 81h.
    for (int column = 0; column < 4; ++column)
      for (int b = 0; b < bytes_per_column; ++b)
        bytes.push_back(
            static_cast<uint8_t>((b == 0 ? 0x80 : 0) | (b == bytes_per_column - 1 ? 0x01 : 0)));
    bytes.push_back(ESC), bytes.push_back('*'), bytes.push_back(39);  // a mark where the head went
    for (uint8_t b : {1, 0, 0x80, 0, 0}) bytes.push_back(b);
    PrintedStream s = Interpret(bytes, TwentyFourPin());
    EXPECT_TRUE(s.skipped.empty());
    std::vector<int32_t> top, bottom;
    for (int column : c.printed_columns) {
      top.push_back(column * c.column_pitch);
      bottom.push_back(column * c.column_pitch);
    }
    // The head moves on by all four columns even where some were not printed. The mark strikes the
    // top pin only, so the bottom row gets no extra dot.
    top.push_back(4 * c.column_pitch);
    EXPECT_EQ(RowXs(s, 0), top);
    EXPECT_EQ(RowXs(s, (c.pins - 1) * c.pin_pitch), bottom);
  }
}

TEST(EscpGraphics, NinePinNineDotGraphicsAndReassignedDensities) {
  // ESC ^: the second byte's bit 7 is the ninth pin.
  PrintedStream nine = Interpret({ESC, '^', 1, 2, 0, 0x80, 0x00, 0x00, 0x80});
  // Each column takes two bytes: 80 00 strikes the top pin of the first, 00 80 the ninth pin of
  // the second, eight pin pitches lower.
  const std::set<std::pair<int32_t, int32_t>> expected = {{0, 0}, {Inch / 120, 8 * PinPitchUnits}};
  EXPECT_EQ(DotSet(nine), expected);
  // ESC ? K 1: ESC K prints at 120 an inch from then on.
  PrintedStream reassigned = Interpret({ESC, '?', 'K', 1, ESC, 'K', 2, 0, 0x80, 0x80});
  EXPECT_EQ(RowXs(reassigned, 0), (std::vector<int32_t>{0, Inch / 120}));
}

TEST(EscpGraphics, RasterGraphicsRawAndRunLengthCoded) {
  // Two rows of 16 dots, 1/360 inch apart down and 1/180 across: row 0 the dots 0 and 15, row 1
  // all of them; then a mark where the head went.
  const std::vector<uint8_t> mark = {ESC, '*', 39, 1, 0, 0x80, 0, 0};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // After the coding byte come the vertical and horizontal pitch in 1/3600 inch (10 is 1/360, 20
  // is 1/180), the rows, and the dots across, low byte first. In the run-length case, 01 announces
  // two literal bytes, 80 01, and the next FF repeats the byte after it twice, making row 1.
  const std::vector<Case> cases = {
      {"raw", {ESC, '.', 0, 10, 20, 2, 16, 0, 0x80, 0x01, 0xFF, 0xFF}},
      {"run-length", {ESC, '.', 1, 10, 20, 2, 16, 0, 0x01, 0x80, 0x01, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Raster graphics are switched on first, by ESC ( G.
    std::vector<uint8_t> bytes = {ESC, '(', 'G', 1, 0, 1};
    bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
    bytes.insert(bytes.end(), mark.begin(), mark.end());
    PrintedStream s = Interpret(bytes, TwentyFourPin());
    EXPECT_TRUE(s.skipped.empty());
    // The mark at 16 x 12 shows that the band leaves the head just right of its last dot and the
    // paper still on its first row.
    EXPECT_EQ(RowXs(s, 0), (std::vector<int32_t>{0, 15 * 12, 16 * 12}));
    std::vector<int32_t> second;
    for (int dot = 0; dot < 16; ++dot) second.push_back(dot * 12);
    EXPECT_EQ(RowXs(s, 6), second);
  }
}

TEST(EscpGraphics, TwentyFourPinLineSpacingAndPositionUnits) {
  const std::vector<uint8_t> dot = {ESC, '*', 39, 1, 0, 0x80, 0, 0};
  struct Case {
    const char* name;
    std::vector<uint8_t> before;
    int32_t x, y;
  };
  // Parameters are low byte first. In the last case 168h is 360, one inch at 1/360, and FFFFFF4Ch
  // is -180, half an inch back, which leaves 1/2 inch. With ESC ( U 5 the unit is 5/3600 = 1/720
  // inch, so 360 of them give the same place.
  const std::vector<Case> cases = {
      {"ESC 3 in 1/180", {ESC, '3', 36, 0x0A}, 0, Inch / 5},
      {"ESC + in 1/360", {ESC, '+', 36, 0x0A}, 0, Inch / 10},
      {"FS 3 in 1/360", {0x1C, '3', 72, 0x0A}, 0, Inch / 5},
      {"ESC A in 1/60", {ESC, 'A', 12, 0x0A}, 0, Inch / 5},
      {"ESC J in 1/180", {ESC, 'J', 90}, 0, Inch / 2},
      {"ESC j in 1/180", {ESC, 'J', 90, ESC, 'j', 45}, 0, Inch / 4},
      {"ESC \\ in draft: 1/120", {ESC, '\\', 12, 0}, Inch / 10, 0},
      {"ESC \\ in letter quality: 1/180", {ESC, 'x', 1, ESC, '\\', 18, 0}, Inch / 10, 0},
      {"ESC ( U sets ESC $", {ESC, '(', 'U', 1, 0, 20, ESC, '$', 90, 0}, Inch / 2, 0},
      {"ESC ( U sets ESC \\", {ESC, '(', 'U', 1, 0, 5, ESC, '\\', 0x68, 0x01}, Inch / 2, 0},
      {"ESC ( $ and ESC ( / in the unit", {ESC, '(', '$', 4, 0, 0x68, 0x01, 0, 0, ESC, '(', '/', 4,
                                          0, 0x4C, 0xFF, 0xFF, 0xFF}, Inch / 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.before;
    bytes.insert(bytes.end(), dot.begin(), dot.end());
    PrintedStream s = Interpret(bytes, TwentyFourPin());
    // Stops here on a wrong count, as the checks below read the first dot.
    ASSERT_EQ(s.dots.size(), 1u);
    EXPECT_EQ(s.dots[0].x_units, c.x);
    EXPECT_EQ(s.dots[0].y_units, c.y);
  }
}

TEST(EscpGraphics, TwentyFourPinCommandsChooseTheTwentyFourPinPrinter) {
  // ESC 3 36 and a line feed come before the 24-pin command, and are read again in 1/180 inch.
  const std::vector<uint8_t> bytes = {ESC, '3', 36, 0x0A, ESC, '+', 60, FullBlock};
  PrintedStream chosen = Interpret(bytes);
  EXPECT_EQ(chosen.printer_class, PrinterClass::TwentyFourPin);
  EXPECT_EQ(chosen.class_switched_by, "ESC +");
  EXPECT_EQ(chosen.dot_diameter_units, TwentyFourPinDotUnits);
  // No line feed follows ESC +, so the height depends on ESC 3 alone: 36/180 is 1/5 inch, while
  // the fixed 9-pin printer below reads 36/216, or 1/6 inch.
  EXPECT_EQ(MinY(chosen), Inch / 5);
  // A fixed 9-pin printer skips the command, and says so.
  PrintedStream fixed = Interpret(bytes, FixedNinePin());
  EXPECT_EQ(fixed.printer_class, PrinterClass::NinePin);
  EXPECT_TRUE(fixed.class_switched_by.empty());
  EXPECT_EQ(MinY(fixed), Inch / 6);
  // Must be an ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(FindSkipped(fixed, "ESC +"), nullptr);
  EXPECT_EQ(FindSkipped(fixed, "ESC +")->effect, SkipEffect::Lost);
  // Lablet's own 9-pin commands never switch.
  EXPECT_EQ(Interpret({ESC, 'Z', 1, 0, 0xFF, ESC, 'J', 10, ESC, 'S', 1, 'x'}).printer_class,
            PrinterClass::NinePin);
}

TEST(EscpGraphics, TwentyFourPinTextUsesTwoPinsAndTwoStrikesADot) {
  PrintedStream nine = Interpret({'|'});
  PrintedStream twenty_four = Interpret({'|'}, TwentyFourPin());
  // Two pins times two strikes make four dots of each one. The left edge stays put, and the second
  // pin reaches 1/180 inch further down.
  EXPECT_EQ(twenty_four.dots.size(), 4 * nine.dots.size());
  EXPECT_EQ(MinX(twenty_four), MinX(nine));
  EXPECT_EQ(MaxY(twenty_four), MaxY(nine) + Inch / 180);
}

}  // namespace
}  // namespace lablet
