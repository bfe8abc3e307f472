/*
 * Packs doubles into six-byte reals and unpacks them again. Arithmetic unpacks both operands,
 * works in double and packs the result, so rounding and range limits sit in Real6FromDouble alone.
 * Whole-number conversions also go through double and are clamped before the cast.
 */
#include "platform/text/real6.hpp"

#include <cmath>
#include <limits>

namespace lablet {
namespace {

constexpr int ExponentBias = 129;
constexpr int FractionBits = 39;
constexpr uint64_t HiddenBit = uint64_t(1) << FractionBits;

Real6 Encode(bool negative, int exponent, uint64_t fraction) {
  Real6 r;
  r.Bytes[0] = uint8_t(exponent);
  for (int i = 0; i < 4; ++i) r.Bytes[1 + i] = uint8_t(fraction >> (8 * i));
  r.Bytes[5] = uint8_t(((fraction >> 32) & 0x7F) | (negative ? 0x80 : 0x00));
  return r;
}

// Exponent 255 with all 39 fraction bits set; infinities and overflowing results end here.
Real6 Largest(bool negative) { return Encode(negative, 255, HiddenBit - 1); }

}  // namespace

Real6 Real6FromDouble(double value) {
  // NaN has no encoding and becomes 0; negative zero loses its sign.
  if (value == 0.0 || std::isnan(value)) return Real6{};
  const bool negative = std::signbit(value);
  if (std::isinf(value)) return Largest(negative);
  int power = 0;
  const double mantissa = std::frexp(std::fabs(value), &power);  // in [0.5, 1)
  // All 53 bits of the double, then rounded to the 40 that a Real6 keeps, ties to even.
  uint64_t bits = uint64_t(std::ldexp(mantissa, 53));
  constexpr int Drop = 53 - (FractionBits + 1);
  const uint64_t rest = bits & ((uint64_t(1) << Drop) - 1);
  const uint64_t half = uint64_t(1) << (Drop - 1);
  bits >>= Drop;
  if (rest > half || (rest == half && (bits & 1) != 0)) ++bits;
  // frexp's mantissa is half the 1.f form, hence the minus 1: 1.0 arrives as 0.5 with power 1 and
  // gets exponent 129, fraction 0.
  int exponent = power - 1 + ExponentBias;
  // Rounding up 40 one bits carries into a 41st; halving is exact, and the exponent makes up for
  // it. The range checks must follow, as this can lift exponent 0 to 1 or 255 to 256.
  if (bits == (HiddenBit << 1)) {
    bits >>= 1;
    ++exponent;
  }
  if (exponent < 1) return Real6{};
  if (exponent > 255) return Largest(negative);
  return Encode(negative, exponent, bits - HiddenBit);
}

double Real6ToDouble(Real6 value) {
  const int exponent = value.Bytes[0];
  if (exponent == 0) return 0.0;
  uint64_t fraction = 0;
  for (int i = 0; i < 4; ++i) fraction |= uint64_t(value.Bytes[1 + i]) << (8 * i);
  fraction |= uint64_t(value.Bytes[5] & 0x7F) << 32;
  // 40 significant bits fit a double's 53, so this is exact.
  const double magnitude = std::ldexp(double(HiddenBit | fraction), exponent - ExponentBias - FractionBits);
  return (value.Bytes[5] & 0x80) != 0 ? -magnitude : magnitude;
}

Real6 Real6Add(Real6 a, Real6 b) { return Real6FromDouble(Real6ToDouble(a) + Real6ToDouble(b)); }
Real6 Real6Sub(Real6 a, Real6 b) { return Real6FromDouble(Real6ToDouble(a) - Real6ToDouble(b)); }
Real6 Real6Mul(Real6 a, Real6 b) { return Real6FromDouble(Real6ToDouble(a) * Real6ToDouble(b)); }

Real6 Real6Div(Real6 a, Real6 b) {
  const double divisor = Real6ToDouble(b);
  if (divisor == 0.0) return Real6{};
  return Real6FromDouble(Real6ToDouble(a) / divisor);
}

namespace {

int64_t Saturate(double whole) {
  // 2^63 is the first double past the int64 range.
  constexpr double Limit = 9223372036854775808.0;
  // Casting a double outside the int64 range is undefined, so the limits are tested first. -2^63
  // itself fits, hence the strict comparison below.
  if (whole >= Limit) return std::numeric_limits<int64_t>::max();
  if (whole < -Limit) return std::numeric_limits<int64_t>::min();
  return int64_t(whole);
}

}  // namespace

int64_t Real6Round(Real6 value) { return Saturate(std::round(Real6ToDouble(value))); }
int64_t Real6Trunc(Real6 value) { return Saturate(std::trunc(Real6ToDouble(value))); }

// Compares values, not bytes: any two with exponent byte 0 are equal, whatever their other bytes
// hold.
bool operator==(Real6 a, Real6 b) { return Real6ToDouble(a) == Real6ToDouble(b); }

}  // namespace lablet
