// Lookups that relate a movable object's Transform to the nodes that drive
// it: its transform node of an evaluation order, and the choice of the one
// transform node or movable-object node that holds the transform's snapshot.
// Each walks only the given transform's output dependants.
#pragma once

namespace kestrane {

class SceneNode;
class Transform;
class TransformNode;

// The first TransformNode among the transform's output dependants whose
// evaluation order equals the order; null when none (or no transform).
[[nodiscard]] TransformNode* FindTransformNodeByOrder(const Transform* transform, int order);

// Among the transform's output dependants that are TransformNodes or
// MovableObjectNodes, the one with the highest evaluation order (the first
// of equals), the excluded one left out, becomes the driver: the node that
// held the snapshot so far, when it is another one, drops it, and the new
// driver takes one. Nothing when the driver stays the same.
void SelectDrivingTransformNode(const Transform* transform, const SceneNode* excluded);

}  // namespace kestrane
