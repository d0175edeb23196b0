/*
 * Implements rotation arithmetic on four floats: products, powers, logarithms, interpolation,
 * ordering, and the conversions to and from axis-angle pairs, Euler angles and matrices. The raw
 * Hamilton product is the base of the composing methods, which normalise its result, and of vector
 * rotation, which must not. Much of the code relies on unit length, where w is the cosine of half
 * the turn and the vector part has the sine as its length. A quaternion and its negation describe
 * the same rotation, so interpolation and comparison deal with the sign explicitly.
 */
#include "core/Quaternion.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"

#include <cmath>

namespace kestrane {

namespace {

float vectorLength(const Quaternion& q) { return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z); }

Quaternion difference(const Quaternion& a, const Quaternion& b) { return {a.w - b.w, a.x - b.x, a.y - b.y, a.z - b.z}; }

Quaternion sum(const Quaternion& a, const Quaternion& b) { return {a.w + b.w, a.x + b.x, a.y + b.y, a.z + b.z}; }

Quaternion normalised(Quaternion q) {
  q.Normalize();
  return q;
}

float unitClamped(float v) { return clampedFloat(v, -1.0f, 1.0f); }

// Compares a against b: a greater gives `greater`, a smaller its negation.
int ordered(float a, float b, int greater) {
  if (a > b) {
    return greater;
  }
  if (a < b) {
    return -greater;
  }
  return 0;
}

}  // namespace

void Quaternion::Normalize() {
  const float s = lengthSquared();
  // Lengths already close to 1 skip the square root and divisions. For (2, 0, 0, 0), s is 4 and l
  // is 2, which gives the identity.
  if (std::fabs(s - 1.0f) >= 1e-5f) {
    if (s == 0.0f) {
      *this = Quaternion();
    } else {
      const float l = std::sqrt(s);
      w /= l;
      x /= l;
      y /= l;
      z /= l;
    }
  }
  // Also covers the skipped case, where w may lie slightly above 1.
  ClampFloat(&w, -1.0f, 1.0f);
}

bool Quaternion::IsNear(const Quaternion& o, float tol) const {
  if (tol == 0.0f) {
    return exactlyEquals(o);
  }
  // The test goes by component, so q and its negation are not near each other although they rotate
  // alike: (1, 0, 0, 0) and (-1, 0, 0, 0) differ by 2 in w.
  return std::fabs(w - o.w) <= tol && std::fabs(x - o.x) <= tol && std::fabs(y - o.y) <= tol &&
         std::fabs(z - o.z) <= tol;
}

// The product is complete before the assignment, so a or b may be this object, as Multiply and
// PreMultiply need.
void Quaternion::SetProduct(const Quaternion& a, const Quaternion& b) { *this = normalised(QuaternionProduct(a, b)); }

// The right-hand factor acts first on a vector: this applies q before the present rotation,
// PreMultiply applies it after.
void Quaternion::Multiply(const Quaternion& q) { SetProduct(*this, q); }

void Quaternion::PreMultiply(const Quaternion& q) { SetProduct(q, *this); }

void Quaternion::SetProductConjugate(const Quaternion& a, const Quaternion& b) { SetProduct(a, b.conjugate()); }

void Quaternion::MultiplyConjugate(const Quaternion& q) { SetProduct(*this, q.conjugate()); }

void Quaternion::RotateVector(Vector3* v) const {
  // Uses the raw product because normalising would destroy the vector's length. The quaternion
  // must be unit: one of length 2 would scale the vector by 4.
  const Quaternion p = QuaternionProduct(QuaternionProduct(*this, {0.0f, v->x, v->y, v->z}), conjugate());
  *v = {p.x, p.y, p.z};
}

void Quaternion::GetRotatedVector(const Vector3& v, Vector3* out) const {
  *out = v;
  RotateVector(out);
}

void Quaternion::SetPower(const Quaternion& q, float t) {
  const Quaternion source = q;
  const float n = vectorLength(source);
  if (n == 0.0f) {
    *this = Quaternion();
    return;
  }
  // acos(w) is half the turn, so scaling it scales the turn, and dividing by n makes the axis
  // unit. For 90 degrees about z and t = 2, a is 90 degrees and the result is about (0, 0, 0, 1),
  // a half turn.
  const float a = t * std::acos(unitClamped(source.w));
  const float k = std::sin(a) / n;
  *this = {std::cos(a), source.x * k, source.y * k, source.z * k};
}

void Quaternion::SetLog(const Quaternion& q) {
  const Quaternion source = q;
  const float cw = unitClamped(source.w);
  const float n = vectorLength(source);
  // Without a vector part there is no axis to divide out, so the logarithm is zero.
  if (n == 0.0f) {
    *this = {0.0f, 0.0f, 0.0f, 0.0f};
    return;
  }
  // atan2 gives the half angle from its sine and cosine; the result is the unit axis times that
  // half angle, with w = 0.
  const float k = std::atan2(n, cw) / n;
  *this = {0.0f, source.x * k, source.y * k, source.z * k};
}

void Quaternion::SetExp(const Quaternion& q) {
  const Quaternion source = q;
  // Here the vector's length is itself the half angle, the inverse of SetLog: (0, 0, 0, pi/4)
  // gives about (0.707, 0, 0, 0.707), a quarter turn about z.
  const float n = vectorLength(source);
  if (n == 0.0f) {
    *this = Quaternion();
    return;
  }
  const float k = std::sin(n) / n;
  *this = {std::cos(n), source.x * k, source.y * k, source.z * k};
}

void Quaternion::SetSlerp(const Quaternion& a, const Quaternion& b, float t, bool shortest) {
  const Quaternion from = a;
  Quaternion to = b;
  // The squared lengths differ by -4 times the dot product, so this holds exactly when the dot
  // product is negative and the negated end is nearer.
  if (shortest && difference(from, to).lengthSquared() > sum(from, to).lengthSquared()) {
    to = to.negated();
  }
  // d is the rotation that leads from the start to the end. Its half angle theta is scaled by t
  // and the partial turn is applied on top of the start: from the identity to 90 degrees about x,
  // theta is 45 degrees, and t = 0.5 gives w = cos(22.5 degrees).
  Quaternion d = QuaternionProduct(to, from.conjugate());
  d.w = unitClamped(d.w);
  const float theta = std::acos(d.w);
  const float sinTheta = std::sin(theta);
  // Below this the division by sinTheta is unreliable, so a normalised linear blend takes over.
  if (sinTheta >= 1e-5f) {
    const float k = std::sin(theta * t) / sinTheta;
    d = {std::cos(theta * t), d.x * k, d.y * k, d.z * k};
    *this = normalised(QuaternionProduct(d, from));
    return;
  }
  const float u = 1.0f - t;
  *this = normalised({u * from.w + t * to.w, u * from.x + t * to.x, u * from.y + t * to.y, u * from.z + t * to.z});
}

void Quaternion::SetSquad(const Quaternion& q0, const Quaternion& q1, const Quaternion& q2, const Quaternion& q3,
                          float t) {
  Quaternion middleOuter;
  Quaternion middleInner;
  middleOuter.SetSlerp(q0, q3, 0.5f, true);
  middleInner.SetSlerp(q1, q2, 0.5f, true);
  Quaternion p;
  Quaternion r;
  p.SetSlerp(q0, q3, t, true);
  r.SetSlerp(q1, q2, t, true);
  // The sign of the inner curve is decided from the two midpoints and not from t, so the choice is
  // the same for every t and the curve does not flip on the way.
  if (difference(middleOuter, middleInner).lengthSquared() > sum(middleOuter, middleInner).lengthSquared()) {
    r = r.negated();
  }
  // The weight is 0 at t = 0 and t = 1 and reaches 0.5 at t = 0.5, so the curve starts at q0, ends
  // at the rotation of q3 and is only drawn towards q1 and q2. The sign is already settled, hence
  // no shortest search.
  SetSlerp(p, r, 2.0f * t * (1.0f - t), false);
}

int Quaternion::Compare(const Quaternion& a, const Quaternion& b) {
  const float av[4] = {a.w, a.x, a.y, a.z};
  const float bv[4] = {b.w, b.x, b.y, b.z};
  bool sameSign = false;
  for (int i = 0; i < 4; ++i) {
    // One component pair with a common non-zero sign is enough to compare signed values. Otherwise
    // magnitudes are compared, so q and its negation give 0.
    if ((av[i] > 0.0f && bv[i] > 0.0f) || (av[i] < 0.0f && bv[i] < 0.0f)) {
      sameSign = true;
    }
  }
  for (int i = 0; i < 4; ++i) {
    const float p = sameSign ? av[i] : std::fabs(av[i]);
    const float q = sameSign ? bv[i] : std::fabs(bv[i]);
    // A larger w orders first; the vector components order the other way.
    const int c = ordered(p, q, i == 0 ? -1 : 1);
    if (c != 0) {
      return c;
    }
  }
  return 0;
}

// ---- Conversions -----------------------------------------------------------

Quaternion QuaternionProduct(const Quaternion& a, const Quaternion& b) {
  // The order of the factors matters, since the cross terms change sign when a and b are swapped.
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

Quaternion QuaternionFromAxisAngle(const Vector3& axis, float angle) {
  return QuaternionFromAxisAngleXyz(axis.x, axis.y, axis.z, angle);
}

Quaternion QuaternionFromAxisAngleXyz(float ax, float ay, float az, float angle) {
  // Dividing by the length lets callers pass an axis of any non-zero length: (0, 0, 2) with angle
  // pi gives l = 2, k = 0.5 and z = 1.
  const float l = std::sqrt(ax * ax + ay * ay + az * az);
  if (l == 0.0f) {
    return Quaternion();
  }
  const float k = std::sin(angle / 2.0f) / l;
  return {std::cos(angle / 2.0f), ax * k, ay * k, az * k};
}

void QuaternionToAxisAngle(const Quaternion& q, Vector3* outAxis, float* outAngle) {
  *outAngle = 2.0f * std::acos(unitClamped(q.w));
  // The angle lies in 0 to 2 pi; a negative w gives a turn of more than pi about the stored axis.
  const float n = vectorLength(q);
  if (n == 0.0f) {
    *outAxis = {0.0f, 0.0f, 0.0f};
    return;
  }
  *outAxis = {q.x / n, q.y / n, q.z / n};
}

Quaternion QuaternionFromEuler(const Vector3& e) {
  const float cx = std::cos(e.x / 2.0f);
  const float sx = std::sin(e.x / 2.0f);
  const float cy = std::cos(e.y / 2.0f);
  const float sy = std::sin(e.y / 2.0f);
  const float cz = std::cos(e.z / 2.0f);
  const float sz = std::sin(e.z / 2.0f);
  // The product of the three half-angle quaternions z, y, x, multiplied out. With x = 90 degrees
  // and the others 0 it is about (0.707, 0.707, 0, 0).
  Quaternion q{cx * cy * cz + sx * sy * sz, sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz,
               cx * cy * sz - sx * sy * cz};
  q.Normalize();
  return q;
}

Quaternion QuaternionFromMatrix3(const Matrix3& m) {
  const float m00 = m.at(0, 0);
  const float m11 = m.at(1, 1);
  const float m22 = m.at(2, 2);
  const float t = m00 + m11 + m22;
  Quaternion q;
  // The largest of the trace and the diagonal entries picks the largest component, so for a
  // rotation matrix s is at least about 1 and the divisions stay accurate. A half turn about x has
  // diagonal (1, -1, -1): the trace is -1 and would give s = 0 here, while the m00 branch gets s =
  // 2 and x = 1.
  if (t >= m00 && t >= m11 && t >= m22) {
    const float s = std::sqrt(t + 1.0f);
    q.w = s / 2.0f;
    q.x = (m.at(2, 1) - m.at(1, 2)) / (2.0f * s);
    q.y = (m.at(0, 2) - m.at(2, 0)) / (2.0f * s);
    q.z = (m.at(1, 0) - m.at(0, 1)) / (2.0f * s);
  } else if (m00 >= m11 && m00 >= m22) {
    const float s = std::sqrt(m00 - m11 - m22 + 1.0f);
    q.x = s / 2.0f;
    q.w = (m.at(2, 1) - m.at(1, 2)) / (2.0f * s);
    q.y = (m.at(1, 0) + m.at(0, 1)) / (2.0f * s);
    q.z = (m.at(0, 2) + m.at(2, 0)) / (2.0f * s);
  } else if (m11 >= m22) {
    const float s = std::sqrt(m11 - m00 - m22 + 1.0f);
    q.y = s / 2.0f;
    q.w = (m.at(0, 2) - m.at(2, 0)) / (2.0f * s);
    q.x = (m.at(1, 0) + m.at(0, 1)) / (2.0f * s);
    q.z = (m.at(1, 2) + m.at(2, 1)) / (2.0f * s);
  } else {
    const float s = std::sqrt(m22 - m00 - m11 + 1.0f);
    q.z = s / 2.0f;
    q.w = (m.at(1, 0) - m.at(0, 1)) / (2.0f * s);
    q.x = (m.at(2, 0) + m.at(0, 2)) / (2.0f * s);
    q.y = (m.at(2, 1) + m.at(1, 2)) / (2.0f * s);
  }
  q.Normalize();
  return q;
}

Matrix3 Matrix3FromQuaternion(const Quaternion& q) {
  const float w = q.w;
  const float x = q.x;
  const float y = q.y;
  const float z = q.z;
  Matrix3 m;
  // These entries assume a unit quaternion. Each product pairs two components, so q and its
  // negation give the same matrix.
  m.at(0, 0) = 1.0f - 2.0f * y * y - 2.0f * z * z;
  m.at(0, 1) = 2.0f * x * y - 2.0f * w * z;
  m.at(0, 2) = 2.0f * x * z + 2.0f * w * y;
  m.at(1, 0) = 2.0f * x * y + 2.0f * w * z;
  m.at(1, 1) = 1.0f - 2.0f * x * x - 2.0f * z * z;
  m.at(1, 2) = 2.0f * y * z - 2.0f * w * x;
  m.at(2, 0) = 2.0f * x * z - 2.0f * w * y;
  m.at(2, 1) = 2.0f * y * z + 2.0f * w * x;
  m.at(2, 2) = 1.0f - 2.0f * x * x - 2.0f * y * y;
  return m;
}

Matrix3 Matrix3FromEuler(const Vector3& e) {
  const float cx = std::cos(e.x);
  const float sx = std::sin(e.x);
  const float cy = std::cos(e.y);
  const float sy = std::sin(e.y);
  const float cz = std::cos(e.z);
  const float sz = std::sin(e.z);
  Matrix3 m;
  m.at(0, 0) = cz * cy;
  m.at(0, 1) = cz * sx * sy - sz * cx;
  m.at(0, 2) = cz * sy * cx + sx * sz;
  m.at(1, 0) = sz * cy;
  m.at(1, 1) = cz * cx + sx * sy * sz;
  m.at(1, 2) = sz * sy * cx - sx * cz;
  // This entry depends on y alone, which is why EulerFromMatrix3 starts from it.
  m.at(2, 0) = -sy;
  m.at(2, 1) = sx * cy;
  m.at(2, 2) = cy * cx;
  return m;
}

namespace {

// Below this cosine of the y angle the plain extraction loses its precision.
constexpr float kNearGimbalCosine = 1e-2f;

// x and z of the Euler angles for a given cosine k of the y angle.
void solveXz(const Matrix3& m, float k, const Vector3& previous, float* outX, float* outZ) {
  // A negative k flips both arguments of atan2, which turns the angle by 180 degrees and so yields
  // the second solution.
  if (k != 0.0f) {
    *outX = std::atan2(unitClamped(m.at(2, 1) / k), unitClamped(m.at(2, 2) / k));
    if (std::fabs(k) >= kNearGimbalCosine) {
      *outZ = std::atan2(unitClamped(m.at(1, 0) / k), unitClamped(m.at(0, 0) / k));
      return;
    }
    // Near gimbal lock the first column is too small to fix z; column 1 of
    // M Rx(x)^T = Rz Ry is (-sin z, cos z, 0) for every y and stays exact.
    const float sx = std::sin(*outX);
    const float cx = std::cos(*outX);
    *outZ = std::atan2(sx * m.at(0, 2) - cx * m.at(0, 1), cx * m.at(1, 1) - sx * m.at(1, 2));
    return;
  }
  // Gimbal lock: only x - z (or x + z) is fixed, so one previous angle is kept.
  const float ex = previous.x;
  const float ez = previous.z;
  if (std::cos(ex) == 0.0f) {
    const float s = std::sin(ex);
    *outX = ex;
    *outZ = std::atan2(unitClamped(m.at(1, 1) / s), unitClamped(m.at(0, 1) / s));
  } else if (std::cos(ez) == 0.0f) {
    const float s = std::sin(ez);
    *outZ = ez;
    *outX = std::atan2(unitClamped(m.at(0, 2) / s), unitClamped(m.at(1, 2) / s));
  } else {
    const float sinX = std::sin(ex);
    const float cosX = std::cos(ex);
    const float sinY = -m.at(2, 0);
    *outX = ex;
    // With sinY = +-1, the terms in sin z cancel and bigX is cos z; putting that back into entry
    // (0, 1) leaves sin z for bigY.
    const float bigX = unitClamped(m.at(0, 1) * sinX * sinY + m.at(1, 1) * cosX);
    const float bigY = unitClamped((sinX * bigX * sinY - m.at(0, 1)) / cosX);
    *outZ = std::atan2(bigY, bigX);
  }
}

float distanceSum(const Vector3& a, const Vector3& b) {
  return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z);
}

}  // namespace

void EulerFromMatrix3(const Matrix3& m, Vector3* e) {
  // e is input as well as output, so its angles are saved first: they settle gimbal lock and the
  // choice between the solutions.
  const Vector3 previous = *e;
  const float s = unitClamped(-m.at(2, 0));
  float c = std::sqrt(1.0f - s * s);
  // Near y = +-90 degrees sqrt(1 - s^2) is dominated by the rounding of s
  // (the float below 1 already gives 3.5e-4), and dividing the other
  // entries by it yields arbitrary x and z. The first column's length is the
  // accurate cosine there, and one within float noise of 0 is gimbal lock.
  if (c < kNearGimbalCosine) {
    const float columnLength = std::sqrt(m.at(0, 0) * m.at(0, 0) + m.at(1, 0) * m.at(1, 0));
    c = columnLength < 1e-6f ? 0.0f : columnLength;
  }
  Vector3 a;
  a.y = std::atan2(s, c);
  solveXz(m, c, previous, &a.x, &a.z);
  Vector3 b;
  // The second solution has the same sine and the opposite cosine: y = 30 degrees pairs with 150,
  // and -30 with -150. On equal distance the first is stored.
  b.y = a.y >= 0.0f ? kPi - a.y : -kPi - a.y;
  solveXz(m, -c, previous, &b.x, &b.z);
  *e = distanceSum(b, previous) < distanceSum(a, previous) ? b : a;
}


// ---- Stream form -----------------------------------------------------------

ResultCode Quaternion::Write(BinaryStreamWriter& stream) const {
  const float values[4] = {w, x, y, z};
  return writeFloats(stream, values, 4);
}

ResultCode Quaternion::Read(BinaryStreamReader& stream) {
  float values[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  // The value is assigned whatever the result, so the caller must check the code; the floats are
  // taken as stored, without normalising.
  const ResultCode result = readFloats(stream, values, 4);
  *this = {values[0], values[1], values[2], values[3]};
  return result;
}

}  // namespace kestrane
