// Rotation: one rotation kept as a unit quaternion, a row-major matrix and
// Euler angles at once, with stale flags (bit 0 quaternion, bit 1 matrix,
// bit 2 Euler angles). A stale form is recomputed when it is asked for; with
// all three stale the Euler angles are the value. The forms are caches, so
// the bring-up-to-date operations are const. Stream record: a packed-bools
// byte (Euler angles follow, quaternion follows, 0), then the present parts.
#pragma once

#include "core/Matrix3.h"
#include "core/Quaternion.h"
#include "core/ResultCode.h"
#include "core/Vector3.h"

#include <cstdint>
#include <cstring>

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;

class Rotation {
 public:
  static constexpr std::uint8_t kQuaternionStale = 1;
  static constexpr std::uint8_t kMatrixStale = 2;
  static constexpr std::uint8_t kEulerStale = 4;

  // The identity: all forms stale, Euler angles (0, 0, 0).
  Rotation() = default;

  // Nothing happens when the form is current.
  void UpdateQuaternion() const {
    if ((mStale & kQuaternionStale) != 0) refreshQuaternion();
  }
  void UpdateMatrix() const {
    if ((mStale & kMatrixStale) != 0) refreshMatrix();
  }
  void UpdateEulerAngles() const {
    if ((mStale & kEulerStale) != 0) refreshEulerAngles();
  }

  // The identity rotation: quaternion and Euler angles current, matrix stale.
  void setIdentity();
  // Each form brought up to date.
  const Quaternion& quaternion() const { UpdateQuaternion(); return mQuaternion; }
  const Matrix3& matrix() const { UpdateMatrix(); return mMatrix; }
  const Vector3& eulerAngles() const { UpdateEulerAngles(); return mEuler; }
  std::uint8_t staleFlags() const { return mStale; }

  // The quaternion is copied unchanged (not normalised).
  void SetQuaternion(const Quaternion& q);
  void SetMatrix(const Matrix3& m);
  // The three vectors become the columns of the matrix.
  void SetAxes(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis);
  void SetEulerAngles(float x, float y, float z);
  void SetEulerVector(const Vector3& e) { SetEulerAngles(e.x, e.y, e.z); }
  void SetAxisAngle(const Vector3& axis, float angle);
  void SetQuaternionSlerp(const Quaternion& a, const Quaternion& b, float t);
  // qa conj(qb).
  void SetQuaternionDifference(const Quaternion& qa, const Quaternion& qb);
  // The rotation turning direction a into direction b.
  void SetBetweenVectors(const Vector3& a, const Vector3& b);
  // Same axis as r, angle times factor.
  void SetScaledAngle(const Rotation& r, float factor);
  void Assign(const Rotation& other);
  // a applied after b: q = a.q b.q.
  void SetProduct(const Rotation& a, const Rotation& b);
  // this = this other: other is applied first.
  void PostMultiply(const Rotation& other);
  // this = other this: other is applied after this.
  void PreMultiply(const Rotation& other);
  void PreMultiplyQuaternion(const Quaternion& q);
  void MultiplyInverseQuaternion(const Quaternion& q);
  // a inverse(b).
  void SetDifference(const Rotation& a, const Rotation& b);
  void MultiplyInverse(const Rotation& other);
  void SetInverse(const Rotation& other);
  void Invert();
  // Turns the rotation so that its axis i points along direction.
  void AlignAxis(int i, const Vector3& direction);
  // Interpolates from a to b keeping the whole turns the Euler angles hold.
  void SetInterpolatedTurns(const Rotation& a, const Rotation& b, float t);

  bool IsIdentity() const;
  bool IsNearIdentity(float tol) const;
  bool IsNear(const Rotation& other, float tol) const;
  bool Equals(const Rotation& other) const;
  static int Compare(const Rotation& a, const Rotation& b);

  void RotateVector(Vector3* v) const;
  void RotateAboutPoint(const Vector3& p, const Vector3& centre, Vector3* out) const;
  void TransformVector(const Vector3& v, Vector3* out) const;
  void TransformVectorInPlace(Vector3* v) const;
  void InverseTransformVector(const Vector3& v, Vector3* out) const;
  void InverseTransformVectorInPlace(Vector3* v) const;
  Vector3 GetXAxis() const { return GetAxis(0); }
  Vector3 GetYAxis() const { return GetAxis(1); }
  Vector3 GetZAxis() const { return GetAxis(2); }
  // Column i of the matrix (i in 0..2).
  Vector3 GetAxis(int i) const;
  void GetAxisAngle(Vector3* outAxis, float* outAngle) const;
  float GetAngle() const;
  void GetEulerAngles(Vector3* out) const { *out = eulerAngles(); }

  // Writes the Euler angles when current, else the quaternion.
  ResultCode Write(BinaryStreamWriter& stream) const;
  // A record with neither part reads as the identity.
  [[nodiscard]] ResultCode Read(BinaryStreamReader& stream);

 private:
  void refreshQuaternion() const;
  void refreshMatrix() const;
  void refreshEulerAngles() const;
  void setQuaternionForm(const Quaternion& q);
  void setMatrixForm(const Matrix3& m);
  void setEulerForm(const Vector3& e);

  mutable Quaternion mQuaternion;
  mutable Matrix3 mMatrix;
  mutable Vector3 mEuler;
  mutable std::uint8_t mStale = 255;
};

// Sits in the transform update of every node: kept inline so that a rotation
// whose matrix is current costs one flag test.
inline void Matrix4::Compose(const Vector3& position, const Rotation& rotation, const Vector3& scale) {
  const float* r = rotation.matrix().m;
  // Column i is the rotated axis i times its scale. Built whole and stored a
  // column at a time, which the compiler turns into one vector store each.
  const float column0[4] = {scale.x * r[0], scale.x * r[3], scale.x * r[6], 0.0f};
  const float column1[4] = {scale.y * r[1], scale.y * r[4], scale.y * r[7], 0.0f};
  const float column2[4] = {scale.z * r[2], scale.z * r[5], scale.z * r[8], 0.0f};
  const float column3[4] = {position.x, position.y, position.z, 1.0f};
  std::memcpy(m, column0, sizeof(column0));
  std::memcpy(m + 4, column1, sizeof(column1));
  std::memcpy(m + 8, column2, sizeof(column2));
  std::memcpy(m + 12, column3, sizeof(column3));
}

}  // namespace kestrane
