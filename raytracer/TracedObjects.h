// TracedObjectList: the objects a ray tracer traces, in traced-object index
// order, with the eligibility rules that mark every scanned node, the
// object-set, transform and material detectors and the records they compare
// against. TracedObject is one entry; TraceFilter what the rules read beyond
// the node.
#pragma once

#include "core/ObjectLink.h"
#include "raytracer/KdTree.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kestrane {

class Material;
class MeshNode;
class PointerArray;
class SpatialNode;

struct TraceFilter {
  const Material* defaultMaterial = nullptr;  // for nodes without a material of their own
  const void* renderBox = nullptr;            // the camera's render box geometry, never traced
};

struct TracedObject {
  ObjectLink node;  // unbound once the node is deleted
  std::int32_t transformCounter = -1;
  std::int32_t materialRevision = -1;
  std::int8_t textured = -1;  // -1: no material when recorded

  [[nodiscard]] MeshNode* mesh() const;
};

class TracedObjectList {
 public:
  static constexpr int kMaxObjects = 16383;

  struct SetChange {
    int added = 0;    // traced nodes not in the list
    int removed = 0;  // entries whose node is gone or no longer traced
  };

  TracedObjectList() = default;
  ~TracedObjectList();
  TracedObjectList(const TracedObjectList&) = delete;
  TracedObjectList& operator=(const TracedObjectList&) = delete;

  // The rules: eligible nodes are drawn by the view when not traced.
  static bool IsEligible(SpatialNode& node, const TraceFilter& filter);
  static bool IsTraced(SpatialNode& node, const TraceFilter& filter);

  // Clears the list, marks every node and lists the traced ones in order,
  // at most kMaxObjects. Both records are then unrecorded.
  void Rebuild(std::span<SpatialNode* const> nodes, const TraceFilter& filter);
  // Marks every node and counts the differences; allocates nothing and is
  // linear in nodes and entries (listed nodes carry a mark).
  SetChange DetectObjectSet(std::span<SpatialNode* const> nodes, const TraceFilter& filter);
  // After DetectObjectSet: drops gone entries keeping the others' order,
  // filling remap (old index to new, -1 removed), and appends the traced
  // nodes not listed. Answers the index of the first appended object.
  int Update(std::span<SpatialNode* const> nodes, std::vector<std::int32_t>* remap);
  void Clear();
  // An entry read with stored tracer data, listed as it stands; false when
  // the list is full.
  bool AppendStored(MeshNode* node);

  // Entries whose transform counter differs from the recorded one; none
  // while transforms are unrecorded.
  [[nodiscard]] int CountMoved() const;
  // Appends the moved objects' nodes; true when any.
  bool CollectChangedObjects(PointerArray* list) const;
  // changed[i] := object i's material revision differs from the recorded
  // one (sized to the list); answers how many. None while unrecorded.
  int DetectMaterialChanges(std::vector<std::uint8_t>* changed);
  void RecordTransforms();
  void RecordMaterialRevisions();

  // The scene tree's items, code words with the shadow bit.
  void SceneItems(std::vector<KdSceneItem>* out) const;

  [[nodiscard]] int count() const { return static_cast<int>(mObjects.size()); }
  [[nodiscard]] const TracedObject& at(int index) const { return *mObjects[static_cast<std::size_t>(index)]; }
  [[nodiscard]] bool transformsUnrecorded() const { return mTransformsUnrecorded; }
  [[nodiscard]] bool materialsUnrecorded() const { return mMaterialsUnrecorded; }

 private:
  static void mark(SpatialNode& node, const TraceFilter& filter);
  void append(MeshNode* node);

  std::vector<std::unique_ptr<TracedObject>> mObjects;
  bool mTransformsUnrecorded = true;
  bool mMaterialsUnrecorded = true;
};

}  // namespace kestrane
