// Vector2, Vector3 and Vector4: plain records of single-precision floats with
// the component-wise, length, comparison and matrix operations of the geometry
// code, the free vector functions beside them (distances, angles, bases,
// direction codes) and their stream form (the components in order as 32-bit
// floats). Direction codes: 0 +x, 1 +y, 2 +z, 3 -x, 4 -y, 5 -z.
#pragma once

#include "core/MathConstants.h"
#include "core/Matrix3.h"
#include "core/Matrix4.h"
#include "core/ResultCode.h"

#include <cmath>

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;

struct Vector2 {
  float x = 0.0f;
  float y = 0.0f;

  constexpr Vector2() = default;
  constexpr Vector2(float xIn, float yIn) : x(xIn), y(yIn) {}

  float lengthSquared() const { return x * x + y * y; }
  float dot(const Vector2& o) const { return x * o.x + y * o.y; }
  // 2D cross product x * o.y - y * o.x.
  float cross(const Vector2& o) const { return x * o.y - y * o.x; }

  bool Equals(const Vector2& o) const { return FloatsEqual(x, o.x) && FloatsEqual(y, o.y); }
  bool IsBetween(const Vector2& min, const Vector2& max) const {
    return min.x <= x && x <= max.x && min.y <= y && y <= max.y;
  }
  void SetQuotient(const Vector2& v, float s);
  void SetComponentQuotient(const Vector2& v, const Vector2& d);
  void SetLength(float len);
  // Within 1e-5 of unit length: unchanged; zero: (1, 0).
  void Normalize();
  void SnapToStep(float step);
  bool IsNear(const Vector2& o, float tol) const {
    return std::fabs(x - o.x) < tol && std::fabs(y - o.y) < tol;
  }
  bool IsNearRelative(const Vector2& o, float tol) const;
  int Compare(const Vector2& o) const;
  // x = M[0] vx + M[1] vy, y = M[2] vx + M[3] vy.
  void SetMatrix2Product(const Matrix2& matrix, const Vector2& v);
  // An affine 2D point transform by the nine floats of m in storage order:
  // x = m[0] px + m[3] py + m[6], y = m[1] px + m[4] py + m[7].
  void SetTransformed(const Vector2& p, const Matrix3& m);
  // Classifies direction v against the sector swept counter-clockwise from
  // edge vector u to edge vector w: 0 inside, 1 outside, 2 along an edge.
  static int ClassifyInSector(const Vector2& v, const Vector2& u, const Vector2& w);

  ResultCode Write(BinaryStreamWriter& stream) const;
  [[nodiscard]] ResultCode Read(BinaryStreamReader& stream);
};

struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  constexpr Vector3() = default;
  constexpr Vector3(float xIn, float yIn, float zIn) : x(xIn), y(yIn), z(zIn) {}

  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

  float dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
  float length() const { return std::sqrt(LengthSquared()); }
  Vector3 plus(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vector3 minus(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vector3 times(float s) const { return {x * s, y * s, z * s}; }
  Vector3 cross(const Vector3& o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  Vector3 negated() const { return {-x, -y, -z}; }

  bool Equals(const Vector3& o) const {
    return FloatsEqual(x, o.x) && FloatsEqual(y, o.y) && FloatsEqual(z, o.z);
  }
  bool IsBetween(const Vector3& min, const Vector3& max) const {
    return min.x <= x && x <= max.x && min.y <= y && y <= max.y && min.z <= z && z <= max.z;
  }
  void Add(const Vector3& o) { x += o.x; y += o.y; z += o.z; }
  void Subtract(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; }
  void MultiplyComponents(const Vector3& o) { x *= o.x; y *= o.y; z *= o.z; }
  void Scale(float s) { x *= s; y *= s; z *= s; }
  // this = v / s; a zero s gives +-3.4028235e38 by each component's sign.
  void SetQuotient(const Vector3& v, float s);
  void SetComponentQuotient(const Vector3& v, const Vector3& d);
  // Scales to length |len|; a zero vector is left unchanged.
  void SetLength(float len);
  // Divides by the length unless the squared length is 0 or within 1e-5 of
  // 1, then clamps every component to [-1, 1].
  void Normalize();
  // Each component to the nearest multiple of step, halves away from zero.
  void SnapToStep(float step);
  bool IsNear(const Vector3& o, float tol) const {
    return FloatsWithinTolerance(x, o.x, tol) && FloatsWithinTolerance(y, o.y, tol) &&
           FloatsWithinTolerance(z, o.z, tol);
  }
  bool IsNearRelative(const Vector3& o, float tol) const;
  // 0 when equal, else -1 or 1 by squared length (0 when those are equal).
  int Compare(const Vector3& o) const;

  bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
  bool IsNearZero(float tol) const {
    return std::fabs(x) < tol && std::fabs(y) < tol && std::fabs(z) < tol;
  }
  float LengthSquared() const { return x * x + y * y + z * z; }
  void SetSum(const Vector3& a, const Vector3& b) { *this = a.plus(b); }
  void SetDifference(const Vector3& a, const Vector3& b) { *this = a.minus(b); }
  void SetScaled(float s, const Vector3& v) { *this = v.times(s); }
  void SetCross(const Vector3& a, const Vector3& b) { *this = a.cross(b); }
  // Direction code of the component with the largest magnitude.
  int DominantAxis() const;
  // Colour-triple forms: every component clamped to [0, 1].
  void ClampToUnitRange();
  void ScaleClamped(float s);
  void SetScaledClamped(const Vector3& v, float s);
  void AddScaledClamped(float s, const Vector3& v);
  // Components of magnitude below m become +m or -m by sign (0 counts as
  // positive).
  void ClampAwayFromZero(float m);

  // Row-major Matrix3 products.
  void SetMatrix3Product(const Matrix3& m, const Vector3& v) {
    *this = {m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[3] * v.x + m.m[4] * v.y + m.m[5] * v.z,
             m.m[6] * v.x + m.m[7] * v.y + m.m[8] * v.z};
  }
  void MultiplyMatrix3(const Matrix3& m) { SetMatrix3Product(m, *this); }
  void SetMatrix3TransposedProduct(const Vector3& v, const Matrix3& m) {
    *this = {m.m[0] * v.x + m.m[3] * v.y + m.m[6] * v.z, m.m[1] * v.x + m.m[4] * v.y + m.m[7] * v.z,
             m.m[2] * v.x + m.m[5] * v.y + m.m[8] * v.z};
  }
  void MultiplyMatrix3Transposed(const Matrix3& m) { SetMatrix3TransposedProduct(*this, m); }

  // Column-order Matrix4 products.
  void SetTransformedPoint(const Vector3& p, const Matrix4& m) {
    *this = {m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12],
             m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13],
             m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14]};
  }
  void TransformPoint(const Matrix4& m) { SetTransformedPoint(*this, m); }
  void SetTransformedDirection(const Vector3& d, const Matrix4& m) {
    *this = {m.m[0] * d.x + m.m[4] * d.y + m.m[8] * d.z, m.m[1] * d.x + m.m[5] * d.y + m.m[9] * d.z,
             m.m[2] * d.x + m.m[6] * d.y + m.m[10] * d.z};
  }
  void TransformDirection(const Matrix4& m) { SetTransformedDirection(*this, m); }
  // Transpose of the upper 3 x 3 of m times d.
  void SetTransposedDirection(const Matrix4& m, const Vector3& d) {
    *this = {m.m[0] * d.x + m.m[1] * d.y + m.m[2] * d.z, m.m[4] * d.x + m.m[5] * d.y + m.m[6] * d.z,
             m.m[8] * d.x + m.m[9] * d.y + m.m[10] * d.z};
  }
  void TransformDirectionTransposed(const Matrix4& m) { SetTransposedDirection(m, *this); }
  // m read row-major as three rows of four, translation in elements 3, 7, 11.
  void SetRowMajorPointProduct(const Matrix4& m, const Vector3& p) {
    *this = {m.m[0] * p.x + m.m[1] * p.y + m.m[2] * p.z + m.m[3],
             m.m[4] * p.x + m.m[5] * p.y + m.m[6] * p.z + m.m[7],
             m.m[8] * p.x + m.m[9] * p.y + m.m[10] * p.z + m.m[11]};
  }

  ResultCode Write(BinaryStreamWriter& stream) const;
  [[nodiscard]] ResultCode Read(BinaryStreamReader& stream);
};

// Four floats; also the stored form of quaternion and colour values.
struct Vector4 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;

  constexpr Vector4() = default;
  constexpr Vector4(float xIn, float yIn, float zIn, float wIn) : x(xIn), y(yIn), z(zIn), w(wIn) {}

  float lengthSquared() const { return x * x + y * y + z * z + w * w; }

  bool Equals(const Vector4& o) const {
    return FloatsEqual(x, o.x) && FloatsEqual(y, o.y) && FloatsEqual(z, o.z) && FloatsEqual(w, o.w);
  }
  bool IsBetween(const Vector4& min, const Vector4& max) const {
    return min.x <= x && x <= max.x && min.y <= y && y <= max.y && min.z <= z && z <= max.z &&
           min.w <= w && w <= max.w;
  }
  void Add(const Vector4& o) { x += o.x; y += o.y; z += o.z; w += o.w; }
  void Subtract(const Vector4& o) { x -= o.x; y -= o.y; z -= o.z; w -= o.w; }
  void MultiplyComponents(const Vector4& o) { x *= o.x; y *= o.y; z *= o.z; w *= o.w; }
  void Scale(float s) { x *= s; y *= s; z *= s; w *= s; }
  void SetQuotient(const Vector4& v, float s);
  void SetComponentQuotient(const Vector4& v, const Vector4& d);
  void SetLength(float len);
  int Compare(const Vector4& o) const;
  // this = m v for a homogeneous v: component i = sum over k of m[4k + i] v_k.
  void SetTransformed(const Vector4& v, const Matrix4& m);

  ResultCode Write(BinaryStreamWriter& stream) const;
  [[nodiscard]] ResultCode Read(BinaryStreamReader& stream);
};

float Distance(const Vector3& a, const Vector3& b);
float DistanceSquared(const Vector3& a, const Vector3& b);
// Unsigned angle in radians, 0 when either vector is zero.
float AngleBetween(const Vector3& a, const Vector3& b);
// Signed angle from a to b, positive when a x b points along axis.
float SignedAngleAbout(const Vector3& a, const Vector3& b, const Vector3& axis);
bool IsPositiveTripleProduct(const Vector3& a, const Vector3& b, const Vector3& n);
// The unit part of v perpendicular to axis; zero when they are parallel.
void PerpendicularPart(const Vector3& axis, const Vector3& v, Vector3* out);
// One Gram-Schmidt step: appends the candidate's part orthogonal to the
// count basis vectors (basis holds room for 3) when one of its components
// is at least 1e-5; false when nothing was added.
bool AddOrthonormalBasisVector(const Vector3& candidate, Vector3* basis, int* count);
// Unit vector of a direction code 0..5; other codes leave out unchanged.
void AxisDirectionVector(int code, Vector3* out);

// One float as its 32-bit IEEE pattern, the stream form of every float.
ResultCode writeFloat(BinaryStreamWriter& stream, float value);
[[nodiscard]] ResultCode readFloat(BinaryStreamReader& stream, float* out);
// Several floats in order; the first negative result ends them.
ResultCode writeFloats(BinaryStreamWriter& stream, const float* values, int count);
[[nodiscard]] ResultCode readFloats(BinaryStreamReader& stream, float* out, int count);

}  // namespace kestrane
