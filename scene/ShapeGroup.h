// ShapeGroup: the container of the scene graph. It keeps an ordered list of
// child visual nodes (not owned; the group stands in each child's UserList),
// the GroupComponent that numbers the children's vertices and computes the
// group's box and sphere, and a membership mode (exclusive or shared). Flags,
// transparency and progressive-stream part flags set on a group reach all of
// its members. SettingsGroup and the chain groups derive from it.
//
// Names used by other callers: their IsGroup is IsShapeGroup here, while
// IsGroupNode answers true for the leaf nodes (GroupNode), never for a group.
#pragma once

#include "core/ObjectLink.h"
#include "core/PointerArray.h"
#include "scene/GroupComponent.h"
#include "scene/SpatialNode.h"

#include <cstdint>
#include <vector>

namespace kestrane {

inline constexpr ClassCode kClassShapeGroup = 9;

// Shape group properties.
inline constexpr PropertyId kPropertyInSecondPart = 30002004;
inline constexpr PropertyId kPropertyPartNumber = 30002005;
inline constexpr PropertyId kPropertyDescendantCount = 30002007;
inline constexpr PropertyId kPropertyChildCount = 30002008;

class ShapeGroup : public SpatialNode, public ComponentGroup {
 public:
  // Membership modes: a child of an exclusive group is drawn under it (the
  // group is its first holder and it leaves its previous exclusive group);
  // a shared group is appended to the child's holders.
  static constexpr int kModeExclusive = 1;
  static constexpr int kModeShared = 2;
  // Part-flag bit of the objects that have a later part.
  static constexpr std::uint8_t kPartFlagSecond = 1u << 2;
  // Record tags by mode.
  static constexpr std::uint16_t kExclusiveTag = 102;
  static constexpr std::uint16_t kSharedTag = 104;
  static constexpr std::uint16_t kNotStreamedTag = 0;
  // The largest vertex-table entry: a group counts at most INT_MAX vertices,
  // however often shared groups repeat below it.
  static constexpr std::int64_t kMaxEntry = 0x7FFFFFFE;

  ShapeGroup();
  // Detaches.
  ~ShapeGroup() override;

  // --- object operations --------------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassShapeGroup; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  // 102 in the exclusive mode, 104 in the shared one, 0 otherwise (not streamed).
  [[nodiscard]] std::uint16_t BeginTag() const override;
  [[nodiscard]] std::uint16_t EndTag() const override;
  // The holders lose this group's vertices, the component forgets the group,
  // every child leaves (this group off its holders), then the visual-node detach.
  void Detach() override;

  // --- family operations --------------------------------------------------------------------
  [[nodiscard]] bool IsShapeGroup() const override { return true; }
  // The component's box of that kind; empty without a component.
  void GetBoundingBox(int mode, BoundingBox* out) override;
  // The component's box and sphere; null without a component.
  [[nodiscard]] const BoundingBox* GetLocalBoundingBox() override;
  [[nodiscard]] const BoundingSphere* GetExactBoundingSphere() override;
  [[nodiscard]] const BoundingSphere* GetBoundingSphere() override;
  // Also marks every member.
  void SetMarked(bool marked) override;
  // The axis cross.
  void Draw(RenderContext& context, Renderer& renderer) override;
  // Stores the value on the group and hands it to every member, one level
  // deeper at each step down.
  void SetInheritedTransparency(float value, int depth) override;
  // Clears it on the group; every child falls back on its own transparency.
  void ClearInheritedTransparency() override;
  // A child's vertices joined or left the numbering (mesh nodes call these
  // when they become or stop being their geometry's first user): the entries
  // from the child on move, and every group above follows.
  void AddVertexCount(SpatialNode* child, int n) override;
  void SubtractVertexCount(SpatialNode* child, int n) override;
  // Part flag bit 2, or the part index (the load class), on the group and
  // every member below it (mesh nodes through their own operations).
  virtual void SetPartFlag(bool on);
  virtual void SetPartIndex(int value);

  // --- operations ---------------------------------------------------------------------------
  void SetMode(int mode) { mMode = mode; }
  // Inserts the child at the index (clamped to 0..count). kFailed, changing
  // nothing, for a null child, this group itself, or a group that holds this
  // group (the child list would become a cycle).
  ResultCode InsertChild(SpatialNode* child, int index);
  // InsertChild at the end; *outIndex (when given) receives the new index.
  ResultCode AppendChild(SpatialNode* child, int* outIndex);
  // kFailed for an index out of range.
  ResultCode RemoveChildAt(int index);
  // The node is a child or, at any depth, inside a child group.
  [[nodiscard]] bool Contains(const SpatialNode* node) const;
  // Rebuilds the running vertex-index tables of the group and of every
  // group below it (one entry per child), children first; after a load.
  void RefreshLeafIndex();
  // Children counted at every level.
  [[nodiscard]] int DescendantCount() const;

  // --- the component ---------------------------------------------------------------------------
  // The group registers with it (GroupComponent::SetGroup); null detaches the
  // current one. A component is held through a link, so that one that goes
  // away is simply gone.
  void attachComponent(GroupComponent* component);
  [[nodiscard]] GroupComponent* component() const;

  // --- ComponentGroup ---------------------------------------------------------------------------
  [[nodiscard]] SpatialNode* componentGroupNode() override { return this; }
  [[nodiscard]] int componentChildCount() const override { return mChildren.count(); }
  [[nodiscard]] SpatialNode* componentChildAt(int index) const override { return childAt(index); }
  [[nodiscard]] GroupComponent* componentOfChild(int index) const override;
  [[nodiscard]] VertexGeometry* geometryOfChild(int index) const override;

  // --- record ---------------------------------------------------------------------------------
  // After the visual-node links: the component, the count of children with a
  // stream id and their references. The count is written first and patched
  // when children were skipped (kWriteFailed when that fails).
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  // The component must be of class 23 and held by no other group, the
  // children visual nodes that do not hold this group; the count must fit in
  // the bytes left. kReadFailed otherwise, the children read so far kept.
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- fields ---------------------------------------------------------------------------------
  [[nodiscard]] int mode() const { return mMode; }
  [[nodiscard]] int childCount() const { return mChildren.count(); }
  // Null out of range.
  [[nodiscard]] SpatialNode* childAt(int index) const;
  // The first index of the child, -1 when absent.
  [[nodiscard]] int indexOfChild(const SpatialNode* child) const { return mChildren.Find(child); }

  // A node that is a shape group (class 9 or below), as one; null otherwise.
  [[nodiscard]] static ShapeGroup* asShapeGroup(ObjectBase* object);
  [[nodiscard]] static const ShapeGroup* asShapeGroup(const ObjectBase* object);

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;
  // A detaching child leaves the list.
  void releaseChild(SpatialNode* child) override;
  // Every node below the group, each once, in depth-first order (groups
  // before their members). Walks shared sub-groups once however often they
  // are reached, so their cost stays linear.
  void collectMembers(std::vector<SpatialNode*>* out) const;

 private:
  static const PropertyDescriptor kProperties[];

  // One flag bit on the group and every member.
  void setFlagOnMembers(std::uint8_t bit, bool on);
  void setInSecondPart(bool on);
  // Brings this group's entries for its child groups in line with their
  // totals; true when its own total changed.
  bool syncChildGroupEntries();
  // After this group's total changed: every group above it follows, each
  // once and after all of its changed children.
  void syncHolders();
  // The entry count that child i adds (entry i minus entry i - 1).
  [[nodiscard]] int entryCountAt(int index) const;
  // Rebuilds the component's entries from the children's counts.
  void renumberEntries();
  // How far the last entry may still grow: totals stay within an int.
  [[nodiscard]] int headroom() const;
  void leaveChild(SpatialNode* child);
  // A child that left falls back on its own transparency.
  static void restoreOwnTransparency(SpatialNode* child);
  void setTransparencyWalk(float value, int depth);

  PointerArray mChildren;  // SpatialNode pointers, not owned
  int mMode = kModeExclusive;
  ObjectLink mComponent;  // the GroupComponent, not owned
};

}  // namespace kestrane
