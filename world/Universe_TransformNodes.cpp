// The universe's transform nodes: made on demand per (transform, order) for
// the drivers that need one, and deleted once nothing drives them.
#include "world/Universe.h"

#include "animation/TransformAnimator.h"
#include "behaviours/MovableObjectRelations.h"
#include "scene/SpatialNode.h"
#include "world/SelectionSet.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "core/ObjectLink.h"

#include <vector>

namespace kestrane {

TransformNode* Universe::FindOrCreateTransformNode(Transform* transform, int order, bool create) {
  if (transform == nullptr) return nullptr;
  if (TransformNode* node = FindTransformNodeByOrder(transform, order)) return node;
  if (!create) return nullptr;
  ObjectBase* made = CreateNode(kClassTransformNode);
  if (made == nullptr) return nullptr;
  auto* node = static_cast<TransformNode*>(made);
  node->Attach(transform, order);
  if (!AddNode(node, true)) {
    node->Detach();
    DeleteObject(node);
    return nullptr;
  }
  return node;
}

bool Universe::RemoveUndrivenTransformNodes(Transform* transform) {
  if (transform == nullptr) return false;
  // Links: a deletion may take other dependants with it.
  std::vector<ObjectLink> undriven;
  const int count = transform->outputDependantCount();
  for (int i = 0; i < count; ++i) {
    SceneNode* node = transform->outputDependantAt(i);
    if (node != nullptr && node->IsKindOf(kClassTransformNode) && node->outputDependantCount() == 0) {
      undriven.emplace_back(node);
    }
  }
  bool deleted = false;
  for (const ObjectLink& link : undriven) {
    ObjectBase* node = link.target();
    if (node == nullptr) continue;
    DeleteNode(node);
    deleted = true;
  }
  return deleted;
}

void Universe::RetargetTransformAnimators(ObjectBase* oldObject, ObjectBase* newObject) {
  if (oldObject == nullptr || newObject == nullptr || !oldObject->IsSpatialNode() ||
      SelectionSet::movableRecordOf(newObject) == nullptr) {
    return;
  }
  Transform* oldPlace = static_cast<SpatialNode*>(oldObject)->transform();
  Transform* newPlace = static_cast<SpatialNode*>(newObject)->transform();
  if (oldPlace == nullptr || newPlace == nullptr) return;
  for (const int order : {2000, 5000}) {
    TransformNode* node = FindOrCreateTransformNode(oldPlace, order, false);
    if (node == nullptr) continue;
    // Taken first: a new reference refreshes the animator, which may rebind
    // its output and so change the node's dependants.
    std::vector<ObjectLink> animators;
    for (int i = 0; i < node->outputDependantCount(); ++i) {
      SceneNode* driver = node->outputDependantAt(i);
      if (driver != nullptr && driver->IsKindOf(kClassTransformAnimator)) animators.emplace_back(driver);
    }
    for (const ObjectLink& link : animators) {
      if (auto* animator = static_cast<TransformAnimator*>(link.target())) animator->SetReferenceObject(newPlace);
    }
  }
}

}  // namespace kestrane
