/*
 * Turns key presses and releases into indexed trigger events. OnKey looks the key up in the
 * current group through keyIndexInGroup, and the position found is the event index, so the order
 * of the key tables ties keys to events. ReadBody takes the group from newer streams; for older
 * ones ReadLinks works it out from the event count.
 */
#include "animation/KeyTrigger.h"

#include "core/BinaryStream.h"

#include <array>
#include <cstdint>

namespace kestrane {

namespace {

constexpr std::uint32_t kStoredGroupMax = 7;

// Virtual-key codes of the groups that are not runs of consecutive codes,
// in event-index order.
constexpr std::array<int, 4> kArrowKeys = {38, 40, 39, 37};  // up, down, right, left
// Position is the event index: 105 gives 9, 110 gives 10 and 107 gives 11. Inserting a code would
// shift every later key to another event.
constexpr std::array<int, 15> kPadKeys = {96,  97,  98,  99,  100, 101, 102, 103,
                                          104, 105, 110, 107, 109, 106, 111};
constexpr std::array<int, 10> kSpecialKeys = {27, 9, 8, 13, 32, 46, 36, 35, 33, 34};

template <std::size_t N>
int indexIn(const std::array<int, N>& keys, int key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (keys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

int indexInRange(int key, int first, int last) {
  // The offset from the first key is the index, so 'C' in 'A' to 'Z' gives 2.
  return key >= first && key <= last ? key - first : -1;
}

}  // namespace

KeyTrigger::KeyTrigger() = default;

KeyTrigger::~KeyTrigger() { KeyTrigger::Detach(); }

bool KeyTrigger::IsKindOf(ClassCode code) const {
  return code == kClassKeyTrigger || TriggerBase::IsKindOf(code);
}

void KeyTrigger::Detach() {
  TriggerBase::Detach();
  mKeyGroup = kGroupNone;
}

int KeyTrigger::keyIndexInGroup(int group, int keyCode) {
  // Higher bits are dropped before the lookup: 0x141 becomes 0x41, which is 'A' and gives index 0
  // in the letters.
  const int key = keyCode & 0xFF;
  switch (group) {
    case kGroupLetters:
      return indexInRange(key, 'A', 'Z');
    case kGroupArrows:
      return indexIn(kArrowKeys, key);
    case kGroupDigits:
      return indexInRange(key, '0', '9');
    case kGroupNumericPad:
      return indexIn(kPadKeys, key);
    case kGroupFunctionKeys:
      return indexInRange(key, 112, 123);
    case kGroupSpecialKeys:
      return indexIn(kSpecialKeys, key);
    default:
      return -1;
  }
}

ResultCode KeyTrigger::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = TriggerBase::WriteBody(writer);
  if (Failed(result)) return result;
  return writer.WriteSizedInt(kStoredGroupMax, static_cast<std::uint32_t>(mKeyGroup));
}

ResultCode KeyTrigger::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = TriggerBase::ReadBody(reader);
  if (Failed(result)) return result;
  // This test and the one in ReadLinks are exact opposites, so a stream gets its group from just
  // one of them.
  if (reader.IsNewerThan(1, 0, 829)) {
    std::uint32_t group = 0;
    result = reader.ReadSizedInt(kStoredGroupMax, &group);
    if (Failed(result)) return result;
    mKeyGroup = static_cast<int>(group);
  }
  return kOk;
}

ResultCode KeyTrigger::ReadLinks(BinaryStreamReader& reader) {
  // The base pass has to come first, as the event count is used below.
  const ResultCode result = TriggerBase::ReadLinks(reader);
  if (Failed(result)) return result;
  if (reader.IsNotNewerThan(1, 0, 829)) {
    // Old streams knew only letters and arrows, told apart by the events.
    if (GetEventCount() == 26) {
      mKeyGroup = kGroupLetters;
    } else if (GetEventCount() == 4) {
      mKeyGroup = kGroupArrows;
    } else {
      return kFailed;
    }
  }
  return kOk;
}

bool KeyTrigger::OnKey(int keyCode, bool pressed) {
  const int index = keyIndexInGroup(mKeyGroup, keyCode);
  if (index < 0) return false;
  if (pressed) return FireEventForModifiers(index, true, currentModifiers(), 0.0f);
  // A release ignores modifiers, so a binding still gets its false when the modifier was let go
  // before the key.
  return FireEvent(index, false, 0.0f);
}

}  // namespace kestrane
