/*
 * Checks the grid, sphere, cone and cylinder primitives mainly by their vertex, triangle and quad
 * counts, against figures worked out from the parameters. The counts are read through the property
 * interface, whether the parameters came from setters or from a streamed record. Both routes must
 * bring out-of-range counts to the same limits, so the record table reuses the results of the
 * setter tests. A record that reads well is then written, read into a second object and compared
 * again.
 */
#include "scene/ConeShape.h"
#include "scene/CylinderShape.h"
#include "scene/GridShape.h"
#include "scene/SphereShape.h"

#include "core/BinaryStream.h"
#include "format/ObjectFactory.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/StreamBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kestrane {
namespace {

struct Counts {
  int vertices;
  int triangles;
  int quads;
};

// No Refresh comes first, so a parameter set just before the call must already show in the values
// GetInt returns.
Counts countsOf(Shape& s) {
  return {s.GetInt(kPropertyShapeVertexCount, 0), s.GetInt(kPropertyTriangleCount, 0),
          s.GetInt(kPropertyQuadCount, 0)};
}

// The checks are EXPECTs, so one wrong count does not hide the other two.
void expectCounts(Shape& s, Counts expected) {
  const Counts got = countsOf(s);
  EXPECT_EQ(got.vertices, expected.vertices);
  EXPECT_EQ(got.triangles, expected.triangles);
  EXPECT_EQ(got.quads, expected.quads);
}

TEST(PrimitiveShapeTest, DefaultMeshes) {
  GridShape grid;
  // Ten cells each way give 11 * 11 = 121 vertices and 10 * 10 = 100 quads.
  expectCounts(grid, {121, 0, 100});
  const BoundingBox& box = grid.GetBounds();
  EXPECT_EQ(box.min.x, -5.0f);
  EXPECT_EQ(box.max.y, 5.0f);
  SphereShape sphere;
  // With 12 slices and 12 stacks there are 11 inner rings and two poles: 12 * 11 + 2 = 134
  // vertices. The pole stacks are triangles, 2 * 12 = 24, and the ten stacks between them are
  // quads, 12 * 10 = 120.
  expectCounts(sphere, {134, 24, 120});
  ConeShape cone;
  // Twelve ring vertices and the tip make 13. The side takes 12 triangles and the base polygon
  // another 12 - 2 = 10.
  expectCounts(cone, {13, 22, 0});
  CylinderShape cylinder;
  expectCounts(cylinder, {24, 0, 12});
  // Each cap splits its 12-sided ring into 10 triangles and reuses the ring's vertices, so the
  // vertex count stays at 24.
  cylinder.setTopCap(true);
  cylinder.setBottomCap(true);
  expectCounts(cylinder, {24, 20, 12});
}

TEST(PrimitiveShapeTest, GridPlanes) {
  GridShape grid;
  // Plane 1 spreads the grid over x and z, leaving y flat at zero.
  grid.setPlane(1);
  EXPECT_EQ(grid.GetBounds().min.z, -5.0f);
  EXPECT_EQ(grid.GetBounds().max.y, 0.0f);
  grid.setPlane(GridShape::kNoPlane);
  expectCounts(grid, {0, 0, 0});
}

TEST(PrimitiveShapeTest, CountLimits) {
  CylinderShape cylinder;
  // Counts beyond a limit are moved to the nearest allowed value, not refused: at least 2 sides
  // and 1 segment, and here at most 5000 sides.
  cylinder.SetInt(kPropertyCylinderSides, 0, 10000);
  EXPECT_EQ(cylinder.sides(), 5000);
  cylinder.SetInt(kPropertyCylinderSegments, 0, 0);
  EXPECT_EQ(cylinder.segments(), 1);
  cylinder.SetInt(kPropertyCylinderSides, 0, -7);
  EXPECT_EQ(cylinder.sides(), 2);
  SphereShape sphere;
  sphere.SetInt(kPropertySphereSlices, 0, 1);
  EXPECT_EQ(sphere.slices(), 2);
  // With 2 slices the stacks stop at 2500, a product of 5000. That leaves 2499 inner rings of 2
  // vertices plus the poles, 4 pole triangles and 2498 stacks of 2 quads.
  sphere.SetInt(kPropertySphereStacks, 0, 1 << 30);
  EXPECT_EQ(sphere.stacks(), 2500);
  expectCounts(sphere, {2 * 2499 + 2, 4, 2 * 2498});
  GridShape grid;
  grid.SetInt(kPropertyGridColumns, 0, 0);
  EXPECT_EQ(grid.columns(), 1);
  grid.SetInt(kPropertyGridRows, 0, 100000);
  EXPECT_EQ(grid.rows(), 5000);
  // A frozen primitive ignores parameter sets.
  sphere.SetFrozen(true);
  sphere.SetInt(kPropertySphereSlices, 0, 30);
  EXPECT_EQ(sphere.slices(), 2);
  EXPECT_FALSE(sphere.IsPropertyWritable(kPropertySphereSlices));
}

TEST(PrimitiveShapeTest, SphereVerticesLieOnTheRadius) {
  SphereShape sphere;
  sphere.setRadius(2.5f);
  sphere.setSlices(17);
  sphere.setStacks(9);
  // vertices() and faceCount() are read directly below, so the mesh is built from the new
  // parameters first.
  sphere.Refresh();
  for (int v = 0; v < sphere.vertexCount(); ++v) {
    // The tolerance is about eight float steps at 2.5, room for the rounding of the sines and
    // cosines but not for a misplaced ring.
    EXPECT_NEAR(sphere.vertices()[v].position().length(), 2.5f, 2e-6f) << v;
  }
  // Every face faces outwards.
  sphere.BeginChange(change::kFaceNormals);
  // The sphere is centred on the origin, so a face centre doubles as the outward direction and a
  // positive dot product means the winding is right. The normals are requested by BeginChange and
  // read before EndChange.
  for (int f = 0; f < sphere.faceCount(); ++f) {
    EXPECT_GT(sphere.GetFaceNormal(f).dot(sphere.GetFaceCentre(f)), 0.0f) << f;
  }
  sphere.EndChange();
}

// V - E + F = 2 for the closed primitives.
TEST(PrimitiveShapeTest, ClosedPrimitivesHaveEulerCharacteristicTwo) {
  std::vector<std::unique_ptr<Shape>> shapes;
  auto sphere = std::make_unique<SphereShape>();
  sphere->setSlices(7);
  sphere->setStacks(5);
  shapes.push_back(std::move(sphere));
  auto cone = std::make_unique<ConeShape>();
  cone->setSegments(3);
  shapes.push_back(std::move(cone));
  auto cylinder = std::make_unique<CylinderShape>();
  cylinder->setSegments(4);
  // An uncapped cylinder is an open tube, for which V - E + F is 0, so both caps are needed here.
  cylinder->EnableCapsAndRebuild();
  shapes.push_back(std::move(cylinder));
  auto flipped = std::make_unique<ConeShape>();
  flipped->setFlipped(true);
  shapes.push_back(std::move(flipped));
  for (auto& s : shapes) {
    // For the 7 by 5 sphere, V = 7 * 4 + 2 = 30, F = 14 + 21 = 35 and E = 28 + 35 = 63, which
    // gives 2.
    const int v = s->GetInt(kPropertyShapeVertexCount, 0);
    const int e = s->GetInt(kPropertyEdgeCount, 0);
    const int f = s->GetInt(kPropertyFaceCount, 0);
    EXPECT_EQ(v - e + f, 2) << s->TypeCode();
    EXPECT_TRUE(s->GetBool(kPropertyClosed, 0)) << s->TypeCode();
  }
}

TEST(PrimitiveShapeTest, FactoryMakesThePrimitives) {
  for (const ClassCode code : {kClassGridShape, kClassCylinderShape, kClassConeShape, kClassSphereShape}) {
    std::unique_ptr<ObjectBase> made(CreateResourceObject(code));
    ASSERT_NE(made, nullptr) << code;
    EXPECT_EQ(made->TypeCode(), code);
    EXPECT_TRUE(made->IsKindOf(25));
    EXPECT_TRUE(made->IsKindOf(125));
  }
}

// Records round-trip, and out-of-limit counts from a stream come in within
// the limits; a non-finite size or an unknown plane refuses the record.
struct RecordCase {
  const char* name;
  ClassCode code;
  std::vector<std::uint8_t> parameters;
  ResultCode result;
  // Compared only when result is kOk; refused records leave it empty.
  Counts counts;
};

std::vector<std::uint8_t> parameterBytes(const std::function<void(test::RecordBuilder&)>& fill) {
  test::RecordBuilder builder;
  fill(builder);
  return builder.Build();
}

TEST(PrimitiveShapeTest, RecordsBringCountsWithinTheLimits) {
  // Small counts rise to the minimum: a sphere of 0 slices and 1 stack becomes 2 by 2, with 2 + 2
  // = 4 vertices and 4 triangles. The zero cylinder has its caps on, yet a two-sided ring yields
  // no cap triangles. Plane 3 is a valid grid without a mesh, while 4 is refused.
  const RecordCase cases[] = {
      {"sphere", kClassSphereShape, parameterBytes([](auto& b) { b.F32(1.0f).I32(3).I32(4); }), kOk, {11, 6, 6}},
      {"sphere zero counts", kClassSphereShape, parameterBytes([](auto& b) { b.F32(1.0f).I32(0).I32(1); }), kOk,
       {4, 4, 0}},
      {"sphere huge counts", kClassSphereShape,
       parameterBytes([](auto& b) { b.F32(1.0f).I32(2000000000).I32(2000000000); }), kOk, {2 * 2499 + 2, 4, 2 * 2498}},
      {"sphere NaN radius", kClassSphereShape, parameterBytes([](auto& b) { b.F32(std::nanf("")).I32(3).I32(4); }),
       kReadFailed, {}},
      {"cylinder zero", kClassCylinderShape,
       parameterBytes([](auto& b) { b.F32(1.0f).F32(1.0f).I32(0).I32(0).U8(1).U8(1); }), kOk, {4, 0, 2}},
      {"cylinder infinite", kClassCylinderShape,
       parameterBytes([](auto& b) { b.F32(INFINITY).F32(1.0f).I32(4).I32(1).U8(0).U8(0); }), kReadFailed, {}},
      {"cone negative", kClassConeShape, parameterBytes([](auto& b) { b.F32(1.0f).F32(1.0f).I32(-5).I32(-5); }), kOk,
       {3, 2, 0}},
      {"grid", kClassGridShape, parameterBytes([](auto& b) { b.I32(2).I32(3).U8(2); }), kOk, {12, 0, 6}},
      {"grid product", kClassGridShape, parameterBytes([](auto& b) { b.I32(100000).I32(100000).U8(0); }), kOk,
       {2 * 5001, 0, 5000}},
      {"grid no plane", kClassGridShape, parameterBytes([](auto& b) { b.I32(2).I32(3).U8(3); }), kOk, {0, 0, 0}},
      {"grid plane 4", kClassGridShape, parameterBytes([](auto& b) { b.I32(2).I32(3).U8(4); }), kReadFailed, {}},
  };
  for (const RecordCase& c : cases) {
    std::unique_ptr<ObjectBase> object(CreateResourceObject(c.code));
    auto* shape = static_cast<Shape*>(object.get());
    test::RecordBuilder record;
    test::ShapeBodyPlan plan;
    // The shape part brings no faces, so the expected counts can come only from the parameters
    // appended behind it.
    plan.vertices.dataBit = false;
    plan.faces.present = false;
    test::AppendShapeBody(&record, plan);
    test::Bytes bytes = record.Build();
    bytes.insert(bytes.end(), c.parameters.begin(), c.parameters.end());
    test::VersionedReader reader(bytes, 4, 5, 0);
    EXPECT_EQ(shape->ReadBody(reader), c.result) << c.name;
    if (c.result != kOk) continue;
    // A refused record may stop midway, so only a successful read must have used up every byte.
    EXPECT_EQ(reader.Remaining(), 0) << c.name;
    const Counts got = countsOf(*shape);
    EXPECT_EQ(got.vertices, c.counts.vertices) << c.name;
    EXPECT_EQ(got.triangles, c.counts.triangles) << c.name;
    EXPECT_EQ(got.quads, c.counts.quads) << c.name;

    // And back: the record written is read to the same parameters.
    BinaryStreamWriter writer;
    // The version and format must be set before writing and match the reader below, since the
    // layout of a body depends on them.
    test::prepareWriter(&writer);
    ASSERT_EQ(shape->WriteBody(writer), kOk);
    std::unique_ptr<ObjectBase> copy(CreateResourceObject(c.code));
    test::VersionedReader again(writer.bytes(), 4, 5, 0);
    ASSERT_EQ(copy->ReadBody(again), kOk) << c.name;
    // The stored values are the limited ones, so the copy must reach the same counts without
    // further change.
    const Counts copied = countsOf(*static_cast<Shape*>(copy.get()));
    EXPECT_EQ(copied.vertices, got.vertices) << c.name;
    EXPECT_EQ(copied.quads, got.quads) << c.name;
  }
}

}  // namespace
}  // namespace kestrane
