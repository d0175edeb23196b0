/*
 * Compares nearest-point queries on a segment, which stops at its ends, with those on an endless
 * line through the same points. One table of points runs through the segment's methods and the
 * free functions, which must agree. The line overrides the distance queries but keeps the
 * segment's ClosestPoint, so on one object the two can name different points.
 */
#include "core/SegmentPrimitive.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

TEST(SegmentPrimitiveTest, FieldsAndClampedQueries) {
  const SegmentPrimitive segment({0, 0, 0}, {1, 0, 0});
  EXPECT_TRUE(segment.direction().Equals({1, 0, 0}));
  EXPECT_TRUE(segment.midpoint().Equals({0.5f, 0, 0}));
  EXPECT_FLOAT_EQ(segment.squaredLength(), 1.0f);
  struct Row {
    Vector3 p;
    float parameter;
    Vector3 closest;
    float distanceSquared;
  };
  // The point {2, 1, 0} projects to 2, beyond the end, so the parameter is cut to 1 and the
  // squared distance is 1 + 1 = 2. {-1, 0, 2} is cut to 0 and gives 1 + 4 = 5.
  const Row rows[] = {
      {{2, 1, 0}, 1, {1, 0, 0}, 2},
      {{0.5f, 1, 0}, 0.5f, {0.5f, 0, 0}, 1},
      {{-1, 0, 2}, 0, {0, 0, 0}, 5},
      {{0, 3, 0}, 0, {0, 0, 0}, 9},
      {{1, -1, 0}, 1, {1, 0, 0}, 1},
  };
  for (const Row& row : rows) {
    // Lies outside the range 0 to 1, so an output left unwritten is noticed.
    float parameter = -1;
    Vector3 closest;
    EXPECT_FLOAT_EQ(segment.SquaredDistanceWithClosest(row.p, &parameter, &closest), row.distanceSquared);
    EXPECT_FLOAT_EQ(parameter, row.parameter);
    EXPECT_TRUE(closest.Equals(row.closest));
    EXPECT_FLOAT_EQ(segment.SquaredDistance(row.p), row.distanceSquared);
    Vector3 point;
    segment.ClosestPoint(row.p, &point);
    EXPECT_TRUE(point.Equals(row.closest));
    EXPECT_FLOAT_EQ(ClosestPointOnSegment(row.p, {0, 0, 0}, {1, 0, 0}, &parameter, &closest), row.distanceSquared);
    EXPECT_FLOAT_EQ(DistanceSquaredToSegment(row.p, {0, 0, 0}, {1, 0, 0}), row.distanceSquared);
  }
  // A point segment answers its start.
  const SegmentPrimitive point({1, 1, 1}, {1, 1, 1});
  EXPECT_FLOAT_EQ(point.SquaredDistance({1, 1, 3}), 4.0f);
}

TEST(LinePrimitiveTest, UnclampedQueries) {
  const LinePrimitive line({0, 0, 0}, {1, 0, 0});
  float parameter = -1;
  Vector3 closest;
  EXPECT_FLOAT_EQ(line.SquaredDistanceWithClosest({2, 1, 0}, &parameter, &closest), 1.0f);
  // Not cut to 1 as on the segment, which leaves only the offset of 1 in y.
  EXPECT_FLOAT_EQ(parameter, 2.0f);
  EXPECT_TRUE(closest.Equals({2, 0, 0}));
  EXPECT_FLOAT_EQ(line.SquaredDistance({-3, 0, 2}), 4.0f);
  // The line's closest point is still the segment's.
  Vector3 point;
  line.ClosestPoint({2, 1, 0}, &point);
  EXPECT_TRUE(point.Equals({1, 0, 0}));
  // Through the base class the overrides answer.
  const SegmentPrimitive& base = line;
  EXPECT_FLOAT_EQ(base.SquaredDistance({5, 2, 0}), 4.0f);
  const LinePrimitive degenerate({1, 1, 1}, {1, 1, 1});
  EXPECT_FLOAT_EQ(degenerate.SquaredDistance({1, 1, 3}), 4.0f);
  EXPECT_FLOAT_EQ(degenerate.SquaredDistanceWithClosest({1, 1, 3}, &parameter, &closest), 4.0f);
  EXPECT_FLOAT_EQ(parameter, 0.0f);
}

}  // namespace
}  // namespace kestrane
