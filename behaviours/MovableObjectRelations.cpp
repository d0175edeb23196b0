/*
 * Answers questions about a Transform by walking its output dependants and, one step further, the
 * writers of those nodes: which node drives it, which joints and constraints act on it and what
 * freedom they leave. Two operations change state along these links: one moves the snapshot to the
 * driving node, the other renews the pair offsets of a group's members. The last functions climb
 * the holder chain instead, to tell which movable objects lie inside others. No state is kept
 * between calls, so each answer reflects the links as they stand.
 */
#include "behaviours/MovableObjectRelations.h"

#include "behaviours/BasicPairConstraint.h"
#include "behaviours/Constraint.h"
#include "core/BoundingBox.h"
#include "core/ClassCode.h"
#include "core/Matrix4.h"
#include "core/PointerArray.h"
#include "scene/MeshNode.h"
#include "scene/MovableObjectNode.h"
#include "scene/ShapeGroup.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "scene/VertexGeometry.h"

#include <algorithm>

namespace kestrane {

namespace {

// The node must be a transform node or a movable object node, because the second cast is made
// without a test. The caller's filter ensures this.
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

// Leaves the snapshot with the node of highest evaluation order; among equal orders the first
// found wins. With nodes of order 100 (holding the snapshot), 500 and an excluded 10000, the first
// discards its snapshot and the 500 node takes one.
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
    // This test follows the holder search so that an excluded node is still found as the holder
    // and gives up its snapshot, though it cannot become the driver.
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
  // Reached with null when no candidate but the excluded node remains: the old snapshot is gone
  // and no node takes a new one.
  if (driver == nullptr) return;
  if (driver->IsKindOf(kClassTransformNode)) {
    static_cast<TransformNode*>(driver)->captureSnapshotIfNone();
  } else {
    static_cast<MovableObjectNode*>(driver)->TakeSnapshot();
  }
}

}  // namespace kestrane

namespace kestrane {

namespace {

template <typename Visit>
void forEachTransformNode(const Transform* transform, Visit visit) {
  if (transform == nullptr) return;
  for (int i = 0; i < transform->outputDependantCount(); ++i) {
    SceneNode* node = transform->outputDependantAt(i);
    if (node != nullptr && node->IsKindOf(kClassTransformNode)) visit(static_cast<TransformNode*>(node));
  }
}

// The writers of each transform node of the transform that are of the kind.
template <typename Visit>
void forEachWriterOfKind(const Transform* transform, ClassCode kind, Visit visit) {
  // A writer attached to several transform nodes of the same transform is visited once for each of
  // them, so callers that collect writers must drop duplicates themselves.
  forEachTransformNode(transform, [&](TransformNode* node) {
    for (int i = 0; i < node->outputDependantCount(); ++i) {
      SceneNode* writer = node->outputDependantAt(i);
      if (writer != nullptr && writer->IsKindOf(kind)) visit(writer);
    }
  });
}

// Accepts null so that the result of FindTransformNodeByOrder can be passed in directly.
SceneNode* writerOfKind(const TransformNode* node, ClassCode kind) {
  if (node == nullptr) return nullptr;
  for (int i = 0; i < node->outputDependantCount(); ++i) {
    SceneNode* writer = node->outputDependantAt(i);
    if (writer != nullptr && writer->IsKindOf(kind)) return writer;
  }
  return nullptr;
}

// Lets a single answer decide. Inactive constraints are not asked, and one that leaves its value
// empty does not count, whatever code it returns. A second answer cancels the first even if both
// agree: fixed from one and one axis from another give kFreedomFree with an empty value, the same
// result as no answer at all.
template <typename Ask>
int queryFreedom(const Transform* transform, ValueVariant* out, Ask ask) {
  out->SetType(ValueType::kNone);
  int code = kFreedomFree;
  bool found = false;
  bool twice = false;
  forEachWriterOfKind(transform, kClassConstraint, [&](SceneNode* writer) {
    if (twice || !writer->isActive()) return;
    ValueVariant value;
    const int answer = ask(static_cast<Constraint*>(writer), &value);
    if (value.isNone()) return;
    if (found) {
      twice = true;
      return;
    }
    found = true;
    code = answer;
    *out = value;
  });
  if (twice) {
    out->SetType(ValueType::kNone);
    return kFreedomFree;
  }
  return code;
}

Vector3 toLocalPoint(const Transform& t, const Vector3& p) {
  Vector3 out;
  t.ParentToLocalPoint(p, &out);
  return out;
}

// Only the rotation is undone: a direction has no position, and undoing the scale would alter its
// length.
Vector3 toLocalDirection(const Transform& t, const Vector3& v) {
  Vector3 out;
  t.rotation().InverseTransformVector(v, &out);
  return out;
}

// A zero divisor gives the largest finite float with the sign of a, and 0 / 0 gives the positive
// one, so that no infinity or NaN arises from it.
float divideOrLimit(float a, float b) {
  if (b != 0.0f) return a / b;
  return a < 0.0f ? -3.4028235e38f : 3.4028235e38f;
}

}  // namespace

void CollectObjectParts(ObjectBase* object, std::vector<ObjectBase*>* out) {
  if (object == nullptr) return;
  // These four kinds enter the list only as parts of a spatial node, further down.
  if (!object->IsKindOf(kClassVertexGeometry) && !object->IsKindOf(kClassTransform) &&
      !object->IsKindOf(kClassTransformNode) && !object->IsKindOf(kClassMovableObjectNode)) {
    out->push_back(object);
  }
  if (!object->IsSpatialNode()) return;
  auto* node = static_cast<SpatialNode*>(object);
  if (node->IsMeshNode()) {
    // Parts are appended without a duplicate check, so a geometry shared by two nodes is listed
    // twice when both are collected into the same list.
    if (VertexGeometry* geometry = static_cast<MeshNode*>(node)->geometry()) out->push_back(geometry);
  }
  Transform* transform = node->transform();
  if (transform == nullptr) return;
  out->push_back(transform);
  forEachTransformNode(transform, [out](TransformNode* t) { out->push_back(t); });
  for (int i = 0; i < transform->outputDependantCount(); ++i) {
    SceneNode* dependant = transform->outputDependantAt(i);
    if (dependant != nullptr && dependant->IsKindOf(kClassMovableObjectNode)) {
      // Only the first movable object node is taken, whereas all the transform nodes are.
      out->push_back(dependant);
      break;
    }
  }
}

// The second order is searched whenever the first gives no path motion, be it that the node is
// missing or that its writers are of other kinds.
SceneNode* FindPathMotion(const Transform* transform) {
  SceneNode* first = writerOfKind(FindTransformNodeByOrder(transform, kOrderPathFirst), kClassPathMotion);
  if (first != nullptr) return first;
  return writerOfKind(FindTransformNodeByOrder(transform, kOrderStickyAndPath), kClassPathMotion);
}

void CollectJoints(const Transform* transform, std::vector<SceneNode*>* out) {
  forEachWriterOfKind(transform, kClassJoint, [out](SceneNode* joint) {
    // The search covers the whole list, so entries from earlier calls are not repeated either.
    if (std::find(out->begin(), out->end(), joint) == out->end()) out->push_back(joint);
  });
}

void CollectStickyConstraints(const Transform* transform, std::vector<Constraint*>* out) {
  forEachWriterOfKind(transform, kClassConstraint, [out](SceneNode* writer) {
    auto* constraint = static_cast<Constraint*>(writer);
    if (constraint->isSticky() && std::find(out->begin(), out->end(), constraint) == out->end()) {
      out->push_back(constraint);
    }
  });
}

// Turns the constraint's answer into the transform's own frame. A fixed rotation becomes the turn
// still needed from the present one: with the transform at 30 degrees about z and an answer of 90
// degrees about z, the result is 60 degrees. An axis is only rotated back, and other combinations
// of code and value pass through unchanged.
int QueryRotationFreedom(const Transform* transform, ValueVariant* out) {
  const int code = queryFreedom(transform, out, [](Constraint* c, ValueVariant* v) { return c->GetRotationFreedom(v); });
  if (transform == nullptr || out->isNone()) return code;
  if (code == kFreedomFixed && out->type() == ValueType::kRotation) {
    Rotation inverse;
    inverse.SetInverse(transform->rotation());
    Rotation local;
    local.SetProduct(inverse, out->rotation());
    out->SetRotation(local);
  } else if (code == kFreedomOneAxis && out->type() == ValueType::kVector3) {
    out->SetVector3(toLocalDirection(*transform, out->asVector3()));
  }
  return code;
}

// Works like QueryRotationFreedom, but a fixed answer is a point and takes the full mapping,
// position included, while an axis takes the rotation alone.
int QueryTranslationFreedom(const Transform* transform, ValueVariant* out) {
  const int code =
      queryFreedom(transform, out, [](Constraint* c, ValueVariant* v) { return c->GetTranslationFreedom(v); });
  if (transform == nullptr || out->isNone()) return code;
  if (code == kFreedomFixed && out->type() == ValueType::kVector3) {
    out->SetVector3(toLocalPoint(*transform, out->asVector3()));
  } else if (code == kFreedomOneAxis && out->type() == ValueType::kVector3) {
    out->SetVector3(toLocalDirection(*transform, out->asVector3()));
  } else if (code == kFreedomSegment || code == kFreedomFree) {
    // The two points come as a box's corners or as a two-point list.
    Vector3 ends[2];
    if (out->type() == ValueType::kBox) {
      const BoundingBox answered = out->asBox();
      ends[0] = answered.min;
      ends[1] = answered.max;
    } else if (out->pointCount() >= 2) {
      ends[0] = out->points()[0];
      ends[1] = out->points()[1];
    } else {
      // With fewer than two points there is no segment to map, so the answer stays as the
      // constraint gave it.
      return code;
    }
    BoundingBox box;
    // The box is rebuilt from the mapped points because a rotation can swap their order on an
    // axis. For a transform at the origin turned 180 degrees about z, the ends (0, 0, 0) and (2,
    // 0, 0) give a box from x = -2 to 0. Which end was which is lost.
    box.SetEmpty();
    box.AddPoint(toLocalPoint(*transform, ends[0]));
    box.AddPoint(toLocalPoint(*transform, ends[1]));
    out->setBox(box);
  }
  return code;
}

// Renews the offsets that tie group members to their group, measured from the placement passed in
// and not from the one the transform holds. Only the transform's first user is considered. For a
// group placed at (5, 0, 0) without rotation or scaling, a member at (7, 0, 0) gets the offset (2,
// 0, 0).
void PropagateGroupTransform(const Transform* transform, const Vector3& position, const Rotation& rotation,
                             const Vector3& scale, PropertyId id) {
  if (transform == nullptr || transform->userCount() == 0) return;
  ObjectBase* first = transform->userAt(0);
  if (first == nullptr || !first->IsSpatialNode()) return;
  auto* node = static_cast<SpatialNode*>(first);
  const ShapeGroup* group = ShapeGroup::asShapeGroup(node);
  if (group == nullptr || node->IsSettingsGroup()) return;
  Matrix4 toGroup;
  toGroup.ComposeInverse(position, rotation, scale);
  // 20002013 sets both flags. The position offset is renewed for every id, because it depends on
  // the group's position, rotation and scale alike.
  const bool orientation = id == 20002004 || id == 20002010 || id == 20002013;
  const bool scaling = id == 20002005 || id == 20002011 || id == 20002013;
  Rotation inverse;
  inverse.SetInverse(rotation);
  for (int i = 0; i < group->childCount(); ++i) {
    const SpatialNode* member = group->childAt(i);
    const Transform* own = member != nullptr ? member->transform() : nullptr;
    BasicPairConstraint* pair = FindBasicPairConstraint(own);
    if (pair == nullptr) continue;
    Vector3 offset;
    offset.SetTransformedPoint(own->GetPosition(), toGroup);
    pair->setPositionOffset(offset);
    if (orientation) {
      Rotation relative;
      // The group's inverse must be the left factor, as rotations do not commute; RelativeRotation
      // keeps the same order.
      relative.SetProduct(inverse, own->rotation());
      pair->setOrientationOffset(relative);
    }
    if (scaling) {
      const Vector3& s = own->GetScale();
      // A member scale of 3 in a group scale of 2 gives 1.5. The clamp that follows keeps each
      // component from ending up at or near zero.
      Vector3 relative{divideOrLimit(s.x, scale.x), divideOrLimit(s.y, scale.y), divideOrLimit(s.z, scale.z)};
      relative.ClampAwayFromZero(0.01f);
      pair->setScaleOffset(relative);
    }
  }
}

// Without a transform the rotation is handed on as it is, as though the node's own were the
// identity.
void RelativeRotation(const SpatialNode* node, const Rotation& rotation, Rotation* out) {
  const Transform* t = node != nullptr ? node->transform() : nullptr;
  if (t == nullptr) {
    out->Assign(rotation);
    return;
  }
  Rotation inverse;
  inverse.SetInverse(t->rotation());
  out->SetProduct(inverse, rotation);
}

// Returns the nearest movable object above the node, following first holders only. A holder that
// is not a spatial node ends the search, as does coming back to the node itself; the depth limit
// catches cycles that bypass it.
SpatialNode* FindMovableAncestor(const SpatialNode* node) {
  const ObjectBase* holder = node != nullptr ? node->firstHolder() : nullptr;
  for (int depth = 0; holder != nullptr && depth <= SpatialNode::kMaxHolderDepth; ++depth) {
    if (!holder->IsSpatialNode() || holder == node) return nullptr;
    auto* p = const_cast<SpatialNode*>(static_cast<const SpatialNode*>(holder));
    if (p->isMovableObject()) return p;
    holder = p->firstHolder();
  }
  return nullptr;
}

// Unlike FindMovableAncestor, this climbs past other movable objects, so p may be several levels
// up. q itself need not be movable, and a node does not count as its own ancestor.
bool IsMovableAncestorOf(const SpatialNode* p, const SpatialNode* q) {
  if (p == nullptr || q == nullptr || p == q || !p->IsShapeGroup() || !p->isMovableObject()) return false;
  const ObjectBase* holder = q->firstHolder();
  for (int depth = 0; holder != nullptr && depth <= SpatialNode::kMaxHolderDepth; ++depth) {
    if (holder == p) return true;
    if (!holder->IsSpatialNode() || holder == q) return false;
    holder = static_cast<const SpatialNode*>(holder)->firstHolder();
  }
  return false;
}

void CollectTopLevelMovables(const PointerArray& objects, std::vector<SpatialNode*>* out) {
  for (int i = 0; i < objects.count(); ++i) {
    auto* object = objects.getAs<ObjectBase>(i);
    if (object == nullptr || !object->IsSpatialNode()) continue;
    auto* node = static_cast<SpatialNode*>(object);
    // The ancestor counts whether or not it is among the objects: a list holding only a movable
    // child of a movable group yields nothing.
    if (node->isMovableObject() && FindMovableAncestor(node) == nullptr) out->push_back(node);
  }
}

}  // namespace kestrane
