/*
 * Sweeps small profile paths into meshes, one shape turning them about an axis and the other
 * pushing them along their normal or a second path, and checks element counts, positions and
 * normals against values worked out by hand. Each path travels on a mesh node, and RebuildWith
 * turns it into the mesh, so the tests call it again after changing a switch. The rest covers
 * limits on property values and the record form, where numbers that are not finite must make the
 * read fail.
 */
#include "scene/ExtrudedShape.h"
#include "scene/RevolvedShape.h"

#include "core/BinaryStream.h"
#include "format/ObjectFactory.h"
#include "scene/MeshNode.h"
#include "scene/PathCurve.h"
#include "scene/Transform.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/StreamBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kestrane {
namespace {

// A path on a mesh node of its own, as the derived-mesh modifier hands it over.
struct PathNode {
  // Builds the path, then hangs it and the transform on the node. The node points at members of
  // the same object, so a PathNode must stay where it was made and outlive the rebuild that uses
  // it.
  explicit PathNode(const std::vector<Vector3>& points, bool closed = false) {
    for (const Vector3& p : points) EXPECT_EQ(path.AppendVertex(p, nullptr), kOk);
    path.SetClosed(closed);
    node.SetTransformAndGeometry(&transform, &path);
  }
  ~PathNode() {
    // The path and the transform are members, not heap objects, so the node has to give up both
    // before they are destroyed with it.
    node.ReleaseGeometry();
    node.SetTransform(nullptr);
  }
  Transform transform;
  PathCurve path;
  MeshNode node;
};

TEST(SweptShapeTest, RevolvedCountsFollowTheSweepAndTheSwitches) {
  PathNode profile({{1, 0, 0}, {1.5f, 1, 0}, {1, 2, 0}});
  RevolvedShape shape;
  shape.setSweepAngle(kPi);
  shape.setSegments(4);
  shape.RebuildWith(&profile.node, nullptr);
  // A half turn in 4 steps has 5 rings, as the last does not fall on the first: 3 points times 5
  // rings is 15 vertices, and 2 profile segments times 4 steps is 8 quads.
  EXPECT_EQ(shape.vertexCount(), 15);
  EXPECT_EQ(shape.quadCount(), 8);
  EXPECT_EQ(shape.triangleCount(), 0);
  shape.setCloseSweep(true);
  shape.setStartCap(true);
  shape.setEndCap(true);
  shape.RebuildWith(&profile.node, nullptr);
  // Closing the sweep adds one more strip of 2 quads between the last ring and the first. The
  // triangles come from the caps.
  EXPECT_EQ(shape.quadCount(), 10);
  EXPECT_EQ(shape.triangleCount(), 6);
  // Every vertex keeps its profile point's distance from the axis.
  for (int v = 0; v < shape.vertexCount(); ++v) {
    const Vector3 p = shape.vertices()[v].position();
    const float r = std::sqrt(p.x * p.x + p.z * p.z);
    // Vertices are stored ring by ring, so v % 3 is the profile point, and point 1 is the one at
    // radius 1.5. The radius is measured in x and z because the default axis runs along y.
    const float expected = (v % 3 == 1) ? 1.5f : 1.0f;
    EXPECT_NEAR(r, expected, 1e-5f) << v;
  }
  // The ordinary rebuild leaves the mesh alone; no profile keeps the last mesh.
  shape.Refresh();
  EXPECT_EQ(shape.quadCount(), 10);
  shape.RebuildWith(nullptr, nullptr);
  EXPECT_EQ(shape.quadCount(), 10);
  // A profile without points differs from no profile at all: it empties the mesh, whereas null
  // leaves the last one standing.
  PathNode empty({});
  shape.RebuildWith(&empty.node, nullptr);
  EXPECT_EQ(shape.vertexCount(), 0);
}

TEST(SweptShapeTest, RevolvedAxisAndPresets) {
  RevolvedShape shape;
  EXPECT_EQ(shape.GetInt(kPropertyRevolvedAxisPreset, 0), 1);
  // Coming from a preset axis, 6 gives the diagonal (1, 1, 1) at unit length, about 0.577 on each
  // axis. Written again while a free axis such as (0.6, 0.8, 0) is set, it keeps that axis.
  shape.SetInt(kPropertyRevolvedAxisPreset, 0, 6);
  Vector3 axis = shape.axis();
  EXPECT_TRUE(axis.IsNear({0.57735f, 0.57735f, 0.57735f}, 1e-4f));
  shape.setAxis({0.6f, 0.8f, 0.0f});
  shape.SetInt(kPropertyRevolvedAxisPreset, 0, 6);
  EXPECT_TRUE(shape.axis().IsNear({0.6f, 0.8f, 0.0f}, 1e-5f));
  shape.SetInt(kPropertyRevolvedAxisPreset, 0, 5);
  EXPECT_EQ(shape.GetInt(kPropertyRevolvedAxisPreset, 0), 5);
  // An unknown preset falls back to 1, and so does a zero axis, which has no direction.
  shape.SetInt(kPropertyRevolvedAxisPreset, 0, 42);
  EXPECT_EQ(shape.GetInt(kPropertyRevolvedAxisPreset, 0), 1);
  shape.setAxis({0, 0, 0});
  EXPECT_EQ(shape.GetInt(kPropertyRevolvedAxisPreset, 0), 1);
  shape.SetInt(kPropertyRevolvedSegments, 0, 500);
  EXPECT_EQ(shape.segments(), 100);
  shape.SetFloat(kPropertyRevolvedSweepAngle, 0, 100.0f);
  // An angle of 100 is cut to one full turn and 500 segments to 100, so property writes out of
  // range are limited rather than refused.
  EXPECT_EQ(shape.sweepAngle(), kTwoPi);
  EXPECT_EQ(shape.GetDisplayUnit(kPropertyRevolvedSweepAngle), kDisplayUnitSweepAngle);
  EXPECT_EQ(shape.GetDisplayUnit(kPropertyRevolvedSegments), kDisplayUnitNone);
}

TEST(SweptShapeTest, ExtrudedSquareRingsAndCaps) {
  PathNode profile({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, true);
  ExtrudedShape shape;
  shape.setSegments(2);
  shape.RebuildWith(&profile.node, nullptr);
  EXPECT_TRUE(shape.profileClosed());
  // Two steps give 3 rings of 4 points, 12 vertices. The closed profile has 4 sides, its closing
  // one included, so there are 4 times 2 quads.
  EXPECT_EQ(shape.vertexCount(), 12);
  EXPECT_EQ(shape.quadCount(), 8);
  EXPECT_EQ(shape.triangleCount(), 0);
  // Rings are length / S apart along the profile's normal, centred on the centroid.
  for (int j = 0; j < 4; ++j) {
    for (int w = 0; w <= 2; ++w) {
      // Here the profile point is the outer index and the ring the inner one, the reverse of the
      // revolved shape.
      const Vector3 p = shape.vertices()[j * 3 + w].position();
      EXPECT_NEAR(p.z, 0.5f * static_cast<float>(w), 1e-6f);
      EXPECT_NEAR(std::fabs(p.x - 0.5f), 0.5f, 1e-6f);
    }
  }
  shape.setStartCap(true);
  shape.setEndCap(true);
  shape.RebuildWith(&profile.node, nullptr);
  // A cap over four points takes 2 triangles, so two caps make 4.
  EXPECT_EQ(shape.triangleCount(), 4);
  // Closed with both caps: V - E + F = 2.
  const int e = shape.GetInt(kPropertyEdgeCount, 0);
  // 12 vertices, 8 quads plus 4 triangles, and 22 edges: 12 around the rings, 8 between them and
  // one diagonal in each cap. 12 - 22 + 12 = 2.
  EXPECT_EQ(shape.vertexCount() - e + shape.faceCount(), 2);
  EXPECT_TRUE(shape.GetBool(kPropertyClosed, 0));
  shape.SetInt(kPropertyExtrudedSegments, 0, 500);
  EXPECT_EQ(shape.segments(), 100);
}

TEST(SweptShapeTest, ExtrusionAlongAPath) {
  PathNode profile({{-0.1f, -0.1f, 0}, {0.1f, -0.1f, 0}, {0.1f, 0.1f, 0}, {-0.1f, 0.1f, 0}}, true);
  PathNode path({{0, 0, 0}, {0, 0, 1}, {0, 1, 2}, {0, 2, 2}});
  ExtrudedShape shape;
  shape.setFollowPath(true);
  shape.setStartCap(true);
  shape.RebuildWith(&profile.node, &path.node);
  // Each of the 4 path points carries a ring of 4, and the 3 path segments give 4 quads each. The
  // segment count is not used here; the path sets the number of rings.
  EXPECT_EQ(shape.vertexCount(), 16);
  EXPECT_EQ(shape.quadCount(), 12);
  EXPECT_EQ(shape.triangleCount(), 2);
  EXPECT_FALSE(shape.UsesSingleQuadNormal());
  // Along a straight path every ring lies across the path, the first one too.
  PathNode line({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  shape.RebuildWith(&profile.node, &line.node);
  ASSERT_EQ(shape.vertexCount(), 16);
  for (int j = 0; j < 4; ++j) {
    for (int w = 0; w < 4; ++w) {
      const Vector3 p = shape.vertices()[j * 4 + w].position();
      EXPECT_NEAR(p.x, static_cast<float>(w), 1e-5f) << j << " " << w;
      // A corner lies 0.1 from the centre in both directions, so its squared distance is 0.01 +
      // 0.01 = 0.02 however the ring is rolled about the path.
      EXPECT_NEAR(p.y * p.y + p.z * p.z, 0.02f, 1e-5f) << j << " " << w;
    }
  }
  // The start cap faces along the path.
  shape.BeginChange(change::kFaceNormals);
  // Face 0 belongs to the start cap. The absolute value accepts a normal pointing either way along
  // x.
  EXPECT_NEAR(std::fabs(shape.GetFaceNormal(0).x), 1.0f, 1e-5f);
  shape.EndChange();
  // Fewer than two path points build nothing.
  PathNode dot({{0, 0, 0}});
  // The mesh of 16 vertices from the rebuild above must be gone, not kept as it is for a null
  // profile.
  shape.RebuildWith(&profile.node, &dot.node);
  EXPECT_EQ(shape.vertexCount(), 0);
}

TEST(SweptShapeTest, RecordsRoundTripAndRefuseNonFiniteValues) {
  RevolvedShape revolved;
  revolved.setSegments(5);
  revolved.setSweepAngle(1.5f);
  revolved.setAxis({1, 0, 0});
  BinaryStreamWriter writer;
  test::prepareWriter(&writer);
  ASSERT_EQ(revolved.WriteBody(writer), kOk);
  RevolvedShape copy;
  test::VersionedReader reader(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(copy.ReadBody(reader), kOk);
  EXPECT_EQ(copy.segments(), 5);
  EXPECT_EQ(copy.sweepAngle(), 1.5f);
  EXPECT_TRUE(copy.axis().IsNear({1, 0, 0}, 1e-5f));

  ExtrudedShape extruded;
  extruded.setTwists({0.0f, 1.0f});
  extruded.setLength(3.0f);
  BinaryStreamWriter w2;
  test::prepareWriter(&w2);
  ASSERT_EQ(extruded.WriteBody(w2), kOk);
  test::Bytes bytes = w2.bytes();
  ExtrudedShape back;
  test::VersionedReader r2(bytes, 4, 5, 0);
  ASSERT_EQ(back.ReadBody(r2), kOk);
  EXPECT_EQ(back.length(), 3.0f);
  EXPECT_EQ(back.twists().y, 1.0f);
  // The length (after the segment count) made NaN.
  const float nan = std::nanf("");
  std::uint8_t raw[4];
  std::memcpy(raw, &nan, 4);
  // Counted from the end of the record: 3 bytes, then 16 bytes, then the 4 of the length itself. A
  // field added after the length changes this sum.
  const std::size_t at = bytes.size() - 3 - 16 - 4;
  std::copy(raw, raw + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at));
  ExtrudedShape bad;
  // The same bytes were read without error before the patch, so the NaN alone must cause this
  // failure.
  test::VersionedReader r3(bytes, 4, 5, 0);
  EXPECT_EQ(bad.ReadBody(r3), kReadFailed);
}

// A pose whose rotation carries finite quaternion but NaN Euler angles was
// taken in and then written back in its Euler form, which no longer read.
TEST(SweptShapeTest, APoseWithANonFiniteRotationFormRefusesTheRecord) {
  struct Case {
    const char* name;
    float euler[3];
    float position;
    ResultCode result;
  };
  // Only the Euler angles and one position coordinate vary. The quaternion is finite and of unit
  // length in each case (4 times 0.25), so it cannot be the reason for a refusal.
  const Case cases[] = {{"finite", {0.1f, 0.2f, 0.3f}, 1.0f, kOk},
                        {"NaN Euler angle", {0.0f, 0.0f, std::nanf("")}, 1.0f, kReadFailed},
                        {"infinite position", {0.0f, 0.0f, 0.0f}, INFINITY, kReadFailed}};
  for (const Case& c : cases) {
    test::RecordBuilder record;
    test::ShapeBodyPlan plan;
    // Leaves vertex data and faces out of the shape part, so the record is short and the pose
    // fields come right after it.
    plan.vertices.dataBit = false;
    plan.faces.present = false;
    test::AppendShapeBody(&record, plan);
    record.F32(c.position).F32(0.0f).F32(0.0f);
    record.U8(0x03).F32(c.euler[0]).F32(c.euler[1]).F32(c.euler[2]);  // Euler angles and a quaternion
    record.F32(0.5f).F32(0.5f).F32(0.5f).F32(0.5f);
    record.I32(8).F32(1.0f).U8(0).U8(0).U8(0);
    RevolvedShape shape;
    test::VersionedReader reader(record.Build(), 4, 5, 0);
    EXPECT_EQ(shape.ReadBody(reader), c.result) << c.name;
    if (c.result != kOk) continue;
    BinaryStreamWriter writer;
    test::prepareWriter(&writer);
    // Only accepted shapes get this far. What was accepted must also be readable after writing.
    ASSERT_EQ(shape.WriteBody(writer), kOk);
    RevolvedShape again;
    test::VersionedReader back(writer.bytes(), 4, 5, 0);
    EXPECT_EQ(again.ReadBody(back), kOk) << c.name;
  }
}

}  // namespace
}  // namespace kestrane
