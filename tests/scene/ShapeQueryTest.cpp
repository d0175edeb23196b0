/*
 * Checks surface queries on small meshes built in memory: surface coordinates, closest points, ray
 * hits, hit interpolation and the stored kd-tree. The typical path builds a shape, fires a ray at
 * it, and compares the face reference, barycentric u and v, or distance left in the ray and hit
 * with values worked out by hand or by an independent formula. IntersectRay picks the face;
 * InterpolateHit or FillHitSurface then derives normals and texture data from that same hit, so
 * the intersection must come first. Queries write to the ray, which is why separate queries mostly
 * start from a new one.
 */
#include "scene/Shape.h"

#include "core/BinaryStream.h"
#include "raytracer/KdTree.h"
#include "scene/BoxShape.h"
#include "scene/SphereShape.h"
#include "scene/Transform.h"
#include "tests/scene/MeshTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrane {
namespace {

using test::buildShape;

// Every caller passes a unit direction, so ray.nearest can be compared directly with a distance
// after a hit.
Ray rayFrom(const Vector3& origin, const Vector3& direction, int type = 0) {
  Ray ray;
  ray.set(origin, direction, 0.0f, 1000.0f);
  ray.type = type;
  return ray;
}

// The unit square in z = 0 as one triangle pair or one quad, facing +z.
void buildSquare(Shape* s, bool quad) {
  // Both forms are cut along the diagonal from corner 0 to corner 2. A point with y < x therefore
  // lies in triangle 0 or the first half, and one with y > x in triangle 1 or the second half. The
  // expected face references below depend on this.
  if (quad) {
    buildShape(s, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {}, {{0, 1, 2, 3}});
  } else {
    buildShape(s, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}, {});
  }
}

TEST(ShapeQueryTest, SurfaceCoordinatesNameTrianglesThenQuadHalves) {
  Shape shape;
  // With one triangle and one quad, the integer part of the first coordinate means 0 for the
  // triangle, 1 and 2 for the quad's halves, and 3 is already out of range. The other two
  // coordinates weight the face's second and third corners.
  buildShape(&shape, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 4}}, {{0, 1, 2, 3}});
  struct Case {
    Vector3 suv;
    Vector3 expected;
  };
  const Case cases[] = {
      {{0.0f, 0.5f, 0.0f}, {0.5f, 0.0f, 0.0f}},   // triangle 0
      {{1.9f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},   // quad 0, first half (0, 1, 2)
      {{2.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}},   // second half (0, 2, 3)
      {{3.0f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f}},   // beyond the quads
      {{-1.0f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f}},  // negative
      {{std::nanf(""), 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f}},
      {{INFINITY, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a zero result proves the call wrote the output even
    // for an invalid coordinate.
    Vector3 p(9, 9, 9);
    shape.PointAtSurfaceCoordinates(c.suv, &p);
    EXPECT_TRUE(p.IsNear(c.expected, 1e-6f)) << c.suv.x;
  }
}

TEST(ShapeQueryTest, ClosestSurfacePointFindsTheFirstNearestHalf) {
  Shape empty;
  Vector3 out;
  // With no faces to search, the first coordinate is -1, which PointAtSurfaceCoordinates also
  // treats as naming no face.
  empty.ClosestSurfacePoint({1, 2, 3}, &out);
  EXPECT_TRUE(out.Equals({-1.0f, 0.0f, 0.0f}));

  Shape quad;
  buildSquare(&quad, true);
  // Since 0.7 > 0.2 the projected point is in half (0, 2, 3), with weights 0.2 for corner 2 and
  // 0.5 for corner 3. With a single quad and no triangles, that half is numbered 1.
  quad.ClosestSurfacePoint({0.2f, 0.7f, 3.0f}, &out);
  EXPECT_EQ(out.x, 1.0f);  // second half
  Vector3 back;
  quad.PointAtSurfaceCoordinates(out, &back);
  EXPECT_TRUE(back.IsNear({0.2f, 0.7f, 0.0f}, 1e-5f));
}

TEST(ShapeQueryTest, RayTypesAndSidedness) {
  // Type 2 from below (a back face) and from above (a front face).
  struct Case {
    bool singleSided;
    float fromZ;
    bool hits;
  };
  const Case cases[] = {{true, 1.0f, true}, {true, -1.0f, false}, {false, -1.0f, true}, {false, 1.0f, true}};
  for (const Case& c : cases) {
    Shape shape;
    buildSquare(&shape, false);
    shape.setSingleSided(c.singleSided);
    // The direction points back at the plane from either side, so the distance is 1 in every case.
    // The point (0.25, 0.5) lies above the diagonal, hence triangle 1.
    Ray ray = rayFrom({0.25f, 0.5f, c.fromZ}, {0, 0, -c.fromZ}, 2);
    RayHit hit;
    EXPECT_EQ(shape.IntersectRay(ray, &hit), c.hits) << c.singleSided << " " << c.fromZ;
    if (!c.hits) continue;
    EXPECT_EQ(hit.face, 1u | faceref::kTriangle);
    EXPECT_NEAR(ray.nearest, 1.0f, 1e-6f);
    Transform transform;
    shape.FillHitSurface(&hit, ray, false, false, &transform);
    // A double-sided shape turns the normal towards the ray.
    EXPECT_LT(hit.normal.dot(ray.direction), 0.0f);
  }
  // Type 1 never rejects, type 3 keeps only back faces.
  Shape shape;
  buildSquare(&shape, true);
  // Here y < x, so the hit is in the first half of quad 0, whose reference is plain 0 with no flag
  // bits.
  Ray below = rayFrom({0.5f, 0.25f, -1.0f}, {0, 0, 1}, kRayTypeNoBackFaceRejection);
  RayHit hit;
  EXPECT_TRUE(shape.IntersectRay(below, &hit));
  EXPECT_EQ(hit.face, 0u);
  EXPECT_EQ(hit.extraA, -1);
  Ray reversed = rayFrom({0.25f, 0.5f, -1.0f}, {0, 0, 1}, kRayTypeReversedRejection);
  EXPECT_TRUE(shape.IntersectRayAny(reversed, &hit));
  EXPECT_EQ(hit.face, faceref::kSecondHalf);
  // The ray's own face is never hit again.
  Ray again = rayFrom({0.25f, 0.5f, -1.0f}, {0, 0, 1}, kRayTypeReversedRejection);
  // The same ray hit this half just above; naming it as the start face is the only difference that
  // turns the hit into a miss.
  again.startFace = faceref::kSecondHalf;
  EXPECT_FALSE(shape.IntersectRay(again, &hit));
}

TEST(ShapeQueryTest, FaceReferencesCarryFullIndexes) {
  // A strip of 70000 triangles: the last one is named exactly.
  Shape shape;
  const int n = 70000;
  std::vector<Vector3> points;
  std::vector<test::TriangleCorners3> triangles;
  for (int i = 0; i <= n; ++i) {
    points.emplace_back(static_cast<float>(i), 0.0f, 0.0f);
    points.emplace_back(static_cast<float>(i), 1.0f, 0.0f);
  }
  // Triangle i has corners (i, 0), (i + 1, 0) and (i, 1), wound to face +z towards the ray.
  for (int i = 0; i < n; ++i) triangles.push_back({2 * i, 2 * i + 2, 2 * i + 1});
  buildShape(&shape, points, triangles, {});
  // x is about 69999.1, which is 0.1 into the last triangle, index 69999.
  Ray ray = rayFrom({n - 0.9f, 0.05f, 1.0f}, {0, 0, -1});
  RayHit hit;
  ASSERT_TRUE(shape.IntersectRay(ray, &hit));
  EXPECT_EQ(hit.face, static_cast<std::uint32_t>(n - 1) | faceref::kTriangle);
  Vector2 uv;
  Ray same = rayFrom({n - 0.9f, 0.05f, 1.0f}, {0, 0, -1});
  EXPECT_TRUE(shape.IntersectFaceRef(same, hit.face, &uv));
  Ray other = rayFrom({n - 0.9f, 0.05f, 1.0f}, {0, 0, -1});
  // 69999 - 65536 = 4463 is what an index cut to 16 bits would give, so a hit here would reveal
  // truncation.
  EXPECT_FALSE(shape.IntersectFaceRef(other, (n - 1 - 65536) | faceref::kTriangle, &uv));
  // Index n is one past the last triangle and must be refused, not read.
  EXPECT_FALSE(shape.IntersectFaceRef(other, static_cast<std::uint32_t>(n) | faceref::kTriangle, &uv));
  EXPECT_FALSE(shape.IntersectFaceRef(other, 0u, &uv));  // no quads
}

// Analytic hits against a sphere and a box, seeded rays.
TEST(ShapeQueryTest, FaceByFaceHitsMatchAnalyticSphereAndBoxHits) {
  SphereShape sphere;
  sphere.setSlices(48);
  sphere.setStacks(48);
  sphere.Refresh();
  BoxShape box;
  box.setSize(0, 2.0f);
  box.Refresh();
  std::uint32_t seed = 7;
  // The fixed seed repeats the same number sequence. Dropping the low 8 bits leaves 24, which a
  // float holds exactly, so the result lies in [0, 1).
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  for (int i = 0; i < 100; ++i) {
    const Vector3 origin(4.0f * next() - 2.0f, 4.0f * next() - 2.0f, 5.0f);
    // The target stays within 0.3 of the z axis in x and y, so each ray passes well inside the
    // unit sphere and the square root below has a positive argument.
    Vector3 target(0.6f * next() - 0.3f, 0.6f * next() - 0.3f, 0.0f);
    Vector3 direction = target.minus(origin);
    direction.Normalize();
    // Sphere: |o + t d| = 1; the mesh is inscribed, so within the chord sag.
    const float b = origin.dot(direction);
    const float c = origin.dot(origin) - 1.0f;
    const float t = -b - std::sqrt(b * b - c);
    Ray ray = rayFrom(origin, direction);
    RayHit hit;
    ASSERT_TRUE(sphere.IntersectRay(ray, &hit));
    // A chord over 1/48 of a unit circle sags by 1 - cos(pi/48), about 0.002; the tolerance leaves
    // room for slanted rays.
    EXPECT_NEAR(ray.nearest, t, 0.01f);
    // Box: the slab test.
    BoundingBox bounds = box.GetBounds();
    Ray slab = rayFrom(origin, direction);
    float tNear = 0.0f;
    float tFar = 0.0f;
    ASSERT_TRUE(bounds.IntersectRay(slab, &tNear, &tFar, nullptr));
    Ray boxRay = rayFrom(origin, direction);
    ASSERT_TRUE(box.IntersectRay(boxRay, &hit));
    // Flat faces reproduce the box exactly, so only rounding separates the two distances and the
    // tolerance is far tighter than for the sphere.
    EXPECT_NEAR(boxRay.nearest, tNear, 1e-4f);
  }
}

TEST(ShapeQueryTest, InterpolatedNormalsFollowTheSmoothingMode) {
  Shape shape;
  buildSquare(&shape, false);
  shape.BeginChange(change::kSetPositions);
  // Lifting one corner of the shared diagonal folds the square, so the two face normals differ and
  // smoothing has a visible effect.
  shape.SetVertexPosition(2, {1.0f, 1.0f, 0.5f});
  shape.EndChange();
  Ray ray = rayFrom({0.6f, 0.3f, 2.0f}, {0, 0, -1});
  RayHit hit;
  ASSERT_TRUE(shape.IntersectRay(ray, &hit));
  const Vector3 face = shape.GetFaceNormal(0);
  for (const int mode : {Shape::kSmoothingFaceted, Shape::kSmoothingSmooth, Shape::kSmoothingCrease}) {
    shape.SetSmoothingMode(mode);
    // Each mode works on a copy of the one hit, keeping its face, u and v unchanged. At (0.6, 0.3)
    // on triangle 0 the weights are w = 0.4, u = 0.3 and v = 0.3.
    RayHit filled = hit;
    shape.InterpolateHit(&filled, ray, false, false, nullptr, nullptr);
    shape.BeginChange(change::kVertexNormals | change::kCornerNormals);
    const auto* faces = shape.triangles();
    Vector3 expected = face;
    const float w = 1.0f - hit.u - hit.v;
    if (mode == Shape::kSmoothingSmooth) {
      expected = shape.vertices()[faces[0].v[0]].normal().times(w)
                     .plus(shape.vertices()[faces[0].v[1]].normal().times(hit.u))
                     .plus(shape.vertices()[faces[0].v[2]].normal().times(hit.v));
      expected.Normalize();
      // Guards against an empty check: if the blended normal equalled the face normal, smooth and
      // faceted modes could not be told apart.
      EXPECT_FALSE(expected.IsNear(face, 1e-3f));
    }
    if (mode == Shape::kSmoothingCrease) {
      const Vector3* n = shape.triangleAttributes()[0].cornerNormals.get();
      ASSERT_NE(n, nullptr);
      expected = n[0].times(w).plus(n[1].times(hit.u)).plus(n[2].times(hit.v));
      expected.Normalize();
    }
    shape.EndChange();
    EXPECT_TRUE(filled.normal.IsNear(expected, 1e-5f)) << mode;
  }
}

TEST(ShapeQueryTest, DerivativesMatchFiniteDifferences) {
  Shape shape;
  buildShape(&shape, {{0, 0, 0}, {2, 0, 0}, {0, 3, 1}}, {{0, 1, 2}}, {});
  shape.SetTexCoordMode(Shape::kTexCoordsMixed);
  shape.vertices()[0].u = 0.1f;
  shape.vertices()[0].v = 0.2f;
  shape.vertices()[1].u = 0.9f;
  shape.vertices()[1].v = 0.3f;
  shape.vertices()[2].u = 0.2f;
  shape.vertices()[2].v = 0.8f;
  auto hitAt = [&](float x, float y, RayHit* hit) {
    Ray ray = rayFrom({x, y, 5.0f}, {0, 0, -1}, kRayTypeNoBackFaceRejection);
    EXPECT_TRUE(shape.IntersectRay(ray, hit));
    shape.InterpolateHit(hit, ray, true, true, nullptr, nullptr);
    Vector3 p;
    // Triangle 0 is the only face, so the hit's own u and v serve as surface coordinates and give
    // the point on the slanted plane.
    shape.PointAtSurfaceCoordinates({0.0f, hit->u, hit->v}, &p);
    return p;
  };
  RayHit hit;
  const Vector3 p0 = hitAt(0.5f, 0.5f, &hit);
  // dP/du and dP/dv from three nearby surface points solved for their uv.
  RayHit hx;
  RayHit hy;
  const Vector3 px = hitAt(0.51f, 0.5f, &hx);
  // The steps in x and y give texture offsets of about (0.004, 0.0005) and (0.0003, 0.002). They
  // are not parallel, so together they pin down both derivatives.
  const Vector3 py = hitAt(0.5f, 0.51f, &hy);
  const Vector2 dx(hx.texCoord.x - hit.texCoord.x, hx.texCoord.y - hit.texCoord.y);
  const Vector2 dy(hy.texCoord.x - hit.texCoord.x, hy.texCoord.y - hit.texCoord.y);
  // P(uv) is affine: (px - p0) = dPdu dx.x + dPdv dx.y, and the same for y.
  const Vector3 fromDerivativesX = hit.derivativeU.times(dx.x).plus(hit.derivativeV.times(dx.y));
  const Vector3 fromDerivativesY = hit.derivativeU.times(dy.x).plus(hit.derivativeV.times(dy.y));
  EXPECT_TRUE(fromDerivativesX.IsNear(px.minus(p0), 1e-4f));
  EXPECT_TRUE(fromDerivativesY.IsNear(py.minus(p0), 1e-4f));
  // A previous hit on the same face lends its derivatives.
  RayHit previous = hit;
  // A value this geometry cannot produce, so finding it in the result shows it was copied and not
  // computed again.
  previous.derivativeU = {7, 7, 7};
  RayHit again = hit;
  Ray ray = rayFrom({0.5f, 0.5f, 5.0f}, {0, 0, -1});
  shape.InterpolateHit(&again, ray, true, true, nullptr, &previous);
  EXPECT_TRUE(again.derivativeU.Equals({7, 7, 7}));
  // Without derivatives they are zero; FillHitSurface never makes them.
  shape.InterpolateHit(&again, ray, true, false, nullptr, nullptr);
  EXPECT_TRUE(again.derivativeU.IsZero());
}

TEST(ShapeQueryTest, TreeRecordsAndTheFaceByFaceFallback) {
  Shape shape;
  buildSquare(&shape, false);
  KdTreeBuildParams params;
  // Two triangles are enough to get a tree at this threshold; the value 100 further down keeps the
  // same shape without one.
  params.minFaces = 1;
  shape.PrepareKdTree(true, &params, nullptr);
  ASSERT_NE(shape.kdTree(), nullptr);
  ASSERT_TRUE(shape.kdTree()->isBuilt());
  Ray ray = rayFrom({0.25f, 0.5f, 1.0f}, {0, 0, -1});
  RayHit hit;
  EXPECT_TRUE(shape.IntersectRay(ray, &hit));
  EXPECT_EQ(hit.face, 1u | faceref::kTriangle);
  BinaryStreamWriter writer;
  test::prepareWriter(&writer);
  ASSERT_EQ(shape.WriteKdTree(writer), kOk);
  ASSERT_GT(writer.bytes().size(), 1u);
  EXPECT_EQ(writer.bytes()[0], 1) << "a built tree is stored";
  test::VersionedReader back(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(shape.ReadKdTree(back), kOk);
  ASSERT_NE(shape.kdTree(), nullptr);
  EXPECT_TRUE(shape.kdTree()->isBuilt());
  // A stored tree that cannot be taken in is dropped.
  const std::vector<std::uint8_t> stored = {1, 0, 0, 0, 0};
  test::VersionedReader reader(stored, 4, 5, 0);
  EXPECT_EQ(shape.ReadKdTree(reader), kReadFailed);
  EXPECT_EQ(shape.kdTree(), nullptr);
  params.minFaces = 100;
  shape.PrepareKdTree(false, &params, nullptr);
  Ray again = rayFrom({0.25f, 0.5f, 1.0f}, {0, 0, -1});
  // The hit is still found with no tree, and the query does not build one as a side effect.
  EXPECT_TRUE(shape.IntersectRay(again, &hit));
  EXPECT_EQ(shape.kdTree(), nullptr);
}

}  // namespace
}  // namespace kestrane
