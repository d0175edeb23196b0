/*
 * Keeps two flat lists of what lies below a target shape group, the members' transforms and the
 * mesh nodes' geometries, and registers this node as an input dependant on each entry. The same
 * depth-first walk fills the lists and later checks them, so position in a list carries meaning
 * and a reordering counts as a change. Evaluation compares the subtree with the lists, rebuilds
 * them on a difference and then has the universe refresh this node. The target's own transform is
 * registered apart from the lists, when the target is set, and released with it.
 */
#include "behaviours/SubtreeIndex.h"

#include "core/BinaryStream.h"
#include "scene/GroupComponent.h"
#include "scene/MeshNode.h"
#include "scene/ShapeGroup.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "scene/VertexGeometry.h"
#include "world/Universe.h"

#include <algorithm>

namespace kestrane {

SubtreeIndex::SubtreeIndex() = default;

// Drops the registrations, so that no transform, geometry or group keeps a pointer to the
// destroyed node. The qualified name fixes which Detach runs.
SubtreeIndex::~SubtreeIndex() { SubtreeIndex::Detach(); }

bool SubtreeIndex::IsKindOf(ClassCode code) const { return code == kClassSubtreeIndex || SceneNode::IsKindOf(code); }

ShapeGroup* SubtreeIndex::target() const { return ShapeGroup::asShapeGroup(mTarget.target()); }

Transform* SubtreeIndex::targetTransform() const {
  const ShapeGroup* group = target();
  return group != nullptr ? group->transform() : nullptr;
}

// The target is released late because target() and unregisterAll both read it; released earlier,
// the registrations on the group and its transform could no longer be found.
void SubtreeIndex::Detach() {
  if (ShapeGroup* group = target()) {
    if (Transform* t = group->transform()) t->RemoveInputDependant(this);
    group->RemoveOutputDependant(this);
  }
  unregisterAll();
  mTarget.Release();
  SceneNode::Detach();
}

// Visits each member before its children: a root holding group A (with child B) and then C gives
// A, B, C. The root itself is not the starting visit. A false return from visit ends the whole
// walk, as does passing kMaxEntries; null children are not counted.
template <typename Visit>
void SubtreeIndex::walk(Visit visit) const {
  struct Item {
    const ShapeGroup* group;
    int next;
  };
  const ShapeGroup* root = target();
  if (root == nullptr) return;
  // Depth first with an explicit stack: the depth limit also ends a cycle.
  Item stack[GroupComponent::kMaxGroupDepth + 1];
  int depth = 0;
  int visited = 0;
  stack[0] = {root, 0};
  while (depth >= 0) {
    Item& top = stack[depth];
    if (top.next >= top.group->childCount()) {
      --depth;
      continue;
    }
    SpatialNode* member = top.group->childAt(top.next++);
    if (member == nullptr) continue;
    if (++visited > kMaxEntries || !visit(member)) return;
    const ShapeGroup* sub = ShapeGroup::asShapeGroup(member);
    // A group at the depth limit is still visited, just not entered, so the highest index used is
    // kMaxGroupDepth, the last slot of the stack. The root is never entered a second time.
    if (sub != nullptr && sub != root && depth < GroupComponent::kMaxGroupDepth) stack[++depth] = {sub, 0};
  }
}

// Must run while mTarget still holds the target the lists were built for: the own transform is
// spared here, since SetTarget and Detach manage that registration themselves.
void SubtreeIndex::unregisterAll() {
  const Transform* own = targetTransform();
  for (Transform* t : mTransforms) {
    if (t != own) t->RemoveInputDependant(this);
  }
  for (VertexGeometry* g : mMeshes) g->RemoveInputDependant(this);
  mTransforms.clear();
  mMeshes.clear();
}

// The first walk only counts, so that the second fills both lists without reallocating.
void SubtreeIndex::Rebuild() {
  unregisterAll();
  std::size_t transforms = 0;
  std::size_t meshes = 0;
  walk([&](SpatialNode* member) {
    if (member->transform() != nullptr) ++transforms;
    if (member->IsMeshNode() && static_cast<MeshNode*>(member)->geometry() != nullptr) ++meshes;
    return true;
  });
  mTransforms.reserve(transforms);
  mMeshes.reserve(meshes);
  walk([&](SpatialNode* member) {
    if (Transform* t = member->transform()) {
      mTransforms.push_back(t);
      t->AddInputDependant(this);
    }
    if (member->IsMeshNode()) {
      if (VertexGeometry* g = static_cast<MeshNode*>(member)->geometry()) {
        mMeshes.push_back(g);
        g->AddInputDependant(this);
      }
    }
    return true;
  });
}

bool SubtreeIndex::CheckChanged() {
  std::size_t nextTransform = 0;
  std::size_t nextMesh = 0;
  bool changed = false;
  walk([&](SpatialNode* member) {
    if (Transform* t = member->transform()) {
      if (nextTransform >= mTransforms.size() || mTransforms[nextTransform] != t) changed = true;
      ++nextTransform;
    }
    if (member->IsMeshNode()) {
      if (VertexGeometry* g = static_cast<MeshNode*>(member)->geometry()) {
        if (nextMesh >= mMeshes.size() || mMeshes[nextMesh] != g) changed = true;
        ++nextMesh;
      }
    }
    return !changed;
  });
  // The counts catch a subtree that shrank at its end: with 5 stored transforms and 3 left that
  // match the first 3, the walk sees no difference, but 3 is not 5.
  if (!changed && nextTransform == mTransforms.size() && nextMesh == mMeshes.size()) return false;
  Rebuild();
  return true;
}

// Old registrations go before mTarget changes, because they are looked up through it. With a null
// group the walk visits nothing and both lists stay empty.
void SubtreeIndex::SetTarget(ShapeGroup* group) {
  MarkChanged();
  if (ShapeGroup* old = target(); old != nullptr && old != group) {
    if (Transform* t = old->transform()) t->RemoveInputDependant(this);
    old->RemoveOutputDependant(this);
  }
  unregisterAll();
  mTarget.SetTarget(group);
  Rebuild();
  if (group != nullptr) {
    if (Transform* t = group->transform()) t->AddInputDependant(this);
    group->AddOutputDependant(this);
  }
}

// Gives the position in the list, or -1. The matching GetInput index is one higher, since input 0
// is the target's transform.
int SubtreeIndex::IndexOfTransform(const Transform* transform) const {
  auto found = std::find(mTransforms.begin(), mTransforms.end(), transform);
  return found != mTransforms.end() ? static_cast<int>(found - mTransforms.begin()) : -1;
}

int SubtreeIndex::IndexOfGeometry(const VertexGeometry* geometry) const {
  auto found = std::find(mMeshes.begin(), mMeshes.end(), geometry);
  return found != mMeshes.end() ? static_cast<int>(found - mMeshes.begin()) : -1;
}

int SubtreeIndex::GetInputCount() const { return static_cast<int>(mTransforms.size() + mMeshes.size()) + 1; }

// With 2 transforms and 3 meshes there are 6 inputs: 0 is the target's transform (null without
// one), 1 and 2 the transforms, 3 to 5 the meshes. An index out of range leaves both outputs
// untouched.
void SubtreeIndex::GetInput(int index, ObjectBase** outObject, PropertyId* outId) const {
  const int transforms = static_cast<int>(mTransforms.size());
  const int meshes = static_cast<int>(mMeshes.size());
  if (index == 0) {
    *outObject = targetTransform();
  } else if (index >= 1 && index <= transforms) {
    *outObject = mTransforms[static_cast<std::size_t>(index - 1)];
  } else if (index > transforms && index <= transforms + meshes) {
    *outObject = mMeshes[static_cast<std::size_t>(index - transforms - 1)];
  } else {
    return;
  }
  *outId = kAnyProperty;
}

void SubtreeIndex::GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const {
  constexpr PropertyId kOutputs[] = {kPropertyScaledSize, kPropertyCentre, kPropertyCentreOffset};
  if (index < 0 || index >= 3) return;
  *outObject = target();
  *outId = kOutputs[index];
}

bool SubtreeIndex::ReadsProperty(ObjectBase* object, PropertyId id) const {
  // The null test matters: without a target, targetTransform() is null too and a null object would
  // match.
  return object != nullptr && object == targetTransform() && id == kAnyProperty;
}

// Removes every occurrence of the object from its list; later entries move down, so indices
// obtained earlier no longer hold. An object that was not listed changes nothing.
void SubtreeIndex::ReleaseInput(ObjectBase* object, PropertyId id) {
  if (id != kAnyProperty || object == nullptr) return;
  bool removed = false;
  if (object->IsKindOf(kClassTransform)) {
    const auto* t = static_cast<const Transform*>(object);
    auto end = std::remove(mTransforms.begin(), mTransforms.end(), t);
    removed = end != mTransforms.end();
    mTransforms.erase(end, mTransforms.end());
  } else if (object->IsKindOf(kClassVertexGeometry)) {
    const auto* g = static_cast<const VertexGeometry*>(object);
    auto end = std::remove(mMeshes.begin(), mMeshes.end(), g);
    removed = end != mMeshes.end();
    mMeshes.erase(end, mMeshes.end());
  }
  if (!removed) return;
  // The target's own transform keeps its registration, as in unregisterAll.
  if (object != targetTransform()) static_cast<LinkedObject*>(object)->RemoveInputDependant(this);
  tellUniverse();
}

void SubtreeIndex::tellUniverse() {
  UniverseServices* services = owner();
  if (Universe* world = services != nullptr ? services->asUniverse() : nullptr) world->RefreshNode(this);
}

ResultCode SubtreeIndex::Evaluate() {
  if (CheckChanged()) tellUniverse();
  return kOk;
}

ResultCode SubtreeIndex::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  return table->WriteObjectRef(writer, mTarget.target());
}

// Only the target reference is stored; SetTarget rebuilds the lists from it. A null reference or
// an object that is no shape group fails the read and leaves the current target in place.
ResultCode SubtreeIndex::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* object = nullptr;
  const ResultCode result = table->ReadObjectRef(reader, kClassShapeGroup, &object);
  if (Failed(result)) return result;
  if (object == nullptr || ShapeGroup::asShapeGroup(object) == nullptr) return kReadFailed;
  SetTarget(ShapeGroup::asShapeGroup(object));
  return kOk;
}

}  // namespace kestrane
