// GroupContents: the evaluator that keeps a selectable group's box current.
// It watches the group's members that are shape groups, and the transforms
// and geometries of those that are mesh nodes, as update-graph inputs; after
// any of them changes it brings its watch lists up to date and has the group
// recompute its box, after every other evaluation of the step.
#pragma once

#include "core/ObjectLink.h"
#include "core/SceneNode.h"

#include <memory>
#include <vector>

namespace kestrane {

class SelectableGroup;

inline constexpr ClassCode kClassGroupContents = 116;

class GroupContents : public SceneNode {
 public:
  static constexpr int kEvaluationOrder = 11000;

  GroupContents();
  // Detaches.
  ~GroupContents() override;

  // --- object operations --------------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassGroupContents; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsTrigger() const override { return false; }
  [[nodiscard]] bool IsAction() const override { return false; }
  [[nodiscard]] bool IsSceneNode() const override { return true; }
  [[nodiscard]] bool IsSpatialNode() const override { return false; }
  [[nodiscard]] bool IsAttribute() const override { return false; }
  [[nodiscard]] bool IsResource() const override { return false; }
  [[nodiscard]] bool IsTriggerActionGroup() const override { return false; }
  [[nodiscard]] bool IsFamilyReserved() const override { return false; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 10414; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 10415; }
  // Stops depending on the group and on every watched object and forgets them.
  void Detach() override;

  // --- operations ---------------------------------------------------------------------------
  // Marks the node changed, stores the group, rebuilds the watch lists and
  // becomes an input and output dependant of the group (null: no group).
  void SetGroup(SelectableGroup* group);
  // Stops depending on the transform and on the geometry at i and removes
  // both; nothing out of range.
  void RemoveEntryAt(int index);

  // --- the update graph ---------------------------------------------------------------------
  [[nodiscard]] int EvaluationOrder() const override { return kEvaluationOrder; }
  // Sub-groups, then transforms, then geometries.
  [[nodiscard]] int GetInputCount() const override;
  // The i-th sub-group with its ScaledSize (30000007), then the transforms
  // and the geometries with any property; null for a watched object that
  // went away.
  void GetInput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  // The group's ScaledSize, Centre and CentreOffset; none without a group.
  [[nodiscard]] int GetOutputCount() const override;
  void GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  // Only the group, as a whole.
  [[nodiscard]] bool ReadsProperty(ObjectBase* object, PropertyId id) const override;
  // A watched object going away (any property): a sub-group leaves its list,
  // a transform or geometry its entry; the universe re-sorts the node. Other
  // ids are ignored.
  void ReleaseInput(ObjectBase* object, PropertyId id) override;
  // Brings the watch lists in line with the group's members (telling the
  // universe when they changed), then the group recomputes its box; kOk.
  ResultCode Evaluate() override;

  // --- record -------------------------------------------------------------------------------
  // The group as a reference; reading it (class 20 required) sets it up as
  // SetGroup does.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- fields -------------------------------------------------------------------------------
  [[nodiscard]] SelectableGroup* group() const;
  [[nodiscard]] int subGroupCount() const { return static_cast<int>(mSubGroups.size()); }
  [[nodiscard]] int entryCount() const { return static_cast<int>(mTransforms.size()); }
  [[nodiscard]] ObjectBase* subGroupAt(int index) const;
  [[nodiscard]] ObjectBase* transformAt(int index) const;
  [[nodiscard]] ObjectBase* geometryAt(int index) const;

 private:
  using LinkList = std::vector<std::unique_ptr<ObjectLink>>;

  // True when the lists match the group's members in order.
  [[nodiscard]] bool listsMatchMembers() const;
  void watch(LinkList* list, ObjectBase* object);
  void unwatchAll();
  void rebuildLists();
  void tellUniverse();
  static ObjectBase* at(const LinkList& list, int index);

  ObjectLink mGroup;  // the SelectableGroup
  LinkList mSubGroups;
  LinkList mTransforms;  // parallel to mGeometries
  LinkList mGeometries;
};

}  // namespace kestrane
