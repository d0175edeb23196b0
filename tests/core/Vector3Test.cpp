/*
 * Checks scalar helpers, vectors of two to four components, matrix products, angles and the binary
 * stream form against values worked out by hand. Many tests walk a local table of inputs and
 * expected results, while others reuse one vector through a chain of calls, so a step there may
 * start from what the previous one left. The tests share no state with each other and can run in
 * any order. Integers filled into the matrices in sequence make each expected sum show which
 * elements were used.
 */
#include "core/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/BinaryStream.h"

namespace kestrane {
namespace {

// A zero tolerance does not mean exact equality: EXPECT_FLOAT_EQ accepts a gap of up to 4 units in
// the last place. That allowance is tiny near zero, so results that come from cancellation should
// pass an explicit tol.
void expectVector(const Vector3& v, float x, float y, float z, float tol = 0.0f) {
  if (tol == 0.0f) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
  } else {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
  }
}

TEST(ScalarTest, ToleranceTestsAreStrict) {
  EXPECT_TRUE(FloatsEqual(1.0f, 1.0f));
  EXPECT_FALSE(FloatsEqual(NAN, NAN));
  EXPECT_TRUE(FloatInsideTolerance(0.09f, 0.1f));
  EXPECT_FALSE(FloatInsideTolerance(0.1f, 0.1f));
  EXPECT_TRUE(FloatOutsideTolerance(-0.1f, 0.1f));
  EXPECT_TRUE(FloatsWithinTolerance(1.0f, 1.05f, 0.1f));
  // 1.0, 1.5 and 0.5 are exact in binary, so this is a true tie, and a gap equal to the tolerance
  // counts as different.
  EXPECT_FALSE(FloatsWithinTolerance(1.0f, 1.5f, 0.5f));
  EXPECT_TRUE(FloatsDiffer(1.0f, 1.5f, 0.5f));
  EXPECT_FLOAT_EQ(MaxFloat(2.0f, 3.0f), 3.0f);
  float v = 5.0f;
  ClampFloat(&v, 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(v, 1.0f);
  double d = -5.0;
  ClampDouble(&d, 0.0, 1.0);
  EXPECT_DOUBLE_EQ(d, 0.0);
}

TEST(ScalarTest, FloatToIntSaturates) {
  EXPECT_EQ(saturatingTruncate(NAN), 0);
  EXPECT_EQ(saturatingTruncate(INFINITY), 2147483647);
  // Written as a subtraction because 2147483648 does not fit in a 32-bit int, so negating that
  // literal would give a wider type.
  EXPECT_EQ(saturatingTruncate(-INFINITY), -2147483647 - 1);
  EXPECT_EQ(saturatingTruncate(1e20), 2147483647);
  EXPECT_EQ(saturatingTruncate(-2.7), -2);
  // Ties go to the even neighbour, so 2.5 goes down to 2 while 3.5 goes up to 4.
  EXPECT_EQ(saturatingRoundEven(2.5), 2);
  EXPECT_EQ(saturatingRoundEven(3.5), 4);
  EXPECT_EQ(saturatingRoundEven(-1e30), -2147483647 - 1);
}

TEST(Vector3Test, NormalizeFollowsTheUnitWindowAndClamps) {
  struct Row {
    Vector3 in;
    Vector3 out;
  };
  // 1.000001f is about 8 units in the last place above 1, more than expectVector forgives, so that
  // row passes only if the component is really clamped. The zero row must stay zero, unlike
  // Vector2 below.
  const Row rows[] = {
      {{0, 0, 0}, {0, 0, 0}},
      {{2, 0, 0}, {1, 0, 0}},
      {{1.000001f, 0, 0}, {1, 0, 0}},  // within the window: only clamped
      {{0, 3, 4}, {0, 0.6f, 0.8f}},
      {{-1.000004f, 0, 0}, {-1, 0, 0}},
  };
  for (const Row& row : rows) {
    Vector3 v = row.in;
    v.Normalize();
    expectVector(v, row.out.x, row.out.y, row.out.z);
  }
  // A vector just inside the window keeps its exact components.
  Vector3 near{0.6f, 0.8f, 0.000001f};
  const Vector3 before = near;
  near.Normalize();
  EXPECT_TRUE(near.Equals(before));
}

TEST(Vector2Test, NormalizeOfZeroGivesXAxis) {
  Vector2 v;
  v.Normalize();
  EXPECT_FLOAT_EQ(v.x, 1.0f);
  EXPECT_FLOAT_EQ(v.y, 0.0f);
  Vector2 w{3, 4};
  w.Normalize();
  EXPECT_FLOAT_EQ(w.x, 0.6f);
  EXPECT_FLOAT_EQ(w.y, 0.8f);
}

TEST(Vector3Test, QuotientsByZeroGiveSignedFloatMax) {
  Vector3 v;
  v.SetQuotient({1, -2, 0}, 0.0f);
  // The sign comes from the numerator, and a zero numerator counts as positive, so 0/0 gives
  // +FLT_MAX rather than NaN.
  expectVector(v, 3.4028235e38f, -3.4028235e38f, 3.4028235e38f);
  // Each component is judged by its own divisor: x and y saturate while z is still 6 / 3 = 2.
  v.SetComponentQuotient({1, -2, 6}, {0, 0, 3});
  expectVector(v, 3.4028235e38f, -3.4028235e38f, 2.0f);
  Vector2 w;
  w.SetQuotient({-1, 4}, 0.0f);
  EXPECT_FLOAT_EQ(w.x, -3.4028235e38f);
  EXPECT_FLOAT_EQ(w.y, 3.4028235e38f);
  Vector4 q;
  q.SetComponentQuotient({1, 2, 3, -4}, {1, 0, 3, 0});
  EXPECT_FLOAT_EQ(q.y, 3.4028235e38f);
  EXPECT_FLOAT_EQ(q.w, -3.4028235e38f);
}

TEST(Vector3Test, SnapToStepRoundsHalvesAwayFromZero) {
  struct Row {
    float in;
    float out;
  };
  // With step 0.5, 0.74 is 1.48 steps and rounds to 1, giving 0.5; 0.75 is exactly 1.5 steps and
  // rounds to 2, giving 1.0. The 1e30 row is far more steps than an int can hold and must come
  // back unchanged.
  const Row rows[] = {{0.74f, 0.5f}, {0.75f, 1.0f}, {-0.75f, -1.0f}, {-0.74f, -0.5f}, {0.0f, 0.0f}, {1e30f, 1e30f}};
  for (const Row& row : rows) {
    Vector3 v{row.in, row.in, row.in};
    v.SnapToStep(0.5f);
    EXPECT_FLOAT_EQ(v.x, row.out) << row.in;
    Vector2 w{row.in, row.in};
    w.SnapToStep(0.5f);
    EXPECT_FLOAT_EQ(w.y, row.out) << row.in;
  }
  // A zero step means no snapping, not a division by zero.
  Vector3 unchanged{0.3f, 0.4f, 0.5f};
  unchanged.SnapToStep(0.0f);
  expectVector(unchanged, 0.3f, 0.4f, 0.5f);
}

TEST(Vector3Test, SetLengthAndComparisons) {
  Vector3 v{3, 0, 4};
  // Only the magnitude of the requested length counts: the length is 5, so the factor is 2, not
  // -2, and the direction is kept.
  v.SetLength(-10.0f);
  expectVector(v, 6, 0, 8);
  Vector3 zero;
  zero.SetLength(5.0f);
  EXPECT_TRUE(zero.IsZero());

  EXPECT_EQ(Vector3(1, 0, 0).Compare({1, 0, 0}), 0);
  EXPECT_EQ(Vector3(1, 0, 0).Compare({0, 2, 0}), -1);
  EXPECT_EQ(Vector3(0, 3, 0).Compare({0, 2, 0}), 1);
  EXPECT_EQ(Vector3(1, 0, 0).Compare({0, 1, 0}), 0);  // equal lengths, different vectors

  EXPECT_TRUE(Vector3(1, 2, 3).IsNear({1.05f, 2, 3}, 0.1f));
  EXPECT_FALSE(Vector3(1, 2, 3).IsNear({1.1f, 2, 3}, 0.1f));
  // The allowed gap grows with the vectors: 0.5 passes at length 100 with 0.01, yet the same gap
  // fails at length 1. Against a zero vector even 1e-9 is too far.
  EXPECT_TRUE(Vector3(100, 0, 0).IsNearRelative({100.5f, 0, 0}, 0.01f));
  EXPECT_FALSE(Vector3(1, 0, 0).IsNearRelative({1.5f, 0, 0}, 0.01f));
  EXPECT_TRUE(Vector3().IsNearRelative({0, 0, 0}, 0.1f));
  EXPECT_FALSE(Vector3().IsNearRelative({1e-9f, 0, 0}, 0.1f));
  EXPECT_TRUE(Vector3(1, 2, 3).IsBetween({1, 2, 3}, {1, 2, 3}));
  EXPECT_FALSE(Vector3(1, 2, 3).IsBetween({0, 0, 3.5f}, {5, 5, 5}));
}

TEST(Vector3Test, DominantAxisGivesDirectionCodes) {
  struct Row {
    Vector3 v;
    int code;
  };
  // Codes 0 to 2 are +x, +y, +z and 3 to 5 are -x, -y, -z. On equal magnitudes the earlier axis
  // wins, so {0, -2, 2} gives 4 (-y), and the zero vector falls to 0.
  const Row rows[] = {{{1, 1, 1}, 0}, {{-2, 1, 1}, 3}, {{0, -2, 2}, 4}, {{0, 1, -2}, 5}, {{0, 0, 0}, 0}, {{0, 2, 1}, 1}};
  for (const Row& row : rows) {
    EXPECT_EQ(row.v.DominantAxis(), row.code) << row.v.x << " " << row.v.y << " " << row.v.z;
    Vector3 axis{9, 9, 9};
    AxisDirectionVector(row.code, &axis);
    EXPECT_FLOAT_EQ(axis.LengthSquared(), 1.0f);
  }
  // Codes outside 0 to 5 must leave the output as it was, hence the recognisable sevens.
  Vector3 out{7, 7, 7};
  AxisDirectionVector(6, &out);
  expectVector(out, 7, 7, 7);
  AxisDirectionVector(-1, &out);
  expectVector(out, 7, 7, 7);
}

TEST(Vector3Test, ClampedColourTripleForms) {
  Vector3 v{0.5f, 0.8f, -0.2f};
  v.ScaleClamped(2.0f);
  expectVector(v, 1.0f, 1.0f, 0.0f);
  v.SetScaledClamped({0.2f, 0.4f, 0.6f}, 2.0f);
  expectVector(v, 0.4f, 0.8f, 1.0f);
  // Starts from the (0.4, 0.8, 1.0) left above: subtracting 0.5 gives -0.1, 0.3, 0.5, and the
  // negative x is clamped to 0.
  v.AddScaledClamped(-1.0f, {0.5f, 0.5f, 0.5f});
  expectVector(v, 0.0f, 0.3f, 0.5f);
  // Small values are pushed out to the minimum magnitude with their sign kept; zero goes to the
  // positive side.
  Vector3 s{0.005f, -0.001f, 0.0f};
  s.ClampAwayFromZero(0.01f);
  expectVector(s, 0.01f, -0.01f, 0.01f);
}

TEST(Vector3Test, MatrixProductsFollowTheirElementOrders) {
  Matrix3 m;
  for (int i = 0; i < 9; ++i) m.m[i] = static_cast<float>(i + 1);
  Vector3 v;
  v.SetMatrix3Product(m, {1, 0, 0});
  expectVector(v, 1, 4, 7);  // first column of a row-major matrix
  v.SetMatrix3TransposedProduct({1, 0, 0}, m);
  expectVector(v, 1, 2, 3);
  Vector3 w{1, 1, 1};
  w.MultiplyMatrix3(m);
  expectVector(w, 6, 15, 24);
  w = {1, 1, 1};
  w.MultiplyMatrix3Transposed(m);
  expectVector(w, 12, 15, 18);

  Matrix4 t;
  for (int i = 0; i < 16; ++i) t.m[i] = static_cast<float>(i + 1);
  Vector3 p;
  // Points are treated as row vectors, so x = 1 picks elements 1, 2, 3 and the translation 13, 14,
  // 15 is added. Directions skip the translation.
  p.SetTransformedPoint({1, 0, 0}, t);
  expectVector(p, 1 + 13, 2 + 14, 3 + 15);
  p.SetTransformedDirection({0, 1, 0}, t);
  expectVector(p, 5, 6, 7);
  p.SetTransposedDirection(t, {0, 1, 0});
  expectVector(p, 2, 6, 10);
  // Here the translation sits at the end of each row: 4, 8 and 12.
  p.SetRowMajorPointProduct(t, {1, 0, 0});
  expectVector(p, 1 + 4, 5 + 8, 9 + 12);
  Vector3 q{1, 2, 3};
  // The product is done in place, so all three sums must use the original components; y = 1*2 +
  // 2*6 + 3*10 + 14 would be wrong if x had already been overwritten.
  q.TransformPoint(t);
  expectVector(q, 1 + 10 + 27 + 13, 2 + 12 + 30 + 14, 3 + 14 + 33 + 15);
  q = {1, 2, 3};
  q.TransformDirectionTransposed(t);
  expectVector(q, 1 + 4 + 9, 5 + 12 + 21, 9 + 20 + 33);

  Vector4 h;
  h.SetTransformed({0, 0, 0, 1}, t);
  EXPECT_FLOAT_EQ(h.x, 13);
  EXPECT_FLOAT_EQ(h.w, 16);

  Vector2 uv;
  m.SetTextureTransform2D(0.5f, 0.25f, 0.0f, 2.0f, 4.0f);
  // The offset is added after scaling: 1*2 + 0.5 = 2.5 and 1*4 + 0.25 = 4.25.
  uv.SetTransformed({1, 1}, m);
  EXPECT_FLOAT_EQ(uv.x, 2.5f);
  EXPECT_FLOAT_EQ(uv.y, 4.25f);
  Matrix2 m2;
  m2.m[0] = 1;
  m2.m[1] = 2;
  m2.m[2] = 3;
  m2.m[3] = 4;
  uv.SetMatrix2Product(m2, {1, 1});
  EXPECT_FLOAT_EQ(uv.x, 3);
  EXPECT_FLOAT_EQ(uv.y, 7);
}

TEST(Vector3Test, AnglesBetweenVectors) {
  struct Row {
    Vector3 a;
    Vector3 b;
    float angle;
  };
  const Row rows[] = {
      {{1, 0, 0}, {0, 1, 0}, kPi / 2}, {{1, 0, 0}, {-3, 0, 0}, kPi}, {{1, 0, 0}, {5, 0, 0}, 0.0f},
      {{0, 0, 0}, {1, 0, 0}, 0.0f},    {{1, 1, 0}, {1, 0, 0}, kPi / 4},
  };
  for (const Row& row : rows) {
    EXPECT_NEAR(AngleBetween(row.a, row.b), row.angle, 1e-6f);
  }
  const Vector3 z{0, 0, 1};
  EXPECT_NEAR(SignedAngleAbout({1, 0, 0}, {0, 1, 0}, z), kPi / 2, 1e-6f);
  EXPECT_NEAR(SignedAngleAbout({0, 1, 0}, {1, 0, 0}, z), -kPi / 2, 1e-6f);
  // Opposite vectors give +pi, although their cross product is zero and so offers no sign.
  EXPECT_NEAR(SignedAngleAbout({1, 0, 0}, {-1, 0, 0}, z), kPi, 1e-6f);
  EXPECT_FLOAT_EQ(SignedAngleAbout({1, 0, 0}, {0, 1, 0}, {1, 0, 0}), 0.0f);  // axis in the plane
  EXPECT_FLOAT_EQ(SignedAngleAbout({0, 0, 0}, {0, 1, 0}, z), 0.0f);
  EXPECT_TRUE(IsPositiveTripleProduct({1, 0, 0}, {0, 1, 0}, z));
  EXPECT_FALSE(IsPositiveTripleProduct({0, 1, 0}, {1, 0, 0}, z));
  EXPECT_FLOAT_EQ(Distance({1, 1, 1}, {1, 4, 5}), 5.0f);
  EXPECT_FLOAT_EQ(DistanceSquared({1, 1, 1}, {1, 4, 5}), 25.0f);
}

TEST(Vector3Test, PerpendicularPartAndBasis) {
  Vector3 out;
  // The part along the first vector is removed and the rest scaled to unit length: {1, 0, 1} loses
  // its z and leaves {1, 0, 0}. A parallel input leaves nothing, so the result is zero.
  PerpendicularPart({0, 0, 2}, {1, 0, 1}, &out);
  expectVector(out, 1, 0, 0, 1e-6f);
  PerpendicularPart({0, 0, 1}, {0, 3, 0}, &out);
  expectVector(out, 0, 1, 0);
  PerpendicularPart({0, 0, 1}, {0, 0, 5}, &out);
  EXPECT_TRUE(out.IsZero());

  Vector3 basis[3];
  int count = 0;
  EXPECT_TRUE(AddOrthonormalBasisVector({2, 0, 0}, basis, &count));
  // A vector parallel to one already held adds no new direction and is refused; the last call is
  // refused because three vectors already span the space.
  EXPECT_FALSE(AddOrthonormalBasisVector({-1, 0, 0}, basis, &count));
  EXPECT_TRUE(AddOrthonormalBasisVector({1, 1, 0}, basis, &count));
  EXPECT_TRUE(AddOrthonormalBasisVector({1, 1, 1}, basis, &count));
  EXPECT_FALSE(AddOrthonormalBasisVector({0, 0, 1}, basis, &count));
  ASSERT_EQ(count, 3);
  expectVector(basis[1], 0, 1, 0, 1e-6f);
  expectVector(basis[2], 0, 0, 1, 1e-6f);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(basis[i].dot(basis[j]), i == j ? 1.0f : 0.0f, 1e-6f);
    }
  }
}

TEST(Vector2Test, ClassifyInSector) {
  struct Row {
    Vector2 v;
    Vector2 u;
    Vector2 w;
    // 0 is inside, 1 outside and 2 along an edge. The sector runs counterclockwise from u to w, so
    // swapping them selects the rest of the plane.
    int answer;
  };
  const Row rows[] = {
      {{1, 1}, {1, 0}, {0, 1}, 0},    // inside a quarter
      {{-1, -1}, {1, 0}, {0, 1}, 1},  // outside it
      {{2, 0}, {1, 0}, {0, 1}, 2},    // along u
      {{0, 3}, {1, 0}, {0, 1}, 2},    // along w
      {{-1, -1}, {0, 1}, {1, 0}, 0},  // the reflex sector from +y round to +x
      {{1, 1}, {0, 1}, {1, 0}, 1},
      {{5, 5}, {1, 0}, {2, 0}, 2},  // u and w the same way
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Vector2::ClassifyInSector(row.v, row.u, row.w), row.answer)
        << row.v.x << "," << row.v.y << " u " << row.u.x << "," << row.u.y;
  }
}

TEST(VectorStreamTest, RoundTripsAndFailsOnTruncation) {
  BinaryStreamWriter writer;
  const Vector2 a{1.5f, -2.0f};
  const Vector3 b{3.0f, 1e-30f, -0.0f};
  const Vector4 c{1, 2, 3, 4};
  EXPECT_EQ(a.Write(writer), kOk);
  EXPECT_EQ(b.Write(writer), kOk);
  EXPECT_EQ(c.Write(writer), kOk);
  const std::vector<std::uint8_t> bytes = writer.takeBytes();
  // 8 + 12 + 16 bytes: the components alone, with no header or padding.
  ASSERT_EQ(bytes.size(), 36u);
  // Little-endian IEEE: 1.5f is 0x3FC00000.
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[2], 0xC0);
  EXPECT_EQ(bytes[3], 0x3F);

  MemoryStreamReader reader(bytes.data(), bytes.size());
  Vector2 ra;
  Vector3 rb;
  Vector4 rc;
  EXPECT_EQ(ra.Read(reader), kOk);
  EXPECT_EQ(rb.Read(reader), kOk);
  EXPECT_EQ(rc.Read(reader), kOk);
  EXPECT_TRUE(ra.Equals(a));
  EXPECT_TRUE(rb.Equals(b));
  // -0.0f compares equal to 0.0f, so the sign bit needs its own check.
  EXPECT_TRUE(std::signbit(rb.z));
  EXPECT_TRUE(rc.Equals(c));

  // Starts at the Vector3, after the 8 bytes of the Vector2. Every length short of 12 must fail,
  // including 4 and 8, where whole components are present.
  for (std::size_t cut = 0; cut < 12; ++cut) {
    MemoryStreamReader shortReader(bytes.data() + 8, cut);
    Vector3 v;
    EXPECT_EQ(v.Read(shortReader), kReadFailed) << cut;
  }
}

}  // namespace
}  // namespace kestrane
