/*
 * Checks a six-byte real number format against doubles, integers and hand-written byte patterns.
 * Two helpers build and compare raw encodings for the tests where the stored bits matter;
 * elsewhere decoded doubles or == compare the value alone. The format keeps fewer fraction bits
 * than a double, so a double holds a decoded value exactly and can serve as the reference, while
 * the way back has to round, saturate or vanish.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "platform/text/real6.hpp"

namespace lablet {
namespace {

// Fills the bytes in storage order, exponent first and sign last. The index is not checked, so a
// caller must list six values and no more.
Real6 Bytes(std::initializer_list<int> bytes) {
  Real6 r;
  int i = 0;
  for (int b : bytes) r.Bytes[i++] = uint8_t(b);
  return r;
}

// Stricter than ==, which takes two zeros as equal even when their unused bytes differ.
bool SameBytes(Real6 a, Real6 b) { return std::memcmp(a.Bytes, b.Bytes, 6) == 0; }

// The exponent byte is biased by 129 and the leading 1 is not stored: for 18.0, 85h gives 2^4 and
// 10h adds 16/128, so 16 x 1.125 = 18. Bit 7 of the last byte is the sign.
TEST(Real6, TheFormatExamplesBothWays) {
  struct Case {
    double value;
    Real6 bytes;
  } cases[] = {
      {1.0, Bytes({0x81, 0, 0, 0, 0, 0})},     {0.5, Bytes({0x80, 0, 0, 0, 0, 0})},
      {-1.0, Bytes({0x81, 0, 0, 0, 0, 0x80})}, {18.0, Bytes({0x85, 0, 0, 0, 0, 0x10})},
      {216.0, Bytes({0x88, 0, 0, 0, 0, 0x58})}, {500.0, Bytes({0x89, 0, 0, 0, 0, 0x7A})},
      {648.0, Bytes({0x8A, 0, 0, 0, 0, 0x22})}, {0.0, Bytes({0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SameBytes(Real6FromDouble(c.value), c.bytes)) << c.value;
    EXPECT_EQ(Real6ToDouble(c.bytes), c.value) << c.value;
  }
}

TEST(Real6, ExponentZeroIsZeroWhateverTheOtherBytes) {
  const Real6 r = Bytes({0x00, 0x12, 0x34, 0x56, 0x78, 0xFF});
  EXPECT_EQ(Real6ToDouble(r), 0.0);
  EXPECT_TRUE(r == Real6FromDouble(0.0));
  EXPECT_EQ(Real6Round(r), 0);
}

TEST(Real6, EveryBitPatternDecodesExactlyAndEncodesBack) {
  std::mt19937_64 random(216);
  for (int i = 0; i < 20000; ++i) {
    Real6 r;
    uint64_t bits = random();
    for (uint8_t& b : r.Bytes) b = uint8_t(bits), bits >>= 8;
    // A zero exponent would decode to 0.0 and lose the other five bytes, so such a pattern could
    // not come back unchanged.
    if (r.Bytes[0] == 0) r.Bytes[0] = 1;
    ASSERT_TRUE(SameBytes(Real6FromDouble(Real6ToDouble(r)), r)) << Real6ToDouble(r);
  }
  const Real6 fraction_bits = Bytes({0x81, 0x01, 0, 0, 0, 0x40});  // 1 + 2^-1 + 2^-39
  EXPECT_EQ(Real6ToDouble(fraction_bits), 1.5 + std::ldexp(1.0, -39));
}

TEST(Real6, ConversionRoundsToTheNearestWithTiesToEven) {
  const double ulp = std::ldexp(1.0, -39);  // of values in [1, 2)
  struct Case {
    double value, expected;
  } cases[] = {
      {1.0 + ulp / 4, 1.0},
      {1.0 + ulp * 3 / 4, 1.0 + ulp},
      {1.0 + ulp / 2, 1.0},                 // a tie goes to the even neighbour
      {1.0 + ulp * 3 / 2, 1.0 + 2 * ulp},
      {2.0 - ulp / 4, 2.0},                 // rounding up carries into the exponent
      {-(1.0 + ulp * 3 / 4), -(1.0 + ulp)},
  };
  for (const Case& c : cases) EXPECT_EQ(Real6ToDouble(Real6FromDouble(c.value)), c.expected) << c.value;
  const double third = Real6ToDouble(Real6FromDouble(1.0 / 3.0));
  // 1/3 lies in [1/4, 1/2), where neighbouring values are 2^-41 apart, so rounding to the nearest
  // errs by at most half of that.
  EXPECT_LE(std::fabs(third - 1.0 / 3.0), std::ldexp(1.0, -42));
}

TEST(Real6, OutOfRangeSaturatesOrVanishes) {
  EXPECT_EQ(Real6FromDouble(std::ldexp(1.0, -140)).Bytes[0], 0);
  EXPECT_EQ(Real6FromDouble(std::nan("")).Bytes[0], 0);
  const Real6 largest = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
  EXPECT_TRUE(SameBytes(Real6FromDouble(1e300), largest));
  EXPECT_TRUE(SameBytes(Real6FromDouble(std::numeric_limits<double>::infinity()), largest));
  EXPECT_EQ(Real6FromDouble(-1e300).Bytes[5], 0xFF);
  // The smallest power of two that survives: exponent byte 1 means 2^(1 - 129).
  EXPECT_EQ(Real6ToDouble(Real6FromDouble(std::ldexp(1.0, -128))), std::ldexp(1.0, -128));
  // The largest value is just under 2^127, far beyond 64 bits, so rounding clamps it.
  EXPECT_EQ(Real6Round(largest), std::numeric_limits<int64_t>::max());
}

TEST(Real6, RoundTakesHalvesAwayFromZeroAndTruncCutsTowardZero) {
  struct Case {
    double value;
    int64_t round, trunc;
  } cases[] = {
      {0.0, 0, 0},   {0.4999, 0, 0},  {0.5, 1, 0},    {1.5, 2, 1},    {2.5, 3, 2},
      {2.7, 3, 2},   {-0.5, -1, 0},   {-2.5, -3, -2}, {-2.7, -3, -2}, {138.0, 138, 138},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Real6Round(Real6FromDouble(c.value)), c.round) << c.value;
    EXPECT_EQ(Real6Trunc(Real6FromDouble(c.value)), c.trunc) << c.value;
  }
}

TEST(Real6, ArithmeticRoundsEachResultToRealPrecision) {
  const Real6 one = Real6FromInt(1);
  const Real6 three = Real6FromInt(3);
  const Real6 third = Real6Div(one, three);
  EXPECT_TRUE(third == Real6FromDouble(1.0 / 3.0));
  EXPECT_EQ(Real6ToDouble(Real6Add(Real6FromInt(2), three)), 5.0);
  EXPECT_EQ(Real6ToDouble(Real6Sub(Real6FromInt(2), three)), -1.0);
  EXPECT_EQ(Real6ToDouble(Real6Mul(Real6FromInt(18), Real6FromInt(12))), 216.0);
  // 1 + 2^-45 is exact in a double but not in a Real6.
  EXPECT_TRUE(Real6Add(one, Real6FromDouble(std::ldexp(1.0, -45))) == one);
  EXPECT_TRUE(Real6Div(one, Real6FromInt(0)) == Real6FromInt(0));
}

// Each spacing of the label is Round(k x Aspect) with Aspect = n / 216 for a denominator n the
// calibration accepts; the result must be that of exact integer arithmetic, halves up.
TEST(Real6, ScaledSpacingsEqualExactIntegerResults) {
  for (int k : {16, 18, 21, 36, 216, 648}) {
    for (int n = 100; n <= 216; ++n) {
      const Real6 aspect = Real6Div(Real6FromInt(n), Real6FromInt(216));
      const int64_t got = Real6Round(Real6Mul(Real6FromInt(k), aspect));
      // For k = 18 and n = 150 the true product is 12.5, and (5400 + 216) / 432 = 13. A real
      // product landing just under 12.5 would give 12, so the halves are the cases at risk.
      const int64_t exact = (2 * int64_t(k) * n + 216) / 432;  // floor(k n / 216 + 1/2)
      ASSERT_EQ(got, exact) << "k " << k << " n " << n;
    }
  }
}

}  // namespace
}  // namespace lablet
