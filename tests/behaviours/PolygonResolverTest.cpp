// Face snap geometry: the polygon resolver (inside, too large, outside
// mode), a face laid on another (already in place, turned by half a
// degree, lifted), and the distance between two faces.
#include "behaviours/PolygonResolver.h"

#include "behaviours/AnchorPointSet.h"
#include "core/GeometryQueries.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrane::test {
namespace {

void square(float half, const Vector3& centre, Vector3 out[4]) {
  out[0] = {centre.x - half, centre.y - half, 0.0f};
  out[1] = {centre.x + half, centre.y - half, 0.0f};
  out[2] = {centre.x + half, centre.y + half, 0.0f};
  out[3] = {centre.x - half, centre.y + half, 0.0f};
}

struct ResolveCase {
  const char* what;
  std::uint8_t mode;
  float halfA;
  Vector3 centreA;
  bool endsDone;  // every moved corner satisfies the mode
};

TEST(PolygonResolverTest, TableOfCases) {
  const ResolveCase cases[] = {
      {"inside stays", 1, 0.5f, {0.0f, 0.0f, 0.0f}, true},
      {"over the edge comes in", 1, 0.5f, {0.8f, 0.2f, 0.0f}, true},
      {"wholly outside comes in", 1, 0.5f, {4.0f, 0.0f, 0.0f}, true},
      {"too large cannot", 1, 2.0f, {0.3f, 0.0f, 0.0f}, false},
      {"outside mode pushes out", 0, 0.25f, {0.5f, 0.0f, 0.0f}, true},
  };
  Vector3 b[4];
  square(1.0f, {}, b);
  for (const ResolveCase& c : cases) {
    PolygonResolver resolver;
    resolver.SetMode(c.mode);
    Vector3 a[4];
    square(c.halfA, c.centreA, a);
    const Vector3 offset = resolver.Resolve(a, 4, 2.0f * c.halfA, b, 4);
    EXPECT_EQ(offset.z, 0.0f) << c.what;
    EXPECT_TRUE(std::isfinite(offset.x) && std::isfinite(offset.y)) << c.what;
    bool satisfied = true;
    for (Vector3& p : a) {
      p.Add(offset);
      const int state = ClassifyPointInPolygon2D(p, b, 4);
      if (c.mode == 1 ? state == 1 : state == 0) satisfied = false;
    }
    EXPECT_EQ(satisfied, c.endsDone) << c.what << " offset " << offset.x << " " << offset.y;
  }
  // An inside polygon is not moved at all.
  PolygonResolver resolver;
  Vector3 a[4];
  square(0.5f, {}, a);
  const Vector3 none = resolver.Resolve(a, 4, 1.0f, b, 4);
  EXPECT_EQ(none.LengthSquared(), 0.0f);
  EXPECT_EQ(resolver.Resolve(a, 0, 1.0f, b, 4).LengthSquared(), 0.0f);
}

// A unit box's -Z face (corners 0, 2, 3, 1) at height z, turned about z.
SnapFace bottomFace(float half, float z, float turn) {
  const float c = std::cos(turn);
  const float s = std::sin(turn);
  const float xy[4][2] = {{-half, -half}, {-half, half}, {half, half}, {half, -half}};
  Vector3 corners[4];
  for (int k = 0; k < 4; ++k) corners[k] = {c * xy[k][0] - s * xy[k][1], s * xy[k][0] + c * xy[k][1], z};
  SnapFace face;
  EXPECT_TRUE(face.Set(corners));
  return face;
}

// A box's +Z face (corners 4, 5, 7, 6) at z = 0.
SnapFace topFace(float half) {
  Vector3 corners[4] = {{-half, -half, 0.0f}, {half, -half, 0.0f}, {half, half, 0.0f}, {-half, half, 0.0f}};
  SnapFace face;
  EXPECT_TRUE(face.Set(corners));
  return face;
}

TEST(FaceAlignmentTest, AFaceInPlaceNeedsNothing) {
  PolygonResolver resolver;
  const SnapFace target = topFace(1.0f);
  const SnapFace source = bottomFace(0.5f, 0.0f, 0.0f);
  Vector3 offset;
  Rotation rotation;
  ASSERT_TRUE(FaceAlignment(resolver, {0.0f, 0.0f, 0.5f}, source, target, &offset, &rotation));
  EXPECT_LT(offset.length(), 1e-5f);
  EXPECT_TRUE(rotation.IsNearIdentity(1e-3f));
  EXPECT_LT(FaceDistance(source, target), 1e-10f);
}

TEST(FaceAlignmentTest, HalfADegreeIsTurnedExactlyOntoTheEdges) {
  PolygonResolver resolver;
  const SnapFace target = topFace(1.0f);
  const float turn = 0.5f * 3.14159265f / 180.0f;
  const SnapFace source = bottomFace(0.5f, 0.3f, turn);
  Vector3 offset;
  Rotation rotation;
  ASSERT_TRUE(FaceAlignment(resolver, {0.0f, 0.0f, 0.8f}, source, target, &offset, &rotation));
  // Turned back by half a degree (the angle may come as 2 pi less that).
  const float angle = rotation.GetAngle();
  EXPECT_NEAR(std::fmin(angle, 2.0f * 3.14159265f - angle), turn, 1e-4f);
  Vector3 edge = source.corners[1].minus(source.corners[0]);
  rotation.RotateVector(&edge);
  edge.Normalize();
  // Along the target's y edge, to float precision.
  EXPECT_NEAR(std::fabs(edge.y), 1.0f, 1e-6f);
  EXPECT_NEAR(edge.x, 0.0f, 1e-5f);
  // Lifted down onto the plane.
  EXPECT_NEAR(offset.z, -0.3f, 1e-5f);
  EXPECT_NEAR(FaceDistance(source, target), 0.09f, 1e-4f);
  // Far from aligned (30 degrees): only the normals are matched.
  const SnapFace far = bottomFace(0.5f, 0.0f, 0.5236f);
  ASSERT_TRUE(FaceAlignment(resolver, {0.0f, 0.0f, 0.5f}, far, target, &offset, &rotation));
  EXPECT_TRUE(rotation.IsNearIdentity(1e-3f));
}

TEST(FaceAlignmentTest, QuadFrameFollowsTheFirstEdge) {
  const SnapFace face = topFace(1.0f);
  Rotation frame;
  QuadFrame(face, &frame);
  EXPECT_TRUE(frame.GetAxis(0).IsNear({1.0f, 0.0f, 0.0f}, 1e-6f));
  EXPECT_TRUE(frame.GetAxis(2).IsNear({0.0f, 0.0f, 1.0f}, 1e-6f));
}

}  // namespace
}  // namespace kestrane::test
