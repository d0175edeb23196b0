// HullNode: one oriented box of a movable object's collision hull. A plain
// object is one box around its box; an object that holds movable obstacles
// is split into one box per member, recursively, so that the gaps between
// members stay free. A built hull is re-placed rigidly (UpdateWorld) as the
// object moves, without rebuilding.
#pragma once

#include "core/Rotation.h"
#include "core/Vector3.h"

#include <memory>
#include <vector>

namespace kestrane {

class SpatialNode;

class HullNode {
 public:
  // Relative to the parent's reference point, in the parent's rotation frame.
  Vector3 offset;
  Rotation localRotation;
  Vector3 worldCentre;
  Vector3 worldAxes[3];
  // Scaled and positive; the first is -1 for an empty node (never collides).
  float halfExtents[3] = {-1.0f, 0.0f, 0.0f};
  std::vector<HullNode> children;

  [[nodiscard]] bool isEmpty() const { return halfExtents[0] < 0.0f; }
  // Re-places the tree under a new parent placement; allocates nothing.
  void UpdateWorld(const Vector3& centre, const Rotation& rotation);
};

// Builds the hull of the node in its parent's frame (null: an empty root).
std::unique_ptr<HullNode> NewHull(SpatialNode* node);
void BuildHull(HullNode* root, SpatialNode* node);
void DestroyHull(std::unique_ptr<HullNode> root);
// True when the node or something under it is a movable obstacle.
[[nodiscard]] bool ContainsObstacle(const SpatialNode* node);
// Separating-axis test with a tolerance that lets boxes touch.
[[nodiscard]] bool BoxesOverlap(const HullNode& a, const HullNode& b, float tolerance);
[[nodiscard]] bool HullsOverlap(const HullNode& a, const HullNode& b, float tolerance);

}  // namespace kestrane
