#include "scene/GroupComponent.h"

#include "scene/Shape.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"

#include <algorithm>
#include <vector>

namespace kestrane {

namespace {

GroupComponent& asComponent(ObjectBase& object) { return static_cast<GroupComponent&>(object); }

void addToEntry(IntArray* table, int index, int n) {
  const std::int64_t value = static_cast<std::int64_t>(table->get(index)) + n;
  table->set(index, static_cast<IntArray::Element>(value));
}

}  // namespace

const PropertyDescriptor GroupComponent::kProperties[] = {
    {kPropertyGroupVertexTotal, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asComponent(o).GetVertexTotal());
       return kOk;
     },
     nullptr},
    {kPropertyGroupTriangleTotal, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asComponent(o).triangleTotal());
       return kOk;
     },
     nullptr},
    {kPropertyGroupQuadTotal, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asComponent(o).quadTotal());
       return kOk;
     },
     nullptr},
};

const PropertyDescriptor* GroupComponent::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return ResourceBase::findProperty(id);
}

GroupComponent::GroupComponent() = default;

GroupComponent::~GroupComponent() { GroupComponent::Detach(); }

bool GroupComponent::IsKindOf(ClassCode code) const {
  return code == kClassGroupComponent || ResourceBase::IsKindOf(code);
}

void GroupComponent::Detach() {
  mGroup = nullptr;
  ResourceBase::Detach();
}

bool GroupComponent::IsPropertyWritable(PropertyId id) const {
  if (id >= kPropertyGroupVertexTotal && id <= kPropertyGroupQuadTotal) return false;
  return ResourceBase::IsPropertyWritable(id);
}

// --- the group ------------------------------------------------------------------------------

void GroupComponent::SetGroup(ComponentGroup* group) {
  if (group == nullptr) {
    mGroup = nullptr;
    (void)RemoveUserAt(0);
    return;
  }
  mGroup = group;
  (void)AddUser(group->componentGroupNode(), nullptr);
}

int GroupComponent::entryAt(int index) const {
  if (index < 0 || index >= mVertexIndexTable.count()) return -1;
  return static_cast<int>(mVertexIndexTable.get(index));
}

int GroupComponent::GetVertexTotal() const {
  if (mVertexIndexTable.empty()) return 0;
  return entryAt(mVertexIndexTable.count() - 1) + 1;
}

int GroupComponent::vertexTotalOf(const GroupComponent* component) const {
  return component != nullptr ? component->GetVertexTotal() : 0;
}

int GroupComponent::ChildVertexCount(int index) const {
  if (mGroup == nullptr) return 0;
  SpatialNode* child = mGroup->componentChildAt(index);
  if (child == nullptr) return 0;
  if (child->IsShapeGroup()) return vertexTotalOf(mGroup->componentOfChild(index));
  if (!child->IsMeshNode()) return 0;
  VertexGeometry* geometry = mGroup->geometryOfChild(index);
  // A geometry drawn by several mesh nodes is numbered once, at its first holder.
  if (geometry == nullptr || geometry->userAt(0) != child) return 0;
  geometry->BeginChange(change::kCounts);
  const int n = geometry->vertexCount();
  geometry->EndChange();
  return n;
}

// --- the running table ----------------------------------------------------------------------

void GroupComponent::AppendChildEntry(int n) {
  const int count = mVertexIndexTable.count();
  const std::int64_t value = count == 0 ? static_cast<std::int64_t>(n) - 1
                                        : static_cast<std::int64_t>(mVertexIndexTable.get(count - 1)) + n;
  mVertexIndexTable.append(static_cast<IntArray::Element>(value));
}

void GroupComponent::InsertChildEntry(int n, int index) {
  index = std::clamp(index, 0, mVertexIndexTable.count());
  const IntArray::Element before = index == 0 ? -1 : mVertexIndexTable.get(index - 1);
  if (!mVertexIndexTable.InsertSlots(1, index)) return;
  mVertexIndexTable.set(index, before);
  ShiftEntriesUp(index, n);
}

void GroupComponent::RemoveChildEntry(int index) {
  if (index < 0 || index >= mVertexIndexTable.count()) return;
  const std::int64_t k = index == 0 ? mVertexIndexTable.get(0) + 1
                                    : mVertexIndexTable.get(index) - mVertexIndexTable.get(index - 1);
  for (int i = index + 1; i < mVertexIndexTable.count(); ++i) {
    mVertexIndexTable.set(i, static_cast<IntArray::Element>(mVertexIndexTable.get(i) - k));
  }
  mVertexIndexTable.RemoveAt(index);
}

void GroupComponent::ShiftEntriesUp(int from, int n) {
  for (int i = std::max(from, 0); i < mVertexIndexTable.count(); ++i) addToEntry(&mVertexIndexTable, i, n);
}

void GroupComponent::ShiftEntriesDown(int from, int n) {
  for (int i = std::max(from, 0); i < mVertexIndexTable.count(); ++i) addToEntry(&mVertexIndexTable, i, -n);
}

void GroupComponent::RecomputeEntries() { recompute(0); }

void GroupComponent::recompute(int depth) {
  if (mGroup == nullptr || depth > kMaxGroupDepth) return;
  const int n = std::min(mGroup->componentChildCount(), mVertexIndexTable.count());
  std::int64_t running = -1;
  for (int i = 0; i < n; ++i) {
    SpatialNode* child = mGroup->componentChildAt(i);
    if (child != nullptr && child->IsShapeGroup()) {
      if (GroupComponent* inner = mGroup->componentOfChild(i); inner != nullptr && inner != this) {
        inner->recompute(depth + 1);
      }
    }
    running += ChildVertexCount(i);
    mVertexIndexTable.set(i, static_cast<IntArray::Element>(running));
  }
}

// --- totals ------------------------------------------------------------------------------------

int GroupComponent::triangleTotal() { return faceTotal(false, 0); }

int GroupComponent::quadTotal() { return faceTotal(true, 0); }

int GroupComponent::faceTotal(bool quads, int depth) {
  if (mGroup == nullptr || depth > kMaxGroupDepth) return 0;
  std::int64_t total = 0;
  for (int i = 0; i < mGroup->componentChildCount(); ++i) {
    SpatialNode* child = mGroup->componentChildAt(i);
    if (child == nullptr) continue;
    if (child->IsShapeGroup()) {
      GroupComponent* inner = mGroup->componentOfChild(i);
      if (inner != nullptr && inner != this) total += inner->faceTotal(quads, depth + 1);
    } else if (child->IsMeshNode()) {
      VertexGeometry* geometry = mGroup->geometryOfChild(i);
      if (geometry == nullptr || !geometry->IsKindOf(kClassShape)) continue;
      auto* shape = static_cast<Shape*>(geometry);
      // A shape whose parameters changed is rebuilt first.
      shape->BeginChange(change::kCounts);
      total += quads ? shape->quadCount() : shape->triangleCount();
      shape->EndChange();
    }
  }
  return static_cast<int>(std::min<std::int64_t>(total, 0x7FFFFFFF));
}

// --- box and sphere -----------------------------------------------------------------------------

bool GroupComponent::takesPart(const SpatialNode& child) {
  return child.IsShapeGroup() || (child.IsGroupNode() && child.isVisible());
}

void GroupComponent::addChildBox(const SpatialNode& child, const BoundingBox& box, BoundingBox* out) const {
  if (box.IsEmpty()) return;
  const Transform* childTransform = child.transform();
  const Transform* groupTransform =
      mGroup != nullptr && mGroup->componentGroupNode() != nullptr ? mGroup->componentGroupNode()->transform()
                                                                   : nullptr;
  Vector3 corners[8];
  box.GetCorners(corners);
  for (Vector3& corner : corners) {
    Vector3 p = corner;
    if (groupTransform != nullptr && childTransform != nullptr) {
      groupTransform->MapPointFrom(corner, *childTransform, &p);
    } else if (childTransform != nullptr) {
      childTransform->TransformPoint(&p);
    } else if (groupTransform != nullptr) {
      groupTransform->ParentToLocalPointInPlace(&p);
    }
    out->AddPoint(p);
  }
}

const BoundingBox& GroupComponent::GetBox() {
  mBounds.SetEmpty();
  if (mGroup == nullptr) return mBounds;
  for (int i = 0; i < mGroup->componentChildCount(); ++i) {
    SpatialNode* child = mGroup->componentChildAt(i);
    if (child == nullptr || !takesPart(*child)) continue;
    if (const BoundingBox* box = child->GetLocalBoundingBox()) addChildBox(*child, *box, &mBounds);
  }
  return mBounds;
}

void GroupComponent::ComputeBoxOfKind(int kind, BoundingBox* out) {
  out->SetEmpty();
  if (mGroup == nullptr) return;
  for (int i = 0; i < mGroup->componentChildCount(); ++i) {
    SpatialNode* child = mGroup->componentChildAt(i);
    if (child == nullptr || !takesPart(*child)) continue;
    if (kind == kBoxWithoutMovable || kind == kBoxWithoutNonObstacles) {
      // Movable children count in kind 2 only as obstacles, a bit of their
      // anchor-point set; no such set exists in this build, so none is one.
      if (child->isMovableObject()) continue;
    }
    BoundingBox box;
    child->GetBoundingBox(kind, &box);
    addChildBox(*child, box, out);
  }
}

const BoundingSphere& GroupComponent::GetSphere() {
  // Children whose sphere has no radius neither move the centre nor widen it.
  std::vector<const BoundingSphere*> spheres;
  if (mGroup != nullptr) {
    for (int i = 0; i < mGroup->componentChildCount(); ++i) {
      SpatialNode* child = mGroup->componentChildAt(i);
      if (child == nullptr || !takesPart(*child)) continue;
      const BoundingSphere* sphere = child->GetExactBoundingSphere();
      if (sphere != nullptr && sphere->radius > 0.0f) spheres.push_back(sphere);
    }
  }
  Vector3 centre;
  float radius = 0.0f;
  if (!spheres.empty()) {
    for (const BoundingSphere* sphere : spheres) centre.Add(sphere->centre);
    const auto n = static_cast<float>(spheres.size());
    centre = {centre.x / n, centre.y / n, centre.z / n};
    for (const BoundingSphere* sphere : spheres) {
      radius = std::max(radius, sphere->centre.minus(centre).length() + sphere->radius);
    }
  } else {
    SpatialNode* node = mGroup != nullptr ? mGroup->componentGroupNode() : nullptr;
    centre = node != nullptr && node->transform() != nullptr ? node->transform()->GetPosition() : Vector3();
  }
  mSphere.centre = centre;
  mSphere.radius = radius;
  mSphere.radiusSquared = radius * radius;
  return mSphere;
}

}  // namespace kestrane
