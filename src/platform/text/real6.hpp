// The 6-byte real of the calibration factor and the label arithmetic.
// Byte 0: exponent biased by 129 (0 means the value 0); bytes 1..4 fraction bits 0..31, least
// significant first; byte 5 bits 0..6 fraction bits 32..38 and bit 7 the sign.
// Value = (-1)^s x (1 + f / 2^39) x 2^(e - 129). Arithmetic is done in double and every result
// rounded back to this precision.
#pragma once

#include <cstdint>

namespace lablet {

struct Real6 {
  uint8_t Bytes[6] = {};
};
static_assert(sizeof(Real6) == 6, "a Real6 is six bytes on disk");

// Nearest Real6 (ties to even); magnitudes below the smallest give 0, above the largest the largest.
Real6 Real6FromDouble(double value);
// Exact for every Real6.
double Real6ToDouble(Real6 value);
inline Real6 Real6FromInt(int64_t value) { return Real6FromDouble(double(value)); }

Real6 Real6Add(Real6 a, Real6 b);
Real6 Real6Sub(Real6 a, Real6 b);
Real6 Real6Mul(Real6 a, Real6 b);
// Division by zero gives 0; callers test the divisor first.
Real6 Real6Div(Real6 a, Real6 b);

// To the nearest whole number, a half away from zero; saturates at the int64 range.
int64_t Real6Round(Real6 value);
// Toward zero.
int64_t Real6Trunc(Real6 value);

bool operator==(Real6 a, Real6 b);

}  // namespace lablet
