/*
 * Exercises how a trigger fires its events and how the bindings of an event decide whether and how
 * their actions run. A test binds RecordingAction objects to an event, fires it by index with a
 * value and the time already elapsed, then compares the action logs, the returned flag and the
 * event's output. The test world just records a delayed binding with its due time, so the tests
 * fire such a binding by hand. The later tests edit the event list and follow links into it, then
 * feed hand-built bytes to ReadBody and ReadLinks and write a trigger out again.
 */
#include "animation/TriggerBase.h"

#include "animation/NamedEvent.h"
#include "tests/animation/AnimationTestWorld.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane::test {
namespace {

// A trigger with one event and a group that holds it and two recording
// actions, in an interactive test world with the root clock at 0.
struct TriggerFixture : ::testing::Test {
  // The order of the add calls matters: the hand-built streams further down name objects by their
  // place in the world, with 2 for the trigger, 3 for first and 4 for second. The grouping must
  // come before a test binds anything, because AddBinding refuses an action that no group of the
  // trigger holds.
  TriggerFixture() {
    world.add(&group);
    world.add(&trigger);
    world.add(&first);
    world.add(&second);
    groupTogether(&group, &trigger, {&first, &second});
    trigger.AddEvent("OnClick");
  }

  // Hands back what AddBinding returns, so a refused binding shows up as null. A test that goes on
  // to set properties keeps the pointer.
  ActionBinding* bind(ActionBase* action, int event = 0) { return trigger.AddBinding(action, event); }

  // Declared first and so destroyed last, after the trigger, the actions and the group that were
  // added to it.
  TestWorld world;
  TriggerActionGroup group;
  RecordingAction first;
  RecordingAction second;
  PlainTrigger trigger;
};

// --- the mode rule ---------------------------------------------------------------------------

struct ModeRow {
  const char* name;
  // Set on the binding just before the firing under test; the table covers 0 to 4.
  int triggerMode;
  bool onBefore;  // the event's output before the firing
  bool value;
  // Expected result of FireEvent, which is true when a binding let the value through.
  bool ran;
  // Expected action log; an empty string means that the action was not called.
  const char* log;
  // Expected output after the firing. In the table it equals ran && value, so
  // Mode3FalseFiresForward starts the action and still leaves the event off.
  bool onAfter;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// message instead of the raw bytes of the struct.
void PrintTo(const ModeRow& row, std::ostream* os) { *os << row.name; }

// TriggerFixture already derives from ::testing::Test, so just the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TriggerModeTest : public TriggerFixture, public ::testing::WithParamInterface<ModeRow> {};

TEST_P(TriggerModeTest, FiltersTheValue) {
  const ModeRow& row = GetParam();
  ActionBinding* binding = bind(&first);
  ASSERT_NE(binding, nullptr);
  // Code 1: a true value starts, a false value stops (end behaviour 2).
  if (row.onBefore) {
    (void)binding->SetInt(kPropertyBindingTriggerMode, 0, 0);
    // Mode 0 passes the value unchanged, so this firing leaves the output on. The log is cleared
    // afterwards so that the row sees nothing but its own firing.
    ASSERT_TRUE(trigger.FireEvent(0, true, 0.0f));
    first.log.clear();
  }
  (void)binding->SetInt(kPropertyBindingTriggerMode, 0, row.triggerMode);

  // For Mode2TrueWhileOnRefused, the setup firing has turned the output on, so a second true
  // returns false, logs nothing and leaves the output off.
  EXPECT_EQ(trigger.FireEvent(0, row.value, 0.0f), row.ran);
  EXPECT_EQ(first.joinedLog(), row.log);
  EXPECT_EQ(trigger.eventAt(0)->isOn(), row.onAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TriggerModeTest,
    ::testing::Values(ModeRow{"Mode0True", 0, false, true, true, "Start(0)", true},
                      ModeRow{"Mode0False", 0, false, false, true, "Stop", false},
                      ModeRow{"Mode1True", 1, false, true, true, "Start(0)", true},
                      ModeRow{"Mode1FalseIgnored", 1, true, false, false, "", false},
                      ModeRow{"Mode2TrueWhileOff", 2, false, true, true, "Start(0)", true},
                      ModeRow{"Mode2TrueWhileOnRefused", 2, true, true, false, "", false},
                      ModeRow{"Mode2FalsePasses", 2, true, false, true, "Stop", false},
                      ModeRow{"Mode3TrueIgnored", 3, false, true, false, "", false},
                      ModeRow{"Mode3FalseFiresForward", 3, false, false, true, "Start(0)", false},
                      ModeRow{"Mode4PassesUnchanged", 4, false, false, true, "Stop", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Mode 2 lets true through while the event's output is off. The sequence is true (runs, on), true
// (refused, off), true (runs, on), false (runs, off), which gives two starts and one stop.
TEST_F(TriggerFixture, ModeTwoRunsRefusesAndRunsAgain) {
  ActionBinding* binding = bind(&first);
  (void)binding->SetInt(kPropertyBindingTriggerMode, 0, 2);
  EXPECT_TRUE(trigger.FireEvent(0, true, 0.0f));
  EXPECT_TRUE(trigger.eventAt(0)->isOn());
  EXPECT_FALSE(trigger.FireEvent(0, true, 0.0f));
  // The refused firing itself turns the output off, and that is why the next true runs again.
  EXPECT_FALSE(trigger.eventAt(0)->isOn());
  EXPECT_TRUE(trigger.FireEvent(0, true, 0.0f));
  EXPECT_TRUE(trigger.FireEvent(0, false, 0.0f));
  EXPECT_FALSE(trigger.eventAt(0)->isOn());
  EXPECT_EQ(first.joinedLog(), "Start(0) Start(0) Stop");
}

// The output records whether a binding ran and not just the value passed in, so true on an event
// without bindings leaves it off.
TEST_F(TriggerFixture, AnEventWithoutBindingsStaysOff) {
  EXPECT_FALSE(trigger.FireEvent(0, true, 0.0f));
  EXPECT_FALSE(trigger.eventAt(0)->isOn());
}

TEST_F(TriggerFixture, BadEventIndexesFireNothing) {
  bind(&first);
  // The trigger has one event, so 1 is the first index past the end; -1 and 99 cover the other
  // side and a distant value.
  for (int index : {-1, 1, 99}) {
    SCOPED_TRACE(index);
    EXPECT_FALSE(trigger.FireEvent(index, true, 0.0f));
    EXPECT_FALSE(trigger.FireEventForModifiers(index, true, 0, 0.0f));
    // A bad index gives this fixed text, while an existing event without a name gives null, so a
    // caller can tell the two apart.
    EXPECT_STREQ(trigger.GetEventName(index), "InvalidEvent");
    EXPECT_EQ(trigger.GetBindingCount(index), 0);
    EXPECT_EQ(trigger.GetBinding(0, index), nullptr);
    EXPECT_EQ(trigger.GetBindingTarget(0, index), nullptr);
    EXPECT_EQ(trigger.FindBinding(&first, index), nullptr);
    EXPECT_EQ(trigger.AddBinding(&second, index), nullptr);
  }
  // The binding on event 0 must not run in place of the missing event.
  EXPECT_TRUE(first.log.empty());
}

// --- delay --------------------------------------------------------------------------------------

TEST_F(TriggerFixture, DelayLongerThanTheElapsedTimeIsScheduled) {
  ActionBinding* binding = bind(&first);
  (void)binding->SetFloat(kPropertyBindingDelay, 0, 1.0f);
  // The event happened 0.3 before the clock's 10.0 and the delay is 1.0, so the binding is due at
  // 10.0 + 1.0 - 0.3 = 10.7.
  world.setClock(10.0f);

  // Scheduling counts as a successful firing: the result is true although the action has not run
  // yet.
  EXPECT_TRUE(trigger.FireEvent(0, true, 0.3f));

  EXPECT_TRUE(first.log.empty());
  ASSERT_EQ(world.timedLinks().size(), 1u);
  EXPECT_EQ(world.timedLinks()[0].binding, binding);
  EXPECT_FLOAT_EQ(world.timedLinks()[0].time, 10.7f);
  EXPECT_TRUE(world.timedLinks()[0].value);

  // The trigger manager fires it when the clock is there, with its lateness.
  world.setClock(10.9f);
  // The second argument is the lateness, here 10.9 - 10.7, or about 0.2. The stored value is
  // passed along because the link remembers which way the event fired.
  EXPECT_TRUE(binding->fire(world.timedLinks()[0].value, 10.9f - world.timedLinks()[0].time));
  ASSERT_EQ(first.log.size(), 1u);
  // Checks just the start of the text, since the float subtraction need not give exactly 0.2;
  // rfind with position 0 works as a starts-with test.
  EXPECT_EQ(first.log[0].rfind("Start(0.2", 0), 0u) << first.log[0];
}

TEST_F(TriggerFixture, DelayAlreadyPassedFiresAtOnceWithTheOvershoot) {
  ActionBinding* binding = bind(&first);
  (void)binding->SetFloat(kPropertyBindingDelay, 0, 1.0f);
  // With 1.5 elapsed against a delay of 1.0, the binding is 0.5 overdue. It runs within FireEvent,
  // gets 0.5 as its overshoot, and no timed link is made.
  EXPECT_TRUE(trigger.FireEvent(0, true, 1.5f));
  EXPECT_EQ(first.joinedLog(), "Start(0.5)");
  EXPECT_TRUE(world.timedLinks().empty());
  // A delay equal to the elapsed time fires at once too.
  EXPECT_TRUE(trigger.FireEvent(0, false, 1.0f));
  // The log keeps growing through the test, so the earlier start stays in front of the stop.
  EXPECT_EQ(first.joinedLog(), "Start(0.5) Stop");
}

TEST_F(TriggerFixture, ScheduledFalseValueFiresBackward) {
  ActionBinding* binding = bind(&first);
  (void)binding->SetFloat(kPropertyBindingDelay, 0, 0.5f);
  EXPECT_TRUE(trigger.FireEvent(0, false, 0.0f));
  ASSERT_EQ(world.timedLinks().size(), 1u);
  // The link keeps the value of the firing, so a delayed false still stops the action when its
  // time comes.
  EXPECT_FALSE(world.timedLinks()[0].value);
  EXPECT_TRUE(binding->fire(false, 0.0f));
  EXPECT_EQ(first.joinedLog(), "Stop");
}

// --- modifier filters ------------------------------------------------------------------------

TEST_F(TriggerFixture, ModifierFilterMatchesExactlyOnFilteredFirings) {
  // Its filter is left at the default, which on a filtered firing matches when no modifier is
  // held.
  ActionBinding* none = bind(&first);
  ActionBinding* ctrl = bind(&second);
  (void)ctrl->SetInt(kPropertyBindingModifierFilter, 0, 1);
  RecordingAction third;
  world.add(&third);
  // The third action must join the group before it can be bound.
  group.AddAction(&third);
  ActionBinding* ctrlShift = bind(&third);
  (void)ctrlShift->SetInt(kPropertyBindingModifierFilter, 0, 3);
  (void)none;

  // The held modifiers must equal the filter, not just contain it. Holding 3 runs the third action
  // (filter 3) but not the second (filter 1), and holding 7 runs nothing although it includes the
  // bits of both.
  const struct {
    std::uint32_t held;
    bool first, second, third;
  } rows[] = {{0, true, false, false}, {1, false, true, false}, {3, false, false, true},
              {2, false, false, false}, {7, false, false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.held);
    first.log.clear();
    second.log.clear();
    third.log.clear();
    // The result is true as soon as one binding matched, and false for 2 and 7, where none did.
    EXPECT_EQ(trigger.FireEventForModifiers(0, true, row.held, 0.0f),
              row.first || row.second || row.third);
    EXPECT_EQ(!first.log.empty(), row.first);
    EXPECT_EQ(!second.log.empty(), row.second);
    EXPECT_EQ(!third.log.empty(), row.third);
  }
  // An unfiltered firing runs every binding.
  first.log.clear();
  second.log.clear();
  third.log.clear();
  EXPECT_TRUE(trigger.FireEvent(0, false, 0.0f));
  // FireEvent does not look at the filters, so the three bindings with filters 0, 1 and 3 all see
  // the false value.
  EXPECT_EQ(first.joinedLog(), "Stop");
  EXPECT_EQ(second.joinedLog(), "Stop");
  EXPECT_EQ(third.joinedLog(), "Stop");
}

// --- outside input handler ----------------------------------------------------------------------

TEST_F(TriggerFixture, UnderAnOutsideInputHandlerOnlyAllowedActionsRun) {
  world.setExternalInput(true);
  ActionBinding* allowed = bind(&first);
  ActionBinding* refused = bind(&second);
  // The action itself answers whether it may run under an outside input handler; this one says no.
  second.allowedWithExternalInput = false;
  // One binding that ran is enough for a true result, even though the other was refused.
  EXPECT_TRUE(trigger.FireEvent(0, true, 0.0f));
  EXPECT_EQ(first.joinedLog(), "Start(0)");
  EXPECT_TRUE(second.log.empty());
  // The enable codes never run then.
  (void)allowed->SetInt(kPropertyBindingActionCode, 0, 6);
  (void)refused;
  // The first binding now has an enable code and the second action is still refused, so no binding
  // runs and the firing reports false.
  EXPECT_FALSE(trigger.FireEvent(0, true, 0.0f));
  // The enabled state shows that code 6 had no effect on the action.
  EXPECT_TRUE(first.isEnabled());
}

// --- bindings ---------------------------------------------------------------------------------------

TEST_F(TriggerFixture, AddBindingRefusals) {
  RecordingAction outside;  // held by no group of the trigger
  world.add(&outside);
  TestComposite composite;
  world.add(&composite);
  group.AddAction(&composite);
  RecordingAction held;
  world.add(&held);
  group.AddAction(&held);
  // This action now sits in the group and in the composite as well. Being held by a composite is
  // enough to refuse a direct binding, even though the group holds it too.
  composite.hold(&held);

  EXPECT_EQ(trigger.AddBinding(&outside, 0), nullptr);
  EXPECT_EQ(trigger.AddBinding(&held, 0), nullptr);
  EXPECT_EQ(trigger.AddBinding(nullptr, 0), nullptr);
  ActionBinding* binding = trigger.AddBinding(&first, 0);
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(trigger.AddBinding(&first, 0), nullptr);  // one binding per action
  // The composite itself can be bound, so its children are reached through it.
  EXPECT_NE(trigger.AddBinding(&composite, 0), nullptr);
  // The refused calls left nothing behind: the list holds first and then the composite, in the
  // order they were added.
  EXPECT_EQ(trigger.GetBindingCount(0), 2);
  EXPECT_EQ(trigger.GetBinding(0, 0), binding);
  EXPECT_EQ(trigger.GetBindingTarget(1, 0), &composite);
  EXPECT_EQ(trigger.FindBinding(&first, 0), binding);
  // A binding belongs to the event it sits on, not directly to the trigger.
  EXPECT_EQ(binding->bindingOwner(), trigger.eventAt(0));
}

TEST_F(TriggerFixture, ATriggerWithoutAGroupBindsNothing) {
  PlainTrigger loose;
  world.add(&loose);
  loose.AddEvent("e");
  // The action is in the fixture's group, but this trigger belongs to no group, so there is none
  // in which to find the action.
  EXPECT_EQ(loose.AddBinding(&first, 0), nullptr);
}

TEST_F(TriggerFixture, RemoveAndClearBindings) {
  trigger.AddEvent("Second");
  bind(&first, 0);
  bind(&second, 0);
  // The same action may be bound once on each of two events; the refusal of duplicates applies
  // within one event.
  bind(&first, 1);
  EXPECT_TRUE(trigger.HasBindings());
  EXPECT_TRUE(trigger.RemoveBinding(&first, 0));
  EXPECT_EQ(trigger.GetBindingCount(0), 1);
  // The action counts its bindings across events: the one on event 0 is gone, the one on event 1
  // remains.
  EXPECT_EQ(first.boundBindingCount(), 1);
  EXPECT_TRUE(trigger.RemoveBinding(&first, 5));  // bad index: nothing
  EXPECT_TRUE(trigger.ClearBindings(0));
  EXPECT_EQ(second.boundBindingCount(), 0);
  // The results here match whether the trigger still has bindings. Clearing event 0 returned true
  // because event 1 still had one; clearing event 1 leaves none and returns false.
  EXPECT_FALSE(trigger.ClearBindings(1));
  EXPECT_FALSE(trigger.HasBindings());
  EXPECT_EQ(first.boundBindingCount(), 0);
}

TEST_F(TriggerFixture, ABindingRemovedByAnEarlierActionIsSkipped) {
  // The first action takes the second binding away while the event fires.
  struct Remover : RecordingAction {
    // Logs the start first and then takes the victim's binding off event 0 while that event is
    // still going through its bindings.
    void Start(float overshoot) override {
      RecordingAction::Start(overshoot);
      if (trigger != nullptr) (void)trigger->RemoveBinding(victim, 0);
    }
    TriggerBase* trigger = nullptr;
    ActionBase* victim = nullptr;
  } remover;
  world.add(&remover);
  group.AddAction(&remover);
  remover.trigger = &trigger;
  remover.victim = &second;
  // The remover is bound first so that it runs before its victim; in the other order the victim
  // would already have started.
  bind(&remover);
  bind(&second);

  EXPECT_TRUE(trigger.FireEvent(0, true, 0.0f));
  EXPECT_EQ(remover.joinedLog(), "Start(0)");
  EXPECT_TRUE(second.log.empty());
  // Just the remover's own binding is left, so the firing has to cope with a binding list that
  // shrinks under it.
  EXPECT_EQ(trigger.GetBindingCount(0), 1);
}

// --- events ---------------------------------------------------------------------------------------

TEST_F(TriggerFixture, EventsByIndex) {
  // AddEvent returns the index of the new event; OnClick from the fixture already has 0.
  EXPECT_EQ(trigger.AddEvent("B"), 1);
  EXPECT_TRUE(trigger.InsertEvent("Start", 0));
  // Three events exist at this point, so 4 lies past the end of the list and the insert is
  // refused.
  EXPECT_FALSE(trigger.InsertEvent("x", 4));
  EXPECT_FALSE(trigger.InsertEvent("x", -1));
  // The refused inserts added nothing, so the nameless event gets index 3.
  EXPECT_EQ(trigger.AddEvent(nullptr), 3);
  ASSERT_EQ(trigger.GetEventCount(), 4);
  EXPECT_STREQ(trigger.GetEventName(0), "Start");
  EXPECT_STREQ(trigger.GetEventName(1), "OnClick");
  EXPECT_STREQ(trigger.GetEventName(2), "B");
  EXPECT_EQ(trigger.GetEventName(3), nullptr);
  // The events property has one element per event, while a plain property such as the enabled flag
  // has one.
  EXPECT_EQ(trigger.PropertyElementCountOf(kPropertyTriggerEvents), 4);
  EXPECT_EQ(trigger.PropertyElementCountOf(kPropertyTriggerEnabled), 1);
  EXPECT_EQ(trigger.PropertyType(kPropertyTriggerEvents), ValueType::kNone);
  EXPECT_FALSE(trigger.SecondPropertyTest(kPropertyTriggerEvents));
  // The second argument is the final position: Start, OnClick, B, (none) becomes OnClick, B,
  // Start, (none).
  EXPECT_TRUE(trigger.MoveEvent(0, 2));
  EXPECT_STREQ(trigger.GetEventName(2), "Start");
  EXPECT_STREQ(trigger.GetEventName(0), "OnClick");
  // With four events the last valid target is 3.
  EXPECT_FALSE(trigger.MoveEvent(0, 4));
}

TEST_F(TriggerFixture, IndexInTriggerFindsTheEventItselfEvenWithoutAName) {
  // Two nameless events and a repeated name make a search by name useless: it could not tell the
  // nameless ones apart and would find index 0 for the last event.
  trigger.AddEvent(nullptr);
  trigger.AddEvent(nullptr);
  trigger.AddEvent("OnClick");  // the same name as event 0
  for (int i = 0; i < trigger.GetEventCount(); ++i) {
    EXPECT_EQ(trigger.eventAt(i)->IndexInTrigger(), i);
  }
  // An event that belongs to no trigger has no index.
  ObjectEvent loose;
  EXPECT_EQ(loose.IndexInTrigger(), -1);
}

TEST_F(TriggerFixture, MarkedFlagsPerEvent) {
  trigger.AddEvent("B");
  trigger.markEvent(1, true);
  // Marking a missing event is ignored, and asking about one gives false.
  trigger.markEvent(7, true);  // nothing
  EXPECT_FALSE(trigger.isEventMarked(0));
  EXPECT_TRUE(trigger.isEventMarked(1));
  EXPECT_FALSE(trigger.isEventMarked(7));
  trigger.markEvent(1, false);
  EXPECT_FALSE(trigger.isEventMarked(1));
}

TEST_F(TriggerFixture, LinksOnEventsFollowInsertMoveAndRemove) {
  trigger.AddEvent("E1");
  trigger.AddEvent("E2");  // events: OnClick, E1, E2
  // A link names an event by property and element index. The trigger must renumber these links
  // whenever the list changes, or they would end up on a different event.
  ObjectLink onFirst(&trigger, kPropertyTriggerEvents, 0);
  ObjectLink onSecond(&trigger, kPropertyTriggerEvents, 1);
  ObjectLink onThird(&trigger, kPropertyTriggerEvents, 2);

  // Inserting at 1 shifts the links at 1 and above up by one and leaves the link at 0 alone.
  ASSERT_TRUE(trigger.InsertEvent("New", 1));  // OnClick, New, E1, E2
  EXPECT_EQ(onFirst.elementIndex(), 0);
  EXPECT_EQ(onSecond.elementIndex(), 2);
  EXPECT_EQ(onThird.elementIndex(), 3);

  // The link on the moved event goes from 3 to 0, and the links on the events it passes move up by
  // one.
  ASSERT_TRUE(trigger.MoveEvent(3, 0));  // E2, OnClick, New, E1
  EXPECT_EQ(onThird.elementIndex(), 0);
  EXPECT_EQ(onFirst.elementIndex(), 1);
  EXPECT_EQ(onSecond.elementIndex(), 3);

  bind(&first, 1);
  // Removes OnClick: the link on it is unbound, the link at 3 moves down to 2 and the link at 0
  // stays. The binding made just before goes with the event.
  trigger.RemoveEvent(1);  // E2, New, E1
  EXPECT_FALSE(onFirst.isBound());
  EXPECT_EQ(onSecond.elementIndex(), 2);
  EXPECT_EQ(onThird.elementIndex(), 0);
  EXPECT_EQ(first.boundBindingCount(), 0);
  EXPECT_STREQ(trigger.GetEventName(2), "E1");
}

TEST_F(TriggerFixture, EnabledPropertyAndKinds) {
  // A new trigger starts out enabled; the stream tests below rely on this.
  EXPECT_TRUE(trigger.GetBool(kPropertyTriggerEnabled, 0));
  (void)trigger.SetBool(kPropertyTriggerEnabled, 0, false);
  EXPECT_FALSE(trigger.isEnabled());
  for (ClassCode code : {199, 5, 4, 1}) EXPECT_TRUE(trigger.IsKindOf(code)) << code;
  EXPECT_FALSE(trigger.IsKindOf(173));
  // A question about any property is answered with true, but one about this single property with
  // false.
  EXPECT_TRUE(trigger.ReadsProperty(&first, kAnyProperty));
  EXPECT_FALSE(trigger.ReadsProperty(&first, kPropertyTriggerEnabled));
  EXPECT_TRUE(trigger.IsOperational());
  EXPECT_EQ(trigger.GetWatchedCount(), 0);
}

TEST_F(TriggerFixture, DetachEmptiesEveryEventAndLeavesTheGroup) {
  bind(&first);
  trigger.AddEvent("B");
  bind(&second, 1);
  // A link to an event must come unbound when Detach removes that event.
  ObjectLink onEvent(&trigger, kPropertyTriggerEvents, 1);
  trigger.Detach();
  EXPECT_EQ(trigger.GetEventCount(), 0);
  EXPECT_EQ(first.boundBindingCount(), 0);
  EXPECT_EQ(second.boundBindingCount(), 0);
  EXPECT_FALSE(onEvent.isBound());
  // The tie is cut on both sides: the trigger forgets its group and the group no longer counts the
  // trigger.
  EXPECT_EQ(trigger.ownerGroup(), nullptr);
  EXPECT_EQ(group.triggerCount(), 0);
}

// --- the trigger record -----------------------------------------------------------------------------

// Common body then links of a trigger, built by hand.
Bytes triggerBody(bool withEnabled, bool enabled) {
  Bytes bytes;
  appendEmptyObjectBody(&bytes);
  // The enabled byte follows the common body and is present just when the caller asks for it, so
  // both stream layouts can be built.
  if (withEnabled) AppendU8(&bytes, enabled ? 1 : 0);
  return bytes;
}

TEST_F(TriggerFixture, EnabledByteFromStreamsNewerThan1_5_110) {
  const struct {
    std::int16_t build;
    bool hasByte;
  } rows[] = {{110, false}, {111, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.build);
    PlainTrigger read;
    world.add(&read);
    // Starts from true so that the byte, which is written as 0, makes a visible difference.
    // Without the byte the flag must keep this value.
    read.setEnabled(true);
    TestReader reader(triggerBody(row.hasByte, false), 1, 5, row.build);
    ASSERT_EQ(read.ReadBody(reader.get()), kOk);
    EXPECT_EQ(read.isEnabled(), !row.hasByte);
    // Nothing may be left over, since a byte too few or too many would put the links that follow
    // out of step.
    EXPECT_EQ(reader.get().Remaining(), 0);
  }
}

TEST_F(TriggerFixture, LinksReadEventsBindingsAndNames) {
  Bytes links;
  // The layout is the event count and then, for each event, its binding count, its bindings and
  // its name.
  appendI32(&links, 2);                 // events
  appendI32(&links, 2);                 // event 0: bindings
  appendBinding(&links, {.action = 3});  // first
  appendBinding(&links, {.triggerMode = 2, .modifierFilter = 4, .action = 4});  // second
  appendText(&links, "OnPress");
  appendI32(&links, 0);                 // event 1: no binding, no name
  appendText(&links, "");
  PlainTrigger read;
  world.add(&read);
  TestReader reader(links, 3, 0, 50);

  ASSERT_EQ(read.ReadLinks(reader.get()), kOk);

  ASSERT_EQ(read.GetEventCount(), 2);
  EXPECT_STREQ(read.GetEventName(0), "OnPress");
  // An empty name in the stream reads back as no name at all.
  EXPECT_EQ(read.GetEventName(1), nullptr);
  ASSERT_EQ(read.GetBindingCount(0), 2);
  EXPECT_EQ(read.GetBindingTarget(0, 0), &first);
  EXPECT_EQ(read.GetBindingTarget(1, 0), &second);
  EXPECT_EQ(read.GetBinding(1, 0)->modifierFilter(), 4);
  EXPECT_EQ(read.GetBinding(0, 0)->bindingOwner(), read.eventAt(0));
  EXPECT_EQ(read.eventAt(1)->ownerTrigger(), &read);
  // Reading also registers the binding with its action, as AddBinding does.
  EXPECT_EQ(first.boundBindingCount(), 1);
}

TEST_F(TriggerFixture, AnEventCountBelowOneKeepsTheEvents) {
  for (std::int32_t count : {0, -5}) {
    SCOPED_TRACE(count);
    Bytes links;
    appendI32(&links, count);
    TestReader reader(links, 3, 0, 50);
    // A count below one is accepted as a valid stream, and the trigger keeps the OnClick event it
    // already had.
    ASSERT_EQ(trigger.ReadLinks(reader.get()), kOk);
    EXPECT_EQ(trigger.GetEventCount(), 1);
  }
}

TEST_F(TriggerFixture, BadLinksFailAndKeepWhatWasReadBefore) {
  struct Row {
    const char* name;
    Bytes bytes;
    int events;    // events kept
    int bindings;  // bindings of the first event kept
  };
  std::vector<Row> rows;
  {
    Bytes b;  // the event count claims more than the bytes hold
    // The bytes do contain one complete event, yet none is kept, so the count must be checked
    // against the remaining bytes before the first event is read.
    appendI32(&b, 1000000);
    appendI32(&b, 0);
    appendText(&b, "");
    rows.push_back({"EventCountBeyondBytes", b, 0, 0});
  }
  {
    Bytes b;  // a binding count that the bytes cannot hold
    appendI32(&b, 1);
    // The largest signed 32-bit count; it must be refused before anything is sized or looped by
    // it.
    appendI32(&b, 0x7fffffff);
    appendBinding(&b, {.action = 3});
    rows.push_back({"BindingCountBeyondBytes", b, 0, 0});
  }
  {
    Bytes b;  // negative binding count
    appendI32(&b, 1);
    appendI32(&b, -1);
    appendText(&b, "");
    rows.push_back({"NegativeBindingCount", b, 0, 0});
  }
  {
    Bytes b;  // the second event's binding names a trigger
    appendI32(&b, 2);
    appendI32(&b, 1);
    appendBinding(&b, {.action = 3});
    appendText(&b, "A");
    appendI32(&b, 2);
    appendBinding(&b, {.action = 4});
    // Object 2 is the trigger, not an action, so this reference fails. The whole second event is
    // dropped, including its good binding to object 4, while the first event and its binding stay.
    appendBinding(&b, {.action = 2});
    appendText(&b, "B");
    rows.push_back({"SecondEventBadReference", b, 1, 1});
  }
  {
    Bytes b;  // the name has no terminator
    appendI32(&b, 1);
    appendI32(&b, 0);
    // The event is dropped when its name runs off the end of the bytes, although its binding count
    // was readable.
    b.push_back('A');
    rows.push_back({"UnterminatedName", b, 0, 0});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PlainTrigger read;
    world.add(&read);
    TestReader reader(row.bytes, 3, 0, 50);
    EXPECT_EQ(read.ReadLinks(reader.get()), kReadFailed);
    EXPECT_EQ(read.GetEventCount(), row.events);
    EXPECT_EQ(read.GetBindingCount(0), row.bindings);
    // Lets go of what was kept, so that no binding to the first action carries over into the next
    // row.
    read.Detach();
    // A binding made for an event that was then dropped must not stay registered on its action.
    EXPECT_EQ(second.boundBindingCount(), 0);
  }
}

TEST_F(TriggerFixture, BodyAndLinksRoundTrip) {
  // Gives the stream an event with neither a name nor bindings between two that have both.
  trigger.AddEvent(nullptr);
  trigger.AddEvent("Third");
  ActionBinding* binding = bind(&first, 0);
  (void)binding->SetInt(kPropertyBindingModifierFilter, 0, 2);
  (void)binding->SetFloat(kPropertyBindingDelay, 0, 0.4f);
  bind(&second, 0);
  bind(&second, 2);
  // Not the default, so a lost enabled byte would show after reading.
  trigger.setEnabled(false);

  auto writer = makeWriter(3, 0, 50);
  ASSERT_EQ(trigger.WriteBody(*writer), kOk);
  ASSERT_EQ(trigger.WriteLinks(*writer), kOk);
  // Body and links share one stream, with the body first, and must be read back in that order.
  const Bytes written = writer->bytes();

  PlainTrigger read;
  world.add(&read);
  TestReader reader(written, 3, 0, 50);
  ASSERT_EQ(read.ReadBody(reader.get()), kOk);
  ASSERT_EQ(read.ReadLinks(reader.get()), kOk);
  EXPECT_EQ(reader.get().Remaining(), 0);
  EXPECT_FALSE(read.isEnabled());
  ASSERT_EQ(read.GetEventCount(), 3);
  EXPECT_EQ(read.GetBindingCount(0), 2);
  EXPECT_EQ(read.GetBindingCount(1), 0);
  EXPECT_EQ(read.GetBindingCount(2), 1);
  EXPECT_FLOAT_EQ(read.GetBinding(0, 0)->delay(), 0.4f);

  auto again = makeWriter(3, 0, 50);
  ASSERT_EQ(read.WriteBody(*again), kOk);
  ASSERT_EQ(read.WriteLinks(*again), kOk);
  // Writing the copy again must give the same bytes, which also covers values not compared one by
  // one, such as the modifier filter.
  EXPECT_EQ(again->bytes(), written);
}

TEST_F(TriggerFixture, BindingsToActionsThatAreNotSavedAreLeftOut) {
  struct Unsaved : RecordingAction {
    bool IsSaved() const override { return false; }
  } unsaved;
  world.add(&unsaved);
  group.AddAction(&unsaved);
  // Bound before the saved action, so leaving it out changes both the count and the position of
  // the binding that follows.
  bind(&unsaved);
  bind(&first);
  auto writer = makeWriter(3, 0, 50);
  ASSERT_EQ(trigger.WriteLinks(*writer), kOk);
  PlainTrigger read;
  world.add(&read);
  TestReader reader(writer->bytes(), 3, 0, 50);
  ASSERT_EQ(read.ReadLinks(reader.get()), kOk);
  // The written count must leave out the skipped binding too, or the reader would expect a binding
  // that is not there.
  ASSERT_EQ(read.GetBindingCount(0), 1);
  EXPECT_EQ(read.GetBindingTarget(0, 0), &first);
}

}  // namespace
}  // namespace kestrane::test
