/*
 * Turns mouse button and pointer input into trigger events and keeps the cursor, the attach mode
 * and the link to the watched object. setWatchedObject is the one place that changes the link, and
 * it keeps the object's list of watching triggers in step. Saving is split: the body holds the
 * cursor, mode and early flag, and the links pass holds an object reference only if the mode is
 * kAttachObject. ReadLinks relies on the mode that ReadBody has set, so the body must be read
 * first.
 */
#include "animation/TouchTrigger.h"

#include "core/BinaryStream.h"

namespace kestrane {

namespace {

TouchTrigger& asTouch(ObjectBase& object) { return static_cast<TouchTrigger&>(object); }

// Reader and writer must pass the same maximum for a value. This one reaches past kMaxCursor, so a
// stored cursor still needs its range check after reading.
constexpr std::uint32_t kStoredCursorMax = 20;
constexpr std::uint32_t kStoredAttachModeMax = 4;
// Button numbers double as event indexes 0 to 2, which keeps index 3 free for the pointer event.
constexpr int kButtonCount = 3;

}  // namespace

const PropertyDescriptor TouchTrigger::kProperties[] = {
    {kPropertyTouchCursor, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asTouch(o).cursor());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // The setter does the range check: a cursor of 25 is ignored, the old one stays, and the
       // answer is still kOk.
       asTouch(o).setCursor(v.asInt());
       return kOk;
     }},
    {kPropertyTouchEarly, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asTouch(o).isEarly());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asTouch(o).setEarly(v.asBool());
       return kOk;
     }},
};

const PropertyDescriptor* TouchTrigger::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return TriggerBase::findProperty(id);
}

TouchTrigger::TouchTrigger() = default;

TouchTrigger::~TouchTrigger() { TouchTrigger::Detach(); }

bool TouchTrigger::IsKindOf(ClassCode code) const {
  return code == kClassTouchTrigger || TriggerBase::IsKindOf(code);
}

void TouchTrigger::Detach() {
  // Done first, so that the object does not keep a trigger in its list that is going away.
  setWatchedObject(nullptr);
  mCursor = kDefaultCursor;
  mAttachMode = kAttachNone;
  TriggerBase::Detach();
}

LinkedObject* TouchTrigger::watchedObject() const {
  return static_cast<LinkedObject*>(mWatched.target());
}

void TouchTrigger::setWatchedObject(LinkedObject* object) {
  LinkedObject* previous = watchedObject();
  // Setting the same object again must not register the trigger with it a second time.
  if (previous == object) return;
  if (previous != nullptr) (void)previous->RemoveWatchingTrigger(this);
  mWatched.Release();
  if (object == nullptr) return;
  mWatched.SetTarget(object);
  (void)object->AddWatchingTrigger(this);
}

void TouchTrigger::setAttachMode(int mode) {
  // The watched object stays linked when the mode changes, so WriteLinks tests both the mode and
  // the object.
  if (mode >= kAttachNone && mode <= kAttachUnused) mAttachMode = mode;
}

void TouchTrigger::setCursor(int cursor) {
  if (cursor >= kMinCursor && cursor <= kMaxCursor) mCursor = cursor;
}

ResultCode TouchTrigger::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = TriggerBase::WriteBody(writer);
  if (Failed(result)) return result;
  // Attached to an object that is not there is attached to nothing; the
  // links pass would otherwise write a reference no reader resolves.
  const int mode = (mAttachMode == kAttachObject && watchedObject() == nullptr) ? kAttachNone
                                                                                 : mAttachMode;
  (void)writer.WriteSizedInt(kStoredCursorMax, static_cast<std::uint32_t>(mCursor));
  (void)writer.WriteSizedInt(kStoredAttachModeMax, static_cast<std::uint32_t>(mode));
  return writer.WriteBool(mEarly);
}

ResultCode TouchTrigger::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = TriggerBase::ReadBody(reader);
  if (Failed(result)) return result;
  // Locals hold the values until the reads are done, so a failure reported here leaves the cursor,
  // mode and early flag as they were.
  std::uint32_t cursor = 0;
  std::uint32_t mode = 0;
  (void)reader.ReadSizedInt(kStoredCursorMax, &cursor);
  result = reader.ReadSizedInt(kStoredAttachModeMax, &mode);
  if (Failed(result)) return result;
  bool early = false;
  // Streams below version 1.5.115 carry no early flag; reading one there would consume bytes of
  // whatever follows, so the flag stays false.
  if (reader.IsVersionAtLeast(1, 5, 115)) {
    result = reader.ReadBool(&early);
    if (Failed(result)) return result;
  }
  // The setters' ranges: a cursor outside 1..19 is the default one, an
  // attach mode beyond 4 attaches to nothing.
  mCursor = (cursor >= kMinCursor && cursor <= kMaxCursor) ? static_cast<int>(cursor)
                                                           : kDefaultCursor;
  mAttachMode = mode <= kStoredAttachModeMax ? static_cast<int>(mode) : kAttachNone;
  mEarly = early;
  return kOk;
}

ResultCode TouchTrigger::WriteLinks(BinaryStreamWriter& writer) {
  ResultCode result = TriggerBase::WriteLinks(writer);
  if (Failed(result)) return result;
  // WriteBody stores kAttachNone for a missing object, so a reader expects no reference in this
  // case either.
  if (mAttachMode != kAttachObject || watchedObject() == nullptr) return kOk;
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  return table->WriteObjectRef(writer, watchedObject());
}

ResultCode TouchTrigger::ReadLinks(BinaryStreamReader& reader) {
  ResultCode result = TriggerBase::ReadLinks(reader);
  if (Failed(result)) return result;
  if (mAttachMode != kAttachObject) {
    // A link left from before the load would not fit the mode just read.
    setWatchedObject(nullptr);
    return kOk;
  }
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* object = nullptr;
  result = table->ReadObjectRef(reader, kClassLinkedObject, &object);
  if (Failed(result)) return result;
  if (object == nullptr || !object->IsKindOf(kClassLinkedObject)) return kReadFailed;
  setWatchedObject(static_cast<LinkedObject*>(object));
  return kOk;
}

bool TouchTrigger::RemoveBinding(ActionBase* action, int eventIndex) {
  const bool remain = TriggerBase::RemoveBinding(action, eventIndex);
  // With no binding left there is nothing to click for, so the object stops showing a special
  // cursor.
  if (!remain) mCursor = kDefaultCursor;
  return remain;
}

bool TouchTrigger::ClearBindings(int eventIndex) {
  const bool remain = TriggerBase::ClearBindings(eventIndex);
  if (!remain) mCursor = kDefaultCursor;
  return remain;
}

bool TouchTrigger::OnMouseButton(int button, bool pressed) {
  if (button < 0 || button >= kButtonCount) return false;
  // The modifier filter applies to the press alone. The keys may have changed by the time the
  // button comes up, and a binding that saw the press must still get its release.
  if (pressed) return FireEventForModifiers(button, true, currentModifiers(), 0.0f);
  return FireEvent(button, false, 0.0f);
}

bool TouchTrigger::OnPointerOver(bool entering) {
  if (entering) return FireEventForModifiers(kEventPointerOver, true, currentModifiers(), 0.0f);
  return FireEvent(kEventPointerOver, false, 0.0f);
}

}  // namespace kestrane
