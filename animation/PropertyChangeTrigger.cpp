/*
 * Polls a single linked object on Update and fires an event when what it reads differs from the
 * state remembered from earlier polls. ObjectStateTrigger follows an object's changed flag. The
 * other two share WatchedPropertyTrigger, where setWatched binds the link, registers with the
 * object and calls restart, and readCurrent fetches the value that each Update compares. The first
 * readable value after a restart only sets the starting state, so choosing a target fires nothing
 * by itself. Loading ends in the same setters, which means a loaded trigger starts over as well.
 */
#include "animation/PropertyChangeTrigger.h"

#include "core/BinaryStream.h"
#include "core/Vector3.h"

namespace kestrane {

// --- ObjectStateTrigger --------------------------------------------------------------------

ObjectStateTrigger::ObjectStateTrigger() = default;

// The link has to be left here: once the base destructor runs, this class's Detach can no longer
// be reached.
ObjectStateTrigger::~ObjectStateTrigger() { ObjectStateTrigger::Detach(); }

bool ObjectStateTrigger::IsKindOf(ClassCode code) const {
  return code == kClassObjectStateTrigger || PolledTrigger::IsKindOf(code);
}

void ObjectStateTrigger::Detach() {
  watch(&mObject, nullptr);
  mLastChanged = false;
  PolledTrigger::Detach();
}

LinkedObject* ObjectStateTrigger::GetWatched(int index) const { return index == 0 ? object() : nullptr; }

void ObjectStateTrigger::setObject(LinkedObject* object) {
  watch(&mObject, object);
  // Starting from the object's present flag means an object that is already changed fires nothing
  // until the flag has dropped and risen again. With no object the flag is false.
  mLastChanged = object != nullptr && object->isChanged();
}

void ObjectStateTrigger::Update() {
  const LinkedObject* watched = object();
  if (watched == nullptr) return;
  const bool changed = watched->isChanged();
  // Flags read as false, true, true, false, true fire on the second and the fifth Update.
  if (!mLastChanged && changed) {
    // Set ahead of FireEvent, so whatever the event runs already sees lastChanged() as true.
    mLastChanged = true;
    (void)FireEvent(kEventBecameTrue, true, 0.0f);
  }
  // Carries a falling flag too; without this the next rise would not be noticed.
  mLastChanged = changed;
}

ResultCode ObjectStateTrigger::WriteLinks(BinaryStreamWriter& writer) {
  const ResultCode result = PolledTrigger::WriteLinks(writer);
  if (Failed(result)) return result;
  return writeRef(writer, object());
}

ResultCode ObjectStateTrigger::ReadLinks(BinaryStreamReader& reader) {
  ResultCode result = PolledTrigger::ReadLinks(reader);
  if (Failed(result)) return result;
  LinkedObject* watched = nullptr;
  // Read into a local, so a failed reference leaves the present object in place.
  result = readRef(reader, kClassLinkedObject, &watched);
  if (Failed(result)) return result;
  setObject(watched);
  return kOk;
}

// --- WatchedPropertyTrigger ----------------------------------------------------------------

LinkedObject* WatchedPropertyTrigger::GetWatched(int) const { return linkedTarget(mWatched); }

// The object must be the very same one, but the id is matched by that object's own rule and not by
// plain equality.
bool WatchedPropertyTrigger::ReadsProperty(const ObjectBase* object, PropertyId id) const {
  return object != nullptr && object == mWatched.target() &&
         object->PropertyIdMatches(id, mWatched.propertyId());
}

// With wholeProperty the element index is not looked at, so losing the property counts whichever
// element is watched; otherwise the two links must be equal. Only the registration with the object
// is dropped here, while mWatched is not released by this method.
void WatchedPropertyTrigger::OnWatchedPropertyReleased(const ObjectLink& link, bool wholeProperty) {
  if (!mWatched.isBound()) return;
  const bool ours = wholeProperty ? link.target() == mWatched.target() &&
                                        link.propertyId() == mWatched.propertyId()
                                  : link.Equals(mWatched);
  if (!ours) return;
  if (LinkedObject* object = linkedTarget(mWatched)) (void)object->RemoveWatchingTrigger(this);
}

void WatchedPropertyTrigger::leaveWatched() {
  // The object is found through the link, so the registration must go before Release.
  if (LinkedObject* object = linkedTarget(mWatched)) (void)object->RemoveWatchingTrigger(this);
  mWatched.Release();
}

void WatchedPropertyTrigger::setWatched(LinkedObject* object, PropertyId id, int element) {
  // The old target is left first in every case, even when the same object is set again, so a
  // repeated call does not register twice. With a null object the id and element are ignored and
  // the link stays released.
  leaveWatched();
  if (object != nullptr) {
    mWatched.Set(object, id, element);
    (void)object->AddWatchingTrigger(this);
  }
  // Virtual: the derived trigger drops its remembered state, so a value of the old property is not
  // compared with one of the new.
  restart();
}

ResultCode WatchedPropertyTrigger::writeWatched(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  return mWatched.Write(writer, *table);
}

ResultCode WatchedPropertyTrigger::readWatched(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  // Done before reading, so a link that fails to load leaves nothing watched instead of the former
  // target.
  leaveWatched();
  ObjectLink link;
  const ResultCode result = link.Read(reader, *table);
  if (Failed(result)) return result;
  LinkedObject* object = linkedTarget(link);
  // Goes through setWatched and not a plain copy of the link, because the object must also be told
  // of its new watcher. A link that reads well but has no target ends as nothing watched, still
  // with kOk.
  setWatched(object, link.propertyId(), link.elementIndex());
  return kOk;
}

bool WatchedPropertyTrigger::readCurrent(ValueVariant* out) {
  ObjectBase* object = mWatched.target();
  if (object == nullptr) return false;
  // Callers pass a variant reused from frame to frame; clearing it keeps an old value from passing
  // for a new one. It stays cleared or partly filled when the result is false.
  out->Clear();
  if (Failed(object->GetPropertyValueAt(mWatched.propertyId(), mWatched.elementIndex(), out))) return false;
  return out->type() != ValueType::kNone;
}

// --- PropertyChangeTrigger -----------------------------------------------------------------

const PropertyDescriptor PropertyChangeTrigger::kProperties[] = {
    {kPropertyChangeTolerance, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(static_cast<PropertyChangeTrigger&>(o).tolerance());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // Takes the same route as code callers, so a negative value is stored as 0 here as well.
       static_cast<PropertyChangeTrigger&>(o).setTolerance(v.asFloat());
       return kOk;
     }},
};

const PropertyDescriptor* PropertyChangeTrigger::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return WatchedPropertyTrigger::findProperty(id);
}

PropertyChangeTrigger::PropertyChangeTrigger() = default;

PropertyChangeTrigger::~PropertyChangeTrigger() { PropertyChangeTrigger::Detach(); }

bool PropertyChangeTrigger::IsKindOf(ClassCode code) const {
  return code == kClassPropertyChangeTrigger || WatchedPropertyTrigger::IsKindOf(code);
}

// The tolerance survives; only the link and the remembered value go.
void PropertyChangeTrigger::Detach() {
  leaveWatched();
  restart();
  WatchedPropertyTrigger::Detach();
}

void PropertyChangeTrigger::restart() {
  mLast.Clear();
  mFirst = true;
}

void PropertyChangeTrigger::setTolerance(float tolerance) {
  mTolerance = tolerance >= 0.0f ? tolerance : 0.0f;  // NaN too becomes 0
}

void PropertyChangeTrigger::Update() {
  if (!mWatched.isBound()) return;
  // A property that reads no value has nothing to compare: two empty values
  // never count as equal, so it would fire every frame.
  if (!readCurrent(&mCurrent)) return;
  // Either condition means there is no reference yet, so this value becomes it without an event.
  if (mFirst || mLast.type() == ValueType::kNone) {
    mLast.Assign(mCurrent);
    mFirst = false;
    return;
  }
  // The reference moves only when the event fires, so slow drift adds up. With tolerance 0.5 and
  // values 1.0, 1.3, 1.6 the third fires, being 0.6 from the reference 1.0, although each step was
  // just 0.3; the reference is then 1.6.
  if (!mLast.EqualsWithin(mCurrent, mTolerance)) {
    // Stored before firing, so lastValue() gives the new value to whatever the event runs.
    mLast.Assign(mCurrent);
    (void)FireEvent(kEventBecameTrue, true, 0.0f);
  }
}

ResultCode PropertyChangeTrigger::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = WatchedPropertyTrigger::WriteBody(writer);
  if (Failed(result)) return result;
  return writeFloat(writer, mTolerance);
}

ResultCode PropertyChangeTrigger::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = WatchedPropertyTrigger::ReadBody(reader);
  if (Failed(result)) return result;
  float tolerance = 0.0f;
  result = readFloat(reader, &tolerance);
  if (Failed(result)) return result;
  // The setter applies its range to stored data too, and a failed read above leaves the old
  // tolerance.
  setTolerance(tolerance);
  return kOk;
}

ResultCode PropertyChangeTrigger::WriteLinks(BinaryStreamWriter& writer) {
  const ResultCode result = WatchedPropertyTrigger::WriteLinks(writer);
  if (Failed(result)) return result;
  return writeWatched(writer);
}

ResultCode PropertyChangeTrigger::ReadLinks(BinaryStreamReader& reader) {
  const ResultCode result = WatchedPropertyTrigger::ReadLinks(reader);
  if (Failed(result)) return result;
  return readWatched(reader);
}

// --- PropertyCompareTrigger ----------------------------------------------------------------

PropertyCompareTrigger::PropertyCompareTrigger() = default;

PropertyCompareTrigger::~PropertyCompareTrigger() { PropertyCompareTrigger::Detach(); }

bool PropertyCompareTrigger::IsKindOf(ClassCode code) const {
  return code == kClassPropertyCompareTrigger || WatchedPropertyTrigger::IsKindOf(code);
}

bool PropertyCompareTrigger::IsSaved() const {
  return WatchedPropertyTrigger::IsSaved() && mLow.type() != ValueType::kNone &&
         mHigh.type() != ValueType::kNone;
}

void PropertyCompareTrigger::Detach() {
  leaveWatched();
  restart();
  WatchedPropertyTrigger::Detach();
}

void PropertyCompareTrigger::restart() {
  // Only a placeholder: the first Update that reads a value overwrites it, but state() reports
  // true until then.
  mState = true;
  mFirst = true;
}

// Does not restart. With value 5 in range 0 to 10, moving the low bound to 6 makes the next Update
// see the value as having left.
void PropertyCompareTrigger::setBounds(const ValueVariant& low, const ValueVariant& high) {
  mLow.Assign(low);
  mHigh.Assign(high);
}

ValueType PropertyCompareTrigger::PropertyType(PropertyId id) const {
  if (id == kPropertyCompareLow || id == kPropertyCompareHigh) return mLow.type();
  return WatchedPropertyTrigger::PropertyType(id);
}

ResultCode PropertyCompareTrigger::GetDynamicProperty(PropertyId id, ValueVariant* value) {
  if (id == kPropertyCompareLow || id == kPropertyCompareHigh) {
    const ValueVariant& bound = id == kPropertyCompareLow ? mLow : mHigh;
    // An empty bound leaves *value untouched, which the caller can tell by kNothingDone.
    if (bound.type() == ValueType::kNone) return kNothingDone;
    value->Assign(bound);
    return kOk;
  }
  return WatchedPropertyTrigger::GetDynamicProperty(id, value);
}

ResultCode PropertyCompareTrigger::SetDynamicProperty(PropertyId id, const ValueVariant& value) {
  if (id == kPropertyCompareLow || id == kPropertyCompareHigh) {
    (id == kPropertyCompareLow ? mLow : mHigh).Assign(value);
    return kOk;
  }
  return WatchedPropertyTrigger::SetDynamicProperty(id, value);
}

void PropertyCompareTrigger::Update() {
  if (!mWatched.isBound()) return;
  // An unreadable value returns before mFirst is used up, so the state kept is the last one really
  // read.
  if (!readCurrent(&mCurrent)) return;
  const bool in = mCurrent.IsInRange(mLow, mHigh);
  if (mFirst) {
    mState = in;
    mFirst = false;
    return;
  }
  // For the range 0 to 10, values 5, 12, 12, 7 record "in", then fire event 1, nothing, and event
  // 0.
  applyEdge(in, &mState);
}

ResultCode PropertyCompareTrigger::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = WatchedPropertyTrigger::WriteBody(writer);
  if (Failed(result)) return result;
  (void)mLow.Write(writer);
  return mHigh.Write(writer);
}

ResultCode PropertyCompareTrigger::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = WatchedPropertyTrigger::ReadBody(reader);
  if (Failed(result)) return result;
  // Both bounds are read into locals and set together, so a failed read cannot pair a new low with
  // an old high.
  ValueVariant low;
  ValueVariant high;
  result = low.Read(reader);
  if (Failed(result)) return result;
  result = high.Read(reader);
  if (Failed(result)) return result;
  setBounds(low, high);
  return kOk;
}

ResultCode PropertyCompareTrigger::WriteLinks(BinaryStreamWriter& writer) {
  const ResultCode result = WatchedPropertyTrigger::WriteLinks(writer);
  if (Failed(result)) return result;
  return writeWatched(writer);
}

ResultCode PropertyCompareTrigger::ReadLinks(BinaryStreamReader& reader) {
  const ResultCode result = WatchedPropertyTrigger::ReadLinks(reader);
  if (Failed(result)) return result;
  return readWatched(reader);
}

}  // namespace kestrane
