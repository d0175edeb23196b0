/*
 * Checks the scalar curve and angle helpers in two ways: against rows worked out by hand, and
 * against properties such as bounds, steady growth and unit length over many inputs. Angles are in
 * radians, with pi as half a turn. The tests share no state, so they can run in any order.
 */
#include "core/CurveFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/MathConstants.h"

namespace kestrane {
namespace {

TEST(CurveFunctionsTest, WrapAngle) {
  struct Row {
    float in;
    float out;
  };
  const Row rows[] = {
      {7, 7 - kTwoPi}, {4, 4 - kTwoPi}, {-kPi, -kPi}, {kPi, kPi}, {-4, -4 + kTwoPi}, {0.5f, 0.5f},
      {20, 20 - 3 * kTwoPi}, {-20, -20 + 3 * kTwoPi},
  };
  for (const Row& row : rows) {
    EXPECT_NEAR(WrapAngle(row.in), row.out, 2e-6f) << row.in;
    // No tolerance here: the result may equal kPi but must not pass it, even by rounding. For 20
    // the wrap takes off three full turns and leaves about 1.15.
    EXPECT_LE(std::fabs(WrapAngle(row.in)), kPi);
  }
}

TEST(CurveFunctionsTest, AngleDifferenceTakesTheShortWay) {
  EXPECT_NEAR(AngleDifference(3, -3), kTwoPi - 6, 1e-6f);
  EXPECT_NEAR(AngleDifference(-3, 3), 6 - kTwoPi, 1e-6f);
  EXPECT_FLOAT_EQ(AngleDifference(1, 2), 1);
  EXPECT_FLOAT_EQ(AngleDifference(0, -2), -2);
  EXPECT_FLOAT_EQ(AngleDifference(0.5f, -0.5f), -1);
}

TEST(CurveFunctionsTest, IsAngleInArc) {
  // The arc runs upwards from the second argument to the third, so 3 to -3 crosses pi: it holds
  // 3.1 and -3.1 but not 0.
  EXPECT_TRUE(IsAngleInArc(3.1f, 3, -3));
  EXPECT_TRUE(IsAngleInArc(-3.1f, 3, -3));
  EXPECT_FALSE(IsAngleInArc(0, 3, -3));
  EXPECT_TRUE(IsAngleInArc(0, -1, 1));
  EXPECT_TRUE(IsAngleInArc(1, -1, 1));
  EXPECT_FALSE(IsAngleInArc(1.5f, -1, 1));
}

TEST(CurveFunctionsTest, RelativeCompare) {
  struct Row {
    float a;
    float b;
    int answer;
  };
  // The tolerance grows with the operands: at 100 it is about 0.1, so 0.05 apart counts as equal
  // and 1 apart does not. Near zero 0.0005 is still accepted as equal.
  const Row rows[] = {{100, 100.05f, 0}, {100, 101, -1}, {101, 100, 1}, {-100, -100.05f, 0},
                      {-100, -101, 1},   {0, 0.0005f, 0}, {0, 0.1f, -1}, {-1, 1, -1}};
  for (const Row& row : rows) {
    EXPECT_EQ(RelativeCompare(row.a, row.b, 0.001f), row.answer) << row.a << " " << row.b;
  }
  EXPECT_TRUE(DoublesEqual(0.5, 0.5));
  EXPECT_FALSE(DoublesEqual(NAN, NAN));
}

TEST(CurveFunctionsTest, BernsteinWeightsSumToOne) {
  float w0 = 0, w1 = 0, w2 = 0, w3 = 0;
  CubicBernsteinWeights(0.5f, &w0, &w1, &w2, &w3);
  EXPECT_FLOAT_EQ(w0, 0.125f);
  EXPECT_FLOAT_EQ(w1, 0.375f);
  EXPECT_FLOAT_EQ(w2, 0.375f);
  EXPECT_FLOAT_EQ(w3, 0.125f);
  for (float t : {0.0f, 0.1f, 0.33f, 0.75f, 0.99f, 1.0f}) {
    CubicBernsteinWeights(t, &w0, &w1, &w2, &w3);
    EXPECT_NEAR(w0 + w1 + w2 + w3, 1.0f, 1e-6f) << t;
  }
  CubicBernsteinWeights(0.0f, &w0, &w1, &w2, &w3);
  EXPECT_FLOAT_EQ(w0, 1.0f);
  CubicBernsteinWeights(1.0f, &w0, &w1, &w2, &w3);
  EXPECT_FLOAT_EQ(w3, 1.0f);
}

TEST(CurveFunctionsTest, EaseCurveEndpointsAndShape) {
  EXPECT_FLOAT_EQ(EaseCurve(-1), 0);
  EXPECT_FLOAT_EQ(EaseCurve(0), 0);
  EXPECT_FLOAT_EQ(EaseCurve(1), 1);
  EXPECT_FLOAT_EQ(EaseCurve(2), 1);
  EXPECT_NEAR(EaseCurve(0.5f), 0.5f, 1e-6f);
  float previous = 0;
  for (int i = 1; i < 100; ++i) {
    const float e = EaseCurve(static_cast<float>(i) / 100.0f);
    EXPECT_GE(e, previous) << i;
    previous = e;
  }
  // Near the ends the curve comes close to its end values.
  EXPECT_LT(EaseCurve(0.001f), 0.01f);
  EXPECT_GT(EaseCurve(0.999f), 0.99f);
  EXPECT_NEAR(Exp(1), 2.7182817f, 1e-6f);
}

TEST(CurveFunctionsTest, SampleConeDirectionStaysInTheCone) {
  std::mt19937 random(1);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (float cosMax : {1.0f, 0.9f, 0.0f, -1.0f}) {
    for (int i = 0; i < 200; ++i) {
      Vector3 d;
      SampleConeDirection(cosMax, unit(random), unit(random), &d);
      EXPECT_NEAR(d.LengthSquared(), 1.0f, 1e-5f);
      EXPECT_GE(d.z, cosMax - 1e-6f);
    }
  }
  Vector3 d;
  // With a last sample of 0 the direction lies on the rim, at z = 0.5 and radius sqrt(1 - 0.25).
  // The sample 0.25 is a quarter turn, which points it along y.
  SampleConeDirection(0.5f, 0.25f, 0.0f, &d);
  EXPECT_NEAR(d.x, 0, 1e-6f);
  EXPECT_NEAR(d.y, std::sqrt(0.75f), 1e-6f);
  EXPECT_FLOAT_EQ(d.z, 0.5f);
}

}  // namespace
}  // namespace kestrane
