/*
 * Keeps the list of mesh nodes to be traced and finds out what changed since the last record.
 * Scanned nodes get marks in their draw state from the eligibility rules, and a separate listed
 * bit tells without a search whether a node already has an entry. DetectObjectSet refreshes the
 * marks and Update acts on them, so Update must follow it with the same nodes. The Record methods
 * store counters that later comparisons read; until they have run, the comparisons report nothing.
 * Entry order is the object index used by the scene items.
 */
#include "raytracer/TracedObjects.h"

#include "core/PointerArray.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/PathCurve.h"
#include "scene/SelectableGroup.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "scene/VertexGeometry.h"

#include <algorithm>

namespace kestrane {

namespace {

// mark recomputes these two bits on each call; the listed bit is kept apart because it follows
// list membership, not the rules.
constexpr std::uint8_t kMarkBits = SpatialNode::kDrawStateTraced | SpatialNode::kDrawStateTracedShape;
constexpr std::uint8_t kListed = SpatialNode::kDrawStateTracerListed;

const Material* materialOf(const MeshNode& node, const TraceFilter& filter) {
  const Material* own = node.material();
  return own != nullptr ? own : filter.defaultMaterial;
}

// -1 stands for no transform, the same value a fresh entry holds, so a node without one does not
// count as moved.
std::int32_t transformCounterOf(const MeshNode& node) {
  const Transform* transform = node.transform();
  return transform != nullptr ? transform->changeCounter() : -1;
}

void setListed(SpatialNode& node, bool on) {
  const std::uint8_t state = node.drawState();
  node.setDrawState(on ? static_cast<std::uint8_t>(state | kListed) : static_cast<std::uint8_t>(state & ~kListed));
}

}  // namespace

MeshNode* TracedObject::mesh() const {
  ObjectBase* target = node.target();
  return target != nullptr && target->IsKindOf(kClassMeshNode) ? static_cast<MeshNode*>(target) : nullptr;
}

// Nodes can outlive the list, and a listed bit left on them would make a later list skip them as
// already present.
TracedObjectList::~TracedObjectList() { Clear(); }

bool TracedObjectList::IsEligible(SpatialNode& node, const TraceFilter& filter) {
  const std::uint8_t flags = node.nodeFlags();
  if ((flags & SpatialNode::kFlagVisible) == 0 || (flags & SpatialNode::kFlagBit4) == 0) return false;
  if (node.IsMeshNode()) {
    const auto& mesh = static_cast<const MeshNode&>(node);
    const VertexGeometry* geometry = mesh.geometry();
    if (geometry == nullptr || geometry == filter.renderBox) return false;
    if (!geometry->IsKindOf(kClassSingleSidedGeometry) && !geometry->IsKindOf(kClassAnyPath)) return false;
    const Material* material = materialOf(mesh, filter);
    if (material == nullptr || !material->switchC()) return false;
    // A maximum of exactly 0.99f still passes; a node above it is not eligible.
    return material->GetMaxTransparency(node.GetEffectiveTransparency()) <= 0.99f;
  }
  if (node.IsLight()) return node.IsKindOf(kClassSpotLight);
  if (node.IsSelectableGroup()) return static_cast<const SelectableGroup&>(node).memberCount() > 0;
  return node.IsScreenNode();
}

bool TracedObjectList::IsTraced(SpatialNode& node, const TraceFilter& filter) {
  if (!node.IsMeshNode() || !IsEligible(node, filter)) return false;
  const auto& mesh = static_cast<const MeshNode&>(node);
  // IsEligible has already ruled out a null geometry and a null material, so both are used
  // unchecked here.
  const Material* material = materialOf(mesh, filter);
  return material->GetPublicColorModel() == 0 && mesh.geometry()->IsKindOf(kClassShape);
}

void TracedObjectList::mark(SpatialNode& node, const TraceFilter& filter) {
  std::uint8_t state = node.drawState() & static_cast<std::uint8_t>(~kMarkBits);
  if (IsEligible(node, filter)) {
    state |= SpatialNode::kDrawStateTraced;
    if (IsTraced(node, filter)) state |= SpatialNode::kDrawStateTracedShape;
  }
  node.setDrawState(state);
}

void TracedObjectList::Clear() {
  for (const auto& object : mObjects) {
    if (MeshNode* node = object->mesh()) setListed(*node, false);
  }
  mObjects.clear();
  mTransformsUnrecorded = true;
  mMaterialsUnrecorded = true;
}

void TracedObjectList::append(MeshNode* node) {
  auto object = std::make_unique<TracedObject>();
  object->node.SetTarget(node);
  setListed(*node, true);
  mObjects.push_back(std::move(object));
}

// Neither the rules nor the listed bit are checked, so the same node passed twice gets two
// entries.
bool TracedObjectList::AppendStored(MeshNode* node) {
  if (node == nullptr || count() >= kMaxObjects) return false;
  append(node);
  return true;
}

void TracedObjectList::Rebuild(std::span<SpatialNode* const> nodes, const TraceFilter& filter) {
  Clear();
  // A third of the nodes is the guess: 900 nodes reserve 300, 90 reserve 100, and 60000 are held
  // to 16383.
  mObjects.reserve(std::clamp<std::size_t>(nodes.size() / 3, 100, kMaxObjects));
  for (SpatialNode* node : nodes) {
    if (node == nullptr) continue;
    mark(*node, filter);
    // append sets the listed bit, so a node that occurs twice in the span is entered once. When
    // the list is full the loop goes on, since later nodes still need their marks.
    if ((node->drawState() & SpatialNode::kDrawStateTracedShape) != 0 && (node->drawState() & kListed) == 0 &&
        count() < kMaxObjects) {
      append(static_cast<MeshNode*>(node));
    }
  }
}

TracedObjectList::SetChange TracedObjectList::DetectObjectSet(std::span<SpatialNode* const> nodes,
                                                             const TraceFilter& filter) {
  SetChange change;
  // A listed node that left the scanned nodes keeps no traced mark.
  for (const auto& object : mObjects) {
    if (MeshNode* node = object->mesh()) {
      node->setDrawState(node->drawState() & static_cast<std::uint8_t>(~SpatialNode::kDrawStateTracedShape));
    }
  }
  int listedAfter = 0;
  for (SpatialNode* node : nodes) {
    if (node == nullptr) continue;
    mark(*node, filter);
    const std::uint8_t state = node->drawState();
    if ((state & SpatialNode::kDrawStateTracedShape) != 0 && (state & kListed) == 0) ++change.added;
  }
  for (const auto& object : mObjects) {
    MeshNode* node = object->mesh();
    if (node == nullptr || (node->drawState() & SpatialNode::kDrawStateTracedShape) == 0) {
      ++change.removed;
    } else {
      ++listedAfter;
    }
  }
  // Nodes beyond the limit are not traced, so they are no change.
  change.added = std::min(change.added, std::max(0, kMaxObjects - listedAfter));
  // For example, 16380 entries that stay and 10 new nodes leave added at 3.
  return change;
}

int TracedObjectList::Update(std::span<SpatialNode* const> nodes, std::vector<std::int32_t>* remap) {
  // With entries A, B, C and B gone, remap ends as 0, -1, 1.
  if (remap != nullptr) remap->assign(mObjects.size(), -1);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < mObjects.size(); ++i) {
    MeshNode* node = mObjects[i]->mesh();
    if (node == nullptr || (node->drawState() & SpatialNode::kDrawStateTracedShape) == 0) {
      // Without this the node could not be listed again once it is traced anew.
      if (node != nullptr) setListed(*node, false);
      mObjects[i].reset();
      continue;
    }
    if (remap != nullptr) (*remap)[i] = static_cast<std::int32_t>(kept);
    // Until the first drop this moves an entry onto itself, which unique_ptr allows; afterwards it
    // closes the gaps, and the resize cuts off the emptied tail.
    mObjects[kept++] = std::move(mObjects[i]);
  }
  mObjects.resize(kept);
  // Entries appended from here on hold -1 as their counters. If transforms were recorded before, a
  // new node whose counter differs from -1 counts as moved until RecordTransforms runs again.
  const int firstAdded = count();
  for (SpatialNode* node : nodes) {
    if (node == nullptr || count() >= kMaxObjects) continue;
    const std::uint8_t state = node->drawState();
    if ((state & SpatialNode::kDrawStateTracedShape) != 0 && (state & kListed) == 0) {
      append(static_cast<MeshNode*>(node));
    }
  }
  if (mObjects.empty()) {
    mTransformsUnrecorded = true;
    mMaterialsUnrecorded = true;
  }
  return firstAdded;
}

int TracedObjectList::CountMoved() const {
  if (mTransformsUnrecorded) return 0;
  int moved = 0;
  for (const auto& object : mObjects) {
    const MeshNode* node = object->mesh();
    if (node != nullptr && transformCounterOf(*node) != object->transformCounter) ++moved;
  }
  return moved;
}

bool TracedObjectList::CollectChangedObjects(PointerArray* list) const {
  if (mTransformsUnrecorded || list == nullptr) return false;
  bool any = false;
  for (const auto& object : mObjects) {
    MeshNode* node = object->mesh();
    if (node != nullptr && transformCounterOf(*node) != object->transformCounter) {
      (void)list->append(node);
      any = true;
    }
  }
  return any;
}

// Looks at the node's own material, not the filter's default, so nodes that rely on the default do
// not count. The flags are sized and zeroed even while nothing is recorded, so the caller can
// index them either way.
int TracedObjectList::DetectMaterialChanges(std::vector<std::uint8_t>* changed) {
  if (changed != nullptr) changed->assign(mObjects.size(), 0);
  if (mMaterialsUnrecorded) return 0;
  int count = 0;
  for (std::size_t i = 0; i < mObjects.size(); ++i) {
    const MeshNode* node = mObjects[i]->mesh();
    Material* material = node != nullptr ? node->material() : nullptr;
    if (material == nullptr) continue;
    if (material->GetRevision() != mObjects[i]->materialRevision) {
      ++count;
      if (changed != nullptr) (*changed)[i] = 1;
    }
  }
  return count;
}

void TracedObjectList::RecordTransforms() {
  for (const auto& object : mObjects) {
    const MeshNode* node = object->mesh();
    object->transformCounter = node != nullptr ? transformCounterOf(*node) : -1;
  }
  mTransformsUnrecorded = false;
}

void TracedObjectList::RecordMaterialRevisions() {
  for (const auto& object : mObjects) {
    const MeshNode* node = object->mesh();
    Material* material = node != nullptr ? node->material() : nullptr;
    object->materialRevision = material != nullptr ? material->GetRevision() : -1;
    object->textured = material == nullptr ? -1 : (material->hasUsableTexture() ? 1 : 0);
  }
  mMaterialsUnrecorded = false;
}

void TracedObjectList::SceneItems(std::vector<KdSceneItem>* out) const {
  out->clear();
  for (std::size_t i = 0; i < mObjects.size(); ++i) {
    MeshNode* node = mObjects[i]->mesh();
    // The code takes the list index, not the position in out: with entry 1 of 3 deleted, the items
    // carry 0 and 2.
    if (node != nullptr) out->push_back({node, KdSceneItem::CodeFor(*node, static_cast<std::uint32_t>(i))});
  }
}

}  // namespace kestrane
