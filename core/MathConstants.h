// Float constants of the geometry code and the scalar helpers used beside the
// vector types: clamps, exact and tolerance comparisons, and conversions of
// floats to integers that stay defined for NaN and out-of-range values.
// Any file may include this header.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrane {

inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr double kTwoPiDouble = 6.283185307179586;
// The quotient answered for a zero divisor, signed by the dividend.
inline constexpr float kFloatMax = 3.4028235e38f;

inline void ClampFloat(float* value, float min, float max) {
  if (*value < min) {
    *value = min;
  } else if (*value > max) {
    *value = max;
  }
}

inline void ClampDouble(double* value, double min, double max) {
  if (*value < min) {
    *value = min;
  } else if (*value > max) {
    *value = max;
  }
}

// Exact equality written so that NaN is never equal to anything.
inline bool FloatsEqual(float a, float b) { return a <= b && a >= b; }

inline float MaxFloat(float a, float b) { return a > b ? a : b; }

inline bool FloatInsideTolerance(float v, float tol) { return -tol < v && v < tol; }

inline bool FloatOutsideTolerance(float v, float tol) { return v >= tol || v <= -tol; }

inline bool FloatsWithinTolerance(float a, float b, float tol) {
  const float d = a - b;
  return -tol < d && d < tol;
}

inline bool FloatsDiffer(float a, float b, float tol) {
  const float d = a - b;
  return d >= tol || d <= -tol;
}

// Value returned by a quotient whose divisor is zero.
inline float zeroDivisorQuotient(float dividend) {
  return dividend >= 0.0f ? kFloatMax : -kFloatMax;
}

inline float clampedFloat(float v, float min, float max) {
  ClampFloat(&v, min, max);
  return v;
}

// Float to int without undefined behaviour: NaN gives 0, values beyond the
// int range give its nearest end. The value is truncated towards zero.
inline std::int32_t saturatingTruncate(double v) {
  if (!(v == v)) {
    return 0;
  }
  if (v >= 2147483647.0) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (v <= -2147483648.0) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(v);
}

// As saturatingTruncate, rounding to the nearest integer with halves to even.
inline std::int32_t saturatingRoundEven(double v) {
  if (!(v == v)) {
    return 0;
  }
  return saturatingTruncate(std::nearbyint(v));
}

// As saturatingTruncate into the unsigned 64-bit range: NaN and values below
// zero give 0, values from 2^64 up (infinity included) give its largest value.
inline std::uint64_t saturatingTruncateUnsigned(double v) {
  if (!(v > 0.0)) {
    return 0;
  }
  if (v >= 18446744073709551616.0) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(v);
}

}  // namespace kestrane
