/*
 * Exercises an action that moves a transform to a target position, orientation or scale, either at
 * once or over time. Without a duration Start applies the target directly; with one it fills the
 * two keys of an animator's track and lets the animator do the work until OnObjectFinished reports
 * its end. Start saves the old values, and Stop or Restore puts them back. The later tests read
 * records of several versions and check who deletes a shared animator.
 */
#include "animation/TransformTweenAction.h"

#include "animation/TransformAnimator.h"
#include "animation/TypedTrack.h"
#include "core/MathConstants.h"
#include "scene/Transform.h"
#include "tests/animation/AnimationTestWorld.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace kestrane::test {
namespace {

// The tolerance absorbs the rounding of the sine and cosine behind the rotated results.
void expectNear(const Vector3& a, const Vector3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

class TransformTweenActionTest : public ::testing::Test {
 protected:
  TransformTweenActionTest() {
    // The transform is added first and so has reference 1, which the hand-built links below use.
    world.add(&transform);
    world.add(&action);
    transform.SetPosition({1.0f, 2.0f, 3.0f});
    action.setTransform(&transform);
  }
  ~TransformTweenActionTest() override { action.Detach(); }

  TestWorld world;
  Transform transform;
  TransformTweenAction action;
};

TEST_F(TransformTweenActionTest, AtOnceRelativeAndLocal) {
  action.setPart(TransformTweenAction::kPartPosition);
  action.setTargetPosition({1.0f, 0.0f, 0.0f});
  action.setRelative(true);
  action.Start(0.0f);
  // Relative adds the target to the current position: x is 1 + 1 = 2, and y and z stay.
  expectNear(transform.GetPosition(), {2.0f, 2.0f, 3.0f});
  // No duration is set, so the move is complete when Start returns.
  EXPECT_FALSE(action.IsPlaying());
  action.Stop();
  expectNear(transform.GetPosition(), {1.0f, 2.0f, 3.0f});

  // Local: along the transform's own x axis, here turned onto world y.
  Rotation turn;
  // A quarter turn about z carries the local x axis onto world y. The target (1, 0, 0) thus adds 1
  // to y, and (1, 2, 3) becomes (1, 3, 3).
  turn.SetAxisAngle({0.0f, 0.0f, 1.0f}, kPi / 2.0f);
  transform.SetOrientation(turn);
  (void)action.SetBool(kPropertyTweenLocal, 0, true);
  (void)action.SetBool(kPropertyTweenRelative, 0, false);
  // Local implies relative. The attempt to switch relative off has no effect, and the property is
  // not writable while local is on.
  EXPECT_TRUE(action.relative());
  EXPECT_FALSE(action.IsPropertyWritable(kPropertyTweenRelative));
  action.Start(0.0f);
  expectNear(transform.GetPosition(), {1.0f, 3.0f, 3.0f});
  action.Restore();
  expectNear(transform.GetPosition(), {1.0f, 2.0f, 3.0f});
}

TEST_F(TransformTweenActionTest, OtherPartsChangeNothing) {
  // This is none of the known parts, so the start has nothing to apply.
  action.setPart(12345);
  action.setTargetPosition({9.0f, 9.0f, 9.0f});
  action.Start(0.0f);
  expectNear(transform.GetPosition(), {1.0f, 2.0f, 3.0f});
  action.Stop();
  EXPECT_TRUE(action.saved());  // nothing put back, the flag stays
}

TEST_F(TransformTweenActionTest, TweensThroughATwoKeyAnimator) {
  Vector3Track track;
  // The animator is accepted because its track has exactly two keys. Their times and values are
  // placeholders that Start overwrites.
  static_cast<Vector3Key*>(track.AppendKey(0.0f))->value = {};
  static_cast<Vector3Key*>(track.AppendKey(5.0f))->value = {};
  PositionAnimator animator;
  animator.SetTrackAndTarget(&track, nullptr);
  world.add(&animator);
  action.setAnimator(&animator);
  ASSERT_EQ(action.animator(), &animator);
  EXPECT_EQ(animator.readingActionCount(), 1);
  (void)action.SetFloat(kPropertyTweenDuration, 0, 2.04f);
  // The duration is kept to one decimal, so 2.04 becomes 2.
  EXPECT_FLOAT_EQ(action.duration(), 2.0f);
  EXPECT_TRUE(action.IsTimed());
  action.setPart(TransformTweenAction::kPartPosition);
  action.setTargetPosition({4.0f, 0.0f, 0.0f});
  world.setClock(10.0f);
  action.Start(0.5f);
  EXPECT_TRUE(action.IsPlaying());
  // Start was called half a second late at clock 10, so the animation is laid out as if it had
  // begun at 9.5.
  EXPECT_FLOAT_EQ(animator.offset(), 9.5f);
  // The second key moves from 5 to the duration, 2. The first key takes the current position and
  // the second the target.
  EXPECT_FLOAT_EQ(track.KeyTime(1), 2.0f);
  expectNear(static_cast<Vector3Key*>(track.keyAt(0))->value, {1.0f, 2.0f, 3.0f});
  expectNear(static_cast<Vector3Key*>(track.keyAt(1))->value, {4.0f, 0.0f, 0.0f});
  EXPECT_EQ(animator.GetInt(kPropertyAnimatorInterpolation, 0), 3);
  // Another animator finishing is none of its business; its own stops it.
  action.OnObjectFinished(&transform);
  EXPECT_TRUE(action.IsPlaying());
  action.OnObjectFinished(&animator);
  EXPECT_FALSE(action.IsPlaying());
  EXPECT_TRUE(animator.paused());
  expectNear(transform.GetPosition(), {1.0f, 2.0f, 3.0f});  // not undone, not applied here

  // An animator whose track has other than two keys is not kept.
  Vector3Track three;
  for (float t : {0.0f, 1.0f, 2.0f}) (void)three.AppendKey(t);
  PositionAnimator other;
  other.SetTrackAndTarget(&three, nullptr);
  world.add(&other);
  TransformTweenAction second;
  world.add(&second);
  second.setAnimator(&other);
  EXPECT_EQ(second.animator(), nullptr);
  (void)second.SetFloat(kPropertyTweenDuration, 0, 2.0f);
  // Without an animator there is nothing to spread the move over time, and the duration stays 0.
  EXPECT_FLOAT_EQ(second.duration(), 0.0f);
  action.Detach();
  EXPECT_EQ(animator.readingActionCount(), 0);
  // The tracks are local variables, so the animators let go of them before any of them is
  // destroyed.
  animator.SetTrackAndTarget(nullptr, nullptr);
  other.SetTrackAndTarget(nullptr, nullptr);
}

TEST_F(TransformTweenActionTest, RecordsAcrossVersions) {
  action.setPart(TransformTweenAction::kPartOrientation);
  Rotation turn;
  turn.SetEulerAngles(0.1f, 0.2f, 0.3f);
  action.setTargetRotation(turn);
  action.setLocal(true);
  action.setEndMode(1);
  // The start sets the saved state, which some of the versions below carry and others leave out.
  action.Start(0.0f);
  for (const auto& v : {std::array<std::int16_t, 3>{3, 0, 50}, std::array<std::int16_t, 3>{3, 0, 26},
                        std::array<std::int16_t, 3>{1, 0, 838}, std::array<std::int16_t, 3>{1, 0, 827}}) {
    for (int format : {1, 2}) {
      // The trace joins build and format: 8381 is build 838 in format 1.
      SCOPED_TRACE(v[2] * 10 + format);
      TransformTweenAction copy;
      world.add(&copy);
      ASSERT_EQ(roundTripRecord(action, copy, v[0], v[1], v[2], format), kOk);
      EXPECT_EQ(copy.part(), TransformTweenAction::kPartOrientation);
      EXPECT_TRUE(copy.targetRotation().IsNear(turn, 1e-5f));
      EXPECT_TRUE(copy.local());
      EXPECT_TRUE(copy.relative());
      // The end mode is in the record from 3.0.27 on. Older records give the default, 3.
      EXPECT_EQ(copy.endMode(), v[0] == 3 && v[2] >= 27 ? 1 : 3);
      // Saved values need format 1 and also a version of at least 1.0.838.
      EXPECT_EQ(copy.saved(), format == 1 && (v[0] == 3 || v[2] >= 838));
      EXPECT_EQ(copy.transform(), &transform);
      copy.Detach();
    }
  }
  // Up to 1.0.826: all three targets, the rotation as a quaternion.
  Bytes bytes;
  appendEmptyObjectBody(&bytes);
  // The floats are three for the position, four for the quaternion and three for the scale.
  for (float f : {5.0f, 6.0f, 7.0f, 1.0f, 0.0f, 0.0f, 0.0f, 2.0f, 2.0f, 2.0f}) appendF32(&bytes, f);
  appendI32(&bytes, 1);  // the transform
  TestReader reader(bytes, 1, 0, 826);
  TransformTweenAction old;
  world.add(&old);
  ASSERT_EQ(old.ReadBody(reader.get()), kOk);
  ASSERT_EQ(old.ReadLinks(reader.get()), kOk);
  // These records name no part, so all three targets apply.
  EXPECT_EQ(old.part(), TransformTweenAction::kPartAll);
  EXPECT_FLOAT_EQ(old.duration(), 0.0f);
  EXPECT_FALSE(old.relative());
  transform.SetPosition({1.0f, 1.0f, 1.0f});
  old.Start(0.0f);
  // The old record is not relative, so the position becomes the target itself and not (1, 1, 1)
  // plus it.
  expectNear(transform.GetPosition(), {5.0f, 6.0f, 7.0f});
  expectNear(transform.GetScale(), {2.0f, 2.0f, 2.0f});
  old.Stop();
  expectNear(transform.GetPosition(), {1.0f, 1.0f, 1.0f});
  old.Detach();
  // A stored end mode outside 1 and 3 keeps the default; a duration that is
  // not finite is none.
  Bytes odd;
  appendEmptyObjectBody(&odd);
  appendI32(&odd, TransformTweenAction::kPartScale);
  for (float f : {1.0f, 1.0f, 1.0f}) appendF32(&odd, f);
  appendF32(&odd, std::nanf(""));
  // This byte is the end mode. 5 is refused without failing the read.
  AppendU8(&odd, 5);
  AppendU8(&odd, 0);
  TestReader oddReader(odd, 3, 0, 50);
  TransformTweenAction read;
  world.add(&read);
  ASSERT_EQ(read.ReadBody(oddReader.get()), kOk);
  EXPECT_EQ(read.endMode(), 3);
  EXPECT_FLOAT_EQ(read.duration(), 0.0f);
}

TEST(TransformTweenDeletionTest, TheLastTweenTakesItsAnimatorAlong) {
  TestWorld world;
  // These objects live on the heap because deleting the actions also deletes the animator and its
  // track.
  auto* track = new Vector3Track;
  world.add(track);
  static_cast<Vector3Key*>(track->AppendKey(0.0f))->value = {};
  static_cast<Vector3Key*>(track->AppendKey(1.0f))->value = {};
  auto* animator = new PositionAnimator;
  world.add(animator);
  animator->SetTrackAndTarget(track, nullptr);
  auto* first = new TransformTweenAction;
  auto* second = new TransformTweenAction;
  world.add(first);
  world.add(second);
  first->setAnimator(animator);
  second->setAnimator(animator);
  ASSERT_EQ(first->animator(), animator);
  ASSERT_EQ(second->animator(), animator);
  // An ObjectLink loses its target when the object is deleted, so the checks below need not touch
  // a pointer that may be dead.
  ObjectLink watch(animator);
  ObjectLink watchTrack(track);
  world.DeleteAction(first);
  // The second action still uses the animator, so deleting the first must leave it alive.
  EXPECT_EQ(watch.target(), animator);
  world.DeleteAction(second);
  EXPECT_FALSE(watch.isBound());
  EXPECT_FALSE(watchTrack.isBound()) << "the animator's track goes with it";
  // The world's list still holds pointers to the deleted objects, so it is emptied before the
  // world is destroyed.
  world.objects.clear();
}

}  // namespace
}  // namespace kestrane::test
