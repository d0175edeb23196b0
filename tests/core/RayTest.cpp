/*
 * Fixes the field order of the ray and hit records at compile time, then checks the values that
 * set derives from an origin, a direction and a range, and the defaults of a fresh hit.
 */
#include "core/Ray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <type_traits>

namespace kestrane {
namespace {

// offsetof is fully defined only for standard-layout types, so the order checks below rely on
// this.
static_assert(std::is_standard_layout_v<Ray>);
static_assert(offsetof(Ray, origin) < offsetof(Ray, direction));
static_assert(offsetof(Ray, direction) < offsetof(Ray, reciprocal));
static_assert(offsetof(Ray, reciprocal) < offsetof(Ray, reversed));
static_assert(offsetof(Ray, reversed) < offsetof(Ray, length));
static_assert(offsetof(Ray, length) < offsetof(Ray, lower));
static_assert(offsetof(Ray, lower) < offsetof(Ray, upper));
static_assert(offsetof(Ray, upper) < offsetof(Ray, nearest));
static_assert(offsetof(Ray, nearest) < offsetof(Ray, startFace));
static_assert(offsetof(Ray, startFace) < offsetof(Ray, type));
static_assert(offsetof(RayHit, face) < offsetof(RayHit, extraA));
static_assert(offsetof(RayHit, extraB) < offsetof(RayHit, u));
static_assert(offsetof(RayHit, v) < offsetof(RayHit, normal));
static_assert(offsetof(RayHit, normal) < offsetof(RayHit, texCoord));
static_assert(offsetof(RayHit, texCoord) < offsetof(RayHit, derivativeU));

TEST(RayTest, SetFillsTheDerivedFields) {
  Ray ray;
  ray.set({1, 2, 3}, {2, 0, -4}, 0.5f, 50.0f);
  EXPECT_TRUE(ray.origin.Equals({1, 2, 3}));
  EXPECT_FLOAT_EQ(ray.reciprocal[0], 0.5f);
  EXPECT_TRUE(std::isinf(ray.reciprocal[1]) && ray.reciprocal[1] > 0);
  EXPECT_FLOAT_EQ(ray.reciprocal[2], -0.25f);
  EXPECT_TRUE(ray.reversed.Equals({-2, 0, 4}));
  // The direction is not normalised: {2, 0, -4} keeps its length of sqrt(20).
  EXPECT_FLOAT_EQ(ray.length, std::sqrt(20.0f));
  EXPECT_FLOAT_EQ(ray.lower, 0.5f);
  EXPECT_FLOAT_EQ(ray.upper, 50.0f);
  // The nearest distance starts at the upper limit of the range, not at infinity.
  EXPECT_FLOAT_EQ(ray.nearest, 50.0f);
  EXPECT_EQ(ray.startFace, kNoFaceRef);
  ray.set({0, 0, 0}, {-0.0f, 1, 1}, 0, 1);
  // The sign of a zero component survives: -0.0 gives minus infinity, whereas the plain zero above
  // gave plus infinity.
  EXPECT_TRUE(std::isinf(ray.reciprocal[0]) && ray.reciprocal[0] < 0);
}

TEST(RayHitTest, Defaults) {
  const RayHit hit;
  EXPECT_EQ(hit.face, kNoFaceRef);
  EXPECT_EQ(hit.extraA, -1);
  EXPECT_EQ(hit.extraB, -1);
  EXPECT_TRUE(hit.derivativeV.IsZero());
}

}  // namespace
}  // namespace kestrane
