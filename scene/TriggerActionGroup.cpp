/*
 * Keeps two lists of pointers in step with the links that triggers and actions hold back to their
 * group: adding sets the link and removing clears it, except in forgetAction, which serves an
 * action that is going away. Adding or removing a compound action also walks the actions reachable
 * through its bindings, while loading takes each stored reference by itself. Saving runs in two
 * steps, the flags in WriteBody and the object references in WriteLinks, and ReadBody and
 * ReadLinks consume the same layout in the same order.
 */
#include "scene/TriggerActionGroup.h"

#include "animation/ActionBase.h"
#include "animation/TriggerBase.h"
#include "core/BinaryStream.h"

#include <unordered_set>
#include <utility>
#include <vector>

namespace kestrane {

namespace {

// The cast is unchecked. It holds because kProperties is private and is handed out by findProperty
// of a group.
TriggerActionGroup& asGroup(ObjectBase& object) { return static_cast<TriggerActionGroup&>(object); }

// Written in the stream-file format only when it is to be saved.
bool isWritten(const ObjectBase& object, const BinaryStreamWriter& writer) {
  return writer.format() != 2 || (object.IsSaved() && object.savedFlag());
}

}  // namespace

const PropertyDescriptor TriggerActionGroup::kProperties[] = {
    {kPropertyTriggersEnabled, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asGroup(o).triggersEnabled());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // Goes through the private setter, so that writing the property also switches the listed
       // triggers.
       asGroup(o).setTriggersEnabled(v.asBool());
       return kOk;
     }},
};

const PropertyDescriptor* TriggerActionGroup::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return LinkedObject::findProperty(id);
}

TriggerActionGroup::TriggerActionGroup() = default;

// The qualified call names the version that runs: virtual dispatch in a destructor stops at this
// class anyway. The links must be undone while both lists still exist.
TriggerActionGroup::~TriggerActionGroup() { TriggerActionGroup::Detach(); }

bool TriggerActionGroup::IsKindOf(ClassCode code) const {
  return code == kClassTriggerActionGroup || LinkedObject::IsKindOf(code);
}

void TriggerActionGroup::Detach() {
  for (int i = 0; i < mTriggers.count(); ++i) {
    TriggerBase* trigger = triggerAt(i);
    // A trigger that names another group by now keeps that owner.
    if (trigger != nullptr && trigger->ownerGroup() == this) trigger->setOwnerGroup(nullptr);
  }
  mTriggers.Clear();
  for (int i = 0; i < mActions.count(); ++i) {
    // The link is dropped while the list still tells which actions have one; after Clear they
    // could no longer be found.
    if (ActionBase* action = actionAt(i)) action->removeOwnerGroup(this);
  }
  mActions.Clear();
  LinkedObject::Detach();
}

TriggerBase* TriggerActionGroup::triggerAt(int index) const {
  if (index < 0 || index >= mTriggers.count()) return nullptr;
  return mTriggers.getAs<TriggerBase>(index);
}

ActionBase* TriggerActionGroup::actionAt(int index) const {
  if (index < 0 || index >= mActions.count()) return nullptr;
  return mActions.getAs<ActionBase>(index);
}

// --- triggers ---------------------------------------------------------------------------------

bool TriggerActionGroup::AddTrigger(TriggerBase* trigger) {
  if (trigger == nullptr || mTriggers.Find(trigger) >= 0) return false;
  // A trigger has one owner: a group that listed it before lets it go, so
  // that no list keeps a trigger that no longer names its group.
  if (TriggerActionGroup* previous = trigger->ownerGroup(); previous != nullptr && previous != this) {
    previous->RemoveTrigger(trigger);
  }
  // The owner is set after the append has succeeded, so a failed append does not leave the trigger
  // naming a group that does not list it.
  if (!mTriggers.append(trigger)) return false;
  trigger->setOwnerGroup(this);
  return true;
}

bool TriggerActionGroup::RemoveTrigger(TriggerBase* trigger) {
  const int index = mTriggers.Find(trigger);
  if (index < 0) return false;
  if (trigger->ownerGroup() == this) trigger->setOwnerGroup(nullptr);
  mTriggers.RemoveAt(index);
  return true;
}

void TriggerActionGroup::setTriggersEnabled(bool on) {
  // The flag is kept for the getter and the record, then passed on to the triggers listed now.
  // AddTrigger does not apply it to later ones.
  mTriggersEnabled = on;
  for (int i = 0; i < mTriggers.count(); ++i) {
    if (TriggerBase* trigger = triggerAt(i)) trigger->SetBool(kPropertyTriggerEnabled, 0, on);
  }
}

void TriggerActionGroup::EnableTriggers() { setTriggersEnabled(true); }

void TriggerActionGroup::DisableTriggers() { setTriggersEnabled(false); }

// --- actions ----------------------------------------------------------------------------------

bool TriggerActionGroup::addOne(ActionBase* action) {
  // Find runs first, so an action that is listed already is neither appended nor linked a second
  // time.
  if (mActions.Find(action) >= 0 || !mActions.append(action)) return false;
  action->addOwnerGroup(this);
  return true;
}

bool TriggerActionGroup::removeOne(ActionBase* action) {
  const int index = mActions.Find(action);
  if (index < 0) return false;
  // The index found above is used again after this call, so removeOwnerGroup must leave this list
  // alone.
  action->removeOwnerGroup(this);
  mActions.RemoveAt(index);
  return true;
}

void TriggerActionGroup::forEachTarget(ActionBase* action, bool add) {
  // Handles the targets alone; the caller has dealt with the action itself. A plain action returns
  // before the set and the stack are built.
  if (!action->HoldsActions()) return;
  // Depth first over the bindings in order, with an explicit stack: a long
  // chain of compound actions costs no call depth, and an action met again
  // (bindings that lead back) is not entered a second time.
  std::unordered_set<const ActionBase*> entered{action};
  // Each frame is a holder and the index of its next binding. If A binds B and C, and B binds D,
  // the targets come in the order B, D, C.
  std::vector<std::pair<ActionBase*, int>> frames{{action, 0}};
  while (!frames.empty()) {
    // These are references into the vector. The emplace_back below may move the frames, so neither
    // name may be used after it; the index is advanced before that.
    auto& [holder, next] = frames.back();
    if (next >= holder->bindingCount()) {
      frames.pop_back();
      continue;
    }
    ActionBase* target = holder->bindingTarget(next++);
    if (target == nullptr || !entered.insert(target).second) continue;
    if (add) {
      addOne(target);
    } else {
      removeOne(target);
    }
    // The answers of addOne and removeOne are ignored on purpose: a target that was listed already
    // still has its own bindings walked.
    if (target->HoldsActions()) frames.emplace_back(target, 0);
  }
}

bool TriggerActionGroup::AddAction(ActionBase* action) {
  if (action == nullptr) return false;
  const bool added = addOne(action);
  // The walk runs even when the action was listed already, so targets bound since the last call
  // join too. The answer speaks of the action alone.
  forEachTarget(action, true);
  return added;
}

bool TriggerActionGroup::RemoveAction(ActionBase* action) {
  if (action == nullptr) return false;
  const bool removed = removeOne(action);
  forEachTarget(action, false);
  return removed;
}

void TriggerActionGroup::forgetAction(ActionBase* action) {
  const int index = mActions.Find(action);
  if (index >= 0) mActions.RemoveAt(index);
}

void TriggerActionGroup::CollectTopLevelActions(PointerArray* list) const {
  for (int i = 0; i < mActions.count(); ++i) {
    ActionBase* action = actionAt(i);
    if (action != nullptr && action->userCount() == 0) list->append(action);
  }
}

void TriggerActionGroup::SetInternal(bool flag) {
  MarkChanged();
  mMainGroup = flag;
}

// --- record -----------------------------------------------------------------------------------

ResultCode TriggerActionGroup::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = LinkedObject::WriteBody(writer);
  if (Failed(result)) return result;
  return writer.WritePackedBools2(mTriggersEnabled, mMainGroup);
}

ResultCode TriggerActionGroup::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = LinkedObject::ReadBody(reader);
  if (Failed(result)) return result;
  // Both flags are read into locals, so a failed read leaves the members as they were.
  bool enabled = true;
  bool main = false;
  result = reader.ReadPackedBools2(&enabled, &main);
  if (Failed(result)) return result;
  mTriggersEnabled = enabled;
  mMainGroup = main;
  return kOk;
}

ResultCode TriggerActionGroup::writeList(BinaryStreamWriter& writer, const PointerArray& list) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  // How many entries will be written is known after the loop, so the place of the count is
  // remembered for a later correction.
  const std::int64_t countAt = writer.position();
  ResultCode result = writer.WriteInt32(list.count());
  if (Failed(result)) return result;
  std::int32_t written = 0;
  for (int i = 0; i < list.count(); ++i) {
    const auto* object = list.getAs<ObjectBase>(i);
    if (object == nullptr || !isWritten(*object, writer)) continue;
    result = table->WriteObjectRef(writer, object);
    if (Failed(result)) return result;
    ++written;
  }
  // With five triggers of which two are not to be saved, 5 is written first and then overwritten
  // with 3.
  if (written != list.count()) {
    result = writer.WriteInt32At(countAt, written);
    if (Failed(result)) return kWriteFailed;
  }
  return kOk;
}

ResultCode TriggerActionGroup::WriteLinks(BinaryStreamWriter& writer) {
  const ResultCode result = writeList(writer, mTriggers);
  if (Failed(result)) return result;
  return writeList(writer, mActions);
}

ResultCode TriggerActionGroup::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  std::int32_t count = 0;
  ResultCode result = reader.ReadInt32(&count);
  if (Failed(result)) return result;
  // Tested before Reserve, so a damaged count cannot ask for a huge list. At four bytes for a
  // reference, a count of 1000 needs 4000 bytes left in the stream.
  if (count < 0 || !reader.canRead(static_cast<std::uint64_t>(count), 4)) return kReadFailed;
  mTriggers.Reserve(count);
  for (std::int32_t i = 0; i < count; ++i) {
    ObjectBase* object = nullptr;
    result = table->ReadObjectRef(reader, kClassTrigger, &object);
    if (Failed(result)) return result;
    // The class is tested here because the static_cast below checks nothing.
    if (object == nullptr || !object->IsKindOf(kClassTrigger)) return kReadFailed;
    // A trigger listed twice stays in the list once.
    AddTrigger(static_cast<TriggerBase*>(object));
  }

  result = reader.ReadInt32(&count);
  if (Failed(result)) return result;
  if (count < 0 || !reader.canRead(static_cast<std::uint64_t>(count), 4)) return kReadFailed;
  mActions.Reserve(count);
  for (std::int32_t i = 0; i < count; ++i) {
    ObjectBase* object = nullptr;
    result = table->ReadObjectRef(reader, kClassAction, &object);
    if (Failed(result)) return result;
    if (object == nullptr || !object->IsKindOf(kClassAction)) return kReadFailed;
    // The targets of a compound action come as references of their own.
    addOne(static_cast<ActionBase*>(object));
  }
  return kOk;
}

}  // namespace kestrane
