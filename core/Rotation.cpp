/*
 * Converts one rotation between quaternion, matrix and Euler angles, and combines, compares,
 * applies and streams it. A setter stores one form and marks the others stale; a later query
 * rebuilds the form it needs through the refresh methods and clears that bit. Products and
 * differences run on quaternions, while identity operands take shortcuts that keep the other
 * operand's forms, Euler turns included. Since const queries may write the cached forms and flags,
 * threads sharing one object need outside synchronisation.
 */
#include "core/Rotation.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"

#include <cmath>

namespace kestrane {

namespace {

// Products are renormalised so that rounding errors do not build up over a long chain of
// multiplications.
Quaternion normalised(Quaternion q) {
  q.Normalize();
  return q;
}

Quaternion quaternionDifference(const Quaternion& a, const Quaternion& b) {
  return {a.w - b.w, a.x - b.x, a.y - b.y, a.z - b.z};
}

Quaternion quaternionSum(const Quaternion& a, const Quaternion& b) {
  return {a.w + b.w, a.x + b.x, a.y + b.y, a.z + b.z};
}

// True when angle lies strictly within tol of 0 or of a full turn.
bool isNearNoTurn(float angle, float tol) {
  // The second test is needed because 2 acos(w) runs from 0 to 2 pi, and w near -1 is also no
  // turn. With tol 0.01, an angle of 6.28 passes because 6.28 - 6.2832 is about -0.003.
  return (-tol < angle && angle < tol) || (-tol < angle - kTwoPi && angle - kTwoPi < tol);
}

}  // namespace

// ---- Forms -----------------------------------------------------------------

void Rotation::refreshQuaternion() const {
  // The matrix is preferred as source; the Euler angles serve when it is stale, which includes the
  // all-stale state. Flags 5 (quaternion and Euler stale) take the matrix, flags 3 and 7 the Euler
  // angles.
  mQuaternion = (mStale & kMatrixStale) == 0 ? QuaternionFromMatrix3(mMatrix) : QuaternionFromEuler(mEuler);
  mStale &= static_cast<std::uint8_t>(~kQuaternionStale);
}

void Rotation::refreshMatrix() const {
  mMatrix = (mStale & kQuaternionStale) == 0 ? Matrix3FromQuaternion(mQuaternion) : Matrix3FromEuler(mEuler);
  mStale &= static_cast<std::uint8_t>(~kMatrixStale);
}

void Rotation::refreshEulerAngles() const {
  // The angles are extracted from the matrix, so it must be current first. Whole turns cannot come
  // back this way, because a matrix is the same after a full turn.
  UpdateMatrix();
  EulerFromMatrix3(mMatrix, &mEuler);
  mStale &= static_cast<std::uint8_t>(~kEulerStale);
}

void Rotation::setIdentity() {
  mQuaternion = Quaternion();
  mEuler = {0.0f, 0.0f, 0.0f};
  // Overwrites all flags, so whatever the matrix held before is rebuilt on demand.
  mStale = kMatrixStale;
}

void Rotation::setQuaternionForm(const Quaternion& q) {
  mQuaternion = q;
  mStale = kMatrixStale | kEulerStale;
}

void Rotation::setMatrixForm(const Matrix3& m) {
  mMatrix = m;
  mStale = kQuaternionStale | kEulerStale;
}

void Rotation::setEulerForm(const Vector3& e) {
  mEuler = e;
  mStale = kQuaternionStale | kMatrixStale;
}

// ---- Setters ---------------------------------------------------------------

void Rotation::SetQuaternion(const Quaternion& q) {
  if (q.IsIdentity()) {
    setIdentity();
    return;
  }
  // Setting the value already held keeps the other current forms, so they need no recomputation
  // and Euler angles with whole turns survive.
  if ((mStale & kQuaternionStale) == 0 && mQuaternion.exactlyEquals(q)) {
    return;
  }
  setQuaternionForm(q);
}

void Rotation::SetMatrix(const Matrix3& m) {
  if (m.IsIdentity()) {
    setIdentity();
    return;
  }
  if ((mStale & kMatrixStale) == 0 && mMatrix.Equals(m)) {
    return;
  }
  setMatrixForm(m);
}

void Rotation::SetAxes(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis) {
  Matrix3 m;
  m.SetColumn(0, xAxis);
  m.SetColumn(1, yAxis);
  m.SetColumn(2, zAxis);
  setMatrixForm(m);
}

void Rotation::SetEulerAngles(float x, float y, float z) {
  // Only exact zeros count as the identity. Angles such as (2 pi, 0, 0) are stored as given, so
  // the full turn stays visible to IsIdentity and SetInterpolatedTurns.
  if (x == 0.0f && y == 0.0f && z == 0.0f) {
    setIdentity();
    return;
  }
  setEulerForm({x, y, z});
}

void Rotation::SetAxisAngle(const Vector3& axis, float angle) {
  setQuaternionForm(QuaternionFromAxisAngle(axis, angle));
}

void Rotation::SetQuaternionSlerp(const Quaternion& a, const Quaternion& b, float t) {
  Quaternion q;
  q.SetSlerp(a, b, t, true);
  setQuaternionForm(q);
}

void Rotation::SetQuaternionDifference(const Quaternion& qa, const Quaternion& qb) {
  if (qa.IsIdentity() && qb.IsIdentity()) {
    setIdentity();
  } else if (qa.IsIdentity()) {
    // For unit quaternions the conjugate is the inverse, so identity times conj(qb) needs no
    // product.
    setQuaternionForm(qb.conjugate());
  } else if (qb.IsIdentity()) {
    SetQuaternion(qa);
  } else {
    setQuaternionForm(normalised(QuaternionProduct(qa, qb.conjugate())));
  }
}

void Rotation::SetBetweenVectors(const Vector3& a, const Vector3& b) {
  Vector3 axis = a.cross(b);
  // A zero cross product means parallel, opposite or zero vectors and gives no axis. A half turn
  // still needs one perpendicular to a: (-a.y, a.x, 0) has dot product 0 with a, and when a lies
  // along z the y axis serves.
  if (axis.IsZero()) {
    if (a.x != 0.0f || a.y != 0.0f) {
      axis = {-a.y, a.x, 0.0f};
      axis.Normalize();
    } else if (a.z != 0.0f) {
      axis = {0.0f, a.z, 0.0f};
      axis.Normalize();
    }
  }
  const float angle = AngleBetween(a, b);
  setQuaternionForm(QuaternionFromAxisAngleXyz(axis.x, axis.y, axis.z, angle));
}

void Rotation::SetScaledAngle(const Rotation& r, float factor) {
  // The result is built in a local and stored last, so r may be this same object.
  Quaternion q;
  q.SetPower(r.quaternion(), factor);
  setQuaternionForm(q);
}

void Rotation::Assign(const Rotation& other) {
  if (other.IsIdentity()) {
    setIdentity();
    return;
  }
  // Stale forms are copied too: they are never read while stale, and with
  // all three stale the Euler angles carry the value.
  mQuaternion = other.mQuaternion;
  mMatrix = other.mMatrix;
  mEuler = other.mEuler;
  mStale = other.mStale;
}

void Rotation::SetProduct(const Rotation& a, const Rotation& b) {
  // Both tests are taken before anything is written, since a or b may be this object.
  const bool aIdentity = a.IsIdentity();
  const bool bIdentity = b.IsIdentity();
  if (aIdentity && bIdentity) {
    setIdentity();
  } else if (aIdentity) {
    Assign(b);
  } else if (bIdentity) {
    Assign(a);
  } else {
    setQuaternionForm(normalised(QuaternionProduct(a.quaternion(), b.quaternion())));
  }
}

void Rotation::PostMultiply(const Rotation& other) {
  if (other.IsIdentity()) {
    return;
  }
  // Assign keeps every current form of other, where a product would leave only the quaternion.
  if (IsIdentity()) {
    Assign(other);
    return;
  }
  setQuaternionForm(normalised(QuaternionProduct(quaternion(), other.quaternion())));
}

void Rotation::PreMultiply(const Rotation& other) {
  if (other.IsIdentity()) {
    return;
  }
  if (IsIdentity()) {
    Assign(other);
    return;
  }
  // Operand order is the only difference from PostMultiply: the left factor acts last. The product
  // is complete before the store, so other may be this object.
  setQuaternionForm(normalised(QuaternionProduct(other.quaternion(), quaternion())));
}

void Rotation::PreMultiplyQuaternion(const Quaternion& q) {
  if (q.IsIdentity()) {
    return;
  }
  setQuaternionForm(normalised(QuaternionProduct(q, quaternion())));
}

void Rotation::MultiplyInverseQuaternion(const Quaternion& q) {
  if (q.IsIdentity()) {
    return;
  }
  setQuaternionForm(normalised(QuaternionProduct(quaternion(), q.conjugate())));
}

void Rotation::SetDifference(const Rotation& a, const Rotation& b) {
  const bool aIdentity = a.IsIdentity();
  const bool bIdentity = b.IsIdentity();
  if (aIdentity && bIdentity) {
    setIdentity();
  } else if (aIdentity) {
    SetInverse(b);
  } else if (bIdentity) {
    Assign(a);
  } else {
    setQuaternionForm(normalised(QuaternionProduct(a.quaternion(), b.quaternion().conjugate())));
  }
}

void Rotation::MultiplyInverse(const Rotation& other) {
  if (other.IsIdentity()) {
    return;
  }
  if (IsIdentity()) {
    SetInverse(other);
    return;
  }
  setQuaternionForm(normalised(QuaternionProduct(quaternion(), other.quaternion().conjugate())));
}

void Rotation::SetInverse(const Rotation& other) {
  if (other.IsIdentity()) {
    setIdentity();
    return;
  }
  // At least one invertible form is needed here. If only Euler angles carry the value, the
  // quaternion is built first, because reversing a rotation is not a matter of negating its three
  // angles.
  if ((other.mStale & (kQuaternionStale | kMatrixStale)) == (kQuaternionStale | kMatrixStale)) {
    other.UpdateQuaternion();
  }
  // The copy lets other be this object, as in Invert; the flags and forms are then read from an
  // unchanged source.
  const Rotation source = other;
  std::uint8_t stale = kEulerStale;
  if ((source.mStale & kQuaternionStale) == 0) {
    mQuaternion = source.mQuaternion.conjugate();
  } else {
    stale |= kQuaternionStale;
  }
  if ((source.mStale & kMatrixStale) == 0) {
    // The transpose is the inverse only for an orthonormal matrix; SetMatrix and SetAxes store
    // what they get without enforcing that.
    mMatrix.SetTranspose(source.mMatrix);
  } else {
    stale |= kMatrixStale;
  }
  mStale = stale;
}

void Rotation::Invert() {
  if (IsIdentity()) {
    setIdentity();
    return;
  }
  SetInverse(*this);
}

void Rotation::AlignAxis(int i, const Vector3& direction) {
  Vector3 d = direction;
  d.Normalize();
  Rotation r;
  // The correcting turn goes from the present axis to the direction, both in the outer frame, so
  // it is multiplied on the left.
  r.SetBetweenVectors(GetAxis(i), d);
  PreMultiply(r);
}

void Rotation::SetInterpolatedTurns(const Rotation& a, const Rotation& b, float t) {
  // Copies, not references, since a or b may be this object and its quaternion is overwritten at
  // the end.
  const Quaternion qa = a.quaternion();
  const Quaternion qb = b.quaternion();
  const Vector3 d = b.eulerAngles().minus(a.eulerAngles());
  // k becomes the Euler difference of largest magnitude, with its sign. Below one full turn there
  // are no whole turns to keep and a plain slerp is enough.
  float k = d.x;
  if (std::fabs(d.y) > std::fabs(k)) {
    k = d.y;
  }
  if (std::fabs(d.z) > std::fabs(k)) {
    k = d.z;
  }
  if (std::fabs(k) < kTwoPi) {
    Quaternion q;
    q.SetSlerp(qa, qb, t, true);
    setQuaternionForm(q);
    return;
  }
  // The small addend keeps a difference of exactly n turns from being truncated to n - 1 by
  // rounding. A difference of 13 gives 13 / 6.2832 = 2.07, so 2 turns and whole = 12.57.
  const double turns = std::trunc(std::fabs(static_cast<double>(k) / kTwoPiDouble) + 1e-5);
  const float whole = static_cast<float>(turns * kTwoPiDouble);
  Quaternion target = qb;
  // q and -q are the same rotation; the sign nearer to qa is taken so that the remaining angle is
  // the short one.
  if (quaternionDifference(qa, qb).lengthSquared() > quaternionSum(qa, qb).lengthSquared()) {
    target = target.negated();
  }
  const Quaternion r = normalised(QuaternionProduct(target, qa.conjugate()));
  Vector3 axis;
  float angle = 0.0f;
  QuaternionToAxisAngle(r, &axis, &angle);
  float total = angle + whole;
  // When both ends have the same orientation, the relative rotation has no usable axis, so the
  // Euler difference supplies it and only the whole turns are swept.
  if (angle == 0.0f || axis.IsZero()) {
    axis = d;
    axis.Normalize();
    total = whole;
  }
  const Quaternion step = QuaternionFromAxisAngle(axis, total * t);
  setQuaternionForm(normalised(QuaternionProduct(step, qa)));
}

// ---- Queries ---------------------------------------------------------------

bool Rotation::IsIdentity() const {
  // The Euler angles are asked first because they alone can tell a full turn from none. The last
  // return covers the all-stale state, where they are the value.
  if ((mStale & kEulerStale) == 0) {
    return mEuler.IsZero();
  }
  if ((mStale & kQuaternionStale) == 0) {
    return mQuaternion.IsIdentity();
  }
  if ((mStale & kMatrixStale) == 0) {
    return mMatrix.IsIdentity();
  }
  return mEuler.IsZero();
}

bool Rotation::IsNearIdentity(float tol) const {
  if ((mStale & kEulerStale) == 0) {
    return mEuler.IsNearZero(tol);
  }
  // Rounding can push w slightly past 1, where acos would return NaN, hence the clamp.
  const float angle = 2.0f * std::acos(clampedFloat(quaternion().w, -1.0f, 1.0f));
  return isNearNoTurn(angle, tol);
}

bool Rotation::IsNear(const Rotation& other, float tol) const {
  Rotation d;
  d.SetDifference(other, *this);
  const float angle = 2.0f * std::acos(clampedFloat(d.quaternion().w, -1.0f, 1.0f));
  return isNearNoTurn(angle, tol);
}

bool Rotation::Equals(const Rotation& other) const {
  // Compared as angles, 0 and 2 pi differ although they give the same orientation. Matrices are
  // used only when a quaternion is stale and both matrices are current, which avoids a conversion.
  if ((mStale & kEulerStale) == 0 && (other.mStale & kEulerStale) == 0) {
    return mEuler.Equals(other.mEuler);
  }
  if ((mStale & kQuaternionStale) != 0 || (other.mStale & kQuaternionStale) != 0) {
    if ((mStale & kMatrixStale) == 0 && (other.mStale & kMatrixStale) == 0) {
      return mMatrix.Equals(other.mMatrix);
    }
  }
  return quaternion().exactlyEquals(other.quaternion());
}

int Rotation::Compare(const Rotation& a, const Rotation& b) {
  if ((a.mStale & kEulerStale) == 0 && (b.mStale & kEulerStale) == 0) {
    return a.mEuler.Compare(b.mEuler);
  }
  return Quaternion::Compare(a.quaternion(), b.quaternion());
}

void Rotation::RotateVector(Vector3* v) const {
  // Uses a current matrix directly instead of converting it to a quaternion for one vector.
  if ((mStale & kQuaternionStale) != 0 && (mStale & kMatrixStale) == 0) {
    v->MultiplyMatrix3(mMatrix);
    return;
  }
  quaternion().RotateVector(v);
}

void Rotation::RotateAboutPoint(const Vector3& p, const Vector3& centre, Vector3* out) const {
  // Works on a local, so out may point to p or centre.
  Vector3 v = p.minus(centre);
  RotateVector(&v);
  *out = v.plus(centre);
}

void Rotation::TransformVector(const Vector3& v, Vector3* out) const { out->SetMatrix3Product(matrix(), v); }

void Rotation::TransformVectorInPlace(Vector3* v) const { v->MultiplyMatrix3(matrix()); }

void Rotation::InverseTransformVector(const Vector3& v, Vector3* out) const {
  // Multiplying by the transpose undoes TransformVector as long as the matrix is orthonormal.
  out->SetMatrix3TransposedProduct(v, matrix());
}

void Rotation::InverseTransformVectorInPlace(Vector3* v) const { v->MultiplyMatrix3Transposed(matrix()); }

Vector3 Rotation::GetAxis(int i) const {
  Vector3 axis;
  if (i < 0 || i > 2) {
    return axis;
  }
  matrix().GetColumn(i, &axis);
  return axis;
}

void Rotation::GetAxisAngle(Vector3* outAxis, float* outAngle) const {
  QuaternionToAxisAngle(quaternion(), outAxis, outAngle);
}

// The angle lies in [0, 2 pi] and is not folded to the shorter way: w = 0 gives pi, w = -0.5 about
// 4.19.
float Rotation::GetAngle() const { return 2.0f * std::acos(clampedFloat(quaternion().w, -1.0f, 1.0f)); }


// ---- Stream record ---------------------------------------------------------

ResultCode Rotation::Write(BinaryStreamWriter& stream) const {
  // Euler angles go first because they hold whole turns that a quaternion would lose. A rotation
  // held only as a matrix is converted to a quaternion.
  if ((mStale & kEulerStale) == 0) {
    const ResultCode result = stream.WritePackedBools3(true, false, false);
    if (Failed(result)) {
      return result;
    }
    return mEuler.Write(stream);
  }
  const Quaternion& q = quaternion();
  const ResultCode result = stream.WritePackedBools3(false, true, false);
  if (Failed(result)) {
    return result;
  }
  return q.Write(stream);
}

ResultCode Rotation::Read(BinaryStreamReader& stream) {
  // Sets the unused high bits too, so 255 later means that no part was read; after Euler angles
  // alone the value is 251. Flag tests mask single bits, so the high bits do no harm.
  mStale = 255;
  bool hasEuler = false;
  bool hasQuaternion = false;
  bool unused = false;
  ResultCode result = stream.ReadPackedBools3(&hasEuler, &hasQuaternion, &unused);
  if (Failed(result)) {
    setIdentity();
    return result;
  }
  if (hasEuler) {
    result = mEuler.Read(stream);
    if (Failed(result)) {
      setIdentity();
      return result;
    }
    mStale &= static_cast<std::uint8_t>(~kEulerStale);
  }
  if (hasQuaternion) {
    // If this read fails after the Euler angles were read, they stay as the value and the failure
    // is still returned.
    result = mQuaternion.Read(stream);
    if (!Failed(result)) {
      mStale &= static_cast<std::uint8_t>(~kQuaternionStale);
    }
  }
  // With no form read, the old stale Euler angles would become the value.
  if (mStale == 255) {
    setIdentity();
  }
  return result;
}

}  // namespace kestrane
