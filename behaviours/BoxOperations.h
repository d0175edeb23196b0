// Box and clearance operations shared by the movable-object code, the
// contact constraints and joints: boxes through matrices and transforms,
// bounding spheres, overlap lookups, a point pushed out of a box, the
// separation of two overlapping boxes, and how far a movable obstacle can
// travel on each axis before it touches another (ComputeObstacleClearance).
#pragma once

#include "core/BoundingBox.h"
#include "core/Matrix4.h"
#include "core/Rotation.h"
#include "core/Vector3.h"

#include <vector>

namespace kestrane {

class PointerArray;
class SpatialNode;
class Transform;

inline constexpr float kNoLimit = 3.4028235e38f;

// Each corner mapped (through transform->MapPointFrom(corner, node's
// transform) when a transform is given, else the node's matrix) and added.
void AddTransformedBoxCorners(const BoundingBox& box, const SpatialNode* node, BoundingBox* out,
                              const Transform* transform);
// out = the box of the eight mapped corners; empty stays empty.
void TransformBox(const BoundingBox& box, const Matrix4& matrix, BoundingBox* out);
void BoundingSphereOfBox(const BoundingBox* box, const Transform* transform, BoundingSphere* out);
// The first box that overlaps by the largest size component x factor; -1.
bool FindOverlappingBox(const BoundingBox& box, const std::vector<BoundingBox>& boxes, float factor, int* outIndex);
void RotationBetweenAttachPoints(const Vector3& pointA, const SpatialNode& nodeA, const Vector3& pointB,
                                 const SpatialNode& nodeB, Rotation* out);
// True when the sphere at point with radius r touches the box under the
// transform; *outPoint the point placed just outside, *outPush towards the box.
bool PushPointOutOfBox(const BoundingBox& box, const Transform& transform, const Vector3& point, float radius,
                       Vector3* outPoint, Vector3* outPush);
// The smallest axis move that ends the overlap of A and B (zero when either is empty).
Vector3 BoxSeparation(const BoundingBox& a, const BoundingBox& b);
bool TransformedBoxesOverlap(const BoundingBox& a, const SpatialNode& nodeA, const BoundingBox& b,
                             const Transform& transformB, Vector3* outSeparation);

// The objects that move with the node through its Transform's active
// constraints of translation freedom below 3, depth first, once each.
void CollectConstrainedObjects(SpatialNode* node, std::vector<SpatialNode*>* out);

// Sets or clears the obstacle mark of the node and everything under it,
// each node once, down to the groups' depth limit.
void SetObstacleMarkOnSubtree(SpatialNode* node, bool marked);

// The room the node has towards minus and plus on each of its local axes
// (scaled to its parent's units) before one of the objects' outermost
// movable obstacles touches it; kNoLimit where none is in the way. False
// (outputs at kNoLimit) when the node is not a visible movable obstacle
// with a Transform. Allocates nothing once its scratch lists have grown.
bool ComputeObstacleClearance(SpatialNode* node, const PointerArray& objects, float margin, Vector3* outMinus,
                              Vector3* outPlus);

}  // namespace kestrane
