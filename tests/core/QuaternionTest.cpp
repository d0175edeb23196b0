/*
 * Checks quaternions and their conversions to and from matrices, Euler angles and axis with angle,
 * then products, powers, interpolation, ordering and streaming. Conversions are compared with
 * matrices computed separately in double precision, mostly as whole matrices, because different
 * angles or signs can describe the same rotation. Components are listed w first. The tolerances
 * grow with the number of float steps between input and result.
 */
#include "core/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/BinaryStream.h"

namespace kestrane {
namespace {

// Reference rotations built in double precision from the axis matrices, so
// that the closed forms under test are checked against a separate derivation.
using Mat = double[3][3];

// The output must not be one of the inputs, because its entries are written while the inputs are
// still being read.
void multiply(const Mat a, const Mat b, Mat out) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
    }
  }
}

// Builds Rz Ry Rx, so a vector is turned about x first, then y, then z. The product needs the
// intermediate matrix because multiply cannot work in place.
void referenceEuler(double x, double y, double z, Mat out) {
  const Mat rx = {{1, 0, 0}, {0, std::cos(x), -std::sin(x)}, {0, std::sin(x), std::cos(x)}};
  const Mat ry = {{std::cos(y), 0, std::sin(y)}, {0, 1, 0}, {-std::sin(y), 0, std::cos(y)}};
  const Mat rz = {{std::cos(z), -std::sin(z), 0}, {std::sin(z), std::cos(z), 0}, {0, 0, 1}};
  Mat zy;
  multiply(rz, ry, zy);
  multiply(zy, rx, out);
}

// Rodrigues' formula for a unit axis.
void referenceAxisAngle(double ax, double ay, double az, double angle, Mat out) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double t = 1 - c;
  const Mat m = {{t * ax * ax + c, t * ax * ay - s * az, t * ax * az + s * ay},
                 {t * ax * ay + s * az, t * ay * ay + c, t * ay * az - s * ax},
                 {t * ax * az - s * ay, t * ay * az + s * ax, t * az * az + c}};
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col < 3; ++col) out[r][col] = m[r][col];
  }
}

void expectMatrix(const Matrix3& m, const Mat reference, double tol) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(m.at(r, c), reference[r][c], tol) << "row " << r << " column " << c;
    }
  }
}

// q and -q are the same rotation.
void expectSameRotation(const Quaternion& a, const Quaternion& b, float tol) {
  // A negative four-component dot product means that -b is nearer to a than b is, so b is flipped
  // before the components are compared.
  const float sign = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z < 0 ? -1.0f : 1.0f;
  EXPECT_NEAR(a.w, sign * b.w, tol);
  EXPECT_NEAR(a.x, sign * b.x, tol);
  EXPECT_NEAR(a.y, sign * b.y, tol);
  EXPECT_NEAR(a.z, sign * b.z, tol);
}

// Angles are x, y, z in radians. Besides ordinary values the rows include y at plus and minus
// pi/2, where x and z are no longer unique, angles close to pi and very small ones.
const Vector3 kEulerTable[] = {
    {0, 0, 0},         {0.3f, 0.2f, 0.1f},    {-1.2f, 0.7f, 2.5f},       {3.0f, -1.4f, -3.0f},
    {0, kPi / 2, 0},   {0.4f, kPi / 2, -0.9f}, {-0.7f, -kPi / 2, 1.1f},   {kPi / 2, 0, 0},
    {0, 0, 3.1f},      {1.0f, 1.5f, 1.0f},    {2.9f, 0.05f, -2.9f},      {0.0001f, -0.0001f, 0.0002f},
};

TEST(QuaternionConversionTest, EulerMatrixAndQuaternionAgree) {
  for (const Vector3& e : kEulerTable) {
    SCOPED_TRACE(testing::Message() << e.x << " " << e.y << " " << e.z);
    Mat reference;
    referenceEuler(e.x, e.y, e.z, reference);
    const Matrix3 m = Matrix3FromEuler(e);
    expectMatrix(m, reference, 1e-6);
    const Quaternion q = QuaternionFromEuler(e);
    EXPECT_NEAR(q.lengthSquared(), 1.0f, 1e-5f);
    expectMatrix(Matrix3FromQuaternion(q), reference, 2e-6);
    // Closes the loop: the quaternion recovered from the matrix has to match the one made straight
    // from the angles, up to sign.
    expectSameRotation(QuaternionFromMatrix3(m), q, 2e-6f);
    // R^T R = I.
    Matrix3 t;
    m.GetTransposed(&t);
    t.PostMultiply(m);
    const Mat identity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    expectMatrix(t, identity, 2e-6);
  }
}

TEST(QuaternionConversionTest, EulerFromMatrixReturnsTheNearTriple) {
  for (const Vector3& e : kEulerTable) {
    SCOPED_TRACE(testing::Message() << e.x << " " << e.y << " " << e.z);
    const Matrix3 m = Matrix3FromEuler(e);
    // The vector is input as well as output: the angles it holds on entry decide which of several
    // equal triples comes back. Starting from the true angles must return them, even at y = pi/2.
    Vector3 out = e;
    EulerFromMatrix3(m, &out);
    EXPECT_NEAR(out.x, e.x, 1e-5f);
    EXPECT_NEAR(out.y, e.y, 1e-5f);
    EXPECT_NEAR(out.z, e.z, 1e-5f);
    // From a distant previous value the angles may differ, the matrix not.
    Vector3 far{0.5f, 0.0f, -0.5f};
    EulerFromMatrix3(m, &far);
    Mat reference;
    referenceEuler(e.x, e.y, e.z, reference);
    expectMatrix(Matrix3FromEuler(far), reference, 1e-5);
  }
}

TEST(QuaternionConversionTest, EulerFromMatrixPrefersTheMirrorWhenNearer) {
  // (pi - 0.3, pi - 0.2, pi - 0.1) gives the same matrix as (-0.3, 0.2, -0.1)
  // mirrored; the previous angles choose which triple comes back.
  const Matrix3 m = Matrix3FromEuler({0.3f, 0.2f, 0.1f});
  // Angles (x, y, z) and (x - pi, pi - y, z - pi) give the same matrix. For (0.3, 0.2, 0.1) the
  // second triple is about (-2.84, 2.94, -3.04); starting there, the result has to stay there
  // instead of jumping to the small angles.
  Vector3 previous{0.3f - kPi, kPi - 0.2f, 0.1f - kPi};
  EulerFromMatrix3(m, &previous);
  EXPECT_NEAR(previous.y, kPi - 0.2f, 1e-5f);
  Mat reference;
  referenceEuler(0.3, 0.2, 0.1, reference);
  expectMatrix(Matrix3FromEuler(previous), reference, 1e-5);
}

TEST(QuaternionConversionTest, GimbalLockKeepsThePreviousXAngle) {
  for (float sign : {1.0f, -1.0f}) {
    const Matrix3 m = Matrix3FromEuler({0.2f, sign * kPi / 2, -0.3f});
    // This entry is -sin(y), so it is -1 or 1 exactly when the x and z turns share one axis.
    ASSERT_FLOAT_EQ(m.at(2, 0), -sign);
    Vector3 previous{0.9f, 0.0f, 0.0f};
    EulerFromMatrix3(m, &previous);
    // With y = pi/2 only x - z matters, here 0.2 + 0.3 = 0.5. Keeping x at 0.9 therefore means z
    // has to become 0.4; for y = -pi/2 the sum x + z counts instead.
    EXPECT_FLOAT_EQ(previous.x, 0.9f);
    EXPECT_NEAR(previous.y, sign * kPi / 2, 1e-6f);
    Mat reference;
    referenceEuler(0.2, sign * kPi / 2, -0.3, reference);
    expectMatrix(Matrix3FromEuler(previous), reference, 1e-5);
  }
}

// Matrices within float noise of gimbal lock, as they come from quaternions,
// still give angles that rebuild them.
TEST(QuaternionConversionTest, NearGimbalLockAnglesRebuildTheMatrix) {
  // Distances of y from the lock, from exact to well clear of it. Close in, cos(y) is about as
  // small as the rounding error, so x and z cannot be recovered reliably and only the rebuilt
  // matrix is compared.
  const float offsets[] = {0.0f, 1e-7f, 1e-6f, 1e-5f, 1e-4f, 1e-3f, 5e-3f, 2e-2f};
  const float sides[][2] = {{0.0f, 0.5f}, {0.4f, -0.9f}, {-2.0f, 2.5f}, {3.0f, 0.1f}};
  for (float sign : {1.0f, -1.0f}) {
    for (float offset : offsets) {
      for (const auto& side : sides) {
        const Vector3 e{side[0], sign * (kPi / 2 - offset), side[1]};
        SCOPED_TRACE(testing::Message() << e.x << " " << e.y << " " << e.z);
        Mat reference;
        referenceEuler(e.x, e.y, e.z, reference);
        const Matrix3 forms[2] = {Matrix3FromEuler(e), Matrix3FromQuaternion(QuaternionFromEuler(e))};
        for (const Matrix3& m : forms) {
          // Starts once from zero and once from the true angles, as the previous value affects the
          // result.
          for (const Vector3& previous : {Vector3(), e}) {
            Vector3 out = previous;
            EulerFromMatrix3(m, &out);
            expectMatrix(Matrix3FromEuler(out), reference, 2e-5);
          }
        }
      }
    }
  }
}

TEST(QuaternionConversionTest, AxisAngleTable) {
  struct Row {
    Vector3 axis;
    float angle;
  };
  // The axes need not have unit length, so the conversion has to normalise them; the reference
  // formula gets them already divided by their length.
  const Row rows[] = {
      {{0, 0, 1}, 0.5f}, {{1, 1, 0}, 2.0f}, {{-1, 2, 3}, -1.0f}, {{0, 3, 0}, kPi}, {{1, 0, 0}, 0.0f},
  };
  for (const Row& row : rows) {
    const Quaternion q = QuaternionFromAxisAngle(row.axis, row.angle);
    const float l = row.axis.length();
    Mat reference;
    referenceAxisAngle(row.axis.x / l, row.axis.y / l, row.axis.z / l, row.angle, reference);
    expectMatrix(Matrix3FromQuaternion(q), reference, 2e-6);
    Vector3 axis;
    float angle = 0;
    QuaternionToAxisAngle(q, &axis, &angle);
    // The angle comes back without a sign: -1 about an axis is returned as 1 about the opposite
    // axis, hence the flipped signs below.
    EXPECT_NEAR(angle, std::fabs(row.angle), 1e-5f);
    if (row.angle != 0.0f) {
      const float sign = row.angle < 0 ? -1.0f : 1.0f;
      EXPECT_NEAR(axis.x, sign * row.axis.x / l, 1e-5f);
      EXPECT_NEAR(axis.z, sign * row.axis.z / l, 1e-5f);
    } else {
      // No turn means no direction, so the axis is zero and callers must not normalise it blindly.
      EXPECT_TRUE(axis.IsZero());
    }
  }
  // A zero axis cannot be normalised; the result is the identity, whatever the angle.
  EXPECT_TRUE(QuaternionFromAxisAngle({0, 0, 0}, 1.0f).IsIdentity());
  EXPECT_TRUE(QuaternionFromAxisAngleXyz(0, 0, 0, 1.0f).IsIdentity());
}

TEST(QuaternionTest, NormalizeAndIdentity) {
  // A zero quaternion has no direction to keep, so normalising it yields the identity instead of
  // dividing by zero.
  Quaternion q{0, 0, 0, 0};
  q.Normalize();
  EXPECT_TRUE(q.IsIdentity());
  q = {2, 0, 0, 0};
  q.Normalize();
  EXPECT_TRUE(q.IsIdentity());
  q = {1.000004f, 0, 0, 0};  // inside the unit window: only w is clamped
  q.Normalize();
  EXPECT_TRUE(q.IsIdentity());
  // The length is 5, so 3 and 4 become 0.6 and 0.8.
  q = {0, 3, 0, 4};
  q.Normalize();
  EXPECT_FLOAT_EQ(q.x, 0.6f);
  EXPECT_FLOAT_EQ(q.z, 0.8f);
  EXPECT_TRUE(Quaternion(1, 0, 0, 0).IsNear({1, 0, 0, 0}, 0.0f));
  // The tolerance is inclusive: 0 accepts equal components only, and 0.1 below accepts a
  // difference of 0.1.
  EXPECT_FALSE(Quaternion(1, 0, 0, 0).IsNear({1, 1e-7f, 0, 0}, 0.0f));
  EXPECT_TRUE(Quaternion(1, 0, 0, 0).IsNear({1, 0.1f, 0, 0}, 0.1f));
}

TEST(QuaternionTest, ProductsAndRotation) {
  const Quaternion a = QuaternionFromAxisAngle({0, 0, 1}, kPi / 2);
  const Quaternion b = QuaternionFromAxisAngle({1, 0, 0}, kPi / 2);
  Vector3 v{1, 0, 0};
  a.RotateVector(&v);
  EXPECT_NEAR(v.x, 0, 1e-6f);
  EXPECT_NEAR(v.y, 1, 1e-6f);
  // a b applies b first: x stays x under b, then turns to y.
  Quaternion ab;
  ab.SetProduct(a, b);
  Vector3 w;
  ab.GetRotatedVector({0, 1, 0}, &w);  // b: y -> z; a: z -> z
  EXPECT_NEAR(w.z, 1, 1e-6f);
  Quaternion m = a;
  // Multiply puts the argument on the right, PreMultiply on the left; starting from a and from b
  // respectively, both must give a b.
  m.Multiply(b);
  expectSameRotation(m, ab, 1e-7f);
  Quaternion p = b;
  p.PreMultiply(a);
  expectSameRotation(p, ab, 1e-7f);
  Quaternion c;
  // For unit quaternions the conjugate is the inverse, so multiplying a b by the conjugate of b on
  // the right leaves a.
  c.SetProductConjugate(ab, b);
  expectSameRotation(c, a, 1e-6f);
  Quaternion d = ab;
  d.MultiplyConjugate(b);
  expectSameRotation(d, a, 1e-6f);
}

TEST(QuaternionTest, PowerLogAndExp) {
  const Quaternion q = QuaternionFromAxisAngle({1, 2, 2}, 1.2f);
  Quaternion p;
  p.SetPower(q, 1.0f);
  expectSameRotation(p, q, 1e-6f);
  // A power scales the angle and keeps the axis: 1.2 to the half gives 0.6.
  p.SetPower(q, 0.5f);
  Vector3 axis;
  float angle = 0;
  QuaternionToAxisAngle(p, &axis, &angle);
  EXPECT_NEAR(angle, 0.6f, 1e-5f);
  p.SetPower(Quaternion(), 3.0f);
  EXPECT_TRUE(p.IsIdentity());

  Quaternion l;
  l.SetLog(q);
  EXPECT_FLOAT_EQ(l.w, 0.0f);
  Quaternion e;
  e.SetExp(l);
  expectSameRotation(e, q, 1e-6f);
  // The identity has no axis to divide out, so its logarithm must come out as zero, not NaN.
  l.SetLog(Quaternion());
  EXPECT_FLOAT_EQ(l.w, 0.0f);
  EXPECT_FLOAT_EQ(l.x, 0.0f);
  e.SetExp({5, 0, 0, 0});  // w is ignored
  EXPECT_TRUE(e.IsIdentity());
}

TEST(QuaternionTest, SlerpEndpointsAndConstantRate) {
  const Quaternion a = QuaternionFromAxisAngle({0, 1, 0}, 0.3f);
  const Quaternion b = QuaternionFromAxisAngle({1, 1, 0}, 2.1f);
  Quaternion s;
  s.SetSlerp(a, b, 0.0f, true);
  expectSameRotation(s, a, 1e-6f);
  s.SetSlerp(a, b, 1.0f, true);
  expectSameRotation(s, b, 1e-6f);
  // The angle from a grows linearly with t.
  Quaternion whole;
  // The rotation that leads from a to b; its angle is the whole distance to be covered.
  whole.SetProductConjugate(b, a);
  Vector3 axis;
  float total = 0;
  QuaternionToAxisAngle(whole, &axis, &total);
  // At t = 0.25 a quarter of the distance must be covered. A normalised linear blend would pass at
  // 0.5 but drift from this at the other values.
  for (float t : {0.1f, 0.25f, 0.5f, 0.8f}) {
    s.SetSlerp(a, b, t, true);
    Quaternion part;
    part.SetProductConjugate(s, a);
    float angle = 0;
    QuaternionToAxisAngle(part, &axis, &angle);
    EXPECT_NEAR(angle, t * total, 2e-5f) << t;
  }

  // An exact half turn: w = 0, so neither sign of b is nearer.
  const Quaternion halfTurn{0, 0, 0, 1};
  // Both ways round are equally long; the expected one follows b as given, a quarter turn about
  // +z.
  s.SetSlerp(Quaternion(), halfTurn, 0.5f, true);
  expectSameRotation(s, QuaternionFromAxisAngle({0, 0, 1}, kPi / 2), 1e-6f);
  // b = -a is the same rotation: the shortest path stays at a.
  s.SetSlerp(a, a.negated(), 0.5f, true);
  // Components are compared directly, so the result must also keep the sign of a, not merely the
  // same rotation.
  EXPECT_NEAR(s.w, a.w, 1e-6f);
  EXPECT_NEAR(s.y, a.y, 1e-6f);
  // Nearly equal inputs take the linear form.
  s.SetSlerp(a, a, 0.5f, false);
  // Dividing by the sine of the zero angle between the inputs would give NaN and fail these
  // checks.
  expectSameRotation(s, a, 1e-6f);
}

TEST(QuaternionTest, SquadEndpoints) {
  const Quaternion q0 = QuaternionFromAxisAngle({0, 0, 1}, 0.0f);
  const Quaternion q1 = QuaternionFromAxisAngle({0, 0, 1}, 0.4f);
  const Quaternion q2 = QuaternionFromAxisAngle({0, 1, 1}, 0.9f);
  const Quaternion q3 = QuaternionFromAxisAngle({1, 0, 1}, 1.5f);
  Quaternion s;
  // The curve runs from the first argument to the fourth; the two in between only bend it and are
  // not reached at either end.
  s.SetSquad(q0, q1, q2, q3, 0.0f);
  expectSameRotation(s, q0, 1e-6f);
  s.SetSquad(q0, q1, q2, q3, 1.0f);
  expectSameRotation(s, q3, 1e-6f);
  s.SetSquad(q0, q0, q0, q0, 0.5f);
  expectSameRotation(s, q0, 1e-6f);
}

TEST(QuaternionTest, CompareTable) {
  struct Row {
    Quaternion a;
    Quaternion b;
    // -1 puts a before b, 1 puts it after. The direction differs by component: a larger w sorts
    // first, but with equal w a larger x sorts after. Without a shared sign magnitudes decide, so
    // w = -1 comes before w = 0.5.
    int answer;
  };
  const Row rows[] = {
      {{1, 0, 0, 0}, {1, 0, 0, 0}, 0},
      {{1, 0, 0, 0}, {0.5f, 0.5f, 0, 0}, -1},     // shared positive w: larger w first
      {{0.5f, 0.5f, 0, 0}, {1, 0, 0, 0}, 1},
      {{0.5f, 0.6f, 0, 0}, {0.5f, 0.5f, 0, 0}, 1},  // then larger x after
      {{-1, 0, 0, 0}, {0.5f, 0.5f, 0, 0}, -1},    // no shared sign: magnitudes
      {{0, -0.6f, 0, 0}, {0, 0, 0.5f, 0}, 1},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Quaternion::Compare(row.a, row.b), row.answer)
        << row.a.w << " " << row.a.x << " vs " << row.b.w << " " << row.b.x;
  }
}

TEST(QuaternionTest, StreamWritesWFirst) {
  BinaryStreamWriter writer;
  EXPECT_EQ(Quaternion(1, 0.5f, -0.25f, 2).Write(writer), kOk);
  const std::vector<std::uint8_t> bytes = writer.takeBytes();
  ASSERT_EQ(bytes.size(), 16u);
  // Floats are stored low byte first, so the top byte of w is at offset 3.
  EXPECT_EQ(bytes[3], 0x3F);  // 1.0f = 0x3F800000
  EXPECT_EQ(bytes[2], 0x80);
  MemoryStreamReader reader(bytes.data(), bytes.size());
  Quaternion q{0, 0, 0, 0};
  EXPECT_EQ(q.Read(reader), kOk);
  EXPECT_TRUE(q.exactlyEquals({1, 0.5f, -0.25f, 2}));
  // Twelve bytes hold three of the four floats, so the last one is missing.
  MemoryStreamReader shortReader(bytes.data(), 12);
  EXPECT_EQ(q.Read(shortReader), kReadFailed);
}

}  // namespace
}  // namespace kestrane
