// The scene passes and overlays of a View on a recording target: pass order,
// classification and drawability, lights, the styled path, the statistics
// line, camera label and tripod, the progress bar and render mode 6 with the
// idle tracer. Items log their draws instead of drawing.
#include "world/View.h"

#include "raytracer/RayTracer.h"
#include "render/RecordingRenderer.h"
#include "scene/BoxShape.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/ScreenNode.h"
#include "scene/MeshNode.h"
#include "scene/SettingsGroup.h"
#include "scene/SpotLight.h"
#include "scene/Transform.h"
#include "world/RenderManager.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "tests/support/TestPicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace kestrane {
namespace {

// At 200 x 100 pixels and a camera view height of 20, the orthographic view covers 40 x 20 units.
// The corner at (-20, -10) in the screen node test follows from this, so changing the size means
// recomputing those numbers.
constexpr int kWidth = 200;
constexpr int kHeight = 100;

// A recording target of a fixed size, current, of a kind the test chooses.
class PassTarget : public RecordingRenderer {
 public:
  // These answers are defaults. A test changes one by calling SetAnswer again, as CategoryTest
  // does with GetKind and the statistics test with IsHardwareAccelerated.
  PassTarget() {
    SetAnswer("GetWidth", kWidth);
    SetAnswer("GetHeight", kHeight);
    SetAnswer("IsCurrent", 1);
    SetAnswer("GetKind", kRendererKindWindow);
  }
  // The base method runs first, so its own handling of the call is kept. Its result is then
  // replaced by the full target rectangle.
  void GetViewport(PixelRect* outRect) override {
    RecordingRenderer::GetViewport(outRect);
    *outRect = {0, 0, kWidth, kHeight};
  }
  void GetUpdateRect(PixelRect* outRect) override {
    RecordingRenderer::GetUpdateRect(outRect);
    *outRect = {0, 0, kWidth, kHeight};
  }
};

// What an item saw when it was drawn.
struct DrawEvent {
  // LoggedMesh::Draw fills this struct by position, so the order of the fields here has to match
  // the order of the values there.
  std::string name;
  bool smoothLinePass = false;
  bool blending = false;
  bool depthWrites = true;
  int styledPass = 0;
  // Stays -1 when the context has no camera at the time of the draw.
  int cameraMode = -1;
};

// A mesh node that logs its draws instead of drawing.
class LoggedMesh : public MeshNode {
 public:
  // The log is borrowed, not owned. It has to outlive each draw of the mesh, which holds in
  // PassWorld because the log is a member of the fixture.
  LoggedMesh(std::vector<DrawEvent>* log, std::string name) : mLog(log), mName(std::move(name)) {}

  // Samples the renderer and the context at the moment of the draw. The state a pass set up is
  // therefore still visible in the log after the frame has put it back.
  void Draw(RenderContext& context, Renderer& renderer) override {
    mLog->push_back({mName, context.smoothLinePass != 0, renderer.IsBlendingEnabled(),
                     renderer.IsDepthWriteEnabled(), context.styledPass,
                     context.camera != nullptr ? context.camera->renderMode() : -1});
  }
  [[nodiscard]] const std::string& label() const { return mName; }

 private:
  std::vector<DrawEvent>* mLog;
  std::string mName;
};

// A leaf node whose kind answers the test sets.
class KindNode : public GroupNode {
 public:
  // The three kind answers come from plain fields, so a single node type can play a light, a
  // camera or a shape group in the drawability rows. The null bounding box goes with a node that
  // has no geometry.
  [[nodiscard]] ClassCode TypeCode() const override { return 242; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 7200; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 7201; }
  [[nodiscard]] const BoundingBox* GetLocalBoundingBox() override { return nullptr; }
  [[nodiscard]] bool IsLight() const override { return light; }
  [[nodiscard]] bool IsCamera() const override { return camera; }
  [[nodiscard]] bool IsShapeGroup() const override { return group; }

  bool light = false;
  bool camera = false;
  bool group = false;
};

// The view with the few protected parts a test needs.
class PassView : public View {
 public:
  // Sets the target and the binding directly and then enables the view. The target is a raw
  // pointer that stays in use until unbind() clears it.
  void bind(Renderer* target, int binding) {
    mTarget = target;
    mBinding = binding;
    Enable();
  }
  void unbind() {
    mTarget = nullptr;
    mBinding = kBindingNone;
    Disable();
  }
  // Tests may change the returned context before passing it on, as DrawableTest does, or read what
  // a frame left in it, as the light tests do. They never delete it.
  RenderContext* context(bool frameFlag1, bool frameFlag2) { return prepareContext(frameFlag1, frameFlag2, 0); }
  // One frame as the engine clock's device-context redraw draws it.
  RenderContext* frame(bool frameFlag2 = false) {
    // Returns the context it drew with, so that a caller can check the light counts filled in
    // during the frame.
    RenderContext* c = context(false, frameFlag2);
    RenderOnce(*c, nullptr, true);
    return c;
  }
  // Sets the measured rate by hand, so the statistics tests do not depend on how fast the machine
  // draws.
  void setMeasuredRate(float rate) { mMeasuredFrameRate = rate; }
  const FrameLight* lights() const { return mLights; }
  int lightCount() const { return mLightCount; }
  // The line can exist without having been created, so both are checked. Tests that need text skip
  // themselves when this is false.
  bool hasStatisticsLine() const { return mStatisticsLine != nullptr && mStatisticsLine->isCreated(); }
};

class CountingOverlay : public OverlayHandler {
 public:
  void drawOverlay(RenderContext&, Renderer&) override { ++calls; }
  int calls = 0;
};

// A world of one section with a registered user camera at (0, 0, 50)
// looking down -z (orthographic, 40 x 20 units) and a registered view on a
// recording target.
class PassWorld : public ::testing::Test {
 protected:
  // The order matters: the section is registered before the camera is added, and the view is
  // attached and bound before it is registered and given its camera. The camera is fully set up
  // before AddVisual.
  void SetUp() override {
    universe = std::make_unique<Universe>(false, false);
    ASSERT_EQ(universe->Initialize(), kOk);
    manager = universe->renderManager()->asRenderManager();
    ASSERT_NE(manager, nullptr);
    group = static_cast<SettingsGroup*>(universe->CreateVisual(kClassSettingsGroup));
    ASSERT_NE(group, nullptr);
    // AddRoot answers the index of the section, 0 for the first. ASecondSectionStopsTheScenePasses
    // relies on this being the only section so far.
    ASSERT_EQ(universe->registry()->AddRoot(group), 0);

    camera = static_cast<Camera*>(universe->CreateVisual(kClassCamera));
    camera->SetName("Main");
    camera->SetTransform(addTransform({0.0f, 0.0f, 50.0f}));
    camera->SetOrthographic(true);
    // With the camera at z = 50 looking down -z, distances 1 to 200 cover z = 49 down to z = -150.
    // The test meshes that should be drawn are placed inside or on the edge of that range.
    camera->SetNearDistance(1.0f);
    camera->SetFarDistance(200.0f);
    camera->SetViewHeight(20.0f);
    // Mode 2 is the starting point for the tests. It is also one of the two modes in which lights
    // are sent to the target, so tests of other modes set theirs explicitly.
    camera->SetRenderMode(2);
    ASSERT_TRUE(universe->AddVisual(camera));

    view.AttachUniverse(false, universe.get());
    view.bind(&target, View::kBindingWindow);
    universe->RegisterView(&view);
    manager->SetViewCamera(&view, camera);
    ASSERT_EQ(view.camera(), camera);
  }

  // Takes things down in the reverse of SetUp: the view leaves the universe and drops its target
  // while both still exist, and only then is the universe torn down and destroyed. Left to the
  // member destructors, the view would go first, while still registered.
  void TearDown() override {
    universe->UnregisterView(&view);
    view.unbind();
    view.Reset();
    universe->Teardown();
    universe.reset();
  }

  Transform* addTransform(const Vector3& position) {
    auto* transform = static_cast<Transform*>(universe->CreateAttribute(kClassTransform));
    transform->SetPosition(position);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one. The same holds in addMesh and addLight.
    EXPECT_TRUE(universe->AddAttribute(transform));
    return transform;
  }

  // A logged box at the position with its own transparency (no material).
  LoggedMesh* addMesh(const std::string& name, const Vector3& position, float transparency = 0.0f) {
    // Each mesh gets its own box, two units along each axis, and its own transform, so changing
    // one mesh leaves the others alone.
    auto* box = static_cast<BoxShape*>(universe->CreateResource(kClassBoxShape));
    EXPECT_TRUE(universe->AddResourceAt(box, 0));
    for (int axis = 0; axis < 3; ++axis) box->setSize(axis, 2.0f);
    auto* mesh = new LoggedMesh(&log, name);
    // The mesh is made with new and not by the universe's CreateVisual, so its owner is set here
    // by hand before it is given its geometry and added.
    mesh->SetOwner(universe.get());
    mesh->SetTransformAndGeometry(addTransform(position), box);
    mesh->SetTransparency(transparency);
    // The order of the addMesh calls is the order of the items in the scene, and several tests
    // expect the opaque items to be drawn in that order.
    EXPECT_TRUE(universe->AddVisual(mesh));
    return mesh;
  }

  // The transform is not rotated, so the light shines along -z, as the end of the light record
  // test checks. A light that is off is still added to the scene and still counts towards the
  // total.
  DirectionalLight* addLight(float intensity, bool on = true) {
    auto* light = static_cast<DirectionalLight*>(universe->CreateVisual(kClassDirectionalLight));
    light->SetTransform(addTransform({0.0f, 0.0f, 10.0f}));
    light->SetIntensity(intensity);
    light->SetOn(on);
    EXPECT_TRUE(universe->AddVisual(light));
    return light;
  }

  // Gives the names in draw order, with "~" after a name drawn in the smooth-line pass. "A"
  // followed later by "A~" is therefore one item drawn in two passes.
  std::vector<std::string> drawnNames() const {
    std::vector<std::string> names;
    for (const DrawEvent& event : log) names.push_back(event.name + (event.smoothLinePass ? "~" : ""));
    return names;
  }

  std::unique_ptr<Universe> universe;
  // This pointer and the two below it are set in SetUp and must not be used once TearDown has
  // destroyed the universe.
  RenderManager* manager = nullptr;
  SettingsGroup* group = nullptr;
  Camera* camera = nullptr;
  // Declared before the view, so the view that points at it is destroyed first.
  PassTarget target;
  PassView view;
  std::vector<DrawEvent> log;
};

// --- pass order ------------------------------------------------------------------------------------

TEST_F(PassWorld, OpaqueThenSmoothLinesThenBlendedFarToNear) {
  camera->setAntialiasMode(0);  // every eligible item gets the smooth-line pass
  addMesh("A", {0.0f, 0.0f, 0.0f});
  addMesh("near", {0.0f, 0.0f, 10.0f}, 0.5f);
  addMesh("C", {2.0f, 0.0f, 0.0f});
  addMesh("far", {0.0f, 0.0f, -10.0f}, 0.5f);
  view.frame();

  // Seen from z = 50, "far" at z = -10 is 60 away and "near" at z = 10 is 40 away, so "far" comes
  // first although it was added last. The opaque items keep the order in which they were added.
  EXPECT_EQ(drawnNames(), (std::vector<std::string>{"A", "C", "A~", "C~", "far", "near"}));
  ASSERT_EQ(log.size(), 6u);
  // Indices 0, 2 and 4 are A, A~ and far: the first draw of the opaque, smooth-line and blended
  // passes.
  EXPECT_FALSE(log[0].blending) << "the opaque pass does not blend";
  EXPECT_TRUE(log[0].depthWrites);
  EXPECT_TRUE(log[2].blending) << "smoothed lines are blended";
  EXPECT_FALSE(log[2].depthWrites) << "and write no depth";
  EXPECT_TRUE(log[4].blending);
  EXPECT_FALSE(log[4].depthWrites) << "blended items write no depth";
  EXPECT_TRUE(target.IsDepthWriteEnabled()) << "depth writes are on again after the frame";
  EXPECT_FALSE(target.IsBlendingEnabled());
  // List 1 holds the blended items, here "far" and "near".
  EXPECT_EQ(view.shapeList(1).count(), 2);
}

// The number in the name is the place in the list, so a wrong order can be read straight from the
// failure message.
std::string blendName(std::size_t i) {
  std::string name("b");
  name.append(std::to_string(i));
  return name;
}

// Far-to-near sorting has to be stable: items at the same distance keep their list order. The
// repeated distances 10, 7 and 5 make an unstable sort show up.
TEST_F(PassWorld, BlendedItemsKeepListOrderForEqualDistances) {
  // Distances from the camera (at z = 50) of the blended items, in list order.
  const std::vector<float> distances = {5, 10, 5, 7, 10, 5, 1, 7, 10, 3};
  // Distance d becomes z = 50 - d, so 5 is placed at z = 45. The item at distance 1 is centred on
  // the near plane and must still be drawn, because half of its box is inside the view.
  for (std::size_t i = 0; i < distances.size(); ++i) {
    addMesh(blendName(i), {0.0f, 0.0f, 50.0f - distances[i]}, 0.5f);
  }
  view.frame();

  // The order that inserting each item before the first nearer one gives.
  std::vector<std::size_t> expected;
  // The loop steps past items that are farther or equally far and stops at the first nearer one.
  // After four items (5, 10, 5, 7) the order is 1, 3, 0, 2, and in the end it is 1, 4, 8, 3, 7, 0,
  // 2, 5, 9, 6.
  for (std::size_t i = 0; i < distances.size(); ++i) {
    auto at = expected.begin();
    while (at != expected.end() && !(distances[*at] < distances[i])) ++at;
    expected.insert(at, i);
  }
  std::vector<std::string> want;
  for (std::size_t i : expected) want.push_back(blendName(i));
  EXPECT_EQ(drawnNames(), want);
  // The view's own list must be in sorted order too, not just the draws. The cast below is valid
  // because this test adds nothing but LoggedMesh items to be blended.
  const PointerArray& listB = view.shapeList(1);
  ASSERT_EQ(listB.count(), static_cast<int>(want.size()));
  for (int i = 0; i < listB.count(); ++i) {
    EXPECT_EQ(static_cast<LoggedMesh*>(listB.getAs<SpatialNode>(i))->label(), want[static_cast<std::size_t>(i)]);
  }
}

// The half-transparent item is drawn without blending and in list order. AntialiasMode 0 would ask
// for smoothed lines in mode 2, but here the smooth-line pass does not run either.
TEST_F(PassWorld, RenderMode4DrawsEverythingOpaqueWithoutTheLaterPasses) {
  camera->SetRenderMode(4);
  camera->setAntialiasMode(0);
  addMesh("A", {0.0f, 0.0f, 0.0f});
  addMesh("glass", {0.0f, 0.0f, 10.0f}, 0.5f);
  view.frame();
  EXPECT_EQ(drawnNames(), (std::vector<std::string>{"A", "glass"}));
  EXPECT_FALSE(log[1].blending);
  EXPECT_EQ(target.countOf("EnableLineSmoothing"), 0);
}

// Both items are opaque and in view, so the mark alone decides which of them is drawn.
TEST_F(PassWorld, OnlyMarkedItemsAreDrawnWithRenderFlag0x40) {
  addMesh("plain", {0.0f, 0.0f, 0.0f});
  LoggedMesh* marked = addMesh("marked", {1.0f, 0.0f, 0.0f});
  marked->MarkProperty(kAnyProperty);
  view.SetCameraRenderFlags(View::kRenderFlagOnlyMarked);
  view.frame();
  EXPECT_EQ(drawnNames(), (std::vector<std::string>{"marked"}));
}

TEST_F(PassWorld, ItemsOutsideTheFrustumAreNotDrawn) {
  addMesh("in", {0.0f, 0.0f, 0.0f});
  // The view reaches 20 units to each side, while this box spans x = 499 to 501.
  addMesh("out", {500.0f, 0.0f, 0.0f});
  view.frame();
  EXPECT_EQ(drawnNames(), (std::vector<std::string>{"in"}));
}

// Two conditions have to hold together: the view is the active one and frame flag 2 is set. The
// first two frames each lack one of them.
TEST_F(PassWorld, TheOverlayHandlerRunsForTheActiveViewWithFrameFlag2) {
  CountingOverlay overlay;
  view.SetOverlayHandler(&overlay);
  view.frame(true);
  EXPECT_EQ(overlay.calls, 0) << "not the active view";
  view.MarkActive();
  view.frame(false);
  EXPECT_EQ(overlay.calls, 0) << "frame flag 2 clear";
  view.frame(true);
  EXPECT_EQ(overlay.calls, 1);
  // The handler is a local object, so the view must let go of it before the test returns.
  view.SetOverlayHandler(nullptr);
}

// The mesh is opaque and in view, so the empty log is due to the second section alone.
TEST_F(PassWorld, ASecondSectionStopsTheScenePasses) {
  addMesh("A", {0.0f, 0.0f, 0.0f});
  auto* second = static_cast<SettingsGroup*>(universe->CreateVisual(kClassSettingsGroup));
  ASSERT_EQ(universe->registry()->AddRoot(second), 1);
  view.frame();
  EXPECT_TRUE(log.empty());
}

// --- classification --------------------------------------------------------------------------------

struct CategoryRow {
  // Also used as the suffix of the test name, so it must be unique among the rows and contain only
  // characters that GoogleTest accepts there.
  const char* name;
  float transparency;
  int targetKind;
  int cameraMode;
  int expected;
};

class CategoryTest : public PassWorld, public ::testing::WithParamInterface<CategoryRow> {};

TEST_P(CategoryTest, ByTransparencyTargetAndMode) {
  const CategoryRow& row = GetParam();
  camera->SetRenderMode(row.cameraMode);
  LoggedMesh* mesh = addMesh("m", {0.0f, 0.0f, 0.0f}, row.transparency);
  // A second target that is only passed to ClassifyItem. The view stays bound to the fixture's
  // window target, so the result follows the argument and not the binding.
  PassTarget kind;
  kind.SetAnswer("GetKind", row.targetKind);
  EXPECT_EQ(view.ClassifyItem(kind, *mesh, nullptr), row.expected);
}

// A transparency of 0.009 still counts as opaque. The image target gives up sooner than a window:
// 0.6 is blended on a window but invisible on an image, where 0.4 is still blended. Mode 4 turns
// 0.5 into opaque, in line with its single opaque pass.
INSTANTIATE_TEST_SUITE_P(
    Rows, CategoryTest,
    ::testing::Values(CategoryRow{"Opaque", 0.0f, kRendererKindWindow, 2, View::kItemOpaque},
                      CategoryRow{"AlmostOpaque", 0.009f, kRendererKindWindow, 2, View::kItemOpaque},
                      CategoryRow{"Half", 0.5f, kRendererKindWindow, 2, View::kItemBlended},
                      CategoryRow{"SixTenthsOnAWindow", 0.6f, kRendererKindWindow, 2, View::kItemBlended},
                      CategoryRow{"SixTenthsOnTheImageTarget", 0.6f, kRendererKindImage, 2, View::kItemInvisible},
                      CategoryRow{"FourTenthsOnTheImageTarget", 0.4f, kRendererKindImage, 2, View::kItemBlended},
                      CategoryRow{"Clear", 1.0f, kRendererKindWindow, 2, View::kItemInvisible},
                      CategoryRow{"HalfInMode4", 0.5f, kRendererKindWindow, 4, View::kItemOpaque}),
    [](const ::testing::TestParamInfo<CategoryRow>& info) { return std::string(info.param.name); });

// Lack of geometry has two results: a mesh node that should have some is nothing to draw, while a
// node of another kind gets a category of its own.
TEST_F(PassWorld, ItemsWithoutGeometry) {
  LoggedMesh empty(&log, "empty");
  EXPECT_EQ(view.ClassifyItem(target, empty, nullptr), View::kItemNothing) << "a mesh node without geometry";
  KindNode node;
  EXPECT_EQ(view.ClassifyItem(target, node, nullptr), View::kItemWithoutGeometry);
}

TEST_F(PassWorld, AScreenNodeIsPlacedAndClassifiedByItsPicture) {
  auto* screen = static_cast<ScreenNode*>(universe->CreateVisual(kClassScreenNode));
  ASSERT_NE(screen, nullptr);
  // The position (7, 7, 7) is a marker. The frame has to overwrite it with the view's corner, so
  // the checks below fail if the node is never placed.
  screen->SetTransform(addTransform({7.0f, 7.0f, 7.0f}));
  ASSERT_TRUE(universe->AddVisual(screen));
  test::TestPicture picture(4, 4);
  screen->SetTexture(&picture);
  struct {
    // These are opacities, the reverse of the transparencies used elsewhere. The least one
    // separates opaque from blended, with 0.995 still opaque, and the greatest one makes the item
    // invisible when it is as low as 0.005.
    float least;
    float most;
    int expected;
  } const rows[] = {{1.0f, 1.0f, View::kItemOpaque},
                    {0.995f, 1.0f, View::kItemOpaque},
                    {0.0f, 1.0f, View::kItemBlended},
                    {0.0f, 0.005f, View::kItemInvisible}};
  for (const auto& row : rows) {
    picture.minOpacity = row.least;
    picture.maxOpacity = row.most;
    EXPECT_EQ(view.ClassifyItem(target, *screen, nullptr), row.expected) << row.least << " " << row.most;
  }
  picture.minOpacity = picture.maxOpacity = 1.0f;
  view.frame();
  // At the view's lower-left corner, ScreenDistance beyond the near plane
  // (40 x 20 units in orthographic projection).
  const Vector3& at = screen->transform()->GetPosition();
  // Half of 40 x 20 units gives -20 and -10. The depth is the camera's z = 50 less the near
  // distance 1 and a further 0.0001.
  EXPECT_NEAR(at.x, -20.0f, 1e-4f);
  EXPECT_NEAR(at.y, -10.0f, 1e-4f);
  EXPECT_NEAR(at.z, 50.0f - 1.0001f, 1e-4f);
  EXPECT_EQ(picture.draws, 1) << "drawn once, with the opaque items";
  picture.minOpacity = 0.0f;
  view.frame();
  EXPECT_EQ(picture.draws, 2) << "then with the blended ones";
  // The picture is a local object, so the node must drop it before the picture is destroyed.
  screen->SetTexture(nullptr);
}

// The mesh's own transparency is 0, so the blended result can only come from the material's 0.5.
TEST_F(PassWorld, TheMaterialTransparencyDecidesWithTheNodes) {
  LoggedMesh* mesh = addMesh("m", {0.0f, 0.0f, 0.0f});
  auto* material = static_cast<Material*>(universe->CreateAttribute(kClassMaterial));
  ASSERT_TRUE(universe->AddAttribute(material));
  material->SetTransparency(0.5f);
  mesh->SetMaterial(material, false);
  EXPECT_EQ(view.ClassifyItem(target, *mesh, material), View::kItemBlended);
  EXPECT_EQ(view.MaterialFor(*mesh, false, false), material);
}

// For this marked item, the contrast material needs both mode 4 and the helpers. Taking away
// either one falls back to the node's own material, which is null here.
TEST_F(PassWorld, TheContrastMaterialServesMarkedItemsInMode4WithHelpers) {
  LoggedMesh* mesh = addMesh("m", {0.0f, 0.0f, 0.0f});
  camera->SetRenderMode(4);
  EXPECT_EQ(view.MaterialFor(*mesh, true, true), manager->GetContrastMaterial());
  EXPECT_EQ(view.MaterialFor(*mesh, true, false), nullptr) << "no material and no default one";
  camera->SetRenderMode(2);
  EXPECT_EQ(view.MaterialFor(*mesh, true, true), nullptr);
}

// --- drawability -----------------------------------------------------------------------------------

struct DrawableRow {
  const char* name;
  // The rows fill these fields by position and many are bool, so a value put in the wrong column
  // still compiles. Check the order here when adding a field or a row.
  bool visible;
  bool light;
  bool cameraNode;
  bool group;
  std::uint32_t flags;
  // 0 in the rows for drawing and 1 for picking, where a node that is not pickable is turned away
  // unless helpers are shown.
  int passKind;
  bool pickable;
  bool marked;
  bool showHelpers;
  std::uint8_t noOverlay;
  std::uint8_t drawState;
  int cameraMode;
  bool expected;
};

class DrawableTest : public PassWorld, public ::testing::WithParamInterface<DrawableRow> {};

TEST_P(DrawableTest, FirstDecisionWins) {
  const DrawableRow& row = GetParam();
  // The node is never added to the universe. IsDrawable is asked directly, so no frustum or
  // classification step can affect the answer.
  KindNode node;
  node.SetVisibleFlag(row.visible);
  node.SetNodeFlagBit1(row.pickable);
  node.light = row.light;
  node.camera = row.cameraNode;
  node.group = row.group;
  node.setDrawState(row.drawState);
  camera->SetRenderMode(row.cameraMode);
  RenderContext* context = view.context(false, false);
  // Overwrites what the view prepared, so the row alone decides the flags, the pass kind and the
  // snapshot setting.
  context->renderFlags = row.flags;
  context->passKind = row.passKind;
  context->noOverlay = row.noOverlay;
  EXPECT_EQ(view.IsDrawable(*context, node, row.marked, row.showHelpers), row.expected);
}

// Two separate bits: render mode 6 asks for the first, and a snapshot frame asks for the second.
// The rows give each check the other bit to show that it is not accepted instead.
constexpr std::uint8_t kTraced = SpatialNode::kDrawStateTraced;
constexpr std::uint8_t kTracedShape = SpatialNode::kDrawStateTracedShape;

// Most rows come in pairs that differ in the one input under test. "Invisible" has helpers on to
// show that they cannot bring back a hidden node, and "CameraWithoutFlag" sets 0x1 to show that
// the light flag does not serve cameras.
INSTANTIATE_TEST_SUITE_P(
    Rows, DrawableTest,
    ::testing::Values(
        DrawableRow{"Plain", true, false, false, false, 0, 0, true, false, false, 0, 0, 2, true},
        DrawableRow{"Invisible", false, false, false, false, 0, 0, true, false, true, 0, 0, 2, false},
        DrawableRow{"LightWithoutFlag", true, true, false, false, 0, 0, true, false, false, 0, 0, 2, false},
        DrawableRow{"LightWithFlag", true, true, false, false, 0x1, 0, true, false, false, 0, 0, 2, true},
        DrawableRow{"CameraWithoutFlag", true, false, true, false, 0x1, 0, true, false, false, 0, 0, 2, false},
        DrawableRow{"CameraWithFlag", true, false, true, false, 0x2, 0, true, false, false, 0, 0, 2, true},
        DrawableRow{"GroupWithoutHelpers", true, false, false, true, 0, 0, true, false, false, 0, 0, 2, false},
        DrawableRow{"GroupWithHelpers", true, false, false, true, 0, 0, true, false, true, 0, 0, 2, true},
        DrawableRow{"UnmarkedUnderOnlyMarked", true, false, false, false, 0x40, 0, true, false, false, 0, 0, 2, false},
        DrawableRow{"MarkedUnderOnlyMarked", true, false, false, false, 0x40, 0, true, true, false, 0, 0, 2, true},
        DrawableRow{"UnpickableInAPick", true, false, false, false, 0, 1, false, false, false, 0, 0, 2, false},
        DrawableRow{"UnpickableInAPickWithHelpers", true, false, false, false, 0, 1, false, false, true, 0, 0, 2, true},
        DrawableRow{"SnapshotWithoutShapeBit", true, false, false, false, 0, 0, true, false, false, 1, kTraced, 2, false},
        DrawableRow{"SnapshotWithShapeBit", true, false, false, false, 0, 0, true, false, false, 1, kTracedShape, 2, true},
        DrawableRow{"Mode6Untraced", true, false, false, false, 0, 0, true, false, false, 0, kTracedShape, 6, false},
        DrawableRow{"Mode6Traced", true, false, false, false, 0, 0, true, false, false, 0, kTraced, 6, true}),
    [](const ::testing::TestParamInfo<DrawableRow>& info) { return std::string(info.param.name); });

// --- lights ----------------------------------------------------------------------------------------

TEST_F(PassWorld, AtMostEightLightsAndDimOnesAreSkipped) {
  // Twelve lights in all: one too dim, one switched off and ten usable, of which the last two
  // exceed the limit of eight.
  std::vector<DirectionalLight*> lights;
  lights.push_back(addLight(0.00005f));  // below 0.0001
  lights.push_back(addLight(1.0f, false));
  for (int i = 0; i < 10; ++i) lights.push_back(addLight(0.5f));
  RenderContext* context = view.frame();

  // The total includes the skipped lights, so it is 12 while only 8 are used.
  EXPECT_EQ(context->lightTotal, 12);
  EXPECT_EQ(context->lightsUsed, 8);
  EXPECT_EQ(context->lights, view.lights());
  // The first two lights are skipped, so record i belongs to light i + 2. Lights are taken in
  // scene order and not by brightness.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(view.lights()[i].light, lights[static_cast<std::size_t>(i + 2)]) << i;
  EXPECT_EQ(target.countOf("SetLight"), 8);
  EXPECT_EQ(target.countOf("EnableLight"), 8);
  // Each light that was enabled for the frame is disabled again.
  EXPECT_EQ(target.countOf("DisableLight"), 8);
}

// Collecting lights and sending them to the target are separate steps. With five lights and a
// maximum of three, the frame keeps five records but sets and disables three.
TEST_F(PassWorld, LightsReachTheTargetOnlyInModes0And2AndUpToItsMaximum) {
  for (int i = 0; i < 5; ++i) addLight(1.0f);
  target.SetAnswer("GetMaxLights", 3);
  view.frame();
  EXPECT_EQ(target.countOf("SetLight"), 3);
  EXPECT_EQ(target.countOf("DisableLight"), 3);
  EXPECT_EQ(view.lightCount(), 5) << "the frame keeps all it collected";

  target.clearCalls();
  camera->SetRenderMode(1);
  RenderContext* context = view.frame();
  // In mode 1 the lights are still collected and counted, but none is set on the target.
  EXPECT_EQ(context->lightsUsed, 5);
  EXPECT_EQ(target.countOf("SetLight"), 0);
  EXPECT_EQ(target.countOf("DisableLighting"), 0);
}

TEST_F(PassWorld, ALightRecordSeenFromARotatedCamera) {
  // The camera at (0, 0, 10), turned a quarter about z.
  Rotation quarter;
  quarter.SetAxisAngle({0.0f, 0.0f, 1.0f}, 1.5707964f);
  camera->transform()->SetPosition({0.0f, 0.0f, 10.0f});
  camera->transform()->SetOrientation(quarter);
  Vector3 probe;
  // Checks the direction of rotation first. If a quarter turn went the other way, the signs
  // expected below would be wrong for a reason unrelated to the light record.
  camera->transform()->MapDirection({1.0f, 0.0f, 0.0f}, &probe);
  ASSERT_NEAR(probe.y, 1.0f, 1e-5f) << "x turns into y";

  // A spot light at (1, 2, 3), turned a quarter about x so that it shines
  // along +y, stretched along x (which must not bend its direction).
  auto* spot = static_cast<SpotLight*>(universe->CreateVisual(kClassSpotLight));
  Transform* own = addTransform({1.0f, 2.0f, 3.0f});
  Rotation tilt;
  // A quarter turn about x takes the light's own direction -z to +y, which is the world direction
  // expected below.
  tilt.SetAxisAngle({1.0f, 0.0f, 0.0f}, 1.5707964f);
  own->SetOrientation(tilt);
  own->SetScale({3.0f, 1.0f, 1.0f});
  spot->SetTransform(own);
  // The spread is the full angle of the cone. The record holds the cosine of half of it: 90
  // degrees gives 45, about 0.707.
  spot->SetSpreadAngle(1.5707964f);
  spot->SetFirstColor(RgbaColor(1.0f, 0.5f, 0.25f));
  spot->SetAmbientFactor(0.5f);
  spot->SetIntensity(2.0f);
  ASSERT_TRUE(universe->AddVisual(spot));

  FrameLight record;
  View::MakeLightRecord(*spot, camera, &record);
  EXPECT_EQ(record.light, spot);
  EXPECT_EQ(record.directional, 0);
  EXPECT_EQ(record.positional, 1);
  EXPECT_EQ(record.spot, 1);
  EXPECT_NEAR(record.spotCosine, std::cos(0.7853982f), 1e-5f);
  EXPECT_NEAR(record.spotExponent, spot->exponentValue() * 128.0f, 1e-4f);
  EXPECT_NEAR(record.worldPosition.x, 1.0f, 1e-5f);
  EXPECT_NEAR(record.worldPosition.y, 2.0f, 1e-5f);
  EXPECT_NEAR(record.worldPosition.z, 3.0f, 1e-5f);
  // The light less the camera position is (1, 2, -7). Undoing the camera's quarter turn about z
  // maps (x, y) to (y, -x), which gives (2, -1, -7).
  EXPECT_NEAR(record.eyePosition.x, 2.0f, 1e-4f);
  EXPECT_NEAR(record.eyePosition.y, -1.0f, 1e-4f);
  EXPECT_NEAR(record.eyePosition.z, -7.0f, 1e-4f);
  EXPECT_NEAR(record.worldDirection.x, 0.0f, 1e-5f);
  EXPECT_NEAR(record.worldDirection.y, 1.0f, 1e-5f);
  EXPECT_NEAR(record.worldDirection.z, 0.0f, 1e-5f);
  EXPECT_NEAR(record.eyeDirection.x, 1.0f, 1e-5f) << "y seen from the turned camera";
  EXPECT_NEAR(record.eyeDirection.y, 0.0f, 1e-5f);
  // Colours times the intensity, unclamped.
  EXPECT_NEAR(record.ambient[0], 1.0f, 1e-5f);
  // The colour (1, 0.5, 0.25) times the ambient factor 0.5 and the intensity 2 gives the same
  // three numbers back.
  EXPECT_NEAR(record.ambient[1], 0.5f, 1e-5f);
  EXPECT_NEAR(record.ambient[2], 0.25f, 1e-5f);
  EXPECT_NEAR(record.diffuse[0], 2.0f, 1e-5f);
  // The first colour would give 0.25 x 2 = 0.5 here, so the specular part is not taken from it.
  EXPECT_NEAR(record.specular[2], 2.0f, 1e-5f);

  DirectionalLight* sun = addLight(1.0f);
  // The record still holds the spot light's values, such as z = 3. The zeros below show that a
  // directional light overwrites the position and the cone and does not leave them stale.
  View::MakeLightRecord(*sun, camera, &record);
  EXPECT_EQ(record.directional, 1);
  EXPECT_EQ(record.positional, 0);
  EXPECT_EQ(record.spotCosine, 0.0f);
  EXPECT_EQ(record.worldPosition.z, 0.0f) << "no position for a directional light";
  EXPECT_NEAR(record.worldDirection.z, -1.0f, 1e-5f);
}

// --- the styled path -------------------------------------------------------------------------------

TEST_F(PassWorld, RenderMode5SortsIntoTheFourListsAndDrawsSurfacesThenLines) {
  camera->SetRenderMode(5);
  camera->setAntialiasMode(2);
  LoggedMesh* solid = addMesh("solid", {0.0f, 0.0f, 0.0f});
  LoggedMesh* near = addMesh("near", {0.0f, 0.0f, 5.0f}, 0.5f);
  LoggedMesh* gone = addMesh("gone", {0.0f, 0.0f, 0.0f}, 1.0f);
  LoggedMesh* far = addMesh("far", {0.0f, 0.0f, -5.0f}, 0.5f);
  DirectionalLight* light = addLight(1.0f);
  // A light is drawable only with this flag, see the "LightWithoutFlag" row. Here it ends up in
  // list 3.
  view.SetCameraRenderFlags(View::kRenderFlagLights);
  view.frame();

  // The lists hold, in order, opaque items, blended items sorted far to near, invisible items and
  // items without geometry such as the light. "far" is 55 from the camera and "near" 45.
  EXPECT_EQ(view.shapeList(0).count(), 1);
  EXPECT_EQ(view.shapeList(0).getAs<SpatialNode>(0), solid);
  ASSERT_EQ(view.shapeList(1).count(), 2);
  EXPECT_EQ(view.shapeList(1).getAs<SpatialNode>(0), far);
  EXPECT_EQ(view.shapeList(1).getAs<SpatialNode>(1), near);
  ASSERT_EQ(view.shapeList(2).count(), 1);
  EXPECT_EQ(view.shapeList(2).getAs<SpatialNode>(0), gone);
  ASSERT_EQ(view.shapeList(3).count(), 1);
  EXPECT_EQ(view.shapeList(3).getAs<SpatialNode>(0), light);

  // Surfaces of list A, then its lines; list B (blended) as surfaces and
  // lines far to near; nothing of list C.
  std::vector<std::string> seen;
  for (const DrawEvent& event : log) {
    // "|0" is the surface pass, "|1" the line pass and "*" means blending was on. Each blended
    // item gets its surface and its lines before the next nearer one starts.
    seen.push_back(event.name + "|" + std::to_string(event.styledPass) + (event.blending ? "*" : ""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"solid|0", "solid|1", "far|0*", "far|1*", "near|0*", "near|1*"}));
  // The styled path has to leave the target in its normal state, or whatever is drawn next would
  // inherit blending or missing depth writes.
  EXPECT_FALSE(target.IsBlendingEnabled());
  EXPECT_TRUE(target.IsDepthWriteEnabled());
  EXPECT_TRUE(target.IsSmoothShading());
}

// --- statistics ------------------------------------------------------------------------------------

struct GradeRow {
  float rate;
  const char* grade;
  RgbaColor color;
};

class StatisticsGradeTest : public PassWorld, public ::testing::WithParamInterface<GradeRow> {};

const RgbaColor kRed(0.8f, 0.0f, 0.0f, 1.0f);
const RgbaColor kYellow(0.8f, 0.8f, 0.0f, 1.0f);
const RgbaColor kGreen(0.0f, 0.8f, 0.0f, 1.0f);

// The clock runs and frame flag 2 is clear, so the text is graded and the rate alone picks the
// letter and the colour.
TEST_P(StatisticsGradeTest, GradeAndColourFollowTheRate) {
  view.setMeasuredRate(GetParam().rate);
  View::StatisticsText statistics;
  view.composeStatistics(*view.context(false, false), &statistics);
  EXPECT_TRUE(statistics.graded);
  EXPECT_STREQ(statistics.grade, GetParam().grade);
  EXPECT_TRUE(statistics.color.EqualsWithin(GetParam().color, 1e-6f));
}

// One rate inside each band, with two for A+. A rate as low as 0.05 gets "?" and not "F". Red
// covers "?", F and D, yellow covers C and B, and green covers A and A+.
INSTANTIATE_TEST_SUITE_P(Rates, StatisticsGradeTest,
                         ::testing::Values(GradeRow{0.05f, "?", kRed}, GradeRow{3.9f, "F", kRed},
                                           GradeRow{5.0f, "D", kRed}, GradeRow{8.0f, "C", kYellow},
                                           GradeRow{12.0f, "B", kYellow}, GradeRow{16.0f, "A", kGreen},
                                           GradeRow{17.5f, "A+", kGreen}, GradeRow{20.0f, "A+", kGreen}));

// " [Build: v4.5.0.0, " then __DATE__ ", " __TIME__ and "]" at the end.
const std::regex kBuildStamp(R"( \[Build: v4\.5\.0\.0, [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}, [0-9]{2}:[0-9]{2}:[0-9]{2}\]$)");

TEST_F(PassWorld, StatisticsTextOfAGradedFrame) {
  universe->GetRootClock()->SetTime(1.5f);
  // The target rate is the inverse of the period: 1 / 0.05 s = 20 fps.
  view.setFramePeriod(0.05f);
  view.setMeasuredRate(16.0f);
  View::StatisticsText statistics;
  view.composeStatistics(*view.context(false, false), &statistics);
  const std::string text = statistics.text;
  // rfind with position 0 can match only at the start, so this is a prefix test. The time is
  // padded to five characters: " 1.50" here and "12.00" below.
  EXPECT_EQ(text.rfind("[Time:  1.50 s] [Rate: 16.00 fps] [Target: 20.00 fps] [Grade: A] [SW] [Build: ", 0), 0u)
      << text;
  EXPECT_TRUE(std::regex_search(text, kBuildStamp)) << text;

  target.SetAnswer("IsHardwareAccelerated", 1);
  // Three digits before the point do not fit the usual width, so the field grows. The value is
  // rounded to 123.46.
  view.setMeasuredRate(123.456f);
  universe->GetRootClock()->SetTime(12.0f);
  view.composeStatistics(*view.context(false, false), &statistics);
  EXPECT_EQ(std::string(statistics.text).rfind("[Time: 12.00 s] [Rate: 123.46 fps] [Target: 20.00 fps] [Grade: A+] [HW]", 0),
            0u)
      << statistics.text;
}

// A stopped clock together with frame flag 2 replaces the rate and the grade by placeholders,
// although the rate of 16 would earn an A.
TEST_F(PassWorld, StatisticsUngradedWhileAnOutsideHandlerHoldsAStoppedClock) {
  universe->GetRootClock()->setRunning(false);
  view.setMeasuredRate(16.0f);
  View::StatisticsText statistics;
  view.composeStatistics(*view.context(false, true), &statistics);
  EXPECT_FALSE(statistics.graded);
  EXPECT_STREQ(statistics.grade, "__");
  EXPECT_NE(std::string(statistics.text).find("[Rate: __.__ fps]"), std::string::npos) << statistics.text;
  EXPECT_NE(std::string(statistics.text).find("[Grade: __]"), std::string::npos);
  // The colour is 227, 185, 35 out of 255 for a view that is not active. The active view below
  // gets 190, 231, 36.
  EXPECT_TRUE(statistics.color.EqualsWithin(RgbaColor(0.8901961f, 0.7254902f, 0.13725491f, 1.0f), 1e-6f));
  view.MarkActive();
  view.composeStatistics(*view.context(false, true), &statistics);
  EXPECT_TRUE(statistics.color.EqualsWithin(RgbaColor(0.74509805f, 0.90588236f, 0.14117648f, 1.0f), 1e-6f));

  universe->GetRootClock()->setRunning(true);
  // The flag is still set, so the running clock alone brings the grade back.
  view.composeStatistics(*view.context(false, true), &statistics);
  EXPECT_TRUE(statistics.graded) << "a running clock grades";
}

TEST_F(PassWorld, TheStatisticsLineIsDrawnWithItsFlag) {
  if (!view.hasStatisticsLine()) GTEST_SKIP() << "no font for the text lines";
  view.frame();
  // A baseline from a frame without the flag, so other bitmaps in the frame do not disturb the
  // count.
  const int before = target.countOf("DrawBitmap");
  view.SetCameraRenderFlags(View::kRenderFlagStatistics);
  view.frame();
  EXPECT_EQ(target.countOf("DrawBitmap"), before + 1);
}

// --- camera label and tripod -----------------------------------------------------------------------

TEST_F(PassWorld, CameraLabelTexts) {
  EXPECT_STREQ(view.cameraLabelText(), "Main") << "a user camera's name";
  Camera builtIn;  // outside every section
  Transform eye;
  builtIn.SetTransform(&eye);
  view.SetCamera(&builtIn);
  // The index is the view kind. The value 4 is past the named ones and must still give a text.
  const char* names[] = {"Top", "Front", "Right", "Perspective", "Unknown"};
  for (int kind = 0; kind < 5; ++kind) {
    builtIn.setViewKind(kind);
    EXPECT_STREQ(view.cameraLabelText(), names[kind]);
  }
  // The view goes back to the fixture's camera before the local one disappears. The transform is
  // then detached because it was declared later and is destroyed before the camera that points at
  // it.
  view.SetCamera(camera);
  builtIn.SetTransform(nullptr);
}

// The colours set just before each overlay line (a line is BeginLines).
std::vector<std::vector<double>> lineColours(const RecordingRenderer& target) {
  // A colour stays in force until the next SetColor, so lines drawn in a row share it. A line
  // before the first SetColor yields an empty entry.
  std::vector<std::vector<double>> colours;
  std::vector<double> last;
  for (const RecordedCall& call : target.calls()) {
    if (call.name == "SetColor") last = call.arguments;
    if (call.name == "BeginLines") colours.push_back(last);
  }
  return colours;
}

TEST_F(PassWorld, TheTripodLeavesOutTheAxisAlongTheLineOfSight) {
  if (!view.hasStatisticsLine()) GTEST_SKIP() << "no font for the label";
  Camera builtIn;
  Transform eye;
  eye.SetPosition({0.0f, 0.0f, 50.0f});
  builtIn.SetTransform(&eye);
  builtIn.SetRenderMode(2);
  view.SetCamera(&builtIn);
  view.MarkActive();
  view.SetCameraRenderFlags(View::kRenderFlagCameraLabel);
  // Frame flag 2 is clear: a camera outside the sections shows its label and tripod without it,
  // unlike the user camera in the next test.
  view.frame();
  using Colour = std::vector<double>;
  // x is red, y green and z blue. The unrotated camera looks down -z, so the z axis would shrink
  // to a point and is left out.
  EXPECT_EQ(lineColours(target), (std::vector<Colour>{{1, 0, 0, 1}, {0, 1, 0, 1}})) << "x and y; z points at the eye";
  EXPECT_GE(target.countOf("BeginTriangleFan"), 1) << "the active view's label box";

  // Turned a quarter about y: x now points along the line of sight.
  Rotation quarter;
  // The turn takes the viewing direction from -z to -x, so now x is left out and y and z remain.
  quarter.SetAxisAngle({0.0f, 1.0f, 0.0f}, 1.5707964f);
  eye.SetOrientation(quarter);
  target.clearCalls();
  view.frame();
  EXPECT_EQ(lineColours(target), (std::vector<Colour>{{0, 1, 0, 1}, {0, 0, 1, 1}}));

  view.SetCamera(camera);
  builtIn.SetTransform(nullptr);
}

// The two lines are the tripod axes that remain for a camera looking along z.
TEST_F(PassWorld, AUserCameraShowsNoLabelWithoutFrameFlag2) {
  view.SetCameraRenderFlags(View::kRenderFlagCameraLabel);
  view.frame(false);
  EXPECT_EQ(target.countOf("BeginLines"), 0);
  view.frame(true);
  EXPECT_EQ(target.countOf("BeginLines"), 2);
}

// --- progress bar ----------------------------------------------------------------------------------

TEST(ProgressBarTest, ItsRectanglesAndNoBarOnLowViews) {
  // Coordinates run from -1 to 1 across the view. At 640 x 100 the background is 300 pixels wide
  // (300 / 640 = 0.46875 each side) and 12 high (0.24). The done part is inset by 2 pixels,
  // 0.00625 across and 0.04 down, and at half progress it ends at 0.
  View::ProgressBarLayout bar;
  EXPECT_FALSE(View::progressBarLayout(640, 50, 0.5f, &bar)) << "12 / 50 > 0.2";
  EXPECT_TRUE(View::progressBarLayout(640, 60, 0.5f, &bar)) << "12 / 60 is not above 0.2";
  ASSERT_TRUE(View::progressBarLayout(640, 100, 0.5f, &bar));
  const float background[4] = {-0.46875f, -0.52f, 0.46875f, -0.28f};
  const float done[4] = {-0.4625f, -0.48f, 0.0f, -0.32f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(bar.background[i], background[i], 1e-6f) << i;
    EXPECT_NEAR(bar.done[i], done[i], 1e-6f) << i;
  }
  EXPECT_TRUE(bar.hasDone);
  ASSERT_TRUE(View::progressBarLayout(200, 100, 0.0f, &bar));
  // 300 pixels on a width of 200 would reach 1.5 to each side, so the limit of 0.8 applies.
  EXPECT_FLOAT_EQ(bar.background[0], -0.8f) << "never wider than 0.8 each side";
  EXPECT_FALSE(bar.hasDone) << "nothing done yet";
  // A view without width is refused.
  EXPECT_FALSE(View::progressBarLayout(0, 100, 0.5f, &bar));
}

// The tracer exists but has not been started. Asking for the bar must then leave the target
// untouched, without even a change of state.
TEST_F(PassWorld, AnIdleTracerShowsNoProgressBar) {
  ASSERT_NE(manager->GetOrCreateRayTracer(&view), nullptr);
  target.clearCalls();
  view.DrawProgressBar(true);
  EXPECT_TRUE(target.calls().empty());
}

// --- render mode 6 ---------------------------------------------------------------------------------

TEST_F(PassWorld, Mode6PaintsTheFallbackFrameInTheWorldRenderMode) {
  group->setPublicRenderMode(0);  // world render mode 2
  addMesh("A", {0.0f, 0.0f, 0.0f});
  camera->SetRenderMode(6);
  view.PaintWindow(false, false, nullptr);
  EXPECT_TRUE(log.empty()) << "no tracer yet: nothing to paint";

  // The fallback needs a tracer to exist, but not to have produced anything.
  ASSERT_NE(manager->GetOrCreateRayTracer(&view), nullptr);
  view.PaintWindow(false, false, nullptr);
  // AntialiasMode 0 while the fallback is drawn: smoothed lines as well.
  EXPECT_EQ(drawnNames(), (std::vector<std::string>{"A", "A~"}));
  ASSERT_FALSE(log.empty());
  // The camera is switched to the world render mode for the fallback and back afterwards. The log
  // shows the mode during the draw, the next line the mode after it.
  EXPECT_EQ(log[0].cameraMode, 2) << "drawn in the world render mode";
  EXPECT_EQ(camera->renderMode(), 6) << "the camera is back in mode 6";
  EXPECT_EQ(view.presentedMode(), 6);
  // Counts both paints, so the first one, without a tracer, did not present.
  EXPECT_EQ(target.countOf("Present"), 1);
}

TEST_F(PassWorld, Mode6RedrawStartsTheTracerFromASnapshot) {
  group->setPublicRenderMode(0);
  LoggedMesh* traced = addMesh("traced", {0.0f, 0.0f, 0.0f});
  addMesh("other", {1.0f, 0.0f, 0.0f});
  // Mode 6 needs the first bit and the snapshot the second. "other" has neither and is therefore
  // missing from the snapshot.
  traced->setDrawState(SpatialNode::kDrawStateTraced | SpatialNode::kDrawStateTracedShape);
  camera->SetRenderMode(6);
  ASSERT_EQ(view.Render(false, false, false), kOk);

  // GetRayTracer does not create one, so a result here means that Render() did.
  RayTracer* tracer = manager->GetRayTracer(&view);
  ASSERT_NE(tracer, nullptr);
  EXPECT_EQ(tracer->width(), kWidth);
  EXPECT_EQ(tracer->height(), kHeight);
  EXPECT_EQ(tracer->camera(), camera);
  EXPECT_EQ(tracer->state(), kTracerIdle) << "the stand-in tracer stays idle";
  EXPECT_EQ(view.rayTracePasses(), 1);
  EXPECT_TRUE(view.rebuildsDepth());
  // The snapshot frame draws only what the tracer renders as surfaces,
  // with AntialiasMode 0.
  EXPECT_EQ(drawnNames(), (std::vector<std::string>{"traced", "traced~"}));
  EXPECT_EQ(log[0].cameraMode, 2);
  EXPECT_EQ(camera->renderMode(), 6);
  EXPECT_EQ(target.countOf("Present"), 0) << "a window view's redraw does not present";

  // The paint then shows the fallback: everything, in the world render mode.
  log.clear();
  view.PaintWindow(false, false, nullptr);
  // The fallback ignores the traced bits, so "other" appears too. The opaque pass comes first and
  // the smoothed lines follow in the same order.
  EXPECT_EQ(drawnNames(), (std::vector<std::string>{"traced", "other", "traced~", "other~"}));
  EXPECT_EQ(view.presentedMode(), 6);
  // Both the snapshot and the fallback switch the camera to AntialiasMode 0 while they draw, and
  // the camera must get its own setting back.
  EXPECT_EQ(camera->antialiasMode(), 2) << "restored";
}

struct BudgetRow {
  int timeSlice;
  int requested;
  int expected;
};

class TraceBudgetTest : public PassWorld, public ::testing::WithParamInterface<BudgetRow> {};

TEST_P(TraceBudgetTest, RedrawsAreHeldToOneSecond) {
  // The slice is a property of the section, in milliseconds, so it is set on the group and read
  // through the view.
  ASSERT_EQ(group->SetInt(kPropertyTraceTimeSlice, 0, GetParam().timeSlice), kOk);
  EXPECT_EQ(view.traceBudget(GetParam().requested), GetParam().expected);
}

// With no request the slice is used but held to 1000, even for the largest int. The image budget
// is a request of its own: it gives 30000 although the slice is 5000, and the one-second limit
// does not apply to it.
INSTANTIATE_TEST_SUITE_P(Rows, TraceBudgetTest,
                         ::testing::Values(BudgetRow{500, 0, 500}, BudgetRow{200, 0, 200},
                                           BudgetRow{5000, 0, 1000}, BudgetRow{2147483647, 0, 1000},
                                           BudgetRow{5000, View::kImageTraceBudgetMs, 30000}));

}  // namespace
}  // namespace kestrane
