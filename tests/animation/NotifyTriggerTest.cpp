/*
 * Checks a trigger whose events are fired by number: a number picks an event in the order the
 * events were added, a number with no event or no binding does nothing, and the trigger's record
 * reads back. The fixture puts a group, a trigger and a recording action into one world; each test
 * adds its events before it binds the action to one by index.
 */
#include "animation/NotifyTrigger.h"

#include "animation/NamedEvent.h"
#include "tests/animation/AnimationTestWorld.h"

#include <gtest/gtest.h>

namespace kestrane::test {
namespace {

struct NotifyFixture : ::testing::Test {
  NotifyFixture() {
    for (ObjectBase* object : std::initializer_list<ObjectBase*>{&group, &trigger, &action}) {
      world.add(object);
    }
    groupTogether(&group, &trigger, {&action});
  }

  TestWorld world;
  TriggerActionGroup group;
  RecordingAction action;
  NotifyTrigger trigger;
};

TEST_F(NotifyFixture, FiresTheNumberedEventForward) {
  trigger.AddEvent("StreamLoaded");
  trigger.AddEvent("WorldStarted");
  trigger.AddBinding(&action, NotifyTrigger::kWorldStarted);
  EXPECT_FALSE(trigger.FireByNumber(NotifyTrigger::kStreamLoaded));  // no binding
  EXPECT_TRUE(trigger.FireByNumber(NotifyTrigger::kWorldStarted));
  EXPECT_EQ(action.joinedLog(), "Start(0)");
  EXPECT_TRUE(trigger.eventAt(1)->isOn());
}

TEST_F(NotifyFixture, NumbersBeyondTheEventsAreIgnored) {
  trigger.AddEvent("StreamLoaded");
  trigger.AddBinding(&action, 0);
  // One event exists, so only 0 is valid; 1 is the first number past the end and -1 tries the
  // lower bound.
  for (int n : {1, 2, -1}) EXPECT_FALSE(trigger.FireByNumber(n)) << n;
  EXPECT_TRUE(action.log.empty());
}

TEST_F(NotifyFixture, NameIsNotStoredAndTheRecordRoundTrips) {
  trigger.SetName("Hidden");
  trigger.AddEvent("A");
  trigger.AddBinding(&action, 0);
  EXPECT_FALSE(trigger.HasStoredName());
  EXPECT_EQ(trigger.BeginTag(), 40506);
  EXPECT_EQ(trigger.EndTag(), 40507);
  for (ClassCode code : {204, 199, 5, 4}) EXPECT_TRUE(trigger.IsKindOf(code)) << code;
  auto writer = makeWriter(3, 0, 50);
  ASSERT_EQ(trigger.WriteBody(*writer), kOk);
  ASSERT_EQ(trigger.WriteLinks(*writer), kOk);
  NotifyTrigger read;
  world.add(&read);
  // The reader gets the version the writer was made with, and the two passes run in the order they
  // were written.
  TestReader reader(writer->bytes(), 3, 0, 50);
  ASSERT_EQ(read.ReadBody(reader.get()), kOk);
  ASSERT_EQ(read.ReadLinks(reader.get()), kOk);
  EXPECT_EQ(reader.get().Remaining(), 0);
  // "Hidden" was set before writing, but the record does not carry it.
  EXPECT_EQ(read.name(), nullptr);
  EXPECT_EQ(read.GetBindingTarget(0, 0), &action);
}

}  // namespace
}  // namespace kestrane::test
