/*
 * Does arithmetic on colours of four floats and keeps the results in 0 to 1. Nearly every
 * operation computes its raw components and hands them to Set, which clamps them, so intermediate
 * values may leave the range freely. Alpha takes part in the component arithmetic like the other
 * three.
 */
#include "core/RgbaColor.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"
#include "core/Vector3.h"

#include <cmath>

namespace kestrane {

namespace {

float unitClamped(float v) {
  // Only NaN differs from itself; it becomes 0.
  if (!(v == v)) {
    return 0.0f;
  }
  return clampedFloat(v, 0.0f, 1.0f);
}

int componentByte(float c) { return saturatingRoundEven(static_cast<double>(c) * 255.0); }

}  // namespace

void RgbaColor::Set(float red, float green, float blue, float alpha) {
  r = red;
  g = green;
  b = blue;
  a = alpha;
  Clamp();
}

void RgbaColor::SetRgb(float red, float green, float blue) { Set(red, green, blue, 1.0f); }

void RgbaColor::SetFromBytes(int red, int green, int blue) {
  // About 1/255: 51 gives 0.2, and 300 is clamped to 1.
  const float k = 0.003921569f;
  Set(static_cast<float>(red) * k, static_cast<float>(green) * k, static_cast<float>(blue) * k, 1.0f);
}

void RgbaColor::SetAlpha(float alpha) {
  if (alpha <= 0.0f) {
    a = 0.0f;
  } else if (alpha >= 1.0f) {
    a = 1.0f;
  } else {
    // NaN fails both comparisons above and becomes 0 here.
    a = unitClamped(alpha);
  }
}

void RgbaColor::Clamp() {
  r = unitClamped(r);
  g = unitClamped(g);
  b = unitClamped(b);
  a = unitClamped(a);
}

void RgbaColor::Add(const RgbaColor& o) { Set(r + o.r, g + o.g, b + o.b, a + o.a); }

// Subtracting one opaque colour from another leaves alpha 0.
void RgbaColor::Subtract(const RgbaColor& o) { Set(r - o.r, g - o.g, b - o.b, a - o.a); }

void RgbaColor::MultiplyComponents(const RgbaColor& o) { Set(r * o.r, g * o.g, b * o.b, a * o.a); }

void RgbaColor::DivideComponents(const RgbaColor& o) {
  // A zero divisor gives full intensity instead of infinity or NaN.
  auto divided = [](float c, float d) { return d == 0.0f ? 1.0f : c / d; };
  Set(divided(r, o.r), divided(g, o.g), divided(b, o.b), divided(a, o.a));
}

void RgbaColor::Scale(float s) { Set(r * s, g * s, b * s, a * s); }

void RgbaColor::Divide(float s) {
  if (s == 0.0f) {
    r = g = b = a = 1.0f;
    return;
  }
  Scale(1.0f / s);
}

void RgbaColor::SetLength(float len) {
  // Black has no direction to stretch, and its zero length would be the divisor below.
  if (r == 0.0f && g == 0.0f && b == 0.0f) {
    Clamp();
    return;
  }
  const float k = std::fabs(len) / std::sqrt(r * r + g * g + b * b);
  Scale(k);
}

void RgbaColor::SetBlend(const RgbaColor& c1, const RgbaColor& c2, float t) {
  // t is the weight of c1: 0 gives c2 and 1 gives c1.
  const float u = 1.0f - t;
  Set(t * c1.r + u * c2.r, t * c1.g + u * c2.g, t * c1.b + u * c2.b, t * c1.a + u * c2.a);
}

void RgbaColor::AdaptToBackground(const RgbaColor& background) {
  // A dark background lifts the component, a light one inverts it first: 0.2 becomes 0.38 over
  // 0.3, and 0.8 over 1.
  auto adapted = [](float c, float k) { return k < 0.5f ? c + 0.6f * k : (1.0f - c) - 0.6f * (1.0f - k); };
  Set(adapted(r, background.r), adapted(g, background.g), adapted(b, background.b), a);
}

bool RgbaColor::IsBetween(const RgbaColor& min, const RgbaColor& max) const {
  return min.r <= r && r <= max.r && min.g <= g && g <= max.g && min.b <= b && b <= max.b &&
         min.a <= a && a <= max.a;
}

bool RgbaColor::Equals(const RgbaColor& o) const {
  return FloatsEqual(r, o.r) && FloatsEqual(g, o.g) && FloatsEqual(b, o.b) && FloatsEqual(a, o.a);
}

bool RgbaColor::EqualsWithin(const RgbaColor& o, float tol) const {
  return FloatsWithinTolerance(r, o.r, tol) && FloatsWithinTolerance(g, o.g, tol) &&
         FloatsWithinTolerance(b, o.b, tol) && FloatsWithinTolerance(a, o.a, tol);
}

int RgbaColor::Compare(const RgbaColor& o) const {
  if (Equals(o)) {
    return 0;
  }
  // Orders by the sum of red, green and blue, so 0 does not imply equality: pure red and pure
  // green tie.
  const float own = r + g + b;
  const float other = o.r + o.g + o.b;
  if (own < other) {
    return -1;
  }
  return own > other ? 1 : 0;
}

int RgbaColor::GetRedByte() const { return componentByte(r); }
int RgbaColor::GetGreenByte() const { return componentByte(g); }
int RgbaColor::GetBlueByte() const { return componentByte(b); }


ResultCode RgbaColor::Write(BinaryStreamWriter& stream) const {
  const float values[4] = {r, g, b, a};
  return writeFloats(stream, values, 4);
}

ResultCode RgbaColor::Read(BinaryStreamReader& stream) {
  float values[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const ResultCode result = readFloats(stream, values, 4);
  // Going through Set clamps stored values that are out of range.
  Set(values[0], values[1], values[2], values[3]);
  return result;
}

}  // namespace kestrane
