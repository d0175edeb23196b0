/*
 * Builds 4x4 transforms from position, rotation and scale and checks them against an independent
 * calculation, their inverse, their decomposition and their byte form. A shared table of
 * placements feeds the tests that must hold for mixed angles and uneven scales, while
 * hand-computed cases pin the element layout. Points are treated as row vectors: translation sits
 * in elements 12 to 14, and in a product the left matrix acts first.
 */
#include "core/Matrix4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/BinaryStream.h"
#include "core/Rotation.h"
#include "core/Vector3.h"

namespace kestrane {
namespace {

void expectIdentity(const Matrix4& m, float tol) {
  for (int i = 0; i < 16; ++i) {
    // Indices 0, 5, 10 and 15 are the diagonal, which is where i % 5 is 0.
    EXPECT_NEAR(m.m[i], (i % 5 == 0) ? 1.0f : 0.0f, tol) << "element " << i;
  }
}

Rotation fromEuler(float x, float y, float z) {
  Rotation r;
  r.SetEulerAngles(x, y, z);
  return r;
}

struct Placement {
  Vector3 position;
  Vector3 euler;
  Vector3 scale;
};

// Scales run from 0.01 to 100 and one row turns a quarter circle about y, so tolerances in the
// tests below must suit both very small and very large axes.
const Placement kPlacements[] = {
    {{1, 2, 3}, {0, 0, 0}, {2, 2, 2}},
    {{0, 0, 0}, {0.3f, 0.2f, 0.1f}, {1, 1, 1}},
    {{-4, 0.5f, 9}, {1.2f, -0.7f, 2.9f}, {0.5f, 3, 0.01f}},
    {{10, -10, 0}, {0, kPi / 2, 0.4f}, {0.02f, 0.05f, 7}},
    {{0.1f, 0.2f, 0.3f}, {-2.5f, 0.1f, -0.1f}, {1.5f, 0.75f, 100}},
};

TEST(Matrix4Test, ComposeEdgeCase) {
  Matrix4 m;
  m.Compose({1, 2, 3}, Rotation(), {2, 2, 2});
  EXPECT_FLOAT_EQ(m.m[0], 2);
  EXPECT_FLOAT_EQ(m.m[5], 2);
  EXPECT_FLOAT_EQ(m.m[10], 2);
  EXPECT_FLOAT_EQ(m.m[12], 1);
  EXPECT_FLOAT_EQ(m.m[13], 2);
  EXPECT_FLOAT_EQ(m.m[14], 3);
  EXPECT_FLOAT_EQ(m.m[15], 1);
  EXPECT_FLOAT_EQ(m.m[3], 0);
  Matrix4 inverse;
  inverse.ComposeInverse({1, 2, 3}, Rotation(), {2, 2, 2});
  EXPECT_FLOAT_EQ(inverse.m[0], 0.5f);
  EXPECT_FLOAT_EQ(inverse.m[5], 0.5f);
  EXPECT_FLOAT_EQ(inverse.m[10], 0.5f);
  // The inverse undoes the translation before the scale, so the stored offset is the negated
  // position divided by the scale: -1 / 2 = -0.5, -2 / 2 = -1, -3 / 2 = -1.5.
  EXPECT_FLOAT_EQ(inverse.m[12], -0.5f);
  EXPECT_FLOAT_EQ(inverse.m[13], -1);
  EXPECT_FLOAT_EQ(inverse.m[14], -1.5f);
  EXPECT_FLOAT_EQ(inverse.m[15], 1);
}

TEST(Matrix4Test, ComposeInverseWritesTheWholeMatrix) {
  Matrix4 inverse;
  // The junk fill matters because a new Matrix4 already holds zeros in elements 3, 7 and 11, which
  // would hide a ComposeInverse that skips them.
  for (float& e : inverse.m) e = 42.0f;
  inverse.ComposeInverse({1, 2, 3}, fromEuler(0.1f, 0.2f, 0.3f), {1, 2, 3});
  EXPECT_FLOAT_EQ(inverse.m[3], 0.0f);
  EXPECT_FLOAT_EQ(inverse.m[7], 0.0f);
  EXPECT_FLOAT_EQ(inverse.m[11], 0.0f);
}

TEST(Matrix4Test, ComposeMapsLocalPointsToTheParent) {
  for (const Placement& p : kPlacements) {
    const Rotation r = fromEuler(p.euler.x, p.euler.y, p.euler.z);
    Matrix4 m;
    m.Compose(p.position, r, p.scale);
    const Vector3 local{0.3f, -1.5f, 2};
    Vector3 viaMatrix;
    viaMatrix.SetTransformedPoint(local, m);
    Vector3 expected = local;
    // The expected point is built without a matrix, in the order Compose must follow: scale, then
    // rotate, then translate. Swapping steps would change the result for uneven scales or a
    // nonzero position.
    expected.MultiplyComponents(p.scale);
    r.RotateVector(&expected);
    expected.Add(p.position);
    EXPECT_TRUE(viaMatrix.IsNear(expected, 1e-4f));
  }
}

TEST(Matrix4Test, ComposeTimesComposeInverseIsIdentity) {
  for (const Placement& p : kPlacements) {
    const Rotation r = fromEuler(p.euler.x, p.euler.y, p.euler.z);
    Matrix4 m;
    m.Compose(p.position, r, p.scale);
    Matrix4 inverse;
    inverse.ComposeInverse(p.position, r, p.scale);
    Matrix4 product;
    product.SetProduct(m, inverse);
    expectIdentity(product, 2e-4f);
    // Both orders are tried because each multiplies different rows and columns, so rounding and
    // layout mistakes show up in different elements.
    product.SetProduct(inverse, m);
    expectIdentity(product, 2e-4f);
  }
}

TEST(Matrix4Test, DecomposeRecoversComposedParts) {
  for (const Placement& p : kPlacements) {
    const Rotation r = fromEuler(p.euler.x, p.euler.y, p.euler.z);
    Matrix4 m;
    m.Compose(p.position, r, p.scale);
    Vector3 position;
    Rotation rotation;
    Vector3 scale;
    m.Decompose(&position, &rotation, &scale, nullptr);
    EXPECT_TRUE(position.Equals(p.position));
    // The tolerance grows with the scale vector: for {1.5, 0.75, 100} it is about 0.01, which a
    // fixed 1e-4 would make too strict for floats.
    EXPECT_TRUE(scale.IsNear(p.scale, 1e-4f * p.scale.length()));
    EXPECT_TRUE(rotation.IsNear(r, 1e-3f));
  }
  // A negative reference component flips that axis' scale and rotation column.
  const Rotation r = fromEuler(0.2f, 0.3f, 0.4f);
  Matrix4 m;
  m.Compose({0, 0, 0}, r, {-2, 1, 1});
  Vector3 position;
  Rotation rotation;
  Vector3 scale;
  // An axis scaled by -2 has the same length as one scaled by 2, so the sign cannot be measured
  // and has to come from the reference.
  const Vector3 reference{-1, 1, 1};
  m.Decompose(&position, &rotation, &scale, &reference);
  EXPECT_NEAR(scale.x, -2, 1e-5f);
  EXPECT_TRUE(rotation.IsNear(r, 1e-3f));
}

TEST(Matrix4Test, DecomposeRaisesTinyScales) {
  Matrix4 m;
  m.m[5] = 0;  // y column zero
  Vector3 position;
  Rotation rotation;
  Vector3 scale;
  m.Decompose(&position, &rotation, &scale, nullptr);
  EXPECT_FLOAT_EQ(scale.x, 1);
  // A collapsed axis has length 0, and Decompose reports 0.01 for it instead, while the other axes
  // keep their measured 1.
  EXPECT_FLOAT_EQ(scale.y, 0.01f);
  EXPECT_FLOAT_EQ(scale.z, 1);
  Matrix4 identity;
  identity.Decompose(&position, &rotation, &scale, nullptr);
  EXPECT_TRUE(rotation.IsIdentity());
  // After Decompose the rotation's matrix form is flagged as out of date and nothing else is.
  EXPECT_EQ(rotation.staleFlags(), Rotation::kMatrixStale);
}

TEST(Matrix4Test, ProductAppliesTheFirstMatrixFirst) {
  Matrix4 a;
  a.Compose({1, 0, 0}, Rotation(), {1, 1, 1});  // translate
  Matrix4 b;
  b.Compose({0, 0, 0}, Rotation(), {2, 2, 2});  // scale
  Matrix4 ab;
  ab.SetProduct(a, b);
  Vector3 p;
  p.SetTransformedPoint({1, 0, 0}, ab);
  EXPECT_FLOAT_EQ(p.x, 4);  // (1 + 1) * 2
  Matrix4 post = a;
  post.PostMultiply(b);
  Matrix4 pre = b;
  pre.PreMultiply(a);
  // PostMultiply(b) on a and PreMultiply(a) on b both have to give a times b, so the translation
  // still comes first.
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(post.m[i], ab.m[i]);
    EXPECT_FLOAT_EQ(pre.m[i], ab.m[i]);
  }
  Matrix4 self = a;
  // The destination is also both operands, so the product must not read elements it has already
  // overwritten. Translating by 1 twice gives 2.
  self.SetProduct(self, self);
  p.SetTransformedPoint({0, 0, 0}, self);
  EXPECT_FLOAT_EQ(p.x, 2);
}

TEST(Matrix4Test, TransposeRowsAndMatrix3Block) {
  Matrix4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(i);
  Matrix4 t;
  t.SetTranspose(m);
  EXPECT_FLOAT_EQ(t.m[1], 4);
  EXPECT_FLOAT_EQ(t.m[4], 1);
  EXPECT_TRUE(t.IsNearTransposeOf(m, 0.0f));
  EXPECT_FALSE(m.IsNearTransposeOf(m, 0.5f));
  t.m[7] += 0.25f;
  // The bound is inclusive: element 7 is off by exactly 0.25, which floats hold exactly, so 0.25
  // passes and 0.2 fails.
  EXPECT_TRUE(t.IsNearTransposeOf(m, 0.25f));
  EXPECT_FALSE(t.IsNearTransposeOf(m, 0.2f));
  // In-place transposition must keep both values of each swapped pair.
  m.SetTranspose(m);
  EXPECT_FLOAT_EQ(m.m[1], 4);

  Matrix4 rows;
  rows.SetZero();
  // Row 3 is the translation row; only its first three elements are written, so element 15 keeps
  // the 0 from SetZero.
  rows.SetRow(3, {7, 8, 9});
  EXPECT_FLOAT_EQ(rows.m[12], 7);
  EXPECT_FLOAT_EQ(rows.m[14], 9);
  EXPECT_FLOAT_EQ(rows.m[15], 0);
  rows.SetIdentity();
  expectIdentity(rows, 0.0f);

  Matrix3 r3 = Matrix3FromEuler({0.3f, -0.2f, 0.7f});
  Matrix4 block;
  for (float& e : block.m) e = 5.0f;
  // Matrix3 multiplies column vectors and Matrix4 row vectors, hence the transposition. The fill
  // of 5 shows that elements 3 and 15, outside the 3x3 block, are left alone.
  Matrix3::AssignTransposed(&block, r3);
  EXPECT_FLOAT_EQ(block.m[15], 5.0f);
  EXPECT_FLOAT_EQ(block.m[3], 5.0f);
  Vector3 a;
  a.SetMatrix3Product(r3, {1, 2, 3});
  Vector3 b;
  b.SetTransformedDirection({1, 2, 3}, block);
  EXPECT_TRUE(a.IsNear(b, 1e-6f));
}

TEST(Matrix4Test, StreamRoundTrip) {
  Matrix4 m;
  m.Compose({1, 2, 3}, fromEuler(0.1f, 0.2f, 0.3f), {1, 2, 3});
  BinaryStreamWriter writer;
  EXPECT_EQ(m.Write(writer), kOk);
  const std::vector<std::uint8_t> bytes = writer.takeBytes();
  ASSERT_EQ(bytes.size(), 64u);
  MemoryStreamReader reader(bytes.data(), bytes.size());
  Matrix4 r;
  EXPECT_EQ(r.Read(reader), kOk);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(r.m[i], m.m[i]);
  // Sixteen floats take 64 bytes. The cuts fall at the start, inside the first float, on the
  // boundary before the last float and one byte short of the end.
  for (std::size_t cut : {0u, 3u, 60u, 63u}) {
    MemoryStreamReader shortReader(bytes.data(), cut);
    EXPECT_EQ(r.Read(shortReader), kReadFailed) << cut;
  }
}

}  // namespace
}  // namespace kestrane
