/*
 * Checks triggers that poll an object or one of its properties on Update: one fires when the
 * changed flag goes up, one when a value moves past a tolerance from its reference, and one when a
 * value enters or leaves a range. The tests move or mark a transform, call Update and read which
 * tagged actions ran. What is seen first serves as the starting point and fires nothing. Later
 * tests cover a watched property going away and the records.
 */
#include "animation/PropertyChangeTrigger.h"

#include "scene/Transform.h"
#include "tests/animation/PolledTriggerTestWorld.h"

#include <gtest/gtest.h>

namespace kestrane::test {
namespace {

struct WatchFixture : PolledWorld {
  WatchFixture() { transformRef = world.add(&transform); }
  void moveTo(float x) { transform.SetPositionXyz(x, 0.0f, 0.0f); }
  Transform transform;
  std::int32_t transformRef = 0;
};

TEST_F(WatchFixture, ObjectStateFiresOnEachRisingEdgeOfTheChangedFlag) {
  ObjectStateTrigger trigger;
  bind(trigger, 1);
  transform.MarkChanged();
  // The flag at the time the object is taken counts as seen.
  trigger.setObject(&transform);
  const struct {
    bool changed;
    const char* fired;
  } steps[] = {{true, ""}, {false, ""}, {true, "0"}, {true, ""}, {false, ""}, {true, "0"}};
  // Only a step from clear to set fires. The fourth step finds the flag still set and stays
  // silent; it has to be seen clear once before event 0 can fire again.
  for (const auto& step : steps) {
    if (step.changed) {
      transform.MarkChanged();
    } else {
      transform.clearChanged();
    }
    trigger.Update();
    EXPECT_EQ(fired(), step.fired);
  }
}

TEST_F(WatchFixture, ChangeBeyondTheToleranceFiresAndMovesTheReference) {
  PropertyChangeTrigger trigger;
  bind(trigger, 1);
  ASSERT_EQ(trigger.SetFloat(kPropertyChangeTolerance, 0, 0.5f), kOk);
  trigger.setWatched(&transform, kPropertyTransformPositionX, 0);
  std::string firedFrames;
  // 0.125 a frame from 0 (exact in floats, so the edges are sharp).
  for (int frame = 0; frame <= 12; ++frame) {
    moveTo(0.125f * static_cast<float>(frame));
    trigger.Update();
    if (fired() == "0") firedFrames += std::to_string(frame) + " ";
  }
  // The first frame is the reference; past 0.5 away fires, and moves it.
  EXPECT_EQ(firedFrames, "5 10 ");
  // The transform has moved on to 1.5, but the reference stays at the value that last fired.
  EXPECT_EQ(trigger.lastValue().asFloat(), 1.25f);
  (void)trigger.SetFloat(kPropertyChangeTolerance, 0, -2.0f);
  EXPECT_EQ(trigger.tolerance(), 0.0f);
}

TEST_F(WatchFixture, APropertyThatReadsNoValueFiresNothing) {
  PropertyChangeTrigger change;
  PropertyCompareTrigger compare;
  bind(change, 1);
  bind(compare, 2);
  change.setWatched(&transform, 29999999, 0);
  compare.setWatched(&transform, 29999999, 0);
  // The bounds are valid, so the missing value is what keeps the compare trigger silent.
  compare.setBounds(ValueVariant::fromFloat(0.0f), ValueVariant::fromFloat(1.0f));
  for (int frame = 0; frame < 4; ++frame) {
    change.Update();
    compare.Update();
  }
  // Both triggers log to the same list, so one look covers them.
  EXPECT_EQ(fired(), "");
}

TEST_F(WatchFixture, CompareFiresOnEnteringAndLeavingButNotAtTheFirstUpdate) {
  PropertyCompareTrigger trigger;
  bind(trigger, 2);
  trigger.setWatched(&transform, kPropertyTransformPositionX, 0);
  ASSERT_EQ(trigger.SetFloat(kPropertyCompareLow, 0, 1.0f), kOk);
  ASSERT_EQ(trigger.SetFloat(kPropertyCompareHigh, 0, 2.0f), kOk);
  EXPECT_EQ(trigger.PropertyType(kPropertyCompareLow), ValueType::kFloat);
  EXPECT_EQ(trigger.GetFloat(kPropertyCompareHigh, 0), 2.0f);
  const struct {
    float x;
    const char* fired;
  } steps[] = {{1.5f, ""}, {3.0f, "1"}, {2.5f, ""}, {1.0f, "0"}, {2.0f, ""}, {0.0f, "1"}};
  // 1.5 starts inside and is only recorded; 3 leaves and fires 1; 2.5 is still outside; 1 is on
  // the low bound, which counts as inside, and fires 0; 2 on the high bound is inside too; 0
  // leaves and fires 1.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.x);
    moveTo(step.x);
    trigger.Update();
    EXPECT_EQ(fired(), step.fired);
  }
  // Writing a bound of another type replaces it with its type.
  ASSERT_EQ(trigger.SetInt(kPropertyCompareLow, 0, 4), kOk);
  // The low bound was written, yet the high one is asked: both report the new type.
  EXPECT_EQ(trigger.PropertyType(kPropertyCompareHigh), ValueType::kInt);
}

TEST_F(WatchFixture, TheWatchedPropertyGoingAwayLeavesTheTriggerInoperative) {
  PropertyChangeTrigger trigger;
  bind(trigger, 1);
  EXPECT_FALSE(trigger.IsOperational());
  EXPECT_FALSE(trigger.IsSaved());
  trigger.setWatched(&transform, kPropertyTransformPositionX, 0);
  EXPECT_TRUE(trigger.IsOperational());
  EXPECT_TRUE(trigger.ReadsProperty(&transform, kPropertyTransformPositionX));
  EXPECT_TRUE(trigger.ReadsProperty(&transform, kAnyProperty));
  EXPECT_FALSE(trigger.ReadsProperty(&transform, kPropertyTransformPositionY));
  // Index 5 still gives the one watched object.
  EXPECT_EQ(trigger.GetWatched(5), &transform);
  // Another property leaves it alone; its own one unwatches it.
  transform.NotifyPropertyChanged(kPropertyTransformPositionY);
  EXPECT_TRUE(trigger.IsOperational());
  EXPECT_EQ(transform.watchingTriggerCount(), 1);
  transform.NotifyPropertyChanged(kPropertyTransformPositionX);
  EXPECT_FALSE(trigger.IsOperational());
  // The trigger also takes itself off the transform's count, so neither side still refers to the
  // other.
  EXPECT_EQ(transform.watchingTriggerCount(), 0);
  trigger.Update();
  EXPECT_EQ(fired(), "");
}

TEST_F(WatchFixture, RecordsRoundTrip) {
  PropertyCompareTrigger trigger;
  bind(trigger, 2);
  trigger.setWatched(&transform, kPropertyTransformPositionX, 0);
  trigger.setBounds(ValueVariant::fromFloat(-1.0f), ValueVariant::fromFloat(4.5f));
  auto writer = makeWriter(3, 0, 50);
  ASSERT_EQ(trigger.WriteBody(*writer), kOk);
  ASSERT_EQ(trigger.WriteLinks(*writer), kOk);
  PropertyCompareTrigger read;
  world.add(&read);
  TestReader reader(writer->bytes(), 3, 0, 50);
  ASSERT_EQ(read.ReadBody(reader.get()), kOk);
  ASSERT_EQ(read.ReadLinks(reader.get()), kOk);
  EXPECT_EQ(reader.get().Remaining(), 0);
  EXPECT_EQ(read.high().asFloat(), 4.5f);
  EXPECT_TRUE(read.watched().Equals(trigger.watched()));
  // One watcher is the original trigger; the other is the copy, which registered itself when its
  // links were read.
  EXPECT_EQ(transform.watchingTriggerCount(), 2);
  // A bound record of no type is refused.
  Bytes body;
  appendEmptyObjectBody(&body);
  AppendU8(&body, 1);
  appendI32(&body, 0);
  PropertyCompareTrigger bad;
  world.add(&bad);
  TestReader badReader(body, 3, 0, 50);
  EXPECT_LT(bad.ReadBody(badReader.get()), 0);
  // Like a newly made trigger, it watches nothing after the refused read and so would not be
  // saved.
  EXPECT_FALSE(bad.IsSaved());
}

}  // namespace
}  // namespace kestrane::test
