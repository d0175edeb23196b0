// TriggerBase: the root of the triggers (class code 199) as the world and
// the trigger-action groups see them: a LinkedObject with the enabled flag
// (property 60000003) that the trigger manager tests before it offers an
// event, and the group that owns the trigger. The triggers themselves derive
// from it.
#pragma once

#include "core/ClassCode.h"
#include "core/LinkedObject.h"

namespace kestrane {

class TriggerActionGroup;

inline constexpr PropertyId kPropertyTriggerEnabled = 60000003;

class TriggerBase : public LinkedObject {
 public:
  TriggerBase();
  // Detaches.
  ~TriggerBase() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] bool IsTrigger() const override { return true; }
  [[nodiscard]] bool IsAction() const override { return false; }
  [[nodiscard]] bool IsSceneNode() const override { return false; }
  [[nodiscard]] bool IsSpatialNode() const override { return false; }
  [[nodiscard]] bool IsAttribute() const override { return false; }
  [[nodiscard]] bool IsResource() const override { return false; }
  [[nodiscard]] bool IsTriggerActionGroup() const override { return false; }
  [[nodiscard]] bool IsFamilyReserved() const override { return false; }
  // Leaves its owner group, then the LinkedObject detach.
  void Detach() override;

  [[nodiscard]] bool isEnabled() const { return mEnabled; }
  void setEnabled(bool on) { mEnabled = on; }
  // Kept by the group: TriggerActionGroup::AddTrigger and RemoveTrigger.
  [[nodiscard]] TriggerActionGroup* ownerGroup() const { return mOwnerGroup; }
  void setOwnerGroup(TriggerActionGroup* group) { mOwnerGroup = group; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  TriggerActionGroup* mOwnerGroup = nullptr;  // not owned
  bool mEnabled = true;
};

}  // namespace kestrane
