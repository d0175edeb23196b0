/*
 * Numbers the vertices of a group's children in one running table and works out boxes, a sphere
 * and face totals over nested groups. The table is either edited entry by entry as children come
 * and go or rebuilt from the children's counts. Each walk over nested groups carries a stamp that
 * components remember: one reached again under the same stamp hands back its finished result, or
 * nothing while it is still busy, which both saves work on shared groups and ends cycles. Box and
 * sphere walks recurse through the child nodes, so their stamp and depth live in thread-local
 * state instead of parameters.
 */
#include "scene/GroupComponent.h"

#include "behaviours/AnchorPointSet.h"
#include "scene/Shape.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <vector>

namespace kestrane {

namespace {

GroupComponent& asComponent(ObjectBase& object) { return static_cast<GroupComponent&>(object); }

// The sum is formed in 64 bits and then narrowed to the element type; n may be negative, which is
// how ShiftEntriesDown uses it.
void addToEntry(IntArray* table, int index, int n) {
  const std::int64_t value = static_cast<std::int64_t>(table->get(index)) + n;
  table->set(index, static_cast<IntArray::Element>(value));
}

constexpr std::int64_t kMaxTotal = INT_MAX;

// Stamps are unique across all walks, so a component never takes an
// earlier walk's result for the current one's.
std::atomic<std::uint64_t> sLastStamp{0};

// The first stamp handed out is 1, so the 0 of a fresh Visit does not match a running walk.
std::uint64_t newStamp() { return ++sLastStamp; }

// A walk that runs through the children's own box or sphere operations: the
// outermost call opens it, the calls nested in it share its stamp.
struct Walk {
  std::uint64_t stamp = 0;
  int depth = 0;
};

// Each kind of walk has its own stamp and depth, so a walk of one kind started inside another
// still opens as an outermost call.
thread_local Walk tBoxWalk;
thread_local Walk tKindBoxWalk;
thread_local Walk tSphereWalk;
// The totals and the renumbering recurse on their own and pass the depth.
thread_local std::uint64_t tFaceStamp = 0;
thread_local std::uint64_t tRecomputeStamp = 0;

class WalkStep {
 public:
  // Only the outermost step draws a new stamp. The destructor lowers the depth on every return
  // path, so an early return cannot leave the next walk looking nested.
  explicit WalkStep(Walk& walk) : mWalk(walk) {
    if (mWalk.depth == 0) mWalk.stamp = newStamp();
    ++mWalk.depth;
  }
  ~WalkStep() { --mWalk.depth; }
  WalkStep(const WalkStep&) = delete;
  WalkStep& operator=(const WalkStep&) = delete;

  // 0 at the outermost call.
  [[nodiscard]] int depth() const { return mWalk.depth - 1; }
  [[nodiscard]] std::uint64_t stamp() const { return mWalk.stamp; }

 private:
  Walk& mWalk;
};

// Callers get a reference, so the answer for a busy component must be an object that outlives the
// call; the half-built member would leak a partial result.
const BoundingBox& emptyBox() {
  static const BoundingBox box;
  return box;
}

const BoundingSphere& emptySphere() {
  static const BoundingSphere sphere;
  return sphere;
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
  // The range test relies on the three ids being consecutive, with the vertex total lowest and the
  // quad total highest.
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
  // The -1 for a bad index is also a regular entry, held by leading children without vertices, so
  // it does not prove that the index was out of range.
  if (index < 0 || index >= mVertexIndexTable.count()) return -1;
  return static_cast<int>(
      std::clamp<std::int64_t>(mVertexIndexTable.get(index), INT_MIN, INT_MAX));
}

int GroupComponent::GetVertexTotal() const {
  if (mVertexIndexTable.empty()) return 0;
  // An entry may sit at the top of an int: the total saturates there.
  const std::int64_t last = mVertexIndexTable.get(mVertexIndexTable.count() - 1);
  // Entries are last indices, so an entry of 7 means 8 vertices; INT_MAX is caught before the + 1
  // could push it past an int.
  if (last >= kMaxTotal) return INT_MAX;
  if (last < INT_MIN) return INT_MIN;
  return static_cast<int>(last + 1);
}

int GroupComponent::vertexTotalOf(const GroupComponent* component) const {
  return component != nullptr ? component->GetVertexTotal() : 0;
}

int GroupComponent::ChildVertexCount(int index) const {
  if (mGroup == nullptr) return 0;
  SpatialNode* child = mGroup->componentChildAt(index);
  if (child == nullptr) return 0;
  // A nested group's count comes from its own table, not from a walk, so that table must be up to
  // date first.
  if (child->IsShapeGroup()) return vertexTotalOf(mGroup->componentOfChild(index));
  if (!child->IsMeshNode()) return 0;
  VertexGeometry* geometry = mGroup->geometryOfChild(index);
  // A geometry drawn by several mesh nodes is numbered once, at its first holder.
  if (geometry == nullptr || geometry->userAt(0) != child) return 0;
  // Opening a change on the counts lets a generated geometry with changed parameters rebuild
  // before its vertex count is read.
  geometry->BeginChange(change::kCounts);
  const int n = geometry->vertexCount();
  geometry->EndChange();
  return n;
}

// --- the running table ----------------------------------------------------------------------

void GroupComponent::AppendChildEntry(int n) {
  const int count = mVertexIndexTable.count();
  // The first entry counts on from -1: children with 4 and 3 vertices give the entries 3 and 6.
  const std::int64_t value = count == 0 ? static_cast<std::int64_t>(n) - 1
                                        : static_cast<std::int64_t>(mVertexIndexTable.get(count - 1)) + n;
  mVertexIndexTable.append(static_cast<IntArray::Element>(value));
}

void GroupComponent::InsertChildEntry(int n, int index) {
  index = std::clamp(index, 0, mVertexIndexTable.count());
  const IntArray::Element before = index == 0 ? -1 : mVertexIndexTable.get(index - 1);
  if (!mVertexIndexTable.InsertSlots(1, index)) return;
  // The new slot starts as a copy of its predecessor, then the shift adds n to it and to
  // everything after it. Inserting 2 vertices at index 1 into 3, 6 gives 3, 3, 6 and then 3, 5, 8.
  mVertexIndexTable.set(index, before);
  ShiftEntriesUp(index, n);
}

void GroupComponent::RemoveChildEntry(int index) {
  if (index < 0 || index >= mVertexIndexTable.count()) return;
  // The child's count is recovered as the difference to the entry before it. Removing index 1 from
  // 3, 5, 8 finds k = 2, lowers the last entry to 6 and leaves 3, 6.
  const std::int64_t k = index == 0 ? mVertexIndexTable.get(0) + 1
                                    : mVertexIndexTable.get(index) - mVertexIndexTable.get(index - 1);
  for (int i = index + 1; i < mVertexIndexTable.count(); ++i) {
    mVertexIndexTable.set(i, static_cast<IntArray::Element>(mVertexIndexTable.get(i) - k));
  }
  mVertexIndexTable.RemoveAt(index);
}

void GroupComponent::ShiftEntriesUp(int from, int n) {
  // A negative start means the whole table, and a start at or past the end changes nothing.
  for (int i = std::max(from, 0); i < mVertexIndexTable.count(); ++i) addToEntry(&mVertexIndexTable, i, n);
}

void GroupComponent::ShiftEntriesDown(int from, int n) {
  for (int i = std::max(from, 0); i < mVertexIndexTable.count(); ++i) addToEntry(&mVertexIndexTable, i, -n);
}

void GroupComponent::RecomputeEntries() { recompute(0); }

void GroupComponent::recompute(int depth) {
  if (depth == 0) tRecomputeStamp = newStamp();
  if (mGroup == nullptr || depth > kMaxGroupDepth) return;
  // A group shared below is renumbered once; renumbering it again would
  // give the same entries.
  if (mRecomputeVisit.stamp == tRecomputeStamp) return;
  // Stamped before descending, so a cycle that leads back here returns at once.
  mRecomputeVisit.stamp = tRecomputeStamp;
  // The table is not resized here; the smaller count keeps both the child and the entry lookups in
  // range.
  const int n = std::min(mGroup->componentChildCount(), mVertexIndexTable.count());
  std::int64_t running = -1;
  for (int i = 0; i < n; ++i) {
    SpatialNode* child = mGroup->componentChildAt(i);
    if (child != nullptr && child->IsShapeGroup()) {
      // The inner table has to be renumbered before ChildVertexCount below reads its total.
      if (GroupComponent* inner = mGroup->componentOfChild(i); inner != nullptr && inner != this) {
        inner->recompute(depth + 1);
      }
    }
    // Starting from -1, counts of 4, 0 and 3 produce 3, 3, 6: a child without vertices repeats the
    // entry before it.
    running += ChildVertexCount(i);
    mVertexIndexTable.set(i, static_cast<IntArray::Element>(running));
  }
}

// --- totals ------------------------------------------------------------------------------------

int GroupComponent::triangleTotal() { return static_cast<int>(faceTotal(false, 0)); }

// The cast cannot lose anything, since faceTotal caps its sum at INT_MAX.
int GroupComponent::quadTotal() { return static_cast<int>(faceTotal(true, 0)); }

std::int64_t GroupComponent::faceTotal(bool quads, int depth) {
  if (depth == 0) tFaceStamp = newStamp();
  if (mGroup == nullptr || depth > kMaxGroupDepth) return 0;
  // A group shared below counts at every place it holds, from one count.
  Visit& visit = mFaceVisit[quads ? 1 : 0];
  // A finished group returns its stored total, so one shared at two places adds the same number
  // twice; a busy one is its own ancestor and adds 0.
  if (visit.stamp == tFaceStamp) return visit.busy ? 0 : mFaceTotal[quads ? 1 : 0];
  visit = {tFaceStamp, true};
  std::int64_t total = 0;
  for (int i = 0; i < mGroup->componentChildCount(); ++i) {
    SpatialNode* child = mGroup->componentChildAt(i);
    if (child == nullptr) continue;
    if (child->IsShapeGroup()) {
      GroupComponent* inner = mGroup->componentOfChild(i);
      if (inner != nullptr && inner != this) total += inner->faceTotal(quads, depth + 1);
    } else if (child->IsMeshNode()) {
      VertexGeometry* geometry = mGroup->geometryOfChild(i);
      // The kind test guards the cast below. There is no first-holder test as in ChildVertexCount,
      // because faces are counted per mesh node.
      if (geometry == nullptr || !geometry->IsKindOf(kClassShape)) continue;
      auto* shape = static_cast<Shape*>(geometry);
      // A shape whose parameters changed is rebuilt first.
      shape->BeginChange(change::kCounts);
      total += quads ? shape->quadCount() : shape->triangleCount();
      shape->EndChange();
    }
    // Each addition is at most an int, so the sum cannot leave 64 bits.
    total = std::min(total, kMaxTotal);
  }
  visit.busy = false;
  mFaceTotal[quads ? 1 : 0] = total;
  return total;
}

// --- box and sphere -----------------------------------------------------------------------------

bool GroupComponent::takesPart(const SpatialNode& child) {
  // Visibility is asked of ordinary group nodes only; a hidden shape group still takes part.
  return child.IsShapeGroup() || (child.IsGroupNode() && child.isVisible());
}

void GroupComponent::addChildBox(const SpatialNode& child, const BoundingBox& box, BoundingBox* out) const {
  // An empty box has no meaningful corners, and adding them would stretch the result.
  if (box.IsEmpty()) return;
  const Transform* childTransform = child.transform();
  const Transform* groupTransform =
      mGroup != nullptr && mGroup->componentGroupNode() != nullptr ? mGroup->componentGroupNode()->transform()
                                                                   : nullptr;
  Vector3 corners[8];
  box.GetCorners(corners);
  // All eight corners are mapped because a rotated box is no longer aligned to the axes; the
  // result encloses them and can be larger than the content needs.
  for (Vector3& corner : corners) {
    Vector3 p = corner;
    // With both transforms a corner goes straight from the child's frame to the group's. With only
    // one, the frame lacking a transform counts as the parent's frame, and with neither the corner
    // is taken as it is.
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
  const WalkStep step(tBoxWalk);
  // The memo test must come before SetEmpty, which would wipe a result finished earlier in this
  // walk. The returned reference is to a member that the next walk overwrites.
  if (mBoxVisit.stamp == step.stamp()) return mBoxVisit.busy ? emptyBox() : mBounds;
  mBounds.SetEmpty();
  if (mGroup == nullptr || step.depth() > kMaxGroupDepth) return mBounds;
  mBoxVisit = {step.stamp(), true};
  for (int i = 0; i < mGroup->componentChildCount(); ++i) {
    SpatialNode* child = mGroup->componentChildAt(i);
    if (child == nullptr || !takesPart(*child)) continue;
    if (const BoundingBox* box = child->GetLocalBoundingBox()) addChildBox(*child, *box, &mBounds);
  }
  mBoxVisit.busy = false;
  return mBounds;
}

void GroupComponent::ComputeBoxOfKind(int kind, BoundingBox* out) {
  const WalkStep step(tKindBoxWalk);
  // One slot serves every kind, so the stamp alone is not enough: the kind must match too.
  if (mKindBoxVisit.stamp == step.stamp() && mKindBoxKind == kind) {
    *out = mKindBoxVisit.busy ? emptyBox() : mKindBox;
    return;
  }
  // The box grows in the caller's object, not in mKindBox, because a nested call for another kind
  // may overwrite the memo meanwhile.
  out->SetEmpty();
  if (mGroup == nullptr || step.depth() > kMaxGroupDepth) return;
  mKindBoxVisit = {step.stamp(), true};
  mKindBoxKind = kind;
  for (int i = 0; i < mGroup->componentChildCount(); ++i) {
    SpatialNode* child = mGroup->componentChildAt(i);
    if (child == nullptr || !takesPart(*child)) continue;
    if (child->isMovableObject()) {
      // Movable children count in kind 2 only as obstacles.
      if (kind == kBoxWithoutMovable) continue;
      if (kind == kBoxWithoutNonObstacles) {
        const AnchorPointSet* set = AnchorPointSetOf(child);
        // A movable child without an anchor point set counts as no obstacle and is left out.
        if (set == nullptr || !set->isObstacle()) continue;
      }
    }
    BoundingBox box;
    child->GetBoundingBox(kind, &box);
    addChildBox(*child, box, out);
  }
  // A child's own walk may have reused the memo for another kind.
  mKindBoxVisit = {step.stamp(), false};
  mKindBoxKind = kind;
  mKindBox = *out;
}

const BoundingSphere& GroupComponent::GetSphere() {
  const WalkStep step(tSphereWalk);
  if (mSphereVisit.stamp == step.stamp()) return mSphereVisit.busy ? emptySphere() : mSphere;
  // Children whose sphere has no radius neither move the centre nor widen it.
  std::vector<const BoundingSphere*> spheres;
  // Without a group, or too deep, no visit is recorded and the list stays empty, so the fallback
  // below supplies the sphere.
  const bool walks = mGroup != nullptr && step.depth() <= kMaxGroupDepth;
  if (walks) mSphereVisit = {step.stamp(), true};
  if (walks) {
    for (int i = 0; i < mGroup->componentChildCount(); ++i) {
      SpatialNode* child = mGroup->componentChildAt(i);
      if (child == nullptr || !takesPart(*child)) continue;
      const BoundingSphere* sphere = child->GetExactBoundingSphere();
      // Only pointers are kept, so the children's spheres must stay in place until both loops
      // below have read them.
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
      // The centre is the plain mean of the centres, and the radius reaches the far side of the
      // furthest sphere. Spheres at x = 0 with radius 1 and x = 4 with radius 2 give centre 2 and
      // radius max(2 + 1, 2 + 2) = 4.
      radius = std::max(radius, sphere->centre.minus(centre).length() + sphere->radius);
    }
  } else {
    // With nothing to enclose, the sphere shrinks to the group's own position with radius 0, which
    // an enclosing group's radius test then leaves out.
    SpatialNode* node = mGroup != nullptr ? mGroup->componentGroupNode() : nullptr;
    centre = node != nullptr && node->transform() != nullptr ? node->transform()->GetPosition() : Vector3();
  }
  mSphere.centre = centre;
  mSphere.radius = radius;
  // The square is stored beside the radius, so the two must be changed together.
  mSphere.radiusSquared = radius * radius;
  if (walks) mSphereVisit.busy = false;
  return mSphere;
}

}  // namespace kestrane
