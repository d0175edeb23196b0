/*
 * Checks a plane kept as a normal and an offset d, where a point p lies on the plane when normal·p
 * + d is zero. Planes are built from a point and a normal, with or without normalising, or from
 * the corners of a triangle. The projection and intersection tests then use planes facing +z, so
 * expected results can be read straight off the coordinates.
 */
#include "core/Plane.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/GeometryQueries.h"

namespace kestrane {
namespace {

void expectVector(const Vector3& v, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

TEST(PlaneTest, SetFromPointAndNormal) {
  struct Row {
    Vector3 point;
    Vector3 normal;
    bool normalise;
    Vector3 storedNormal;
    float d;
  };
  // The offset is minus the dot product of the stored normal and the point, so it scales with the
  // normal: {0, 0, 2} through z = 5 gives -10 as it stands and -5 once normalised.
  const Row rows[] = {
      {{0, 0, 5}, {0, 0, 1}, false, {0, 0, 1}, -5},
      {{0, 0, 5}, {0, 0, 2}, false, {0, 0, 2}, -10},
      {{0, 0, 5}, {0, 0, 2}, true, {0, 0, 1}, -5},
      {{1, 1, 1}, {1, 1, 0}, true, {0.70710677f, 0.70710677f, 0}, -1.4142135f},
      {{3, -2, 7}, {0, -1, 0}, false, {0, -1, 0}, -2},
  };
  for (const Row& row : rows) {
    const Plane plane(row.point, row.normal, row.normalise);
    expectVector(plane.normal, row.storedNormal.x, row.storedNormal.y, row.storedNormal.z);
    EXPECT_NEAR(plane.d, row.d, 1e-6f);
    // The point lies on the plane.
    EXPECT_NEAR(plane.normal.dot(row.point) + plane.d, 0.0f, 1e-5f);
  }
}

TEST(PlaneTest, PlaneFromThreePointsContainsThem) {
  const Vector3 points[3][3] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
      {{1, 2, 3}, {4, -1, 2}, {0, 5, -2}},
      {{-3, 0, 1}, {-3, 2, 7}, {5, 1, 1}},
  };
  for (const auto& triangle : points) {
    Vector3 normal;
    ASSERT_TRUE(PolygonNormal(3, triangle, &normal));
    // Only the first corner goes into the plane, so the other two show whether the normal is
    // really perpendicular to the triangle.
    const Plane plane(triangle[0], normal, true);
    for (const Vector3& p : triangle) {
      EXPECT_NEAR(plane.normal.dot(p) + plane.d, 0.0f, 1e-5f);
    }
    EXPECT_NEAR(plane.normal.LengthSquared(), 1.0f, 1e-5f);
  }
}

TEST(PlaneTest, Projections) {
  const Plane plane({0, 0, 2}, {0, 0, 1}, false);
  Vector3 out;
  plane.ProjectPoint({3, 4, 10}, &out);
  expectVector(out, 3, 4, 2);
  // A vector has no position, so d plays no part: z drops to 0, not to 2.
  plane.ProjectVector({3, 4, 10}, &out);
  expectVector(out, 3, 4, 0);
}

TEST(PlaneTest, IntersectLine) {
  const Plane plane({0, 0, 2}, {0, 0, 1}, false);
  Vector3 out;
  ASSERT_TRUE(plane.IntersectLine({1, 1, 0}, {0, 0, 1}, &out));
  expectVector(out, 1, 1, 2);
  // Either direction along the line finds the same point.
  ASSERT_TRUE(plane.IntersectLine({1, 1, 0}, {0, 0, -3}, &out));
  expectVector(out, 1, 1, 2);
  EXPECT_FALSE(plane.IntersectLine({1, 1, 0}, {1, 0, 0}, &out));
}

TEST(PlaneTest, IntersectRayOnlyTowardsThePlane) {
  const Plane plane({0, 0, 0}, {0, 0, 1}, false);
  struct Row {
    Vector3 origin;
    Vector3 direction;
    bool hit;
    Vector3 point;
    float angle;
  };
  // The angle is measured from the plane, not from its normal: a head-on ray gives pi/2, {1, 0,
  // -1} gives pi/4. A ray that starts in the plane and runs along it counts as a miss.
  const Row rows[] = {
      {{0, 0, 5}, {0, 0, -1}, true, {0, 0, 0}, kPi / 2},
      {{0, 0, -5}, {0, 0, 2}, true, {0, 0, 0}, kPi / 2},
      {{0, 0, 1}, {1, 0, -1}, true, {1, 0, 0}, kPi / 4},
      {{0, 0, 5}, {0, 0, 1}, false, {}, 0},
      {{0, 0, 5}, {1, 0, 0}, false, {}, 0},
      {{0, 0, 0}, {1, 0, 0}, false, {}, 0},
  };
  for (const Row& row : rows) {
    Vector3 point;
    // No row expects -1, so a miss must itself write 0 here.
    float angle = -1;
    EXPECT_EQ(plane.IntersectRay(row.origin, row.direction, &point, &angle), row.hit);
    EXPECT_NEAR(angle, row.angle, 1e-6f);
    if (row.hit) {
      expectVector(point, row.point.x, row.point.y, row.point.z);
      EXPECT_TRUE(plane.IntersectRay(row.origin, row.direction, &point, nullptr));
    }
  }
}

}  // namespace
}  // namespace kestrane
