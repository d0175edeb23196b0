// SubtreeIndex: watches one shape group and everything below it. It keeps
// the Transforms of all nodes of the subtree and the geometries of its mesh
// nodes as update-graph inputs and the group's box properties as outputs,
// so that a change anywhere below brings the group's box up to date; when
// members come or go it rebuilds its lists. It is evaluated only when one
// of its inputs changed.
#pragma once

#include "core/ObjectLink.h"
#include "core/SceneNode.h"

#include <vector>

namespace kestrane {

class ShapeGroup;
class SpatialNode;
class Transform;
class VertexGeometry;

inline constexpr ClassCode kClassSubtreeIndex = 115;

class SubtreeIndex : public SceneNode {
 public:
  static constexpr int kEvaluationOrder = 11000;
  // Entries a subtree may list: shared groups make a tree of a graph.
  static constexpr int kMaxEntries = 1000000;

  SubtreeIndex();
  // Detaches.
  ~SubtreeIndex() override;

  // --- object operations --------------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassSubtreeIndex; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsTrigger() const override { return false; }
  [[nodiscard]] bool IsAction() const override { return false; }
  [[nodiscard]] bool IsSceneNode() const override { return true; }
  [[nodiscard]] bool IsSpatialNode() const override { return false; }
  [[nodiscard]] bool IsAttribute() const override { return false; }
  [[nodiscard]] bool IsResource() const override { return false; }
  [[nodiscard]] bool IsTriggerActionGroup() const override { return false; }
  [[nodiscard]] bool IsFamilyReserved() const override { return false; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 10412; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 10413; }
  // Drops the target's links and every list dependency, then forgets them.
  void Detach() override;

  // --- operations ---------------------------------------------------------------------------
  // Marks the node changed, stores the group, rebuilds the lists, reads the
  // group's Transform and writes the group (null: unbound).
  void SetTarget(ShapeGroup* group);
  [[nodiscard]] int IndexOfTransform(const Transform* transform) const;
  [[nodiscard]] int IndexOfGeometry(const VertexGeometry* geometry) const;
  // Drops the old registrations in one pass, then walks the subtree depth
  // first in member order (a group's members right after it).
  void Rebuild();
  // Rebuilds and answers true when the walk no longer matches the lists.
  bool CheckChanged();

  // --- the update graph ---------------------------------------------------------------------
  [[nodiscard]] int EvaluationOrder() const override { return kEvaluationOrder; }
  [[nodiscard]] bool NeedsEvaluation() const override { return false; }
  // The target's Transform, the listed Transforms, then the meshes.
  [[nodiscard]] int GetInputCount() const override;
  void GetInput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  // The target's ScaledSize, Centre and CentreOffset.
  [[nodiscard]] int GetOutputCount() const override { return 3; }
  void GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  [[nodiscard]] bool ReadsProperty(ObjectBase* object, PropertyId id) const override;
  // A listed Transform or geometry going away (as a whole) leaves its list.
  void ReleaseInput(ObjectBase* object, PropertyId id) override;
  // The world re-reads the links when the lists changed; always kOk.
  ResultCode Evaluate() override;

  // --- record -------------------------------------------------------------------------------
  // The target as one reference; reading it (class 9) sets it up as
  // SetTarget does.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- fields -------------------------------------------------------------------------------
  [[nodiscard]] ShapeGroup* target() const;
  [[nodiscard]] const std::vector<Transform*>& transforms() const { return mTransforms; }
  [[nodiscard]] const std::vector<VertexGeometry*>& meshes() const { return mMeshes; }

 private:
  // Visits every member below the target; false stops the walk.
  template <typename Visit>
  void walk(Visit visit) const;
  void unregisterAll();
  void tellUniverse();
  [[nodiscard]] Transform* targetTransform() const;

  ObjectLink mTarget;
  std::vector<Transform*> mTransforms;    // not owned
  std::vector<VertexGeometry*> mMeshes;   // not owned
};

}  // namespace kestrane
