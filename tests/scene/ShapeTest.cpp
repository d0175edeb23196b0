/*
 * Builds small meshes by hand, asks a Shape for derived data and checks the results against values
 * that can be worked out on paper. Most tests fill the mesh through `build`, then call `read` with
 * a change word naming the data wanted, and then look at the plain accessors. That order matters:
 * accessors such as edgeCount() report what has been computed so far, while the matching property
 * getters compute on demand. Later tests write shapes to a stream, compare the bytes with records
 * assembled separately from a plan, and feed damaged or out-of-range records to the reader.
 * Derived data is kept until a change makes it stale, so several tests depend on the exact
 * sequence of reads and changes.
 */
#include "scene/Shape.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"
#include "core/ObjectLink.h"
#include "render/RecordingRenderer.h"
#include "scene/Camera.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/StreamBuilder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

using Triangle = std::array<int, 3>;
using Quad = std::array<int, 4>;

// Fills a shape with vertices and faces inside a regenerate bracket, as a
// builder does.
void build(Shape* shape, const std::vector<Vector3>& positions, const std::vector<Triangle>& triangles,
           const std::vector<Quad>& quads) {
  // Vertices go in before faces, because a corner that names a vertex the shape doesn't have is
  // ignored by SetTriangleCorner.
  shape->BeginChange(change::kRegenerate);
  // New vertices are appended, but the loop below writes positions from index 0, so the shape must
  // have no vertices on entry. LiftedQuad calls ClearMesh first for this reason.
  ASSERT_EQ(shape->InsertVertices(static_cast<int>(positions.size()), shape->vertexCount()), kOk);
  for (std::size_t i = 0; i < positions.size(); ++i) shape->SetVertexPosition(static_cast<int>(i), positions[i]);
  // Faces are appended behind existing ones, so the slot index is this start plus the position in
  // the list. It must be taken before AddTriangleSlots raises the count.
  const int firstTriangle = shape->triangleCount();
  ASSERT_EQ(shape->AddTriangleSlots(static_cast<int>(triangles.size())), kOk);
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    for (int k = 0; k < 3; ++k) shape->SetTriangleCorner(firstTriangle + static_cast<int>(t), k, triangles[t][k]);
  }
  const int firstQuad = shape->quadCount();
  ASSERT_EQ(shape->AddQuadSlots(static_cast<int>(quads.size())), kOk);
  for (std::size_t q = 0; q < quads.size(); ++q) {
    const Quad& c = quads[q];
    shape->SetQuad(firstQuad + static_cast<int>(q), c[0], c[1], c[2], c[3], false);
  }
  shape->EndChange();
}

// Corners 0 to 3 form the side z = 1, and corner i + 4 lies straight behind corner i at z = -1.
const std::vector<Vector3> kCubeCorners = {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1},
                                           {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};
// Each quad runs counter-clockwise seen from outside. For {0, 1, 2, 3} the first two sides are (2,
// 0, 0) and (0, 2, 0), whose cross product points to +z, away from the centre. The normal and edge
// tests rely on this order.
const std::vector<Quad> kCubeQuads = {{0, 1, 2, 3}, {3, 2, 6, 7}, {7, 6, 5, 4},
                                      {4, 5, 1, 0}, {1, 5, 6, 2}, {4, 0, 3, 7}};

// With no triangles in the mesh, face index and quad index are the same number, which the cube
// tests use freely.
void buildCube(Shape* shape) { build(shape, kCubeCorners, {}, kCubeQuads); }

// A floor triangle in z = 0 and a wall triangle in x = 0 sharing the edge
// from (0, 0, 0) to (0, 1, 0): a 90-degree fold.
void buildFold(Shape* shape) {
  // The windings give the floor the normal (1, 0, 0) x (0, 1, 0) = +z and the wall (0, 1, 0) x (0,
  // 0, 1) = +x. The two triangles have five distinct edges, one shared and four open.
  build(shape, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}}, {});
}

// An empty bracket acts as a request: EndChange needs no edits in between, and the data named by
// the word is current afterwards. Words such as kTopology can be passed too, and then the bracket
// makes derived data stale instead.
void read(Shape& shape, std::uint32_t word) {
  shape.BeginChange(word);
  shape.EndChange();
}

// The default tolerance absorbs float rounding in normalised vectors. Comparisons of values that
// are stored and read back unchanged use exact equality instead.
bool near(const Vector3& a, const Vector3& b, float tol = 1e-5f) { return a.IsNear(b, tol); }

// A shape generated from a parameter: one quad whose corner 3 is lifted by `lift`.
class LiftedQuad : public Shape {
 public:
  [[nodiscard]] bool IsGenerated() const override { return true; }
  // The old mesh has to be cleared first, since `build` writes positions from index 0 and appends
  // its faces. Without it a second run would leave the earlier quad in place and add another.
  void BuildMesh() override {
    ClearMesh();
    build(this, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, lift}}, {}, {{0, 1, 2, 3}});
  }
  // Corners 0, 1 and 2 lie in z = 0, so any value other than zero puts corner 3 outside their
  // plane and makes the quad non-coplanar.
  float lift = 0.5f;
};

// Pins the state that the other tests start from: smooth mode, crease off and a crease angle of
// about 60 degrees. A 90-degree fold is therefore sharp as soon as crease is switched on.
TEST(ShapeTest, NewShape) {
  Shape shape;
  EXPECT_EQ(shape.GetInt(kPropertyFaceCount, 0), 0);
  EXPECT_EQ(shape.GetInt(kPropertyEdgeCount, 0), 0);
  EXPECT_FALSE(shape.GetBool(kPropertyClosed, 0));
  EXPECT_EQ(shape.GetInt(kPropertyShapeReserved17, 0), -1);
  EXPECT_FALSE(shape.GetBool(kPropertyShapeReserved19, 0));
  EXPECT_EQ(shape.smoothingMode(), 1);
  EXPECT_TRUE(shape.smoothingOn());
  EXPECT_FALSE(shape.creaseOn());
  EXPECT_EQ(shape.GetFloat(kPropertyCreaseAngle, 0), 1.0471976f);
  EXPECT_EQ(shape.secondAngle(), 0.5235988f);
  EXPECT_TRUE(shape.GetBool(kPropertySingleSided, 0));
  // The count is -1 until sharp edges have been computed, which keeps "not known yet" apart from a
  // computed result of zero.
  EXPECT_EQ(shape.sharpEdgeCount(), -1);
  EXPECT_TRUE(shape.faceNormalsStale());
  EXPECT_FALSE(shape.autoTexCoordsDue());
  EXPECT_EQ(shape.TypeCode(), 25);
  EXPECT_EQ(shape.BeginTag(), 20210);
  EXPECT_EQ(shape.EndTag(), 20211);
  for (ClassCode code : {25, 24, 22, 125, 5, 4, 1}) EXPECT_TRUE(shape.IsKindOf(code)) << code;
  EXPECT_FALSE(shape.IsGenerated());
  EXPECT_TRUE(shape.IsSubstitutable());
  // The derived type reports the same type code and begin tag as Shape itself.
  PlainShape plain;
  EXPECT_EQ(plain.TypeCode(), 25);
  EXPECT_EQ(plain.BeginTag(), 20210);
}

// Values outside the range are clamped and still return kOk, so a caller can't tell from the
// result that 4.0 became pi. NaN has no nearest bound and leaves the default in place.
TEST(ShapeTest, CreaseAngleIsKeptWithinZeroAndPi) {
  const struct {
    float set, stored;
  } rows[] = {{4.0f, kPi}, {-1.0f, 0.0f}, {0.5f, 0.5f}, {kPi, kPi}, {NAN, 1.0471976f}};
  for (const auto& row : rows) {
    Shape shape;
    EXPECT_EQ(shape.SetFloat(kPropertyCreaseAngle, 0, row.set), kOk);
    EXPECT_EQ(shape.creaseAngle(), row.stored) << row.set;
    // A change is counted when the stored value really moves. The NaN row ends on the default and
    // expects 0, while the other four rows expect 1.
    EXPECT_EQ(shape.smoothingChanges(), FloatsEqual(row.stored, 1.0471976f) ? 0 : 1) << row.set;
  }
}

TEST(ShapeTest, CubeIsClosedWithTwelveEdgesAndOutwardNormals) {
  Shape shape;
  buildCube(&shape);
  EXPECT_EQ(shape.GetInt(kPropertyFaceCount, 0), 6);
  EXPECT_EQ(shape.GetInt(kPropertyQuadCount, 0), 6);
  // Six quads with four sides give 24 sides, and each edge is shared by two faces, so 24 / 2 = 12.
  // Reading the property also computes the edges, which the plain accessors further down depend
  // on.
  EXPECT_EQ(shape.GetInt(kPropertyEdgeCount, 0), 12);
  EXPECT_TRUE(shape.GetBool(kPropertyClosed, 0));
  EXPECT_EQ(shape.openEdgeCount(), 0);
  // V - E + F = 2.
  EXPECT_EQ(shape.vertexCount() - shape.edgeCount() + shape.faceCount(), 2);
  read(shape, change::kFaceNormals);
  for (int f = 0; f < shape.faceCount(); ++f) {
    Vector3 centre = shape.GetFaceCentre(f);
    Vector3 normal = shape.GetFaceNormal(f);
    EXPECT_TRUE(near(normal, centre)) << f;  // the unit cube's face centres are its normals
    // A flat quad has the same normal for both of its halves, so the second normal must agree with
    // the first.
    EXPECT_TRUE(near(shape.quadAttributes()[f].secondNormal, normal)) << f;
  }
  // Every edge has two faces, and each vertex touches three edges.
  for (int e = 0; e < shape.edgeCount(); ++e) {
    // Records store their vertices in ascending order, whichever way the faces run along the edge.
    // A secondFace of -1 marks an open edge, which a closed mesh can't have.
    const EdgeRecord& edge = shape.edges()[e];
    EXPECT_LT(edge.lowVertex, edge.highVertex);
    EXPECT_NE(edge.secondFace, -1);
  }
  for (int v = 0; v < 8; ++v) EXPECT_EQ(shape.vertexFaces(v)->edges.size(), 3u) << v;
}

// The edge list and the table from face corners to edges are separate pieces of derived data.
// Asking for kEdges leaves the table null, and kEdgeIndices is what creates it.
TEST(ShapeTest, EdgeIndicesFollowTheCorners) {
  Shape shape;
  buildCube(&shape);
  read(shape, change::kEdges);
  EXPECT_EQ(shape.quadEdges(), nullptr);
  read(shape, change::kEdgeIndices);
  ASSERT_NE(shape.quadEdges(), nullptr);
  // The cube has no triangles, so no triangle table is allocated even though the indices are
  // current.
  EXPECT_EQ(shape.triangleEdges(), nullptr);
  EXPECT_FALSE(shape.edgeIndicesStale());
  for (int q = 0; q < 6; ++q) {
    for (int k = 0; k < 4; ++k) {
      // Slot 4 * q + k holds the edge from corner k to the next corner. For quad 1 = {3, 2, 6, 7}
      // and k = 3 the next corner wraps to k = 0, giving vertices 7 and 3, stored as low 3 and
      // high 7.
      const EdgeRecord& edge = shape.edges()[shape.quadEdges()[4 * q + k]];
      const int a = kCubeQuads[q][k];
      const int b = kCubeQuads[q][(k + 1) % 4];
      EXPECT_EQ(edge.lowVertex, std::min(a, b));
      EXPECT_EQ(edge.highVertex, std::max(a, b));
    }
  }
}

// Three triangles hinge on one edge, which an edge record with room for two faces can't fully
// describe.
TEST(ShapeTest, OpenEdgesAndAThirdFace) {
  Shape shape;
  build(&shape, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -1, 0}},
        {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}, {});
  read(shape, change::kEdges);
  // The edge (0, 1) is met three times: its first two faces keep it.
  EXPECT_EQ(shape.edgeCount(), 7);
  // Nine triangle sides minus two repeats of (0, 1) leave seven edges. The other six are each used
  // once and count as open, so the shape isn't closed.
  EXPECT_EQ(shape.openEdgeCount(), 6);
  EXPECT_FALSE(shape.GetBool(kPropertyClosed, 0));
  // The edge (0, 1) is record 0 because it is the first side of the first triangle. The third
  // triangle finds both face slots taken and changes neither.
  const EdgeRecord& shared = shape.edges()[0];
  EXPECT_EQ(shared.lowVertex, 0);
  EXPECT_EQ(shared.highVertex, 1);
  EXPECT_EQ(shared.firstFace, 0);
  EXPECT_EQ(shared.secondFace, 1);
}

// A fan of n triangles (0, i, i + 1) around vertex 0, its rim pleated up
// and down so that neighbouring triangles meet at a sharp angle.
void buildFan(Shape* shape, int n) {
  // The centre comes first, so rim point i is stored as vertex i + 1.
  std::vector<Vector3> positions = {{0, 0, 0}};
  for (int i = 0; i <= n; ++i) {
    // The rim stops at 6.0 radians, short of a full turn of about 6.28, so the first and last
    // spokes stay apart and the fan remains open.
    const float angle = 6.0f * static_cast<float>(i) / static_cast<float>(n);
    positions.push_back({std::cos(angle), std::sin(angle), (i % 2) != 0 ? 1.0f : 0.0f});
  }
  std::vector<Triangle> triangles;
  // The last triangle uses vertex n + 1, which exists because the loop above adds n + 1 rim points
  // rather than n.
  for (int i = 1; i <= n; ++i) triangles.push_back({0, i, i + 1});
  build(shape, positions, triangles, {});
}

// Puts a growing number of edges on one vertex to check that neither the edge count nor the
// pairing of faces suffers. For n = 3 there are four spokes and three rim edges, seven in all, of
// which the rim and the two outer spokes are open: 3 + 2 = 5.
TEST(ShapeTest, AFanCentreWithVeryManyEdgesKeepsTheEdgeList) {
  for (int n : {3, 33, 1000}) {
    SCOPED_TRACE(n);
    Shape shape;
    buildFan(&shape, n);
    read(shape, change::kEdgeIndices);
    // n + 1 spokes and n rim edges; the inner spokes have two faces.
    ASSERT_EQ(shape.edgeCount(), 2 * n + 1);
    EXPECT_EQ(shape.openEdgeCount(), n + 2);
    EXPECT_EQ(shape.vertexFaces(0)->edges.size(), static_cast<std::size_t>(n + 1));
    for (int t = 0; t < n; ++t) {
      // Corner order: (0, t+1), (t+1, t+2), (t+2, 0).
      const EdgeRecord& spoke = shape.edges()[shape.triangleEdges()[3 * t + 2]];
      EXPECT_EQ(spoke.lowVertex, 0);
      EXPECT_EQ(spoke.highVertex, t + 2);
      EXPECT_EQ(spoke.firstFace, t);
      // Triangle t shares its far spoke with triangle t + 1. For n = 3 and t = 2 no such neighbour
      // exists, so the second face is -1.
      EXPECT_EQ(spoke.secondFace, t + 1 < n ? t + 1 : -1);
    }
  }
}

// Compares the two ways a corner normal at a crowded vertex is obtained: averaging over similar
// faces, or falling back to the face's own normal when the vertex has too many.
TEST(ShapeTest, CreaseNormalsStayBoundedOnAHugeFan) {
  // Within the budget the fan centre's corners average their similar faces.
  Shape small;
  buildFan(&small, 200);
  small.SetCreaseOn(true);
  read(small, change::kCornerNormals);
  // This makes sure the creased path was really taken. On a mesh without sharp edges the corners
  // would simply use the vertex normals and the next check would prove nothing about it.
  ASSERT_GT(small.sharpEdgeCount(), 0);
  EXPECT_FALSE(near(small.triangleAttributes()[0].cornerNormals[0], small.triangleAttributes()[0].normal, 1e-4f));
  // Past it the centre takes each face's own normal.
  Shape huge;
  buildFan(&huge, 17000);
  huge.SetCreaseOn(true);
  read(huge, change::kCornerNormals);
  EXPECT_TRUE(near(huge.triangleAttributes()[5].cornerNormals[0], huge.triangleAttributes()[5].normal));
  // The fallback counts as a finished result, so the normals aren't left stale and computed again
  // on each read.
  EXPECT_FALSE(huge.cornerNormalsStale());
}

// Both triangles use the same three vertices in opposite order, so their unit normals are +z and
// -z. GetFaceNormal is called here without a read before it and still delivers current values.
TEST(ShapeTest, TriangleNormalsFollowTheWinding) {
  Shape shape;
  build(&shape, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}}, {});
  EXPECT_TRUE(near(shape.GetFaceNormal(0), {0, 0, 1}));
  EXPECT_TRUE(near(shape.GetFaceNormal(1), {0, 0, -1}));
  read(shape, change::kVertexNormals);
  // Opposite faces cancel: the sum of unit normals is zero, and no vertex is weighted.
  EXPECT_TRUE(near(shape.vertices()[0].normal(), {0, 0, 0}));
  // The mesh has two faces, so index 7 is out of range. The getter answers with the zero vector
  // instead of failing.
  EXPECT_TRUE(near(shape.GetFaceNormal(7), {0, 0, 0}));
}

// A vertex normal is the sum of the unit normals of its faces, normalised. At vertex 0 that is (0,
// 0, 1) + (1, 0, 0) = (1, 0, 1), which scales to (0.707, 0, 0.707).
TEST(ShapeTest, VertexNormalsAreUnweightedSums) {
  Shape shape;
  buildFold(&shape);
  read(shape, change::kVertexNormals);
  const float s = 1.0f / std::sqrt(2.0f);
  // Vertex 0 lies on the floor (normal +z) and the wall (normal +x).
  EXPECT_TRUE(near(shape.GetVertexNormal(0), {s, 0, s}));
  // Vertex 2 belongs to the floor alone, so its normal is the floor's, unaffected by the wall next
  // to it.
  EXPECT_TRUE(near(shape.GetVertexNormal(2), {0, 0, 1}));
  EXPECT_TRUE(near(shape.GetComputedVertexNormal(1), {s, 0, s}));
}

// The normals of the two faces are 90 degrees apart, more than the default crease angle of about
// 60, so the shared edge is sharp and each side keeps its own shading.
TEST(ShapeTest, NinetyDegreeCreaseKeepsEachFaceNormalAtTheSharedEdge) {
  Shape shape;
  buildFold(&shape);
  shape.SetCreaseOn(true);
  ASSERT_EQ(shape.smoothingMode(), Shape::kSmoothingCrease);
  read(shape, change::kCornerNormals | change::kSharpEdges);
  // The four open edges aren't counted as sharp at this angle. The sharp edge has two end
  // vertices, and two faces meet at each of them, which gives the four face references.
  EXPECT_EQ(shape.sharpEdgeCount(), 1);
  EXPECT_EQ(shape.sharpVertexCount(), 2);
  EXPECT_EQ(shape.sharpVertexFaceRefs(), 4);
  const TriangleAttributes& floor = shape.triangleAttributes()[0];
  const TriangleAttributes& wall = shape.triangleAttributes()[1];
  // Corner normals are allocated in crease mode only, so this guards the indexing below against a
  // null array.
  ASSERT_TRUE(floor.cornerNormals && wall.cornerNormals);
  // Floor corners (0, 2, 1), wall corners (0, 1, 3).
  EXPECT_TRUE(near(floor.cornerNormals[0], {0, 0, 1}));
  EXPECT_TRUE(near(floor.cornerNormals[2], {0, 0, 1}));
  EXPECT_TRUE(near(wall.cornerNormals[0], {1, 0, 0}));
  EXPECT_TRUE(near(wall.cornerNormals[1], {1, 0, 0}));
  // Vertex 2 is on no sharp edge: its vertex normal, the floor's.
  EXPECT_TRUE(near(floor.cornerNormals[1], {0, 0, 1}));
  bool smooth = false;
  bool faceted = false;
  bool mixed = false;
  shape.GetSmoothingClass(&smooth, &faceted, &mixed);
  EXPECT_TRUE(mixed);  // one sharp edge of five
  EXPECT_FALSE(faceted);
  EXPECT_FALSE(smooth);
}

// Walks the crease angle across the fold's 90 degrees. At zero all five edges are sharp, open ones
// included. At pi and at 1.7 radians, about 97 degrees, none is, and the shared corner gets the
// averaged normal.
TEST(ShapeTest, CreaseAngleExtremes) {
  const float s = 1.0f / std::sqrt(2.0f);
  const struct {
    const char* name;
    float angle;
    int sharpEdges;
    Vector3 wallCornerAtSharedVertex;
  } rows[] = {
      {"ZeroGivesFaceNormals", 0.0f, 5, {1, 0, 0}},
      {"PiIsSmooth", kPi, 0, {s, 0, s}},
      {"AboveNinetyDegreesIsSmooth", 1.7f, 0, {s, 0, s}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Shape shape;
    buildFold(&shape);
    shape.SetCreaseOn(true);
    shape.SetCreaseAngle(row.angle);
    // Asking for corner normals alone also brings the sharp edges up to date, which is why the
    // count can be checked straight afterwards.
    read(shape, change::kCornerNormals);
    EXPECT_EQ(shape.sharpEdgeCount(), row.sharpEdges);
    EXPECT_TRUE(near(shape.triangleAttributes()[1].cornerNormals[0], row.wallCornerAtSharedVertex));
  }
}

// The mode and the two switches describe one state: 0 is smoothing off, 1 is smooth and 2 is
// crease. Changing either side must keep the other in step.
TEST(ShapeTest, SmoothingSwitchesAndModes) {
  Shape shape;
  buildFold(&shape);
  shape.SetSmoothingOn(false);
  EXPECT_EQ(shape.smoothingMode(), 0);
  shape.SetCreaseOn(true);  // only stored while smoothing is off
  EXPECT_EQ(shape.smoothingMode(), 0);
  EXPECT_TRUE(shape.creaseOn());
  // No storage for corner normals appears while the mode is 0, although the crease switch is
  // already stored as on.
  EXPECT_FALSE(shape.triangleAttributes()[0].cornerNormals);
  // Switching smoothing back on picks up the stored crease switch, so the mode goes from 0 to 2,
  // not to 1, and the corner storage is created with it.
  shape.SetSmoothingOn(true);
  EXPECT_EQ(shape.smoothingMode(), 2);
  EXPECT_TRUE(shape.triangleAttributes()[0].cornerNormals);
  // The property route has to behave like the direct setter, down to releasing the corner normals
  // when the mode drops to 1.
  shape.SetBool(kPropertyCreaseOn, 0, false);
  EXPECT_EQ(shape.smoothingMode(), 1);
  EXPECT_FALSE(shape.triangleAttributes()[1].cornerNormals);
  // Smoothing off: everything is sharp.
  shape.SetSmoothingMode(0);
  read(shape, change::kSharpEdges);
  // Unlike the crease test at its default angle, open edges count as sharp here, so all five edges
  // and all four vertices are included.
  EXPECT_EQ(shape.sharpEdgeCount(), shape.edgeCount());
  EXPECT_EQ(shape.sharpVertexCount(), 4);
  bool smooth = false;
  bool faceted = false;
  bool mixed = false;
  shape.GetSmoothingClass(&smooth, &faceted, &mixed);
  EXPECT_TRUE(faceted);
  shape.SetSmoothingMode(1);
  // The class follows the new mode at once, with no read in between, so the sharp edges counted
  // for mode 0 must not influence the answer.
  shape.GetSmoothingClass(&smooth, &faceted, &mixed);
  EXPECT_TRUE(smooth);
  EXPECT_FALSE(faceted);
}

// The counters record how often each kind of data was computed, which shows both that unrequested
// work isn't done and that finished work is reused.
TEST(ShapeTest, DerivedDataIsComputedOnlyWhenAsked) {
  Shape shape;
  buildCube(&shape);
  read(shape, change::kPositions | change::kCounts);
  EXPECT_EQ(shape.derivedCounts().faceNormals, 0);
  EXPECT_EQ(shape.derivedCounts().edges, 0);
  read(shape, change::kFaceNormals);
  // The second request finds the normals current, so the counter stays at 1.
  read(shape, change::kFaceNormals);
  EXPECT_EQ(shape.derivedCounts().faceNormals, 1);
  EXPECT_EQ(shape.derivedCounts().vertexNormals, 0);
  read(shape, change::kEdges);
  EXPECT_EQ(shape.derivedCounts().edges, 1);
  // Edges don't pull in the sharp edges, although the reverse does happen when corner normals are
  // requested.
  EXPECT_EQ(shape.derivedCounts().sharpEdges, 0);
  // Moving a vertex makes the normals stale, not the edges.
  shape.BeginChange(change::kSetPositions);
  shape.SetVertexPosition(0, {-2, -1, 1});
  shape.EndChange();
  EXPECT_TRUE(shape.faceNormalsStale());
  EXPECT_FALSE(shape.edgesStale());
  read(shape, change::kEdges | change::kFaceNormals);
  EXPECT_EQ(shape.derivedCounts().edges, 1);
  EXPECT_EQ(shape.derivedCounts().faceNormals, 2);
  // A topology change makes the edges stale.
  read(shape, change::kTopology);
  EXPECT_TRUE(shape.edgesStale());
}

// The same lifted quad is tested twice, once as plain data and once as the output of a generator.
// While the generator is live one normal serves the whole quad, and once frozen the shape follows
// the plain rule again.
TEST(ShapeTest, NonCoplanarQuadHasTwoNormalsUnlessLiveGenerated) {
  Shape plain;
  build(&plain, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.5f}}, {}, {{0, 1, 2, 3}});
  read(plain, change::kFaceNormals);
  EXPECT_FALSE(near(plain.quadAttributes()[0].normal, plain.quadAttributes()[0].secondNormal));
  LiftedQuad generated;
  // The mesh comes from BuildMesh, so Refresh has to run before quadAttributes()[0] can be looked
  // at.
  generated.Refresh();
  read(generated, change::kFaceNormals);
  EXPECT_TRUE(generated.UsesSingleQuadNormal());
  EXPECT_TRUE(near(generated.quadAttributes()[0].normal, generated.quadAttributes()[0].secondNormal));
  generated.SetFrozen(true);
  read(generated, change::kTopology);  // a frozen mesh that is read afresh
  read(generated, change::kFaceNormals);
  EXPECT_FALSE(near(generated.quadAttributes()[0].normal, generated.quadAttributes()[0].secondNormal));
}

struct AxisRow {
  // Becomes part of the test's name through the generator passed to the instantiation, so it must
  // be unique in the table and made of letters, digits or underscores.
  const char* name;
  Vector3 size;
  // Axes are numbered 0 for x, 1 for y and 2 for z. The test also uses them as bit positions in
  // the corner index.
  int uAxis;
  int vAxis;
};

class AutoTexCoordTest : public ::testing::TestWithParam<AxisRow> {};

// u follows the axis with the largest weighted extent and v the second largest. In the row
// WeightsBreakTheTie the weighted extents are 1.2, 1.155 and 1.15, so x and y win although z is
// the longest in plain units.
TEST_P(AutoTexCoordTest, AxesFromTheWeightedExtents) {
  const AxisRow& row = GetParam();
  Shape shape;
  std::vector<Vector3> corners;
  // Each bit of i picks one side of the box: bit 0 for x, bit 1 for y and bit 2 for z. Corner 5 is
  // thus (size.x, 0, size.z).
  for (int i = 0; i < 8; ++i) {
    corners.push_back({(i & 1) != 0 ? row.size.x : 0.0f, (i & 2) != 0 ? row.size.y : 0.0f,
                       (i & 4) != 0 ? row.size.z : 0.0f});
  }
  // The mesh has no faces, which shows that the generator needs the vertex positions alone.
  build(&shape, corners, {}, {});
  shape.SetTexCoordMode(Shape::kTexCoordsAuto);
  EXPECT_TRUE(shape.autoTexCoordsDue());
  read(shape, change::kTexCoords);
  EXPECT_FALSE(shape.autoTexCoordsDue());
  for (int i = 0; i < 8; ++i) {
    const VertexRecord& v = shape.vertices()[i];
    // A coordinate is 0 at the low end of its axis and 1 at the high end. With uAxis 2 and vAxis
    // 0, corner 5 has both bits set and gets (1, 1), while corner 4 gets (1, 0).
    EXPECT_EQ(v.u, (i & (1 << row.uAxis)) != 0 ? 1.0f : 0.0f) << i;
    EXPECT_EQ(v.v, (i & (1 << row.vAxis)) != 0 ? 1.0f : 0.0f) << i;
  }
}

// ex = 1.2 x, ey = 1.1 y, ez = z.
INSTANTIATE_TEST_SUITE_P(
    Table, AutoTexCoordTest,
    ::testing::Values(AxisRow{"ZThenX", {1, 1, 2}, 2, 0}, AxisRow{"ZThenY", {1, 1.2f, 2}, 2, 1},
                      AxisRow{"YThenX", {1, 2, 1}, 1, 0}, AxisRow{"YThenZ", {1, 2, 1.5f}, 1, 2},
                      AxisRow{"CubeIsXThenY", {1, 1, 1}, 0, 1}, AxisRow{"XThenZ", {1, 0.5f, 1.1f}, 0, 2},
                      AxisRow{"WeightsBreakTheTie", {1, 1.05f, 1.15f}, 0, 1},
                      AxisRow{"NarrowXStillLosesToZ", {0.5f, 1, 1.2f}, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The extents 2, 1 and 0 are weighted to 2.4, 1.1 and 0, so the flat z axis comes last. Vertex 1
// sits at the far end of x and vertex 2 at the far end of y.
TEST(ShapeTest, FlatAxisGivesZeroCoordinates) {
  Shape shape;
  build(&shape, {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 0}}, {}, {});
  shape.SetTexCoordMode(Shape::kTexCoordsAuto);
  read(shape, change::kTexCoords);
  // u on x, v on y; z has no extent and is not chosen.
  EXPECT_EQ(shape.vertices()[1].u, 1.0f);
  EXPECT_EQ(shape.vertices()[2].v, 1.0f);
  Shape line;
  // Both vertices are at the same point, so no axis has an extent. The result must be 0 and not
  // the NaN that dividing zero by zero would give.
  build(&line, {{0, 0, 0}, {0, 0, 0}}, {}, {});
  line.SetTexCoordMode(Shape::kTexCoordsAuto);
  read(line, change::kTexCoords);
  EXPECT_EQ(line.vertices()[1].u, 0.0f);
  EXPECT_EQ(line.vertices()[1].v, 0.0f);
}

// Coordinates set by hand survive later reads until the topology changes, and then the generator
// takes over again.
TEST(ShapeTest, WrittenTexCoordsStopTheGenerator) {
  Shape shape;
  buildCube(&shape);
  shape.SetTexCoordMode(Shape::kTexCoordsAuto);
  read(shape, change::kTexCoords);
  EXPECT_EQ(shape.SetVector2At(kPropertyVertexTexCoords, 0, 0, {0.3f, 0.4f}), kOk);
  read(shape, change::kTexCoords);
  EXPECT_EQ(shape.vertices()[0].u, 0.3f);
  // The generator ran for the first read only. A second run would have overwritten the 0.3.
  EXPECT_EQ(shape.derivedCounts().autoTexCoords, 1);
  read(shape, change::kTopology);
  read(shape, change::kTexCoords);
  EXPECT_EQ(shape.derivedCounts().autoTexCoords, 2);
  // After the topology change the hand-set value is lost. On an even cube u follows x, and vertex
  // 0 has x = -1, the low end, so its u becomes 0.
  EXPECT_EQ(shape.vertices()[0].u, 0.0f);
}

// Follows one triangle's own coordinates through two modes. In mixed mode the shared vertex
// coordinates are in use as well, and in per-face mode they aren't.
TEST(ShapeTest, TexCoordModes) {
  Shape shape;
  build(&shape, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {});
  shape.SetTexCoordMode(Shape::kTexCoordsMixed);
  EXPECT_TRUE(shape.texCoordsInUse());
  shape.SetTriangleTexCoords(0, {0.1f, 0.1f}, {0.2f, 0.2f}, {0.3f, 0.3f}, true);
  bool own = false;
  ASSERT_EQ(shape.GetBoolAt(kPropertyFaceHasTexCoords, 0, 0, &own), kOk);
  EXPECT_TRUE(own);
  Vector2 uv;
  ASSERT_EQ(shape.GetVector2AtEx(kPropertyCornerTexCoords, 0, 1, 0, &uv), kOk);
  EXPECT_TRUE(uv.Equals({0.3f, 0.3f}));  // reversed: ta, tc, tb
  // With a face given, the count is that of its corners, here 3. The call without one counts
  // faces, here 1.
  EXPECT_EQ(shape.PropertyElementCount(kPropertyCornerTexCoords, 0), 3);
  EXPECT_EQ(shape.PropertyElementCountOf(kPropertyCornerTexCoords), 1);
  shape.SetTexCoordMode(Shape::kTexCoordsPerFace);
  EXPECT_FALSE(shape.texCoordsInUse());
  ASSERT_EQ(shape.GetBoolAt(kPropertyFaceHasTexCoords, 0, 0, &own), kOk);
  EXPECT_FALSE(own);  // a mode change releases the face's own coordinates
  // Face 5 doesn't exist, yet the getter returns kOk and writes zeros. Callers can't use the
  // result code as a range check.
  ASSERT_EQ(shape.GetVector2AtEx(kPropertyCornerTexCoords, 5, 0, 0, &uv), kOk);
  EXPECT_TRUE(uv.Equals({0.0f, 0.0f}));
  // Each of the two mode changes counts once, and setting the coordinates in between doesn't count
  // as a layout change.
  EXPECT_EQ(shape.layoutChanges(), 2);
}

// Binding 0 stores no colours, 1 stores one per face and 2 one per vertex. Switching releases the
// old storage and fills the new one with a default grey.
TEST(ShapeTest, ColourBindings) {
  Shape shape;
  buildCube(&shape);
  shape.SetInt(kPropertyColourBinding, 0, 1);
  EXPECT_EQ(shape.colourBinding(), 1);
  RgbaColor c;
  ASSERT_EQ(shape.GetColorAt(kPropertyFaceColour, 2, 0, &c), kOk);
  EXPECT_TRUE(c.Equals(RgbaColor(0.7f, 0.7f, 0.7f, 1.0f)));
  EXPECT_EQ(shape.SetColorAt(kPropertyFaceColour, 2, 0, RgbaColor(1, 0, 0, 1)), kOk);
  ASSERT_EQ(shape.GetColorAt(kPropertyFaceColour, 2, 0, &c), kOk);
  EXPECT_TRUE(c.Equals(RgbaColor(1, 0, 0, 1)));
  // Index 6 is one past the last face. The read succeeds and gives opaque black, which is
  // different from the grey of an existing face.
  ASSERT_EQ(shape.GetColorAt(kPropertyFaceColour, 6, 0, &c), kOk);
  EXPECT_TRUE(c.Equals(RgbaColor(0, 0, 0, 1)));
  EXPECT_EQ(shape.PropertyElementCountOf(kPropertyFaceColour), 6);
  // New slots under binding 1 get their colour record.
  ASSERT_EQ(shape.AddTriangleSlots(1), kOk);
  EXPECT_NE(shape.faceColour(0), nullptr);  // the triangle comes first
  shape.SetColourBinding(2);
  EXPECT_EQ(shape.faceColour(2), nullptr);
  EXPECT_TRUE(shape.vertexColoursInUse());
  EXPECT_TRUE(shape.GetVertexColour(0).Equals(RgbaColor(0.7f, 0.7f, 0.7f, 1.0f)));
  shape.SetColourBinding(0);
  EXPECT_FALSE(shape.vertexColoursInUse());
  // Without a face binding the getter behaves as it does for a bad index: kOk and opaque black,
  // not the red set earlier.
  EXPECT_EQ(shape.GetColorAt(kPropertyFaceColour, 2, 0, &c), kOk);
  EXPECT_TRUE(c.Equals(RgbaColor(0, 0, 0, 1)));
}

// The marked count and the mark itself are separate. Two marks on one face raise the count to 2,
// and a single unmark clears the face's mark but lowers the count by just one.
TEST(ShapeTest, FaceColourMarksCountEveryCall) {
  Shape shape;
  buildCube(&shape);
  shape.SetColourBinding(1);
  // Declared after the shape so that it is destroyed first, while the object it refers to still
  // exists.
  ObjectLink link(&shape, kPropertyFaceColour, 3);
  shape.MarkProperty(kPropertyFaceColour, 3);
  shape.MarkProperty(kPropertyFaceColour, 3);
  EXPECT_EQ(shape.markedFaceCount(), 2);
  EXPECT_TRUE(shape.IsPropertyMarked(kPropertyFaceColour, 3));
  EXPECT_TRUE(shape.HasMarkedProperties());
  shape.UnmarkProperty(kPropertyFaceColour, 3);
  EXPECT_EQ(shape.markedFaceCount(), 1);
  EXPECT_FALSE(shape.IsPropertyMarked(kPropertyFaceColour, 3));
  // Vertex marks live in the face records of the vertices.
  shape.MarkProperty(kPropertyVertexPosition, 2);
  EXPECT_TRUE(shape.IsPropertyMarked(kPropertyVertexPosition, 2));
  EXPECT_EQ(shape.vertexFaces(2)->flags & vertexmark::kPosition, vertexmark::kPosition);
  // Dropping the binding drops the face colour referrers.
  shape.SetColourBinding(0);
  EXPECT_FALSE(link.isBound());
}

struct ShapePropertyRow {
  PropertyId id;
  ValueType type;
  bool writable;
  // The answer expected from SecondPropertyTest. It differs from `writable` in a few rows, such as
  // 10305004, so one can't stand in for the other.
  bool second;
};

TEST(ShapeTest, PropertyTable) {
  const ShapePropertyRow rows[] = {
      {10304000, ValueType::kBool, true, true},    {10305000, ValueType::kInt, false, false},
      {10305001, ValueType::kBool, true, true},    {10305002, ValueType::kBool, true, true},
      {10305003, ValueType::kFloat, true, true},   {10305004, ValueType::kInt, true, false},
      {10305005, ValueType::kColor, true, true},   {10305007, ValueType::kInt, false, false},
      {10305010, ValueType::kVector2, false, false}, {10305011, ValueType::kBool, false, false},
      {10305013, ValueType::kInt, false, false},   {10305014, ValueType::kInt, false, false},
      {10305015, ValueType::kInt, false, false},   {10305016, ValueType::kInt, false, false},
      {10305017, ValueType::kInt, false, false},   {10305018, ValueType::kBool, false, false},
      {10305019, ValueType::kBool, false, false},  {10300001, ValueType::kInt, false, false},
      {10300002, ValueType::kVector3, true, true}, {10300012, ValueType::kBool, true, false},
      {kAnyProperty, ValueType::kNone, true, true},
  };
  Shape shape;
  // The triangle and the quad share the edges (0, 1) and (0, 2), so there are 3 + 4 - 2 = 5
  // distinct edges. The triangle is face 0 and the quad face 1.
  build(&shape, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}}, {{0, 1, 3, 2}});
  for (const ShapePropertyRow& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(shape.PropertyType(row.id), row.type);
    EXPECT_EQ(shape.IsPropertyWritable(row.id), row.writable);
    EXPECT_EQ(shape.SecondPropertyTest(row.id), row.second);
  }
  EXPECT_EQ(shape.GetInt(kPropertyShapeVertexCount, 0), 4);
  EXPECT_EQ(shape.GetInt(kPropertyTriangleCount, 0), 1);
  EXPECT_EQ(shape.GetInt(kPropertyQuadCount, 0), 1);
  EXPECT_EQ(shape.GetInt(kPropertyEdgeCount, 0), 5);
  // Read-only values ignore sets.
  EXPECT_NE(shape.SetInt(kPropertyFaceCount, 0, 9), kOk);
  EXPECT_NE(shape.SetBool(kPropertyClosed, 0, true), kOk);
  EXPECT_EQ(shape.GetInt(kPropertyFaceCount, 0), 2);
  EXPECT_EQ(shape.SetBool(kPropertySingleSided, 0, false), kOk);
  EXPECT_FALSE(shape.singleSided());
  EXPECT_EQ(shape.PropertyElementCount(kPropertyCornerTexCoords, 1), 4);
}

// A vertex is loose when no face uses it, which is decided by the face lists kept at each vertex.
// Changing a corner has to update both the old and the new vertex.
TEST(ShapeTest, LooseVerticesAndFaceLists) {
  Shape shape;
  build(&shape, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2}}, {});
  EXPECT_EQ(shape.CountLooseVertices(), 1);
  // Corner 2 moves from vertex 2 to vertex 3. The count of loose vertices stays at 1, but the
  // loose one is now vertex 2.
  shape.SetTriangleCorner(0, 2, 3);
  EXPECT_TRUE(shape.vertexFaces(2)->triangles.empty());
  EXPECT_EQ(shape.vertexFaces(3)->triangles.size(), 1u);
  EXPECT_EQ(shape.CountLooseVertices(), 1);
  // Corners out of range are ignored.
  shape.SetTriangleCorner(0, 0, 9);
  shape.SetTriangleCorner(4, 0, 1);
  EXPECT_EQ(shape.triangles()[0].v[0], 0);
  shape.RebuildFaceLists();
  // A rebuild replaces the lists. If it added to them, the triangle would be listed twice and the
  // size would be 2.
  EXPECT_EQ(shape.vertexFaces(0)->triangles.size(), 1u);
}

TEST(ShapeTest, ReleaseFacesClearsTheVertexLists) {
  Shape shape;
  buildCube(&shape);
  read(shape, change::kEdges | change::kVertexNormals);
  // Removes faces and edges but keeps the vertices, so their lists must be emptied too or they
  // would hold indices of faces that are gone.
  shape.ReleaseFaces();
  EXPECT_EQ(shape.faceCount(), 0);
  EXPECT_EQ(shape.edgeCount(), 0);
  EXPECT_TRUE(shape.vertexFaces(0)->quads.empty());
  EXPECT_TRUE(shape.vertexFaces(0)->edges.empty());
  // Asking for derived data on a mesh without faces has to work. A vertex with no face then
  // reports (0, 0, 1) as its normal.
  read(shape, change::kVertexNormals | change::kEdges | change::kCornerNormals);
  EXPECT_TRUE(shape.GetVertexNormal(0).Equals({0, 0, 1}));
}

TEST(ShapeTest, CopyTakesFacesModesAndCurrentEdges) {
  Shape source;
  buildFold(&source);
  source.SetCreaseOn(true);
  source.SetColourBinding(1);
  source.SetColorAt(kPropertyFaceColour, 1, 0, RgbaColor(0, 1, 0, 1));
  // Brings the edges up to date in the source, which is the condition for them to be copied.
  read(source, change::kEdges | change::kCornerNormals);
  Shape copy;
  copy.CopyFrom(source);
  EXPECT_EQ(copy.triangleCount(), 2);
  EXPECT_EQ(copy.smoothingMode(), 2);
  ASSERT_NE(copy.faceColour(1), nullptr);
  EXPECT_TRUE(copy.faceColour(1)->Equals(RgbaColor(0, 1, 0, 1)));
  EXPECT_EQ(copy.edgeCount(), source.edgeCount());
  // Copied edges arrive as current, so the copy needn't compute them again.
  EXPECT_FALSE(copy.edgesStale());
  EXPECT_EQ(copy.vertexFaces(0)->triangles.size(), 2u);
  EXPECT_TRUE(near(copy.triangleAttributes()[1].cornerNormals[0], {1, 0, 0}));
  // Edges that were not current are not copied.
  Shape fresh;
  buildCube(&fresh);
  Shape second;
  second.CopyFrom(fresh);
  // The source's edges had not been computed, so the copy starts without any. The accessor shows
  // 0, and the property read that follows computes the 12.
  EXPECT_EQ(second.edgeCount(), 0);
  EXPECT_EQ(second.GetInt(kPropertyEdgeCount, 0), 12);
}

// Both drawing styles send 24 vertices for the cube, 12 edges with two ends or 6 loops with four
// corners. The number of begin calls is what tells them apart.
TEST(ShapeTest, OutlineDrawsEdgesOrFaceLoops) {
  Shape shape;
  buildCube(&shape);
  RecordingRenderer renderer;
  RenderContext context;
  shape.DrawOutline(nullptr, context, renderer);
  EXPECT_EQ(renderer.countOf("BeginLines"), 1);
  EXPECT_EQ(renderer.countOf("Vertex"), 24);
  renderer.clearCalls();
  // The outline style is chosen by the kind the renderer reports, so the recorder is told to
  // answer with the one that gets face loops.
  renderer.SetAnswer("GetKind", Shape::kFaceOutlineDeviceKind);
  shape.DrawOutline(nullptr, context, renderer);
  EXPECT_EQ(renderer.countOf("BeginLineLoop"), 6);
  EXPECT_EQ(renderer.countOf("Vertex"), 24);
  Shape empty;
  renderer.clearCalls();
  empty.DrawOutline(nullptr, context, renderer);
  EXPECT_EQ(renderer.countOf("Vertex"), 0);
}

// Per-face colours and coordinates belong to a mesh that stays put. Once the generator is live
// again the binding returns to 0 and the coordinates to automatic.
TEST(ShapeTest, UnfreezingDropsPerFaceAttributes) {
  LiftedQuad shape;
  shape.Refresh();
  shape.SetColourBinding(1);
  EXPECT_TRUE(shape.isFrozen());
  shape.SetTexCoordMode(Shape::kTexCoordsPerFace);
  shape.SetFrozen(false);
  EXPECT_EQ(shape.colourBinding(), 0);
  EXPECT_EQ(shape.texCoordMode(), Shape::kTexCoordsAuto);
}

// --- record ------------------------------------------------------------------------------

Bytes shapeBody(const ShapeBodyPlan& plan) {
  RecordBuilder b;
  AppendShapeBody(&b, plan);
  return b.Build();
}

struct VersionRow {
  const char* name;
  int major, minor, build;
  int binding;
  // True for the rows before build 809. Their face block carries no per-face texture coordinates,
  // so these are lost on the round trip.
  bool colourOnly;
};

class ShapeRecordTest : public ::testing::TestWithParam<VersionRow> {};

// The written bytes are checked against a separately assembled record before they are read back. A
// round trip alone would miss an error made the same way in both writer and reader.
TEST_P(ShapeRecordTest, RoundTripsInEveryVersionBranch) {
  const VersionRow& row = GetParam();
  Shape source;
  build(&source, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}}, {{1, 3, 2, 0}});
  source.SetColourBinding(row.binding);
  // Face 1 is the quad, because the triangle is numbered first. The triangle keeps the default
  // grey, which the plan below has to spell out.
  if (row.binding == 1) source.SetColorAt(kPropertyFaceColour, 1, 0, RgbaColor(0.25f, 0.5f, 0.75f, 1.0f));
  source.SetTexCoordMode(Shape::kTexCoordsPerFace);
  source.SetTriangleTexCoords(0, {0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, false);
  source.SetCreaseOn(true);
  source.SetCreaseAngle(0.75f);
  source.setSingleSided(false);
  source.SetName("Mesh");

  BinaryStreamWriter writer;
  prepareWriter(&writer);
  writer.setVersion(static_cast<std::int16_t>(row.major), static_cast<std::int16_t>(row.minor),
                    static_cast<std::int16_t>(row.build), 0);
  ASSERT_EQ(source.WriteBody(writer), kOk);

  // The documented layout, written by hand.
  ShapeBodyPlan plan;
  plan.name = "Mesh";
  plan.vertices.vertexCount = 4;
  plan.vertices.entries = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  plan.singleSided = false;
  plan.smoothingMode = 2;
  plan.colourBinding = static_cast<std::uint8_t>(row.binding);
  plan.texCoordMode = 2;
  plan.creaseAngle = 0.75f;
  plan.smoothingOn = true;
  plan.creaseOn = true;
  // Colours are part of the face block only when the binding is per face, so this must follow the
  // row, or the byte comparison fails.
  plan.faces.colours = row.binding == 1;
  plan.faces.colourOnly = row.colourOnly;
  FacePlan triangle;
  triangle.corners[0] = 0;
  triangle.corners[1] = 1;
  triangle.corners[2] = 2;
  const float grey[4] = {0.7f, 0.7f, 0.7f, 1.0f};
  std::copy(grey, grey + 4, triangle.colour);
  triangle.ownTexCoords = true;
  const float uv[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  std::copy(uv, uv + 6, triangle.texCoords);
  FacePlan quad;
  const int corners[4] = {1, 3, 2, 0};
  std::copy(corners, corners + 4, quad.corners);
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  std::copy(colour, colour + 4, quad.colour);
  plan.faces.triangles = {triangle};
  plan.faces.quads = {quad};
  EXPECT_EQ(writer.bytes(), shapeBody(plan));

  Shape copy;
  VersionedReader reader(writer.bytes(), row.major, row.minor, row.build);
  ASSERT_EQ(copy.ReadBody(reader), kOk);
  // All bytes must be used up. A remainder would mean that the reader took a shorter layout than
  // the writer for this version.
  EXPECT_EQ(reader.Remaining(), 0);
  EXPECT_STREQ(copy.name(), "Mesh");
  EXPECT_FALSE(copy.singleSided());
  EXPECT_EQ(copy.smoothingMode(), 2);
  EXPECT_TRUE(copy.creaseOn());
  EXPECT_EQ(copy.creaseAngle(), 0.75f);
  EXPECT_EQ(copy.colourBinding(), row.binding);
  EXPECT_EQ(copy.texCoordMode(), 2);
  ASSERT_EQ(copy.triangleCount(), 1);
  ASSERT_EQ(copy.quadCount(), 1);
  EXPECT_EQ(copy.quads()[0].v[1], 3);
  // Crease mode came from the stream, so the reader has to allocate the corner storage just as the
  // setter would.
  EXPECT_TRUE(copy.triangleAttributes()[0].cornerNormals);
  EXPECT_EQ(copy.vertexFaces(0)->quads.size(), 1u);
  if (row.binding == 1) {
    ASSERT_NE(copy.faceColour(1), nullptr);
    EXPECT_TRUE(copy.faceColour(1)->Equals(RgbaColor(0.25f, 0.5f, 0.75f, 1.0f)));
  }
  bool own = false;
  ASSERT_EQ(copy.GetBoolAt(kPropertyFaceHasTexCoords, 0, 0, &own), kOk);
  EXPECT_EQ(own, !row.colourOnly);
  if (!row.colourOnly) {
    Vector2 corner;
    ASSERT_EQ(copy.GetVector2AtEx(kPropertyCornerTexCoords, 0, 2, 0, &corner), kOk);
    EXPECT_TRUE(corner.Equals({0.5f, 0.6f}));
  }
  // Edges are computed from the faces just read. The triangle and the quad share two of their
  // sides, so 3 + 4 - 2 = 5.
  EXPECT_EQ(copy.GetInt(kPropertyEdgeCount, 0), 5);
}

// Builds 808 and 809 sit on either side of the layout change, and both layouts are run with and
// without face colours.
INSTANTIATE_TEST_SUITE_P(Table, ShapeRecordTest,
                         ::testing::Values(VersionRow{"V1_0_800", 1, 0, 800, 0, true},
                                           VersionRow{"V1_0_808Colours", 1, 0, 808, 1, true},
                                           VersionRow{"V1_0_809", 1, 0, 809, 0, false},
                                           VersionRow{"V1_0_809Colours", 1, 0, 809, 1, false},
                                           VersionRow{"V4_5_0Colours", 4, 5, 0, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FaceMendRow {
  const char* name;
  // The default marker is -2 because -1 is itself a count under test.
  int triangleCountField;  // -2: as many as given
  std::vector<int> corners;
  bool colours;
  ResultCode expected;
};

class ShapeFaceMendTest : public ::testing::TestWithParam<FaceMendRow> {};

// Adds triangles to a valid cube record and damages a count or a corner. A bad record must fail as
// a whole, without leaving some of its faces behind.
TEST_P(ShapeFaceMendTest, CountsAndCornersAreCheckedBeforeAFaceIsStored) {
  const FaceMendRow& row = GetParam();
  ShapeBodyPlan plan = MakeCubeShapeBody();
  plan.colourBinding = row.colours ? 1 : 0;
  plan.faces.colours = row.colours;
  // The flat list is taken in threes. Adding 2 on the left keeps the test correct for an empty
  // list, where subtracting from the unsigned size would wrap around.
  for (std::size_t i = 0; i + 2 < row.corners.size(); i += 3) {
    FacePlan face;
    for (int k = 0; k < 3; ++k) face.corners[k] = row.corners[i + static_cast<std::size_t>(k)];
    plan.faces.triangles.push_back(face);
  }
  if (row.triangleCountField != -2) plan.faces.triangleCountField = row.triangleCountField;
  Shape shape;
  VersionedReader reader(shapeBody(plan), 4, 5, 0);
  EXPECT_EQ(shape.ReadBody(reader), row.expected);
  if (row.expected == kOk) {
    // The cube supplies six quads, so two extra triangles make 6 / 3 + 6 = 8 faces.
    EXPECT_EQ(shape.faceCount(), static_cast<int>(row.corners.size() / 3) + 6);
  } else {
    EXPECT_EQ(shape.faceCount(), 0);
  }
  // Vertices come before the faces in the record, so all eight are kept even when the face block
  // is rejected.
  EXPECT_EQ(shape.vertexCount(), 8);
  // Whatever was read can be used.
  read(shape, change::kReadBits);
}

// The cube has vertices 0 to 7, so corner 8 is the first invalid index. The counts cover a
// negative value, more faces than the bytes can hold, one more than was written, and one above the
// cap.
INSTANTIATE_TEST_SUITE_P(
    Table, ShapeFaceMendTest,
    ::testing::Values(FaceMendRow{"Sound", -2, {0, 1, 2}, false, kOk},
                      FaceMendRow{"SoundWithColours", -2, {0, 1, 2, 2, 3, 0}, true, kOk},
                      FaceMendRow{"CornerAtTheVertexCount", -2, {0, 1, 8}, false, kReadFailed},
                      FaceMendRow{"NegativeCorner", -2, {0, -1, 2}, false, kReadFailed},
                      FaceMendRow{"NegativeCount", -1, {}, false, kReadFailed},
                      FaceMendRow{"CountBeyondTheBytes", 1000, {0, 1, 2}, false, kReadFailed},
                      FaceMendRow{"CountOneTooMany", 2, {0, 1, 2}, false, kReadFailed},
                      FaceMendRow{"CountAboveTheCap", Shape::kMaxStreamFaces + 1, {}, false, kReadFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShapeRecordTest, QuadCornersAreCheckedToo) {
  ShapeBodyPlan plan = MakeCubeShapeBody();
  // The bad corner is the very last one read. By then the other five quads have been accepted, and
  // they must be dropped as well.
  plan.faces.quads[5].corners[3] = 99;
  Shape shape;
  VersionedReader reader(shapeBody(plan), 4, 5, 0);
  EXPECT_EQ(shape.ReadBody(reader), kReadFailed);
  EXPECT_EQ(shape.faceCount(), 0);
}

// Values out of range don't fail the read but are replaced by usable ones. The smoothing mode
// outranks the stored switches: mode 2 turns both on, while mode 0 turns smoothing off and leaves
// the crease switch as stored.
TEST(ShapeRecordTest, ModesFromAStreamFollowTheSetterRules) {
  const struct {
    const char* name;
    std::uint8_t smoothing, binding, texCoords;
    bool smoothingOn, creaseOn;
    float crease;
    int expectSmoothing, expectBinding, expectTexCoords;
    bool expectSmoothingOn, expectCreaseOn;
    float expectCrease;
  } rows[] = {
      {"Sound", 2, 1, 3, true, true, 0.5f, 2, 1, 3, true, true, 0.5f},
      {"SmoothingOutOfRange", 3, 0, 0, true, false, 0.5f, 1, 0, 0, true, false, 0.5f},
      {"BindingOutOfRange", 1, 3, 0, true, false, 0.5f, 1, 0, 0, true, false, 0.5f},
      {"TexModeOutOfRange", 1, 0, 4, true, false, 0.5f, 1, 0, 0, true, false, 0.5f},
      {"SwitchesDisagree", 2, 0, 0, false, false, 0.5f, 2, 0, 0, true, true, 0.5f},
      {"FacetedKeepsCrease", 0, 0, 0, true, true, 0.5f, 0, 0, 0, false, true, 0.5f},
      {"AngleAbovePi", 1, 0, 0, true, false, 7.0f, 1, 0, 0, true, false, kPi},
      {"NegativeAngle", 1, 0, 0, true, false, -1.0f, 1, 0, 0, true, false, 0.0f},
      {"NaNAngle", 1, 0, 0, true, false, NAN, 1, 0, 0, true, false, 1.0471976f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ShapeBodyPlan plan = MakeCubeShapeBody();
    plan.smoothingMode = row.smoothing;
    plan.colourBinding = row.binding;
    plan.texCoordMode = row.texCoords;
    plan.smoothingOn = row.smoothingOn;
    plan.creaseOn = row.creaseOn;
    plan.creaseAngle = row.crease;
    // The plan writes colours for binding 1 only. In the row with binding 3 the reader must
    // therefore expect none, or it would run out of step with the bytes.
    plan.faces.colours = row.binding == 1;
    Shape shape;
    VersionedReader reader(shapeBody(plan), 4, 5, 0);
    ASSERT_EQ(shape.ReadBody(reader), kOk);
    EXPECT_EQ(reader.Remaining(), 0);
    EXPECT_EQ(shape.smoothingMode(), row.expectSmoothing);
    EXPECT_EQ(shape.colourBinding(), row.expectBinding);
    EXPECT_EQ(shape.texCoordMode(), row.expectTexCoords);
    EXPECT_EQ(shape.smoothingOn(), row.expectSmoothingOn);
    EXPECT_EQ(shape.creaseOn(), row.expectCreaseOn);
    EXPECT_EQ(shape.creaseAngle(), row.expectCrease);
    // Per-face storage exists exactly as the modes say.
    EXPECT_EQ(static_cast<bool>(shape.quadAttributes()[0].cornerNormals), row.expectSmoothing == 2);
    EXPECT_EQ(shape.quadAttributes()[0].colour != nullptr, row.expectBinding == 1);
  }
}

TEST(ShapeRecordTest, ProgressiveStreamsCarryTheMeshInPartTwo) {
  Shape source;
  buildCube(&source);
  source.SetColourBinding(1);
  // Bit 2 of the flags corresponds to part number 2, the one written and read below.
  source.setPartFlags(static_cast<std::uint8_t>(source.partFlags() | (1u << 2)));
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(source.WriteBody(writer), kOk);
  EXPECT_EQ(source.placeholderShape(), nullptr);
  // The main record holds an empty, frozen mesh without colours.
  ShapeBodyPlan empty;
  empty.name = "";
  empty.vertices.frozen = true;
  empty.faces.present = true;
  RecordBuilder expected;
  expected.U8(0x01).Text("");
  AppendVertexData(&expected, empty.vertices);
  expected.U8(1).U8(1).U8(0).U8(0).F32(1.0471976f).F32(0.5235988f).U8(1);
  AppendFaceBlock(&expected, empty.faces);
  EXPECT_EQ(writer.bytes(), expected.Build());

  BinaryStreamWriter part;
  prepareWriter(&part);
  ASSERT_EQ(source.WritePartData(part, 2, nullptr), kOk);
  Shape copy;
  VersionedReader mainReader(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(copy.ReadBody(mainReader), kOk);
  // After the main record alone the shape is valid but has no faces.
  EXPECT_EQ(copy.faceCount(), 0);
  VersionedReader partReader(part.bytes(), 4, 5, 0);
  ASSERT_EQ(copy.ReadPartData(partReader, 2), kOk);
  EXPECT_EQ(partReader.Remaining(), 0);
  EXPECT_EQ(copy.vertexCount(), 8);
  EXPECT_EQ(copy.quadCount(), 6);
  EXPECT_EQ(copy.colourBinding(), 1);
  // Loading the part leaves the shape marked as changed, since its mesh is no longer the empty one
  // from the main record.
  EXPECT_TRUE(copy.isChanged());
  EXPECT_TRUE(copy.GetBool(kPropertyClosed, 0));
  VersionedReader other(part.bytes(), 4, 5, 0);
  // A part number the shape has no data for is reported as kNothingDone, which is not an error.
  EXPECT_EQ(copy.ReadPartData(other, 3), kNothingDone);
}

TEST(ShapeRecordTest, TruncatedFaceBlockFails) {
  Bytes bytes = shapeBody(MakeCubeShapeBody());
  // The face block ends the record, so cutting three bytes damages its last face. The complete
  // faces before it are discarded too.
  bytes.resize(bytes.size() - 3);
  Shape shape;
  VersionedReader reader(bytes, 4, 5, 0);
  EXPECT_EQ(shape.ReadBody(reader), kReadFailed);
  EXPECT_EQ(shape.faceCount(), 0);
}

}  // namespace
}  // namespace kestrane::test
