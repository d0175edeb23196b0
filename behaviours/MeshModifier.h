// MeshModifier: the abstract base of the behaviours that write the vertex
// positions of a geometry every frame (deformers, blending, skinning,
// refresh). It carries no behaviour weight. It keeps the objects it
// registered with as dependant, so that it leaves exactly those.
#pragma once

#include "core/ObjectLink.h"
#include "core/SceneNode.h"

#include <memory>
#include <vector>

namespace kestrane {

class Universe;
class VertexGeometry;

inline constexpr ClassCode kClassMeshModifier = 109;

class MeshModifier : public SceneNode {
 public:
  MeshModifier();
  ~MeshModifier() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] bool IsTrigger() const override { return false; }
  [[nodiscard]] bool IsAction() const override { return false; }
  [[nodiscard]] bool IsSceneNode() const override { return true; }
  [[nodiscard]] bool IsSpatialNode() const override { return false; }
  [[nodiscard]] bool IsAttribute() const override { return false; }
  [[nodiscard]] bool IsResource() const override { return false; }
  [[nodiscard]] bool IsTriggerActionGroup() const override { return false; }
  [[nodiscard]] bool IsFamilyReserved() const override { return false; }
  // Leaves every object registered with, then the scene-node detach.
  void Detach() override;

  // The geometry the modifier writes, or null.
  [[nodiscard]] virtual VertexGeometry* GetTarget() const = 0;

 protected:
  // Input (or output) dependant of the object; null and non-linked objects
  // are ignored.
  void dependOn(ObjectBase* object, bool input);
  void leaveAll();
  [[nodiscard]] Universe* universe() const;

 private:
  struct Registration {
    std::unique_ptr<ObjectLink> link;
    bool input;
  };
  std::vector<Registration> mRegistered;
};

}  // namespace kestrane
