/*
 * Keeps a trigger's events as an ordered list of owned objects and turns each index-based call
 * into a call on the event at that index. Index lookups go through eventAt, whose null for a bad
 * index becomes a neutral answer such as false, 0 or null. Other objects can refer to an event by
 * its index, so inserting, moving and removing also report the change through LinkedObject. In a
 * stream the enabled flag travels with the body, while the events with their bindings come in the
 * links pass, which needs an owner.
 */
#include "animation/TriggerBase.h"

#include "animation/ActionBase.h"
#include "animation/ActionBinding.h"
#include "animation/NamedEvent.h"
#include "core/BinaryStream.h"
#include "scene/TriggerActionGroup.h"
#include "world/Universe.h"

#include <memory>
#include <new>

namespace kestrane {

namespace {

// An event in the links pass takes at least its binding count and the NUL
// of its name.
constexpr std::uint64_t kMinEventBytes = 5;

// Frees an event that is not in the array, or no longer is. The bindings go first, while the event
// still knows its trigger; the name and the back pointer follow.
void destroyEvent(ObjectEvent* event) {
  event->ClearBindings();
  event->SetName(nullptr);
  event->setOwnerTrigger(nullptr);
  delete event;
}

}  // namespace

// Only the enabled flag has an entry. The event list is answered by the overrides of PropertyType,
// SecondPropertyTest and PropertyElementCountOf.
const PropertyDescriptor TriggerBase::kProperties[] = {
    {kPropertyTriggerEnabled, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(static_cast<TriggerBase&>(o).isEnabled());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       static_cast<TriggerBase&>(o).setEnabled(v.asBool());
       return kOk;
     }},
};

const PropertyDescriptor* TriggerBase::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return LinkedObject::findProperty(id);
}

TriggerBase::TriggerBase() = default;

// The qualified call names this class's Detach, the one that can still run once the derived parts
// are gone. After an earlier Detach there are no events and no group left, so those steps are
// skipped.
TriggerBase::~TriggerBase() { TriggerBase::Detach(); }

bool TriggerBase::IsKindOf(ClassCode code) const {
  return code == kClassTrigger || LinkedObject::IsKindOf(code);
}

void TriggerBase::Detach() {
  // Read before clearing, because afterwards the list is empty either way. The notice follows the
  // clearing, so a listener that asks for the count gets 0, and a trigger without events sends
  // none.
  const bool hadEvents = !mEvents.empty();
  clearEvents();
  if (hadEvents) NotifyPropertyChanged(kPropertyTriggerEvents);
  if (mOwnerGroup != nullptr) mOwnerGroup->RemoveTrigger(this);
  mOwnerGroup = nullptr;
  LinkedObject::Detach();
}

void TriggerBase::clearEvents() {
  // Works from the last event down, so no remaining event changes its index. Each slot is removed
  // before its event is deleted, which keeps the array free of pointers to dead events.
  while (!mEvents.empty()) {
    auto* event = mEvents.getAs<ObjectEvent>(mEvents.count() - 1);
    mEvents.RemoveAt(mEvents.count() - 1);
    if (event != nullptr) destroyEvent(event);
  }
  mEvents.Clear();
}

// --- properties ------------------------------------------------------------------------

ValueType TriggerBase::PropertyType(PropertyId id) const {
  if (id == kPropertyTriggerEvents) return ValueType::kNone;
  return LinkedObject::PropertyType(id);
}

bool TriggerBase::SecondPropertyTest(PropertyId id) const {
  if (id == kPropertyTriggerEvents) return false;
  return LinkedObject::SecondPropertyTest(id);
}

int TriggerBase::PropertyElementCountOf(PropertyId id) const {
  if (id == kPropertyTriggerEvents) return GetEventCount();
  return LinkedObject::PropertyElementCountOf(id);
}

void TriggerBase::markEvent(int index, bool marked) {
  if (ObjectEvent* event = eventAt(index)) event->setMarked(marked);
}

bool TriggerBase::isEventMarked(int index) const {
  const ObjectEvent* event = eventAt(index);
  return event != nullptr && event->isMarked();
}

// --- record ----------------------------------------------------------------------------

ResultCode TriggerBase::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = LinkedObject::WriteBody(writer);
  if (Failed(result)) return result;
  return writer.WriteBool(mEnabled);
}

ResultCode TriggerBase::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = LinkedObject::ReadBody(reader);
  if (Failed(result)) return result;
  if (reader.IsNewerThan(1, 5, 110)) {
    // Read into a local, so a failed read leaves mEnabled as it was. For older streams the flag
    // also keeps its value, which is true in a new trigger.
    bool enabled = true;
    result = reader.ReadBool(&enabled);
    if (Failed(result)) return result;
    mEnabled = enabled;
  }
  return kOk;
}

// Fails without an owner, since each event is written against the owner's table. Every slot must
// hold an event, because the loop uses eventAt(i) without a null test.
ResultCode TriggerBase::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  ResultCode result = writer.WriteInt32(mEvents.count());
  if (Failed(result)) return result;
  for (int i = 0; i < mEvents.count(); ++i) {
    result = eventAt(i)->Write(writer, *table);
    if (Failed(result)) return result;
  }
  return kOk;
}

ResultCode TriggerBase::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  std::int32_t count = 0;
  ResultCode result = reader.ReadInt32(&count);
  if (Failed(result)) return result;
  if (count < 1) return kOk;  // the events there are stay
  // Tests the count against the bytes left before reserving memory for it: 1000 events need at
  // least 5000 bytes.
  if (!reader.canRead(static_cast<std::uint64_t>(count), kMinEventBytes)) return kReadFailed;
  mEvents.Reserve(count);
  for (std::int32_t i = 0; i < count; ++i) {
    auto* event = new (std::nothrow) ObjectEvent();
    if (event == nullptr) return kFailed;
    event->setOwnerTrigger(this);
    result = event->Read(reader, *table);
    // Events are appended behind those already present. One that fails to read or to append is not
    // yet owned by the array and is destroyed here; those appended earlier stay and are freed with
    // the trigger.
    if (Failed(result) || !mEvents.append(event)) {
      destroyEvent(event);
      return Failed(result) ? result : kFailed;
    }
  }
  return kOk;
}

// --- operations the triggers add ---------------------------------------------------------

void TriggerBase::OnWatchedPropertyReleased(const ObjectLink&, bool) {}

bool TriggerBase::ReadsProperty(const ObjectBase*, PropertyId id) const { return id == kAnyProperty; }

void TriggerBase::OnReadPropertyChanged(ObjectBase*, PropertyId) {}

void TriggerBase::OnLinkedPropertyRemoved(const ObjectLink& link, bool whole) {
  OnWatchedPropertyReleased(link, whole);
}

// The answer covers all events, not just the given one: clearing event 0 still yields true while
// event 1 has a binding. A bad index removes nothing but gets the same answer.
bool TriggerBase::RemoveBinding(ActionBase* action, int eventIndex) {
  if (ObjectEvent* event = eventAt(eventIndex)) (void)event->RemoveBindingForAction(action);
  return HasBindings();
}

bool TriggerBase::ClearBindings(int eventIndex) {
  if (ObjectEvent* event = eventAt(eventIndex)) event->ClearBindings();
  return HasBindings();
}

// --- events ------------------------------------------------------------------------------

int TriggerBase::AddEvent(const char* name) {
  // The count before the insertion is the index the new event will have: with three events the new
  // one gets 3.
  const int index = mEvents.count();
  return InsertEvent(name, index) ? index : -1;
}

bool TriggerBase::InsertEvent(const char* name, int index) {
  if (index < 0 || index > mEvents.count()) return false;
  auto* event = new (std::nothrow) ObjectEvent();
  if (event == nullptr) return false;
  event->SetName(name);
  event->setOwnerTrigger(this);
  // Until the array accepts the event nobody else owns it, so a refusal must free it here.
  if (!mEvents.insertAt(index, event)) {
    destroyEvent(event);
    return false;
  }
  // An event added at the end moves no other, so no index needs shifting. With three events,
  // inserting at 1 gives count 4, and 1 < 3 shifts; inserting at 3 does not.
  if (index < mEvents.count() - 1) ShiftReferrerIndices(kPropertyTriggerEvents, index);
  return true;
}

// The target is the event's final index, counted after it has been taken out. Moving 0 to 2 in A B
// C D leaves B C D and then gives B C A D.
bool TriggerBase::MoveEvent(int from, int to) {
  const int count = mEvents.count();
  if (from < 0 || from >= count || to < 0 || to >= count) return false;
  if (from == to) return true;
  auto* event = mEvents.getAs<ObjectEvent>(from);
  mEvents.RemoveAt(from);
  (void)mEvents.insertAt(to, event);  // the slot just freed: no allocation
  MoveReferrerIndex(kPropertyTriggerEvents, from, to);
  return true;
}

void TriggerBase::RemoveEvent(int index) {
  ObjectEvent* event = eventAt(index);
  if (event == nullptr) return;
  // The slot goes first, then the event, and the notice last, so whoever receives it finds the
  // list already shortened.
  mEvents.RemoveAt(index);
  destroyEvent(event);
  NotifyPropertyChangedAt(kPropertyTriggerEvents, index);
}

const char* TriggerBase::GetEventName(int index) const {
  const ObjectEvent* event = eventAt(index);
  return event != nullptr ? event->GetName() : kInvalidEventName;
}

// The range check that the index-taking methods rely on; negative indices and the count itself
// give null.
ObjectEvent* TriggerBase::eventAt(int index) const {
  if (index < 0 || index >= mEvents.count()) return nullptr;
  return mEvents.getAs<ObjectEvent>(index);
}

int TriggerBase::indexOfEvent(const ObjectEvent* event) const {
  return event != nullptr ? mEvents.Find(event) : -1;
}

// --- bindings ----------------------------------------------------------------------------

int TriggerBase::GetBindingCount(int eventIndex) const {
  const ObjectEvent* event = eventAt(eventIndex);
  return event != nullptr ? event->GetBindingCount() : 0;
}

ActionBinding* TriggerBase::GetBinding(int bindingIndex, int eventIndex) const {
  const ObjectEvent* event = eventAt(eventIndex);
  return event != nullptr ? event->GetBinding(bindingIndex) : nullptr;
}

ActionBase* TriggerBase::GetBindingTarget(int bindingIndex, int eventIndex) const {
  const ObjectEvent* event = eventAt(eventIndex);
  return event != nullptr ? event->GetBindingAction(bindingIndex) : nullptr;
}

ActionBinding* TriggerBase::FindBinding(const ActionBase* action, int eventIndex) const {
  const ObjectEvent* event = eventAt(eventIndex);
  return event != nullptr ? event->FindBindingForAction(action) : nullptr;
}

// Stops at the first event with a binding. Like WriteLinks, it counts on the array holding no null
// slots.
bool TriggerBase::HasBindings() const {
  for (int i = 0; i < mEvents.count(); ++i) {
    if (eventAt(i)->GetBindingCount() > 0) return true;
  }
  return false;
}

ActionBinding* TriggerBase::AddBinding(ActionBase* action, int eventIndex) {
  // Trigger and action must belong to the same group, so mOwnerGroup has to be set before bindings
  // are added.
  if (action == nullptr || !action->isInGroup(mOwnerGroup)) return nullptr;
  ObjectEvent* event = eventAt(eventIndex);
  if (event == nullptr) return nullptr;
  // An action that a composite holds is started by the composite only.
  if (action->userCount() > 0) return nullptr;
  return event->AddBinding(action);
}

// --- firing ------------------------------------------------------------------------------

bool TriggerBase::FireEvent(int eventIndex, bool value, float elapsed) {
  ObjectEvent* event = eventAt(eventIndex);
  if (event == nullptr) return false;
  return event->Fire(value, elapsed, world());
}

bool TriggerBase::FireEventForModifiers(int eventIndex, bool value, std::uint32_t modifiers,
                                        float elapsed) {
  ObjectEvent* event = eventAt(eventIndex);
  if (event == nullptr) return false;
  return event->FireForModifiers(value, modifiers, elapsed, world());
}

// Null both without an owner and when the owner is not a Universe, so callers have to test the
// result.
Universe* TriggerBase::world() const { return owner() != nullptr ? owner()->asUniverse() : nullptr; }

std::uint32_t TriggerBase::currentModifiers() const {
  Universe* universe = world();
  ModifierKeys* keys = universe != nullptr ? universe->GetModifierKeys() : nullptr;
  return keys != nullptr ? keys->Update() : 0;
}

}  // namespace kestrane
