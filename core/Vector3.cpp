/*
 * Does the heavier arithmetic of the two-, three- and four-component float records: guarded
 * division, rescaling, snapping, comparison, matrix products, angles and basis building, plus
 * their stream form. The helpers at the top hold the shared rules for zero divisors, rounding and
 * ordering by squared length, so the record types that use them agree. No state is kept between
 * calls; results go to the object, a return value or an out pointer. Write and Read pass through a
 * local array to writeFloats and readFloats, which handle one float at a time and hand a failure
 * straight back.
 */
#include "core/Vector3.h"

#include "core/BinaryStream.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace kestrane {

namespace {

float quotient(float v, float s) { return s == 0.0f ? zeroDivisorQuotient(v) : v / s; }

// Nearest multiple of step, halves away from zero; the integer part is taken
// in floating point so that huge quotients stay defined.
float snapped(float c, float step) {
  // The half is added on the side of c's sign and the fraction then cut off: c = -7 with step 2
  // gives q = -3.5, then trunc(-4) and a result of -8.
  const float q = c * (1.0f / step);
  const float n = c > 0.0f ? std::trunc(q + 0.5f) : std::trunc(q - 0.5f);
  return step * n;
}

// Gives 0 for equal inputs and also when either is NaN, as both comparisons are then false.
int compareBySquaredLength(float own, float other) {
  if (own < other) {
    return -1;
  }
  if (own > other) {
    return 1;
  }
  return 0;
}

float clampedUnit(float v) { return clampedFloat(v, 0.0f, 1.0f); }

}  // namespace

// ---- Vector2 ---------------------------------------------------------------

void Vector2::SetQuotient(const Vector2& v, float s) {
  x = quotient(v.x, s);
  y = quotient(v.y, s);
}

void Vector2::SetComponentQuotient(const Vector2& v, const Vector2& d) {
  x = quotient(v.x, d.x);
  y = quotient(v.y, d.y);
}

void Vector2::SetLength(float len) {
  const float l = std::sqrt(lengthSquared());
  if (l == 0.0f) {
    return;
  }
  // The sign of len is dropped, so the direction does not flip: (3, 4) with len -10 has l = 5 and
  // k = 2 and becomes (6, 8).
  const float k = std::fabs(len) / l;
  x *= k;
  y *= k;
}

void Vector2::Normalize() {
  const float s = lengthSquared();
  if (std::fabs(s - 1.0f) < 1e-5f) {
    return;
  }
  if (s == 0.0f) {
    *this = {1.0f, 0.0f};
    return;
  }
  const float l = std::sqrt(s);
  x /= l;
  y /= l;
}

void Vector2::SnapToStep(float step) {
  // A zero step has no multiples to snap to.
  if (step == 0.0f) {
    return;
  }
  x = snapped(x, step);
  y = snapped(y, step);
}

// Each difference is measured against this vector's own length, so swapping the operands can
// change the answer. For (3, 4) and tol 0.1, l is 25 and t is 0.01, so each component must differ
// by less than 0.5. The strict test makes tol 0 reject even an identical nonzero vector.
bool Vector2::IsNearRelative(const Vector2& o, float tol) const {
  const float l = lengthSquared();
  if (l == 0.0f) {
    return Equals(o);
  }
  const float t = tol * tol;
  const float dx = x - o.x;
  const float dy = y - o.y;
  return dx * dx / l < t && dy * dy / l < t;
}

// A result of 0 does not prove equality: (3, 4) and (5, 0) share the squared length 25 and compare
// as 0.
int Vector2::Compare(const Vector2& o) const {
  if (Equals(o)) {
    return 0;
  }
  return compareBySquaredLength(lengthSquared(), o.lengthSquared());
}

// The braces build the whole result before the assignment, so v may be this same vector.
void Vector2::SetMatrix2Product(const Matrix2& matrix, const Vector2& v) {
  *this = {matrix.m[0] * v.x + matrix.m[1] * v.y, matrix.m[2] * v.x + matrix.m[3] * v.y};
}

void Vector2::SetTransformed(const Vector2& p, const Matrix3& m) {
  *this = {m.m[0] * p.x + m.m[3] * p.y + m.m[6], m.m[1] * p.x + m.m[4] * p.y + m.m[7]};
}

int Vector2::ClassifyInSector(const Vector2& v, const Vector2& u, const Vector2& w) {
  // The sign of e tells the sector's size: positive is under 180 degrees, negative is over, and 0
  // with opposed edges is exactly 180. Edges in the same direction, or a zero edge, span no sector
  // and give 2 at once.
  const float e = u.cross(w);
  if (e == 0.0f && u.dot(w) >= 0.0f) {
    return 2;
  }
  const float h = u.cross(v);
  if (h != 0.0f) {
    // h tells on which side of u the direction v lies. In a narrow sector, clockwise of u is
    // already outside; in a wide one, counter-clockwise of u is already inside. The other cases
    // depend on w.
    if (e > 0.0f) {
      if (h < 0.0f) {
        return 1;
      }
    } else if (h > 0.0f) {
      return 0;
    }
  } else if (u.dot(v) >= 0.0f) {
    return 2;
  }
  // This is v x w, positive while v is still clockwise of w. With u = (1, 0) and w = (0, 1), v =
  // (1, 1) gives k = 1 and is inside, while v = (-1, 1) gives k = -1 and is outside.
  const float k = w.y * v.x - w.x * v.y;
  if (k == 0.0f) {
    return 2;
  }
  return k > 0.0f ? 0 : 1;
}

// ---- Vector3 ---------------------------------------------------------------

void Vector3::SetQuotient(const Vector3& v, float s) {
  *this = {quotient(v.x, s), quotient(v.y, s), quotient(v.z, s)};
}

void Vector3::SetComponentQuotient(const Vector3& v, const Vector3& d) {
  *this = {quotient(v.x, d.x), quotient(v.y, d.y), quotient(v.z, d.z)};
}

void Vector3::SetLength(float len) {
  const float l = length();
  if (l == 0.0f) {
    return;
  }
  Scale(std::fabs(len) / l);
}

void Vector3::Normalize() {
  const float s = LengthSquared();
  if (std::fabs(s - 1.0f) >= 1e-5f && s != 0.0f) {
    const float l = std::sqrt(s);
    x /= l;
    y /= l;
    z /= l;
  }
  // The clamp also covers the undivided case: (1.000004, 0, 0) counts as unit length above and
  // still ends with x = 1.
  ClampFloat(&x, -1.0f, 1.0f);
  ClampFloat(&y, -1.0f, 1.0f);
  ClampFloat(&z, -1.0f, 1.0f);
}

void Vector3::SnapToStep(float step) {
  // A zero step has no multiples to snap to.
  if (step == 0.0f) {
    return;
  }
  x = snapped(x, step);
  y = snapped(y, step);
  z = snapped(z, step);
}

bool Vector3::IsNearRelative(const Vector3& o, float tol) const {
  const float l = LengthSquared();
  if (l == 0.0f) {
    return Equals(o);
  }
  const float t = tol * tol;
  const float dx = x - o.x;
  const float dy = y - o.y;
  const float dz = z - o.z;
  return dx * dx / l < t && dy * dy / l < t && dz * dz / l < t;
}

int Vector3::Compare(const Vector3& o) const {
  if (Equals(o)) {
    return 0;
  }
  return compareBySquaredLength(LengthSquared(), o.LengthSquared());
}

// Ties go to x, then to y, so (-2, 2, 1) gives 3 and a zero vector gives 0. The codes are those
// AxisDirectionVector turns back into unit vectors.
int Vector3::DominantAxis() const {
  const float ax = std::fabs(x);
  const float ay = std::fabs(y);
  const float az = std::fabs(z);
  if (ax >= ay && ax >= az) {
    return x < 0.0f ? 3 : 0;
  }
  if (ay >= az) {
    return y < 0.0f ? 4 : 1;
  }
  return z < 0.0f ? 5 : 2;
}

void Vector3::ClampToUnitRange() {
  x = clampedUnit(x);
  y = clampedUnit(y);
  z = clampedUnit(z);
}

void Vector3::ScaleClamped(float s) {
  Scale(s);
  ClampToUnitRange();
}

void Vector3::SetScaledClamped(const Vector3& v, float s) {
  *this = v.times(s);
  ClampToUnitRange();
}

// Only the final sum is clamped; the scaled v may leave [0, 1], and a negative s subtracts.
void Vector3::AddScaledClamped(float s, const Vector3& v) {
  Add(v.times(s));
  ClampToUnitRange();
}

void Vector3::ClampAwayFromZero(float m) {
  for (float* c : {&x, &y, &z}) {
    if (std::fabs(*c) < m) {
      *c = *c < 0.0f ? -m : m;
    }
  }
}

// ---- Vector4 ---------------------------------------------------------------

void Vector4::SetQuotient(const Vector4& v, float s) {
  *this = {quotient(v.x, s), quotient(v.y, s), quotient(v.z, s), quotient(v.w, s)};
}

void Vector4::SetComponentQuotient(const Vector4& v, const Vector4& d) {
  *this = {quotient(v.x, d.x), quotient(v.y, d.y), quotient(v.z, d.z), quotient(v.w, d.w)};
}

void Vector4::SetLength(float len) {
  const float l = std::sqrt(lengthSquared());
  if (l == 0.0f) {
    return;
  }
  Scale(std::fabs(len) / l);
}

int Vector4::Compare(const Vector4& o) const {
  if (Equals(o)) {
    return 0;
  }
  return compareBySquaredLength(lengthSquared(), o.lengthSquared());
}

void Vector4::SetTransformed(const Vector4& v, const Matrix4& m) {
  // The inputs are copied and the outputs collected first, so v may be this same vector.
  const float in[4] = {v.x, v.y, v.z, v.w};
  float out[4];
  for (int i = 0; i < 4; ++i) {
    out[i] = m.m[i] * in[0] + m.m[4 + i] * in[1] + m.m[8 + i] * in[2] + m.m[12 + i] * in[3];
  }
  *this = {out[0], out[1], out[2], out[3]};
}

// ---- Free functions --------------------------------------------------------

float Distance(const Vector3& a, const Vector3& b) { return a.minus(b).length(); }

float DistanceSquared(const Vector3& a, const Vector3& b) { return a.minus(b).LengthSquared(); }

float AngleBetween(const Vector3& a, const Vector3& b) {
  const float g = a.length() * b.length();
  if (g == 0.0f) {
    return 0.0f;
  }
  const float k = a.dot(b);
  // Rounding can push the dot product past the product of the lengths, where acos would return
  // NaN. Dividing k by its own magnitude gives exactly 1 or -1, hence 0 or pi.
  if (g < std::fabs(k)) {
    return std::acos(k / std::fabs(k));
  }
  return std::acos(k / g);
}

float SignedAngleAbout(const Vector3& a, const Vector3& b, const Vector3& axis) {
  const float lengths = a.length() * b.length();
  // A zero vector has no direction to measure from.
  if (lengths == 0.0f) {
    return 0.0f;
  }
  const float g = 1.0f / lengths;
  const float cosine = clampedFloat(g * a.dot(b), -1.0f, 1.0f);
  const Vector3 c = a.cross(b);
  float sine = c.length() * g;
  // The cross product's length has no sign, so axis supplies it; only its side matters, not its
  // length. For a = +x, b = +y and axis = -z, m is -1 and the angle is -pi/2. An axis in the plane
  // of a and b picks no side and gives 0. Below 1e-6 the sine stays non-negative, so nearly
  // opposite vectors give about +pi.
  if (sine >= 1e-6f) {
    const float m = c.dot(axis);
    if (m == 0.0f) {
      return 0.0f;
    }
    if (m < 0.0f) {
      sine = -sine;
    }
  }
  return std::atan2(sine, cosine);
}

bool IsPositiveTripleProduct(const Vector3& a, const Vector3& b, const Vector3& n) {
  return a.cross(b).dot(n) > 0.0f;
}

void PerpendicularPart(const Vector3& axis, const Vector3& v, Vector3* out) {
  Vector3 a = axis;
  a.Normalize();
  Vector3 w = v;
  w.Normalize();
  // With both copies at unit length, k is the part of w along a. For axis (0, 0, 1) and v (3, 0,
  // 4), w is (0.6, 0, 0.8) and k is 0.8; removing it leaves (0.6, 0, 0), normalized to (1, 0, 0).
  const float k = a.dot(w);
  if (std::fabs(k) < 1e-5f) {
    *out = w;
  } else if (std::fabs(k - 1.0f) < 1e-5f) {
    *out = {0.0f, 0.0f, 0.0f};
  } else {
    *out = w.minus(a.times(k));
    out->Normalize();
  }
}

bool AddOrthonormalBasisVector(const Vector3& candidate, Vector3* basis, int* count) {
  if (*count >= 3 || *count < 0) {
    return false;
  }
  Vector3 c = candidate;
  c.Normalize();
  Vector3 w = c;
  for (int i = 0; i < *count; ++i) {
    // The projections are taken from c, not from the shrinking w, which relies on the stored basis
    // vectors being unit length and mutually orthogonal.
    w.Subtract(basis[i].times(basis[i].dot(c)));
  }
  const float ax = std::fabs(w.x);
  const float ay = std::fabs(w.y);
  const float az = std::fabs(w.z);
  float largest = ax >= ay ? ax : ay;
  if (az > ax && az > ay) {
    largest = az;
  }
  // Tested before w is normalized, since scaling up a tiny remainder would turn rounding noise
  // into a direction. As c has unit length, the limit does not depend on the candidate's size.
  if (largest < 1e-5f) {
    return false;
  }
  w.Normalize();
  basis[*count] = w;
  ++*count;
  return true;
}

void AxisDirectionVector(int code, Vector3* out) {
  switch (code) {
    case 0: *out = {1.0f, 0.0f, 0.0f}; break;
    case 1: *out = {0.0f, 1.0f, 0.0f}; break;
    case 2: *out = {0.0f, 0.0f, 1.0f}; break;
    case 3: *out = {-1.0f, 0.0f, 0.0f}; break;
    case 4: *out = {0.0f, -1.0f, 0.0f}; break;
    case 5: *out = {0.0f, 0.0f, -1.0f}; break;
    default: break;
  }
}

// ---- Stream form -----------------------------------------------------------

ResultCode writeFloat(BinaryStreamWriter& stream, float value) {
  return stream.WriteInt32(std::bit_cast<std::int32_t>(value));
}

ResultCode readFloat(BinaryStreamReader& stream, float* out) {
  // Zero bits are 0.0f, so if a failed read stores nothing, *out still gets a defined value.
  std::int32_t bits = 0;
  const ResultCode result = stream.ReadInt32(&bits);
  *out = std::bit_cast<float>(bits);
  return result;
}

ResultCode writeFloats(BinaryStreamWriter& stream, const float* values, int count) {
  // A count of 0 touches nothing and yields kOk. After a failure, the floats already written stay
  // in the stream.
  ResultCode result = kOk;
  for (int i = 0; i < count; ++i) {
    result = writeFloat(stream, values[i]);
    if (Failed(result)) {
      return result;
    }
  }
  return result;
}

ResultCode readFloats(BinaryStreamReader& stream, float* out, int count) {
  ResultCode result = kOk;
  for (int i = 0; i < count; ++i) {
    result = readFloat(stream, &out[i]);
    if (Failed(result)) {
      return result;
    }
  }
  return result;
}

ResultCode Vector2::Write(BinaryStreamWriter& stream) const {
  const float values[2] = {x, y};
  return writeFloats(stream, values, 2);
}

// The object is overwritten even when reading fails, with components that were not reached set to
// 0, so check the result before using the vector.
ResultCode Vector2::Read(BinaryStreamReader& stream) {
  float values[2] = {0.0f, 0.0f};
  const ResultCode result = readFloats(stream, values, 2);
  *this = {values[0], values[1]};
  return result;
}

ResultCode Vector3::Write(BinaryStreamWriter& stream) const {
  const float values[3] = {x, y, z};
  return writeFloats(stream, values, 3);
}

ResultCode Vector3::Read(BinaryStreamReader& stream) {
  float values[3] = {0.0f, 0.0f, 0.0f};
  const ResultCode result = readFloats(stream, values, 3);
  *this = {values[0], values[1], values[2]};
  return result;
}

ResultCode Vector4::Write(BinaryStreamWriter& stream) const {
  const float values[4] = {x, y, z, w};
  return writeFloats(stream, values, 4);
}

ResultCode Vector4::Read(BinaryStreamReader& stream) {
  float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  const ResultCode result = readFloats(stream, values, 4);
  *this = {values[0], values[1], values[2], values[3]};
  return result;
}

}  // namespace kestrane
