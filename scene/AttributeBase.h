// AttributeBase: the abstract base of the attribute family (transforms,
// materials, anchor-point sets): a LinkedObject with the UserList of the
// objects that use the attribute (a node using its transform or material).
// TypeCode and Self are left to the concrete classes.
#pragma once

#include "core/LinkedObject.h"
#include "core/UserList.h"

namespace kestrane {

class MovableRecord;

class AttributeBase : public LinkedObject, public UserList {
 public:
  AttributeBase();
  ~AttributeBase() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  // Forwards to LinkedObject::Detach.
  void Detach() override;

  [[nodiscard]] bool IsTrigger() const override { return false; }
  [[nodiscard]] bool IsAction() const override { return false; }
  [[nodiscard]] bool IsSceneNode() const override { return false; }
  [[nodiscard]] bool IsSpatialNode() const override { return false; }
  [[nodiscard]] bool IsAttribute() const override { return true; }
  [[nodiscard]] bool IsResource() const override { return false; }
  [[nodiscard]] bool IsTriggerActionGroup() const override { return false; }
  [[nodiscard]] bool IsFamilyReserved() const override { return false; }

  // The movable-object record that an anchor-point set gives, null for
  // every other attribute.
  [[nodiscard]] virtual MovableRecord* movableRecord() { return nullptr; }
};

}  // namespace kestrane
