// GroupComponent: the resource a shape group keeps beside its children. It
// holds one running vertex-index table over the children (entry i is the
// last vertex of child i in the group's numbering, -1 before the first
// child), and computes the group's box, box of a kind, sphere and the
// vertex, triangle and quad totals below it.
// Also here: ComponentGroup, what the component reads of its group.
#pragma once

#include "core/BoundingBox.h"
#include "core/IntArray.h"
#include "scene/ResourceBase.h"

#include <cstdint>

namespace kestrane {

class SpatialNode;
class VertexGeometry;
class GroupComponent;

inline constexpr ClassCode kClassGroupComponent = 23;

inline constexpr PropertyId kPropertyGroupVertexTotal = 10301000;
inline constexpr PropertyId kPropertyGroupTriangleTotal = 10301001;
inline constexpr PropertyId kPropertyGroupQuadTotal = 10301002;

// The group that owns a component, as the component sees it: the group
// itself and its children in order, the component of a child that is a
// shape group and the geometry of a child that is a mesh node. The shape
// group implements it; tests install fakes.
class ComponentGroup {
 public:
  virtual ~ComponentGroup() = default;

  [[nodiscard]] virtual SpatialNode* componentGroupNode() = 0;
  [[nodiscard]] virtual int componentChildCount() const = 0;
  // Null out of range.
  [[nodiscard]] virtual SpatialNode* componentChildAt(int index) const = 0;
  // The child's own component when it is a shape group that has one, else null.
  [[nodiscard]] virtual GroupComponent* componentOfChild(int index) const = 0;
  // The child's geometry when it is a mesh node that has one, else null.
  [[nodiscard]] virtual VertexGeometry* geometryOfChild(int index) const = 0;
};

class GroupComponent : public ResourceBase {
 public:
  // Group nesting deeper than this is treated as a cycle and ends the walk.
  // Each walk (box, box of a kind, sphere, totals, renumbering) works out a
  // group once however often shared groups reach it, so its cost stays
  // linear in the distinct groups.
  static constexpr int kMaxGroupDepth = 256;
  // Box kinds of ComputeBoxOfKind.
  static constexpr int kBoxAll = 0;
  static constexpr int kBoxWithoutMovable = 1;
  static constexpr int kBoxWithoutNonObstacles = 2;

  GroupComponent();
  ~GroupComponent() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassGroupComponent; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool HasStoredName() const override { return false; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20218; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 20219; }
  // Forgets the group, then the resource detach.
  void Detach() override;

  // --- properties: all read-only ------------------------------------------------------------
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;

  // --- operations used by the shape group ---------------------------------------------------
  // Stores the group and appends it to the holders; null clears the group
  // and removes holder 0.
  void SetGroup(ComponentGroup* group);
  [[nodiscard]] ComponentGroup* group() const { return mGroup; }
  // Last entry + 1, 0 for an empty table.
  [[nodiscard]] int GetVertexTotal() const;
  // Triangles and quads of every shape below the group, every mesh node
  // counting (a second holder of a geometry too).
  [[nodiscard]] int triangleTotal();
  [[nodiscard]] int quadTotal();
  // The vertex count that child `index` adds to the numbering: a mesh node's
  // geometry counts only at its first holder; a shape group its total.
  [[nodiscard]] int ChildVertexCount(int index) const;
  void AppendChildEntry(int n);
  // The index is clamped to 0..count.
  void InsertChildEntry(int n, int index);
  // Nothing for an index out of range.
  void RemoveChildEntry(int index);
  void ShiftEntriesUp(int from, int n);
  void ShiftEntriesDown(int from, int n);
  // Rebuilds every entry (child groups first); the table must already hold
  // one entry per child, extra children are left out.
  void RecomputeEntries();
  // The typed box accessors of the property protocol stay reachable.
  using ResourceBase::GetBox;
  [[nodiscard]] const BoundingBox& GetBox();
  void ComputeBoxOfKind(int kind, BoundingBox* out);
  [[nodiscard]] const BoundingSphere& GetSphere();

  [[nodiscard]] const IntArray& vertexIndexTable() const { return mVertexIndexTable; }
  [[nodiscard]] int entryAt(int index) const;

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  // The member test of the box and sphere: shape groups, and visible group nodes.
  [[nodiscard]] static bool takesPart(const SpatialNode& child);
  // The child's box corners mapped from its frame into the group's.
  void addChildBox(const SpatialNode& child, const BoundingBox& box, BoundingBox* out) const;
  void recompute(int depth);
  std::int64_t faceTotal(bool quads, int depth);
  [[nodiscard]] int vertexTotalOf(const GroupComponent* component) const;

  // The walk that last reached this component, and whether it is still
  // being worked out (reached again then, it is a cycle and adds nothing).
  struct Visit {
    std::uint64_t stamp = 0;
    bool busy = false;
  };

  BoundingBox mBounds;
  BoundingSphere mSphere;
  Visit mBoxVisit;
  Visit mKindBoxVisit;
  Visit mSphereVisit;
  Visit mFaceVisit[2];  // triangles, quads
  Visit mRecomputeVisit;
  // What the walks remember beside mBounds and mSphere.
  BoundingBox mKindBox;
  int mKindBoxKind = 0;
  std::int64_t mFaceTotal[2] = {0, 0};
  IntArray mVertexIndexTable;
  ComponentGroup* mGroup = nullptr;  // not owned
};

}  // namespace kestrane
