/*
 * Runs mesh edits on small shapes (removal, flipping, splitting, subdivision, simplification,
 * triangulation) and compares the outcome with an answer reached another way. For removals,
 * arraysOf copies a shape into plain vectors and literalRemoveVertices applies slow reference
 * steps to such a copy. Simplification is set against a series of single vertex removals, and
 * triangulation against the shoelace area and GLU's tessellator. Many expected indexes rest on the
 * vertex and face numbering of the mesh builders, so a change there shifts them.
 */
#include "scene/Shape.h"

#include "core/GeometryQueries.h"
#include "core/IntArray.h"
#include "scene/GridShape.h"
#include "tests/scene/MeshTestSupport.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestrane {
namespace {

using test::buildShape;
using test::buildTriangleGrid;

// An IntArray cannot be returned: it is filled in place.
struct List {
  // A temporary List is enough where the array is only read; calls that take a pointer need a
  // named List that outlives the call.
  List(std::initializer_list<int> values) {
    for (const int v : values) array.append(v);
  }
  IntArray array;
};

// Everything a removal may change, for comparing two shapes.
struct MeshArrays {
  std::vector<float> positions;
  std::vector<std::array<int, 3>> triangles;
  std::vector<std::array<int, 4>> quads;
  // Indexed by vertex. The order of the faces in a list counts in the comparison, not just which
  // faces it holds.
  std::vector<std::vector<int>> vertexTriangles;
  std::vector<std::vector<int>> vertexQuads;

  // Exact comparison, floats included: a removal renumbers vertices but computes no new positions,
  // so no tolerance is needed.
  bool operator==(const MeshArrays&) const = default;
};

MeshArrays arraysOf(const Shape& s) {
  MeshArrays m;
  for (int v = 0; v < s.vertexCount(); ++v) {
    const VertexRecord& r = s.vertices()[v];
    m.positions.insert(m.positions.end(), {r.x, r.y, r.z});
    // The record is dereferenced untested, so the shape must have one for each vertex, even a
    // vertex without faces.
    const VertexFaceRecord* faces = s.vertexFaces(v);
    m.vertexTriangles.emplace_back(faces->triangles.begin(), faces->triangles.end());
    m.vertexQuads.emplace_back(faces->quads.begin(), faces->quads.end());
  }
  for (int t = 0; t < s.triangleCount(); ++t) {
    m.triangles.push_back({s.triangles()[t].v[0], s.triangles()[t].v[1], s.triangles()[t].v[2]});
  }
  for (int q = 0; q < s.quadCount(); ++q) {
    const auto& c = s.quads()[q].v;
    m.quads.push_back({c[0], c[1], c[2], c[3]});
  }
  return m;
}

// The removal as written step by step: faces of the listed vertices
// removed one by one (each vertex list renumbered per removed face), every
// corner above each listed vertex lowered by one from the last listed
// vertex down, then the vertices erased from the highest to the lowest.
MeshArrays literalRemoveVertices(MeshArrays m, std::vector<int> listed) {
  // Unlike the operation it models, this needs entries in range and without repeats: they are used
  // unchecked as indexes, and a repeated vertex would be erased twice.
  std::sort(listed.begin(), listed.end());
  std::vector<int> triangles;
  std::vector<int> quads;
  for (const int v : listed) {
    for (const int t : m.vertexTriangles[static_cast<std::size_t>(v)]) triangles.push_back(t);
    for (const int q : m.vertexQuads[static_cast<std::size_t>(v)]) quads.push_back(q);
  }
  // A face with two listed corners was collected twice. With {6, 7} in the mixed mesh, quad 1 =
  // (1, 2, 7, 6) is in both vertex lists, so repeats must go before faces are erased by index.
  std::sort(triangles.begin(), triangles.end());
  triangles.erase(std::unique(triangles.begin(), triangles.end()), triangles.end());
  std::sort(quads.begin(), quads.end());
  quads.erase(std::unique(quads.begin(), quads.end()), quads.end());
  // Generic because triangles and quads have corner arrays of different length. Going from the
  // highest index down keeps the indexes still to be removed valid.
  auto removeFaces = [](auto* faces, std::vector<std::vector<int>>* lists, const std::vector<int>& removed) {
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
      faces->erase(faces->begin() + *it);
      for (auto& list : *lists) {
        std::vector<int> next;
        for (const int f : list) {
          if (f == *it) continue;
          // Removing face 4 turns the list 2, 4, 6 into 2, 5.
          next.push_back(f > *it ? f - 1 : f);
        }
        list = next;
      }
    }
  };
  removeFaces(&m.triangles, &m.vertexTriangles, triangles);
  removeFaces(&m.quads, &m.vertexQuads, quads);
  // The downward order matters. With 6 and 7 listed, corner 8 becomes 7 and then 6; upwards it
  // would become 7 at the first step and then stay there, as 7 is not above 7.
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
    for (auto& t : m.triangles) {
      for (int& c : t) c -= c > *it ? 1 : 0;
    }
    for (auto& q : m.quads) {
      for (int& c : q) c -= c > *it ? 1 : 0;
    }
  }
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
    const auto v = static_cast<std::size_t>(*it);
    m.positions.erase(m.positions.begin() + static_cast<std::ptrdiff_t>(3 * v),
                      m.positions.begin() + static_cast<std::ptrdiff_t>(3 * v + 3));
    m.vertexTriangles.erase(m.vertexTriangles.begin() + static_cast<std::ptrdiff_t>(v));
    m.vertexQuads.erase(m.vertexQuads.begin() + static_cast<std::ptrdiff_t>(v));
  }
  return m;
}

// A 4 x 3 grid of quads with a few triangles over its top row.
void buildMixedMesh(Shape* s) {
  // Grid vertices are numbered y * 5 + x, 0 to 19, and vertex 20 is the tip above the top row 15
  // to 19. Quads are numbered y * 4 + x, 0 to 11.
  std::vector<Vector3> positions;
  for (int y = 0; y <= 3; ++y) {
    for (int x = 0; x <= 4; ++x) positions.emplace_back(static_cast<float>(x), static_cast<float>(y), 0.1f * static_cast<float>(x * y % 3));
  }
  positions.emplace_back(2.0f, 4.0f, 0.0f);
  std::vector<test::QuadCorners4> quads;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const int a = y * 5 + x;
      // Counter-clockwise from the lower left corner: a = 6 gives (6, 7, 12, 11).
      quads.push_back({a, a + 1, a + 6, a + 5});
    }
  }
  buildShape(s, positions, {{15, 16, 20}, {16, 17, 20}, {17, 18, 20}, {18, 19, 20}}, quads);
}

TEST(ShapeEditTest, RemoveVerticesMatchesTheStepByStepRemoval) {
  // A grid corner, two neighbours that share faces, an unsorted list with the tip in it, and a run
  // of ten consecutive vertices.
  const std::vector<std::vector<int>> cases = {{0}, {6, 7}, {20, 12, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
  for (const auto& listed : cases) {
    Shape shape;
    buildMixedMesh(&shape);
    const MeshArrays expected = literalRemoveVertices(arraysOf(shape), listed);
    IntArray list;
    for (const int v : listed) list.append(v);
    // Out-of-range entries are skipped and repeats count once.
    list.append(-1);
    list.append(999);
    list.append(listed[0]);
    shape.RemoveVertices(list);
    EXPECT_EQ(arraysOf(shape), expected) << "first listed " << listed[0];
  }
}

TEST(ShapeEditTest, RemovingEveryFaceOfAKindFreesItsArray) {
  Shape shape;
  buildMixedMesh(&shape);
  // The triangles are 0 to 3, so the repeated 0 and the 7 must not disturb the count. The List
  // temporary lives until the end of the statement, which covers the call.
  shape.RemoveTriangles(List({3, 2, 1, 0, 0, 7}).array);
  EXPECT_EQ(shape.triangleCount(), 0);
  for (int v = 0; v < shape.vertexCount(); ++v) EXPECT_TRUE(shape.vertexFaces(v)->triangles.empty());
  shape.RemoveQuads(List({0, 11}).array);
  EXPECT_EQ(shape.quadCount(), 10);
  // Vertex 1 was in quads 0 and 1; quad 1 is now quad 0.
  EXPECT_EQ(shape.vertexFaces(1)->quads, std::vector<std::int32_t>({0}));
}

TEST(ShapeEditTest, FlipSwapsCornersAndTogglesTheFlag) {
  Shape shape;
  buildShape(&shape, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}}, {{0, 1, 2, 3}});
  // The first corner stays and the rest are reversed: (0, 1, 2) becomes (0, 2, 1) and (0, 1, 2, 3)
  // becomes (0, 3, 2, 1).
  shape.FlipFaces();
  EXPECT_EQ(shape.triangles()[0].v[1], 2);
  EXPECT_EQ(shape.triangles()[0].v[2], 1);
  EXPECT_EQ(shape.quads()[0].v[1], 3);
  EXPECT_EQ(shape.quads()[0].v[3], 1);
  EXPECT_TRUE(shape.isFlipped());
  EXPECT_LT(shape.GetFaceNormal(0).z, 0.0f);
}

TEST(ShapeEditTest, QuadsSplitIntoTwoTrianglesAtTheEnd) {
  Shape shape;
  buildMixedMesh(&shape);
  // Quad 5 is listed twice but split once: 4 triangles plus 2 for each of two quads make 8. The
  // list order is kept, so quad 5 supplies triangles 4 and 5 ahead of quad 2.
  List held({5, 2, 5});
  IntArray& list = held.array;
  shape.ConvertQuadsToTriangles(&list);
  ASSERT_EQ(shape.triangleCount(), 8);
  EXPECT_EQ(shape.quadCount(), 10);
  // Quad 5 first: (6, 7, 12, 11).
  EXPECT_EQ(arraysOf(shape).triangles[4], (std::array<int, 3>{6, 7, 12}));
  EXPECT_EQ(arraysOf(shape).triangles[5], (std::array<int, 3>{6, 12, 11}));
  // A null list means the whole shape: the 10 quads left add 20 triangles to the 8.
  shape.ConvertQuadsToTriangles(nullptr);
  EXPECT_EQ(shape.quadCount(), 0);
  EXPECT_EQ(shape.triangleCount(), 28);
}

// --- subdivision -------------------------------------------------------------------------------

TEST(ShapeEditTest, CanSubdivideUpToTenThousandFaces) {
  // One triangle becomes four, so 2500 give exactly 10000, still allowed, and 2501 give 10004.
  // Copies of one triangle will do, since the number is what is tested.
  for (const int faces : {2500, 2501}) {
    Shape shape;
    std::vector<test::TriangleCorners3> triangles(static_cast<std::size_t>(faces), {0, 1, 2});
    buildShape(&shape, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, triangles, {});
    EXPECT_EQ(shape.CanSubdivide(nullptr), faces == 2500) << faces;
  }
}

TEST(ShapeEditTest, SubdivisionSplitsEdgesOnceAndAddsQuadCentres) {
  Shape triangle;
  buildShape(&triangle, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}}, {});
  // The corners keep indexes 0 to 2 and the three edge midpoints follow as 3 to 5.
  triangle.Subdivide(nullptr, 1);
  EXPECT_EQ(triangle.triangleCount(), 4);
  EXPECT_EQ(triangle.vertexCount(), 6);
  EXPECT_EQ(triangle.vertices()[3].position().x, 1.0f);  // (0, 1) midpoint

  Shape quad;
  buildShape(&quad, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {}, {{0, 1, 2, 3}});
  // Four corners, four edge midpoints and one centre make 9; the centre is added last, as vertex
  // 8.
  quad.Subdivide(nullptr, 1);
  EXPECT_EQ(quad.quadCount(), 4);
  ASSERT_EQ(quad.vertexCount(), 9);
  const Vector3 centre = quad.vertices()[8].position();
  EXPECT_EQ(centre.x, 0.5f);
  EXPECT_EQ(centre.y, 0.5f);

  // Two triangles sharing an edge share its midpoint.
  Shape pair;
  buildShape(&pair, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}, {});
  // Four outer edges and the diagonal give five midpoints. Splitting the diagonal once per
  // triangle would give 10 vertices instead of 9.
  pair.Subdivide(nullptr, 1);
  EXPECT_EQ(pair.vertexCount(), 4 + 5);
  EXPECT_EQ(pair.triangleCount(), 8);
}

TEST(ShapeEditTest, ListedSubdivisionNeedsMarkedCorners) {
  Shape shape;
  buildTriangleGrid(&shape, 2);
  List held({0, 1, 3, 4});
  IntArray& list = held.array;
  // No corner is marked yet, so the listed call leaves the mesh as it was built.
  shape.Subdivide(&list, 1);
  EXPECT_EQ(shape.triangleCount(), 8);
  EXPECT_EQ(shape.vertexCount(), 9);
  // The one matching triangle is replaced by four (8 - 1 + 4 = 11) and brings three midpoints (9 +
  // 3 = 12).
  for (const int v : {0, 1, 4}) shape.MarkProperty(kPropertyVertex, v);
  shape.Subdivide(&list, 1);
  // Triangle (0, 1, 4) alone has all three corners marked.
  EXPECT_EQ(shape.triangleCount(), 11);
  EXPECT_EQ(shape.vertexCount(), 12);
}

TEST(ShapeEditTest, LevelCountsStopAtTheFaceLimit) {
  Shape shape;
  buildShape(&shape, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {});
  shape.Subdivide(nullptr, 1000000);
  EXPECT_EQ(shape.triangleCount(), 4096);  // 4^6; a seventh level would pass 10000
}

// --- simplification ----------------------------------------------------------------------------

TEST(ShapeEditTest, SimplifyingAFlatGridKeepsOnlyItsBoundary) {
  Shape shape;
  buildTriangleGrid(&shape, 6);
  // The 6 x 6 grid has 49 vertices, 25 of them inside. With no list and fraction 1 the inside ones
  // all go, which leaves 24.
  ASSERT_TRUE(shape.Simplify(nullptr, 0.1f, 1.0f));
  EXPECT_EQ(shape.vertexCount(), 24);
  for (int v = 0; v < shape.vertexCount(); ++v) {
    const Vector3 p = shape.vertices()[v].position();
    EXPECT_TRUE(p.x == 0.0f || p.x == 6.0f || p.y == 0.0f || p.y == 6.0f) << v;
  }
  // The triangles still cover the square exactly once.
  double area = 0.0;
  for (int t = 0; t < shape.triangleCount(); ++t) {
    const auto& c = shape.triangles()[t].v;
    const Vector3 a = shape.vertices()[c[0]].position();
    const Vector3 e1 = shape.vertices()[c[1]].position().minus(a);
    const Vector3 e2 = shape.vertices()[c[2]].position().minus(a);
    const float z = e1.cross(e2).z;
    // A positive z rules out folded or collapsed triangles, which the summed area alone could miss
    // if errors cancelled.
    EXPECT_GT(z, 0.0f) << t;
    area += 0.5 * z;
  }
  EXPECT_NEAR(area, 36.0, 1e-3);
}

TEST(ShapeEditTest, SimplifyMatchesRemovingTheVerticesOneByOne) {
  for (const float fraction : {1.0f, 0.5f}) {
    GridShape grid;
    grid.setColumns(5);
    grid.setRows(4);
    grid.Refresh();
    grid.SetFrozen(true);
    Shape expected;
    // Copied after Refresh, so both shapes start from the same generated mesh.
    expected.CopyFrom(grid);
    // Interior vertices of the 6 x 5 lattice, every one or every second.
    std::vector<int> chosen;
    int seen = 0;
    for (int r = 1; r < 4; ++r) {
      for (int c = 1; c < 5; ++c) {
        // At 0.5 the counter picks the second, fourth and so on: 8, 10, 14, 16, 20, 22. At 1 the
        // condition is cut short and the counter stays unused.
        if (fraction == 1.0f || ++seen % 2 == 0) chosen.push_back(r * 6 + c);
      }
    }
    // Highest first, because removing a vertex renumbers those above it and leaves the lower
    // chosen indexes right.
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) expected.RemoveVertexAndFill(*it);
    ASSERT_TRUE(grid.Simplify(nullptr, 0.1f, fraction));
    EXPECT_EQ(arraysOf(grid), arraysOf(expected)) << fraction;
  }
}

TEST(ShapeEditTest, SimplifyRejectsBadFractionsAndCurvedVertices) {
  Shape shape;
  buildTriangleGrid(&shape, 3);
  EXPECT_FALSE(shape.Simplify(nullptr, 0.1f, 0.0f));
  // NaN compares false with everything, so a plain test for fraction <= 0 would let it through.
  EXPECT_FALSE(shape.Simplify(nullptr, 0.1f, std::nanf("")));
  // 1 / fraction far beyond the int range saturates: nothing is chosen.
  EXPECT_FALSE(shape.Simplify(nullptr, 0.1f, 1e-30f));
  // A raised centre bends every edge around it beyond 0.1 radians.
  shape.SetVertexPosition(5, {1.0f, 1.0f, 1.0f});
  List held({5, 5, -3, 77});
  IntArray& list = held.array;
  EXPECT_FALSE(shape.Simplify(&list, 0.1f, 1.0f));
  // Still the 4 x 4 starting vertices, so none of the four refused calls changed the mesh.
  EXPECT_EQ(shape.vertexCount(), 16);
}

// --- triangulation -----------------------------------------------------------------------------

double triangleArea(const Shape& s, int t) {
  // Signed area from the z of the cross product: positive when counter-clockwise seen from +z. It
  // is the true area only for triangles in a plane of constant z.
  const auto& c = s.triangles()[t].v;
  const Vector3 a = s.vertices()[c[0]].position();
  return 0.5 * s.vertices()[c[1]].position().minus(a).cross(s.vertices()[c[2]].position().minus(a)).z;
}

bool coveredBy(const std::vector<std::array<Vector2, 3>>& triangles, const Vector2& p) {
  return std::any_of(triangles.begin(), triangles.end(),
                     [&](const auto& t) { return IsPointInTriangle2D(p, t[0], t[1], t[2]); });
}

std::vector<std::array<Vector2, 3>> trianglesOf(const Shape& s, int first) {
  std::vector<std::array<Vector2, 3>> out;
  for (int t = first; t < s.triangleCount(); ++t) {
    std::array<Vector2, 3> tri;
    for (int k = 0; k < 3; ++k) {
      const Vector3 p = s.vertices()[s.triangles()[t].v[k]].position();
      tri[static_cast<std::size_t>(k)] = {p.x, p.y};
    }
    out.push_back(tri);
  }
  return out;
}

// Needs at least three points. The shape starts without faces, so the n - 2 slots added are
// triangles 0 to n - 3 and the polygon is written from slot 0.
Shape* polygonShape(Shape* shape, const std::vector<Vector3>& points, bool reversed = false) {
  buildShape(shape, points, {}, {});
  std::vector<int> corners(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) corners[i] = static_cast<int>(i);
  const int n = static_cast<int>(points.size());
  (void)shape->AddTriangleSlots(n - 2);
  shape->AddPolygon(0, corners.data(), n, {0, 0, 1}, reversed, nullptr);
  return shape;
}

TEST(ShapeEditTest, PolygonsGiveCountMinusTwoTrianglesOutsideTheirNotches) {
  Shape square;
  polygonShape(&square, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  ASSERT_EQ(square.triangleCount(), 2);
  EXPECT_NEAR(triangleArea(square, 0) + triangleArea(square, 1), 1.0, 1e-6);

  Shape ell;
  // An L with its notch at the upper right, where (1.5, 1.5) lies; the other two sample points are
  // in its arms. Six corners give four triangles.
  polygonShape(&ell, {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}});
  ASSERT_EQ(ell.triangleCount(), 4);
  const auto triangles = trianglesOf(ell, 0);
  EXPECT_FALSE(coveredBy(triangles, {1.5f, 1.5f}));
  EXPECT_TRUE(coveredBy(triangles, {0.5f, 1.5f}));
  EXPECT_TRUE(coveredBy(triangles, {1.5f, 0.5f}));
  for (int t = 0; t < 4; ++t) EXPECT_GT(triangleArea(ell, t), 0.0) << t;

  Shape reversed;
  polygonShape(&reversed, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, true);
  EXPECT_LT(triangleArea(reversed, 0), 0.0);
}

TEST(ShapeEditTest, StripTrianglesAlternateBetweenTheEnds) {
  Shape shape;
  std::vector<Vector3> points;
  for (int i = 0; i < 6; ++i) points.emplace_back(std::cos(i * 1.0472f), std::sin(i * 1.0472f), 0.0f);
  buildShape(&shape, points, {}, {});
  (void)shape.AddTriangleSlots(4);
  const int corners[6] = {0, 1, 2, 3, 4, 5};
  // The hexagon is eaten from both ends: after (0, 1, 2) comes corner 5 from the back, 3 from the
  // front, then 4. The turning direction stays the same throughout.
  shape.TriangulateStrip(0, corners, 6, false, nullptr);
  const std::vector<std::array<int, 3>> expected = {{0, 1, 2}, {0, 2, 5}, {5, 2, 3}, {5, 3, 4}};
  EXPECT_EQ(arraysOf(shape).triangles, expected);
}

// GLU's tessellator as the independent triangulator.
struct GluTriangles {
  std::vector<std::array<Vector2, 3>> triangles;
  std::vector<Vector2> pending;
};

// GLU hands over the vertex pointer given to gluTessVertex and the polygon pointer given to
// gluTessBeginPolygon. Vertices arrive singly, and three in a row form a triangle.
void GLAPIENTRY gluVertex(void* data, void* user) {
  auto* out = static_cast<GluTriangles*>(user);
  const auto* p = static_cast<const GLdouble*>(data);
  out->pending.emplace_back(static_cast<float>(p[0]), static_cast<float>(p[1]));
  if (out->pending.size() == 3) {
    out->triangles.push_back({out->pending[0], out->pending[1], out->pending[2]});
    out->pending.clear();
  }
}
// Does nothing, but must be registered: with an edge flag callback GLU emits separate triangles,
// never fans or strips, which the grouping by three depends on.
void GLAPIENTRY gluEdgeFlag(GLboolean, void*) {}

TEST(ShapeEditTest, RandomPolygonsMatchTheShoelaceAreaAndGluCoverage) {
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    // Unsigned wrap-around keeps the sequence the same on each run. The top 24 bits divided by
    // 2^24 give a float from 0 up to, but not including, 1.
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  for (int round = 0; round < 40; ++round) {
    // A star-shaped polygon: sorted angles, random radii.
    const int n = 4 + static_cast<int>(next() * 20.0f);
    std::vector<float> angles;
    for (int i = 0; i < n; ++i) angles.push_back(next() * 6.2831853f);
    std::sort(angles.begin(), angles.end());
    std::vector<Vector3> points;
    for (const float a : angles) {
      const float r = 0.3f + next();
      points.emplace_back(r * std::cos(a), r * std::sin(a), 0.0f);
    }
    double shoelace = 0.0;
    for (int i = 0; i < n; ++i) {
      const Vector3& p = points[static_cast<std::size_t>(i)];
      const Vector3& q = points[static_cast<std::size_t>((i + 1) % n)];
      shoelace += 0.5 * (static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y);
    }
    Shape shape;
    polygonShape(&shape, points);
    ASSERT_EQ(shape.triangleCount(), n - 2);
    double area = 0.0;
    // Absolute areas, so that overlapping triangles of opposite direction add up instead of
    // cancelling.
    for (int t = 0; t < n - 2; ++t) area += std::fabs(triangleArea(shape, t));
    EXPECT_NEAR(area, shoelace, 1e-4 * std::fabs(shoelace)) << "round " << round;

    GluTriangles glu;
    GLUtesselator* tess = gluNewTess();
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(&gluVertex));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(&gluEdgeFlag));
    std::vector<std::array<GLdouble, 3>> coords;
    for (const Vector3& p : points) coords.push_back({p.x, p.y, 0.0});
    gluTessBeginPolygon(tess, &glu);
    gluTessBeginContour(tess);
    // GLU keeps these pointers until the polygon ends. The vector was filled completely
    // beforehand, because growing it would move the coordinates.
    for (auto& c : coords) gluTessVertex(tess, c.data(), c.data());
    gluTessEndContour(tess);
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    const auto ours = trianglesOf(shape, 0);
    int disagreements = 0;
    // Radii stay below 1.3, so the sampled square from -1.3 to 1.3 encloses the polygon and also
    // tests points outside it.
    for (int s = 0; s < 200; ++s) {
      const Vector2 p(2.6f * next() - 1.3f, 2.6f * next() - 1.3f);
      if (coveredBy(ours, p) != coveredBy(glu.triangles, p)) ++disagreements;
    }
    EXPECT_EQ(disagreements, 0) << "round " << round;
  }
}

}  // namespace
}  // namespace kestrane
