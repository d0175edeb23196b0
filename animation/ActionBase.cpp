/*
 * Gives actions their shared base: the lists that tie an action to its bindings, holders and
 * groups, and cautious default answers to the questions bindings ask. A binding joins the list
 * here through AddBinding and leaves through RemoveBinding, while the binding's owner decides when
 * it is deleted. Detach unwinds these ties one list at a time and hands over to LinkedObject last.
 * Read and drive dependencies are not stored here but registered on the object concerned, with
 * this action as the argument.
 */
#include "animation/ActionBase.h"

#include "animation/ActionBinding.h"
#include "core/BinaryStream.h"
#include "core/SceneNode.h"
#include "core/Vector3.h"
#include "scene/MovableObjectNode.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "scene/TriggerActionGroup.h"
#include "world/Universe.h"

namespace kestrane {

const PropertyDescriptor ActionBase::kProperties[] = {
    {kPropertyActionRun, ValueType::kBool, 0,
     [](ObjectBase&, int, ValueVariant* out) {
       out->setBool(false);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       auto& action = static_cast<ActionBase&>(o);
       // Writing true starts with no overshoot. Writing false to an action that refuses end
       // behaviour 2 changes nothing, yet still reports kOk.
       if (v.asBool()) {
         action.Start(0.0f);
       } else if (action.AcceptsEndBehaviour(2)) {
         action.Stop();
       }
       return kOk;
     }},
};

const PropertyDescriptor* ActionBase::findProperty(PropertyId id) const {
  // The action's own table is searched first, so an entry here would hide an inherited one with
  // the same id.
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return LinkedObject::findProperty(id);
}

ActionBase::ActionBase() = default;

// The qualified call names the version that runs: by now the derived part is destroyed, so no
// derived Detach can be reached from here.
ActionBase::~ActionBase() { ActionBase::Detach(); }

bool ActionBase::IsKindOf(ClassCode code) const {
  return code == kClassAction || LinkedObject::IsKindOf(code);
}

void ActionBase::Detach() {
  // Each binding belongs to its event or composite: the owner removes,
  // detaches and deletes it, and the binding's detach takes it out of this
  // list. A binding without an owner is only let go of.
  while (!mBindings.empty()) {
    // Index 0 is read on each pass because the list shrinks under the loop.
    auto* binding = mBindings.getAs<ActionBinding>(0);
    BindingOwner* owner = binding != nullptr ? binding->bindingOwner() : nullptr;
    if (owner != nullptr) owner->RemoveBinding(binding);
    // After RemoveBinding the pointer may refer to a deleted binding, so it is only compared. If
    // it still heads the list, nobody took it out, and removing it here is what lets the loop end.
    if (!mBindings.empty() && mBindings.get(0) == binding) {
      mBindings.RemoveAt(0);
      if (binding != nullptr) binding->forgetAction();
    }
  }
  // A composite's binding to this action is among the bindings above, and
  // removing it took the composite out of the holders; what is left are
  // entries without a binding, which are only dropped.
  while (userCount() > 0) RemoveUserAt(userCount() - 1);
  // Only this action leaves: the actions it targets stay where they are held.
  while (!mOwnerGroups.empty()) {
    TriggerActionGroup* group = mOwnerGroups.getAs<TriggerActionGroup>(mOwnerGroups.count() - 1);
    // The entry goes before the group is told, so the list shrinks on each pass whatever the group
    // does in response, and a null entry is dropped too.
    mOwnerGroups.RemoveAt(mOwnerGroups.count() - 1);
    if (group != nullptr) group->forgetAction(this);
  }
  LinkedObject::Detach();
}

void ActionBase::OnLinkedPropertyRemoved(const ObjectLink& link, bool whole) {
  OnWatchedPropertyReleased(link, whole);
}

void ActionBase::OnWatchedPropertyReleased(const ObjectLink&, bool) {}

bool ActionBase::WritesProperty(const ObjectBase*, PropertyId id) const { return id == kAnyProperty; }

void ActionBase::OnPropertyChanged(ObjectBase*, PropertyId) {}

// Together with AcceptsEndBehaviour this refuses the base defaults of 1, so a new binding to an
// action that overrides neither keeps trigger mode 0 and end behaviour 0.
bool ActionBase::AcceptsTriggerMode(int) const { return false; }

bool ActionBase::AcceptsActionCode(int code) const {
  // For example, with a default end behaviour of 4, code 2 is refused and code 6 is accepted.
  if (DefaultEndBehaviour() != 4) return true;
  return code == 1 || (code >= 5 && code <= 8);
}

bool ActionBase::AcceptsPlayMode(int mode) const { return mode == 1; }

bool ActionBase::AcceptsEndBehaviour(int) const { return false; }

bool ActionBase::AddBinding(ActionBinding* binding) {
  if (binding == nullptr) return false;
  // A duplicate counts as success without a second entry, so one RemoveBinding is enough to undo
  // repeated adds.
  if (mBindings.Find(binding) >= 0) return true;
  return mBindings.append(binding);
}

bool ActionBase::RemoveBinding(ActionBinding* binding) { return mBindings.removeValue(binding); }

ActionBinding* ActionBase::boundBindingAt(int index) const {
  if (index < 0 || index >= mBindings.count()) return nullptr;
  return mBindings.getAs<ActionBinding>(index);
}

void ActionBase::AddReadObject(LinkedObject* object) {
  if (object != nullptr) (void)object->AddReadingAction(this);
}

void ActionBase::RemoveReadObject(LinkedObject* object) {
  if (object != nullptr) (void)object->RemoveReadingAction(this);
}

void ActionBase::AddDrivenObject(LinkedObject* object) {
  if (object != nullptr) (void)object->AddWritingAction(this);
}

void ActionBase::RemoveDrivenObject(LinkedObject* object) {
  if (object != nullptr) (void)object->RemoveWritingAction(this);
}

SceneNode* ActionBase::FindMovableObjectNode(ObjectBase* node) {
  if (node == nullptr || !node->IsSpatialNode()) return nullptr;
  Transform* transform = static_cast<SpatialNode*>(node)->transform();
  // Without a transform there is nothing to search, so the answer is null, as it is for a null or
  // non-spatial node.
  if (transform == nullptr) return nullptr;
  return transform->FindOutputDependant(kClassMovableObjectNode, kWholeObject);
}

void ActionBase::OpposingVectors(const Vector3& v, float a, float b, Vector3* out1, Vector3* out2) {
  const float factor = a * b;
  // The product is complete before either output is written, so an output may be the same object
  // as v. With v = (1, 2, 0), a = 2 and b = 3 the factor is 6, giving (6, 12, 0) and (-6, -12, 0).
  // Either output may be null.
  const Vector3 forward{v.x * factor, v.y * factor, v.z * factor};
  if (out1 != nullptr) *out1 = forward;
  if (out2 != nullptr) *out2 = Vector3{-forward.x, -forward.y, -forward.z};
}

bool ActionBase::streamsSavedState(const BinaryStream& stream) {
  return stream.format() == 1 && stream.IsVersionAtLeast(1, 0, 838);
}

Universe* ActionBase::world() const { return owner() != nullptr ? owner()->asUniverse() : nullptr; }

}  // namespace kestrane
