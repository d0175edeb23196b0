/*
 * Makes a matching pair constraint for another transform, and finds the one that already drives a
 * given transform. Both work through the transform's node for order 1000: the copy is bound to
 * that node, and the search walks the node's output dependants. CreateCopyFor must bind the
 * objects before it captures, and it adds the copy to the world only when it is complete.
 */
#include "behaviours/BasicPairConstraint.h"

#include "behaviours/MovableObjectRelations.h"
#include "world/Universe.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"

namespace kestrane {

BasicPairConstraint::BasicPairConstraint() = default;

BasicPairConstraint::~BasicPairConstraint() = default;

bool BasicPairConstraint::IsKindOf(ClassCode code) const {
  return code == kClassBasicPairConstraint || PairConstraint::IsKindOf(code);
}

bool BasicPairConstraint::IsPropertyWritable(PropertyId id) const {
  if (id >= kPropertyPairPositionOffset && id <= kPropertyPairFollowsScale) return false;
  return PairConstraint::IsPropertyWritable(id);
}

Constraint* BasicPairConstraint::CreateCopyFor(Transform* object) {
  UniverseServices* services = owner();
  Universe* world = services != nullptr ? services->asUniverse() : nullptr;
  if (world == nullptr || object == nullptr) return nullptr;
  TransformNode* node = world->FindOrCreateTransformNode(object, kEvaluationOrder, true);
  if (node == nullptr) return nullptr;
  ObjectBase* made = world->CreateNode(kClassBasicPairConstraint);
  if (made == nullptr) return nullptr;
  auto* copy = static_cast<BasicPairConstraint*>(made);
  copy->SetObjects(GetReferenceTransform(), node, false);
  // The flags first: capturing in frame 0 and then switching the frame
  // would make the copy jump.
  copy->setPairFlags(pairFlags());
  copy->CaptureAllOffsets();
  world->AddNode(copy, true);
  return copy;
}

// A transform without a node at this order gives null, and the first match wins.
BasicPairConstraint* FindBasicPairConstraint(const Transform* transform) {
  const TransformNode* node = FindTransformNodeByOrder(transform, BasicPairConstraint::kEvaluationOrder);
  if (node == nullptr) return nullptr;
  const int writers = node->outputDependantCount();
  for (int i = 0; i < writers; ++i) {
    SceneNode* writer = node->outputDependantAt(i);
    // Objects of other classes may write the same node, so the class is tested before the cast.
    if (writer != nullptr && writer->IsKindOf(kClassBasicPairConstraint)) {
      return static_cast<BasicPairConstraint*>(writer);
    }
  }
  return nullptr;
}

}  // namespace kestrane
