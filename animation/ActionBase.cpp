#include "animation/ActionBase.h"

#include "scene/TriggerActionGroup.h"

namespace kestrane {

ActionBase::ActionBase() = default;

ActionBase::~ActionBase() { ActionBase::Detach(); }

bool ActionBase::IsKindOf(ClassCode code) const {
  return code == kClassAction || LinkedObject::IsKindOf(code);
}

void ActionBase::Detach() {
  // Only this action leaves: the actions it targets stay where they are held.
  while (!mOwnerGroups.empty()) {
    TriggerActionGroup* group = mOwnerGroups.getAs<TriggerActionGroup>(mOwnerGroups.count() - 1);
    mOwnerGroups.RemoveAt(mOwnerGroups.count() - 1);
    if (group != nullptr) group->forgetAction(this);
  }
  LinkedObject::Detach();
}

}  // namespace kestrane
