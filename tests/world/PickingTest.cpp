// Picking on real OpenGL (EGL surfaceless, llvmpipe): the picking cache
// draws the world in selection mode through the render manager's picking
// device, and the view answers the nearest hit and the hit list.
#include "world/PickingCache.h"

#include "render/PickingGlRenderer.h"
#include "scene/ScreenNode.h"
#include "scene/Transform.h"
#include "tests/render/GlTestSupport.h"
#include "tests/support/TestPicture.h"
#include "tests/world/InputTestWorld.h"
#include "tests/world/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrane::test {
namespace {

// The view is 2 units high on 64 pixels, so one unit spans 32 pixels and x lands in column (x + 1)
// * 32: a quad edge at -0.5 falls on column 16, one at -0.9 on column 3.2. The pixel coordinates
// in the tests below follow from this, so changing the size moves every expected hit.
constexpr int kSize = 64;

// A square in the xy plane at depth z (world units; the camera looks down
// -z from the origin with a view 2 units high).
class Quad : public GroupNode {
 public:
  Quad(float x0, float y0, float x1, float y1, float z) : mX0(x0), mY0(y0), mX1(x1), mY1(y1), mZ(z) {}
  ClassCode TypeCode() const override { return 908; }
  TypedObject* Self() override { return this; }
  const BoundingBox* GetLocalBoundingBox() override { return nullptr; }
  // A hit comes from these vertices, since the item reports no bounding box. With x0 < x1 and y0 <
  // y1 the corners run counter-clockwise as the camera sees them.
  void Draw(RenderContext&, Renderer& renderer) override {
    renderer.BeginQuads();
    renderer.Vertex(mX0, mY0, mZ);
    renderer.Vertex(mX1, mY0, mZ);
    renderer.Vertex(mX1, mY1, mZ);
    renderer.Vertex(mX0, mY1, mZ);
    renderer.End();
  }

 private:
  float mX0, mY0, mX1, mY1, mZ;
};

// The update graph's interaction target: a locked node whose gizmo is a
// square in front of everything.
class GizmoNode : public SceneNode {
 public:
  ClassCode TypeCode() const override { return 909; }
  TypedObject* Self() override { return this; }
  bool IsTrigger() const override { return false; }
  bool IsAction() const override { return false; }
  bool IsSceneNode() const override { return true; }
  bool IsSpatialNode() const override { return false; }
  bool IsAttribute() const override { return false; }
  bool IsResource() const override { return false; }
  bool IsTriggerActionGroup() const override { return false; }
  bool IsFamilyReserved() const override { return false; }
  bool IsActivationLocked() const override { return true; }
  ResultCode Evaluate() override { return kNothingDone; }
  void DrawGizmo(RenderContext* context, Renderer* renderer) override {
    // At depth -1 the square lies nearer than the quads the tests add. It covers columns 25.6 to
    // 38.4, so a pick at the centre meets it and one near a corner does not.
    Quad square(-0.2f, -0.2f, 0.2f, 0.2f, -1.0f);
    square.Draw(*context, *renderer);
  }
};

// Fixture that attaches a 64 x 64 view to the recording services, gives it the world's camera and
// fetches the render manager's picking cache. Tests add quads, pick at a pixel, then read the
// answer from the view (nearest hit, hit list) or from the cache (hit count, raw records).
class PickingTest : public testing::Test {
 protected:
  void SetUp() override {
    KESTRANE_REQUIRE_GL();
    ASSERT_EQ(world.view.AttachDeviceContext(&services, nullptr, kSize, kSize), kOk);
    world.view.SetCamera(&world.camera);
    picker = world.manager->GetPickingCache();
    ASSERT_NE(picker, nullptr) << "every real-time render manager has a picker";
  }
  // The services member is declared after the world and is therefore destroyed first, so the view
  // lets go of its device context here, while both still exist.
  void TearDown() override { world.view.DetachDeviceContext(); }

  // A quad registered in the world, which deletes it.
  Quad* add(float x0, float y0, float x1, float y1, float z) {
    auto* quad = new Quad(x0, y0, x1, y1, z);
    world.universe->AddVisualAt(quad, 0);
    return quad;
  }
  // Picks in mode 1 with a square of `size` pixels around (x, y), rows counted from the top. The
  // default of 4 at x = 4 reaches from column 2 to 6.
  ResultCode pick(int x, int y, int size = 4) {
    return world.view.Pick(false, false, 1, x, y, size, size);
  }

  ViewWorld world;
  RecordingServices services;
  PickingCache* picker = nullptr;
};

TEST_F(PickingTest, TheNearerOfTwoOverlappingQuadsIsPicked) {
  // Both insertion orders are tried, so that depth and not the order of adding has to decide the
  // nearest hit.
  for (const bool nearFirst : {true, false}) {
    SCOPED_TRACE(nearFirst);
    Quad* nearQuad = nullptr;
    Quad* farQuad = nullptr;
    if (nearFirst) {
      nearQuad = add(-0.5f, -0.5f, 0.5f, 0.5f, -2.0f);
      farQuad = add(-0.9f, -0.9f, 0.9f, 0.9f, -5.0f);
    } else {
      farQuad = add(-0.9f, -0.9f, 0.9f, 0.9f, -5.0f);
      nearQuad = add(-0.5f, -0.5f, 0.5f, 0.5f, -2.0f);
    }
    ASSERT_EQ(pick(32, 32), kOk);
    EXPECT_EQ(picker->hitCount(), 2);
    EXPECT_EQ(world.view.GetNearestHit(), nearQuad);
    const PointerArray* hits = world.view.GetHits();
    ASSERT_NE(hits, nullptr);
    EXPECT_EQ(hits->count(), 2);
    EXPECT_GE(hits->Find(static_cast<ObjectBase*>(farQuad)), 0);
    // Outside the near quad only the far one is under the cursor.
    ASSERT_EQ(pick(4, 32), kOk);
    EXPECT_EQ(world.view.GetNearestHit(), farQuad);
    EXPECT_EQ(world.view.GetHits()->count(), 1);
    // Nothing there.
    ASSERT_EQ(pick(1, 1, 2), kOk);
    EXPECT_EQ(world.view.GetNearestHit(), nullptr);
    // Both quads go before the next round; left in place they would raise its hit count from 2 to
    // 4.
    world.universe->DeleteVisualItem(nearQuad, false);
    world.universe->DeleteVisualItem(farQuad, false);
  }
}

TEST_F(PickingTest, AScreenNodeIsPickedOnItsPicture) {
  TestPicture picture(16, 16);
  auto* screen = new ScreenNode;
  auto* place = static_cast<Transform*>(world.universe->CreateAttribute(kClassTransform));
  world.universe->AddAttributeAt(place, 0);
  screen->SetTransform(place);
  screen->SetTexture(&picture);
  world.universe->AddVisualAt(screen, 0);
  // With the defaults the picture covers the view's lower-left 16 x 16 pixels.
  ASSERT_EQ(pick(6, 58), kOk);
  EXPECT_EQ(world.view.GetNearestHit(), screen);
  ASSERT_EQ(pick(30, 30), kOk);
  EXPECT_EQ(world.view.GetNearestHit(), nullptr);
  ASSERT_EQ(pick(6, 40), kOk);
  EXPECT_EQ(world.view.GetNearestHit(), nullptr) << "above the picture";
  // The picture is a local that dies before the fixture's world, so the node that uses it is
  // deleted first.
  world.universe->DeleteVisualItem(screen, false);
}

TEST_F(PickingTest, RowsCountFromTheTopOfTheView) {
  // From y = 0.2 to 1.0 the quad covers rows 0 to 25.6 counted from the top: row 8 hits it and row
  // 56 misses.
  Quad* top = add(-1.0f, 0.2f, 1.0f, 1.0f, -3.0f);  // the upper part of the view
  ASSERT_EQ(pick(32, 8), kOk);
  EXPECT_EQ(world.view.GetNearestHit(), top);
  ASSERT_EQ(pick(32, 56), kOk);
  EXPECT_EQ(world.view.GetNearestHit(), nullptr);
}

TEST_F(PickingTest, NamesAreSmallHandlesOfTheNameTable) {
  Quad* quad = add(-1.0f, -1.0f, 1.0f, 1.0f, -3.0f);
  ASSERT_EQ(pick(32, 32), kOk);
  // The record below is read only once exactly one hit is certain. Its four entries are the name
  // count, the minimum depth, the maximum depth and the name.
  ASSERT_EQ(picker->hitCount(), 1);
  const std::uint32_t* record = picker->selectBuffer();
  EXPECT_EQ(record[0], 1u) << "one name";
  EXPECT_LE(record[1], record[2]) << "minimum depth before maximum depth";
  EXPECT_EQ(record[3], 1u) << "the first handle, not a pointer";
  EXPECT_EQ(picker->objectForName(record[3]), quad);
  EXPECT_EQ(picker->objectForName(0), nullptr);
  EXPECT_EQ(picker->objectForName(99), nullptr);
  EXPECT_EQ(picker->pickMode(), 1);
}

TEST_F(PickingTest, ItemsHiddenFromPickingAreNotHit) {
  Quad* hidden = add(-1.0f, -1.0f, 1.0f, 1.0f, -2.0f);
  Quad* shown = add(-1.0f, -1.0f, 1.0f, 1.0f, -4.0f);
  // The hidden quad is the nearer one, so it would win the pick if it were still drawn for
  // picking.
  hidden->SetNodeFlagBit1(false);
  ASSERT_EQ(pick(32, 32), kOk);
  EXPECT_EQ(world.view.GetNearestHit(), shown);
  EXPECT_EQ(world.view.GetHits()->count(), 1);
}

TEST_F(PickingTest, ASelectBufferOverflowGivesNoHit) {
  // Each hit record takes four entries: more than 8192 / 4 quads overflow.
  for (int i = 0; i < PickingCache::kSelectBufferSize / 4 + 10; ++i) {
    add(-1.0f, -1.0f, 1.0f, 1.0f, -2.0f - 0.001f * static_cast<float>(i));
  }
  ASSERT_EQ(pick(32, 32), kOk);
  EXPECT_EQ(picker->hitCount(), 0);
  EXPECT_EQ(world.view.GetNearestHit(), nullptr);
  EXPECT_EQ(world.view.GetHits()->count(), 0);
}

TEST_F(PickingTest, OnlyAWorldOfOneSourceIsDrawn) {
  add(-1.0f, -1.0f, 1.0f, 1.0f, -3.0f);
  // The quad fills the view and would be hit; the second root alone brings the count to zero.
  world.universe->registry()->AddRoot(new WorldSection());
  ASSERT_EQ(pick(32, 32), kOk);
  EXPECT_EQ(picker->hitCount(), 0);
}

TEST_F(PickingTest, PickingLeavesNoPickViewAndThePickingDeviceReleased) {
  add(-1.0f, -1.0f, 1.0f, 1.0f, -3.0f);
  ASSERT_EQ(pick(32, 32), kOk);
  EXPECT_EQ(world.manager->GetPickView(), nullptr);
  ASSERT_NE(picker->device(), nullptr);
  EXPECT_FALSE(picker->device()->IsCurrent());
  // Without a camera the view does not pick.
  world.view.SetCamera(nullptr);
  EXPECT_EQ(pick(32, 32), kFailed);
}

TEST_F(PickingTest, TheInteractionTargetIsPickedUnderItsOwnName) {
  add(-1.0f, -1.0f, 1.0f, 1.0f, -3.0f);
  auto* node = new GizmoNode;
  ASSERT_TRUE(world.universe->AddNodeAt(node, 0, true));
  // Adding the locked node has to make it the interaction target, otherwise its gizmo would not
  // take part in the pick.
  ASSERT_EQ(world.universe->engineClock()->interactionTarget(), node);
  ASSERT_EQ(pick(32, 32), kOk);
  EXPECT_EQ(world.view.GetNearestHit(), node);
  EXPECT_EQ(world.view.GetHits()->count(), 2);
  ASSERT_EQ(pick(4, 4), kOk);
  EXPECT_EQ(world.view.GetHits()->count(), 1) << "the gizmo is small";
}

TEST_F(PickingTest, APressInTheWindowReachesTheTriggerOfTheQuadUnderTheCursor) {
  Quad* nearQuad = add(-0.5f, -0.5f, 0.5f, 0.5f, -2.0f);
  add(-0.9f, -0.9f, 0.9f, 0.9f, -5.0f);
  // The press is resolved by picking through the active view, so the view is made active before
  // any message is sent.
  world.manager->SetActiveView(&world.view);
  TriggerManager* triggers = world.universe->triggerManager()->asTriggerManager();
  triggers->Start();
  InputLog log;
  TriggerActionGroup group;
  LogAction action("near", &log);
  action.SetOwner(world.universe.get());
  TouchTrigger trigger;
  trigger.SetOwner(world.universe.get());
  trigger.setAttachMode(TouchTrigger::kAttachObject);
  trigger.setWatchedObject(nearQuad);
  group.AddTrigger(&trigger);
  group.AddAction(&action);
  trigger.AddEvent("left");
  // The binding uses event index 0, the one that a left button press fires.
  ASSERT_NE(trigger.AddBinding(&action, 0), nullptr);
  triggers->RegisterTrigger(&trigger);

  InputDispatcherInterface* input = world.universe->inputDispatcher();
  // The message packs the row into the high 16 bits and the column into the low 16.
  const std::intptr_t centre = (32 << 16) | 32;
  EXPECT_TRUE(input->HandleMessage(0, kMessageLeftButtonDown, kInputLeftButton, centre));
  EXPECT_EQ(log, (std::vector<std::string>{"near+"}));
  EXPECT_EQ(services.captures, (std::vector<bool>{true}));
  // The release reaches it off the quad.
  EXPECT_TRUE(input->HandleMessage(0, kMessageLeftButtonUp, 0, (32 << 16) | 2));
  EXPECT_EQ(services.captures, (std::vector<bool>{true, false}));
  EXPECT_EQ(log, (std::vector<std::string>{"near+", "near-"}));
  // Off the near quad a press finds nobody.
  EXPECT_FALSE(input->HandleMessage(0, kMessageLeftButtonDown, kInputLeftButton, (32 << 16) | 4));
  EXPECT_EQ(log.size(), 2u);
  // The trigger is a local while the manager lives on in the fixture's world, so it must be
  // unregistered before the test body ends.
  triggers->UnregisterTrigger(&trigger);
}

}  // namespace
}  // namespace kestrane::test
