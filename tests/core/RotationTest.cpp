/*
 * Exercises a rotation that keeps up to three forms of one value, quaternion, matrix and Euler
 * angles, with a flag for each form that is out of date. A setter writes some forms and marks the
 * rest stale; a reader brings the form it needs up to date, even on a const object, so merely
 * looking at a rotation can change its flags. The tests therefore build fresh sources through
 * fromEuler and fromAxisAngle, which leave different forms current. Results are mostly compared
 * through their axes, and the last tests cover the stream record, whose shape depends on which
 * form is current.
 */
#include "core/Rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "core/BinaryStream.h"

namespace kestrane {
namespace {

// A set bit means that the form must be recomputed before use, so a flag value of 0 means that all
// three are current.
constexpr std::uint8_t kQ = Rotation::kQuaternionStale;
constexpr std::uint8_t kM = Rotation::kMatrixStale;
constexpr std::uint8_t kE = Rotation::kEulerStale;

void expectVector(const Vector3& v, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

// Compares the turned axes, not the stored numbers: q and -q are the same rotation, and different
// Euler triples can describe one orientation.
void expectSameRotation(const Rotation& a, const Rotation& b, float tol = 1e-5f) {
  for (int i = 0; i < 3; ++i) {
    const Vector3 u = a.GetAxis(i);
    const Vector3 v = b.GetAxis(i);
    expectVector(u, v.x, v.y, v.z, tol);
  }
}

// Leaves only the Euler angles current.
Rotation fromEuler(float x, float y, float z) {
  Rotation r;
  r.SetEulerAngles(x, y, z);
  return r;
}

// Leaves only the quaternion current. The axis need not have unit length; callers pass vectors
// such as {1, 2, 3}.
Rotation fromAxisAngle(Vector3 axis, float angle) {
  Rotation r;
  r.SetAxisAngle(axis, angle);
  return r;
}

TEST(RotationTest, NewRotationIsTheIdentity) {
  const Rotation r;
  // No form has been written yet, so every bit is set, and the readers below must still answer the
  // identity.
  EXPECT_EQ(r.staleFlags(), 255);
  EXPECT_TRUE(r.IsIdentity());
  EXPECT_FLOAT_EQ(r.GetAngle(), 0.0f);
  Vector3 e{9, 9, 9};
  r.GetEulerAngles(&e);
  EXPECT_TRUE(e.IsZero());
  EXPECT_TRUE(r.matrix().IsIdentity());
}

TEST(RotationTest, ZeroEulerAnglesGiveTheIdentityForms) {
  // Starts from a real turn, so that the zero angles have something to overwrite.
  Rotation r = fromAxisAngle({1, 2, 3}, 1.0f);
  r.SetEulerAngles(0, 0, 0);
  // Zero angles make the quaternion known as well, so it is current without having been computed
  // from the angles; only the matrix is left stale.
  EXPECT_EQ(r.staleFlags(), kM);
  EXPECT_TRUE(r.quaternion().IsIdentity());
  EXPECT_TRUE(r.IsIdentity());
}

TEST(RotationTest, QuarterTurnAboutY) {
  const Rotation r = fromEuler(0, kPi / 2, 0);
  expectVector(r.GetZAxis(), 1, 0, 0);
  expectVector(r.GetXAxis(), 0, 0, -1);
  Vector3 v{1, 0, 0};
  r.RotateVector(&v);
  expectVector(v, 0, 0, -1);
}

// Which forms each setter leaves current.
TEST(RotationTest, StaleFlagsAfterEachSetter) {
  // One setter call with the exact flags expected after it.
  struct Row {
    const char* name;
    std::function<void(Rotation&)> apply;
    std::uint8_t stale;
  };
  const Quaternion q = QuaternionFromAxisAngle({0, 1, 0}, 0.5f);
  // Reading a form brings it up to date, so every row gets a fresh source.
  Rotation other;
  // A setter normally leaves just the form it wrote current. An identity quaternion or matrix is
  // the exception: both the quaternion and the Euler angles become current and only the matrix
  // stays stale. Assign takes over the state of its source, which here has only Euler angles. The
  // lambdas hold other by reference, so they see the value that the loop gives it before each
  // call.
  const Row rows[] = {
      {"SetQuaternion", [&](Rotation& r) { r.SetQuaternion(q); }, kM | kE},
      {"SetQuaternion identity", [](Rotation& r) { r.SetQuaternion(Quaternion()); }, kM},
      {"SetMatrix", [&](Rotation& r) { r.SetMatrix(Matrix3FromQuaternion(q)); }, kQ | kE},
      {"SetMatrix identity", [](Rotation& r) { r.SetMatrix(Matrix3()); }, kM},
      {"SetAxes", [](Rotation& r) { r.SetAxes({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}); }, kQ | kE},
      {"SetEulerAngles", [](Rotation& r) { r.SetEulerAngles(0.1f, 0, 0); }, kQ | kM},
      {"SetEulerVector", [](Rotation& r) { r.SetEulerVector({0, 0.1f, 0}); }, kQ | kM},
      {"SetAxisAngle", [](Rotation& r) { r.SetAxisAngle({0, 0, 1}, 1); }, kM | kE},
      {"SetQuaternionSlerp", [&](Rotation& r) { r.SetQuaternionSlerp(Quaternion(), q, 0.5f); }, kM | kE},
      {"SetBetweenVectors", [](Rotation& r) { r.SetBetweenVectors({1, 0, 0}, {0, 1, 0}); }, kM | kE},
      {"SetScaledAngle", [&](Rotation& r) { r.SetScaledAngle(other, 0.5f); }, kM | kE},
      {"Assign", [&](Rotation& r) { r.Assign(other); }, kQ | kM},
      {"SetProduct", [&](Rotation& r) { r.SetProduct(other, other); }, kM | kE},
      {"PostMultiply", [&](Rotation& r) { r.PostMultiply(other); }, kM | kE},
      {"SetInverse of euler", [&](Rotation& r) { r.SetInverse(other); }, kM | kE},
      {"SetInterpolatedTurns",
       [&](Rotation& r) { r.SetInterpolatedTurns(Rotation(), other, 0.5f); }, kM | kE},
  };
  for (const Row& row : rows) {
    // The target starts with a current quaternion, so a setter that forgot to mark it stale would
    // show up in the flags.
    Rotation r = fromAxisAngle({1, 0, 0}, 0.7f);
    other = fromEuler(0.1f, 0.2f, 0.3f);
    row.apply(r);
    EXPECT_EQ(r.staleFlags(), row.stale) << row.name;
  }
}

TEST(RotationTest, SetQuaternionKeepsAnEqualCurrentValue) {
  const Quaternion q = QuaternionFromAxisAngle({0, 1, 0}, 0.5f);
  Rotation r;
  r.SetQuaternion(q);
  // With the two updates all three forms are current. Setting the same quaternion again must then
  // keep the derived forms instead of marking them stale.
  r.UpdateMatrix();
  r.UpdateEulerAngles();
  EXPECT_EQ(r.staleFlags(), 0);
  r.SetQuaternion(q);
  EXPECT_EQ(r.staleFlags(), 0);
  // Has length 2, so a setter that normalised its input would give w = 1.
  const Quaternion unnormalised{2, 0, 0, 0};
  r.SetQuaternion(unnormalised);
  EXPECT_FLOAT_EQ(r.quaternion().w, 2.0f);  // copied unchanged
}

TEST(RotationTest, FormsAgreeOverATableOfAngles) {
  const Vector3 table[] = {{0.3f, 0.2f, 0.1f}, {-2.0f, 1.2f, 0.4f}, {0, kPi / 2, 0.5f}, {1, -kPi / 2, 0}};
  for (const Vector3& e : table) {
    const Rotation byEuler = fromEuler(e.x, e.y, e.z);
    Rotation byQuaternion;
    byQuaternion.SetQuaternion(byEuler.quaternion());
    Rotation byMatrix;
    byMatrix.SetMatrix(byEuler.matrix());
    expectSameRotation(byQuaternion, byEuler);
    expectSameRotation(byMatrix, byEuler);
    // Euler angles recovered from the matrix rebuild the same rotation.
    const Rotation recovered = fromEuler(byMatrix.eulerAngles().x, byMatrix.eulerAngles().y,
                                         byMatrix.eulerAngles().z);
    // The recovered angles are checked by the rotation they build, since they need not be the
    // angles that went in.
    expectSameRotation(recovered, byEuler);
    EXPECT_TRUE(byQuaternion.IsNear(byEuler, 1e-3f));
    EXPECT_TRUE(byMatrix.IsNear(byEuler, 1e-3f));
  }
}

TEST(RotationTest, ProductsFollowTheirOrder) {
  const Rotation a = fromAxisAngle({0, 0, 1}, kPi / 2);  // x -> y
  const Rotation b = fromAxisAngle({1, 0, 0}, kPi / 2);  // y -> z
  Rotation product;
  // The vector x goes to y under a and on to z under b. In the opposite order b, which turns about
  // x, would leave it alone and a would end at y.
  product.SetProduct(b, a);  // a first, then b
  Vector3 v{1, 0, 0};
  product.RotateVector(&v);
  expectVector(v, 0, 0, 1);

  Rotation pre = a;
  pre.PreMultiply(b);  // b applied after a
  expectSameRotation(pre, product);
  Rotation post = b;
  post.PostMultiply(a);  // a applied first
  expectSameRotation(post, product);

  // A rotation that was never set has no current form, yet must act as a neutral factor on either
  // side and with itself.
  Rotation identity;
  Rotation copy;
  copy.SetProduct(identity, a);
  expectSameRotation(copy, a);
  copy.SetProduct(a, identity);
  expectSameRotation(copy, a);
  copy.SetProduct(identity, identity);
  EXPECT_TRUE(copy.IsIdentity());

  Rotation pq = a;
  pq.PreMultiplyQuaternion(b.quaternion());
  expectSameRotation(pq, product);
  // The value is b a at this point, so multiplying by the inverse of a on the right leaves b.
  pq.MultiplyInverseQuaternion(a.quaternion());
  expectSameRotation(pq, b);
}

TEST(RotationTest, InversesAndDifferences) {
  const Rotation r = fromEuler(0.4f, -0.3f, 1.1f);
  // Each pass gives the source a different current form, because the inverse has to work from
  // whichever form it finds.
  for (int variant = 0; variant < 3; ++variant) {
    Rotation source;
    // The first pass copies r while its angles are its only current form. The later passes read
    // its quaternion and matrix, which brings those up to date too.
    if (variant == 0) source = r;                              // Euler current
    if (variant == 1) source.SetQuaternion(r.quaternion());    // quaternion current
    if (variant == 2) source.SetMatrix(r.matrix());            // matrix current
    Rotation inverse;
    inverse.SetInverse(source);
    Rotation back = inverse;
    // Gives inverse(source) * source, which must be close to no turn at all.
    back.PostMultiply(source);
    EXPECT_TRUE(back.IsNearIdentity(1e-3f)) << variant;
    Rotation inverted = source;
    inverted.Invert();
    expectSameRotation(inverted, inverse);
    Vector3 v{0.3f, -1, 2};
    inverse.RotateVector(&v);
    source.RotateVector(&v);
    expectVector(v, 0.3f, -1, 2, 1e-5f);
  }
  const Rotation a = fromAxisAngle({0, 1, 0}, 0.9f);
  const Rotation b = fromAxisAngle({1, 0, 1}, 0.4f);
  Rotation d;
  // Multiplying the difference by b on the right must therefore give a back.
  d.SetDifference(a, b);  // a inverse(b)
  Rotation again = d;
  again.PostMultiply(b);
  expectSameRotation(again, a);
  Rotation m = a;
  m.MultiplyInverse(b);
  expectSameRotation(m, d);
  Rotation qd;
  qd.SetQuaternionDifference(a.quaternion(), b.quaternion());
  expectSameRotation(qd, d);
  // With the identity on the left only the inverse of b remains.
  qd.SetQuaternionDifference(Quaternion(), b.quaternion());
  Rotation binv;
  binv.SetInverse(b);
  expectSameRotation(qd, binv);
  qd.SetQuaternionDifference(Quaternion(), Quaternion());
  EXPECT_TRUE(qd.IsIdentity());
  Rotation identity;
  identity.Invert();
  // Inverting a rotation that was never set writes the identity as quaternion and angles, leaving
  // only the matrix stale.
  EXPECT_EQ(identity.staleFlags(), kM);
}

TEST(RotationTest, SetBetweenVectorsTurnsAIntoB) {
  struct Row {
    Vector3 a;
    Vector3 b;
  };
  // Besides ordinary pairs the rows hold equal and exactly opposite directions. Opposite vectors
  // have no single turning axis, since their cross product is zero, so the test checks only where
  // a lands.
  const Row rows[] = {
      {{1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}, {-2, 0.5f, 1}}, {{0, 0, 1}, {0, 0, 1}}, {{1, 0, 0}, {-1, 0, 0}},
      {{0, 0, 2}, {0, 0, -1}}, {{0, 1, 0}, {0, -3, 0}},
  };
  for (const Row& row : rows) {
    Rotation r;
    r.SetBetweenVectors(row.a, row.b);
    Vector3 v = row.a;
    r.RotateVector(&v);
    // Turning keeps the length, so the target is the direction of b at the length of a. For a =
    // {0, 0, 2} and b = {0, 0, -1} the factor is 2 / 1 and the result {0, 0, -2}.
    const Vector3 expected = row.b.times(row.a.length() / row.b.length());
    expectVector(v, expected.x, expected.y, expected.z, 2e-6f);
  }
  Rotation same;
  // Parallel vectors of different length need no turn.
  same.SetBetweenVectors({1, 1, 0}, {2, 2, 0});
  EXPECT_TRUE(same.IsNearIdentity(1e-6f));
}

TEST(RotationTest, AlignAxisAndScaledAngle) {
  Rotation r = fromEuler(0.2f, 0.5f, -0.4f);
  // Index 2 is the z axis; the target direction need not have unit length.
  r.AlignAxis(2, {0, 3, 0});
  expectVector(r.GetZAxis(), 0, 1, 0, 2e-6f);

  const Rotation turn = fromAxisAngle({0, 0, 1}, 1.2f);
  Rotation half;
  half.SetScaledAngle(turn, 0.5f);
  EXPECT_NEAR(half.GetAngle(), 0.6f, 1e-5f);
  Vector3 axis;
  float angle = 0;
  half.GetAxisAngle(&axis, &angle);
  expectVector(axis, 0, 0, 1);
}

TEST(RotationTest, InterpolatedTurnsKeepWholeTurns) {
  const Rotation a = fromEuler(0, 0, 0);
  // Two whole turns about z. As orientations both ends are the same, so a plain slerp between
  // their quaternions would stay at the identity; the turns survive only in the Euler angles.
  const Rotation b = fromEuler(0, 0, 4 * kPi);
  Rotation r;
  // A quarter of 4 pi is a half turn.
  r.SetInterpolatedTurns(a, b, 0.25f);
  expectSameRotation(r, fromAxisAngle({0, 0, 1}, kPi));
  EXPECT_NEAR(r.GetAngle(), kPi, 1e-5f);
  // Half of 4 pi is one full turn. Its quaternion has w = cos(pi) = -1, where the identity has w =
  // 1.
  r.SetInterpolatedTurns(a, b, 0.5f);
  EXPECT_NEAR(r.quaternion().w, -1.0f, 1e-5f);  // a full turn, not the identity quaternion
  r.SetInterpolatedTurns(a, b, 0.125f);
  expectSameRotation(r, fromAxisAngle({0, 0, 1}, kPi / 2));
  // Within a turn it is the plain slerp.
  const Rotation c = fromEuler(0, 0, 1.0f);
  // One radian is less than a turn, so halfway is 0.5.
  r.SetInterpolatedTurns(a, c, 0.5f);
  expectSameRotation(r, fromEuler(0, 0, 0.5f));
}

TEST(RotationTest, IdentityNearAndEquality) {
  EXPECT_TRUE(fromEuler(0.001f, 0, 0).IsNearIdentity(0.01f));
  EXPECT_FALSE(fromEuler(0.1f, 0, 0).IsNearIdentity(0.01f));
  EXPECT_TRUE(fromAxisAngle({0, 1, 0}, 0.001f).IsNearIdentity(0.01f));
  // Lacks 0.001 of a full turn, so its w is close to -1, and it must still count as near the
  // identity.
  EXPECT_TRUE(fromAxisAngle({0, 1, 0}, kTwoPi - 0.001f).IsNearIdentity(0.01f));
  EXPECT_FALSE(fromAxisAngle({0, 1, 0}, 0.5f).IsNearIdentity(0.01f));
  EXPECT_TRUE(fromAxisAngle({0, 1, 0}, 0.5f).IsNear(fromAxisAngle({0, 1, 0}, 0.505f), 0.01f));
  EXPECT_FALSE(fromAxisAngle({0, 1, 0}, 0.5f).IsNear(fromAxisAngle({0, 1, 0}, 0.6f), 0.01f));

  EXPECT_TRUE(fromEuler(0.1f, 0.2f, 0.3f).Equals(fromEuler(0.1f, 0.2f, 0.3f)));
  // Equals has no tolerance: a difference of 0.00001 in one angle is enough.
  EXPECT_FALSE(fromEuler(0.1f, 0.2f, 0.3f).Equals(fromEuler(0.1f, 0.2f, 0.30001f)));
  Rotation m1;
  // Both values have only a current matrix, so the comparison has to work on that form.
  m1.SetMatrix(fromEuler(0.1f, 0.2f, 0.3f).matrix());
  Rotation m2;
  m2.SetMatrix(fromEuler(0.1f, 0.2f, 0.3f).matrix());
  EXPECT_TRUE(m1.Equals(m2));
  EXPECT_EQ(m1.staleFlags(), kQ | kE);  // compared by matrix, nothing recomputed
  EXPECT_TRUE(fromAxisAngle({1, 0, 0}, 1).Equals(fromAxisAngle({1, 0, 0}, 1)));
  EXPECT_EQ(Rotation::Compare(fromEuler(0.1f, 0, 0), fromEuler(0.2f, 0, 0)), -1);
  EXPECT_EQ(Rotation::Compare(fromEuler(0.1f, 0, 0), fromEuler(0.1f, 0, 0)), 0);
  EXPECT_EQ(Rotation::Compare(fromAxisAngle({1, 0, 0}, 1), fromAxisAngle({1, 0, 0}, 1)), 0);
}

TEST(RotationTest, VectorTransformsUseTheSameRotation) {
  Rotation r;
  r.SetMatrix(fromEuler(0.5f, -0.2f, 0.9f).matrix());  // only the matrix is current
  Vector3 byMatrix{1, 2, 3};
  r.RotateVector(&byMatrix);
  // Turning a vector used the current matrix and left the other two forms stale.
  EXPECT_EQ(r.staleFlags(), kQ | kE);
  Rotation q;
  q.SetQuaternion(r.quaternion());
  Vector3 byQuaternion{1, 2, 3};
  q.RotateVector(&byQuaternion);
  expectVector(byQuaternion, byMatrix.x, byMatrix.y, byMatrix.z, 2e-6f);
  Vector3 t;
  q.TransformVector({1, 2, 3}, &t);
  expectVector(t, byMatrix.x, byMatrix.y, byMatrix.z, 2e-6f);
  Vector3 back;
  q.InverseTransformVector(t, &back);
  expectVector(back, 1, 2, 3, 5e-6f);
  // Forward and back again in place, so the vector must return to where it was.
  q.TransformVectorInPlace(&back);
  q.InverseTransformVectorInPlace(&back);
  expectVector(back, 1, 2, 3, 5e-6f);
  Vector3 about;
  // The offset from the centre, {1, 0, 0}, turns to {0, 1, 0}; adding the centre {1, 1, 0} gives
  // {1, 2, 0}.
  fromAxisAngle({0, 0, 1}, kPi / 2).RotateAboutPoint({2, 1, 0}, {1, 1, 0}, &about);
  expectVector(about, 1, 2, 0);
  // The axes are numbered 0 to 2; an index of 3 answers the zero vector.
  expectVector(r.GetAxis(3), 0, 0, 0);
}

// Gives the stream record of a rotation; the write itself must succeed.
std::vector<std::uint8_t> written(const Rotation& r) {
  BinaryStreamWriter writer;
  EXPECT_EQ(r.Write(writer), kOk);
  return writer.takeBytes();
}

TEST(RotationStreamTest, WritesEulerWhenCurrentElseQuaternion) {
  const std::vector<std::uint8_t> euler = written(fromEuler(0.1f, 0.2f, 0.3f));
  // One flag byte and three floats, 1 + 12. The quaternion record below has four floats, 1 + 16.
  ASSERT_EQ(euler.size(), 13u);
  EXPECT_EQ(euler[0], 0x01);
  const std::vector<std::uint8_t> quaternion = written(fromAxisAngle({0, 1, 0}, 0.5f));
  ASSERT_EQ(quaternion.size(), 17u);
  EXPECT_EQ(quaternion[0], 0x02);
  Rotation byMatrix;
  // A rotation known only by its matrix is written as a quaternion; the matrix itself is not
  // streamed.
  byMatrix.SetMatrix(fromEuler(0.1f, 0.2f, 0.3f).matrix());
  EXPECT_EQ(written(byMatrix)[0], 0x02);
}

TEST(RotationStreamTest, RoundTrips) {
  const Rotation sources[] = {fromEuler(0.1f, 0.2f, 0.3f), fromAxisAngle({1, 1, 0}, -2.0f), Rotation()};
  for (const Rotation& source : sources) {
    const std::vector<std::uint8_t> bytes = written(source);
    MemoryStreamReader reader(bytes.data(), bytes.size());
    // Starts from another value, so that reading has to replace it.
    Rotation r = fromEuler(1, 1, 1);
    EXPECT_EQ(r.Read(reader), kOk);
    EXPECT_TRUE(r.Equals(source));
    expectSameRotation(r, source);
  }
}

TEST(RotationStreamTest, RecordWithBothPartsAndWithNeither) {
  BinaryStreamWriter writer;
  // The three flags say that Euler angles and a quaternion both follow, in that order. Both
  // describe the same half-radian turn.
  EXPECT_EQ(writer.WritePackedBools3(true, true, false), kOk);
  EXPECT_EQ(Vector3(0, 0, 0.5f).Write(writer), kOk);
  EXPECT_EQ(QuaternionFromAxisAngle({0, 0, 1}, 0.5f).Write(writer), kOk);
  // A second record right behind the first; the same reader goes on to it.
  EXPECT_EQ(writer.WritePackedBools3(false, false, false), kOk);
  const std::vector<std::uint8_t> bytes = writer.takeBytes();
  MemoryStreamReader reader(bytes.data(), bytes.size());
  Rotation r;
  EXPECT_EQ(r.Read(reader), kOk);
  // After a record with both parts only the matrix is stale. The mask keeps the three form bits
  // and ignores the others.
  EXPECT_EQ(r.staleFlags() & 7, kM);
  expectSameRotation(r, fromEuler(0, 0, 0.5f));
  // A record with neither part reads as the identity, whatever was there.
  Rotation old = fromEuler(0.7f, 0.1f, 0.2f);
  EXPECT_EQ(old.Read(reader), kOk);
  EXPECT_TRUE(old.IsIdentity());
  EXPECT_EQ(old.staleFlags(), kM);
}

TEST(RotationStreamTest, TruncatedRecordsFail) {
  const std::vector<std::uint8_t> sets[] = {written(fromEuler(0.1f, 0.2f, 0.3f)),
                                            written(fromAxisAngle({1, 1, 0}, -2.0f))};
  for (const std::vector<std::uint8_t>& bytes : sets) {
    // Cuts the record at every shorter length, from no bytes at all to one byte missing.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      MemoryStreamReader reader(bytes.data(), cut);
      Rotation r = fromEuler(0.5f, 0.5f, 0.5f);
      EXPECT_EQ(r.Read(reader), kReadFailed) << cut;
      // A failed read never leaves stale angles as the value.
      EXPECT_NE(r.staleFlags(), 255);
    }
  }
}

}  // namespace
}  // namespace kestrane
