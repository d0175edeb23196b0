// The universe's upkeep of the behaviours that drive transforms: the channel
// locks of each group member's BasicPairConstraint (it holds only the
// channels that no other active driver moves), and the rebinding of a
// behaviour's transform-node outputs to the node of its own evaluation order.
#include "world/Universe.h"

#include "behaviours/BasicPairConstraint.h"
#include "behaviours/BehaviourBase.h"
#include "scene/ChainSegmentNode.h"
#include "scene/MovableObjectNode.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "core/ObjectLink.h"
#include "core/SceneNode.h"

namespace kestrane {

namespace {

// The transform that an output object drives: itself, or the transform of a
// transform node or movable-object node.
Transform* drivenTransformOf(ObjectBase* output) {
  if (output == nullptr) return nullptr;
  if (output->IsKindOf(kClassTransform)) return static_cast<Transform*>(output);
  if (output->IsKindOf(kClassTransformNode)) return static_cast<TransformNode*>(output)->transform();
  if (output->IsKindOf(kClassMovableObjectNode)) {
    return static_cast<MovableObjectNode*>(output)->transform();
  }
  return nullptr;
}

// Only a transform whose node lies in a group below the section's root has
// its locks kept; a top-level object keeps the locks it was stored with.
bool keepsLocks(const Transform& transform, SpatialNode** outUser) {
  ObjectBase* user = transform.userAt(0);
  if (user == nullptr || !user->IsSpatialNode()) return false;
  auto* node = static_cast<SpatialNode*>(user);
  ObjectBase* holder = node->firstHolder();
  if (holder == nullptr) return false;
  if (holder->IsSpatialNode() && static_cast<SpatialNode*>(holder)->IsSettingsGroup()) return false;
  *outUser = node;
  return true;
}

void refreshLocksOf(Transform* transform) {
  SpatialNode* user = nullptr;
  if (!keepsLocks(*transform, &user)) return;
  BasicPairConstraint* pair = FindBasicPairConstraint(transform);
  if (pair == nullptr) return;
  const bool skipJoints =
      user->IsChainSegmentNode() && static_cast<ChainSegmentNode*>(user)->IsLinkKindTwoOrFour();
  bool position = false;
  bool orientation = false;
  bool scale = false;
  const int count = transform->outputDependantCount();
  for (int i = 0; i < count && !(position && orientation && scale); ++i) {
    SceneNode* writer = transform->outputDependantAt(i);
    if (writer == nullptr || !writer->isActive()) continue;
    bool p = false;
    bool o = false;
    bool s = false;
    if (writer->IsKindOf(kClassMovableObjectNode)) {
      static_cast<MovableObjectNode*>(writer)->FindDrivenChannels(&p, &o, &s);
    } else if (writer->IsKindOf(kClassTransformNode) &&
               writer->EvaluationOrder() != BasicPairConstraint::kEvaluationOrder) {
      static_cast<TransformNode*>(writer)->FindDrivenChannels(skipJoints, &p, &o, &s);
    }
    position = position || p;
    orientation = orientation || o;
    scale = scale || s;
  }
  // Each setter tells the universe only when its lock changes.
  const ObjectLink alive(pair);
  pair->SetPositionLocked(!position);
  if (alive.isBound()) pair->SetOrientationLocked(!orientation);
  if (alive.isBound()) pair->SetScaleLocked(!scale);
}

}  // namespace

void Universe::refreshChannelLocks(ObjectBase* object, int reason) {
  if (object == nullptr || !object->IsSceneNode()) return;
  auto* node = static_cast<SceneNode*>(object);
  if (node->IsTransformNode() && reason <= kLocksDeactivated) return;
  // A pair constraint's own lock change comes back here as a refresh.
  if (reason == kLocksRefreshed && node->IsKindOf(kClassBasicPairConstraint)) return;
  const ObjectLink alive(object);
  const int outputs = node->GetOutputCount();
  for (int i = 0; i < outputs && alive.isBound(); ++i) {
    ObjectBase* output = nullptr;
    PropertyId id = kWholeObject;
    node->GetOutput(i, &output, &id);
    if (Transform* transform = drivenTransformOf(output)) refreshLocksOf(transform);
  }
}

void Universe::rebindTransformOutputs(ObjectBase* object) {
  if (object == nullptr || !object->IsKindOf(kClassBehaviourBase)) return;
  auto* behaviour = static_cast<BehaviourBase*>(object);
  const int order = behaviour->EvaluationOrder();
  const int outputs = behaviour->GetOutputCount();
  for (int i = 0; i < outputs; ++i) {
    ObjectBase* output = nullptr;
    PropertyId id = kWholeObject;
    behaviour->GetOutput(i, &output, &id);
    if (output == nullptr || !output->IsKindOf(kClassTransformNode)) continue;
    auto* old = static_cast<TransformNode*>(output);
    Transform* transform = old->transform();
    if (transform == nullptr || old->EvaluationOrder() == order) continue;
    TransformNode* fresh = FindOrCreateTransformNode(transform, order, true);
    if (fresh == nullptr || fresh == old) continue;
    if (behaviour->ReplaceOutput(old, fresh)) {
      if (mEngineClock) mEngineClock->NotifyObjectChanged(behaviour);
      RemoveUndrivenTransformNodes(transform);
    }
  }
}

}  // namespace kestrane
