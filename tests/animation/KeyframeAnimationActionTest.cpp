/*
 * Drives keyframe, set-property and animate-property actions against a small world and checks the
 * box's position at chosen clock times. One fixture plays a position track through an event
 * binding; the other builds its actions per test and aims them at the box's position property.
 * Time moves when a test sets the root clock, steps the world and delivers the update notices, in
 * that order. Deletion tests hold ObjectLinks, which go unbound when their object dies, to see
 * what a deletion takes along.
 */
#include "animation/KeyframeAnimationAction.h"

#include "animation/AnimatePropertyAction.h"
#include "animation/NamedEvent.h"
#include "animation/PropertyAnimator.h"
#include "animation/SetPropertyAction.h"
#include "animation/TransformAnimator.h"
#include "animation/TypedTrack.h"
#include "tests/behaviours/BehaviourTestWorld.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"
#include "world/UniverseMembers.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"

#include <gtest/gtest.h>

namespace kestrane::test {
namespace {

// Registers the new track with the universe and fills it from (time, value) pairs. The cast to
// Vector3Key relies on the track having been created with kClassVector3Track. UpdateAll comes
// after the loop because the values are written straight into the keys once AppendKey has
// returned.
Vector3Track* addKeys(Universe& universe, int source, std::initializer_list<std::pair<float, Vector3>> keys) {
  auto* track = static_cast<Vector3Track*>(universe.CreateResource(kClassVector3Track));
  for (const auto& [t, v] : keys) static_cast<Vector3Key*>(track->AppendKey(t))->value = v;
  track->UpdateAll();
  universe.AddResourceAt(track, source);
  return track;
}

// A box whose order-2000 transform node a position animator drives over
// keys (0, origin) and (2, (4, 0, 0)), finishing at both ends; a keyframe
// action plays it, bound to an event.
class KeyframeActionTest : public testing::Test {
 protected:
  // The animator gets its clock, track and target before AddNode, and the action takes it over
  // afterwards. setAnimator leaves it inactive, so nothing moves until a test starts the action or
  // fires the binding. The track covers 4 units in 2 seconds, so x is twice the local time: 0.5 s
  // gives 1.
  void SetUp() override {
    Universe& universe = world.universe();
    clock = universe.GetRootClock();
    box = world.addObject("Box", {0.0f, 0.0f, 0.0f});
    track = addKeys(universe, world.source(), {{0.0f, {}}, {2.0f, {4.0f, 0.0f, 0.0f}}});
    animator = static_cast<PositionAnimator*>(universe.CreateNode(kClassPositionAnimator));
    animator->SetClock(clock, kPropertyClockValue);
    animator->SetTrackAndTarget(track, world.nodeOf(box, 2000));
    animator->SetInt(kPropertyAnimatorEndMode, 0, kEndFinish);
    universe.AddNode(animator, true);
    action = static_cast<KeyframeAnimationAction*>(universe.CreateAction(kClassKeyframeAnimationAction));
    ASSERT_NE(action, nullptr);
    universe.AddActionAt(action, world.source());
    action->setAnimator(animator);
    binding = event.AddBinding(action);
    ASSERT_NE(binding, nullptr);
  }
  // Drops the bindings while the world is still there; in the deletion tests the list is already
  // empty by now.
  void TearDown() override { event.ClearBindings(); }

  // The clock has to be set first, since the step evaluates the animation at the clock's current
  // time. Notices go out last, so a test reads IsPlaying after the results of the step have been
  // delivered.
  void stepAt(float t) {
    clock->SetTime(t);
    world.step();
    world.universe().inputDispatcher()->DeliverUpdateNotices();
  }
  float x() const { return box->GetPosition().x; }
  // A failing ASSERT_EQ in a helper returns from the helper alone, so the calling test goes on.
  void endBehaviour(int value) { ASSERT_EQ(binding->SetInt(kPropertyBindingEndBehaviour, 0, value), kOk); }

  BehaviourWorld world;
  RootClockNode* clock = nullptr;
  Transform* box = nullptr;
  Vector3Track* track = nullptr;
  PositionAnimator* animator = nullptr;
  KeyframeAnimationAction* action = nullptr;
  ObjectEvent event;
  ActionBinding* binding = nullptr;
};

// Handing over an animator makes it inactive and gives it one reading action. The action reports
// the animator's own target, the transform node, as its target, and its duration of 2 is the time
// of the last key.
TEST_F(KeyframeActionTest, TakingTheAnimatorDeactivatesItAndAnswers) {
  EXPECT_FALSE(animator->isActive());
  EXPECT_EQ(animator->readingActionCount(), 1);
  EXPECT_EQ(action->GetTarget(0), world.nodeOf(box, 2000));
  EXPECT_TRUE(action->WritesProperty(animator, kAnyProperty));
  EXPECT_FALSE(action->WritesProperty(animator, kPropertyAnimatorSpeed));
  EXPECT_FLOAT_EQ(action->GetDuration(), 2.0f);
  EXPECT_EQ(binding->endBehaviour(), 1);
  EXPECT_EQ(binding->playMode(), 1);
  // The forwarded properties reach the animator.
  ASSERT_EQ(action->SetFloat(kPropertyKeyframeSpeed, 0, 2.0f), kOk);
  EXPECT_FLOAT_EQ(animator->speed(), 2.0f);
  EXPECT_EQ(action->PropertyType(kPropertyKeyframeSpeed), ValueType::kFloat);
  ASSERT_EQ(action->SetBool(kPropertyKeyframeNoDragFollow, 0, true), kOk);
  EXPECT_TRUE(animator->noDragFollow());
  EXPECT_EQ(action->GetInt(kPropertyKeyframeEndMode, 0), kEndFinish);
}

// Clock time and local time drift apart with the pause. Local time is 0.5 at the pause, stays
// there until clock 1.5, then reaches 1.0 at clock 2.0 (x = 2) and 1.25 at clock 2.25 (x = 2.5).
// Stop forgets the place in the track, so Resume at 2.25 starts over and clock 2.75 gives local
// 0.5, x = 1.
TEST_F(KeyframeActionTest, StartPauseResumeAndRestartAfterStop) {
  stepAt(0.0f);
  (void)binding->FireForward(0.0f);
  EXPECT_TRUE(animator->isActive());
  stepAt(0.5f);
  EXPECT_NEAR(x(), 1.0f, 1e-4f);
  (void)binding->FireBackward(0.0f);  // end behaviour 1: pause
  EXPECT_TRUE(action->IsPaused());
  stepAt(1.5f);
  EXPECT_NEAR(x(), 1.0f, 1e-4f);
  action->Resume();
  stepAt(2.0f);
  EXPECT_NEAR(x(), 2.0f, 1e-4f);
  // Resume of an animation that is running forward goes on.
  action->Resume();
  stepAt(2.25f);
  EXPECT_NEAR(x(), 2.5f, 1e-4f);
  action->Stop();
  EXPECT_FALSE(animator->isActive());
  EXPECT_FALSE(action->IsPlaying());
  action->Resume();  // after a stop: from the beginning
  stepAt(2.75f);
  EXPECT_NEAR(x(), 1.0f, 1e-4f);
}

// Starting at clock 10 shows that reverse play counts from the moment of starting. x falls from 4
// by 2 units per second: 3 after 0.5 s, 1 after 1.5 s. The start of the track is reached at clock
// 12, so by 12.5 the action has stopped without a Stop call.
TEST_F(KeyframeActionTest, StartReversePlaysFromTheEndAndFinishes) {
  stepAt(10.0f);
  action->StartReverse();
  stepAt(10.0f);
  EXPECT_TRUE(action->IsPlaying());
  EXPECT_NEAR(x(), 4.0f, 1e-4f);
  stepAt(10.5f);
  EXPECT_NEAR(x(), 3.0f, 1e-4f);
  stepAt(11.5f);
  EXPECT_NEAR(x(), 1.0f, 1e-4f);
  stepAt(12.5f);
  EXPECT_FALSE(action->IsPlaying());
  EXPECT_FALSE(animator->isActive());
}

// With end behaviour 3 the backward firing turns the direction round instead of pausing. Forward
// play stands at local time 1 (x = 2); half a second of backward play brings x to 1, and the start
// of the track is reached at clock 2, well before the last step at 3.5.
TEST_F(KeyframeActionTest, EndBehaviourThreePlaysBackFromThePausedPoint) {
  endBehaviour(3);
  stepAt(0.0f);
  (void)binding->FireForward(0.0f);
  stepAt(1.0f);
  EXPECT_NEAR(x(), 2.0f, 1e-4f);
  (void)binding->FireBackward(0.0f);
  EXPECT_FALSE(action->IsPaused());
  EXPECT_FALSE(action->forward());
  stepAt(1.0f);
  EXPECT_NEAR(x(), 2.0f, 1e-4f);
  stepAt(1.5f);
  EXPECT_NEAR(x(), 1.0f, 1e-4f);
  stepAt(3.5f);
  EXPECT_FALSE(action->IsPlaying());
}

// Behaviour 5 ends at the last key and 6 at the first. The clock stays at 1 through the final
// step, where running play would give x = 2, so 4 and 0 must come from the jump. The second round
// sets the clock back to 0 and fires the same binding again, so a stopped action has to be
// startable once more.
TEST_F(KeyframeActionTest, EndBehavioursFiveAndSixJumpAndStop) {
  for (int behaviour : {5, 6}) {
    endBehaviour(behaviour);
    stepAt(0.0f);
    (void)binding->FireForward(0.0f);
    stepAt(1.0f);
    (void)binding->FireBackward(0.0f);
    EXPECT_FALSE(action->IsPlaying()) << behaviour;
    EXPECT_FALSE(animator->isActive()) << behaviour;
    world.step();
    EXPECT_NEAR(x(), behaviour == 5 ? 4.0f : 0.0f, 1e-4f) << behaviour;
  }
}

// Start(0.5f) enters the track half a second in, so clock 0.5 is local time 1.0 and x = 2. The end
// comes at clock 1.5; by 2.0 the action has noticed it and reset its start time to kNotStarted.
TEST_F(KeyframeActionTest, ANaturalFinishStopsTheAction) {
  stepAt(0.0f);
  action->Start(0.5f);
  stepAt(0.5f);
  EXPECT_NEAR(x(), 2.0f, 1e-4f);  // half a second in
  stepAt(2.0f);
  EXPECT_FALSE(action->IsPlaying());
  EXPECT_FLOAT_EQ(action->startTime(), KeyframeAnimationAction::kNotStarted);
}

// The animator dies with the action because that action is its one reader, and the event loses the
// binding that pointed to it. The links are bound before the deletion, as the raw pointers must
// not be used afterwards.
TEST_F(KeyframeActionTest, DeletingTheActionTakesTheAnimatorAndTheBinding) {
  const ObjectLink animatorAlive(animator);
  const ObjectLink actionAlive(action);
  world.universe().DeleteAction(action);
  EXPECT_FALSE(actionAlive.isBound());
  EXPECT_FALSE(animatorAlive.isBound());
  EXPECT_EQ(event.GetBindingCount(), 0);
}

// The dependency runs the other way too: the action does not outlive its animator, and its binding
// goes with it.
TEST_F(KeyframeActionTest, DeletingTheAnimatorDeletesTheAction) {
  const ObjectLink actionAlive(action);
  world.universe().DeleteNode(animator);
  EXPECT_FALSE(actionAlive.isBound());
  EXPECT_EQ(event.GetBindingCount(), 0);
}

// --- property actions -------------------------------------------------------------------

class PropertyActionTest : public testing::Test {
 protected:
  void SetUp() override {
    // Starting at x = 1 rather than 0 lets a restored position be told from one written by the
    // zero keys used below.
    box = world.addObject("Box", {1.0f, 2.0f, 3.0f});
    clock = world.universe().GetRootClock();
  }
  void stepAt(float t) {
    clock->SetTime(t);
    world.step();
    world.universe().inputDispatcher()->DeliverUpdateNotices();
  }
  // A Vector3 property animator on the box's position over the keys.
  Vector3PropertyAnimator* animatorWith(std::initializer_list<std::pair<float, Vector3>> keys) {
    Universe& universe = world.universe();
    auto* played = static_cast<Vector3PropertyAnimator*>(universe.CreateNode(kClassVector3PropertyAnimator));
    played->SetClock(clock, kPropertyClockValue);
    played->SetTrackAndTarget(addKeys(universe, world.source(), keys), box, kPropertyTransformPosition, 0);
    universe.AddNode(played, true);
    return played;
  }
  template <typename T>
  T* action(ClassCode code) {
    // The class code must name T. The cast is unchecked, so a wrong pairing would give a pointer
    // of the wrong type.
    auto* made = static_cast<T*>(world.universe().CreateAction(code));
    world.universe().AddActionAt(made, world.source());
    return made;
  }

  BehaviourWorld world;
  Transform* box = nullptr;
  RootClockNode* clock = nullptr;
};

// Forward firings alternate between the two values, 5 first and then 6, while the original x of 1
// is kept for Restore, which also clears the saved state. The value properties take the type of
// the last write, so the off value is made a vector again before it is played.
TEST_F(PropertyActionTest, SetPropertyTogglesAndRestores) {
  auto* set = action<SetPropertyAction>(kClassSetPropertyAction);
  set->setTarget(box, kPropertyTransformPosition, 0);
  ASSERT_EQ(set->SetVector3(kPropertySetOnValue, 0, {5.0f, 0.0f, 0.0f}), kOk);
  ASSERT_EQ(set->SetVector3(kPropertySetOffValue, 0, {6.0f, 0.0f, 0.0f}), kOk);
  EXPECT_EQ(set->PropertyType(kPropertySetOnValue), ValueType::kVector3);
  // A write replaces value and type.
  ASSERT_EQ(set->SetFloat(kPropertySetOffValue, 0, 1.0f), kOk);
  EXPECT_EQ(set->PropertyType(kPropertySetOffValue), ValueType::kFloat);
  ASSERT_EQ(set->SetVector3(kPropertySetOffValue, 0, {6.0f, 0.0f, 0.0f}), kOk);
  ObjectEvent event;
  ActionBinding* binding = event.AddBinding(set);
  EXPECT_EQ(binding->actionCode(), 3);
  (void)binding->FireForward(0.0f);
  EXPECT_FLOAT_EQ(box->GetPosition().x, 5.0f);
  (void)binding->FireForward(0.0f);
  EXPECT_FLOAT_EQ(box->GetPosition().x, 6.0f);
  set->Restore();
  EXPECT_FLOAT_EQ(box->GetPosition().x, 1.0f);
  EXPECT_FALSE(set->saved());
  // Deleting the target deletes the action and its binding.
  const ObjectLink alive(set);
  world.universe().DeleteAttribute(box);
  EXPECT_FALSE(alive.isBound());
  EXPECT_EQ(event.GetBindingCount(), 0);
}

// With no animator the value is written in one go. A relative target is added to the current
// position: (1, 2, 3) plus (1, 1, 1) gives x = 2 and z = 4. Stop brings the old value back, unlike
// after the finished interpolation in the next test.
TEST_F(PropertyActionTest, AnimateAtOnceRelativeThenStopRestores) {
  auto* animate = action<AnimatePropertyAction>(kClassAnimatePropertyAction);
  animate->setTarget(box, kPropertyTransformPosition, 0);
  ASSERT_EQ(animate->SetVector3(kPropertyAnimateTargetValue, 0, {1.0f, 1.0f, 1.0f}), kOk);
  ASSERT_EQ(animate->SetBool(kPropertyAnimateRelative, 0, true), kOk);
  // Without an animator there is no duration; only end modes 1 and 3 stay.
  ASSERT_EQ(animate->SetFloat(kPropertyAnimateDuration, 0, 2.0f), kOk);
  EXPECT_FLOAT_EQ(animate->GetDuration(), 0.0f);
  ASSERT_EQ(animate->SetInt(kPropertyAnimateEndMode, 0, 2), kOk);
  EXPECT_EQ(animate->endMode(), 3);
  animate->Start(0.0f);
  EXPECT_FLOAT_EQ(box->GetPosition().x, 2.0f);
  EXPECT_FLOAT_EQ(box->GetPosition().z, 4.0f);
  animate->Stop();
  EXPECT_FLOAT_EQ(box->GetPosition().x, 1.0f);
}

// Both keys are zero, yet x runs from the box's current 1 to the target 5, so the ends come from
// the action. Start(0.5f) at clock 3 is a quarter of 2 seconds (1 + 4 × 0.25 = 2) and clock 4 is
// three quarters (4). Clock 5 is local time 2.5, past the end, where x holds at 5 instead of
// running on.
TEST_F(PropertyActionTest, AnimateOverADurationWithOvershoot) {
  Vector3PropertyAnimator* played = animatorWith({{0.0f, {}}, {1.0f, {}}});
  auto* animate = action<AnimatePropertyAction>(kClassAnimatePropertyAction);
  animate->setTarget(box, kPropertyTransformPosition, 0);
  ASSERT_TRUE(animate->setAnimator(played));
  EXPECT_FALSE(played->isActive());
  ASSERT_EQ(animate->SetVector3(kPropertyAnimateTargetValue, 0, {5.0f, 2.0f, 3.0f}), kOk);
  // 2.04 reads back as 2.0, so code that compares durations must expect the snapped figure.
  ASSERT_EQ(animate->SetFloat(kPropertyAnimateDuration, 0, 2.04f), kOk);
  EXPECT_FLOAT_EQ(animate->GetDuration(), 2.0f);
  EXPECT_TRUE(animate->IsTimed());
  // Mode 1 interpolates linearly (the default 3 eases in and out).
  ASSERT_EQ(animate->SetInt(kPropertyAnimateEndMode, 0, 1), kOk);
  stepAt(3.0f);
  animate->Start(0.5f);
  EXPECT_TRUE(animate->IsPlaying());
  stepAt(3.0f);
  EXPECT_NEAR(box->GetPosition().x, 2.0f, 1e-4f);  // a quarter of the way
  stepAt(4.0f);
  EXPECT_NEAR(box->GetPosition().x, 4.0f, 1e-4f);
  stepAt(5.0f);
  EXPECT_NEAR(box->GetPosition().x, 5.0f, 1e-4f);
  EXPECT_FALSE(animate->IsPlaying());
  // A finished interpolation is not undone.
  animate->Stop();
  EXPECT_NEAR(box->GetPosition().x, 5.0f, 1e-4f);
  // The animator goes with its last action.
  const ObjectLink animatorAlive(played);
  world.universe().DeleteAction(animate);
  EXPECT_FALSE(animatorAlive.isBound());
}

// Three keys make setAnimator answer false and leave the action without an animator. The action
// stays usable: Start falls back to writing the value at once, so nothing is playing afterwards.
TEST_F(PropertyActionTest, AThreeKeyTrackIsDroppedAndTheValueSetAtOnce) {
  Vector3PropertyAnimator* played = animatorWith({{0.0f, {}}, {1.0f, {}}, {2.0f, {}}});
  auto* animate = action<AnimatePropertyAction>(kClassAnimatePropertyAction);
  animate->setTarget(box, kPropertyTransformPosition, 0);
  EXPECT_FALSE(animate->setAnimator(played));
  EXPECT_EQ(animate->animator(), nullptr);
  ASSERT_EQ(animate->SetVector3(kPropertyAnimateTargetValue, 0, {7.0f, 0.0f, 0.0f}), kOk);
  animate->Start(0.0f);
  EXPECT_FLOAT_EQ(box->GetPosition().x, 7.0f);
  EXPECT_FALSE(animate->IsPlaying());
}

}  // namespace
}  // namespace kestrane::test
