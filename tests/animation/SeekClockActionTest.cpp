/*
 * Exercises two actions that work on the world's root clock: one moves it forward to a stored
 * time, the other runs and stops it. The tests add an action to a TestWorld, call Start and Stop
 * directly or through a property, and then read the root clock back. The record tests feed the
 * seek action hand-built bytes or a written copy of another action.
 */
#include "animation/SeekClockAction.h"

#include "tests/animation/AnimationTestWorld.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestrane::test {
namespace {

TEST(SeekClockActionTest, MovesTheClockOnlyForward) {
  // From 5 the clock goes to 12.3. From 20 it is already past that time and stays, and from 12.3
  // there is nothing to do.
  const struct {
    float from;
    float expected;
  } rows[] = {{5.0f, 12.3f}, {20.0f, 20.0f}, {12.3f, 12.3f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.from);
    TestWorld world;
    world.GetRootClock()->SetEnd(100.0f);
    SeekClockAction action;
    world.add(&action);
    // The setter keeps one decimal, so 12.34 becomes 12.3, and the float property reads the same
    // rounded value.
    action.setTime(12.34f);
    EXPECT_FLOAT_EQ(action.time(), 12.3f);
    EXPECT_EQ(action.GetFloat(kPropertySeekTime, 0), action.time());
    Bytes none;
    // The reader has no bytes at all, so the link to the root clock checked below does not come
    // from the record.
    TestReader links(none, 3, 0, 50);
    EXPECT_EQ(action.ReadLinks(links.get()), kNothingDone);
    EXPECT_EQ(action.clock(), world.GetRootClock());
    world.setClock(row.from);
    action.Start(0.0f);
    EXPECT_FLOAT_EQ(world.GetRootClock()->value(), row.expected);
    action.Stop();
    // Stop does not undo the jump.
    EXPECT_FLOAT_EQ(world.GetRootClock()->value(), row.expected);
    action.Detach();
    EXPECT_EQ(action.clock(), nullptr);
  }
}

TEST(SeekClockActionTest, RecordAndATimeThatIsNoTime) {
  TestWorld world;
  world.GetRootClock()->SetEnd(100.0f);
  SeekClockAction action;
  world.add(&action);
  action.setTime(7.25f);
  SeekClockAction copy;
  world.add(&copy);
  ASSERT_EQ(roundTripRecord(action, copy, 3, 0, 50), kOk);
  EXPECT_EQ(copy.time(), action.time());

  Bytes bytes;
  appendEmptyObjectBody(&bytes);
  // A NaN time passes the read. Start has to ignore it, or the clock would lose its value of 1.
  appendF32(&bytes, std::numeric_limits<float>::quiet_NaN());
  TestReader reader(bytes, 3, 0, 50);
  SeekClockAction nan;
  world.add(&nan);
  ASSERT_EQ(nan.ReadBody(reader.get()), kOk);
  world.setClock(1.0f);
  nan.Start(0.0f);
  EXPECT_FLOAT_EQ(world.GetRootClock()->value(), 1.0f);
  (void)nan.SetFloat(kPropertySeekTime, 0, std::numeric_limits<float>::infinity());
  // After an infinite time is passed to the property, a start still leaves the clock at 1.
  nan.Start(0.0f);
  EXPECT_FLOAT_EQ(world.GetRootClock()->value(), 1.0f);

  // Truncated: the time is missing.
  Bytes cut;
  appendEmptyObjectBody(&cut);
  TestReader short_(cut, 3, 0, 50);
  SeekClockAction bad;
  world.add(&bad);
  EXPECT_LT(bad.ReadBody(short_.get()), 0);
}

TEST(SeekClockActionTest, BindingSettings) {
  SeekClockAction seek;
  ClockRunAction run;
  for (int mode = 0; mode <= 4; ++mode) {
    // Seeking refuses trigger mode 2, while the run action takes all five modes.
    EXPECT_EQ(seek.AcceptsTriggerMode(mode), mode != 2);
    EXPECT_TRUE(run.AcceptsTriggerMode(mode));
  }
  for (int value = 0; value <= 6; ++value) {
    // The two actions accept different end behaviours: 4 for the seek, 2 for the run action.
    EXPECT_EQ(seek.AcceptsEndBehaviour(value), value == 4);
    EXPECT_EQ(run.AcceptsEndBehaviour(value), value == 2);
  }
  EXPECT_FALSE(seek.AcceptsPlayMode(2));
  EXPECT_FALSE(run.AllowedWithExternalInput());
}

TEST(ClockRunActionTest, StartsAndStopsTheRootClock) {
  TestWorld world;
  ClockRunAction action;
  world.add(&action);
  EXPECT_FALSE(world.GetRootClock()->isRunning());
  action.Start(0.0f);
  EXPECT_TRUE(world.GetRootClock()->isRunning());
  action.Stop();
  EXPECT_FALSE(world.GetRootClock()->isRunning());
  // Through its run switch, as a binding would.
  (void)action.SetBool(kPropertyActionRun, 0, true);
  EXPECT_TRUE(world.GetRootClock()->isRunning());
  (void)action.SetBool(kPropertyActionRun, 0, false);
  EXPECT_FALSE(world.GetRootClock()->isRunning());
}

}  // namespace
}  // namespace kestrane::test
