// ActionBase: the root of the actions (class code 173) as the world and the
// trigger-action groups see them: a LinkedObject with the list of the groups
// that hold the action, the UserList of the actions that hold it through
// their bindings (empty for a top-level action), and the actions its own
// bindings target when it is a compound action. The actions derive from it.
#pragma once

#include "core/ClassCode.h"
#include "core/LinkedObject.h"
#include "core/PointerArray.h"
#include "core/UserList.h"

namespace kestrane {

class TriggerActionGroup;

class ActionBase : public LinkedObject, public UserList {
 public:
  ActionBase();
  // Detaches.
  ~ActionBase() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] bool IsTrigger() const override { return false; }
  [[nodiscard]] bool IsAction() const override { return true; }
  [[nodiscard]] bool IsSceneNode() const override { return false; }
  [[nodiscard]] bool IsSpatialNode() const override { return false; }
  [[nodiscard]] bool IsAttribute() const override { return false; }
  [[nodiscard]] bool IsResource() const override { return false; }
  [[nodiscard]] bool IsTriggerActionGroup() const override { return false; }
  [[nodiscard]] bool IsFamilyReserved() const override { return false; }
  // Leaves every group that holds it, then the LinkedObject detach.
  void Detach() override;

  // True when the action holds bindings whose targets are further actions.
  [[nodiscard]] virtual bool HoldsActions() const { return false; }
  // The bindings' target actions, in binding order; null out of range.
  [[nodiscard]] virtual int bindingCount() const { return 0; }
  [[nodiscard]] virtual ActionBase* bindingTarget(int index) const {
    (void)index;
    return nullptr;
  }

  // The groups that hold the action; kept by TriggerActionGroup.
  bool addOwnerGroup(TriggerActionGroup* group) { return mOwnerGroups.append(group); }
  bool removeOwnerGroup(TriggerActionGroup* group) { return mOwnerGroups.removeValue(group); }
  [[nodiscard]] int ownerGroupCount() const { return mOwnerGroups.count(); }
  // Null out of range.
  [[nodiscard]] TriggerActionGroup* ownerGroupAt(int index) const {
    if (index < 0 || index >= mOwnerGroups.count()) return nullptr;
    return mOwnerGroups.getAs<TriggerActionGroup>(index);
  }

 private:
  PointerArray mOwnerGroups;  // TriggerActionGroup pointers, not owned
};

}  // namespace kestrane
