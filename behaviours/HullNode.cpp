/*
 * Builds a tree of oriented boxes for a scene node, places it in the scene and tests two such
 * trees for overlap. build recurses through groups that hold a movable obstacle, storing each
 * member's box relative to its parent's box centre and rotation. World centres and axes are filled
 * only by UpdateWorld, which BuildHull runs at the end and which must run again after each move,
 * before the next overlap test. HullsOverlap descends both trees, pruning with the separating-axis
 * test in BoxesOverlap. A first half extent of -1 marks an empty node.
 */
#include "behaviours/HullNode.h"

#include "behaviours/AnchorPointSet.h"
#include "core/BoundingBox.h"
#include "scene/GroupComponent.h"
#include "scene/ShapeGroup.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"

#include <cmath>

namespace kestrane {

namespace {

// Shared groups make a tree of a graph: these bound the work a crafted
// nesting can cause.
constexpr int kMaxHullNodes = 100000;
constexpr int kMaxObstacleVisits = 1000000;

bool setIsObstacle(const SpatialNode& node) {
  const AnchorPointSet* set = AnchorPointSetOf(&node);
  return set != nullptr && set->isObstacle();
}

// Stops at the first obstacle. A movable object answers for itself and is not searched further;
// once the shared visits budget is spent, the rest counts as holding none.
bool containsObstacle(const SpatialNode* node, int depth, int* visits) {
  if (node == nullptr || depth > GroupComponent::kMaxGroupDepth || ++*visits > kMaxObstacleVisits) return false;
  if (node->isMovableObject()) return setIsObstacle(*node);
  const ShapeGroup* group = ShapeGroup::asShapeGroup(node);
  if (group == nullptr) return false;
  for (int i = 0; i < group->childCount(); ++i) {
    if (containsObstacle(group->childAt(i), depth + 1, visits)) return true;
  }
  return false;
}

struct BuildState {
  int nodes = 0;
};

void makeEmpty(HullNode* hull) {
  hull->halfExtents[0] = -1.0f;
  hull->children.clear();
}

// The node's box centre and rotation in the root's parent space; false for
// an empty box.
// Every transform maps into the same scene frame (members are placed in
// it too, a group's box being its members' boxes taken into its own frame),
// so a member's centre and the group's centre compare directly.
bool buildBox(HullNode* hull, SpatialNode& node, const Vector3& c, const Rotation& q, Vector3* outCentre) {
  BoundingBox box;
  if (ShapeGroup::asShapeGroup(&node) == nullptr) {
    const BoundingBox* local = node.GetLocalBoundingBox();
    if (local != nullptr) {
      box = *local;
    } else {
      box.SetEmpty();
    }
  } else {
    node.GetBoundingBox(GroupComponent::kBoxWithoutNonObstacles, &box);
  }
  const Transform& t = *node.transform();
  Vector3 centre;
  box.GetCenter(&centre);
  t.TransformPoint(&centre);
  *outCentre = centre;
  // Undoing q here lets UpdateWorld apply any later rotation: turned by q and added to c, the
  // offset gives the centre back.
  q.InverseTransformVector(centre.minus(c), &hull->offset);
  Rotation inverse;
  inverse.SetInverse(q);
  hull->localRotation.SetProduct(inverse, t.rotation());
  hull->halfExtents[0] = -1.0f;
  if (box.IsEmpty()) return false;
  Vector3 size;
  box.GetSize(&size);
  size.MultiplyComponents(t.GetScale());
  // The absolute value matters under a mirroring scale: a negative first extent would read as
  // empty.
  for (int k = 0; k < 3; ++k) hull->halfExtents[k] = std::fabs(size[k] * 0.5f);
  // A box flat in one or two directions is kept; only one that shrinks to a point is empty.
  if (hull->halfExtents[0] == 0.0f && hull->halfExtents[1] == 0.0f && hull->halfExtents[2] == 0.0f) {
    hull->halfExtents[0] = -1.0f;
    return false;
  }
  return true;
}

void build(HullNode* hull, SpatialNode* node, const Vector3& c, const Rotation& q, int depth, BuildState* state) {
  hull->children.clear();
  hull->halfExtents[0] = -1.0f;
  if (node == nullptr || node->transform() == nullptr || depth > GroupComponent::kMaxGroupDepth ||
      ++state->nodes > kMaxHullNodes) {
    return;
  }
  if (node->isMovableObject() && !setIsObstacle(*node)) return;
  ShapeGroup* group = ShapeGroup::asShapeGroup(node);
  if (group == nullptr && !node->isVisible()) return;
  Vector3 centre;
  if (!buildBox(hull, *node, c, q, &centre) || group == nullptr) return;
  bool split = false;
  int visits = 0;
  for (int i = 0; i < group->childCount() && !split; ++i) split = containsObstacle(group->childAt(i), depth + 1, &visits);
  if (!split) return;
  const Rotation& rotation = node->transform()->rotation();
  hull->children.resize(static_cast<std::size_t>(group->childCount()));
  for (int i = 0; i < group->childCount(); ++i) {
    // The child's reference is this box's centre and rotation, the same pair UpdateWorld hands
    // down.
    build(&hull->children[static_cast<std::size_t>(i)], group->childAt(i), centre, rotation, depth + 1, state);
  }
}

// Disjoint parent boxes end the search for everything beneath them. Otherwise each split side is
// replaced by its members until two unsplit boxes meet.
bool overlapHierarchies(const HullNode& a, const HullNode& b, float t) {
  if (!BoxesOverlap(a, b, t)) return false;
  const bool aSplit = !a.children.empty();
  const bool bSplit = !b.children.empty();
  if (aSplit && bSplit) {
    for (const HullNode& ca : a.children) {
      // Must be skipped: UpdateWorld leaves an empty node's world fields alone, and BoxesOverlap
      // does not look at emptiness.
      if (ca.isEmpty()) continue;
      for (const HullNode& cb : b.children) {
        if (!cb.isEmpty() && overlapHierarchies(ca, cb, t)) return true;
      }
    }
    return false;
  }
  if (aSplit) {
    for (const HullNode& ca : a.children) {
      if (!ca.isEmpty() && overlapHierarchies(ca, b, t)) return true;
    }
    return false;
  }
  if (bSplit) {
    for (const HullNode& cb : b.children) {
      if (!cb.isEmpty() && overlapHierarchies(a, cb, t)) return true;
    }
    return false;
  }
  return true;
}

}  // namespace

void HullNode::UpdateWorld(const Vector3& centre, const Rotation& rotation) {
  if (isEmpty()) return;
  rotation.TransformVector(offset, &worldCentre);
  worldCentre.Add(centre);
  Rotation world;
  world.SetProduct(rotation, localRotation);
  for (int k = 0; k < 3; ++k) worldAxes[k] = world.GetAxis(k);
  for (HullNode& child : children) child.UpdateWorld(worldCentre, world);
}

bool ContainsObstacle(const SpatialNode* node) {
  int visits = 0;
  return containsObstacle(node, 0, &visits);
}

// The root is relative to the node's position, not its box centre, so later UpdateWorld calls must
// pass that position and rotation. Scale is baked into the extents.
void BuildHull(HullNode* root, SpatialNode* node) {
  if (node == nullptr || node->transform() == nullptr) {
    makeEmpty(root);
    return;
  }
  const Transform& t = *node->transform();
  const Vector3 p = t.GetPosition();
  Rotation r;
  r.Assign(t.rotation());
  BuildState state;
  build(root, node, p, r, 0, &state);
  root->UpdateWorld(p, r);
}

std::unique_ptr<HullNode> NewHull(SpatialNode* node) {
  auto root = std::make_unique<HullNode>();
  BuildHull(root.get(), node);
  return root;
}

void DestroyHull(std::unique_ptr<HullNode> root) { root.reset(); }

bool BoxesOverlap(const HullNode& a, const HullNode& b, float t) {
  const Vector3 d = b.worldCentre.minus(a.worldCentre);
  if (t * t > d.LengthSquared()) return true;
  auto separates = [&](const Vector3& axis) {
    const float distance = std::fabs(axis.dot(d));
    if (distance < t) return false;
    float ra = 0.0f;
    float rb = 0.0f;
    for (int k = 0; k < 3; ++k) {
      ra += std::fabs(axis.dot(a.worldAxes[k]) * a.halfExtents[k]);
      rb += std::fabs(axis.dot(b.worldAxes[k]) * b.halfExtents[k]);
    }
    // Boxes must sink into each other by the tolerance before they collide: with radii 1 and 1 and
    // t = 0.1, centres 1.95 apart are separated (2.05 > 2), 1.85 apart are not.
    return distance + t > ra + rb;
  };
  for (int k = 0; k < 3; ++k) {
    if (separates(a.worldAxes[k]) || separates(b.worldAxes[k])) return false;
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      Vector3 axis = a.worldAxes[i].cross(b.worldAxes[j]);
      const float l2 = axis.LengthSquared();
      // Near-parallel edges give no usable direction to normalise; the face axes tested above
      // already cover that case.
      if (l2 < 9.9999994e-11f) continue;
      axis.Scale(1.0f / std::sqrt(l2));
      if (separates(axis)) return false;
    }
  }
  return true;
}

bool HullsOverlap(const HullNode& a, const HullNode& b, float tolerance) {
  if (a.isEmpty() || b.isEmpty()) return false;
  return overlapHierarchies(a, b, tolerance);
}

}  // namespace kestrane
