// ResourceBase: the abstract base of the resources, the objects that scene
// nodes use without standing in the scene themselves (geometry, group
// components, textures, tracks, named expressions, embedded data). A
// resource lists who holds it through its UserList: the mesh nodes that
// draw a geometry, the materials that use a texture, the group that owns a
// group component.
#pragma once

#include "core/LinkedObject.h"
#include "core/UserList.h"

namespace kestrane {

inline constexpr ClassCode kClassResourceBase = 125;

class ResourceBase : public LinkedObject, public UserList {
 public:
  ResourceBase();
  // Detaches; the holder list goes with the UserList.
  ~ResourceBase() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  // Forwards to LinkedObject::Detach; every derived Detach calls it last.
  void Detach() override;

  [[nodiscard]] bool IsTrigger() const override { return false; }
  [[nodiscard]] bool IsAction() const override { return false; }
  [[nodiscard]] bool IsSceneNode() const override { return false; }
  [[nodiscard]] bool IsSpatialNode() const override { return false; }
  [[nodiscard]] bool IsAttribute() const override { return false; }
  [[nodiscard]] bool IsResource() const override { return true; }
  [[nodiscard]] bool IsTriggerActionGroup() const override { return false; }
  [[nodiscard]] bool IsFamilyReserved() const override { return false; }
  // The name of a resource is written to the stream.
  [[nodiscard]] bool HasStoredName() const override { return true; }
};

}  // namespace kestrane
