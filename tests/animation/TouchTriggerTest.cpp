/*
 * Exercises a trigger that turns mouse buttons and pointer movement over a watched object into its
 * four events. A press or an enter starts the bindings whose modifier filter matches the keys
 * held, and a release or a leave stops all bindings of that event. The trigger and the watched
 * object keep each other informed, so counts on the watched side follow each change of link. The
 * record tests split the state into a body, with cursor, attach mode and early flag, and links,
 * with events, bindings and a watched object that depends on the attach mode. For that reason the
 * body is read before the links.
 */
#include "animation/TouchTrigger.h"

#include "animation/NamedEvent.h"
#include "tests/animation/AnimationTestWorld.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane::test {
namespace {

// A touch trigger with the four events (left, middle, right, pointer over)
// on a watched object, grouped with two recording actions.
struct TouchFixture : ::testing::Test {
  TouchFixture() {
    // The order fixes the record references: group 1, trigger 2, plain 3, shift 4, watched 5. The
    // link tests use 3 and 5.
    for (ObjectBase* object :
         std::initializer_list<ObjectBase*>{&group, &trigger, &plain, &shift, &watched}) {
      world.add(object);
    }
    groupTogether(&group, &trigger, {&plain, &shift});
    for (const char* name : {"Left", "Middle", "Right", "Over"}) trigger.AddEvent(name);
    trigger.setAttachMode(TouchTrigger::kAttachObject);
    trigger.setWatchedObject(&watched);
  }

  TestWorld world;
  TriggerActionGroup group;
  RecordingAction plain;
  RecordingAction shift;
  PlainTrigger watched;  // any linked object
  TouchTrigger trigger;
};

TEST_F(TouchFixture, ButtonsSelectTheirEventsAndPressesMatchTheModifierKeys) {
  // The button number is also the event index, so 0, 1 and 2 reach the left, middle and right
  // events.
  for (int button = 0; button < 3; ++button) {
    SCOPED_TRACE(button);
    ASSERT_NE(trigger.AddBinding(&plain, button), nullptr);
    ActionBinding* withShift = trigger.AddBinding(&shift, button);
    (void)withShift->SetInt(kPropertyBindingModifierFilter, 0, 2);
    // The logs still hold the calls of the previous button, and the comparisons below expect this
    // round alone.
    plain.log.clear();
    shift.log.clear();

    world.setModifiers(ModifierKeys::kShift);
    EXPECT_TRUE(trigger.OnMouseButton(button, true));
    // A binding without a filter does not mean any keys: with shift held the plain binding stays
    // silent.
    EXPECT_EQ(plain.joinedLog(), "");
    EXPECT_EQ(shift.joinedLog(), "Start(0)");

    world.setModifiers(0);
    EXPECT_TRUE(trigger.OnMouseButton(button, true));
    // With no keys held it is the other way round. The shift log stays at its one start from
    // before.
    EXPECT_EQ(plain.joinedLog(), "Start(0)");

    // A release goes to every binding, whatever keys are held.
    world.setModifiers(ModifierKeys::kCtrl);
    EXPECT_TRUE(trigger.OnMouseButton(button, false));
    EXPECT_EQ(plain.joinedLog(), "Start(0) Stop");
    // Ctrl matches neither binding, yet both stop. A key let go before the button thus cannot
    // leave an action running.
    EXPECT_EQ(shift.joinedLog(), "Start(0) Stop");
    (void)trigger.ClearBindings(button);
  }
}

TEST_F(TouchFixture, OtherButtonsAnswerFalse) {
  trigger.AddBinding(&plain, 0);
  // Button 3 matters here, since index 3 is the pointer-over event and must not be reachable as a
  // button.
  for (int button : {-1, 3, 4, 1000}) {
    EXPECT_FALSE(trigger.OnMouseButton(button, true)) << button;
    EXPECT_FALSE(trigger.OnMouseButton(button, false)) << button;
  }
  EXPECT_TRUE(plain.log.empty());
  // A button whose event has no binding fires nothing either.
  EXPECT_FALSE(trigger.OnMouseButton(1, true));
}

TEST_F(TouchFixture, PointerEnterAndLeave) {
  trigger.AddBinding(&plain, TouchTrigger::kEventPointerOver);
  ActionBinding* ctrl = trigger.AddBinding(&shift, TouchTrigger::kEventPointerOver);
  (void)ctrl->SetInt(kPropertyBindingModifierFilter, 0, 1);

  EXPECT_TRUE(trigger.OnPointerOver(true));
  // The event itself remembers whether the pointer is over the object.
  EXPECT_TRUE(trigger.eventAt(TouchTrigger::kEventPointerOver)->isOn());
  EXPECT_TRUE(trigger.OnPointerOver(false));
  EXPECT_FALSE(trigger.eventAt(TouchTrigger::kEventPointerOver)->isOn());
  EXPECT_EQ(plain.joinedLog(), "Start(0) Stop");
  // The filtered binding did not start, as its key was not held, but the leave still sends it a
  // stop.
  EXPECT_EQ(shift.joinedLog(), "Stop");
}

TEST_F(TouchFixture, CursorGoesBackToSevenWithTheLastBinding) {
  (void)trigger.SetInt(kPropertyTouchCursor, 0, 12);
  trigger.AddBinding(&plain, 0);
  trigger.AddBinding(&shift, 2);
  // The answer is true because the other event still has a binding, and the cursor is kept for the
  // same reason.
  EXPECT_TRUE(trigger.RemoveBinding(&plain, 0));
  EXPECT_EQ(trigger.cursor(), 12);
  EXPECT_FALSE(trigger.RemoveBinding(&shift, 2));
  // With no binding left on any event, the cursor falls back to 7, its default.
  EXPECT_EQ(trigger.cursor(), 7);

  (void)trigger.SetInt(kPropertyTouchCursor, 0, 3);
  trigger.AddBinding(&plain, 1);
  // Clearing a whole event follows the same rule as removing its last binding.
  EXPECT_FALSE(trigger.ClearBindings(1));
  EXPECT_EQ(trigger.cursor(), 7);
}

TEST_F(TouchFixture, PropertySetRules) {
  const struct {
    int value;
    int stored;
  } rows[] = {{1, 1}, {19, 19}, {0, 19}, {20, 19}, {-4, 19}, {7, 7}};
  (void)trigger.SetInt(kPropertyTouchCursor, 0, 19);
  // The rows share one trigger and depend on their order. 0, 20 and -4 are outside 1 to 19 and are
  // ignored, so the 19 stored by the second row stays.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    if (row.value == 7) (void)trigger.SetInt(kPropertyTouchCursor, 0, 7);
    (void)trigger.SetInt(kPropertyTouchCursor, 0, row.value);
    EXPECT_EQ(trigger.GetInt(kPropertyTouchCursor, 0), row.stored);
  }
  EXPECT_EQ(trigger.PropertyType(kPropertyTouchCursor), ValueType::kInt);
  EXPECT_EQ(trigger.PropertyType(kPropertyTouchEarly), ValueType::kBool);
  EXPECT_EQ(trigger.PropertyType(kPropertyTriggerEnabled), ValueType::kBool);
  // This trigger gives its event list no value type, unlike the time list trigger, which reports
  // floats.
  EXPECT_EQ(trigger.PropertyType(kPropertyTriggerEvents), ValueType::kNone);
  (void)trigger.SetBool(kPropertyTouchEarly, 0, true);
  EXPECT_TRUE(trigger.isEarly());
}

TEST_F(TouchFixture, WatchesItsObject) {
  EXPECT_EQ(trigger.GetWatchedCount(), 1);
  EXPECT_EQ(trigger.GetWatched(0), &watched);
  EXPECT_EQ(trigger.GetWatched(1), nullptr);
  // The watched object keeps two counts, one for watching triggers and one for touch triggers.
  // Both have to go up and down together here.
  EXPECT_EQ(watched.watchingTriggerCount(), 1);
  EXPECT_EQ(watched.touchTriggerCount(), 1);
  for (ClassCode code : {201, 199, 5, 4}) EXPECT_TRUE(trigger.IsKindOf(code)) << code;

  // Detaching undoes both sides of the link and also resets the attach mode to 0 and the cursor to
  // 7.
  trigger.Detach();
  EXPECT_EQ(trigger.GetWatchedCount(), 0);
  EXPECT_EQ(watched.watchingTriggerCount(), 0);
  EXPECT_EQ(watched.touchTriggerCount(), 0);
  EXPECT_EQ(trigger.attachMode(), 0);
  EXPECT_EQ(trigger.cursor(), 7);
}

TEST_F(TouchFixture, AWatchedObjectDeletedFirstLeavesNothingDangling) {
  auto object = std::make_unique<PlainTrigger>();
  trigger.setWatchedObject(object.get());
  // Moving the link to another object takes the trigger off the old one's count.
  EXPECT_EQ(watched.watchingTriggerCount(), 0);
  // The object goes while the trigger still watches it, so its destruction has to clear the
  // trigger's link.
  object.reset();
  EXPECT_EQ(trigger.GetWatched(0), nullptr);
  // The emptied link can be used again.
  trigger.setWatchedObject(&watched);
  EXPECT_EQ(trigger.GetWatched(0), &watched);
}

// --- the record ----------------------------------------------------------------------------

Bytes touchBody(std::uint8_t cursor, std::uint8_t mode, int early) {
  Bytes bytes;
  appendEmptyObjectBody(&bytes);
  AppendU8(&bytes, 1);  // enabled
  AppendU8(&bytes, cursor);
  AppendU8(&bytes, mode);
  if (early >= 0) AppendU8(&bytes, static_cast<std::uint8_t>(early));
  return bytes;
}

TEST_F(TouchFixture, BodyVersionsAndRanges) {
  struct Row {
    const char* name;
    std::int16_t build;
    Bytes bytes;
    int cursor, mode;
    bool early;
  };
  const Row rows[] = {
      {"Newest", 115, touchBody(12, 2, 1), 12, 2, true},
      {"NoEarlyBefore1_5_115", 114, touchBody(12, 3, -1), 12, 3, false},
      {"CursorZeroIsDefault", 115, touchBody(0, 1, 0), 7, 1, false},
      {"CursorTwentyIsDefault", 115, touchBody(20, 1, 0), 7, 1, false},
      {"AttachModeBeyondFourIsNone", 115, touchBody(5, 9, 0), 5, 0, false},
  };
  // The cursor is valid from 1 to 19 and otherwise becomes 7. An attach mode above 4 becomes 0.
  // Neither makes the read fail.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TouchTrigger read;
    world.add(&read);
    TestReader reader(row.bytes, 1, 5, row.build);
    ASSERT_EQ(read.ReadBody(reader.get()), kOk);
    // Nothing may be left over, as the links would follow directly. In the 114 row a read of the
    // early byte would run past the end instead.
    EXPECT_EQ(reader.get().Remaining(), 0);
    EXPECT_EQ(read.cursor(), row.cursor);
    EXPECT_EQ(read.attachMode(), row.mode);
    EXPECT_EQ(read.isEarly(), row.early);
  }
}

TEST_F(TouchFixture, TruncatedBodyFails) {
  // The full body is five bytes: object body, enabled, cursor, attach mode and early. Sizes 0 to 4
  // each cut off at least one of them.
  for (std::size_t size = 0; size < 5; ++size) {
    SCOPED_TRACE(size);
    Bytes bytes = touchBody(12, 1, 1);
    bytes.resize(size);
    TouchTrigger read;
    world.add(&read);
    TestReader reader(bytes, 3, 0, 50);
    EXPECT_EQ(read.ReadBody(reader.get()), kReadFailed);
  }
}

// The links hold one event with one binding to object 3, then the event's name and, if wanted, the
// watched reference.
Bytes touchLinks(std::int32_t watchedRef, bool withRef) {
  Bytes bytes;
  appendI32(&bytes, 1);
  appendI32(&bytes, 1);
  appendBinding(&bytes, {.action = 3});
  appendText(&bytes, "Left");
  if (withRef) appendI32(&bytes, watchedRef);
  return bytes;
}

TEST_F(TouchFixture, WatchedObjectIsReadOnlyForAttachModeOne) {
  const std::int32_t watchedRef = 5;
  {
    TouchTrigger read;
    world.add(&read);
    // ReadLinks looks at the attach mode to decide whether a reference follows. The body normally
    // supplies it, so it is set by hand here.
    read.setAttachMode(TouchTrigger::kAttachObject);
    TestReader reader(touchLinks(watchedRef, true), 3, 0, 50);
    ASSERT_EQ(read.ReadLinks(reader.get()), kOk);
    EXPECT_EQ(read.watchedObject(), &watched);
    // The fixture's trigger watches the same object, so the new one makes two.
    EXPECT_EQ(watched.touchTriggerCount(), 2);
    EXPECT_EQ(read.GetBindingTarget(0, 0), &plain);
  }
  {
    // Attach mode 2 keeps no watched object, and its links end before the
    // reference that another record could have there.
    TouchTrigger read;
    world.add(&read);
    read.setAttachMode(TouchTrigger::kAttachViewWide);
    // A watched object is set first so that the null below shows the read clearing it.
    read.setWatchedObject(&watched);
    TestReader reader(touchLinks(watchedRef, true), 3, 0, 50);
    ASSERT_EQ(read.ReadLinks(reader.get()), kOk);
    EXPECT_EQ(read.watchedObject(), nullptr);
    // The unread four bytes are the reference, which proves that it was not consumed and thrown
    // away.
    EXPECT_EQ(reader.get().Remaining(), 4);
  }
  {
    TouchTrigger read;
    world.add(&read);
    read.setAttachMode(TouchTrigger::kAttachObject);
    // No object has reference 99. The read fails and leaves no watched object behind.
    TestReader reader(touchLinks(99, true), 3, 0, 50);
    EXPECT_EQ(read.ReadLinks(reader.get()), kReadFailed);
    EXPECT_EQ(read.watchedObject(), nullptr);
  }
}

TEST_F(TouchFixture, RecordRoundTrip) {
  ActionBinding* binding = trigger.AddBinding(&plain, 0);
  (void)binding->SetInt(kPropertyBindingModifierFilter, 0, 4);
  (void)trigger.SetInt(kPropertyTouchCursor, 0, 12);
  trigger.setEarly(true);
  auto writer = makeWriter(3, 0, 50);
  ASSERT_EQ(trigger.WriteBody(*writer), kOk);
  ASSERT_EQ(trigger.WriteLinks(*writer), kOk);

  TouchTrigger read;
  world.add(&read);
  TestReader reader(writer->bytes(), 3, 0, 50);
  ASSERT_EQ(read.ReadBody(reader.get()), kOk);
  ASSERT_EQ(read.ReadLinks(reader.get()), kOk);
  EXPECT_EQ(reader.get().Remaining(), 0);
  EXPECT_EQ(read.cursor(), 12);
  EXPECT_TRUE(read.isEarly());
  EXPECT_EQ(read.attachMode(), 1);
  EXPECT_EQ(read.watchedObject(), &watched);
  // All four events are written, including the three without bindings, so the event indexes keep
  // their meaning.
  EXPECT_EQ(read.GetEventCount(), 4);
  EXPECT_EQ(read.GetBinding(0, 0)->modifierFilter(), 4);

  auto again = makeWriter(3, 0, 50);
  ASSERT_EQ(read.WriteBody(*again), kOk);
  ASSERT_EQ(read.WriteLinks(*again), kOk);
  // Writing the copy again compares the whole record, which also covers fields that have no check
  // of their own above.
  EXPECT_EQ(again->bytes(), writer->bytes());
}

TEST_F(TouchFixture, AttachedToNothingIsWrittenAsAttachModeNone) {
  // The attach mode in memory still asks for an object. Writing it unchanged would make a reader
  // expect a reference, so the body has to store 0 instead.
  trigger.setWatchedObject(nullptr);
  auto writer = makeWriter(3, 0, 50);
  ASSERT_EQ(trigger.WriteBody(*writer), kOk);
  ASSERT_EQ(trigger.WriteLinks(*writer), kOk);
  TouchTrigger read;
  world.add(&read);
  TestReader reader(writer->bytes(), 3, 0, 50);
  ASSERT_EQ(read.ReadBody(reader.get()), kOk);
  ASSERT_EQ(read.ReadLinks(reader.get()), kOk);
  EXPECT_EQ(read.attachMode(), 0);
  EXPECT_EQ(reader.get().Remaining(), 0);
}

}  // namespace
}  // namespace kestrane::test
