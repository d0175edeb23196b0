// KeyTrigger (class code 202, stream type 40502): the keys of one key group
// (letters, arrows, digits, numeric pad, function keys, special keys) fire
// the event at the key's position in the group, true on key down for the
// bindings whose modifier filter matches the keys held, false on key up for
// every binding. Key codes are the virtual-key numbers of the input layer.
#pragma once

#include "animation/TriggerBase.h"

#include <cstdint>

namespace kestrane {

inline constexpr ClassCode kClassKeyTrigger = 202;

class KeyTrigger : public TriggerBase {
 public:
  static constexpr int kGroupNone = 0;
  static constexpr int kGroupLetters = 1;
  static constexpr int kGroupArrows = 2;
  static constexpr int kGroupDigits = 3;
  static constexpr int kGroupNumericPad = 4;
  static constexpr int kGroupFunctionKeys = 5;
  static constexpr int kGroupSpecialKeys = 6;

  KeyTrigger();
  ~KeyTrigger() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassKeyTrigger; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  // The trigger detach, then key group 0.
  void Detach() override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40502; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40503; }

  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // Streams not newer than 1.0.829 have no key group: after the events, 26
  // events give the letters, 4 the arrows, any other count kFailed.
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- input from the trigger manager ---------------------------------------------------

  // Maps the key (low byte) through the group; down fires the event true
  // for the bindings whose modifier filter equals the keys held now, up
  // fires it false for every binding. False when the key maps to nothing.
  bool OnKey(int keyCode, bool pressed);

  // The event index of the key in the group, -1 for none.
  [[nodiscard]] static int keyIndexInGroup(int group, int keyCode);

  [[nodiscard]] int keyGroup() const { return mKeyGroup; }
  void setKeyGroup(int group) { mKeyGroup = group; }

 private:
  int mKeyGroup = kGroupNone;
};

}  // namespace kestrane
