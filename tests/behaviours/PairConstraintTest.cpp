#include "behaviours/PairConstraint.h"

#include "tests/behaviours/BehaviourTestWorld.h"
#include "behaviours/BasicPairConstraint.h"
#include "world/UpdateGraph.h"
#include "scene/ShapeGroup.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "core/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kestrane::test {
namespace {

constexpr float kTolerance = 1e-4f;

void expectNear(const Vector3& actual, const Vector3& expected, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, kTolerance) << what;
}

// The same orientation: quaternions equal up to their sign.
bool sameOrientation(const Rotation& a, const Rotation& b) {
  const Quaternion& p = a.quaternion();
  const Quaternion& q = b.quaternion();
  const float dot = p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w;
  return std::fabs(std::fabs(dot) - 1.0f) < 1e-5f;
}

// A reference at (1, 2, 3), turned 90 degrees about z, scaled (2, 3, 4); the
// driven object at the root, so that its stored locks stand.
class PairConstraintTest : public testing::Test {
 protected:
  void SetUp() override {
    reference = world.addObject("Reference", {1.0f, 2.0f, 3.0f});
    Rotation turn;
    turn.SetAxisAngle({0.0f, 0.0f, 1.0f}, 0.5f * kPi);
    reference->SetOrientation(turn);
    reference->SetScale({2.0f, 3.0f, 4.0f});
    driven = world.addObject("Driven", {0.0f, 0.0f, 0.0f});
  }

  BehaviourWorld world;
  Transform* reference = nullptr;
  Transform* driven = nullptr;
};

// Offset (1, 0, 0) in each frame, with each lock set: the reference property
// read, the channel written and, with the position locked, where the driven
// object goes.
TEST_F(PairConstraintTest, FramesAndLocksGiveInputOutputAndTarget) {
  struct Frame {
    std::uint8_t bits;
    Vector3 target;
    PropertyId ids[8];  // by lock set, 1..7
  };
  const Frame frames[] = {
      {0, {1.0f, 4.0f, 3.0f}, {0, -2, 20002004, -2, 20002005, -2, 20002012, -2}},
      {16, {3.0f, 2.0f, 3.0f}, {0, 20002011, 20002004, -2, 20002005, 20002011, 20002012, -2}},
      {32, {1.0f, 3.0f, 3.0f}, {0, 20002010, 20002004, 20002010, 20002005, -2, 20002012, -2}},
      {48, {2.0f, 2.0f, 3.0f}, {0, 20002000, 20002004, 20002010, 20002005, 20002011, 20002012, -2}},
  };
  const PropertyId channels[8] = {-1, 40400000, 40400002, 40400006, 40400004, 40400007, 40400008, 40400012};
  BasicPairConstraint* pair = world.hold(reference, driven, 7);
  for (const Frame& frame : frames) {
    for (std::uint8_t locks = 1; locks <= 7; ++locks) {
      const std::string what = "frame " + std::to_string(frame.bits) + " locks " + std::to_string(locks);
      driven->SetPosition({0.0f, 0.0f, 0.0f});
      pair->setPairFlags(static_cast<std::uint8_t>(frame.bits | locks));
      pair->setPositionOffset({1.0f, 0.0f, 0.0f});
      world.universe().RefreshNode(pair);
      ASSERT_EQ(pair->GetInputCount(), 2) << what;
      ObjectBase* object = nullptr;
      PropertyId id = 0;
      pair->GetInput(1, &object, &id);
      EXPECT_EQ(object, reference) << what;
      EXPECT_EQ(id, frame.ids[locks]) << what;
      pair->GetOutput(0, &object, &id);
      EXPECT_EQ(object, pair->drivenNode()) << what;
      EXPECT_EQ(id, channels[locks]) << what;
      world.step();
      const Vector3 expected = (locks & 1) != 0 ? frame.target : Vector3{0.0f, 0.0f, 0.0f};
      expectNear(driven->GetPosition(), expected, what);
      Vector3 scenePosition;
      ASSERT_EQ(pair->GetVector3(kPropertyPairPositionOffset, kSceneFrameQualifier, &scenePosition), kOk);
      expectNear(scenePosition, frame.target, what + " (qualifier 3)");
    }
  }
  pair->setPairFlags(0);
  EXPECT_EQ(pair->GetInputCount(), 0);
  EXPECT_EQ(pair->Evaluate(), kNothingDone);
}

// Capturing from a pose and then evaluating gives the same pose back, in
// every frame.
TEST_F(PairConstraintTest, CaptureThenTargetGivesThePoseBack) {
  Rotation tilt;
  tilt.SetAxisAngle({1.0f, 1.0f, 0.0f}, 0.7f);
  for (std::uint8_t frame : {0, 16, 32, 48}) {
    const std::string what = "frame " + std::to_string(frame);
    driven->SetPosition({-3.0f, 5.0f, 0.5f});
    driven->SetOrientation(tilt);
    driven->SetScale({0.5f, 1.5f, 2.0f});
    BasicPairConstraint* pair = world.hold(reference, driven, static_cast<std::uint8_t>(frame | 7));
    Vector3 target;
    pair->ComputeTargetPosition(&target);
    expectNear(target, {-3.0f, 5.0f, 0.5f}, what);
    world.step();
    expectNear(driven->GetPosition(), {-3.0f, 5.0f, 0.5f}, what);
    expectNear(driven->GetScale(), {0.5f, 1.5f, 2.0f}, what);
    EXPECT_TRUE(sameOrientation(driven->rotation(), tilt)) << what;
    // The reference moves: the driven object follows it.
    reference->Translate({1.0f, 0.0f, 0.0f});
    world.step();
    expectNear(driven->GetPosition(), {-2.0f, 5.0f, 0.5f}, what + " after the move");
    reference->Translate({-1.0f, 0.0f, 0.0f});
    world.universe().DeleteNode(pair);
  }
}

// A lock set to the value it has captures nothing and leaves the update graph
// alone; a change does both.
TEST_F(PairConstraintTest, LockSettersActOnlyOnChange) {
  BasicPairConstraint* pair = world.hold(reference, driven, 7);
  world.step();
  ASSERT_TRUE(world.graph()->isOrderValid());
  const Vector3 offset = pair->positionOffset();
  driven->SetPosition({9.0f, 9.0f, 9.0f});
  ASSERT_EQ(pair->SetBool(kPropertyPairPositionLocked, 0, true), kOk);
  expectNear(pair->positionOffset(), offset, "unchanged lock");
  EXPECT_TRUE(world.graph()->isOrderValid()) << "no refresh for an unchanged lock";

  pair->SetPositionLocked(false);
  EXPECT_FALSE(world.graph()->isOrderValid());
  EXPECT_EQ(pair->pairFlags() & 7, 6);
  world.step();
  expectNear(driven->GetPosition(), {9.0f, 9.0f, 9.0f}, "position free");
  // Locking again captures the present place.
  pair->SetPositionLocked(true);
  world.step();
  expectNear(driven->GetPosition(), {9.0f, 9.0f, 9.0f}, "captured on lock");
}

// A driven property written from outside is re-captured, whatever the
// locks; each evaluation leaves the gizmo box to be rebuilt.
TEST_F(PairConstraintTest, DrivenPropertyChangesAreRecaptured) {
  BasicPairConstraint* pair = world.hold(reference, driven, 7);
  world.step();
  EXPECT_TRUE(pair->isBoxStale());
  (void)pair->GetBoundingBox();
  EXPECT_FALSE(pair->isBoxStale());
  world.step();
  EXPECT_TRUE(pair->isBoxStale()) << "the box follows the objects";

  driven->SetPosition({2.0f, 2.0f, 2.0f});
  driven->SetScale({3.0f, 3.0f, 3.0f});
  pair->OnDrivenPropertyChanged(20002001);
  world.step();
  expectNear(driven->GetPosition(), {2.0f, 2.0f, 2.0f}, "position kept");
  expectNear(driven->GetScale(), {1.0f, 1.0f, 1.0f}, "the scale was not re-captured");
  driven->SetScale({3.0f, 3.0f, 3.0f});
  pair->OnDrivenPropertyChanged(kAnyProperty);
  world.step();
  expectNear(driven->GetScale(), {3.0f, 3.0f, 3.0f}, "everything re-captured");
}

// Leaving the reference's rotation out while the position is locked
// re-captures in the new frame: the object stays where it is.
TEST_F(PairConstraintTest, FrameSwitchesKeepTheObjectInPlace) {
  driven->SetPosition({4.0f, -1.0f, 2.0f});
  BasicPairConstraint* pair = world.hold(reference, driven, 7);
  world.step();
  ASSERT_EQ(pair->SetBool(kPropertyPairFollowsRotation, 0, false), kOk);
  EXPECT_EQ(pair->frame(), PairConstraint::kFrameScaled);
  EXPECT_FALSE(pair->GetBool(kPropertyPairFollowsRotation, 0));
  world.step();
  expectNear(driven->GetPosition(), {4.0f, -1.0f, 2.0f}, "rotation left out");
  pair->SetFollowsScale(false);
  EXPECT_EQ(pair->frame(), PairConstraint::kFrameTranslated);
  world.step();
  expectNear(driven->GetPosition(), {4.0f, -1.0f, 2.0f}, "scale left out");
  expectNear(pair->positionOffset(), {3.0f, -3.0f, -1.0f}, "translated-only offset");
}

// Scene-frame accessors: reading 40206000 with qualifier 3 gives the target,
// writing one captures; 40206001 likewise for orientations.
TEST_F(PairConstraintTest, SceneFrameQualifier) {
  BasicPairConstraint* pair = world.hold(reference, driven, 48 | 7);
  ASSERT_EQ(pair->SetVector3(kPropertyPairPositionOffset, kSceneFrameQualifier, {5.0f, 5.0f, 5.0f}), kOk);
  expectNear(pair->positionOffset(), {4.0f, 3.0f, 2.0f}, "captured in frame 48");
  Vector3 back;
  ASSERT_EQ(pair->GetVector3(kPropertyPairPositionOffset, 0, &back), kOk);
  expectNear(back, {4.0f, 3.0f, 2.0f}, "stored");
  Rotation wanted;
  wanted.SetAxisAngle({0.0f, 1.0f, 0.0f}, 0.3f);
  ASSERT_EQ(pair->SetRotation(kPropertyPairOrientationOffset, kSceneFrameQualifier, wanted), kOk);
  Rotation scene;
  ASSERT_EQ(pair->GetRotation(kPropertyPairOrientationOffset, kSceneFrameQualifier, &scene), kOk);
  EXPECT_TRUE(sameOrientation(scene, wanted));
  ASSERT_EQ(pair->SetVector3(kPropertyPairScaleOffset, 0, {0.001f, -0.002f, 3.0f}), kOk);
  expectNear(pair->scaleOffset(), {0.01f, -0.01f, 3.0f}, "scale kept away from 0");
  EXPECT_FALSE(pair->IsPropertyWritable(kPropertyPairPositionOffset));
  EXPECT_FALSE(pair->IsPropertyWritable(kPropertyPairFollowsScale));
  EXPECT_TRUE(pair->IsPropertyWritable(kPropertyBehaviourWeight));
}

// Nothing that is not finite reaches the transform node.
TEST_F(PairConstraintTest, NonFiniteTargetsAreNotHandedOn) {
  BasicPairConstraint* pair = world.hold(reference, driven, 7);
  const Vector3 before = driven->GetPosition();
  pair->setPositionOffset({std::numeric_limits<float>::infinity(), 0.0f, 0.0f});
  world.step();
  expectNear(driven->GetPosition(), before, "infinite offset");
  pair->setPositionOffset({0.0f, 0.0f, 0.0f});
  pair->setWeight(std::numeric_limits<float>::quiet_NaN());
  world.step();
  expectNear(driven->GetPosition(), before, "NaN weight");
  EXPECT_TRUE(std::isnan(pair->weight()));
}

// A drag step that moved the object lets its sticky constraints go, except
// those that refuse to be deactivated; plain constraints stay.
TEST_F(PairConstraintTest, ADragLetsGoOfStickyConstraints) {
  BasicPairConstraint* sticky = world.hold(reference, driven, 7);
  sticky->setSticky(true);
  Transform* other = world.addObject("Other", {0.0f, 5.0f, 0.0f});
  BasicPairConstraint* plain = world.hold(reference, other, 7);
  world.step();
  auto* drag = new TestBehaviour;
  drag->activationLocked = true;
  drag->setScheduled(false);
  drag->order = 1000;
  drag->drags = true;
  drag->position = {7.0f, 7.0f, 7.0f};
  drag->addOutput(sticky->drivenNode(), 40400000);
  world.addBehaviour(drag);
  ASSERT_EQ(world.graph()->interactionTarget(), drag);
  world.step();
  EXPECT_FALSE(sticky->isActive());
  EXPECT_TRUE(plain->isActive());
  world.universe().DeleteNode(drag);
}

// A driver that drags the driven object makes the constraint re-capture; it
// does not pull the object back.
TEST_F(PairConstraintTest, ADragIsAdoptedNotUndone) {
  BasicPairConstraint* pair = world.hold(reference, driven, 7);
  world.step();
  auto* drag = new TestBehaviour;
  drag->activationLocked = true;
  drag->setScheduled(false);
  drag->order = 1000;
  drag->drags = true;
  drag->position = {7.0f, 7.0f, 7.0f};
  drag->addOutput(pair->drivenNode(), 40400000);
  world.addBehaviour(drag);
  ASSERT_EQ(world.graph()->interactionTarget(), drag);
  world.step();
  expectNear(driven->GetPosition(), {7.0f, 7.0f, 7.0f}, "while dragged");
  world.universe().DeleteNode(drag);
  world.step();
  expectNear(driven->GetPosition(), {7.0f, 7.0f, 7.0f}, "after the drag");
  reference->Translate({0.0f, 0.0f, 1.0f});
  world.step();
  expectNear(driven->GetPosition(), {7.0f, 7.0f, 8.0f}, "held at the new offset");
}

// A copy in a frame other than the full one keeps its object in place.
TEST_F(PairConstraintTest, CopiesCaptureInTheirOwnFrame) {
  for (std::uint8_t frame : {0, 16, 32, 48}) {
    const std::string what = "frame " + std::to_string(frame);
    BehaviourWorld local;
    Transform* r = local.addObject("R", {1.0f, 2.0f, 3.0f});
    Rotation turn;
    turn.SetAxisAngle({0.0f, 0.0f, 1.0f}, 0.5f);
    r->SetOrientation(turn);
    r->SetScale({2.0f, 1.0f, 3.0f});
    Transform* a = local.addObject("A", {0.0f, 1.0f, 0.0f});
    Transform* b = local.addObject("B", {-4.0f, 2.0f, 6.0f});
    BasicPairConstraint* original = local.hold(r, a, static_cast<std::uint8_t>(frame | 5));
    auto* copy = static_cast<BasicPairConstraint*>(original->CreateCopyFor(b));
    ASSERT_NE(copy, nullptr) << what;
    EXPECT_EQ(copy->pairFlags(), original->pairFlags()) << what;
    EXPECT_EQ(copy->GetReferenceTransform(), r) << what;
    EXPECT_EQ(copy->GetDrivenTransform(), b) << what;
    EXPECT_TRUE(copy->isActive()) << what;
    local.step();
    expectNear(b->GetPosition(), {-4.0f, 2.0f, 6.0f}, what);
  }
}

// The universe keeps a group member's locks: an order-2000 position driver
// takes the position lock away, and it comes back when the driver goes. A
// top-level object keeps the locks it was given.
TEST_F(PairConstraintTest, ChannelLocksFollowTheOtherDrivers) {
  ShapeGroup* group = world.addGroup("Group");
  Transform* member = world.addObject("Member", {1.0f, 0.0f, 0.0f}, group);
  BasicPairConstraint* held = world.hold(reference, member, 7);
  BasicPairConstraint* top = world.hold(reference, driven, 3);
  EXPECT_EQ(held->pairFlags() & 7, 7);
  EXPECT_EQ(FindBasicPairConstraint(member), held);
  EXPECT_EQ(FindBasicPairConstraint(driven), top);

  auto* mover = new TestBehaviour;
  mover->writesPosition = true;
  mover->position = {0.0f, 8.0f, 0.0f};
  mover->addOutput(world.nodeOf(member, 2000), 40400000);
  world.addBehaviour(mover);
  EXPECT_EQ(held->pairFlags() & 7, 6) << "only the position lock goes";
  world.step();
  expectNear(member->GetPosition(), {0.0f, 8.0f, 0.0f}, "the driver moves it");

  auto* topMover = new TestBehaviour;
  topMover->addOutput(world.nodeOf(driven, 2000), 40400012);
  world.addBehaviour(topMover);
  EXPECT_EQ(top->pairFlags() & 7, 3) << "a top-level object keeps its stored locks";

  world.universe().DeleteNode(mover);
  EXPECT_EQ(held->pairFlags() & 7, 7) << "the lock comes back";
  world.universe().DeactivateNode(held);
  world.universe().ActivateNode(held);
  EXPECT_EQ(held->pairFlags() & 7, 7);
}

// A behaviour whose order changes is moved to the transform node of its new
// order; the old node goes when nothing drives it any more.
TEST_F(PairConstraintTest, RefreshMovesOutputsToTheNodeOfTheNewOrder) {
  TransformNode* old = world.nodeOf(driven, 2000);
  auto* mover = world.addBehaviour(new TestBehaviour);
  mover->writesPosition = true;
  mover->position = {0.0f, 0.0f, 4.0f};
  mover->addOutput(old, 40400000);
  const ObjectLink oldAlive(old);
  mover->order = 5000;
  world.universe().RefreshNode(mover);
  ASSERT_EQ(mover->outputs.size(), 1u);
  auto* fresh = static_cast<TransformNode*>(mover->outputs[0].object);
  EXPECT_EQ(fresh->EvaluationOrder(), 5000);
  EXPECT_EQ(fresh->transform(), driven);
  EXPECT_FALSE(oldAlive.isBound());
  world.step();
  expectNear(driven->GetPosition(), {0.0f, 0.0f, 4.0f}, "written through the new node");
}

// Deleting the reference or the driven node takes the constraint with it.
TEST_F(PairConstraintTest, DeletingWhatItNeedsDeletesTheConstraint) {
  BasicPairConstraint* pair = world.hold(reference, driven, 7);
  const ObjectLink alive(pair);
  world.universe().DeleteNode(pair->drivenNode());
  EXPECT_FALSE(alive.isBound());
}

}  // namespace
}  // namespace kestrane::test
