/*
 * Checks triggers that look at transforms on each Update, firing event 0 when a condition begins
 * to hold and event 1 when it ends: two objects near each other, an object near a point, or an
 * orientation close to a reference. The tests bind a trigger to tagged actions through the shared
 * world, move a transform, call Update and read which events fired since the last look. Hand-built
 * records then check clamping, the stored state, references to nothing and truncated data.
 */
#include "animation/PolledTrigger.h"

#include "core/MathConstants.h"
#include "scene/Transform.h"
#include "tests/animation/PolledTriggerTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrane::test {
namespace {

struct ProximityFixture : PolledWorld {
  ProximityFixture() {
    // The number the world gives this transform; a links record refers to it by that number.
    aRef = world.add(&a);
    world.add(&b);
  }
  std::int32_t aRef = 0;
  Transform a;
  Transform b;
};

// The trigger's links with no bindings: two unnamed-event records.
void appendTwoEmptyEvents(Bytes* bytes) {
  appendI32(bytes, 2);
  for (const char* name : {"Near", "Far"}) {
    appendI32(bytes, 0);
    appendText(bytes, name);
  }
}

TEST_F(ProximityFixture, TwoObjectsFireOnCrossingTheDistanceStrictly) {
  TwoObjectProximityTrigger trigger;
  bind(trigger, 2);
  trigger.setDistance(2.0f);
  trigger.setTransforms(&a, &b);
  EXPECT_EQ(trigger.GetWatchedCount(), 2);
  struct Step {
    float x;
    const char* fired;
  };
  // Exactly the distance apart counts as far.
  const Step steps[] = {{2.0f, ""}, {1.99f, "0"}, {1.5f, ""}, {3.0f, "1"}, {3.0f, ""}};
  // With a left in place, x is the distance. 2 is not below 2, so nothing fires; 1.99 enters and
  // fires 0; 1.5 is still near; 3 leaves and fires 1, and the repeated 3 is silent.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.x);
    b.SetPositionXyz(step.x, 0.0f, 0.0f);
    trigger.Update();
    EXPECT_EQ(fired(), step.fired);
  }
}

TEST_F(ProximityFixture, TwoObjectsNeedBothTransforms) {
  TwoObjectProximityTrigger trigger;
  bind(trigger, 2);
  trigger.setDistance(5.0f);
  trigger.setTransforms(&a, nullptr);
  EXPECT_EQ(trigger.GetWatchedCount(), 0);
  EXPECT_EQ(trigger.GetWatched(0), nullptr);
  trigger.Update();
  EXPECT_EQ(fired(), "");
  // The same transform twice is watched once and left once.
  trigger.setTransforms(&a, &a);
  EXPECT_EQ(a.watchingTriggerCount(), 1);
  trigger.setTransforms(&a, nullptr);
  // Half a pair still counts as a watcher on the transform, although the trigger itself reports
  // nothing watched, as above.
  EXPECT_EQ(a.watchingTriggerCount(), 1);
  trigger.setTransforms(nullptr, nullptr);
  EXPECT_EQ(a.watchingTriggerCount(), 0);
}

TEST_F(ProximityFixture, PointRadiusRulesAndFiring) {
  PointProximityTrigger trigger;
  bind(trigger, 2);
  trigger.setTransform(&a);
  ASSERT_EQ(trigger.SetFloat(kPropertyPointProximityRadius, 0, -1.0f), kOk);
  EXPECT_EQ(trigger.radius(), 0.0f);
  // Radius 0: even sitting on the point is not within it.
  trigger.Update();
  EXPECT_EQ(fired(), "");
  ASSERT_EQ(trigger.SetVector3(kPropertyPointProximityPoint, 0, Vector3(1.0f, 0.0f, 0.0f)), kOk);
  // The point is at x = 1. From 0 the transform is 1 away and outside; at 0.75 it is 0.25 away and
  // enters; at 0.5 it is exactly 0.5 away, which counts as outside, so event 1 fires.
  ASSERT_EQ(trigger.SetFloat(kPropertyPointProximityRadius, 0, 0.5f), kOk);
  trigger.Update();
  EXPECT_EQ(fired(), "");
  a.SetPositionXyz(0.75f, 0.0f, 0.0f);
  trigger.Update();
  EXPECT_EQ(fired(), "0");
  a.SetPositionXyz(0.5f, 0.0f, 0.0f);
  trigger.Update();
  EXPECT_EQ(fired(), "1");
}

TEST_F(ProximityFixture, MatchToleranceIsHeldToZeroToPi) {
  TransformMatchTrigger trigger;
  world.add(&trigger);
  struct Row {
    float value;
    float stored;
  };
  // NaN has its own row because every ordered comparison with it is false, so a plain clamp can
  // let it through.
  const Row rows[] = {{5.0f, kPi}, {-1.0f, 0.0f}, {0.5f, 0.5f}, {std::nanf(""), 0.0f}};
  for (const Row& row : rows) {
    ASSERT_EQ(trigger.SetFloat(kPropertyMatchTolerance, 0, row.value), kOk);
    EXPECT_EQ(trigger.GetFloat(kPropertyMatchTolerance, 0), row.stored) << row.value;
  }
}

TEST_F(ProximityFixture, AFullTurnMatchesTheIdentity) {
  TransformMatchTrigger trigger;
  bind(trigger, 2);
  trigger.setTransform(&a);
  for (const Vector3& axis : {Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(0.6f, 0, 0.8f)}) {
    Rotation turn;
    // A turn of two pi is the same orientation as none, but as a quaternion it comes out as the
    // negated identity, which a comparison of raw components would take for a mismatch.
    turn.SetAxisAngle(axis, 2.0f * kPi);
    a.SetOrientation(turn);
    trigger.Update();
    EXPECT_EQ(fired(), "0");
    Rotation away;
    // Half a radian is beyond the tolerance in use, so the match ends and can begin afresh for the
    // next axis.
    away.SetAxisAngle(axis, 0.5f);
    a.SetOrientation(away);
    trigger.Update();
    EXPECT_EQ(fired(), "1");
  }
}

TEST_F(ProximityFixture, AStoredStateSuppressesTheFirstFiring) {
  // A stored state of 1 says the transform was already near, so finding it on the point is no new
  // entry; with 0 the same position fires event 0.
  for (std::uint8_t state : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(state));
    Bytes links;
    appendTwoEmptyEvents(&links);
    appendI32(&links, aRef);
    PointProximityTrigger trigger;
    world.add(&trigger);
    // The point (0, 0, 0), radius 1, then the state.
    Bytes pointBody;
    appendEmptyObjectBody(&pointBody);
    AppendU8(&pointBody, 1);
    for (float v : {0.0f, 0.0f, 0.0f, 1.0f}) appendF32(&pointBody, v);
    AppendU8(&pointBody, state);
    TestReader bodyReader(pointBody, 3, 0, 50);
    ASSERT_EQ(trigger.ReadBody(bodyReader.get()), kOk);
    TestReader linksReader(links, 3, 0, 50);
    ASSERT_EQ(trigger.ReadLinks(linksReader.get()), kOk);
    EXPECT_EQ(trigger.transform(), &a);
    // The two events came with the links record, so only their actions are added here.
    bind(trigger, 2, false);
    trigger.Update();  // a sits on the point
    EXPECT_EQ(fired(), state != 0 ? "" : "0");
  }
}

TEST_F(ProximityFixture, RecordsAreHeldToTheSettersRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  {
    Bytes body;
    appendEmptyObjectBody(&body);
    AppendU8(&body, 1);
    appendF32(&body, -3.0f);
    AppendU8(&body, 0);
    TwoObjectProximityTrigger trigger;
    world.add(&trigger);
    TestReader reader(body, 3, 0, 50);
    ASSERT_EQ(trigger.ReadBody(reader.get()), kOk);
    EXPECT_EQ(trigger.distance(), 0.0f);
  }
  {
    Bytes body;
    appendEmptyObjectBody(&body);
    AppendU8(&body, 1);
    AppendU8(&body, 0);  // a rotation record with neither part: identity
    appendF32(&body, nan);
    AppendU8(&body, 0);
    TransformMatchTrigger trigger;
    world.add(&trigger);
    TestReader reader(body, 3, 0, 50);
    ASSERT_EQ(trigger.ReadBody(reader.get()), kOk);
    EXPECT_EQ(trigger.tolerance(), 0.0f);
    EXPECT_TRUE(trigger.reference().IsIdentity());
  }
  // A truncated body fails.
  Bytes body;
  appendEmptyObjectBody(&body);
  AppendU8(&body, 1);
  // The body ends after the first of the point's three floats, with the radius and state still to
  // come.
  appendF32(&body, 1.0f);
  PointProximityTrigger trigger;
  world.add(&trigger);
  TestReader reader(body, 3, 0, 50);
  EXPECT_EQ(trigger.ReadBody(reader.get()), kReadFailed);
}

TEST_F(ProximityFixture, AReferenceToNothingLeavesTheTriggerUnwatched) {
  Bytes links;
  appendTwoEmptyEvents(&links);
  // No object in this world has the number 99. The read succeeds all the same and leaves the
  // transform null.
  appendI32(&links, 99);
  PointProximityTrigger trigger;
  world.add(&trigger);
  TestReader reader(links, 3, 0, 50);
  ASSERT_EQ(trigger.ReadLinks(reader.get()), kOk);
  EXPECT_EQ(trigger.transform(), nullptr);
  EXPECT_EQ(trigger.GetEventCount(), 2);
  trigger.Update();
  // A short links pass still fails.
  Bytes cut;
  appendTwoEmptyEvents(&cut);
  // One byte stands where a four-byte reference belongs. Unlike an unknown number, that fails the
  // read.
  AppendU8(&cut, 1);
  PointProximityTrigger other;
  world.add(&other);
  TestReader cutReader(cut, 3, 0, 50);
  EXPECT_EQ(other.ReadLinks(cutReader.get()), kReadFailed);
}

TEST_F(ProximityFixture, ADeletedTransformLeavesNothingDangling) {
  PointProximityTrigger trigger;
  bind(trigger, 2);
  {
    // The inner scope destroys this transform while the trigger still watches it.
    Transform gone;
    world.add(&gone);
    trigger.setTransform(&gone);
    EXPECT_EQ(trigger.GetWatchedCount(), 1);
    // The transform was added last, after bind, so this removes its entry before the object is
    // destroyed; otherwise the world's list would keep a dangling pointer.
    world.objects.pop_back();
  }
  EXPECT_EQ(trigger.transform(), nullptr);
  trigger.Update();
  EXPECT_EQ(fired(), "");
}

}  // namespace
}  // namespace kestrane::test
