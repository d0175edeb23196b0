/*
 * Keeps pointers, without owning them, to the objects that use this one, and tells them before one
 * of its properties or elements is removed. Additions and removals go through addUnique and
 * removeMember, so a member stands at most once in a list. A removal notice runs notifyDependants
 * over five of the lists first, then the ObjectBase walk that releases the links. A told member
 * may detach or delete others, this object included, so liveness is followed through ObjectLinks
 * and not through raw pointers.
 */
#include "core/LinkedObject.h"

#include "core/SceneNode.h"

#include <memory>

namespace kestrane {

namespace {

// A member already listed counts as success and reports its old index. Additions are not counted:
// after two additions a single removal takes the member out. The parameter type turns a SceneNode
// pointer into a LinkedObject pointer before it is stored, which is the type memberAt reads back.
ResultCode addUnique(PointerArray* list, LinkedObject* member, int* outIndex) {
  if (member == nullptr) return kFailed;
  int index = list->Find(member);
  if (index < 0) {
    if (!list->append(member)) return kFailed;
    index = list->count() - 1;
  }
  if (outIndex != nullptr) *outIndex = index;
  return kOk;
}

ResultCode removeMember(PointerArray* list, const LinkedObject* member) {
  return list->removeValue(member) ? kOk : kFailed;
}

LinkedObject* memberAt(const PointerArray& list, int index) {
  // The -1 of a failed search is caught here too, which lets FindOutputDependant pass its result
  // on unchecked.
  if (index < 0 || index >= list.count()) return nullptr;
  return list.getAs<LinkedObject>(index);
}

}  // namespace

LinkedObject::LinkedObject() = default;

// The qualified call runs this class's own step, as the derived parts are already destroyed by
// now. The ObjectBase destructor detaches once more and then finds nothing left to release.
LinkedObject::~LinkedObject() { LinkedObject::Detach(); }

bool LinkedObject::IsKindOf(ClassCode code) const {
  return code == kClassLinkedObject || ObjectBase::IsKindOf(code);
}

void LinkedObject::Detach() { ObjectBase::Detach(); }

void LinkedObject::OnLinkedPropertyRemoved(const ObjectLink&, bool) {}

ResultCode LinkedObject::AddInputDependant(SceneNode* node, int* outIndex) {
  return addUnique(&mInputDependants, node, outIndex);
}

ResultCode LinkedObject::AddOutputDependant(SceneNode* node, int* outIndex) {
  return addUnique(&mOutputDependants, node, outIndex);
}

ResultCode LinkedObject::RemoveInputDependant(SceneNode* node) {
  return removeMember(&mInputDependants, node);
}

ResultCode LinkedObject::RemoveOutputDependant(SceneNode* node) {
  return removeMember(&mOutputDependants, node);
}

ResultCode LinkedObject::AddReadingAction(LinkedObject* action, int* outIndex) {
  return addUnique(&mReadingActions, action, outIndex);
}

ResultCode LinkedObject::RemoveReadingAction(LinkedObject* action) {
  return removeMember(&mReadingActions, action);
}

ResultCode LinkedObject::AddWritingAction(LinkedObject* action, int* outIndex) {
  return addUnique(&mWritingActions, action, outIndex);
}

ResultCode LinkedObject::RemoveWritingAction(LinkedObject* action) {
  return removeMember(&mWritingActions, action);
}

ResultCode LinkedObject::AddWatchingTrigger(LinkedObject* trigger, int* outIndex) {
  const ResultCode result = addUnique(&mWatchingTriggers, trigger, outIndex);
  // kOk proves the trigger is not null, so it can be asked for its kind. The index handed out is
  // the one in the watching list, not the one in the touch list.
  if (result == kOk && trigger->IsKindOf(kClassTouchTrigger)) {
    return addUnique(&mTouchTriggers, trigger, nullptr);
  }
  return result;
}

ResultCode LinkedObject::RemoveWatchingTrigger(LinkedObject* trigger) {
  const ResultCode result = removeMember(&mWatchingTriggers, trigger);
  // The trigger is not asked for its kind here; the touch list is simply searched for it.
  if (result == kOk) mTouchTriggers.removeValue(trigger);
  return result;
}

SceneNode* LinkedObject::inputDependantAt(int index) const {
  // The downcast holds because only AddInputDependant fills this list, and it takes nothing but
  // scene nodes.
  return static_cast<SceneNode*>(memberAt(mInputDependants, index));
}

SceneNode* LinkedObject::outputDependantAt(int index) const {
  return static_cast<SceneNode*>(memberAt(mOutputDependants, index));
}

LinkedObject* LinkedObject::readingActionAt(int index) const { return memberAt(mReadingActions, index); }

LinkedObject* LinkedObject::writingActionAt(int index) const { return memberAt(mWritingActions, index); }

LinkedObject* LinkedObject::watchingTriggerAt(int index) const {
  return memberAt(mWatchingTriggers, index);
}

LinkedObject* LinkedObject::touchTriggerAt(int index) const { return memberAt(mTouchTriggers, index); }

int LinkedObject::findDependantIndex(const PointerArray& list, bool inputs, ClassCode kind,
                                     PropertyId id, int start) const {
  // A caller can go on from the last hit by passing that index plus 1.
  for (int i = start < 0 ? 0 : start; i < list.count(); ++i) {
    const auto* node = static_cast<const SceneNode*>(list.getAs<LinkedObject>(i));
    if (!node->IsKindOf(kind)) continue;
    if (id == kWholeObject) return i;
    const int count = inputs ? node->GetInputCount() : node->GetOutputCount();
    for (int k = 0; k < count; ++k) {
      // Both are reset for each slot, so nothing from the previous slot can take part in the
      // comparison.
      ObjectBase* object = nullptr;
      PropertyId property = kWholeObject;
      if (inputs) {
        node->GetInput(k, &object, &property);
      } else {
        node->GetOutput(k, &object, &property);
      }
      if (object == this && (property == id || property == kAnyProperty)) return i;
    }
  }
  return -1;
}

int LinkedObject::FindInputDependantIndex(ClassCode kind, PropertyId id, int start) const {
  return findDependantIndex(mInputDependants, true, kind, id, start);
}

int LinkedObject::FindOutputDependantIndex(ClassCode kind, PropertyId id, int start) const {
  return findDependantIndex(mOutputDependants, false, kind, id, start);
}

SceneNode* LinkedObject::FindOutputDependant(ClassCode kind, PropertyId id) const {
  return outputDependantAt(FindOutputDependantIndex(kind, id, 0));
}

void LinkedObject::notifyDependants(const ObjectLink& link, bool whole) {
  // Comes unbound only when this object is detached.
  const ObjectLink alive(this);
  // The touch triggers are left out: they are in the watching list as well and would be told
  // twice.
  PointerArray* const lists[] = {&mInputDependants, &mOutputDependants, &mReadingActions,
                                 &mWritingActions, &mWatchingTriggers};
  for (PointerArray* list : lists) {
    const int count = list->count();
    if (count == 0) continue;
    // The snapshot: one link per member, and the member as it was listed.
    std::unique_ptr<ObjectLink[]> snapshot(new ObjectLink[static_cast<std::size_t>(count)]);
    // The link shows whether a member still exists; the plain pointer is what the list is searched
    // for.
    std::unique_ptr<LinkedObject*[]> members(new LinkedObject*[static_cast<std::size_t>(count)]);
    for (int i = 0; i < count; ++i) {
      members[i] = list->getAs<LinkedObject>(i);
      snapshot[i].SetTarget(members[i]);
    }
    // Members that join during the walk are not in the snapshot and are not told. One that stands
    // in two lists is told once for each.
    for (int i = count - 1; i >= 0; --i) {
      if (!snapshot[i].isBound()) continue;       // the member went away
      if (list->Find(members[i]) < 0) continue;  // it left the list
      members[i]->OnLinkedPropertyRemoved(link, whole);
      // The lists are part of this object, so the walk must end before it touches them again.
      if (!alive.isBound()) return;  // this object went away
    }
  }
}

void LinkedObject::NotifyPropertyChanged(PropertyId id) {
  const ObjectLink alive(this);
  {
    // This link is itself on the property being removed. The inner block ends its life before the
    // base walk releases the links on that property.
    const ObjectLink link(this, id, 0);
    notifyDependants(link, true);
  }
  // A dependant may have detached this object while being told, in which case there is nothing
  // left to walk.
  if (alive.isBound()) ObjectBase::NotifyPropertyChanged(id);
}

void LinkedObject::NotifyPropertyChangedAt(PropertyId id, int index) {
  const ObjectLink alive(this);
  {
    const ObjectLink link(this, id, index);
    notifyDependants(link, false);
  }
  if (alive.isBound()) ObjectBase::NotifyPropertyChangedAt(id, index);
}

}  // namespace kestrane
