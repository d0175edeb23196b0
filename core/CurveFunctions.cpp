/*
 * Stateless helpers that compare numbers, fold and subtract angles, weight cubic curves, sample a
 * cone and shape an ease; none calls another.
 */
#include "core/CurveFunctions.h"

#include "core/MathConstants.h"

#include <algorithm>
#include <cmath>

namespace kestrane {

bool DoublesEqual(double a, double b) { return a <= b && a >= b; }

int RelativeCompare(float a, float b, float tol) {
  float d = a - b;
  if (a > 0.0f && b > 0.0f) {
    d = a / b - 1.0f;
  } else if (a < 0.0f && b < 0.0f) {
    // The quotient is inverted for two negatives so the sign still follows a - b: a = -2, b = -4
    // gives 2 - 1 = 1, a greater.
    d = b / a - 1.0f;
  }
  if (d >= tol) {
    return 1;
  }
  if (d <= -tol) {
    return -1;
  }
  return 0;
}

float WrapAngle(float x) {
  if (std::fabs(x) >= kTwoPi) {
    x = x - std::trunc(x / kTwoPi) * kTwoPi;
  }
  if (x > kPi) {
    x -= kTwoPi;
  } else if (x < -kPi) {
    x += kTwoPi;
  }
  return x;
}

float AngleDifference(float a, float b) {
  const float direct = b - a;
  if ((a >= 0.0f && b >= 0.0f) || (a <= 0.0f && b <= 0.0f)) {
    return direct;
  }
  // Moves the negative angle up one turn: a = 3, b = -3 is -6 directly but about 0.28 shifted, so
  // 0.28 wins.
  const float shifted = b < 0.0f ? b + kTwoPi - a : b - (a + kTwoPi);
  return std::fabs(shifted) < std::fabs(direct) ? shifted : direct;
}

bool IsAngleInArc(float a, float start, float end) {
  if (start <= end) {
    return start <= a && a <= end;
  }
  return a >= start || a <= end;
}

void CubicBernsteinWeights(float t, float* outW0, float* outW1, float* outW2, float* outW3) {
  const float s = 1.0f - t;
  *outW0 = s * s * s;
  *outW1 = 3.0f * t * s * s;
  *outW2 = 3.0f * t * t * s;
  *outW3 = t * t * t;
}

float Exp(float x) { return std::exp(x); }

void SampleConeDirection(float cosMax, float u, float v, Vector3* out) {
  const float z = cosMax + (1.0f - cosMax) * v;
  const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
  const float phi = kTwoPi * u;
  *out = {r * std::cos(phi), r * std::sin(phi), z};
}

float EaseCurve(float t) {
  if (t <= 0.0f) {
    return 0.0f;
  }
  if (t >= 1.0f) {
    return 1.0f;
  }
  // The logistic term never quite reaches its limits, so the returns above supply exact 0 and 1.
  // At t = 0.5 the sum is 0.35 + 0.15 = 0.5.
  return 0.7f / (1.0f + std::exp(6.0f - 12.0f * t)) + 0.3f * (1.0f + std::sin(kPi * t - kPi / 2.0f)) / 2.0f;
}

}  // namespace kestrane
