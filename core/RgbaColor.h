// RgbaColor: four floats r, g, b, a kept in [0, 1]; every operation that sets
// or changes a colour clamps all four afterwards (NaN becomes 0), and alpha is
// 1 unless given. Stream form: the four components as 32-bit floats.
#pragma once

#include "core/ResultCode.h"

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;

struct RgbaColor {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;

  constexpr RgbaColor() = default;
  RgbaColor(float red, float green, float blue, float alpha = 1.0f) { Set(red, green, blue, alpha); }

  void Set(float red, float green, float blue, float alpha);
  void SetRgb(float red, float green, float blue);
  // Integers 0..255, each times 1/255; alpha 1.
  void SetFromBytes(int red, int green, int blue);
  void SetAlpha(float alpha);
  void Clamp();
  void Add(const RgbaColor& o);
  void Subtract(const RgbaColor& o);
  void MultiplyComponents(const RgbaColor& o);
  // A zero divisor component sets that component to 1.
  void DivideComponents(const RgbaColor& o);
  void Scale(float s);
  // s = 0 sets all four to 1.
  void Divide(float s);
  // Scales all four so that (r, g, b) gets length |len|; black stays black.
  void SetLength(float len);
  // this = t c1 + (1 - t) c2.
  void SetBlend(const RgbaColor& c1, const RgbaColor& c2, float t);
  // Moves r, g, b away from the background so the colour stays visible on it.
  void AdaptToBackground(const RgbaColor& background);
  bool IsBetween(const RgbaColor& min, const RgbaColor& max) const;
  bool Equals(const RgbaColor& o) const;
  bool EqualsWithin(const RgbaColor& o, float tol) const;
  // 0 when equal, else -1 or 1 by r + g + b (0 when the sums are equal).
  int Compare(const RgbaColor& o) const;
  // Component times 255, rounded to the nearest integer with halves to even.
  int GetRedByte() const;
  int GetGreenByte() const;
  int GetBlueByte() const;

  ResultCode Write(BinaryStreamWriter& stream) const;
  [[nodiscard]] ResultCode Read(BinaryStreamReader& stream);
};

}  // namespace kestrane
