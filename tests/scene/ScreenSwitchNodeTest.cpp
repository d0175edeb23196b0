/*
 * Checks how a camera anchor and a screen switch node keep transforms under the cursor at chosen
 * depths, and how the node stores its entries. The record tests feed in counts and references that
 * may disagree with the bytes. The anchor tests build a universe whose fake render manager
 * supplies the view and the active camera. There Evaluate takes the cursor, the camera and the
 * anchored transforms and writes the switch node's own transform and its entries. Entry i belongs
 * to anchored transform i, so the two lists have to stay in step, also when an object is deleted.
 */
#include "scene/ScreenSwitchNode.h"

#include "render/RecordingRenderer.h"
#include "scene/Camera.h"
#include "scene/CameraAnchor.h"
#include "scene/Transform.h"
#include "tests/scene/SceneTestSupport.h"
#include "world/CursorObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

constexpr int kViewWidth = 200;
constexpr int kViewHeight = 100;

class SizedRenderer : public RecordingRenderer {
 public:
  void GetViewport(PixelRect* outRect) override { *outRect = {0, 0, kViewWidth, kViewHeight}; }
  int GetWidth() override { return kViewWidth; }
  int GetHeight() override { return kViewHeight; }
};

// A render manager with an active view of 200 x 100 pixels (or none).
class ViewRenderManager : public FakeRenderManager {
 public:
  // Clearing withView takes away the renderer and sets the view size to zero together, as if no
  // view were active.
  Renderer* activeViewRenderer() override { return withView ? &target : nullptr; }
  void activeViewportSize(int* outWidth, int* outHeight) override {
    *outWidth = withView ? kViewWidth : 0;
    *outHeight = withView ? kViewHeight : 0;
  }
  bool withView = true;
  SizedRenderer target;
};

// The universe owns the manager it gets from here. The raw pointers kept in the factory let a test
// change the view and the camera later, and are valid only as long as the universe keeps that
// manager.
class ViewMemberFactory : public SceneMemberFactory {
 public:
  std::unique_ptr<RenderManagerInterface> createRenderManager(Universe&, OverlayHandler*) override {
    auto manager = std::make_unique<ViewRenderManager>();
    view = manager.get();
    renderManager = manager.get();
    return manager;
  }
  ViewRenderManager* view = nullptr;
};

// --- record --------------------------------------------------------------------------------------

// Body: node body, entry count, factors. Links: transform, count, entries.
struct SwitchRecord {
  // The stored counts are kept apart from the numbers of items really written, so a row can
  // describe a record whose count is wrong.
  int bodyCount = 2;
  int bodyFactors = 2;
  int linkCount = 2;
  int linkRefs = 2;
  // With -1 no reference is spoiled, since the loop index starts at 0.
  int firstBadRef = -1;  // index of an entry reference that does not resolve
  std::uint8_t flags = 0x00;
};

struct SwitchRecordRow {
  const char* name;
  SwitchRecord record;
  ResultCode bodyResult;
  ResultCode linksResult;
  int resolved;  // entry slots that hold a transform afterwards
};

// GoogleTest finds this by argument lookup and prints the row's name instead of its raw bytes.
void PrintTo(const SwitchRecordRow& row, std::ostream* os) { *os << row.name; }

class SwitchRecordTest : public testing::TestWithParam<SwitchRecordRow> {
 protected:
  void SetUp() override {
    // The position in this list is the reference number: 0 is the node's own transform, and 1 and
    // 2 are the entries.
    table.objects = {&own, &first, &second};
    node.SetOwner(&table);
  }
  void TearDown() override { node.Detach(); }

  static Bytes body(const SwitchRecord& r) {
    RecordBuilder b;
    appendNodeBody(&b, 4, 5, 0, r.flags);
    b.I32(r.bodyCount);
    // The factors are 0.5, 1.5 and so on, which is where the 1.5 expected for entry 1 comes from.
    for (int i = 0; i < r.bodyFactors; ++i) b.F32(0.5f + static_cast<float>(i));
    return b.Build();
  }
  static Bytes links(const SwitchRecord& r) {
    RecordBuilder b;
    b.I32(0).I32(r.linkCount);
    // Entry references start at 1 because 0 is the node's own transform. 99 lies past the table
    // and can't resolve.
    for (int i = 0; i < r.linkRefs; ++i) b.I32(i == r.firstBadRef ? 99 : 1 + i);
    return b.Build();
  }

  RefTable table;
  Transform own;
  Transform first;
  Transform second;
  ScreenSwitchNode node;
};

TEST_P(SwitchRecordTest, CountsAndReferencesAreChecked) {
  const SwitchRecordRow& row = GetParam();
  VersionedReader bodyReader(body(row.record), 4, 5, 0);
  ASSERT_EQ(node.ReadBody(bodyReader), row.bodyResult);
  EXPECT_TRUE(node.isVisible()) << "visible whatever the flag byte says";
  // A rejected body must leave no entries behind, and there is then nothing for the links to fill.
  if (row.bodyResult != kOk) {
    EXPECT_EQ(node.entryCount(), 0);
    return;
  }
  // The body fixes the number of entries and their factors. The links only fill in the transforms,
  // so their own count has to agree with it.
  ASSERT_EQ(node.entryCount(), row.record.bodyCount);
  EXPECT_FLOAT_EQ(node.depthFactor(1), 1.5f);
  VersionedReader linkReader(links(row.record), 4, 5, 0);
  EXPECT_EQ(node.ReadLinks(linkReader), row.linksResult);
  int resolved = 0;
  for (int i = 0; i < node.entryCount(); ++i) resolved += node.entryTransform(i) != nullptr ? 1 : 0;
  EXPECT_EQ(resolved, row.resolved);
  // An index past the entries gives null, so callers can probe without checking the count first.
  EXPECT_EQ(node.entryTransform(5), nullptr);
}

// A count of 1000 needs 4000 bytes of factors where 8 follow, so it is refused. A wrong link count
// fails before any entry is filled. References are resolved one at a time and not rolled back, so
// when the second fails the first stays and one slot is set.
INSTANTIATE_TEST_SUITE_P(
    Rows, SwitchRecordTest,
    testing::Values(SwitchRecordRow{"Good", {}, kOk, kOk, 2},
                    SwitchRecordRow{"CountBeyondBytes", {1000, 2, 2, 2, -1, 0}, kReadFailed, kOk, 0},
                    SwitchRecordRow{"NegativeCount", {-1, 0, 0, 0, -1, 0}, kReadFailed, kOk, 0},
                    SwitchRecordRow{"LinkCountDiffers", {2, 2, 3, 3, -1, 0}, kOk, kReadFailed, 0},
                    SwitchRecordRow{"LinkCountBeyondBytes", {2, 2, 2, 1, -1, 0}, kOk, kReadFailed, 0},
                    SwitchRecordRow{"FirstReferenceFails", {2, 2, 2, 2, 0, 0}, kOk, kReadFailed, 0},
                    SwitchRecordRow{"SecondReferenceFails", {2, 2, 2, 2, 1, 0}, kOk, kReadFailed, 1}),
    [](const testing::TestParamInfo<SwitchRecordRow>& info) { return std::string(info.param.name); });

TEST(ScreenSwitchNodeTest, RoundTripKeepsEntriesAndStoresNoName) {
  RefTable table;
  Transform own;
  Transform entry;
  table.objects = {&own, &entry};
  ScreenSwitchNode source;
  source.SetOwner(&table);
  // The name is set only to show that it is lost: the copy comes back with none.
  source.SetName("Cursor");
  source.SetTransform(&own);
  ASSERT_TRUE(source.AddEntry(&entry, 0.25f));
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(source.WriteBody(writer), kOk);
  ASSERT_EQ(source.WriteLinks(writer), kOk);

  ScreenSwitchNode copy;
  copy.SetOwner(&table);
  VersionedReader reader(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(copy.ReadBody(reader), kOk);
  ASSERT_EQ(copy.ReadLinks(reader), kOk);
  EXPECT_EQ(copy.name(), nullptr);
  EXPECT_EQ(copy.transform(), &own);
  ASSERT_EQ(copy.entryCount(), 1);
  EXPECT_EQ(copy.entryTransform(0), &entry);
  EXPECT_FLOAT_EQ(copy.GetFloat(kPropertyDepthFactor, 0), 0.25f);
  // The factor has one element per entry, while the cursor position is a single value however many
  // entries there are.
  EXPECT_EQ(copy.PropertyElementCountOf(kPropertyDepthFactor), 1);
  EXPECT_EQ(copy.PropertyElementCountOf(kPropertyCursorPosition), 1);
  copy.Detach();
  source.Detach();
}

TEST(ScreenSwitchNodeTest, PropertiesAndMarks) {
  ScreenSwitchNode node;
  Transform a;
  Transform b;
  node.AddEntry(&a, 1.0f);
  node.AddEntry(&b, 2.0f);
  EXPECT_EQ(node.SetFloatAt(kPropertyDepthFactor, 1, 0, 0.5f), kOk);
  EXPECT_FLOAT_EQ(node.depthFactor(1), 0.5f);
  // With two entries the valid indices are 0 and 1. Index 2 is refused and the list doesn't grow.
  EXPECT_EQ(node.SetFloatAt(kPropertyDepthFactor, 2, 0, 0.5f), kFailed) << "past the entries";
  EXPECT_TRUE(node.IsPropertyWritable(kPropertyDepthFactor));
  EXPECT_FALSE(node.IsPropertyWritable(kPropertyCursorPosition));
  EXPECT_FALSE(node.SecondPropertyTest(kPropertyCursorPosition));
  EXPECT_EQ(node.PropertyType(kPropertyCursorPosition), ValueType::kVector2);
  // Marks are kept per element, so marking factor 1 leaves factor 0 unmarked.
  node.MarkProperty(kPropertyDepthFactor, 1);
  EXPECT_FALSE(node.IsPropertyMarked(kPropertyDepthFactor, 0));
  EXPECT_TRUE(node.IsPropertyMarked(kPropertyDepthFactor, 1));
  node.UnmarkProperty(kPropertyDepthFactor, 1);
  EXPECT_FALSE(node.IsPropertyMarked(kPropertyDepthFactor, 1));
  EXPECT_FALSE(node.AllowsPositionChange());
  EXPECT_EQ(node.GetExactBoundingSphere(), nullptr);
  EXPECT_TRUE(node.IsKindOf(kClassShapeNode));
  // The transforms outlive this call, so their user count can show that the node has let go of
  // them.
  node.Detach();
  EXPECT_EQ(a.userCount(), 0) << "the node left its entries";
}

// --- in a universe -------------------------------------------------------------------------------

class AnchorTest : public testing::Test {
 protected:
  void SetUp() override {
    // The factory must be in place before Initialize, because the setup below needs the render
    // manager it creates.
    universe.setMemberFactory(&factory);
    ASSERT_EQ(universe.Initialize(), kOk);
    camera = made<Camera>();
    eye = made<Transform>();
    own = made<Transform>();
    camera->SetTransform(eye);
    camera->SetOrthographic(false);
    camera->SetNearDistance(1.0f);
    eye->SetPositionXyz(0.0f, 0.0f, 10.0f);
    // Evaluate only does its work while the anchor's camera is the one the view shows.
    factory.view->shown = camera;

    node = made<ScreenSwitchNode>();
    node->SetTransform(own);
    for (int i = 0; i < 3; ++i) {
      entries[i] = made<Transform>();
      node->AddEntry(entries[i], 1.0f);
      anchored[i] = made<Transform>();
      // The anchored transforms get x = 0, 1, 2 and z = -5, -10, -15. The different x values would
      // show up if the anchor copied more than the depth.
      anchored[i]->SetPositionXyz(static_cast<float>(i), 0.0f, -5.0f * static_cast<float>(i + 1));
    }
    anchor = made<CameraAnchor>();
    // All links are made before RegisterDependencies, which the dependant counts in GraphAnswers
    // rely on.
    anchor->setScreenSwitchNode(node);
    for (Transform* t : anchored) anchor->addAnchoredTransform(t);
    anchor->SetCamera(camera);
    anchor->RegisterDependencies();
    // In the view of 200 x 100 this is left of the middle and, with y counted from the top, below
    // it.
    cursor()->SetPosition(80, 60, nullptr);
  }
  // Whatever a test left is deleted through the universe, nodes first.
  void TearDown() override {
    // The fake manager must not keep pointing at a camera that is about to be deleted.
    factory.view->shown = nullptr;
    // Deleting one object can take others with it, such as a camera's transform. The links read
    // null for those that have gone, so nothing is deleted twice.
    for (auto& link : made_) {
      ObjectBase* object = link->target();
      if (object == nullptr || !object->IsSceneNode()) continue;
      universe.DeleteNode(object);
    }
    for (auto& link : made_) {
      ObjectBase* object = link->target();
      if (object == nullptr || !object->IsSpatialNode()) continue;
      universe.DeleteVisualItem(object, false);
    }
    for (auto& link : made_) {
      // After the first two passes only the transforms are left.
      if (ObjectBase* object = link->target()) universe.DeleteAttribute(object);
    }
  }

  template <typename T>
  T* made() {
    T* object = new T;
    object->SetOwner(&universe);
    // The link only watches the object. Deleting it is left to the universe in TearDown.
    made_.push_back(std::make_unique<ObjectLink>(object));
    return object;
  }

  CursorObject* cursor() { return universe.GetCursor()->asCursorObject(); }

  // Where the line from the eye through c meets the plane z = depth.
  static Vector3 onViewingLine(const Vector3& eyePosition, const Vector3& c, float depth) {
    const Vector3 direction = c.minus(eyePosition);
    // Scales the direction until its z part covers the distance to the plane. With the eye at 10,
    // c at 9 and a depth of -5 the factor is -15 / -1 = 15. The point c must not be level with the
    // eye in z, or this divides by zero.
    return eyePosition.plus(direction.times((depth - eyePosition.z) / direction.z));
  }

  // Declared before the universe and so destroyed after it, because the universe holds a pointer
  // to it.
  ViewMemberFactory factory;
  Universe universe{false, false};
  std::vector<std::unique_ptr<ObjectLink>> made_;
  Camera* camera = nullptr;
  Transform* eye = nullptr;
  Transform* own = nullptr;
  ScreenSwitchNode* node = nullptr;
  CameraAnchor* anchor = nullptr;
  Transform* entries[3] = {};
  Transform* anchored[3] = {};
};

TEST_F(AnchorTest, CursorPositionIsAFractionOfTheView) {
  // Cursor pixels count from the top and the fraction from the bottom, so the top left corner
  // gives 0, 1. The cursor at 50, 75 gives 50 / 200 = 0.25 and 1 - 75 / 100 = 0.25.
  cursor()->SetPosition(0, 0, nullptr);
  Vector2 at;
  ASSERT_EQ(node->GetVector2(kPropertyCursorPosition, 0, &at), kOk);
  EXPECT_FLOAT_EQ(at.x, 0.0f);
  EXPECT_FLOAT_EQ(at.y, 1.0f);
  cursor()->SetPosition(50, 75, nullptr);
  EXPECT_TRUE(node->CursorPosition().Equals({0.25f, 0.25f}));
  // Without a view the size is zero and there is nothing to divide by, so the answer is 0, 0.
  factory.view->withView = false;
  EXPECT_TRUE(node->CursorPosition().Equals({0.0f, 0.0f}));
}

TEST_F(AnchorTest, EntriesFollowTheCursorAtTheirAnchoredDepth) {
  // The third entry then ignores its anchored depth of -15, while the first two keep the factor 1
  // and reach -5 and -10.
  node->setDepthFactor(2, 0.0f);
  ASSERT_EQ(anchor->Evaluate(), kOk);
  Vector3 c;
  ASSERT_TRUE(camera->PixelToWorldOnRenderer(80.0f, 60.0f, factory.view->target, &c));
  EXPECT_NEAR(c.z, 9.0f, 1e-4f) << "on the near plane";
  // The switch node's own transform goes to the cursor's point on the near plane, and the entries
  // lie on the line behind it.
  EXPECT_TRUE(own->GetPosition().Equals(c));
  for (int i = 0; i < 2; ++i) {
    const Vector3 expected = onViewingLine(eye->GetPosition(), c, -5.0f * static_cast<float>(i + 1));
    const Vector3 got = entries[i]->GetPosition();
    EXPECT_NEAR(got.x, expected.x, 1e-4f) << i;
    EXPECT_NEAR(got.y, expected.y, 1e-4f) << i;
    EXPECT_NEAR(got.z, expected.z, 1e-4f) << i;
  }
  const Vector3 still = entries[2]->GetPosition();
  EXPECT_NEAR(still.z, c.z, 1e-4f) << "factor 0 sits on the near plane";
  EXPECT_NEAR(still.x, c.x, 1e-4f);
  // Moving the camera turns the entries with it.
  Rotation turned;
  turned.SetEulerAngles(0.0f, 0.3f, 0.0f);
  eye->SetOrientation(turned);
  ASSERT_EQ(anchor->Evaluate(), kOk);
  EXPECT_TRUE(entries[0]->rotation().Equals(turned));
  EXPECT_TRUE(own->rotation().Equals(turned));
}

TEST_F(AnchorTest, NothingMovesWithoutTheActiveCameraOrAView) {
  // The change counter would reveal even a write of the same value, which comparing positions
  // would miss.
  const std::int32_t before = entries[0]->changeCounter();
  factory.view->shown = nullptr;
  EXPECT_EQ(anchor->Evaluate(), kNothingDone);
  factory.view->shown = camera;
  factory.view->withView = false;
  EXPECT_EQ(anchor->Evaluate(), kNothingDone);
  EXPECT_EQ(entries[0]->changeCounter(), before);
  EXPECT_TRUE(own->GetPosition().Equals({0.0f, 0.0f, 0.0f}));
}

TEST_F(AnchorTest, GraphAnswers) {
  // Two inputs come before the anchored transforms, which start at index 2; with three of them
  // that makes five. The outputs are the switch node's own transform followed by the three
  // entries, four in all.
  EXPECT_EQ(anchor->GetInputCount(), 5);
  ObjectBase* object = nullptr;
  PropertyId id = 0;
  anchor->GetInput(1, &object, &id);
  EXPECT_EQ(object, eye);
  // The eye counts with position and orientation, because turning the camera moves the entries. An
  // anchored transform counts only with its position.
  EXPECT_EQ(id, kPropertyTransformPositionOrientation);
  anchor->GetInput(3, &object, &id);
  EXPECT_EQ(object, anchored[1]);
  EXPECT_EQ(id, kPropertyTransformPosition);
  EXPECT_EQ(anchor->GetInputOrder(0), 1000000);
  EXPECT_EQ(anchor->GetInputOrder(2), 1999);
  EXPECT_EQ(anchor->GetOutputCount(), 4);
  anchor->GetOutput(0, &object, &id);
  EXPECT_EQ(object, own);
  anchor->GetOutput(3, &object, &id);
  EXPECT_EQ(object, entries[2]);
  // ReadsProperty answers true for the switch node but false for the camera and the anchored
  // transform, although the latter is among the inputs.
  EXPECT_FALSE(anchor->ReadsProperty(camera, kAnyProperty));
  EXPECT_FALSE(anchor->ReadsProperty(anchored[0], kAnyProperty));
  EXPECT_TRUE(anchor->ReadsProperty(node, kAnyProperty));
  EXPECT_EQ(eye->inputDependantCount(), 1);
  EXPECT_EQ(entries[1]->outputDependantCount(), 1);
}

TEST_F(AnchorTest, DeletingAnAnchoredTransformRenumbersTheEntries) {
  Transform* third = entries[2];
  // A link can be asked after the deletion whether its object still exists; the raw pointer in
  // entries[1] must not be used then.
  ObjectLink entryGone(entries[1]);
  universe.DeleteAttribute(anchored[1]);
  EXPECT_FALSE(entryGone.isBound()) << "the entry's transform is deleted";
  ASSERT_EQ(anchor->anchoredCount(), 2);
  // Both lists close the gap, so the former third anchored transform and the former third entry
  // are again a pair, now at index 1.
  EXPECT_EQ(anchor->anchoredTransform(1), anchored[2]);
  ASSERT_EQ(node->entryCount(), 2);
  EXPECT_EQ(node->entryTransform(1), third) << "entry 2 became entry 1; entry 1's transform is gone";
  EXPECT_EQ(anchor->GetInputCount(), 4);
  ASSERT_EQ(anchor->Evaluate(), kOk);
}

TEST_F(AnchorTest, DeletingTheCameraLeavesTheAnchorIdle) {
  // The fake manager would otherwise still show the deleted camera.
  factory.view->shown = nullptr;
  ObjectLink eyeAlive(eye);
  universe.DeleteVisualItem(camera, false);
  EXPECT_EQ(anchor->camera(), nullptr);
  // Without a camera the anchor reports no inputs at all, even though its three anchored
  // transforms are still there.
  EXPECT_EQ(anchor->GetInputCount(), 0);
  EXPECT_EQ(anchor->Evaluate(), kNothingDone);
  EXPECT_FALSE(eyeAlive.isBound()) << "the camera's transform went with it";
}

TEST_F(AnchorTest, AnEntryTransformUsedAsANodesOwnGoesAsAnEntryOnly) {
  // The entry's transform places a follower; deleting the follower's
  // transform drops that entry and leaves the switch node's own transform.
  ShapeNode* follower = made<ShapeNode>();
  follower->SetTransform(entries[0]);
  // The anchor goes first, so that what follows is only the reaction of the switch node and the
  // follower to the loss of the transform.
  universe.DeleteNode(anchor);
  universe.DeleteAttribute(entries[0]);
  EXPECT_EQ(follower->transform(), nullptr);
  EXPECT_EQ(node->transform(), own);
  ASSERT_EQ(node->entryCount(), 2);
  // The remaining entries move down by one, so the former entry 1 is now entry 0.
  EXPECT_EQ(node->entryTransform(0), entries[1]);
}

TEST_F(AnchorTest, DeletingTheSwitchNodeTakesTheAnchorAndTheEntries) {
  ObjectLink anchorAlive(anchor);
  ObjectLink entryAlive(entries[1]);
  // The anchor can't work without its switch node and is deleted with it.
  universe.DeleteVisualItem(node, false);
  EXPECT_FALSE(anchorAlive.isBound());
  // Outside interaction nothing is queued: the entry stays with the world's
  // lists, which delete it when they go.
  ASSERT_TRUE(entryAlive.isBound());
  // No users are left, which shows that the deleted node has released the entry.
  EXPECT_EQ(entries[1]->userCount(), 0);
}

}  // namespace
}  // namespace kestrane::test

namespace kestrane::test {
namespace {

TEST_F(AnchorTest, TheLabelSitsBesideTheCursor) {
  node->SetLabelText("Here");
  // The label is drawn from a raster of its text, so a machine without a usable font skips the
  // test instead of failing it.
  if (node->labelRaster() == nullptr) GTEST_SKIP() << "no font to rasterise the label";
  RenderContext context;  // no camera: the cursor places the label
  SizedRenderer& target = factory.view->target;
  target.clearCalls();
  node->DrawLabel(context, target);
  // Without this flag the loop would pass when no bitmap was drawn at all.
  bool found = false;
  for (const RecordedCall& call : target.calls()) {
    if (call.name != "DrawBitmap") continue;
    // width, height, origins, bits, then the position.
    ASSERT_GE(call.arguments.size(), 8u);
    // The label starts 5 pixels right of the cursor and 5 above it, converted from pixels to the
    // range -1 to 1. That gives 85 * 2 / 200 - 1 = -0.15 across.
    EXPECT_NEAR(call.arguments[5], (80.0 + 5.0) * 2.0 / kViewWidth - 1.0, 1e-6);
    // The sign is turned because pixels count downwards: -(55 * 2 / 100 - 1) = -0.1.
    EXPECT_NEAR(call.arguments[6], -((60.0 - 5.0) * 2.0 / kViewHeight - 1.0), 1e-6);
    found = true;
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace kestrane::test
