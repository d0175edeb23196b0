/*
 * Checks 3x3 and 2x2 matrix arithmetic against small hand-computed values, where filling the array
 * with 1 to 9 pins row-major storage because column 1 then reads {2, 5, 8}.
 */
#include "core/Matrix3.h"

#include <gtest/gtest.h>

#include "core/Quaternion.h"
#include "core/Vector3.h"

namespace kestrane {
namespace {

TEST(Matrix3Test, Operations) {
  Matrix3 m;
  EXPECT_TRUE(m.IsIdentity());
  for (int i = 0; i < 9; ++i) m.m[i] = static_cast<float>(i + 1);
  EXPECT_FALSE(m.IsIdentity());
  Vector3 column;
  m.GetColumn(1, &column);
  EXPECT_TRUE(column.Equals({2, 5, 8}));
  m.SetColumn(2, {0, 0, 0});
  EXPECT_FLOAT_EQ(m.m[5], 0);
  Matrix3 t;
  m.GetTransposed(&t);
  EXPECT_FLOAT_EQ(t.at(0, 1), m.at(1, 0));
  t.Transpose();
  EXPECT_TRUE(t.Equals(m));
  Matrix3 s;
  s.SetScaled(m, 2);
  EXPECT_FLOAT_EQ(s.m[0], 2);
  Matrix3 p = m;
  p.PostMultiply(Matrix3());
  EXPECT_TRUE(p.Equals(m));
  const Matrix3 a = Matrix3FromEuler({0, 0, 0.5f});
  const Matrix3 b = Matrix3FromEuler({0, 0, 0.25f});
  Matrix3 ab = a;
  // Turns about the same axis add up, 0.5 + 0.25 = 0.75, and the tolerance absorbs sine and cosine
  // rounding.
  ab.PostMultiply(b);
  const Matrix3 both = Matrix3FromEuler({0, 0, 0.75f});
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(ab.m[i], both.m[i], 1e-6f);
  m.SetIdentity();
  EXPECT_TRUE(m.IsIdentity());
}

TEST(Matrix2Test, Invert) {
  Matrix2 m;
  m.m[0] = 1;
  m.m[1] = 2;
  m.m[2] = 2;
  m.m[3] = 4;
  // The determinant is 1*4 - 2*2 = 0, so there is no inverse.
  EXPECT_FALSE(m.Invert());
  EXPECT_FLOAT_EQ(m.m[1], 2);  // unchanged
  m.m[3] = 5;
  // Now 1*5 - 2*2 = 1, so no element needs dividing.
  ASSERT_TRUE(m.Invert());
  EXPECT_FLOAT_EQ(m.m[0], 5);
  EXPECT_FLOAT_EQ(m.m[1], -2);
  EXPECT_FLOAT_EQ(m.m[2], -2);
  EXPECT_FLOAT_EQ(m.m[3], 1);
}

}  // namespace
}  // namespace kestrane
