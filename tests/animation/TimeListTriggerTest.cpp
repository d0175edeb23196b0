/*
 * Exercises a trigger that holds a sorted list of times, one event for each, and fires an event
 * when the clock has passed its time. Update compares the clock with the time it saw last, fires
 * what lies between and then remembers the new clock value. The fixture sets the clock, calls
 * Update and reads the fired events as index@lateness. The remaining tests change the list by
 * setter, property, binding or record, and check that times and events stay in step.
 */
#include "animation/TimeListTrigger.h"

#include "animation/ActionBinding.h"
#include "tests/animation/PolledTriggerTestWorld.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestrane::test {
namespace {

struct TimeListFixture : PolledWorld {
  // Times 1, 2, 3, each event bound to its tagged action.
  void threeTimes() {
    world.add(&trigger);
    // The times are added out of order, so the insertion has to sort them. Afterwards events 0, 1
    // and 2 stand for times 1, 2 and 3.
    for (float t : {2.0f, 1.0f, 3.0f}) ASSERT_GE(trigger.AddTriggerTime(t, true), 0);
    bind(trigger, 3, false, true);
  }
  TimeListTrigger trigger;
};

TEST_F(TimeListFixture, TimesFireOnceTheClockPassesThemWithTheirLateness) {
  threeTimes();
  ASSERT_EQ(trigger.timeCount(), 3);
  EXPECT_EQ(trigger.GetEventName(1), std::string("AtTime"));
  // One step is a clock value and the events expected from it. At 4.0, coming from 1.2, times 2
  // and 3 are late by 2 and 1. The drop from 3.5 to 1.2 with the clock running forward counts as a
  // new round, so time 1 fires again, 0.2 late.
  struct Step {
    float t;
    const char* fired;
  };
  // A time equal to the clock waits until the clock is past it.
  const Step steps[] = {{0.0f, ""},      {0.5f, ""}, {1.0f, ""},      {1.5f, "0@0.5"},
                        {2.0f, ""},      {2.5f, "1@0.5"}, {3.0f, ""}, {3.5f, "2@0.5"},
                        {1.2f, "0@0.2"}, {4.0f, "1@2 2@1"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.t);
    setClock(step.t);
    trigger.Update();
    EXPECT_EQ(fired(), step.fired);
    // The last time is updated on steps that fire nothing too, or a later step would fire old
    // times.
    EXPECT_EQ(trigger.lastTime(), step.t);
  }
}

TEST_F(TimeListFixture, AStoppedOrBackwardClockFiresNothingButIsFollowed) {
  threeTimes();
  RootClockNode& clock = *world.GetRootClock();
  clock.setRunning(false);
  setClock(2.5f);
  // Times 1 and 2 lie behind the clock now, but a stopped clock fires nothing. Because 2.5 is
  // remembered, they do not fire later as a backlog.
  trigger.Update();
  EXPECT_EQ(fired(), "");
  EXPECT_EQ(trigger.lastTime(), 2.5f);
  clock.setRunning(true);
  clock.setForward(false);
  setClock(1.5f);
  // Going from 2.5 back to 1.5 crosses time 2 without firing. The remembered 1.5 is where the next
  // forward step begins.
  trigger.Update();
  EXPECT_EQ(fired(), "");
  clock.setForward(true);
  // From 1.5 on: only time 2 lies between.
  setClock(2.2f);
  trigger.Update();
  EXPECT_EQ(fired(), "1@0.2");
}

TEST_F(TimeListFixture, TheListStaysSortedAndEventsFollowTheirTimes) {
  threeTimes();
  // The result is the last index whose time is not later than the argument, or -1 before the
  // first. For 2.5 that is index 1, which holds time 2.
  EXPECT_EQ(trigger.FindTimeSlot(0.5f), -1);
  EXPECT_EQ(trigger.FindTimeSlot(1.0f), 0);
  EXPECT_EQ(trigger.FindTimeSlot(2.5f), 1);
  EXPECT_EQ(trigger.FindTimeSlot(9.0f), 2);
  // Time 0 (event of action 0) moves past time 3, its binding with it.
  ActionBase* first = trigger.GetBindingTarget(0, 0);
  // The time is rounded to one decimal, 3.46 to 3.5, and then sorted in behind time 3. The list
  // becomes 2, 3, 3.5.
  trigger.SetTime(0, 3.46f);
  EXPECT_EQ(trigger.timeAt(0), 2.0f);
  EXPECT_EQ(trigger.timeAt(2), 3.5f);
  EXPECT_EQ(trigger.GetBindingTarget(0, 2), first);
  // Between its neighbours it stays; negative becomes 0 and moves to the front.
  trigger.SetTime(1, 3.2f);
  EXPECT_EQ(trigger.timeAt(1), 3.2f);
  trigger.SetTime(2, -4.0f);
  EXPECT_EQ(trigger.timeAt(0), 0.0f);
  EXPECT_EQ(trigger.GetBindingTarget(0, 0), first);
  // The event list property reads and writes the times.
  EXPECT_EQ(trigger.PropertyType(kPropertyTriggerEvents), ValueType::kFloat);
  // The start value differs from any expected result, so a read that leaves it untouched would
  // show.
  float value = -1.0f;
  ASSERT_EQ(trigger.GetFloatAt(kPropertyTriggerEvents, 1, 0, &value), kOk);
  EXPECT_EQ(value, 2.0f);
  // An index past the list reads as 0 with kOk, while writing to it changes nothing and says so.
  ASSERT_EQ(trigger.GetFloatAt(kPropertyTriggerEvents, 7, 0, &value), kOk);
  EXPECT_EQ(value, 0.0f);
  EXPECT_EQ(trigger.SetFloatAt(kPropertyTriggerEvents, 7, 0, 1.0f), kNothingDone);
  EXPECT_EQ(trigger.timeCount(), 3);
}

TEST_F(TimeListFixture, AddingTimesClampsToTheClockAndBindingsAlwaysGetANewTime) {
  world.add(&trigger);
  RecordingAction action;
  world.add(&action);
  group.AddTrigger(&trigger);
  group.AddAction(&action);
  // The root clock runs from 0 to 120.
  EXPECT_EQ(trigger.AddTriggerTime(-5.0f, false), 0);
  EXPECT_EQ(trigger.timeAt(0), 0.0f);
  EXPECT_EQ(trigger.AddTriggerTime(500.0f, false), 1);
  // The upper limit is a tenth before the clock's end: 120 less 0.1.
  EXPECT_FLOAT_EQ(trigger.timeAt(1), 119.9f);
  EXPECT_EQ(trigger.AddTriggerTime(0.0f, true), 0);
  ASSERT_NE(trigger.AddBindingAtTime(&action, 0.0f), nullptr);
  EXPECT_EQ(trigger.timeCount(), 3);
  EXPECT_EQ(trigger.GetEventCount(), 3);
  // The list now holds 0, 0 and 119.9, and the binding sits on the second of the two equal times.
  EXPECT_EQ(trigger.GetBindingCount(1), 1);
  // An event left without bindings goes with its time, but never the last.
  EXPECT_FALSE(trigger.RemoveBinding(&action, 1));
  EXPECT_EQ(trigger.timeCount(), 2);
  EXPECT_FALSE(trigger.ClearBindings(0));
  // The first clear took the list from two times to one. The second meets the last time and keeps
  // it.
  EXPECT_FALSE(trigger.ClearBindings(0));
  EXPECT_EQ(trigger.timeCount(), 1);
  EXPECT_EQ(trigger.GetEventCount(), 1);
  trigger.Detach();
  action.Detach();
}

// The count is written as given and need not match the number of times, so the rows below can
// build records that contradict themselves.
Bytes timeBody(std::int32_t count, std::initializer_list<float> times) {
  Bytes bytes;
  appendEmptyObjectBody(&bytes);
  AppendU8(&bytes, 1);  // enabled
  appendI32(&bytes, count);
  for (float t : times) appendF32(&bytes, t);
  return bytes;
}

TEST_F(TimeListFixture, BodiesAreCheckedBeforeTheyAreKept) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    const char* name;
    Bytes bytes;
    ResultCode result;
    int count;
  };
  // Equal neighbours count as sorted, and a negative count reads as an empty list. A count of a
  // billion with four bytes behind it must fail.
  const Row rows[] = {
      {"Sorted", timeBody(3, {1.0f, 1.0f, 4.0f}), kOk, 3},
      {"NoTimes", timeBody(0, {}), kOk, 0},
      {"NegativeCountReadsNone", timeBody(-7, {}), kOk, 0},
      {"CountBeyondTheBytes", timeBody(1000000000, {1.0f}), kReadFailed, 0},
      {"Descending", timeBody(2, {2.0f, 1.0f}), kReadFailed, 0},
      {"Infinite", timeBody(2, {1.0f, inf}), kReadFailed, 0},
      {"Short", timeBody(3, {1.0f, 2.0f}), kReadFailed, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TimeListTrigger read;
    world.add(&read);
    TestReader reader(row.bytes, 3, 0, 50);
    EXPECT_EQ(read.ReadBody(reader.get()), row.result);
    // A failed read leaves no times, even in the Short row, where two valid ones come before the
    // end of the data.
    EXPECT_EQ(read.timeCount(), row.count);
  }
}

TEST_F(TimeListFixture, LinksMustGiveOneEventPerTime) {
  for (int events : {1, 2, 3}) {
    SCOPED_TRACE(events);
    TimeListTrigger read;
    world.add(&read);
    // The body gives the trigger two times, which the links that follow have to match.
    TestReader body(timeBody(2, {1.0f, 2.0f}), 3, 0, 50);
    ASSERT_EQ(read.ReadBody(body.get()), kOk);
    Bytes links;
    appendI32(&links, events);
    // Each event is written as a binding count of zero and its name.
    for (int e = 0; e < events; ++e) {
      appendI32(&links, 0);
      appendText(&links, "AtTime");
    }
    TestReader reader(links, 3, 0, 50);
    // One event would leave a time without an event and three would leave an event without a time,
    // so both fail.
    EXPECT_EQ(read.ReadLinks(reader.get()), events == 2 ? kOk : kReadFailed);
  }
}

}  // namespace
}  // namespace kestrane::test
