#include "behaviours/MovableObjectRelations.h"

#include "scene/MovableObjectNode.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"

namespace kestrane {

namespace {

bool holdsSnapshot(const SceneNode* node) {
  if (node->IsKindOf(kClassTransformNode)) return static_cast<const TransformNode*>(node)->snapshot() != nullptr;
  return static_cast<const MovableObjectNode*>(node)->snapshot() != nullptr;
}

}  // namespace

TransformNode* FindTransformNodeByOrder(const Transform* transform, int order) {
  if (transform == nullptr) return nullptr;
  const int count = transform->outputDependantCount();
  for (int i = 0; i < count; ++i) {
    SceneNode* node = transform->outputDependantAt(i);
    if (node == nullptr || !node->IsKindOf(kClassTransformNode)) continue;
    if (node->EvaluationOrder() == order) return static_cast<TransformNode*>(node);
  }
  return nullptr;
}

void SelectDrivingTransformNode(const Transform* transform, const SceneNode* excluded) {
  if (transform == nullptr) return;
  SceneNode* driver = nullptr;
  SceneNode* holder = nullptr;
  const int count = transform->outputDependantCount();
  for (int i = 0; i < count; ++i) {
    SceneNode* node = transform->outputDependantAt(i);
    if (node == nullptr) continue;
    if (!node->IsKindOf(kClassTransformNode) && !node->IsKindOf(kClassMovableObjectNode)) continue;
    if (holder == nullptr && holdsSnapshot(node)) holder = node;
    if (node == excluded) continue;
    if (driver == nullptr || node->EvaluationOrder() > driver->EvaluationOrder()) driver = node;
  }
  if (holder == driver) return;
  if (holder != nullptr) {
    if (holder->IsKindOf(kClassTransformNode)) {
      static_cast<TransformNode*>(holder)->DiscardSnapshot();
    } else {
      static_cast<MovableObjectNode*>(holder)->DiscardSnapshot();
    }
  }
  if (driver == nullptr) return;
  if (driver->IsKindOf(kClassTransformNode)) {
    static_cast<TransformNode*>(driver)->captureSnapshotIfNone();
  } else {
    static_cast<MovableObjectNode*>(driver)->TakeSnapshot();
  }
}

}  // namespace kestrane
