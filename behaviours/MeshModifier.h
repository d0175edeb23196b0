// MeshModifier: the abstract base of the behaviours that write the vertex
// positions of a geometry every frame (deformers, blending, skinning,
// refresh). It carries no behaviour weight. It keeps the objects it
// registered with as dependant, so that it leaves exactly those.
#pragma once

#include "core/ObjectLink.h"
#include "core/SceneNode.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane {

class Camera;
class Universe;
struct Vector3;
class VertexGeometry;

// The phase of a pointer-driven deformer runs on the wall clock in whole
// milliseconds: seconds kept as a float lose milliseconds after hours of
// uptime, and the unsigned difference stays right across the 49.7-day wrap.
struct WallClockStep {
  std::uint32_t lastMs = 0;
  bool started = false;

  // value += elapsed seconds x rate, at most 1; the first call only starts
  // the clock. At or below 0 the value becomes 0, and the answer is true
  // when it was above 0 before (a run back just ended).
  bool Advance(float rate, float* value);
};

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
  // The world point of the cursor on the near plane of the active camera
  // in the active view, with that camera; false when there is none.
  bool pointerOnNearPlane(Vector3* outPoint, Camera** outCamera) const;
  // Queues the finished notice about the modifier for the finish listeners.
  void queueFinished();

 private:
  struct Registration {
    std::unique_ptr<ObjectLink> link;
    bool input;
  };
  std::vector<Registration> mRegistered;
};

}  // namespace kestrane
