// TouchTrigger (class code 201, stream type 40500): the pointer trigger.
// Mouse buttons pressed over its object (or view-wide, or on the
// background, by its attach mode) fire events 0, 1, 2 (left, middle,
// right), the pointer entering and leaving fires event 3; it also names the
// cursor shown while the pointer is over the object. The trigger manager
// decides who is offered a press and calls OnMouseButton / OnPointerOver.
#pragma once

#include "animation/TriggerBase.h"

#include <cstdint>

namespace kestrane {

inline constexpr PropertyId kPropertyTouchCursor = 60004000;
inline constexpr PropertyId kPropertyTouchEarly = 60004001;

class TouchTrigger : public TriggerBase {
 public:
  // Attach modes.
  static constexpr int kAttachNone = 0;
  static constexpr int kAttachObject = 1;
  static constexpr int kAttachViewWide = 2;    // offered every press first
  static constexpr int kAttachBackground = 3;  // offered what nothing took
  static constexpr int kAttachUnused = 4;
  // Cursor 7 is the default cursor: no particular cursor.
  static constexpr int kDefaultCursor = 7;
  static constexpr int kMinCursor = 1;
  static constexpr int kMaxCursor = 19;
  // Event indexes.
  static constexpr int kEventLeft = 0;
  static constexpr int kEventMiddle = 1;
  static constexpr int kEventRight = 2;
  static constexpr int kEventPointerOver = 3;

  TouchTrigger();
  ~TouchTrigger() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassTouchTrigger; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  // Unregisters from the watched object, cursor 7, attach mode 0, then the
  // trigger detach.
  void Detach() override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40500; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40501; }

  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  [[nodiscard]] int GetWatchedCount() const override { return mWatched.isBound() ? 1 : 0; }
  [[nodiscard]] LinkedObject* GetWatched(int index) const override {
    return index == 0 ? watchedObject() : nullptr;
  }
  // The trigger's work, then cursor 7 when no event has a binding left.
  bool RemoveBinding(ActionBase* action, int eventIndex) override;
  bool ClearBindings(int eventIndex) override;

  // --- input from the trigger manager ---------------------------------------------------

  // Button 0, 1, 2: a press fires the event true for the bindings whose
  // modifier filter equals the keys held now; a release fires it false for
  // every binding. Another button answers false. Answers whether any
  // binding ran.
  bool OnMouseButton(int button, bool pressed);
  // Event 3: entering like a press, leaving like a release.
  bool OnPointerOver(bool entering);

  // --- fields --------------------------------------------------------------------------

  [[nodiscard]] LinkedObject* watchedObject() const;
  // Registers with the object (its watching and touch-trigger lists) and
  // unregisters from the previous one; null forgets.
  void setWatchedObject(LinkedObject* object);
  [[nodiscard]] int attachMode() const { return mAttachMode; }
  // 0..4; other values are ignored.
  void setAttachMode(int mode);
  [[nodiscard]] int cursor() const { return mCursor; }
  // Stored only for 1..19.
  void setCursor(int cursor);
  // For a trigger on the active camera: offered each press before the
  // object under the pointer.
  [[nodiscard]] bool isEarly() const { return mEarly; }
  void setEarly(bool early) { mEarly = early; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  // Bound while an object is watched, so that an object deleted under the
  // trigger leaves no dangling pointer; the trigger is in its watcher list.
  ObjectLink mWatched;
  int mAttachMode = kAttachNone;
  int mCursor = kDefaultCursor;
  bool mEarly = false;
};

}  // namespace kestrane
