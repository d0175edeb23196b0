/*
 * Maps key codes to event indices and checks that a key press or release reaches the bound actions
 * through that index. A trigger has a key group and a list of events; a key outside the group maps
 * to -1, and an index without an event fires nothing. Records are read body first, then links,
 * because streams older than 1.0.830 hold no group and it is worked out from the event count in
 * the links.
 */
#include "animation/KeyTrigger.h"

#include "tests/animation/AnimationTestWorld.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane::test {
namespace {

struct KeyRow {
  const char* name;
  int group;
  int key;
  int index;  // -1: no event
};

// GoogleTest finds this by argument-dependent lookup, so it stays in KeyRow's namespace; failures
// then print the row's name instead of its raw bytes.
void PrintTo(const KeyRow& row, std::ostream* os) { *os << row.name; }

class KeyMappingTest : public ::testing::TestWithParam<KeyRow> {};

TEST_P(KeyMappingTest, KeyToEventIndex) {
  const KeyRow& row = GetParam();
  EXPECT_EQ(KeyTrigger::keyIndexInGroup(row.group, row.key), row.index);
}

// The index is a position in the group, not always a distance between key codes: 'Q' gives 81 - 65
// = 16, but the arrows run up, down, right, left, so 38, 40, 39 and 37 give 0 to 3. 0x142 is cut
// to its low byte 0x42, 'B', and gives 1. Row names become part of the test names, so they must be
// unique.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyMappingTest,
    ::testing::Values(KeyRow{"LetterA", 1, 'A', 0}, KeyRow{"LetterQ", 1, 'Q', 16},
                      KeyRow{"LetterZ", 1, 'Z', 25}, KeyRow{"LowercaseIsNoLetter", 1, 'a', -1},
                      KeyRow{"OnlyLowByteCompared", 1, 0x100 + 'B', 1},
                      KeyRow{"ArrowUp", 2, 38, 0}, KeyRow{"ArrowDown", 2, 40, 1},
                      KeyRow{"ArrowRight", 2, 39, 2}, KeyRow{"ArrowLeft", 2, 37, 3},
                      KeyRow{"Digit0", 3, '0', 0}, KeyRow{"Digit9", 3, '9', 9},
                      KeyRow{"Pad0", 4, 96, 0}, KeyRow{"Pad9", 4, 105, 9},
                      KeyRow{"PadDecimal", 4, 110, 10}, KeyRow{"PadPlus", 4, 107, 11},
                      KeyRow{"PadMinus", 4, 109, 12}, KeyRow{"PadMultiply", 4, 106, 13},
                      KeyRow{"PadDivide", 4, 111, 14}, KeyRow{"PadSeparatorIsNothing", 4, 108, -1},
                      KeyRow{"F1", 5, 112, 0}, KeyRow{"F12", 5, 123, 11},
                      KeyRow{"F13IsNothing", 5, 124, -1}, KeyRow{"Escape", 6, 27, 0},
                      KeyRow{"Tab", 6, 9, 1}, KeyRow{"Backspace", 6, 8, 2},
                      KeyRow{"Return", 6, 13, 3}, KeyRow{"Space", 6, 32, 4},
                      KeyRow{"Delete", 6, 46, 5}, KeyRow{"Home", 6, 36, 6}, KeyRow{"End", 6, 35, 7},
                      KeyRow{"PageUp", 6, 33, 8}, KeyRow{"PageDown", 6, 34, 9},
                      KeyRow{"DigitInLetters", 1, '5', -1}, KeyRow{"GroupZero", 0, 'A', -1},
                      KeyRow{"GroupSeven", 7, 'A', -1}, KeyRow{"NegativeGroup", -3, 27, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// A letter key trigger with 26 events, grouped with two recording actions.
struct KeyFixture : ::testing::Test {
  KeyFixture() {
    // The element type is spelled out because pointers to different classes do not deduce a common
    // list type.
    for (ObjectBase* object : std::initializer_list<ObjectBase*>{&group, &trigger, &plain, &shift}) {
      world.add(object);
    }
    groupTogether(&group, &trigger, {&plain, &shift});
    // Adds the events in alphabetical order, so that event n belongs to the key with index n.
    for (char c = 'A'; c <= 'Z'; ++c) trigger.AddEvent(std::string(1, c).c_str());
    trigger.setKeyGroup(KeyTrigger::kGroupLetters);
  }

  TestWorld world;
  TriggerActionGroup group;
  RecordingAction plain;
  RecordingAction shift;
  KeyTrigger trigger;
};

TEST_F(KeyFixture, ShiftQFiresEventSixteenForShiftBindingsAndReleaseForAll) {
  // With no modifier filter set, plain does not start while Shift is held. The release ignores
  // modifiers: plain gets Stop though it never started.
  trigger.AddBinding(&plain, 16);
  (void)trigger.AddBinding(&shift, 16)->SetInt(kPropertyBindingModifierFilter, 0, 2);
  world.setModifiers(ModifierKeys::kShift);
  EXPECT_TRUE(trigger.OnKey('Q', true));
  EXPECT_EQ(plain.joinedLog(), "");
  EXPECT_EQ(shift.joinedLog(), "Start(0)");
  EXPECT_TRUE(trigger.OnKey('Q', false));
  EXPECT_EQ(plain.joinedLog(), "Stop");
  EXPECT_EQ(shift.joinedLog(), "Start(0) Stop");
}

TEST_F(KeyFixture, KeysThatMapToNothingOrToNoEventFireNothing) {
  trigger.AddBinding(&plain, 0);
  EXPECT_FALSE(trigger.OnKey('1', true));
  EXPECT_FALSE(trigger.OnKey(112, true));
  KeyTrigger arrows;
  world.add(&arrows);
  arrows.setKeyGroup(KeyTrigger::kGroupArrows);
  arrows.AddEvent("Up");  // only one event: "down" has none
  // 40 is the down arrow with index 1, one past the only event.
  EXPECT_FALSE(arrows.OnKey(40, true));
  EXPECT_TRUE(plain.log.empty());
}

// Streams of these versions have no enabled byte (it came after 1.5.110).
Bytes keyBody(int group) {
  Bytes bytes;
  appendEmptyObjectBody(&bytes);
  // A group of -1 leaves the byte out, as in streams before 1.0.830.
  if (group >= 0) AppendU8(&bytes, static_cast<std::uint8_t>(group));
  return bytes;
}

Bytes eventLinks(int events) {
  Bytes bytes;
  appendI32(&bytes, events);
  for (int i = 0; i < events; ++i) {
    appendI32(&bytes, 0);
    appendText(&bytes, "");
  }
  return bytes;
}

TEST_F(KeyFixture, OldStreamsTakeTheGroupFromTheEventCount) {
  struct Row {
    const char* name;
    std::int16_t minor, build;
    int storedGroup;  // -1: not in the body
    int events;
    ResultCode links;
    int group;
  };
  const Row rows[] = {
      {"NewStreamStoresTheGroup", 0, 830, 4, 15, kOk, 4},
      {"OldLetters", 0, 829, -1, 26, kOk, 1},
      {"OldArrows", 0, 829, -1, 4, kOk, 2},
      {"OldOtherCountFails", 0, 829, -1, 10, kFailed, 0},
      {"OldNoEventsFails", 0, 800, -1, 0, kFailed, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    KeyTrigger read;
    world.add(&read);
    Bytes bytes = keyBody(row.storedGroup);
    AppendBytes(&bytes, eventLinks(row.events));
    TestReader reader(bytes, 1, row.minor, row.build);
    // The body read succeeds even in the failing rows, since the event count is known only from
    // the links: 26 gives group 1 and 4 gives group 2, while 10 and 0 are refused and leave group
    // 0.
    ASSERT_EQ(read.ReadBody(reader.get()), kOk);
    EXPECT_EQ(read.ReadLinks(reader.get()), row.links);
    EXPECT_EQ(read.keyGroup(), row.group);
  }
}

TEST_F(KeyFixture, RecordRoundTripAndDetach) {
  trigger.AddBinding(&plain, 3);
  auto writer = makeWriter(3, 0, 50);
  ASSERT_EQ(trigger.WriteBody(*writer), kOk);
  ASSERT_EQ(trigger.WriteLinks(*writer), kOk);
  KeyTrigger read;
  world.add(&read);
  TestReader reader(writer->bytes(), 3, 0, 50);
  ASSERT_EQ(read.ReadBody(reader.get()), kOk);
  ASSERT_EQ(read.ReadLinks(reader.get()), kOk);
  EXPECT_EQ(reader.get().Remaining(), 0);
  EXPECT_EQ(read.keyGroup(), 1);
  EXPECT_EQ(read.GetEventCount(), 26);
  // The target is stored as a reference, and read belongs to the same world as trigger, so it
  // resolves to the same object.
  EXPECT_EQ(read.GetBindingTarget(0, 3), &plain);
  for (ClassCode code : {202, 199, 5, 4}) EXPECT_TRUE(read.IsKindOf(code)) << code;
  EXPECT_EQ(read.BeginTag(), 40502);
  read.Detach();
  EXPECT_EQ(read.keyGroup(), 0);
  EXPECT_EQ(read.GetEventCount(), 0);
}

}  // namespace
}  // namespace kestrane::test
