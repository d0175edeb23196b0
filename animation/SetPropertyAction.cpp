/*
 * Writes stored values into a property addressed by object, property id and element, using
 * variants so that the property's type need not be known here. Start, Stop and Restore funnel into
 * write(), which needs a bound target. The replaced value counts only while mSaved is set. Values
 * travel in the body record and the target in the links record, and wherever the target changes
 * the driving list is left first and joined afterwards.
 */
#include "animation/SetPropertyAction.h"

#include "animation/ActionRecordFields.h"
#include "core/BinaryStream.h"
#include "core/LinkedObject.h"

namespace kestrane {

namespace {

// Answers null for an object that is no LinkedObject, and callers pass that null straight on to
// the driven-object calls.
LinkedObject* asLinked(ObjectBase* object) {
  return object != nullptr && object->IsKindOf(kClassLinkedObject) ? static_cast<LinkedObject*>(object)
                                                                   : nullptr;
}

// Values without a record form are not stored.
bool storable(const ValueVariant& value) {
  return value.type() != ValueType::kNone && value.type() != ValueType::kQuaternion;
}

}  // namespace

SetPropertyAction::SetPropertyAction() = default;

SetPropertyAction::~SetPropertyAction() { SetPropertyAction::Detach(); }

bool SetPropertyAction::IsKindOf(ClassCode code) const {
  return code == kClassSetPropertyAction || ActionBase::IsKindOf(code);
}

// The driving list is left first, while the link still names the target. The saved value goes too,
// so a Restore after this writes nothing.
void SetPropertyAction::Detach() {
  RemoveDrivenObject(asLinked(mTarget.target()));
  mTarget.Release();
  mSaved = false;
  mSavedValue = ValueVariant();
  ActionBase::Detach();
}

// The type follows the value last stored, so it can change at run time, which a fixed descriptor
// could not express.
ValueType SetPropertyAction::PropertyType(PropertyId id) const {
  if (id == kPropertySetOnValue) return mOnValue.type();
  if (id == kPropertySetOffValue) return mOffValue.type();
  return ActionBase::PropertyType(id);
}

ResultCode SetPropertyAction::GetDynamicProperty(PropertyId id, ValueVariant* value) {
  if (id == kPropertySetOnValue || id == kPropertySetOffValue) {
    const ValueVariant& stored = id == kPropertySetOnValue ? mOnValue : mOffValue;
    // An empty value answers kNothingDone and leaves the caller's variant as it was.
    if (stored.isNone()) return kNothingDone;
    *value = stored;
    return kOk;
  }
  return ActionBase::GetDynamicProperty(id, value);
}

ResultCode SetPropertyAction::SetDynamicProperty(PropertyId id, const ValueVariant& value) {
  if (id == kPropertySetOnValue || id == kPropertySetOffValue) {
    // A refused value changes nothing: the old one stays and the action is not marked changed.
    // Accepting it would put a value into the record that has no stored form.
    if (!storable(value)) return kNothingDone;
    MarkChanged();
    (id == kPropertySetOnValue ? mOnValue : mOffValue) = value;
    return kOk;
  }
  return ActionBase::SetDynamicProperty(id, value);
}

void SetPropertyAction::setTarget(ObjectBase* object, PropertyId id, int element) {
  // Must come before Set, which overwrites the only reference to the old target.
  RemoveDrivenObject(asLinked(mTarget.target()));
  mTarget.Set(object, id, element);
  AddDrivenObject(asLinked(mTarget.target()));
}

// --- record ----------------------------------------------------------------------------

ResultCode SetPropertyAction::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = ActionBase::WriteBody(writer);
  if (Failed(result)) return result;
  (void)writeValueRecord(writer, mOnValue);
  (void)writeValueRecord(writer, mOffValue);
  result = writer.WriteInt32(mReserved);
  if (Failed(result) || !streamsSavedState(writer)) return result;
  // The flag tells the reader whether a value record follows, so nothing may be written between
  // the two.
  result = writer.WriteBool(mSaved);
  if (Failed(result) || !mSaved) return result;
  // A saved value that does not write leaves the record as it is.
  if (Failed(writeValueRecord(writer, mSavedValue))) return kOk;
  return writer.status();
}

ResultCode SetPropertyAction::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = ActionBase::ReadBody(reader);
  if (Failed(result)) return result;
  // Both values are read into locals and stored only once the reserved number has been read as
  // well, so a failure on the way keeps the old pair.
  ValueVariant on;
  ValueVariant off;
  result = readValueRecord(reader, &on);
  if (Failed(result)) return result;
  result = readValueRecord(reader, &off);
  if (Failed(result)) return result;
  // Streams up to 1.0.836 hold one more byte here. It is read and dropped, because otherwise the
  // 32-bit number after it would start one byte early.
  if (reader.IsNotNewerThan(1, 0, 836)) {
    std::uint8_t obsolete = 0;
    result = reader.ReadByte(&obsolete);
    if (Failed(result)) return result;
  }
  std::int32_t reserved = 0;
  result = reader.ReadInt32(&reserved);
  if (Failed(result)) return result;
  mOnValue = on;
  mOffValue = off;
  mReserved = reserved;
  // Cleared before the stream is asked about saved state, so a stream without any cannot leave a
  // value from an earlier run behind.
  mSaved = false;
  mSavedValue = ValueVariant();
  if (!streamsSavedState(reader)) return kOk;
  bool saved = false;
  result = reader.ReadBool(&saved);
  if (Failed(result)) return result;
  if (saved) {
    // A saved value that cannot be read is dropped; the record still reads.
    ValueVariant value;
    if (!Failed(readValueRecord(reader, &value))) {
      mSavedValue = value;
      mSaved = true;
    }
  }
  return kOk;
}

ResultCode SetPropertyAction::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  return mTarget.Write(writer, *table);
}

ResultCode SetPropertyAction::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  // Leaves the old target's list while the link still points at it; Read replaces the link.
  RemoveDrivenObject(asLinked(mTarget.target()));
  const ResultCode result = mTarget.Read(reader, *table);
  if (Failed(result)) return result;
  AddDrivenObject(asLinked(mTarget.target()));
  return kOk;
}

// --- action ----------------------------------------------------------------------------

void SetPropertyAction::write(const ValueVariant& value) {
  // The target is used unchecked, so each caller tests the link first.
  ObjectBase* object = mTarget.target();
  (void)object->SetPropertyValueAt(mTarget.propertyId(), mTarget.elementIndex(), value);
  // Comes after the write, so whoever is notified finds the new value in place.
  notifyDrivenTransform(object, mTarget.propertyId());
}

void SetPropertyAction::Start(float) {
  ObjectBase* object = mTarget.target();
  if (object == nullptr) return;
  // The current value has to be fetched before the on value replaces it. With a property at 0.2,
  // on value 1 and off value 0, Start saves 0.2 and writes 1, Stop writes 0, and a following
  // Restore writes 0.2.
  ValueVariant current;
  (void)object->GetPropertyValueAt(mTarget.propertyId(), mTarget.elementIndex(), &current);
  mSavedValue = current;
  mSaved = true;
  write(mOnValue);
}

// Leaves the saved value alone, so Restore still works after a Stop.
void SetPropertyAction::Stop() {
  if (!mTarget.isBound()) return;
  write(mOffValue);
}

void SetPropertyAction::Restore() {
  if (!mSaved) return;
  // Cleared even when the target is gone, so one saved value is put back at most once.
  mSaved = false;
  if (mTarget.isBound()) write(mSavedValue);
}

// The object must be the very same one, while the ids are compared by the target's own
// PropertyIdMatches, not by plain equality.
bool SetPropertyAction::WritesProperty(const ObjectBase* object, PropertyId id) const {
  ObjectBase* target = mTarget.target();
  return target != nullptr && object == target && target->PropertyIdMatches(id, mTarget.propertyId());
}

// Reacts only when the released link names this action's object and a matching property. The
// action then leaves the driving list, but its own link stays bound.
void SetPropertyAction::OnWatchedPropertyReleased(const ObjectLink& link, bool) {
  ObjectBase* target = mTarget.target();
  if (target == nullptr || link.target() != target) return;
  if (!target->PropertyIdMatches(link.propertyId(), mTarget.propertyId())) return;
  RemoveDrivenObject(asLinked(target));
}

}  // namespace kestrane
