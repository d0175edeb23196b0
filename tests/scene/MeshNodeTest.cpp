/*
 * Exercises MeshNode, with ShapeNode beside it for contrast: class answers, bounding spheres, user
 * lists on geometry and material, draw modes per view, and the writing and reading of links.
 * Results that a node caches or passes on are observed indirectly: sphereWalks() counts passes
 * over the vertices, group totals show which node carries a shape's vertex count, and recording
 * fakes log calls to the renderer and render manager. Nodes are linked to stack objects by
 * address, so tests detach geometry, materials, transforms and owners while those objects are
 * still alive. Tests with a universe set the member factory before Initialize, because they reach
 * the render manager through the factory's recorder pointer.
 */
#include "scene/MeshNode.h"

#include "core/BinaryStream.h"
#include "render/MeshDrawMode.h"
#include "render/RecordingRenderer.h"
#include "scene/Camera.h"
#include "scene/Material.h"
#include "scene/Shape.h"
#include "scene/Transform.h"
#include "tests/scene/MeshTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// A draw mode that records what it is asked to do.
class RecordingDrawMode : public MeshDrawMode {
 public:
  [[nodiscard]] ClassCode TypeCode() const override { return 250; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] int GetMode() const override { return 2; }
  [[nodiscard]] bool AcceptsMode(int mode) const override { return mode == 2; }
  // Prepare and Draw log their names into one list, so a test can check their order as well as the
  // fact that they ran.
  void Prepare(MeshNode&, RenderContext&, Renderer&) override { calls.push_back("Prepare"); }
  void Draw(MeshNode&, RenderContext&, Renderer&) override { calls.push_back("Draw"); }
  std::vector<std::string> calls;
};

// A text shape whose raster switches the test sets.
class FakeTextShape : public Shape {
 public:
  // Code 40 is the one answer added to those of a plain Shape; with this shape attached, the node
  // is expected to report itself as a text node.
  [[nodiscard]] bool IsKindOf(ClassCode code) const override { return code == 40 || Shape::IsKindOf(code); }
  // Reads the public fields at the time of the call, so a test can flip a switch while the shape
  // is already attached. Other property ids keep the Shape answer.
  bool GetBool(PropertyId id, int sub) override {
    if (id == kPropertyTextRaster) return raster;
    if (id == kPropertyTextRasterMovable) return movable;
    return Shape::GetBool(id, sub);
  }
  bool raster = false;
  bool movable = false;
};

// Passes no triangles and no quads, so the tests that use it work from bare vertices.
void addPoints(Shape* shape, const std::vector<Vector3>& points) { buildShape(shape, points, {}, {}); }

// --- family ----------------------------------------------------------------------------------------

TEST(MeshNodeTest, FamilyAnswers) {
  MeshNode node;
  for (ClassCode code : {12, 7, 6, 5, 4, 1}) EXPECT_TRUE(node.IsKindOf(code)) << code;
  // Code 8 is one that ShapeNode answers to below. The two classes share 7, 6, 5, 4 and 1, and
  // differ in 12 against 8.
  EXPECT_FALSE(node.IsKindOf(8));
  EXPECT_EQ(node.TypeCode(), 12);
  EXPECT_EQ(node.BeginTag(), 3200);
  EXPECT_EQ(node.EndTag(), 3201);
  EXPECT_TRUE(node.IsMeshNode());
  EXPECT_TRUE(node.IsSubstitutable());
  EXPECT_FALSE(node.IsTextNode());
  EXPECT_EQ(node.GetLocalBoundingBox(), nullptr) << "no geometry, no box";
  EXPECT_EQ(node.GetExactBoundingSphere(), nullptr);
  EXPECT_EQ(node.GetBoundingSphere(), nullptr);
  ShapeNode locator;
  for (ClassCode code : {8, 7, 6, 5, 4, 1}) EXPECT_TRUE(locator.IsKindOf(code)) << code;
  EXPECT_EQ(locator.BeginTag(), 108);
  EXPECT_EQ(locator.EndTag(), 109);
  // Unlike a mesh node without geometry, a ShapeNode returns a box rather than null. The box is
  // inverted, with min above max, so a caller has to test for emptiness as well as for null.
  ASSERT_NE(locator.GetLocalBoundingBox(), nullptr);
  EXPECT_GT(locator.GetLocalBoundingBox()->min.x, locator.GetLocalBoundingBox()->max.x) << "empty";
}

TEST(MeshNodeTest, RasterTextRefusesOrientationAndScale) {
  FakeTextShape text;
  MeshNode node;
  node.SetGeometry(&text);
  EXPECT_TRUE(node.IsTextNode());
  EXPECT_FALSE(node.IsRasterText());
  EXPECT_TRUE(node.AllowsOrientationChange());
  // The switch changes after SetGeometry, so the node must ask the shape again on each query; an
  // answer stored at attach time would fail here.
  text.raster = true;
  EXPECT_TRUE(node.IsRasterText());
  EXPECT_FALSE(node.AllowsOrientationChange());
  EXPECT_FALSE(node.AllowsScaleChange());
  EXPECT_FALSE(node.AllowsPositionChange());
  // Raster text refuses position changes as well by default; this second switch gives back the
  // position.
  text.movable = true;
  EXPECT_TRUE(node.AllowsPositionChange());
  node.ReleaseGeometry();
}

TEST(MeshNodeTest, ShapeNodeDrawsAnAxisCross) {
  ShapeNode locator;
  RecordingRenderer renderer;
  RenderContext context;
  locator.Draw(context, renderer);
  EXPECT_EQ(renderer.countOf("BeginLines"), 1);
  // Three axes with two end points each make six vertices, sent in a single line batch.
  EXPECT_EQ(renderer.countOf("Vertex"), 6);
}

// --- spheres ----------------------------------------------------------------------------------------

class MeshSphereTest : public testing::Test {
 protected:
  // The shape is attached while still empty. Tests fill it afterwards, so the node has to notice
  // geometry that arrives after SetGeometry.
  void SetUp() override {
    node.SetTransform(&transform);
    node.SetGeometry(&shape);
  }
  void TearDown() override {
    node.ReleaseGeometry();
    node.SetTransform(nullptr);
  }
  Transform transform;
  Shape shape;
  MeshNode node;
};

TEST_F(MeshSphereTest, OneVertexGivesRadiusZeroOnTheVertex) {
  addPoints(&shape, {{1.0f, 2.0f, 3.0f}});
  transform.SetPosition({10.0f, 0.0f, 0.0f});
  const BoundingSphere* s = node.GetExactBoundingSphere();
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->radius, 0.0f);
  // The vertex (1, 2, 3) moved by (10, 0, 0) lands on (11, 2, 3), so the centre is in world space.
  EXPECT_TRUE(s->centre.IsNear({11.0f, 2.0f, 3.0f}, 1e-6f));
}

TEST_F(MeshSphereTest, EmptyGeometryGivesTheTransformPosition) {
  transform.SetPosition({4.0f, 5.0f, 6.0f});
  const BoundingSphere* s = node.GetExactBoundingSphere();
  // A shape without vertices still yields a sphere, of radius zero. Null is the answer for a node
  // with no geometry at all.
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->radius, 0.0f);
  EXPECT_TRUE(s->centre.IsNear({4.0f, 5.0f, 6.0f}, 1e-6f));
}

// One scale to apply to the two-point shape and the world radius expected from it.
struct ScaleRow {
  const char* name;
  Vector3 scale;
  float radius;
};

TEST_F(MeshSphereTest, UniformScaleWorksLocallyAndOtherScalesInTheWorld) {
  // Two points 2 apart along x: radius 1 before scaling.
  addPoints(&shape, {{-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}});
  // The points lie on the x axis, so the radius is the size of the x scale: 3 for Stretched, and
  // still 2 for AlmostUniform, whose z differs by 0.0001. Mirrored has a negative scale and must
  // still give a positive radius of 1.
  const ScaleRow rows[] = {
      {"Uniform", {2.0f, 2.0f, 2.0f}, 2.0f},
      {"AlmostUniform", {2.0f, 2.0f, 2.0001f}, 2.0f},
      {"Mirrored", {-1.0f, -1.0f, -1.0f}, 1.0f},
      {"Stretched", {3.0f, 1.0f, 1.0f}, 3.0f},
  };
  for (const ScaleRow& row : rows) {
    SCOPED_TRACE(row.name);
    transform.SetScale(row.scale);
    transform.SetPosition({1.0f, 1.0f, 1.0f});
    const BoundingSphere* s = node.GetExactBoundingSphere();
    EXPECT_NEAR(s->radius, row.radius, 1e-5f);
    EXPECT_GT(s->radius, 0.0f);
    EXPECT_NEAR(s->radiusSquared, row.radius * row.radius, 1e-4f);
    // The midpoint of the two points is the local origin, which no scale moves, so the centre
    // equals the position in each row.
    EXPECT_TRUE(s->centre.IsNear({1.0f, 1.0f, 1.0f}, 1e-5f));
  }
}

TEST_F(MeshSphereTest, APureMoveRecomputesOnlyTheCentre) {
  addPoints(&shape, {{0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}});
  transform.SetScale({1.0f, 2.0f, 1.0f});
  // Copied by value, because the returned pointer refers to a sphere that the node updates in
  // place on later calls.
  const BoundingSphere first = *node.GetExactBoundingSphere();
  EXPECT_EQ(node.sphereWalks(), 1);
  (void)node.GetExactBoundingSphere();
  EXPECT_EQ(node.sphereWalks(), 1) << "nothing changed";
  transform.SetPosition({0.0f, 0.0f, 5.0f});
  const BoundingSphere* moved = node.GetExactBoundingSphere();
  EXPECT_EQ(node.sphereWalks(), 1) << "a move does not walk the vertices";
  EXPECT_FLOAT_EQ(moved->radius, first.radius);
  // The centre shifts by exactly the change in position, while the radius stays as it was
  // computed.
  EXPECT_TRUE(moved->centre.IsNear(first.centre.plus({0.0f, 0.0f, 5.0f}), 1e-5f));
  Rotation turn;
  turn.SetEulerAngles(0.0f, 0.0f, 1.0f);
  transform.SetOrientation(turn);
  (void)node.GetExactBoundingSphere();
  EXPECT_EQ(node.sphereWalks(), 1) << "nor does a rotation";
  transform.SetScale({1.0f, 3.0f, 1.0f});
  (void)node.GetExactBoundingSphere();
  EXPECT_EQ(node.sphereWalks(), 2) << "a scale change does";
  // The scale and position stay as they are from here, so a third walk can come only from the
  // moved vertex and its change bracket.
  shape.SetVertexPosition(0, {-4.0f, 0.0f, 0.0f});
  shape.BeginChange(change::kSetPositions);
  shape.EndChange();
  (void)node.GetExactBoundingSphere();
  EXPECT_EQ(node.sphereWalks(), 3) << "and so does a geometry change";
}

TEST_F(MeshSphereTest, EveryVertexOfARandomCloudLiesInside) {
  // A fixed seed gives the same cloud on each run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    // Unsigned arithmetic wraps on overflow by definition, which the generator relies on. Bits 16
    // to 30 give 0 to 32767, scaled to the range 0 to 1.
    seed = seed * 214013u + 2531011u;
    return static_cast<float>((seed >> 16) & 0x7fff) / 32767.0f;
  };
  std::vector<Vector3> points;
  // The points fill a box with x from -1 to 3, y from 0 to 2 and z from -3 to -2, off the origin
  // on purpose of the check: a sphere centred on the origin would be too large.
  for (int i = 0; i < 500; ++i) points.push_back({next() * 4.0f - 1.0f, next() * 2.0f, next() - 3.0f});
  addPoints(&shape, points);
  // One uniform and one uneven scale, to cover both ways of computing the sphere.
  for (const Vector3 scale : {Vector3(1.5f, 1.5f, 1.5f), Vector3(1.0f, 2.0f, 0.5f)}) {
    transform.SetScale(scale);
    transform.SetPosition({0.5f, -2.0f, 1.0f});
    const BoundingSphere* s = node.GetExactBoundingSphere();
    float farthest = 0.0f;
    for (const Vector3& p : points) {
      Vector3 world;
      transform.MapPoint(p, &world);
      // Distance is measured from the sphere's own centre, so the upper bound below limits slack
      // in the radius but does not prove that the centre is the best one.
      farthest = std::max(farthest, world.minus(s->centre).length());
    }
    // The relative and absolute margins absorb float rounding for points that lie on the surface.
    EXPECT_LE(farthest, s->radius * (1.0f + 1e-6f) + 1e-6f);
    EXPECT_LE(s->radius, farthest * 1.25f) << "not much larger than needed";
  }
}

TEST_F(MeshSphereTest, TheCheapSphereIsTheBoxSphereUntilTheExactOneIsCurrent) {
  addPoints(&shape, {{0.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 0.0f}});
  const BoundingSphere* cheap = node.GetBoundingSphere();
  EXPECT_EQ(node.sphereWalks(), 0) << "culling never walks the vertices first";
  // The box runs from (0, 0, 0) to (2, 2, 0). Half its diagonal is sqrt(8) / 2, which is sqrt(2),
  // around the centre (1, 1, 0).
  EXPECT_NEAR(cheap->radius, std::sqrt(2.0f), 1e-5f);
  EXPECT_TRUE(cheap->centre.IsNear({1.0f, 1.0f, 0.0f}, 1e-6f));
  const BoundingSphere* exact = node.GetExactBoundingSphere();
  // Once the exact sphere is current, the cheap query returns that same object instead of the box
  // sphere.
  EXPECT_EQ(node.GetBoundingSphere(), exact);
  transform.SetPosition({3.0f, 0.0f, 0.0f});
  const BoundingSphere* moved = node.GetBoundingSphere();
  EXPECT_EQ(moved, exact);
  // A move keeps the exact sphere usable: its centre goes from (1, 1, 0) to (4, 1, 0) without
  // another walk.
  EXPECT_TRUE(moved->centre.IsNear({4.0f, 1.0f, 0.0f}, 1e-5f));
  EXPECT_EQ(node.sphereWalks(), 1);
  transform.SetScale({2.0f, 1.0f, 1.0f});
  const BoundingSphere* box = node.GetBoundingSphere();
  EXPECT_NE(box, exact) << "the exact sphere is stale after a scale change";
  EXPECT_EQ(node.sphereWalks(), 1);
}

// --- geometry users and leaf counts ----------------------------------------------------------------

TEST(MeshNodeGroupTest, TheFirstUserCarriesTheVertexCount) {
  Shape shape;
  addPoints(&shape, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}});
  CountingGroup groupA;
  CountingGroup groupB;
  MeshNode a;
  MeshNode b;
  // The nodes join their groups before they get geometry, so the groups are there to receive the
  // count when SetGeometry reports it.
  groupA.add(&a);
  groupB.add(&b);
  a.SetGeometry(&shape);
  b.SetGeometry(&shape);
  EXPECT_TRUE(a.IsFirstUserOfGeometry());
  EXPECT_FALSE(b.IsFirstUserOfGeometry());
  EXPECT_EQ(shape.userAt(1), &b) << "a later mesh node goes to the end";
  EXPECT_EQ(groupA.total(), 5);
  EXPECT_EQ(groupB.total(), 0);
  // A count change reaches only the first user's groups.
  shape.BeginChange(change::kRegenerate);
  // Two vertices inserted at index 0 take the shape from 5 to 7. The shape is shared, but b's
  // group must hear nothing, or the vertices would be counted twice.
  ASSERT_EQ(shape.InsertVertices(2, 0), kOk);
  shape.EndChange();
  EXPECT_EQ(groupA.total(), 7);
  EXPECT_EQ(groupB.total(), 0);
  // Releasing the first user moves the count to the second one's groups.
  a.ReleaseGeometry();
  EXPECT_EQ(groupA.total(), 0);
  EXPECT_EQ(groupB.total(), 7);
  EXPECT_TRUE(b.IsFirstUserOfGeometry());
  ASSERT_FALSE(groupB.reports.empty());
  // The report must name b, the node that took over, and not a, whose release caused it.
  EXPECT_EQ(groupB.reports.back().first, &b);
  b.ReleaseGeometry();
  EXPECT_EQ(groupB.total(), 0);
  EXPECT_EQ(shape.userCount(), 0);
}

TEST(MeshNodeGroupTest, AMeshNodeGoesInFrontOfOtherHolders) {
  Shape shape;
  TestNode other;
  shape.AddUser(&other, nullptr);
  MeshNode node;
  node.SetGeometry(&shape);
  // The other holder was there first, yet the mesh node takes index 0. Among mesh nodes the
  // earlier one keeps its place, as the test above shows.
  EXPECT_EQ(shape.userAt(0), &node);
  EXPECT_TRUE(node.IsFirstUserOfGeometry());
  node.SetGeometry(nullptr);
  EXPECT_EQ(shape.userAt(0), &other);
  // This holder was added by hand, so it is removed by hand before it goes out of scope.
  shape.RemoveUserAt(0);
}

TEST(MeshNodeGroupTest, DeletingANodeLeavesGeometryAndMaterial) {
  Shape shape;
  Material material;
  {
    // The inner scope ends with both links still set, so the node's destructor has to take it out
    // of the two user lists.
    MeshNode node;
    node.SetGeometry(&shape);
    node.SetMaterial(&material, false);
    EXPECT_EQ(material.userCount(), 1);
  }
  EXPECT_EQ(shape.userCount(), 0);
  EXPECT_EQ(material.userCount(), 0);
}

// --- per-view draw modes -----------------------------------------------------------------------------

TEST(MeshNodeViewTest, SetViewRepresentationGrowsToTheIndexAskedFor) {
  Shape shape;
  MeshNode node;
  node.SetGeometry(&shape);
  RecordingDrawMode mode;
  // Cleared first, so that the 0xFF found later can come only from SetViewRepresentation.
  mode.setDirty(0);
  node.SetViewRepresentation(3, &mode);
  EXPECT_EQ(node.viewRepresentationCount(), 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(node.GetViewRepresentation(i), nullptr) << i;
  EXPECT_EQ(node.GetViewRepresentation(3), &mode);
  EXPECT_EQ(mode.geometry(), &shape);
  EXPECT_EQ(mode.dirty(), 0xFF);
  EXPECT_EQ(node.GetViewRepresentation(4), nullptr);
  EXPECT_EQ(node.GetViewRepresentation(-1), nullptr);
  node.SetViewRepresentation(-2, &mode);
  EXPECT_EQ(node.viewRepresentationCount(), 4) << "negative indexes are ignored";
  node.SetViewRepresentation(1, &mode);
  EXPECT_EQ(node.viewRepresentationCount(), 4);
  // Removal closes the gap: the mode in slot 3 moves to slot 2, so view indexes above the removed
  // one shift down.
  node.RemoveViewRepresentationAt(1);
  EXPECT_EQ(node.viewRepresentationCount(), 3);
  EXPECT_EQ(node.GetViewRepresentation(2), &mode);
  node.ReleaseGeometry();
}

TEST(MeshNodeViewTest, DrawGoesThroughTheCamerasDrawModeElseTheGeometry) {
  Shape shape;
  buildUnitCube(&shape);
  MeshNode node;
  node.SetGeometry(&shape);
  RecordingDrawMode mode;
  node.SetViewRepresentation(1, &mode);
  Camera camera;
  RenderContext context;
  context.camera = &camera;
  RecordingRenderer renderer;
  camera.setViewIndex(1);
  node.Draw(context, renderer);
  EXPECT_EQ(mode.calls, (std::vector<std::string>{"Prepare", "Draw"}));
  // The recording mode draws nothing itself, so an empty log proves that the geometry was not
  // drawn as well.
  EXPECT_TRUE(renderer.calls().empty());
  // Slot 0 exists but is null, created when the array grew to reach index 1.
  camera.setViewIndex(0);
  node.Draw(context, renderer);
  EXPECT_EQ(renderer.countOf("BeginLines"), 1) << "no entry: the geometry's outline";
  // Twelve cube edges with two ends each make 24 vertices, so an edge shared by two quads is drawn
  // once.
  EXPECT_EQ(renderer.countOf("Vertex"), 24);
  renderer.clearCalls();
  camera.setViewIndex(5);
  node.Draw(context, renderer);
  EXPECT_EQ(renderer.countOf("BeginLines"), 1) << "outside the array";
  node.ReleaseGeometry();
  renderer.clearCalls();
  camera.setViewIndex(0);
  node.Draw(context, renderer);
  EXPECT_TRUE(renderer.calls().empty()) << "nothing without geometry";
}

TEST(MeshNodeViewTest, VertexMarkersInAPickPassAreNamed) {
  Shape shape;
  addPoints(&shape, {{0, 0, 0}, {1, 0, 0}});
  MeshNode node;
  node.SetGeometry(&shape);
  RenderContext context;
  RecordingRenderer renderer;
  context.passKind = 2;
  node.DrawGeometry(context, renderer);
  std::vector<std::string> names = renderer.callNames();
  // The recorder also logs these queries. They are dropped so that the first and last names left
  // are those of the name stack.
  std::erase(names, "GetKind");
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "PushName");
  EXPECT_EQ(names.back(), "PopName");
  EXPECT_EQ(renderer.countOf("PushName"), 2) << "the geometry, then the vertices";
  context.passKind = 0;
  renderer.clearCalls();
  node.DrawGeometry(context, renderer);
  EXPECT_EQ(renderer.countOf("PushName"), 0);
  EXPECT_EQ(renderer.countOf("BeginPoints"), 1);
  node.ReleaseGeometry();
}

// --- materials and transparency ----------------------------------------------------------------------

TEST(MeshNodeMaterialTest, SetMaterialKeepsTheUserLists) {
  Material first;
  Material second;
  MeshNode node;
  node.SetMaterial(&first, false);
  EXPECT_EQ(first.findUser(&node), 0);
  node.SetMaterial(&second, false);
  EXPECT_EQ(first.findUser(&node), -1);
  EXPECT_EQ(second.findUser(&node), 0);
  EXPECT_EQ(node.GetMaterial(), &second);
  // With true as the second argument the node forgets the material but leaves its entry in the
  // material's user list, so the test removes that entry itself.
  node.SetMaterial(nullptr, true);
  EXPECT_EQ(second.findUser(&node), 0) << "a material going away takes the node out itself";
  second.RemoveUserAt(0);
}

TEST(MeshNodeMaterialTest, EffectiveTransparencyTakesTheLargerOfNodeAndMaterial) {
  RecordingMemberFactory factory;
  Universe universe(false, false);
  universe.setMemberFactory(&factory);
  ASSERT_EQ(universe.Initialize(), kOk);
  Material fallback;
  fallback.SetFloat(kPropertyMaterialTransparency, 0, 0.3f);
  factory.recorder->fallbackMaterial = &fallback;
  MeshNode node;
  // Without an owner there is no universe to supply a default material, so the node's own value of
  // 0 stands.
  EXPECT_FLOAT_EQ(node.GetEffectiveTransparency(), 0.0f);
  node.SetOwner(&universe);
  EXPECT_FLOAT_EQ(node.GetEffectiveTransparency(), 0.3f) << "the default material";
  node.SetTransparency(0.5f);
  // The larger of 0.5 on the node and 0.3 on the default material.
  EXPECT_FLOAT_EQ(node.GetEffectiveTransparency(), 0.5f);
  Material own;
  own.SetFloat(kPropertyMaterialTransparency, 0, 0.8f);
  node.SetMaterial(&own, false);
  // The node's own material replaces the default in the comparison: the larger of 0.5 and 0.8.
  EXPECT_FLOAT_EQ(node.GetEffectiveTransparency(), 0.8f);
  // The material is declared after the node and so is destroyed before it; the link has to go
  // first.
  node.SetMaterial(nullptr, false);
  node.SetOwner(nullptr);
  factory.recorder->fallbackMaterial = nullptr;
}

TEST(MeshNodeMaterialTest, ARegisteredNodeTellsTheUniverse) {
  RecordingMemberFactory factory;
  Universe universe(false, false);
  universe.setMemberFactory(&factory);
  ASSERT_EQ(universe.Initialize(), kOk);
  Shape first;
  Shape second;
  Material material;
  MeshNode node;
  node.SetOwner(&universe);
  node.SetGeometry(&first);
  EXPECT_TRUE(factory.recorder->geometryChanges.empty()) << "not registered";
  // The table index is what makes the node count as registered; having an owner was not enough for
  // the first SetGeometry to be reported.
  node.SetTableIndex(0);
  node.SetGeometry(&second);
  ASSERT_EQ(factory.recorder->geometryChanges.size(), 1u);
  EXPECT_EQ(factory.recorder->geometryChanges[0].first, &node);
  EXPECT_EQ(factory.recorder->geometryChanges[0].second, &first) << "with the old geometry";
  node.SetMaterial(&material, false);
  EXPECT_EQ(factory.recorder->refreshedNodes.size(), 1u);
  node.SetMaterial(&material, false);
  EXPECT_EQ(factory.recorder->refreshedNodes.size(), 1u) << "unchanged";
  node.ReleaseGeometry();
  // Releasing geometry is reported too, just like replacing it.
  EXPECT_EQ(factory.recorder->geometryChanges.size(), 2u);
  node.SetMaterial(nullptr, false);
  node.SetTableIndex(ObjectBase::kNotRegistered);
  node.SetOwner(nullptr);
}

TEST(MeshNodeMaterialTest, PartFlagReachesGeometryAndTexture) {
  Shape shape;
  Material material;
  FakeTexture texture;
  material.AttachTexture(&texture);
  MeshNode node;
  node.SetGeometry(&shape);
  node.SetMaterial(&material, false);
  node.SetPartFlag(true);
  EXPECT_NE(node.partFlags() & MeshNode::kPartFlagLater, 0);
  EXPECT_NE(shape.partFlags() & MeshNode::kPartFlagLater, 0);
  // The flag travels through the material to its texture, although the material's own flags stay
  // unchanged.
  EXPECT_NE(texture.partFlags() & MeshNode::kPartFlagLater, 0);
  EXPECT_EQ(material.partFlags() & MeshNode::kPartFlagLater, 0) << "the material keeps its own";
  node.SetPartFlag(false);
  EXPECT_EQ(shape.partFlags() & MeshNode::kPartFlagLater, 0);
  node.SetPartIndex(2);
  // The part index is read back as the load class, on the node as well as on the geometry and the
  // texture.
  EXPECT_EQ(node.loadClass(), 2);
  EXPECT_EQ(shape.loadClass(), 2);
  EXPECT_EQ(texture.loadClass(), 2);
  node.ReleaseGeometry();
  node.SetMaterial(nullptr, false);
  material.DetachTexture(&texture, false);
}

// --- links ------------------------------------------------------------------------------------------

class MeshLinksTest : public testing::Test {
 protected:
  void SetUp() override {
    // The order matters: a test overwrites a reference with 3 and relies on it naming a transform,
    // which is the last entry here, counting from zero.
    table.objects = {&transform, &shape, &material, &other};
    for (ObjectBase* o : std::vector<ObjectBase*>{&source, &copy}) o->SetOwner(&table);
    source.SetTransform(&transform);
  }
  void TearDown() override {
    for (MeshNode* n : {&source, &copy}) {
      n->ReleaseGeometry();
      n->SetMaterial(nullptr, false);
      // ReadLinks may have given the copy a transform, so both nodes are cleared in the same way.
      n->SetTransform(nullptr);
      n->SetOwner(nullptr);
    }
  }
  Bytes written() {
    BinaryStreamWriter writer;
    prepareWriter(&writer);
    // An ASSERT macro returns without a value and cannot be used in a function that returns bytes,
    // so this check is an EXPECT.
    EXPECT_EQ(source.WriteLinks(writer), kOk);
    return writer.bytes();
  }
  RefTable table;
  Transform transform;
  Shape shape;
  Material material;
  Transform other;
  MeshNode source;
  MeshNode copy;
};

TEST_F(MeshLinksTest, RoundTripPutsAFirstUserInFront) {
  source.SetGeometry(&shape);
  source.SetMaterial(&material, false);
  const Bytes bytes = written();
  // transform ref, flags byte, geometry ref, material ref
  ASSERT_EQ(bytes.size(), 13u);
  // Byte 4 follows the four-byte transform reference. With geometry alone it is 0x01; adding the
  // material makes it 0x03 and adds four bytes.
  EXPECT_EQ(bytes[4], 0x03);
  TestNode holder;
  // The list is now source, then holder. A plain append would put the copy at index 2, so finding
  // it at 0 shows the flag at work.
  shape.AddUser(&holder, nullptr);
  VersionedReader reader(bytes, 4, 5, 0);
  ASSERT_EQ(copy.ReadLinks(reader), kOk);
  EXPECT_EQ(copy.geometry(), &shape);
  EXPECT_EQ(copy.material(), &material);
  EXPECT_EQ(shape.userAt(0), &copy) << "the first-user flag puts it at the front";
  // The material has no such rule: the copy is appended behind the source.
  EXPECT_EQ(material.findUser(&copy), 1);
  shape.RemoveUserAt(shape.findUser(&holder));
}

TEST_F(MeshLinksTest, AWronglyTypedReferenceFails) {
  source.SetGeometry(&shape);
  Bytes bytes = written();
  ASSERT_EQ(bytes.size(), 9u);
  EXPECT_EQ(bytes[4], 0x01);
  bytes[5] = 3;  // the geometry reference names a transform
  VersionedReader reader(bytes, 4, 5, 0);
  EXPECT_EQ(copy.ReadLinks(reader), kReadFailed);
  EXPECT_EQ(copy.geometry(), nullptr);
  // A material reference to a transform fails too, keeping the geometry.
  source.SetMaterial(&material, false);
  const Bytes good = written();
  Bytes withMaterial = good;
  // The material reference starts at byte 9, after 4 bytes of transform, 1 of flags and 4 of
  // geometry.
  withMaterial[9] = 3;
  VersionedReader second(withMaterial, 4, 5, 0);
  MeshNode third;
  third.SetOwner(&table);
  EXPECT_EQ(third.ReadLinks(second), kReadFailed);
  // A failed read is not rolled back: links resolved before the bad one stay attached, so the
  // caller still has to detach them.
  EXPECT_EQ(third.geometry(), &shape);
  EXPECT_EQ(third.material(), nullptr);
  third.ReleaseGeometry();
  third.SetTransform(nullptr);
  third.SetOwner(nullptr);
  // Every truncation fails.
  for (std::size_t n = 0; n < good.size(); ++n) {
    VersionedReader cut(Bytes(good.begin(), good.begin() + static_cast<long>(n)), 4, 5, 0);
    MeshNode fourth;
    fourth.SetOwner(&table);
    EXPECT_EQ(fourth.ReadLinks(cut), kReadFailed) << n;
    fourth.ReleaseGeometry();
    fourth.SetMaterial(nullptr, false);
    fourth.SetTransform(nullptr);
    fourth.SetOwner(nullptr);
  }
}

}  // namespace
}  // namespace kestrane::test
