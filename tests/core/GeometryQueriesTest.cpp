/*
 * Tests the geometry queries on points, triangles, polygons, segments and rays, mostly by running
 * tables of inputs with known answers. Three tests instead draw pseudo-random shapes and compare
 * the float results with an independent solution in 64-bit integers or doubles, then require a
 * minimum number of hits so that a run that hardly met the interesting case fails. Many checks
 * share one unit square whose winding and edge order decide the expected signs and edge numbers.
 * Output variables are often preset to values that no correct answer has, which shows whether a
 * call wrote them.
 */
#include "core/GeometryQueries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace kestrane {
namespace {

// Counter-clockwise seen from +z. Edge k runs from corner k to corner k + 1, so edge 0 is y = 0,
// edge 1 is x = 1, edge 2 is y = 1 and edge 3 is x = 0; expected edge numbers and orientations
// below rely on this order.
const Vector3 kUnitSquare[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// The tolerance is absolute and applies to each component separately, so it suits the small
// coordinates used here but would be too strict for large ones.
void expectVector(const Vector3& v, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

// ---- Point in polygon ------------------------------------------------------

TEST(ClassifyPointInPolygon2DTest, UnitSquareTable) {
  struct Row {
    Vector3 p;
    // 0 is inside, 1 outside, 2 on the boundary, and 3 means there is no polygon to test.
    int answer;
  };
  // The point (0.5, 1) lies on the top edge yet answers 0, because the inner part of a horizontal
  // edge is not reported as boundary, while the corners and the vertical edges answer 2. The z of
  // 7 in the last row must make no difference.
  const Row rows[] = {
      {{0.5f, 0.5f, 0}, 0}, {{2, 0.5f, 0}, 1},     {{1, 0.5f, 0}, 2},   {{0, 0, 0}, 2},   {{0.5f, 1, 0}, 0},
      {{-0.5f, 0.5f, 0}, 1}, {{0.5f, -0.1f, 0}, 1}, {{0, 0.25f, 0}, 2}, {{1, 1, 7}, 2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ClassifyPointInPolygon2D(row.p, kUnitSquare, 4), row.answer) << row.p.x << "," << row.p.y;
  }
  // A count of zero and a null array each have their own answer, so callers can tell them from a
  // point that is outside.
  EXPECT_EQ(ClassifyPointInPolygon2D({0, 0, 0}, kUnitSquare, 0), 3);
  EXPECT_EQ(ClassifyPointInPolygon2D({0, 0, 0}, nullptr, 4), 3);
}

// Even-odd rule with exact integer arithmetic; -1 for a point on an edge.
int exactClassify(const std::vector<Vector3>& polygon, int px, int py) {
  // Flips at each edge crossed by a ray from the point towards +x; an odd number of crossings
  // leaves it true.
  bool inside = false;
  const std::size_t n = polygon.size();
  for (std::size_t k = 0; k < n; ++k) {
    // The casts lose nothing because the caller fills the polygon with whole numbers.
    const std::int64_t x0 = static_cast<std::int64_t>(polygon[k].x);
    const std::int64_t y0 = static_cast<std::int64_t>(polygon[k].y);
    const std::int64_t x1 = static_cast<std::int64_t>(polygon[(k + 1) % n].x);
    const std::int64_t y1 = static_cast<std::int64_t>(polygon[(k + 1) % n].y);
    // Zero when the point is on the infinite line through the edge. The bounding box test is
    // needed as well, since that line runs on past both ends.
    const std::int64_t cross = (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0);
    const bool within = std::min(x0, x1) <= px && px <= std::max(x0, x1) && std::min(y0, y1) <= py &&
                        py <= std::max(y0, y1);
    // Leaving here also means that the crossing test below never meets a crossing exactly at px,
    // so num cannot be zero there.
    if (cross == 0 && within) {
      return -1;
    }
    // A corner at exactly the point's height counts as above it. Two edges that pass through such
    // a corner then give one crossing together, and two that merely touch the height there give
    // none or two, so the parity stays right. Horizontal edges never qualify.
    if ((y0 >= py) != (y1 >= py)) {
      // Sign of (crossing x - px) times (y0 - y1).
      const std::int64_t num = (x1 - px) * (y0 - y1) - (x0 - x1) * (y1 - py);
      // Equal signs put the crossing to the right of the point, without a division. For the edge
      // (4, 0) to (4, 4) and the point (1, 1), num is 3 * -4 = -12 and y0 - y1 is -4, so the edge
      // counts.
      if ((num > 0) == (y0 - y1 > 0)) {
        inside = !inside;
      }
    }
  }
  // Uses the same codes as ClassifyPointInPolygon2D, so the two answers can be compared directly.
  return inside ? 0 : 1;
}

// The random polygons may cross themselves or repeat corners. The even-odd rule still defines an
// inside for them, so both sides must agree there too.
TEST(ClassifyPointInPolygon2DTest, AgreesWithExactArithmeticOnRandomPolygons) {
  std::mt19937 random(11);
  // Small whole numbers convert to float exactly, so both classifiers see the same shape.
  std::uniform_int_distribution<int> coordinate(-20, 20);
  int inside = 0;
  for (int trial = 0; trial < 200; ++trial) {
    // Gives 3 to 10 corners, each size in turn.
    std::vector<Vector3> polygon(3 + trial % 8);
    for (Vector3& p : polygon) {
      p = {static_cast<float>(coordinate(random)), static_cast<float>(coordinate(random)), 0};
    }
    for (int k = 0; k < 20; ++k) {
      const int px = coordinate(random);
      const int py = coordinate(random);
      const int expected = exactClassify(polygon, px, py);
      const int answer = ClassifyPointInPolygon2D({static_cast<float>(px), static_cast<float>(py), 0},
                                                  polygon.data(), static_cast<int>(polygon.size()));
      if (expected < 0) {
        continue;  // boundary points: horizontal edges count only at their ends
      }
      EXPECT_EQ(answer, expected) << "trial " << trial << " point " << px << "," << py;
      inside += expected == 0 ? 1 : 0;
    }
  }
  // Random points could nearly all fall outside; this makes sure that the inside answer was really
  // exercised.
  EXPECT_GT(inside, 100);
}

// ---- Triangles ---------------------------------------------------------------

TEST(IsPointInTriangle2DTest, EdgesAndVerticesCountAsInside) {
  struct Row {
    Vector3 p;
    Vector3 a;
    Vector3 b;
    Vector3 c;
    bool inside;
  };
  // A point is inside when its weights towards b and c are not negative and add up to at most 1.
  // For (0.9, 1.0) in the triangle (0, 0), (0, 2), (1, 0) the weights are 0.5 and 0.9, and their
  // sum of 1.4 puts it outside. In the last row the point lies on the collapsed triangle and still
  // must be refused.
  const Row rows[] = {
      {{0.25f, 0.25f, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true},
      {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true},
      {{0.5f, 0.5f, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true},
      {{0.6f, 0.6f, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false},
      {{-0.1f, 0.5f, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false},
      // First edge vertical (e1.x = 0): the second formula.
      {{0.25f, 0.5f, 0}, {0, 0, 0}, {0, 2, 0}, {1, 0, 0}, true},
      {{0.9f, 1.0f, 0}, {0, 0, 0}, {0, 2, 0}, {1, 0, 0}, false},
      {{0, 2, 0}, {0, 0, 0}, {0, 2, 0}, {1, 0, 0}, true},
      // Degenerate triangles contain nothing.
      {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, false},
      {{0, 0.5f, 0}, {0, 0, 0}, {0, 1, 0}, {0, 2, 0}, false},
      {{0.5f, 0.5f, 0}, {0, 0, 0}, {1, 1, 0}, {2, 2, 0}, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsPointInTriangle2D(row.p, row.a, row.b, row.c), row.inside) << row.p.x << "," << row.p.y;
    // The Vector2 overload has to give the same answer as the Vector3 one for the same x and y.
    EXPECT_EQ(IsPointInTriangle2D(Vector2(row.p.x, row.p.y), Vector2(row.a.x, row.a.y), Vector2(row.b.x, row.b.y),
                                  Vector2(row.c.x, row.c.y)),
              row.inside);
  }
}

// The coordinate along the largest component of the normal is ignored, so the test works on the
// remaining two. That is why points 5 or 9 units off the triangle still count as inside, and why
// the caller must check the distance from the plane if it matters.
TEST(IsPointInTriangle3DTest, UsesThePlaneOfTheDominantNormalAxis) {
  struct Row {
    Vector3 p;
    Vector3 a;
    Vector3 b;
    Vector3 c;
    // Decides which coordinate is dropped. Its sign does not matter, as the rows with -1 show, but
    // a zero normal selects no plane and the answer is false even for a point within the triangle.
    Vector3 normal;
    bool inside;
    // Weight of the edge a to b; v is the weight of a to c. In the last row b is (0, 1) and c is
    // (1, 0), so the point (0.2, 0.5) gives u = 0.5 and v = 0.2.
    float u;
    float v;
  };
  const Row rows[] = {
      {{0.25f, 0.25f, 5}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, true, 0.25f, 0.25f},
      {{0.25f, 9, 0.5f}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, true, 0.25f, 0.5f},
      {{9, 0.5f, 0.25f}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, true, 0.5f, 0.25f},
      {{0.75f, 0.75f, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, false, 0, 0},
      {{0.25f, 0.25f, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, false, 0, 0},
      // e1 vertical in the plane: u from the second component.
      {{0.2f, 0.5f, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, true, 0.5f, 0.2f},
  };
  for (const Row& row : rows) {
    Vector2 out{-1, -1};
    EXPECT_EQ(IsPointInTriangle3D(row.p, row.a, row.b, row.c, row.normal, &out), row.inside);
    // The weights are compared for hits alone; the zeros in the other rows are fillers.
    if (row.inside) {
      EXPECT_NEAR(out.x, row.u, 1e-6f);
      EXPECT_NEAR(out.y, row.v, 1e-6f);
    }
  }
}

// The query returns the squared distance and writes the closest point as weights on b - a and c -
// a, not as a position. The point is a + u (b - a) + v (c - a).
TEST(ClosestPointOnTriangleTest, InsideEdgesAndCorners) {
  const Vector3 a{0, 0, 0};
  const Vector3 b{2, 0, 0};
  const Vector3 c{0, 2, 0};
  const Vector3 n{0, 0, 1};
  struct Row {
    Vector3 p;
    // For (3, -1, 1) the closest point is corner b at (2, 0, 0), and the differences 1, -1 and 1
    // give 1 + 1 + 1 = 3.
    float distanceSquared;
    // The legs are 2 long, so a closest point at x = 0.5 has u = 0.25.
    float u;
    float v;
  };
  const Row rows[] = {
      {{0.5f, 0.5f, 3}, 9, 0.25f, 0.25f},  // above the inside: straight down
      {{1, -1, 0}, 1, 0.5f, 0},            // beside edge a-b
      {{2, 2, 0}, 2, 0.5f, 0.5f},          // beside edge b-c
      {{-1, 1, 0}, 1, 0, 0.5f},            // beside edge c-a
      {{3, -1, 1}, 3, 1, 0},               // past corner b
  };
  for (const Row& row : rows) {
    Vector2 out;
    EXPECT_NEAR(ClosestPointOnTriangle(row.p, a, b, c, n, &out), row.distanceSquared, 1e-5f);
    EXPECT_NEAR(out.x, row.u, 1e-6f);
    EXPECT_NEAR(out.y, row.v, 1e-6f);
  }
}

// ---- Polygon helpers -------------------------------------------------------

TEST(PolygonTest, NormalAreaCentroidAndReverse) {
  Vector3 normal;
  EXPECT_TRUE(PolygonNormal(4, kUnitSquare, &normal));
  expectVector(normal, 0, 0, 1);
  // Three equal corners span no plane, so there is no direction to return.
  const Vector3 same[3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  EXPECT_FALSE(PolygonNormal(3, same, &normal));
  // Still +z from the first call, which shows that a failed call leaves the output as it was.
  expectVector(normal, 0, 0, 1);
  EXPECT_FALSE(PolygonNormal(0, nullptr, &normal));
  // Reversing works in place, hence the copy of the constant square. Afterwards the corners run
  // (0, 1), (1, 1), (1, 0), (0, 0), which is clockwise, so the normal turns to -z.
  std::vector<Vector3> square(kUnitSquare, kUnitSquare + 4);
  ReversePointArray(square.data(), 4);
  expectVector(square[0], 0, 1, 0);
  expectVector(square[3], 0, 0, 0);
  EXPECT_TRUE(PolygonNormal(4, square.data(), &normal));
  expectVector(normal, 0, 0, -1);

  // The shoelace sum S of the unit square is 2: x^2 <= 2 S = 4.
  EXPECT_TRUE(IsPolygonAreaAtLeast(kUnitSquare, 4, 2.0f));
  // 2.01 squared is 4.0401, just over the limit of 4.
  EXPECT_FALSE(IsPolygonAreaAtLeast(kUnitSquare, 4, 2.01f));
  // The sum is signed: the clockwise copy has S = -2, so it fails even for a tiny bound.
  EXPECT_FALSE(IsPolygonAreaAtLeast(square.data(), 4, 0.1f));
  // An empty polygon fails although the bound itself is zero.
  EXPECT_FALSE(IsPolygonAreaAtLeast(kUnitSquare, 0, 0.0f));
  EXPECT_TRUE(IsCounterClockwise2D(kUnitSquare, 4, 1e-5f));
  EXPECT_FALSE(IsCounterClockwise2D(square.data(), 4, 1e-5f));
  // Coinciding corners have a sum of zero, which does not count as counter-clockwise.
  EXPECT_FALSE(IsCounterClockwise2D(same, 3, 1e-5f));

  Vector3 centre;
  Centroid(4, kUnitSquare, &centre);
  expectVector(centre, 0.5f, 0.5f, 0);
  // With no corners the result is the zero vector, so the earlier value is overwritten and nothing
  // is divided by zero.
  Centroid(0, kUnitSquare, &centre);
  expectVector(centre, 0, 0, 0);
}

// The winding is judged by looking against the given normal, so the same corners are
// counter-clockwise for one normal and clockwise for its opposite.
TEST(PolygonTest, ProjectPolygonTo2DKeepsTheWindingAboutTheNormal) {
  // A square in the x-z plane wound counter-clockwise about +y.
  const Vector3 square[4] = {{0, 3, 0}, {0, 3, 1}, {1, 3, 1}, {1, 3, 0}};
  Vector3 normal;
  ASSERT_TRUE(PolygonNormal(4, square, &normal));
  expectVector(normal, 0, 1, 0);
  Vector2 flat[4];
  // Starts as the wrong answer, so the check below passes only if the call writes the flag.
  bool clockwise = true;
  ProjectPolygonTo2D(4, square, normal, flat, &clockwise);
  EXPECT_FALSE(clockwise);
  // The projection keeps the edge lengths.
  for (int i = 0; i < 4; ++i) {
    // The modulo closes the loop from the last corner to the first. Each side of the square is 1
    // long, so its squared length must be 1 as well.
    const Vector2 d{flat[(i + 1) % 4].x - flat[i].x, flat[(i + 1) % 4].y - flat[i].y};
    EXPECT_NEAR(d.lengthSquared(), 1.0f, 1e-5f);
  }
  // Nothing but the normal changes here, and the flag has to flip.
  ProjectPolygonTo2D(4, square, normal.negated(), flat, &clockwise);
  EXPECT_TRUE(clockwise);
  ProjectPolygonTo2D(4, kUnitSquare, {0, 0, 1}, flat, &clockwise);
  EXPECT_FALSE(clockwise);
  // For a normal of +z the corner (1, 1, 0) keeps its x and y.
  EXPECT_FLOAT_EQ(flat[2].x, 1);
  EXPECT_FLOAT_EQ(flat[2].y, 1);
}

// Links the corners of a polygon into a ring in index order, the form in which IsEarVertex walks
// them. The links point into the vector itself, so it must not grow once built, and a copy of the
// struct would still point at the nodes of the original.
struct VertexList {
  // The vector gets its full size before the first address is taken, so the pointers stay valid.
  explicit VertexList(int count) : nodes(count) {
    for (int i = 0; i < count; ++i) {
      nodes[i].index = i;
      nodes[i].next = &nodes[(i + 1) % count];
      // Adding count first keeps the value from going negative: for i = 0 and five corners, (0 + 5
      // - 1) % 5 is 4.
      nodes[i].previous = &nodes[(i + count - 1) % count];
    }
  }
  std::vector<PolygonVertexNode> nodes;
};

TEST(PolygonTest, EarVertices) {
  // Counter-clockwise, with vertex 3 dented in towards the inside.
  const Vector2 points[5] = {{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}};
  // An ear is a convex corner whose triangle with its two neighbours holds no other corner. At
  // corner 0 that triangle is (0, 4), (0, 0), (4, 0), and (2, 1) has weights 0.5 and 0.25 in it,
  // which add up to 0.75, so it is in the way. At corner 2 the triangle is (4, 0), (4, 4), (2, 1),
  // and the other two corners lie well to its left.
  VertexList list(5);
  EXPECT_FALSE(IsEarVertex(points, &list.nodes[0], &list.nodes[0], false));  // (2, 1) lies in the ear
  EXPECT_FALSE(IsEarVertex(points, &list.nodes[3], &list.nodes[0], false));  // reflex corner
  EXPECT_FALSE(IsEarVertex(points, &list.nodes[1], &list.nodes[0], false));  // (2, 1) again
  EXPECT_TRUE(IsEarVertex(points, &list.nodes[2], &list.nodes[0], false));
  // Corner 0 was refused above because of (2, 1). With a null list there are no corners to look
  // through, so it passes on its convex angle.
  EXPECT_TRUE(IsEarVertex(points, &list.nodes[0], nullptr, false));
  // With the clockwise flag the same corner counts as reflex.
  EXPECT_FALSE(IsEarVertex(points, &list.nodes[2], &list.nodes[0], true));
  const Vector2 square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  VertexList four(4);
  // Each corner of a convex polygon is an ear, and it must not matter that the walk starts at the
  // corner under test.
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(IsEarVertex(square, &four.nodes[i], &four.nodes[i], false)) << i;
  }
}

TEST(PolygonTest, CornersOrientationAndClosestEdgePoint) {
  // The direction starts at the given corner, and the answer tells whether it points between the
  // two edges that meet there. Running exactly along an edge, as (1, 0, 0) does at corner 0,
  // counts as inside.
  EXPECT_TRUE(IsDirectionInsideCorner(kUnitSquare, 4, 0, {1, 1, 0}));
  EXPECT_FALSE(IsDirectionInsideCorner(kUnitSquare, 4, 0, {-1, -1, 0}));
  EXPECT_TRUE(IsDirectionInsideCorner(kUnitSquare, 4, 0, {1, 0, 0}));
  EXPECT_TRUE(IsDirectionInsideCorner(kUnitSquare, 4, 2, {-1, -0.5f, 0}));
  EXPECT_FALSE(IsDirectionInsideCorner(kUnitSquare, 4, 2, {1, 0.5f, 0}));
  // An empty polygon or a corner index past the end answers false.
  EXPECT_FALSE(IsDirectionInsideCorner(kUnitSquare, 0, 0, {1, 1, 0}));
  EXPECT_FALSE(IsDirectionInsideCorner(kUnitSquare, 4, 9, {1, 1, 0}));

  // The sign is the opposite of the usual cross product: -1 is a counter-clockwise turn, 1 a
  // clockwise one and 0 a straight line.
  EXPECT_EQ(Orientation2D(Vector3(0, 0, 0), {1, 0, 0}, {0, 1, 0}), -1);
  EXPECT_EQ(Orientation2D(Vector3(0, 0, 0), {0, 1, 0}, {1, 0, 0}), 1);
  EXPECT_EQ(Orientation2D(Vector3(0, 0, 0), {1, 1, 0}, {2, 2, 0}), 0);
  EXPECT_EQ(Orientation2D(Vector2(0, 0), {1, 0}, {0, 1}), -1);
  // The last argument picks the accepted turn, true for clockwise and false for counter-clockwise.
  // Three points on a line pass here with false.
  EXPECT_TRUE(IsTurnOrCollinear2D({0, 0, 0}, {1, 1, 0}, {2, 2, 0}, false));
  EXPECT_TRUE(IsTurnOrCollinear2D({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, true));
  EXPECT_FALSE(IsTurnOrCollinear2D({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, false));
  EXPECT_TRUE(IsTurnOrCollinear2D({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false));

  Vector3 out;
  // The bottom edge is 0.2 away, the sides 0.5 and the top 0.8, so the point drops to y = 0. A
  // point inside the polygon is moved to an edge too, not returned as it is.
  ClosestPointOnPolygonEdges({0.5f, 0.2f, 0}, kUnitSquare, 4, &out);
  expectVector(out, 0.5f, 0, 0);
  ClosestPointOnPolygonEdges({3, 0.5f, 0}, kUnitSquare, 4, &out);
  expectVector(out, 1, 0.5f, 0);
  // Without edges the point itself comes back.
  ClosestPointOnPolygonEdges({3, 0.5f, 0}, kUnitSquare, 0, &out);
  expectVector(out, 3, 0.5f, 0);
}

// ---- Intersections ---------------------------------------------------------

TEST(IntersectIntervalsTest, Table) {
  struct Row {
    float lo1, hi1, lo2, hi2;
    // 0 means apart, 1 means one shared point, with just start written for certain, and 2 means a
    // stretch from start to end.
    int answer;
    float start, end;
  };
  // Closed intervals: [0, 1] and [1, 2] share the point 1. The interval [1, 1] lies within [0, 2]
  // but has no length, so it also answers 1.
  const Row rows[] = {
      {0, 1, 1, 2, 1, 1, 0}, {0, 1, 0.5f, 2, 2, 0.5f, 1}, {0, 1, 2, 3, 0, 0, 0},
      {2, 3, 0, 1, 0, 0, 0}, {0, 4, 1, 2, 2, 1, 2},       {1, 1, 0, 2, 1, 1, 0},
  };
  for (const Row& row : rows) {
    float start = -9;
    float end = -9;
    EXPECT_EQ(IntersectIntervals(row.lo1, row.hi1, row.lo2, row.hi2, &start, &end), row.answer);
    if (row.answer >= 1) {
      EXPECT_FLOAT_EQ(start, row.start);
    }
    if (row.answer == 2) {
      EXPECT_FLOAT_EQ(end, row.end);
    }
  }
}

TEST(IntersectSegments2DTest, Table) {
  struct Row {
    const char* name;
    Vector3 a0, a1, b0, b1;
    // Asks for overlaps of segments on one line. Without it such a pair answers 0, like any
    // parallel pair.
    bool collinear;
    int answer;
    // Positions run from 0 to 1 along each segment, sA on A and tB on B, and the End pair marks
    // where an overlap stops. In "collinear inside" the overlap spans x = 1 to 3: on A, 4 long,
    // that is 0.25 to 0.75, while B runs from 3 to 1 and so goes from 1 back to 0.
    float sA, tB, sAEnd, tBEnd;
  };
  const Row rows[] = {
      {"cross", {0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, false, 1, 0.5f, 0.5f, 0, 0},
      {"touch at end", {0, 0, 0}, {2, 0, 0}, {2, -1, 0}, {2, 1, 0}, false, 1, 1, 0.5f, 0, 0},
      {"miss", {0, 0, 0}, {2, 0, 0}, {3, -1, 0}, {3, 1, 0}, false, 0, 0, 0, 0, 0},
      {"parallel", {0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 0}, true, 0, 0, 0, 0, 0},
      {"collinear no flag", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, false, 0, 0, 0, 0, 0},
      {"collinear overlap", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, true, 2, 0.5f, 0, 1, 0.5f},
      // B runs backwards inside A: A's overlap starts at B's end.
      {"collinear inside", {0, 0, 0}, {4, 0, 0}, {3, 0, 0}, {1, 0, 0}, true, 2, 0.25f, 1, 0.75f, 0},
      {"collinear touch", {0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {3, 0, 0}, true, 1, 1, 0, 0, 0},
      {"collinear apart", {0, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, true, 0, 0, 0, 0, 0},
      {"degenerate", {0, 0, 0}, {0, 0, 0}, {1, -1, 0}, {1, 1, 0}, true, 0, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    float sA = -9, tB = -9, sAEnd = -9, tBEnd = -9;
    EXPECT_EQ(IntersectSegments2D(row.a0, row.a1, row.b0, row.b1, row.collinear, &sA, &tB, &sAEnd, &tBEnd),
              row.answer)
        << row.name;
    if (row.answer >= 1) {
      EXPECT_FLOAT_EQ(sA, row.sA) << row.name;
      EXPECT_FLOAT_EQ(tB, row.tB) << row.name;
    }
    // The End values matter just for an overlap, since a single point has no second position.
    if (row.answer == 2) {
      EXPECT_FLOAT_EQ(sAEnd, row.sAEnd) << row.name;
      EXPECT_FLOAT_EQ(tBEnd, row.tBEnd) << row.name;
    }
  }
}

// Integer coordinates keep every cross product exact, so the float answers
// must match exact rational arithmetic.
TEST(IntersectSegments2DTest, AgreesWithExactArithmetic) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> coordinate(-10, 10);
  int crossings = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    std::int64_t p[8];
    for (std::int64_t& v : p) v = coordinate(random);
    const Vector3 a0{static_cast<float>(p[0]), static_cast<float>(p[1]), 0};
    const Vector3 a1{static_cast<float>(p[2]), static_cast<float>(p[3]), 0};
    const Vector3 b0{static_cast<float>(p[4]), static_cast<float>(p[5]), 0};
    const Vector3 b1{static_cast<float>(p[6]), static_cast<float>(p[7]), 0};
    // A segment without length has no direction, so c would be zero whatever the other segment is.
    if ((p[0] == p[2] && p[1] == p[3]) || (p[4] == p[6] && p[5] == p[7])) continue;
    const std::int64_t dax = p[2] - p[0], day = p[3] - p[1];
    const std::int64_t dbx = p[6] - p[4], dby = p[7] - p[5];
    const std::int64_t wx = p[4] - p[0], wy = p[5] - p[1];
    // Cross product of the two directions. Solving a0 + s da = b0 + t db gives s = (w x db) / c
    // and t = (w x da) / c, where w = b0 - a0; c is zero for parallel segments. For (0, 0) to (2,
    // 0) and (1, -1) to (1, 1), c is 4 and both numerators are 2, so s = t = 0.5.
    const std::int64_t c = dax * dby - day * dbx;
    float sA = 0, tB = 0, sAEnd = 0, tBEnd = 0;
    const int answer = IntersectSegments2D(a0, a1, b0, b1, false, &sA, &tB, &sAEnd, &tBEnd);
    // The collinear flag is false above, so parallel pairs must answer 0 even when they overlap.
    if (c == 0) {
      EXPECT_EQ(answer, 0) << trial;
      continue;
    }
    const std::int64_t sNum = wx * dby - wy * dbx;
    const std::int64_t tNum = wx * day - wy * dax;
    // Tests 0 <= num / c <= 1 without dividing. A negative c turns the comparisons round, and both
    // ends count as hits.
    auto inUnit = [c](std::int64_t num) { return c > 0 ? (num >= 0 && num <= c) : (num <= 0 && num >= c); };
    const bool expected = inUnit(sNum) && inUnit(tNum);
    ASSERT_EQ(answer == 1, expected) << trial;
    if (expected) {
      ++crossings;
      EXPECT_NEAR(sA, static_cast<double>(sNum) / static_cast<double>(c), 1e-6);
      EXPECT_NEAR(tB, static_cast<double>(tNum) / static_cast<double>(c), 1e-6);
    }
  }
  // Ensures that enough pairs really crossed for the comparison of positions to mean something.
  EXPECT_GT(crossings, 200);
}

TEST(IntersectRayWithSegment2DTest, Table) {
  struct Row {
    const char* name;
    Vector3 origin, direction, a, b;
    // 1 is a single crossing, or a segment on the ray's line that lies wholly behind the origin. 2
    // is a segment on that line which lies ahead or contains the origin.
    int answer;
    // t counts in lengths of the direction and may be negative; s runs from 0 at a to 1 at b. For
    // a segment on the line they describe its point nearest the origin. Around the origin, from x
    // = -1 to 3, that is the origin itself, with t = 0 and s = 1 / 4.
    float t, s;
  };
  const Row rows[] = {
      {"crossing", {0, 0, 0}, {1, 0, 0}, {2, -1, 0}, {2, 1, 0}, 1, 2, 0.5f},
      {"behind still answers", {0, 0, 0}, {1, 0, 0}, {-2, -1, 0}, {-2, 1, 0}, 1, -2, 0.5f},
      {"zero direction", {0, 0, 0}, {0, 0, 0}, {2, -1, 0}, {2, 1, 0}, 0, 0, 0},
      {"degenerate segment", {0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {2, 1, 0}, 0, 0, 0},
      {"parallel off the line", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 1, 0}, 0, 0, 0},
      {"collinear ahead", {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {2, 0, 0}, 2, 2, 1},
      {"collinear behind", {0, 0, 0}, {1, 0, 0}, {-3, 0, 0}, {-2, 0, 0}, 1, -2, 1},
      {"collinear around the origin", {0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {3, 0, 0}, 2, 0, 0.25f},
      {"only z direction", {0, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, 0, 0, 0},
  };
  for (const Row& row : rows) {
    float t = -9, s = -9;
    EXPECT_EQ(IntersectRayWithSegment2D(row.origin, row.direction, row.a, row.b, &t, &s), row.answer) << row.name;
    if (row.answer != 0) {
      EXPECT_FLOAT_EQ(t, row.t) << row.name;
      EXPECT_FLOAT_EQ(s, row.s) << row.name;
    }
  }
}

TEST(IntersectSegmentWithPolygonTest, FirstNearestAndEndPoints) {
  Vector3 point;
  int count = -1;
  // From outside through the square: crosses x = 0 first, then x = 1.
  EXPECT_EQ(IntersectSegmentWithPolygon({2, 0.5f, 4}, {-1, 0.5f, 1}, kUnitSquare, 4, true, false, &point, &count), 1);
  // The segment runs from x = 2 to x = -1 and meets x = 1 a third of the way along, where z is 4 -
  // 3 / 3 = 3. So the hit is found in x and y, while its z comes from the segment and not from the
  // polygon. The count of 2 includes the crossing at x = 0.
  expectVector(point, 1, 0.5f, 3);
  EXPECT_EQ(count, 2);
  // With the nearest flag off the search stops at the first edge that is hit, so the count stays
  // at 1 and the point need not be the nearest.
  EXPECT_EQ(IntersectSegmentWithPolygon({2, 0.5f, 0}, {-1, 0.5f, 0}, kUnitSquare, 4, false, false, &point, &count), 1);
  EXPECT_EQ(count, 1);
  // A segment ending on an edge counts only with the end-points flag.
  EXPECT_EQ(IntersectSegmentWithPolygon({2, 0.5f, 0}, {1, 0.5f, 0}, kUnitSquare, 4, true, false, &point, &count), 0);
  EXPECT_EQ(IntersectSegmentWithPolygon({2, 0.5f, 0}, {1, 0.5f, 0}, kUnitSquare, 4, true, true, &point, &count), 1);
  expectVector(point, 1, 0.5f, 0);
  // A single corner has no edges; the count is reset to 0 and does not keep its old value.
  EXPECT_EQ(IntersectSegmentWithPolygon({2, 0.5f, 0}, {-1, 0.5f, 0}, kUnitSquare, 1, true, true, &point, &count), 0);
  EXPECT_EQ(count, 0);

  // One square overlaps a corner of the unit square, one is far away and one lies wholly inside
  // it. PolygonsCross looks for crossing edges, so containment alone answers false.
  const Vector3 shifted[4] = {{0.5f, 0.5f, 0}, {1.5f, 0.5f, 0}, {1.5f, 1.5f, 0}, {0.5f, 1.5f, 0}};
  const Vector3 far[4] = {{5, 5, 0}, {6, 5, 0}, {6, 6, 0}, {5, 6, 0}};
  const Vector3 small[4] = {{0.25f, 0.25f, 0}, {0.75f, 0.25f, 0}, {0.75f, 0.75f, 0}, {0.25f, 0.75f, 0}};
  EXPECT_TRUE(PolygonsCross(kUnitSquare, 4, shifted, 4));
  EXPECT_FALSE(PolygonsCross(kUnitSquare, 4, far, 4));
  EXPECT_FALSE(PolygonsCross(kUnitSquare, 4, small, 4));
  EXPECT_FALSE(PolygonsCross(kUnitSquare, 1, shifted, 4));
}

TEST(EdgeCrossingTest, ForwardAndNearest) {
  // No edge has the number 7, so a call that forgets to write it is noticed.
  int edge = 7;
  float s = -1;
  // The result is the distance in lengths of the direction, the edge is named by its first corner,
  // and s is the position along that edge. The horizontal edges are parallel to this ray and give
  // no crossing.
  float t = FindForwardEdgeCrossing({0.5f, 0.5f, 0}, {1, 0, 0}, kUnitSquare, 4, &edge, &s);
  EXPECT_EQ(edge, 1);
  EXPECT_FLOAT_EQ(t, 0.5f);
  EXPECT_FLOAT_EQ(s, 0.5f);
  // Backwards along -x the forward cast still finds the edge ahead.
  t = FindForwardEdgeCrossing({0.5f, 0.25f, 0}, {-1, 0, 0}, kUnitSquare, 4, &edge, &s);
  EXPECT_EQ(edge, 3);
  EXPECT_FLOAT_EQ(t, 0.5f);
  // Edge 3 runs downwards from (0, 1) to (0, 0), so y = 0.25 is three quarters of the way along.
  EXPECT_FLOAT_EQ(s, 0.75f);
  // From outside, left of the square, looking away: the nearest crossing lies behind.
  t = FindNearestEdgeCrossing({-0.5f, 0.5f, 0}, {-1, 0, 0}, kUnitSquare, 4, &edge, &s);
  // The crossings lie at t = -0.5 and t = -1.5, and the smaller distance wins in spite of its
  // sign.
  EXPECT_EQ(edge, 3);
  EXPECT_FLOAT_EQ(t, -0.5f);
  t = FindForwardEdgeCrossing({-0.5f, 0.5f, 0}, {-1, 0, 0}, kUnitSquare, 4, &edge, &s);
  EXPECT_FLOAT_EQ(t, -0.5f);  // no edge ahead: the one nearest behind
  // One corner makes no edge, which is reported as edge -1 with distance 0; a caller must look at
  // the edge, as 0 is also a valid distance.
  t = FindForwardEdgeCrossing({0.5f, 0.5f, 0}, {1, 0, 0}, kUnitSquare, 1, &edge, &s);
  EXPECT_EQ(edge, -1);
  EXPECT_FLOAT_EQ(t, 0.0f);
}

// ---- Ray and triangle ------------------------------------------------------

Ray rayOf(Vector3 origin, Vector3 direction, float lower = 0.0f, float upper = 100.0f) {
  // The upper bound becomes the ray's starting `nearest`, which accepted hits then lower.
  Ray ray;
  ray.set(origin, direction, lower, upper);
  return ray;
}

TEST(IntersectRayTriangleTest, KnownAnswers) {
  const Vector3 a{0, 0, 0};
  const Vector3 b{1, 0, 0};
  const Vector3 c{0, 1, 0};
  struct Row {
    const char* name;
    Ray ray;
    bool hit;
    // t counts in lengths of the direction, which need not be a unit vector: "from below" starts 3
    // under the plane with a direction of length 2, so t is 1.5.
    float t, u, v;
  };
  // Triangle edges and corners count as hits, but the range of the ray excludes both its ends: a
  // hit at t = 2 is refused when either bound is 2. Rays in the plane or parallel to it miss.
  const Row rows[] = {
      {"inside", rayOf({0.25f, 0.25f, 2}, {0, 0, -1}), true, 2, 0.25f, 0.25f},
      {"from below", rayOf({0.25f, 0.5f, -3}, {0, 0, 2}), true, 1.5f, 0.25f, 0.5f},
      {"corner a", rayOf({0, 0, 1}, {0, 0, -1}), true, 1, 0, 0},
      {"edge b-c", rayOf({0.5f, 0.5f, 1}, {0, 0, -1}), true, 1, 0.5f, 0.5f},
      {"outside the hypotenuse", rayOf({0.6f, 0.6f, 1}, {0, 0, -1}), false, 0, 0, 0},
      {"outside u", rayOf({-0.1f, 0.5f, 1}, {0, 0, -1}), false, 0, 0, 0},
      {"parallel", rayOf({0.25f, 0.25f, 1}, {1, 0, 0}), false, 0, 0, 0},
      {"in the plane", rayOf({-1, 0.25f, 0}, {1, 0, 0}), false, 0, 0, 0},
      {"behind", rayOf({0.25f, 0.25f, -1}, {0, 0, -1}), false, 0, 0, 0},
      {"at the lower bound", rayOf({0.25f, 0.25f, 2}, {0, 0, -1}, 2.0f), false, 0, 0, 0},
      {"beyond the nearest hit", rayOf({0.25f, 0.25f, 2}, {0, 0, -1}, 0.0f, 2.0f), false, 0, 0, 0},
  };
  for (const Row& row : rows) {
    // A hit changes the ray, so each row works on a copy and the original stays for comparison.
    Ray ray = row.ray;
    Vector2 uv{-1, -1};
    EXPECT_EQ(IntersectRayTriangle(ray, a, b, c, &uv), row.hit) << row.name;
    if (row.hit) {
      EXPECT_FLOAT_EQ(ray.nearest, row.t) << row.name;
      EXPECT_FLOAT_EQ(uv.x, row.u) << row.name;
      EXPECT_FLOAT_EQ(uv.y, row.v) << row.name;
    } else {
      // A miss must not shorten the ray, or later triangles would be lost.
      EXPECT_FLOAT_EQ(ray.nearest, row.ray.nearest) << row.name;
    }
  }
  // Without an out record the nearest hit stays.
  Ray ray = rayOf({0.25f, 0.25f, 2}, {0, 0, -1});
  // With no place for the weights the call just answers whether there is a hit. The range stays
  // open, so the next call can find the same triangle again at t = 2.
  EXPECT_TRUE(IntersectRayTriangle(ray, a, b, c, nullptr));
  EXPECT_FLOAT_EQ(ray.nearest, 100.0f);
  // A nearer hit found first hides a farther one.
  Vector2 uv;
  EXPECT_TRUE(IntersectRayTriangle(ray, a, b, c, &uv));
  // This triangle is at t = 3, beyond the recorded 2, while the next one at t = 1 is nearer and
  // replaces it.
  EXPECT_FALSE(IntersectRayTriangle(ray, {0, 0, -1}, {1, 0, -1}, {0, 1, -1}, &uv));
  EXPECT_TRUE(IntersectRayTriangle(ray, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, &uv));
  EXPECT_FLOAT_EQ(ray.nearest, 1.0f);
}

// Against the barycentric solve origin + t d = a + u (b - a) + v (c - a).
TEST(IntersectRayTriangleTest, AgreesWithABarycentricSolve) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
  int hits = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    const Vector3 a{coordinate(random), coordinate(random), coordinate(random)};
    const Vector3 b{coordinate(random), coordinate(random), coordinate(random)};
    const Vector3 c{coordinate(random), coordinate(random), coordinate(random)};
    const Vector3 origin{coordinate(random) * 3, coordinate(random) * 3, coordinate(random) * 3};
    // Aim near the triangle so that hits and near misses are both common.
    const float aimU = coordinate(random) * 0.4f + 0.3f;
    // Both weights range from -0.5 to 1.1, so the aim falls inside the triangle or somewhat beside
    // it.
    const float aimV = coordinate(random) * 0.4f + 0.3f;
    const Vector3 aim = a.plus(b.minus(a).times(aimU)).plus(c.minus(a).times(aimV));
    // Scales the direction by 0.5 to 1.5, so the aimed point is reached at t between about 0.67
    // and 2 and not at a fixed value.
    const Vector3 d = aim.minus(origin).times(0.5f + (coordinate(random) + 2.0f) / 4.0f);
    // Cramer's rule in double: [e1 e2 -d] (u v t) = origin - a.
    const double e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const double e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    // Moving t d to the left side of the equation gives the third column its minus sign.
    const double nd[3] = {-d.x, -d.y, -d.z};
    const double r[3] = {origin.x - a.x, origin.y - a.y, origin.z - a.z};
    // Determinant of the matrix whose columns are x, y and z. Each unknown is found by putting r
    // in the place of its column and dividing by det.
    auto det3 = [](const double* x, const double* y, const double* z) {
      return x[0] * (y[1] * z[2] - y[2] * z[1]) - y[0] * (x[1] * z[2] - x[2] * z[1]) +
             z[0] * (x[1] * y[2] - x[2] * y[1]);
    };
    const double det = det3(e1, e2, nd);
    // Near zero the ray is almost parallel to the triangle or the triangle has almost no area, and
    // rounding in float would decide the answer.
    if (std::fabs(det) < 1e-2) continue;
    const double u = det3(r, e2, nd) / det;
    const double v = det3(e1, r, nd) / det;
    const double t = det3(e1, e2, r) / det;
    const double margin = 1e-4;
    // Results within the margin of a border are in neither group and go unchecked, since float and
    // double may fairly disagree there.
    const bool clearlyInside = u > margin && v > margin && u + v < 1 - margin && t > margin && t < 100 - margin;
    const bool clearlyOutside = u < -margin || v < -margin || u + v > 1 + margin || t < -margin;
    Ray ray = rayOf(origin, d);
    Vector2 uv;
    const bool hit = IntersectRayTriangle(ray, a, b, c, &uv);
    if (clearlyInside) {
      ASSERT_TRUE(hit) << trial;
      ++hits;
      EXPECT_NEAR(uv.x, u, 1e-3);
      EXPECT_NEAR(uv.y, v, 1e-3);
      // The tolerance grows with t, because the float error does too, but never falls below 1e-3.
      EXPECT_NEAR(ray.nearest, t, 1e-3 * std::max(1.0, std::fabs(t)));
    } else if (clearlyOutside) {
      EXPECT_FALSE(hit) << trial;
    }
  }
  EXPECT_GT(hits, 100);
}

TEST(RecordTest, CopyFiveWordRecord) {
  // The sixth word lies beyond the record. The destination's own sixth word must still be 7
  // afterwards, which shows that exactly five words are copied.
  const std::uint32_t source[6] = {1, 2, 3, 0xFFFFFFFFu, 5, 99};
  std::uint32_t destination[6] = {0, 0, 0, 0, 0, 7};
  CopyFiveWordRecord(destination, source);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(destination[i], source[i]);
  EXPECT_EQ(destination[5], 7u);
}

}  // namespace
}  // namespace kestrane
