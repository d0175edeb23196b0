// Quaternion (w, x, y, z; identity (1, 0, 0, 0)) with its products,
// interpolation and comparison, and the free conversions between
// quaternions, axis-angle pairs, Euler angles and row-major Matrix3 rotations.
// Euler angles (x, y, z) denote Rz(z) Ry(y) Rx(x): x is applied first.
#pragma once

#include "core/Matrix3.h"
#include "core/ResultCode.h"
#include "core/Vector3.h"

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;

struct Quaternion {
  float w = 1.0f;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  constexpr Quaternion() = default;
  constexpr Quaternion(float wIn, float xIn, float yIn, float zIn) : w(wIn), x(xIn), y(yIn), z(zIn) {}

  Quaternion conjugate() const { return {w, -x, -y, -z}; }
  Quaternion negated() const { return {-w, -x, -y, -z}; }
  float lengthSquared() const { return w * w + x * x + y * y + z * z; }
  bool exactlyEquals(const Quaternion& o) const {
    return FloatsEqual(w, o.w) && FloatsEqual(x, o.x) && FloatsEqual(y, o.y) && FloatsEqual(z, o.z);
  }

  // Divides by the length unless the squared length is within 1e-5 of 1; a
  // zero quaternion becomes the identity; w is then clamped to [-1, 1].
  void Normalize();
  bool IsIdentity() const { return w == 1.0f && x == 0.0f && y == 0.0f && z == 0.0f; }
  // tol 0: exact equality; else every component within tol (inclusive).
  bool IsNear(const Quaternion& o, float tol) const;
  // Products are Hamilton products, normalised afterwards.
  void SetProduct(const Quaternion& a, const Quaternion& b);
  void Multiply(const Quaternion& q);
  void PreMultiply(const Quaternion& q);
  void SetProductConjugate(const Quaternion& a, const Quaternion& b);
  void MultiplyConjugate(const Quaternion& q);
  // The vector part of q (0, v) conj(q).
  void RotateVector(Vector3* v) const;
  void GetRotatedVector(const Vector3& v, Vector3* out) const;
  // Same axis, angle times t.
  void SetPower(const Quaternion& q, float t);
  void SetLog(const Quaternion& q);
  void SetExp(const Quaternion& q);
  // With shortest set, b is negated when that is nearer to a.
  void SetSlerp(const Quaternion& a, const Quaternion& b, float t, bool shortest);
  void SetSquad(const Quaternion& q0, const Quaternion& q1, const Quaternion& q2, const Quaternion& q3, float t);
  // Ordering of stored rotation values: -1, 0 or 1.
  static int Compare(const Quaternion& a, const Quaternion& b);

  // The four floats w, x, y, z.
  ResultCode Write(BinaryStreamWriter& stream) const;
  [[nodiscard]] ResultCode Read(BinaryStreamReader& stream);
};

// Hamilton product a b (not normalised).
Quaternion QuaternionProduct(const Quaternion& a, const Quaternion& b);
// (cos(angle / 2), axis sin(angle / 2) / |axis|); the identity for a zero axis.
Quaternion QuaternionFromAxisAngle(const Vector3& axis, float angle);
Quaternion QuaternionFromAxisAngleXyz(float ax, float ay, float az, float angle);
// angle = 2 acos(w) with w clamped; the axis is unit, or zero for no turn.
void QuaternionToAxisAngle(const Quaternion& q, Vector3* outAxis, float* outAngle);
Quaternion QuaternionFromEuler(const Vector3& e);
Quaternion QuaternionFromMatrix3(const Matrix3& m);
Matrix3 Matrix3FromQuaternion(const Quaternion& q);
Matrix3 Matrix3FromEuler(const Vector3& e);
// Of the two angle triples that give m, stores the one nearer the previous
// angles held in e; at gimbal lock the previous x (or z) angle is kept.
void EulerFromMatrix3(const Matrix3& m, Vector3* e);

}  // namespace kestrane
