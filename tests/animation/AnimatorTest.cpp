/*
 * Checks animators at three levels. Bare animators on the stack cover time mapping, wrapping and
 * what the setters accept; hand-built records fed to ReadBody cover the limits applied to stored
 * values; and the AnimatorWorldTest fixture plays a track inside a universe. There the root clock
 * is set by hand, a world step evaluates the animator, the transform node takes its output, and
 * the result is read back from the box's Transform. Keys are filled in and updated before a track
 * is bound, and the clock is set before the step that is to see it.
 */
#include "animation/Animator.h"

#include "animation/PropertyAnimator.h"
#include "animation/TransformAnimator.h"
#include "animation/TypedTrack.h"
#include "tests/behaviours/BehaviourTestWorld.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestrane::test {
namespace {

// Takes the keys as (time, value) pairs in the order given and calls UpdateAll once, after the
// last value is in. Returns the same track it was given; ownership does not move.
Vector3Track* addVectorKeys(Vector3Track* track, std::initializer_list<std::pair<float, Vector3>> keys) {
  for (const auto& [t, v] : keys) static_cast<Vector3Key*>(track->AppendKey(t))->value = v;
  track->UpdateAll();
  return track;
}

// Forward play maps (clock - offset) * speed, so clock 5 gives (5 - 2) * 2 = 6. Backward play
// counts down from the last key, 10 - 6 = 4. The clock range starts at the offset, 2, and lasts 10
// / 2 = 5 s, ending at 7.
TEST(AnimatorTest, ClockMappingAndItsInverse) {
  Vector3Track track;
  addVectorKeys(&track, {{0.0f, {}}, {10.0f, {}}});
  PositionAnimator animator;
  animator.SetTrackAndTarget(&track, nullptr);
  animator.SetOffset(2.0f);
  animator.SetSpeed(2.0f);
  EXPECT_FLOAT_EQ(animator.ClockToTrackTime(5.0f), 6.0f);
  EXPECT_FLOAT_EQ(animator.TrackToClockTime(6.0f), 5.0f);
  animator.SetForward(false);
  EXPECT_FLOAT_EQ(animator.ClockToTrackTime(5.0f), 4.0f);
  // Backward play inverts too, and its clock range runs forwards.
  EXPECT_FLOAT_EQ(animator.TrackToClockTime(4.0f), 5.0f);
  EXPECT_FLOAT_EQ(animator.GetClockStartTime(), 2.0f);
  EXPECT_FLOAT_EQ(animator.GetClockEndTime(), 7.0f);
  EXPECT_FLOAT_EQ(animator.GetClockDuration(), 5.0f);
  animator.SetTrackAndTarget(nullptr, nullptr);
}

// Wrapping adds or removes whole track lengths until the time is in range: 23 - 2 * 10 = 3 and -3
// + 10 = 7. The direction of play makes no difference to the result, and a time already in range
// comes back as it is.
TEST(AnimatorTest, WrapLoopsIntoTheRange) {
  Vector3Track track;
  addVectorKeys(&track, {{0.0f, {}}, {10.0f, {}}});
  PositionAnimator animator;
  animator.SetTrackAndTarget(&track, nullptr);
  animator.SetBool(kPropertyAnimatorLoop, 0, true);
  struct Row {
    bool forward;
    float t;
    float expected;
  };
  const Row rows[] = {{true, 23.0f, 3.0f}, {true, -3.0f, 7.0f}, {false, 23.0f, 3.0f},
                      {false, -3.0f, 7.0f}, {true, 4.0f, 4.0f}};
  for (const Row& row : rows) {
    animator.SetForward(row.forward);
    EXPECT_FLOAT_EQ(animator.Wrap(row.t), row.expected) << row.t << " forward " << row.forward;
  }
  // With one key the range has no length to wrap by, so each time given here, before or after the
  // key, yields the key's own time, 3.
  Vector3Track single;
  addVectorKeys(&single, {{3.0f, {}}});
  animator.SetTrackAndTarget(&single, nullptr);
  EXPECT_FLOAT_EQ(animator.Wrap(-10.0f), 3.0f);
  EXPECT_FLOAT_EQ(animator.Wrap(10.0f), 3.0f);
  // Locals are destroyed in reverse order, so this track goes before the animator declared above
  // it. Unbinding here keeps the animator from holding a track that no longer exists.
  animator.SetTrackAndTarget(nullptr, nullptr);
}

TEST(AnimatorTest, PropertySetRules) {
  OrientationAnimator orientation;
  FloatPropertyAnimator floats;
  ColorPropertyAnimator colours;
  // A speed below 0.01 is raised to 0.01 rather than refused; 0.01 itself is accepted. Zero speed
  // would leave the inverse mapping dividing by zero.
  orientation.SetFloat(kPropertyAnimatorSpeed, 0, 0.001f);
  EXPECT_FLOAT_EQ(orientation.GetFloat(kPropertyAnimatorSpeed, 0), 0.01f);
  orientation.SetFloat(kPropertyAnimatorSpeed, 0, 0.01f);
  EXPECT_FLOAT_EQ(orientation.speed(), 0.01f);
  // Loop is a shorthand for the two end modes: on sets both to 2, off sets them back to 0.
  orientation.SetBool(kPropertyAnimatorLoop, 0, true);
  EXPECT_EQ(orientation.GetInt(kPropertyAnimatorEndMode, 0), 2);
  EXPECT_EQ(orientation.GetBeforeStartMode(), 2);
  orientation.SetBool(kPropertyAnimatorLoop, 0, false);
  EXPECT_EQ(orientation.GetAfterEndMode(), 0);
  // Modes outside 0 to 5 are ignored and the earlier value stays, unlike the speed, which is
  // clamped. The 5 set afterwards is the highest accepted and reaches the before-start mode too.
  for (int bad : {6, -1}) {
    orientation.SetInt(kPropertyAnimatorEndMode, 0, bad);
    EXPECT_EQ(orientation.GetAfterEndMode(), 0);
  }
  orientation.SetInt(kPropertyAnimatorEndMode, 0, 5);
  EXPECT_EQ(orientation.GetBeforeStartMode(), 5);
  // The same request for 2 ends differently by class: orientation and colour animators settle on
  // 1, while the float animator keeps 2. A bool animator starts at 0.
  orientation.SetInt(kPropertyAnimatorInterpolation, 0, 2);
  colours.SetInt(kPropertyAnimatorInterpolation, 0, 2);
  floats.SetInt(kPropertyAnimatorInterpolation, 0, 2);
  EXPECT_EQ(orientation.interpolation(), 1);
  EXPECT_EQ(colours.interpolation(), 1);
  EXPECT_EQ(floats.interpolation(), 2);
  EXPECT_EQ(BoolPropertyAnimator().interpolation(), 0);
  // Relative to a reference only with one.
  orientation.SetRelativeToReference(true);
  EXPECT_FALSE(orientation.relativeToReference());
  EXPECT_FALSE(orientation.IsPropertyWritable(kPropertyRelativeToReference));
  EXPECT_EQ(orientation.EvaluationOrder(), 5000);
  EXPECT_TRUE(orientation.NeedsTimeStep());
}

// The body after the behaviour part: speed, offset, flags, clock id,
// interpolation, after-end and before-start modes, relativeToReference.
Bytes animatorBody(float speed, std::uint8_t interpolation, std::uint8_t after, std::uint8_t before) {
  // The order and width of these fields are the record layout, so a change here must follow
  // ReadBody. Offset 2, flags 0x03 and clock id -1 are the same for each row and are checked after
  // reading.
  RecordBuilder body;
  body.U8(0).U8(0).F32(1.0f);  // ObjectBase, SceneNode, weight
  body.F32(speed).F32(2.0f).U8(0x03).I32(-1).U8(interpolation).U8(after).U8(before).U8(1);
  return body.Build();
}

// Reading treats bad values differently from the setters: an end mode of 6 becomes 5 instead of
// leaving the mode alone, and interpolation 5 becomes 1. Low speeds are raised to 0.01 in both
// cases, and the read still succeeds.
TEST(AnimatorRecordTest, StoredValuesOutsideTheSettersLimitsTakeTheDefaults) {
  struct Row {
    const char* name;
    float speed;
    std::uint8_t interpolation, after, before;
    float expectedSpeed;
    int expectedInterpolation, expectedAfter, expectedBefore;
  };
  const Row rows[] = {
      {"as stored", 2.0f, 3, 2, 0, 2.0f, 3, 2, 0},
      {"zero speed", 0.0f, 1, 5, 5, 0.01f, 1, 5, 5},
      {"small speed", 0.005f, 1, 5, 5, 0.01f, 1, 5, 5},
      {"interpolation 5", 1.0f, 5, 5, 5, 1.0f, 1, 5, 5},
      {"end modes 6", 1.0f, 0, 6, 6, 1.0f, 0, 5, 5},
  };
  for (const Row& row : rows) {
    const Bytes bytes = animatorBody(row.speed, row.interpolation, row.after, row.before);
    BehaviourRecordReader reader(bytes, 4, 5, 0);
    PositionAnimator animator;
    ASSERT_EQ(animator.ReadBody(reader.get()), kOk) << row.name;
    EXPECT_FLOAT_EQ(animator.speed(), row.expectedSpeed) << row.name;
    EXPECT_EQ(animator.interpolation(), row.expectedInterpolation) << row.name;
    EXPECT_EQ(animator.GetAfterEndMode(), row.expectedAfter) << row.name;
    EXPECT_EQ(animator.GetBeforeStartMode(), row.expectedBefore) << row.name;
    EXPECT_FLOAT_EQ(animator.offset(), 2.0f) << row.name;
    EXPECT_TRUE(animator.forward()) << row.name;
    EXPECT_TRUE(animator.relative()) << row.name;
    EXPECT_EQ(animator.clockPropertyId(), -1) << row.name;
  }
  // Truncated: the stream's failure.
  Bytes cut = animatorBody(1.0f, 1, 5, 5);
  cut.resize(cut.size() - 3);
  BehaviourRecordReader reader(cut, 4, 5, 0);
  PositionAnimator animator;
  EXPECT_LT(animator.ReadBody(reader.get()), 0);
}

// A box whose transform node (order 2000) a position animator drives over
// keys (0, origin) and (2, (4, 0, 0)), holding at both ends.
class AnimatorWorldTest : public testing::Test {
 protected:
  // The track rises 4 units in 2 s, so x is twice the track time until the hold at 4. The animator
  // gets its clock, track and target before AddNode makes it active.
  void SetUp() override {
    Universe& universe = world.universe();
    clock = universe.GetRootClock();
    ASSERT_NE(clock, nullptr);
    box = world.addObject("Box", {0.0f, 0.0f, 0.0f});
    node = world.nodeOf(box, 2000);
    track = static_cast<Vector3Track*>(universe.CreateResource(kClassVector3Track));
    ASSERT_NE(track, nullptr);
    addVectorKeys(track, {{0.0f, {}}, {2.0f, {4.0f, 0.0f, 0.0f}}});
    universe.AddResourceAt(track, world.source());
    animator = static_cast<PositionAnimator*>(universe.CreateNode(kClassPositionAnimator));
    ASSERT_NE(animator, nullptr);
    animator->SetClock(clock, kPropertyClockValue);
    animator->SetTrackAndTarget(track, node);
    animator->SetInt(kPropertyAnimatorEndMode, 0, 0);
    universe.AddNode(animator, true);
  }

  // The time has to be set first, since the step is what makes the animator read the clock and
  // write the node.
  void stepAt(float t) {
    clock->SetTime(t);
    world.step();
  }

  BehaviourWorld world;
  RootClockNode* clock = nullptr;
  Transform* box = nullptr;
  TransformNode* node = nullptr;
  Vector3Track* track = nullptr;
  PositionAnimator* animator = nullptr;
};

TEST_F(AnimatorWorldTest, PlaysHoldsAndPauses) {
  stepAt(0.5f);
  EXPECT_NEAR(box->GetPosition().x, 1.0f, 1e-5f);
  stepAt(1.5f);
  EXPECT_NEAR(box->GetPosition().x, 3.0f, 1e-5f);
  stepAt(9.0f);
  EXPECT_NEAR(box->GetPosition().x, 4.0f, 1e-5f);
  // Pause at track time 1, let the clock run 3 s, resume where it was.
  animator->SetInt(kPropertyAnimatorEndMode, 0, 5);
  // No step runs between this and the pause, so the held time comes from the clock's present value
  // of 1, not from the step at 9. The 3 s spent paused are taken out on resuming: clock 4 still
  // plays 1, and clock 4.5 plays 1.5.
  clock->SetTime(1.0f);
  animator->SetBool(kPropertyAnimatorPaused, 0, true);
  stepAt(4.0f);
  EXPECT_FLOAT_EQ(animator->lastAppliedTime(), 1.0f);
  animator->SetBool(kPropertyAnimatorPaused, 0, false);
  stepAt(4.0f);
  EXPECT_FLOAT_EQ(animator->lastAppliedTime(), 1.0f);
  stepAt(4.5f);
  EXPECT_FLOAT_EQ(animator->lastAppliedTime(), 1.5f);
}

// Relative play adds to what is there, so the node's absolute position becomes a third input and
// the output switches to the relative translation channel. The animator still reports that it
// writes the absolute position, which that translation changes.
TEST_F(AnimatorWorldTest, EdgesAndRelativeInput) {
  EXPECT_EQ(animator->GetInputCount(), 2);
  animator->SetBool(kPropertyAnimatorRelative, 0, true);
  EXPECT_EQ(animator->GetInputCount(), 3);
  ObjectBase* object = nullptr;
  PropertyId id = 0;
  animator->GetInput(2, &object, &id);
  EXPECT_EQ(object, node);
  EXPECT_EQ(id, kChannelAbsolutePosition);
  animator->GetOutput(0, &object, &id);
  EXPECT_EQ(id, kChannelRelativeTranslation);
  animator->GetInput(0, &object, &id);
  EXPECT_EQ(object, clock);
  EXPECT_EQ(id, kPropertyClockValue);
  EXPECT_TRUE(animator->WritesProperty(node, kChannelAbsolutePosition));
}

TEST_F(AnimatorWorldTest, ScaleIsKeptAwayFromZeroWhenAbsolute) {
  Universe& universe = world.universe();
  auto* scales = static_cast<Vector3Track*>(universe.CreateResource(kClassVector3Track));
  addVectorKeys(scales, {{0.0f, {0.0f, 2.0f, -0.001f}}});
  universe.AddResourceAt(scales, world.source());
  auto* scaler = static_cast<ScaleAnimator*>(universe.CreateNode(kClassScaleAnimator));
  scaler->SetClock(clock, kPropertyClockValue);
  scaler->SetTrackAndTarget(scales, world.nodeOf(box, 2000));
  scaler->SetInt(kPropertyAnimatorEndMode, 0, 0);
  universe.AddNode(scaler, true);
  stepAt(1.0f);
  EXPECT_FLOAT_EQ(box->GetScale().x, 0.01f);
  EXPECT_FLOAT_EQ(box->GetScale().y, 2.0f);
  EXPECT_FLOAT_EQ(box->GetScale().z, -0.01f);
}

TEST_F(AnimatorWorldTest, FloatAnimatorRelativeAccumulates) {
  Universe& universe = world.universe();
  auto* floats = static_cast<FloatTrack*>(universe.CreateResource(kClassFloatTrack));
  static_cast<FloatKey*>(floats->AppendKey(0.0f))->value = 1.0f;
  universe.AddResourceAt(floats, world.source());
  // The driven property: another animator's offset, a plain float.
  auto* player = static_cast<FloatPropertyAnimator*>(universe.CreateNode(kClassFloatPropertyAnimator));
  player->SetClock(clock, kPropertyClockValue);
  player->SetTrackAndTarget(floats, animator, kPropertyAnimatorOffset);
  player->SetInt(kPropertyAnimatorEndMode, 0, 0);
  player->SetBool(kPropertyAnimatorRelative, 0, true);
  // The player is never added as a node, so these direct calls are what runs it. Each adds the
  // key's value 1 to the offset, which goes 0, 1, 2; absolute play would leave it at 1.
  player->ApplyAt(5.0f, 0, 0);
  player->ApplyAt(5.0f, 0, 0);
  EXPECT_FLOAT_EQ(animator->offset(), 2.0f);
  // Lets go of the track and the driven animator before the player itself is deleted.
  player->SetTrackAndTarget(nullptr, nullptr, -1);
  universe.DeleteObject(player);
}

TEST_F(AnimatorWorldTest, NotFiniteClockAppliesNothing) {
  stepAt(1.0f);
  const float before = box->GetPosition().x;
  // At clock 1 the box stands at x = 2. An infinite time has no place on the track, and must leave
  // that value alone instead of holding at the last key's 4.
  stepAt(std::numeric_limits<float>::infinity());
  EXPECT_FLOAT_EQ(box->GetPosition().x, before);
}

}  // namespace
}  // namespace kestrane::test
