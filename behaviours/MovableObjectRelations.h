// Lookups that relate a movable object's Transform to the nodes that drive
// it: its transform nodes, the pair constraint, path motion, joints and
// sticky constraints on them, the objects constrained to follow it, the
// freedom the constraints leave, and the movable objects above and below a
// node. Each walks only the given transform's dependants (and theirs).
#pragma once

#include "core/ClassCode.h"
#include "core/PropertyId.h"
#include "core/Rotation.h"
#include "core/ValueVariant.h"
#include "core/Vector3.h"

#include <vector>

namespace kestrane {

class Constraint;
class ObjectBase;
class PointerArray;
class SceneNode;
class SpatialNode;
class Transform;
class TransformNode;

// Evaluation orders of the transform nodes the relations look for.
inline constexpr int kOrderPairHolder = 1000;
inline constexpr int kOrderStickyAndPath = 2000;
inline constexpr int kOrderPathFirst = 6000;
inline constexpr ClassCode kClassPathMotion = 72;

// The first TransformNode among the transform's output dependants whose
// evaluation order equals the order; null when none (or no transform).
[[nodiscard]] TransformNode* FindTransformNodeByOrder(const Transform* transform, int order);

// Among the transform's output dependants that are TransformNodes or
// MovableObjectNodes, the one with the highest evaluation order (the first
// of equals), the excluded one left out, becomes the driver: the node that
// held the snapshot so far, when it is another one, drops it, and the new
// driver takes one. Nothing when the driver stays the same.
void SelectDrivingTransformNode(const Transform* transform, const SceneNode* excluded);

// The object unless it is a geometry, a Transform, a TransformNode or a
// MovableObjectNode; for a spatial node also its mesh geometry, its
// Transform, the transform nodes on it (in dependant order) and its
// movable-object node.
void CollectObjectParts(ObjectBase* object, std::vector<ObjectBase*>* out);
// The path motion on the order-6000 node, else on the order-2000 node.
[[nodiscard]] SceneNode* FindPathMotion(const Transform* transform);
// Appended: the joints (class 65 family) on any transform node of the
// transform.
void CollectJoints(const Transform* transform, std::vector<SceneNode*>* out);
// Appended: the sticky constraints on any transform node of the transform.
void CollectStickyConstraints(const Transform* transform, std::vector<Constraint*>* out);

// Free (3) with an empty value unless exactly one active constraint on the
// transform's nodes answers with a value; that value is put into the
// object's own frame (a fixed point, an axis, or a box of two points).
int QueryRotationFreedom(const Transform* transform, ValueVariant* out);
int QueryTranslationFreedom(const Transform* transform, ValueVariant* out);

// The group that holds the transform takes (position, rotation, scale):
// its members' pair constraints are re-expressed in that frame. Which
// offsets follow is chosen by the property id that changed.
void PropagateGroupTransform(const Transform* transform, const Vector3& position, const Rotation& rotation,
                             const Vector3& scale, PropertyId id);
// inverse(the node's Transform rotation) * rotation: the rotation in the
// node's own frame (identity rotation of the node when it has no Transform).
void RelativeRotation(const SpatialNode* node, const Rotation& rotation, Rotation* out);

// The first movable object up the first-holder chain, or null.
[[nodiscard]] SpatialNode* FindMovableAncestor(const SpatialNode* node);
// p is not q, p is a movable group, and p holds q through first holders.
[[nodiscard]] bool IsMovableAncestorOf(const SpatialNode* p, const SpatialNode* q);
// The movable objects of the list that have no movable ancestor.
void CollectTopLevelMovables(const PointerArray& objects, std::vector<SpatialNode*>* out);

}  // namespace kestrane
