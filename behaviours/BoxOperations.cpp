/*
 * Carries boxes through matrices by mapping their corners and boxing the result again, and answers
 * overlap, separation, push-out and attach-point questions about them. The clearance query builds
 * on these helpers. It marks obstacle subtrees among the given objects, gathers what is
 * constrained to move with the node, compares boxes in the node's local frame and then clears the
 * marks. Its walks share per-thread scratch lists, and the marks live in the nodes' draw state, so
 * a query changes the scene while it runs.
 */
#include "behaviours/BoxOperations.h"

#include "behaviours/AnchorPointSet.h"
#include "behaviours/Constraint.h"
#include "core/PointerArray.h"
#include "scene/GroupComponent.h"
#include "scene/ShapeGroup.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kestrane {

namespace {

const Matrix4* matrixOf(const SpatialNode* node) {
  return node != nullptr && node->transform() != nullptr ? &node->transform()->GetMatrix() : nullptr;
}

bool nearZero(const Vector3& v) { return v.IsNearZero(1e-6f); }

// A set of node pointers kept in one reused table (open addressing), so
// that the subtree walks visit each node once and allocate nothing once
// the table has grown.
class NodeSet {
 public:
  // Must run before the first Insert, because grow doubles the table and doubling an empty one
  // leaves no slots. The capacity is a power of two at least twice the expected count: 100
  // expected nodes step it through 64 and 128 to 256. A larger table is kept and only wiped.
  void Reset(std::size_t expected) {
    std::size_t capacity = 64;
    while (capacity < expected * 2) capacity *= 2;
    if (mSlots.size() < capacity) mSlots.resize(capacity);
    std::fill(mSlots.begin(), mSlots.end(), nullptr);
    mCount = 0;
  }
  // False when the node was in the set already.
  bool Insert(const SpatialNode* node) {
    // At most half the slots are ever filled, so the probe loop in insert is sure to meet an empty
    // one and end.
    if ((mCount + 1) * 2 > mSlots.size()) grow();
    return insert(node);
  }

 private:
  bool insert(const SpatialNode* node) {
    const std::size_t mask = mSlots.size() - 1;
    // Alignment leaves the lowest pointer bits nearly constant, so they are shifted out before the
    // multiply spreads the rest. The mask stands in for a modulo and works only with power-of-two
    // sizes.
    std::size_t i = (reinterpret_cast<std::uintptr_t>(node) >> 4) * 0x9E3779B97F4A7C15ull & mask;
    while (mSlots[i] != nullptr) {
      if (mSlots[i] == node) return false;
      i = (i + 1) & mask;
    }
    mSlots[i] = node;
    ++mCount;
    return true;
  }
  // A node's slot depends on the table size through the mask, so old entries must be inserted
  // again, not copied across. insert counts them afresh from zero.
  void grow() {
    std::vector<const SpatialNode*> old;
    old.swap(mSlots);
    mSlots.assign(old.size() * 2, nullptr);
    mCount = 0;
    for (const SpatialNode* node : old) {
      if (node != nullptr) insert(node);
    }
  }

  std::vector<const SpatialNode*> mSlots;
  std::size_t mCount = 0;
};

struct WalkItem {
  SpatialNode* node;
  int depth;
};

// SetObstacleMarkOnSubtree overwrites seen and stack but leaves group alone, which lets
// ComputeObstacleClearance iterate over group while it calls that walk.
struct ClearanceScratch {
  NodeSet seen;
  std::vector<WalkItem> stack;
  std::vector<SpatialNode*> group;
};

ClearanceScratch& scratch() {
  thread_local ClearanceScratch s;
  return s;
}

bool isMovableObstacle(const SpatialNode& node) {
  if (!node.isMovableObject() || node.transform() == nullptr || !node.isVisible()) return false;
  const AnchorPointSet* set = AnchorPointSetOf(&node);
  return set != nullptr && set->isObstacle();
}

bool isMarked(const SpatialNode& node) { return (node.drawState() & SpatialNode::kDrawStateMarked) != 0; }

// Combining the node's matrix with parentToLocal puts boxes of different nodes on the same axes,
// so they can be compared directly. The node must have a transform.
void boxInFrame(SpatialNode& node, const Matrix4& parentToLocal, BoundingBox* out) {
  BoundingBox box;
  node.GetBoundingBox(GroupComponent::kBoxWithoutNonObstacles, &box);
  Matrix4 m;
  m.SetProduct(node.transform()->GetMatrix(), parentToLocal);
  TransformBox(box, m, out);
}

}  // namespace

// Grows out without clearing it, so repeated calls can gather several boxes. The transform is used
// only when the node has one too; without a node transform the corners are added unmapped.
void AddTransformedBoxCorners(const BoundingBox& box, const SpatialNode* node, BoundingBox* out,
                              const Transform* transform) {
  if (box.IsEmpty()) return;
  const Transform* from = node != nullptr ? node->transform() : nullptr;
  for (int i = 0; i < 8; ++i) {
    Vector3 corner;
    box.GetCorner(i, &corner);
    Vector3 mapped = corner;
    if (transform != nullptr && from != nullptr) {
      transform->MapPointFrom(corner, *from, &mapped);
    } else if (from != nullptr) {
      mapped.TransformPoint(from->GetMatrix());
    }
    out->AddPoint(mapped);
  }
}

void TransformBox(const BoundingBox& box, const Matrix4& matrix, BoundingBox* out) {
  // The result is built in a local, so out may be the same object as box.
  BoundingBox result;
  result.SetEmpty();
  if (!box.IsEmpty()) {
    for (int i = 0; i < 8; ++i) {
      Vector3 corner;
      box.GetCorner(i, &corner);
      corner.TransformPoint(matrix);
      result.AddPoint(corner);
    }
  }
  *out = result;
}

void BoundingSphereOfBox(const BoundingBox* box, const Transform* transform, BoundingSphere* out) {
  if (box == nullptr || box->IsEmpty()) {
    out->Clear();
    return;
  }
  Vector3 corners[8];
  box->GetCorners(corners);
  if (transform != nullptr) {
    for (Vector3& c : corners) transform->TransformPoint(&c);
  }
  // Corners 0 and 7 are taken as opposite ends of a diagonal, whose midpoint is the centre. The
  // farthest corner then sets the radius: an unmapped box of 2 x 2 x 2 gives a squared radius of
  // 3.
  out->centre = corners[0].plus(corners[7]).times(0.5f);
  float r2 = 0.0f;
  for (const Vector3& c : corners) r2 = std::max(r2, c.minus(out->centre).LengthSquared());
  out->radiusSquared = r2;
  out->radius = std::sqrt(r2);
}

bool FindOverlappingBox(const BoundingBox& box, const std::vector<BoundingBox>& boxes, float factor, int* outIndex) {
  Vector3 size;
  box.GetSize(&size);
  // The threshold comes from the tested box alone, not from the candidates: a size of 4 x 2 x 1
  // with factor 0.25 passes 1 to OverlapsBy.
  const float m = std::max(size.x, std::max(size.y, size.z));
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (box.OverlapsBy(boxes[i], m * factor)) {
      *outIndex = static_cast<int>(i);
      return true;
    }
  }
  *outIndex = -1;
  return false;
}

// The pivot is the position of node B, and the rotation is taken between the directions from there
// to the two attach points. Out stays the identity when either node lacks a transform.
void RotationBetweenAttachPoints(const Vector3& pointA, const SpatialNode& nodeA, const Vector3& pointB,
                                 const SpatialNode& nodeB, Rotation* out) {
  out->setIdentity();
  const Matrix4* ma = matrixOf(&nodeA);
  const Matrix4* mb = matrixOf(&nodeB);
  if (ma == nullptr || mb == nullptr) return;
  Vector3 a = pointA;
  a.TransformPoint(*ma);
  Vector3 b = pointB;
  b.TransformPoint(*mb);
  const Vector3& p = nodeB.transform()->GetPosition();
  // No turn is needed when the points already meet, and no direction exists when either point lies
  // on the pivot. pointB is tested in local space, where zero means the origin of node B.
  if (nearZero(a.minus(b)) || nearZero(pointB) || nearZero(a.minus(p))) return;
  out->SetBetweenVectors(b.minus(p), a.minus(p));
}

bool PushPointOutOfBox(const BoundingBox& box, const Transform& transform, const Vector3& point, float radius,
                       Vector3* outPoint, Vector3* outPush) {
  if (box.IsEmpty()) return false;
  Vector3 c;
  box.GetCenter(&c);
  transform.TransformPoint(&c);
  Vector3 h;
  box.GetSize(&h);
  h.MultiplyComponents(transform.GetScale());
  // Mirroring scales are negative, so the half extents need their absolute value to keep the range
  // tests valid.
  h = {std::fabs(h.x) * 0.5f, std::fabs(h.y) * 0.5f, std::fabs(h.z) * 0.5f};
  Vector3 d;
  // Only the rotation is undone here. The scale is already in h, so d and the radius stay in the
  // same units as the point.
  transform.rotation().InverseTransformVector(point.minus(c), &d);
  Vector3 output;
  Vector3 push;
  if (d.IsBetween(h.negated(), h)) {
    // The nearest face is coded as 2 * axis for the plus side and one more for the minus side. On
    // a tie the strict comparison keeps the face tried first.
    int best = 0;
    float bestDistance = kNoLimit;
    for (int k = 0; k < 3; ++k) {
      const float plus = h[k] - d[k];
      const float minus = d[k] + h[k];
      if (plus < bestDistance) {
        bestDistance = plus;
        best = 2 * k;
      }
      if (minus < bestDistance) {
        bestDistance = minus;
        best = 2 * k + 1;
      }
    }
    const int k = best / 2;
    const float sign = best % 2 == 0 ? 1.0f : -1.0f;
    output = d;
    // With h = (2, 1, 1), d = (1.5, 0, 0) and radius 0.25, the plus x face is nearest at 0.5. The
    // output x becomes 2.25 and the push x -0.75, so output equals d minus push on that axis.
    output[k] = sign * (h[k] + radius);
    push[k] = -sign * (bestDistance + radius);
  } else {
    if (radius <= 0.0f) return false;
    // q is the point of the box closest to d. With h.x = 2, d = (3, 0, 0) and radius 1.5 the gap
    // is 1, so the push points along minus x with length 0.5.
    const Vector3 q{std::clamp(d.x, -h.x, h.x), std::clamp(d.y, -h.y, h.y), std::clamp(d.z, -h.z, h.z)};
    const float gap2 = d.minus(q).LengthSquared();
    if (gap2 >= radius * radius) return false;
    output = q;
    push = q.minus(d);
    push.SetLength(radius - std::sqrt(gap2));
  }
  transform.rotation().TransformVector(output, outPoint);
  outPoint->Add(c);
  transform.rotation().TransformVector(push, outPush);
  return true;
}

// The sign is that of a move of B. If a.max.x is 4 and b.min.x is 3, B has to go +1 on x, provided
// no other direction is shorter. Negative depths are skipped, so callers should test for overlap
// first, as TransformedBoxesOverlap does.
Vector3 BoxSeparation(const BoundingBox& a, const BoundingBox& b) {
  Vector3 result;
  if (a.IsEmpty() || b.IsEmpty()) return result;
  int bestAxis = -1;
  float best = kNoLimit;
  float bestSigned = 0.0f;
  for (int k = 0; k < 3; ++k) {
    const float plus = a.max[k] - b.min[k];
    const float minus = b.max[k] - a.min[k];
    if (plus >= 0.0f && plus < best) {
      best = plus;
      bestSigned = plus;
      bestAxis = k;
    }
    if (minus >= 0.0f && minus < best) {
      best = minus;
      bestSigned = -minus;
      bestAxis = k;
    }
  }
  if (bestAxis >= 0) result[bestAxis] = bestSigned;
  return result;
}

bool TransformedBoxesOverlap(const BoundingBox& a, const SpatialNode& nodeA, const BoundingBox& b,
                             const Transform& transformB, Vector3* outSeparation) {
  const Matrix4* ma = matrixOf(&nodeA);
  if (ma == nullptr) return false;
  BoundingBox p;
  BoundingBox q;
  TransformBox(a, *ma, &p);
  TransformBox(b, transformB.GetMatrix(), &q);
  if (!p.Overlaps(q)) return false;
  *outSeparation = BoxSeparation(p, q);
  return true;
}

namespace {

// Follows dependants of the node's transform to the transform each constraint drives, and takes
// that transform's first user as the object moved. The depth check bounds the recursion along long
// chains.
void collectConstrained(SpatialNode* node, std::vector<SpatialNode*>* out, int depth) {
  const Transform* own = node->transform();
  if (own == nullptr || depth > SpatialNode::kMaxHolderDepth) return;
  const bool isGroup = node->IsShapeGroup();
  // The constraints that follow the node read its transform.
  for (int i = 0; i < own->inputDependantCount(); ++i) {
    SceneNode* dependant = own->inputDependantAt(i);
    if (dependant == nullptr || !dependant->IsKindOf(kClassConstraint) || !dependant->isActive()) continue;
    auto* constraint = static_cast<Constraint*>(dependant);
    Transform* driven = constraint->GetDrivenTransform();
    if (driven == nullptr || driven == own || driven->userCount() == 0) continue;
    ObjectBase* first = driven->userAt(0);
    if (first == nullptr || !first->IsSpatialNode()) continue;
    auto* p = static_cast<SpatialNode*>(first);
    // A member held by the group already moves with it, so it is not gathered separately.
    if (isGroup && p->IsHeldBy(node)) continue;
    ValueVariant freedom;
    if (constraint->GetTranslationFreedom(&freedom) >= kFreedomFree) continue;
    // Objects found earlier are not entered again, which keeps constraints that share a target
    // from repeating it.
    if (p == node || std::find(out->begin(), out->end(), p) != out->end()) continue;
    out->push_back(p);
    collectConstrained(p, out, depth + 1);
  }
}

}  // namespace

void CollectConstrainedObjects(SpatialNode* node, std::vector<SpatialNode*>* out) {
  if (node != nullptr) collectConstrained(node, out, 0);
}

void SetObstacleMarkOnSubtree(SpatialNode* node, bool marked) {
  if (node == nullptr) return;
  ClearanceScratch& s = scratch();
  s.seen.Reset(16);
  s.stack.clear();
  s.stack.push_back({node, 0});
  while (!s.stack.empty()) {
    const WalkItem item = s.stack.back();
    s.stack.pop_back();
    if (!s.seen.Insert(item.node)) continue;
    // The qualified call bypasses any override of SetMarked, since this loop does the descent
    // itself.
    item.node->SpatialNode::SetMarked(marked);
    const ShapeGroup* group = ShapeGroup::asShapeGroup(item.node);
    if (group == nullptr || item.depth >= GroupComponent::kMaxGroupDepth) continue;
    for (int i = 0; i < group->childCount(); ++i) {
      if (SpatialNode* child = group->childAt(i)) s.stack.push_back({child, item.depth + 1});
    }
  }
}

bool ComputeObstacleClearance(SpatialNode* node, const PointerArray& objects, float margin, Vector3* outMinus,
                              Vector3* outPlus) {
  *outMinus = {kNoLimit, kNoLimit, kNoLimit};
  *outPlus = {kNoLimit, kNoLimit, kNoLimit};
  if (node == nullptr || !isMovableObstacle(*node)) return false;
  const Transform& own = *node->transform();
  const Vector3& scale = own.GetScale();
  Vector3 h;
  for (int k = 0; k < 3; ++k) {
    // The margin is converted to local units to match the boxes: 0.1 under a scale of 2 becomes
    // 0.05.
    h[k] = scale[k] != 0.0f ? std::fabs(margin / scale[k]) : kNoLimit;
  }

  auto spatialAt = [&objects](int i) -> SpatialNode* {
    ObjectBase* object = objects.getAs<ObjectBase>(i);
    return object != nullptr && object->IsSpatialNode() ? static_cast<SpatialNode*>(object) : nullptr;
  };
  // Marking must finish for the whole list before the next pass, which looks for marked holders
  // and unmarks the objects beneath them. That leaves the outermost obstacles.
  for (int i = 0; i < objects.count(); ++i) {
    if (SpatialNode* object = spatialAt(i)) SetObstacleMarkOnSubtree(object, isMovableObstacle(*object));
  }
  for (int i = 0; i < objects.count(); ++i) {
    SpatialNode* object = spatialAt(i);
    if (object != nullptr && isMarked(*object) && object->HasMarkedHolder()) SetObstacleMarkOnSubtree(object, false);
  }
  std::vector<SpatialNode*>& group = scratch().group;
  group.clear();
  CollectConstrainedObjects(node, &group);
  group.push_back(node);
  // The node and what moves with it must not block their own travel.
  for (SpatialNode* member : group) SetObstacleMarkOnSubtree(member, false);

  const Matrix4& parentToLocal = own.GetInverseMatrix();
  for (SpatialNode* member : group) {
    if (!isMovableObstacle(*member)) continue;
    BoundingBox b;
    boxInFrame(*member, parentToLocal, &b);
    if (b.IsEmpty()) continue;
    Vector3 lowLimit{-kNoLimit, -kNoLimit, -kNoLimit};
    Vector3 highLimit{kNoLimit, kNoLimit, kNoLimit};
    for (int i = 0; i < objects.count(); ++i) {
      SpatialNode* obstacle = spatialAt(i);
      if (obstacle == nullptr || !isMarked(*obstacle)) continue;
      BoundingBox q;
      boxInFrame(*obstacle, parentToLocal, &q);
      if (q.IsEmpty()) continue;
      bool overlaps[3];
      // The margin shrinks the moving box, so contact no deeper than h does not count as overlap
      // on that axis.
      for (int k = 0; k < 3; ++k) overlaps[k] = q.max[k] > b.min[k] + h[k] && q.min[k] < b.max[k] - h[k];
      for (int k = 0; k < 3; ++k) {
        // An obstacle limits axis k only if the boxes overlap on the other two axes and are apart
        // on k; otherwise a straight move along k would not meet it.
        if (overlaps[k] || !overlaps[(k + 1) % 3] || !overlaps[(k + 2) % 3]) continue;
        if (b.min[k] + h[k] > q.max[k]) {
          // Clamping to b.min keeps the room from going negative when the obstacle reaches into
          // the margin. With b.min = 0 and h = 0.1, a q.max of 0.05 gives room 0, while -3 gives 3
          // before scaling.
          lowLimit[k] = std::max(lowLimit[k], std::min(b.min[k], q.max[k]));
        } else if (q.min[k] > b.max[k] - h[k]) {
          highLimit[k] = std::min(highLimit[k], std::max(b.max[k], q.min[k]));
        }
      }
    }
    // The tightest member decides for the whole group. Multiplying by the scale returns local
    // distances to parent units, so a local gap of 3 under scale 2 becomes 6.
    for (int k = 0; k < 3; ++k) {
      const float s = std::fabs(scale[k]);
      if (highLimit[k] < kNoLimit) (*outPlus)[k] = std::min((*outPlus)[k], s * (highLimit[k] - b.max[k]));
      if (lowLimit[k] > -kNoLimit) (*outMinus)[k] = std::min((*outMinus)[k], s * (b.min[k] - lowLimit[k]));
    }
  }
  // The marks are only working state of this query and must not outlive it.
  for (int i = 0; i < objects.count(); ++i) {
    if (SpatialNode* object = spatialAt(i)) SetObstacleMarkOnSubtree(object, false);
  }
  return true;
}

}  // namespace kestrane
