/*
 * Finds where a moving object should jump so that its anchor points and faces meet those of nearby
 * candidates, and applies the outcome. The moving object, the candidates and the tolerance are set
 * before FindBestSnap, which gathers matches of kind 1 (point on line), 2 (point on point) and 3
 * (face on face) into mMatches, then sorts and filters them there. BuildResult turns the surviving
 * matches into a SnapResult, and ApplyStickyConstraints uses that result when it names a contact.
 * Joined match keys are kept from one search to the next so that a changed outcome can be noticed.
 * The free functions at the end choose and refresh candidate objects, edit snap entries from text
 * and manage sticky constraints.
 */
#include "behaviours/SnapContext.h"

#include "behaviours/AnchorPointSet.h"
#include "behaviours/CollisionContext.h"
#include "behaviours/Constraint.h"
#include "behaviours/MovableObjectRelations.h"
#include "core/BoundingBox.h"
#include "core/DisplayUnits.h"
#include "core/PointerArray.h"
#include "core/RgbaColor.h"
#include "core/ValueVariant.h"
#include "render/Renderer.h"
#include "scene/GroupComponent.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "world/Universe.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace kestrane {

namespace {

// In radians, which is 0.1 degree. A smaller turn counts as none.
constexpr float kSameRotation = 0.00174533f;
constexpr float kUnitTolerance = 1e-5f;
// Largest number of face matches offer() lets into one group.
constexpr std::size_t kGroupCapacity = 6;

Vector3 scaled(const Vector3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

// Expects nothing of the length: a zero vector comes back unchanged instead of being divided by
// zero.
Vector3 unit(const Vector3& v) {
  const float l = v.length();
  return l > 0.0f ? scaled(v, 1.0f / l) : v;
}

// Signed angle in the range from -pi to pi. The clamp is needed because rounding can push w
// slightly past 1, where acos gives NaN. Angles above pi are folded back: w = -1 gives 2 pi, which
// becomes 0, so that quaternion too counts as no turn. The sign says nothing about the axis, hence
// the fabs at the callers.
float angleOf(const Rotation& r) {
  const float w = std::clamp(r.quaternion().w, -1.0f, 1.0f);
  float angle = 2.0f * std::acos(w);
  if (angle > 3.14159265f) angle -= 2.0f * 3.14159265f;
  return angle;
}

bool rotatesAtAll(const Rotation& r) { return std::fabs(angleOf(r)) >= kSameRotation; }

// Compares through the turn that leads from b to a, so a quaternion and its negative count as the
// same rotation.
bool sameRotation(const Rotation& a, const Rotation& b) {
  Rotation inverse;
  inverse.SetInverse(b);
  Rotation difference;
  difference.SetProduct(a, inverse);
  return !rotatesAtAll(difference);
}

// An entry without points, lines or a valid face adds nothing; its bound stays empty and
// boundsApart then reports it as out of reach.
void addGeometry(const SnapEntry& entry, BoundingBox* bound) {
  for (int k = 0; k < entry.pointCount; ++k) bound->AddPoint(entry.points[static_cast<std::size_t>(k)]);
  for (int k = 0; k < entry.lineCount; ++k) {
    bound->AddPoint(entry.lines[static_cast<std::size_t>(k)].start());
    bound->AddPoint(entry.lines[static_cast<std::size_t>(k)].end());
  }
  if (entry.faceValid) {
    for (const Vector3& corner : entry.snapFace.corners) bound->AddPoint(corner);
  }
}

// True when the two bounds are farther apart than the reach (an empty bound
// is out of every reach).
bool boundsApart(const BoundingBox& a, const BoundingBox& b, float reach) {
  if (a.IsEmpty() || b.IsEmpty()) return true;
  float d2 = 0.0f;
  for (int k = 0; k < 3; ++k) {
    // The gap is 0 on an axis where the boxes overlap, so d2 becomes the squared distance between
    // the boxes. Gaps of 3, 4 and 0 give 25: apart for a reach of 4.9, not apart for a reach of 5.
    const float gap = std::max({a.min[k] - b.max[k], b.min[k] - a.max[k], 0.0f});
    d2 += gap * gap;
  }
  return d2 > reach * reach;
}

// Callers dereference AnchorPointSetOf(node) without a check of their own once this returns true.
bool visibleMovable(const SpatialNode* node) {
  return node != nullptr && node->isVisible() && node->isMovableObject() && AnchorPointSetOf(node) != nullptr;
}

}  // namespace

// --- SnapResult -------------------------------------------------------------------------------

void SnapResult::Clear() {
  // Position, orientation and the remaining contact fields keep their old values, so they may be
  // read only when the matching flag is set or contactKind is not 0.
  hasPosition = false;
  hasOrientation = false;
  keepExisting = false;
  contactKind = 0;
  contactObject = nullptr;
}

void SnapResult::SetContact(int kind, SpatialNode* object, int face, float snapDist, float unsnapDist) {
  // The first contact wins until Clear. BuildResult offers contacts in the sorted order of the
  // matches, so this keeps the best ranked one.
  if (contactKind != 0) return;
  contactKind = kind;
  contactObject = object;
  contactFace = face;
  contactSnapDist = snapDist;
  contactUnsnapDist = unsnapDist;
}

// --- SnapContext ------------------------------------------------------------------------------

SnapContext::SnapContext() { mResolver.SetMode(1); }

void SnapContext::SetTolerance(Universe& world) { SetToleranceValue(world.GetSnapTolerance()); }

// NaN and infinity fall back to the minimum. The lower bound matters because equalWithin compares
// with a strict less-than: a tolerance of 0 would reject even identical vectors. The squares must
// change together with the plain values.
void SnapContext::SetToleranceValue(float tolerance) {
  const float t = std::isfinite(tolerance) ? std::max(tolerance, CollisionContext::kMinTolerance)
                                           : CollisionContext::kMinTolerance;
  mTolerance = t;
  mTolerance2 = t * t;
  mSnapTolerance = t;
  mSnapTolerance2 = t * t;
}

// Forgetting the old keys makes the next search compare itself with an empty result instead of
// with the result of another object.
void SnapContext::SetMovingObject(SpatialNode* object) {
  mMoving = object;
  mMatches.clear();
  mResultKeys.clear();
  mChanged = false;
  mUnsatisfied = false;
}

// The position in this list becomes candidateIndex and so part of the match keys; passing the same
// objects in another order can therefore make an unchanged snap look changed.
void SnapContext::SetCandidates(const std::vector<SpatialNode*>& candidates) {
  mCandidates.clear();
  for (SpatialNode* node : candidates) {
    if (node != nullptr && node->isVisible()) mCandidates.push_back(node);
  }
}

// Drops the borrowed pointers as well as the matches. Without a collision context checkPlacements
// returns at once, so it has to be set again before placements are tested. The tolerances stay.
void SnapContext::Clear() {
  mMoving = nullptr;
  mCollision = nullptr;
  mCollisionCheck = false;
  mMatches.clear();
  mResultKeys.clear();
  mCandidates.clear();
}

bool SnapContext::equalWithin(const Vector3& a, const Vector3& b) const {
  return std::fabs(a.x - b.x) < mTolerance && std::fabs(a.y - b.y) < mTolerance && std::fabs(a.z - b.z) < mTolerance;
}

// True when v runs along the unit vector d, in either direction, since then |v.d| equals the
// length of v. Lengths are compared, not the sideways distance: (3, 4, 0) against x differs by 2,
// but (5, 0.1, 0) by just 0.001. The slack grows with the length to absorb rounding.
bool SnapContext::lies(const Vector3& v, const Vector3& d) const {
  const float l = v.length();
  return std::fabs(std::fabs(v.dot(d)) - l) < (kUnitTolerance + 1.0f) * mTolerance + l * kUnitTolerance;
}

void SnapContext::FindBestSnap(const Vector3& referencePoint, bool stickyOnly) {
  mMatches.clear();
  mReference = referencePoint;
  AnchorPointSet* set = AnchorPointSetOf(mMoving);
  if (set != nullptr && mMoving->transform() != nullptr) {
    BoundingBox box;
    // The centre of this box, taken through the object's transform, is the point that face
    // rotations turn about. An empty box has no centre, so mPivot then keeps its previous value.
    mMoving->GetBoundingBox(GroupComponent::kBoxWithoutNonObstacles, &box);
    if (!box.IsEmpty()) {
      box.GetCenter(&mPivot);
      mMoving->transform()->TransformPoint(&mPivot);
    }
    // Just the moving object's anchor points are rebuilt here. Those of the candidates are read as
    // they stand, so RefreshAnchorPoints has to run first for candidates that have moved.
    set->RebuildAnchorPoints(&box);
  }
  // Bounds of every candidate's target geometry and of each source's: a
  // source that is not Mandatory cannot reach a candidate whose bound is
  // farther than its SnapDist and DistRange (every feature distance is at
  // least the distance of the bounds).
  mCandidateBounds.resize(mCandidates.size());
  for (std::size_t i = 0; i < mCandidates.size(); ++i) {
    BoundingBox& bound = mCandidateBounds[i];
    bound.SetEmpty();
    const AnchorPointSet* other = AnchorPointSetOf(mCandidates[i]);
    // An entry index covers the sources first and the targets after them, which is why target j is
    // read at sourceCount() + j.
    for (int j = 0; other != nullptr && j < other->targetCount(); ++j) addGeometry(*other->entryAt(other->sourceCount() + j), &bound);
  }
  // Shared by all source entries and candidates, so the whole search yields at most one point on
  // point match. The strict comparison below keeps the first pair found when two are equally near.
  float best2 = FLT_MAX;
  SnapMatch shared;
  bool sharedMade = false;
  const int sources = set != nullptr ? set->sourceCount() : 0;
  for (int g = 0; g < sources; ++g) {
    const SnapEntry& s = *set->entryAt(g);
    const bool mandatory = (s.flags() & SnapEntry::kMandatory) != 0;
    const float snap2 = s.snapDist * s.snapDist;
    const float range2 = s.distRange * s.distRange;
    BoundingBox sourceBound;
    sourceBound.SetEmpty();
    addGeometry(s, &sourceBound);
    // The larger of the two distances is used because the point on line test measures against
    // both, and a bound may be skipped only when neither could be met.
    const float reach = std::max(s.snapDist, s.distRange);
    for (int i = 0; i < static_cast<int>(mCandidates.size()); ++i) {
      SpatialNode* candidate = mCandidates[static_cast<std::size_t>(i)];
      const AnchorPointSet* other = AnchorPointSetOf(candidate);
      if (candidate == mMoving || other == nullptr) continue;
      if (!mandatory && boundsApart(sourceBound, mCandidateBounds[static_cast<std::size_t>(i)], reach)) continue;
      for (int j = 0; j < other->targetCount(); ++j) {
        const SnapEntry& t = *other->entryAt(other->sourceCount() + j);
        const bool targetSticky = (t.flags() & SnapEntry::kSticky) != 0;
        if ((stickyOnly && !targetSticky) || !s.MatchesSnapTypes(t)) continue;
        // Resetting the whole match first matters for shared, which is filled again whenever a
        // nearer pair turns up and must not keep values of the previous one.
        auto base = [&](SnapMatch* m, int kind, int e, int k) {
          *m = SnapMatch();
          m->movingObject = mMoving;
          m->sourceEntry = g;
          m->sourcePrimitive = e;
          m->targetObject = candidate;
          m->candidateIndex = i;
          m->targetEntry = j;
          m->targetPrimitive = k;
          m->kind = kind;
          m->snapDist = s.snapDist;
          m->unsnapDist = s.unsnapDist;
          m->mandatory = mandatory;
          m->rotation.setIdentity();
        };
        for (int e = 0; e < s.pointCount; ++e) {
          const Vector3& p = s.points[static_cast<std::size_t>(e)];
          // a. Point on point: only the nearest pair overall survives.
          for (int k = 0; k < t.pointCount; ++k) {
            const Vector3& q = t.points[static_cast<std::size_t>(k)];
            const float d2 = q.minus(p).LengthSquared();
            // Mandatory lifts the distance limit but not the contest for the nearest pair: a
            // mandatory pair 10 apart still loses to an ordinary one 0.2 apart.
            if ((mandatory || d2 <= snap2) && d2 < best2) {
              best2 = d2;
              base(&shared, 2, e, k);
              shared.sourcePoint = p;
              shared.targetPoint = q;
              shared.offset = q.minus(p);
              shared.distance = std::sqrt(d2);
              shared.counts = true;
              shared.sticky = targetSticky;
              sharedMade = true;
            }
          }
          // b. Point on line.
          for (int k = 0; k < t.lineCount; ++k) {
            const LinePrimitive& line = t.lines[static_cast<std::size_t>(k)];
            // Two limits apply to an ordinary entry: the point must be within distRange of the
            // line's midpoint, and then within snapDist of the closest point on the line.
            if (!mandatory && p.minus(line.midpoint()).LengthSquared() > range2) continue;
            float along = 0.0f;
            Vector3 closest;
            const float d2 = line.SquaredDistanceWithClosest(p, &along, &closest);
            if (!mandatory && d2 > snap2) continue;
            SnapMatch& m = mMatches.emplace_back();
            base(&m, 1, e, k);
            m.sourcePoint = p;
            m.targetPoint = line.midpoint();
            m.direction = unit(line.direction());
            m.offset = closest.minus(p);
            m.distance = std::sqrt(d2);
            // A parameter outside 0 to 1 lies beyond an end of the segment. Such a match stays in
            // the list and still moves the object; DrawSnapMatches draws a link from the midpoint
            // for it.
            m.counts = along >= 0.0f && along <= 1.0f;
          }
        }
        // c. Face on face.
        // The alignment always succeeds: the distance decides first, so
        // that only faces within reach pay for the alignment.
        if (s.faceValid && t.faceValid) {
          const float d2 = FaceDistance(s.snapFace, t.snapFace);
          Vector3 offset;
          Rotation rotation;
          if ((mandatory || d2 <= snap2) && FaceAlignment(mResolver, mPivot, s.snapFace, t.snapFace, &offset, &rotation)) {
            {
              SnapMatch& m = mMatches.emplace_back();
              base(&m, 3, 0, 0);
              m.sourcePoint = s.snapFace.centre;
              m.targetPoint = t.snapFace.centre;
              m.direction = unit(t.snapFace.plane.normal);
              m.offset = offset;
              m.rotation.Assign(rotation);
              m.distance = std::sqrt(d2);
              // An orientation-only source turns the object but does not count as a contact, so
              // BuildResult makes no sticky contact from it.
              m.counts = (s.flags() & SnapEntry::kOriOnly) == 0;
              m.sticky = targetSticky;
              m.targetFace = t.face();
              m.rotates = rotatesAtAll(rotation);
              m.orientationOnly = (s.flags() & SnapEntry::kOriOnly) != 0;
            }
          }
        }
      }
    }
  }
  if (sharedMade) mMatches.push_back(shared);
  for (SnapMatch& m : mMatches) {
    // Has to be done before sorting, since compare() reads both values. A match whose offset is
    // below the tolerance is already in place: with a tolerance of 0.01, an offset of 0.004 does
    // not move the object.
    m.offsetLength = m.offset.length();
    m.moves = m.offsetLength >= mSnapTolerance;
  }

  // The order of these steps matters. Sorting puts better matches first, and the filters after it
  // favour the earlier of two that conflict. The first removeDropped is needed although groupFaces
  // calls it too, because groupFaces returns early when there are no faces and would leave dropped
  // line matches behind. The collision test comes last, as it places the object by the surviving
  // matches.
  sortMatches();
  resolveLineConflicts();
  groupFaces();
  removeDropped();
  resolveCrossKindConflicts();
  removeDropped();
  checkPlacements();

  const bool wasUnsatisfied = mUnsatisfied;
  mUnsatisfied = false;
  // Looks at the matches left after filtering: a mandatory source entry whose match was dropped by
  // a conflict or a collision counts as unmet too.
  for (int g = 0; g < sources; ++g) {
    if ((set->entryAt(g)->flags() & SnapEntry::kMandatory) == 0) continue;
    const bool met = std::any_of(mMatches.begin(), mMatches.end(),
                                 [g](const SnapMatch& m) { return m.keyPart0 == 0 && m.sourceEntry == g; });
    if (!met) mUnsatisfied = true;
  }
  buildKeys();
  // A switch between satisfied and unsatisfied is always a change. While the search stays
  // unsatisfied no change is reported, even if the matches differ; otherwise the joined keys
  // decide.
  if (mUnsatisfied != wasUnsatisfied) {
    mChanged = true;
  } else if (mUnsatisfied) {
    mChanged = false;
  } else {
    mChanged = mJoined != mResultKeys;
  }
  // Swapping keeps the storage of both strings for the next search; buildKeys clears mJoined
  // before filling it.
  mResultKeys.swap(mJoined);
}

// --- filtering --------------------------------------------------------------------------------

int SnapContext::compare(const SnapMatch& a, const SnapMatch& b) const {
  // Negative means a comes first. Faces go before points and points before lines, an order that
  // groupFaces and resolveCrossKindConflicts build on.
  if (a.kind != b.kind) return a.kind > b.kind ? -1 : 1;
  auto byTolerance = [](float x, float y, float tolerance) {
    if (std::fabs(x - y) < tolerance) return 0;
    return x < y ? -1 : 1;
  };
  if (a.kind == 3) {
    // Two faces both within the tolerance count as equally near, as do distances that differ by
    // less than it. With a tolerance of 0.01, distances 0.2 and 0.205 tie, and the match that also
    // moves the object then goes before the orientation-only one.
    if (a.distance >= mTolerance || b.distance >= mTolerance) {
      const int c = byTolerance(a.distance, b.distance, mTolerance);
      if (c != 0) return c;
    }
    if (a.orientationOnly != b.orientationOnly) return a.orientationOnly ? 1 : -1;
    return 0;
  }
  // The shorter move wins. If that ties, the distance from source to target decides, which for a
  // line is measured to its midpoint and so prefers the line whose middle is nearer.
  if (a.moves || b.moves) {
    const int c = byTolerance(a.offsetLength, b.offsetLength, mTolerance);
    if (c != 0) return c;
  }
  const int c = byTolerance(a.targetPoint.minus(a.sourcePoint).LengthSquared(),
                            b.targetPoint.minus(b.sourcePoint).LengthSquared(), mTolerance2);
  if (c != 0) return c;
  // The last tie-break compares exactly and prefers the source point nearest to the reference
  // point given to FindBestSnap.
  const float da = a.sourcePoint.minus(mReference).LengthSquared();
  const float db = b.sourcePoint.minus(mReference).LengthSquared();
  if (da != db) return da < db ? -1 : 1;
  return 0;
}

void SnapContext::sortMatches() {
  // Insertion sort: stable, and safe with a comparator whose tolerance makes
  // "equal" not transitive.
  for (std::size_t i = 1; i < mMatches.size(); ++i) {
    std::size_t j = i;
    while (j > 0 && compare(mMatches[i], mMatches[j - 1]) < 0) --j;
    if (j == i) continue;
    // A copy is needed because the shift below overwrites slot i.
    SnapMatch moving = mMatches[i];
    for (std::size_t k = i; k > j; --k) mMatches[k] = mMatches[k - 1];
    mMatches[j] = moving;
  }
}

// Two line matches can hold together when the lines are perpendicular and the move for one runs
// along the other, so that neither undoes the other. With a line along x needing (0, 2, 0) and a
// line along y needing (3, 0, 0), both stay and the object moves by (3, 2, 0). Two parallel lines
// conflict.
void SnapContext::resolveLineConflicts() {
  const std::size_t n = mMatches.size();
  for (std::size_t a = 0; a < n; ++a) {
    SnapMatch& q = mMatches[a];
    if (q.kind != 1 || q.dropped) continue;
    for (std::size_t b = a + 1; b < n; ++b) {
      SnapMatch& r = mMatches[b];
      if (r.kind != 1 || r.dropped) continue;
      const bool compatible = std::fabs(q.direction.dot(r.direction)) < kUnitTolerance &&
                              (!q.moves || lies(q.offset, r.direction)) && (!r.moves || lies(r.offset, q.direction));
      if (compatible) continue;
      // The earlier, better ranked match wins, except that a mandatory one displaces an optional
      // one.
      if (!q.mandatory && r.mandatory) {
        q.dropped = true;
        break;
      }
      r.dropped = true;
    }
  }
}

bool SnapContext::facesCompatible(const SnapMatch& q, const SnapMatch& p) const {
  // One target face may serve only one match of a group.
  if (q.targetObject == p.targetObject && q.targetFace == p.targetFace) return false;
  const bool sameTurn = sameRotation(q.rotation, p.rotation);
  if (sameTurn && equalWithin(q.offset, p.offset)) return true;
  // Apart from identical moves, two faces go together only when their normals are perpendicular;
  // otherwise both would claim the same direction.
  if (std::fabs(p.direction.dot(q.direction)) >= kUnitTolerance) return false;
  if (!q.orientationOnly && !p.orientationOnly) {
    // The part of one offset along the other's normal must be nothing or exactly the other's
    // offset. Let q need (2, 0, 0) with normal x and p have normal y: an offset of (2, 3, 0) for p
    // agrees, since its x part equals q's move, while (1, 3, 0) asks for a different x and is
    // refused.
    const Vector3 qAlongP = scaled(p.direction, q.offset.dot(p.direction));
    const Vector3 pAlongQ = scaled(q.direction, p.offset.dot(q.direction));
    if (!(nearZero(qAlongP) || equalWithin(qAlongP, p.offset))) return false;
    if (!(nearZero(pAlongQ) || equalWithin(pAlongQ, q.offset))) return false;
  }
  if (sameTurn) return true;
  if (q.rotates && p.rotates) return false;
  // When one match turns and the other does not, the turn must be about the other's normal. A turn
  // about z leaves a face with normal z flat on its target but would tilt a face with normal x.
  const SnapMatch& turning = q.rotates ? q : p;
  const SnapMatch& other = q.rotates ? p : q;
  Vector3 axis;
  float angle = 0.0f;
  turning.rotation.GetAxisAngle(&axis, &angle);
  return std::fabs(std::fabs(unit(axis).dot(other.direction)) - 1.0f) < kUnitTolerance;
}

// Adds m if it fits. Without replace a single conflict refuses it; with replace it may push out
// the members it conflicts with, but only if it beats every one of them. The group is left
// untouched whenever false is returned, because the members are checked first and erased
// afterwards.
bool SnapContext::offer(std::vector<SnapMatch>* group, const SnapMatch& m, bool replace) const {
  bool anyConflict = false;
  for (const SnapMatch& r : *group) {
    // A source entry may appear once in a group, even if its two matches would fit together.
    const bool conflict = !facesCompatible(r, m) || (r.keyPart0 == m.keyPart0 && r.sourceEntry == m.sourceEntry);
    if (!conflict) continue;
    anyConflict = true;
    if (!replace) return false;
    // A mandatory m displaces an optional r at any distance. Otherwise m must be nearer, and an
    // optional m cannot displace a mandatory r: 0.1 against a mandatory 0.5 is refused.
    const bool replaceable =
        (m.mandatory && !r.mandatory) || (m.distance < r.distance && (m.mandatory || !r.mandatory));
    if (!replaceable) return false;
  }
  if (group->size() >= kGroupCapacity) return false;
  if (anyConflict) {
    group->erase(std::remove_if(group->begin(), group->end(),
                                [&](const SnapMatch& r) {
                                  return !facesCompatible(r, m) ||
                                         (r.keyPart0 == m.keyPart0 && r.sourceEntry == m.sourceEntry);
                                }),
                 group->end());
  }
  group->push_back(m);
  return true;
}

// Takes the face matches out of mMatches, sorts them into groups that can hold at the same time,
// and puts just the best group back. A group starts from the best ranked face not yet taken and
// collects the faces that ask for the same rotation.
void SnapContext::groupFaces() {
  mFaces.clear();
  std::size_t firstSlot = mMatches.size();
  for (std::size_t i = 0; i < mMatches.size(); ++i) {
    if (mMatches[i].kind != 3 || mMatches[i].dropped) continue;
    firstSlot = std::min(firstSlot, i);
    mFaces.push_back(mMatches[i]);
    // Marking the originals as dropped lets removeDropped clear them before the winning group is
    // inserted.
    mMatches[i].dropped = true;
  }
  if (mFaces.empty()) return;
  for (auto& group : mGroups) group.clear();
  std::size_t groups = 0;
  mStatics.clear();
  std::vector<char>& taken = mTaken;
  taken.assign(mFaces.size(), 0);
  for (std::size_t a = 0; a < mFaces.size(); ++a) {
    if (taken[a]) continue;
    const SnapMatch& p = mFaces[a];
    taken[a] = 1;
    // mGroups keeps its vectors between searches, so groups counts those in use now. Growing comes
    // before the reference below is taken, since emplace_back may move the elements.
    if (groups == mGroups.size()) mGroups.emplace_back();
    std::vector<SnapMatch>& group = mGroups[groups++];
    group.reserve(kGroupCapacity);
    group.push_back(p);
    const bool isStatic = !p.rotates;
    // Faces that need no turn are remembered even if their own group refuses them, so that the
    // turning groups can try them later.
    if (isStatic) mStatics.push_back(p);
    for (std::size_t b = a + 1; b < mFaces.size(); ++b) {
      const SnapMatch& g = mFaces[b];
      if (taken[b] || !sameRotation(g.rotation, p.rotation)) continue;
      // In a turning group, matches that only orient are kept apart from those that also move.
      if (p.rotates && g.orientationOnly != p.orientationOnly) continue;
      taken[b] = 1;
      (void)offer(&group, g, true);
      if (isStatic) mStatics.push_back(g);
    }
  }
  // A turning group may also take faces that already stand right, such as a floor whose normal is
  // the turning axis. They are offered without replace, so they cannot push out the matches the
  // group was built on.
  for (std::size_t k = 0; k < groups; ++k) {
    std::vector<SnapMatch>& group = mGroups[k];
    if (!group.empty() && !group.front().rotates) continue;
    for (const SnapMatch& s : mStatics) (void)offer(&group, s, false);
  }
  // A group is as good as its farthest member: distances 0.1 and 0.4 score 0.4.
  auto score = [](const std::vector<SnapMatch>& group) {
    float worst = 0.0f;
    for (const SnapMatch& m : group) worst = std::max(worst, m.distance);
    return worst;
  };
  // More faces win first, then the smaller worst distance if the difference reaches the tolerance.
  // After that a group led by a turning, orientation-only match ranks behind, and finally the
  // smaller turn wins.
  auto better = [&](const std::vector<SnapMatch>& a, const std::vector<SnapMatch>& b) {
    if (a.size() != b.size()) return a.size() > b.size();
    const float sa = score(a);
    const float sb = score(b);
    if (std::fabs(sa - sb) >= mTolerance) return sa < sb;
    if (a.empty() || b.empty()) return false;
    const bool lateA = a.front().orientationOnly && a.front().rotates;
    const bool lateB = b.front().orientationOnly && b.front().rotates;
    if (lateA != lateB) return lateB;
    return std::fabs(angleOf(a.front().rotation)) < std::fabs(angleOf(b.front().rotation));
  };
  // On a tie the earlier group stays, which is the one started from the better ranked face.
  std::size_t bestGroup = 0;
  for (std::size_t k = 1; k < groups; ++k) {
    if (better(mGroups[k], mGroups[bestGroup])) bestGroup = k;
  }
  // The best group takes the slots where the face matches began.
  removeDropped();
  // Removing the dropped matches may have shortened the list, so the slot is limited to its end to
  // keep the insert position valid. After sortMatches faces come first, which makes the slot 0.
  firstSlot = std::min(firstSlot, mMatches.size());
  mMatches.insert(mMatches.begin() + static_cast<std::ptrdiff_t>(firstSlot), mGroups[bestGroup].begin(),
                  mGroups[bestGroup].end());
}

// Expects q to be of a higher kind than r, as the caller ensures, and tells whether both moves can
// be made at once. A point and a line agree if they ask for the same move, or if the point is
// already on the line and q's move runs along it.
bool SnapContext::crossCompatible(const SnapMatch& q, const SnapMatch& r) const {
  if (q.kind == 2 && r.kind == 1) {
    return equalWithin(q.offset, r.offset) || (!r.moves && (!q.moves || lies(q.offset, r.direction)));
  }
  if (q.kind != 3) return true;
  const Vector3& n = q.direction;
  // The offsets of point and line matches were measured with the object unturned, so a turning
  // face excludes them.
  if (q.rotates) return false;
  // Both offsets are split into the part along the face normal and the rest in the face plane.
  // With normal z, a face needing (0, 0, 2) and a point needing (1, 1, 2) agree on 2 along z; the
  // face asks for nothing sideways, so the point may add its (1, 1).
  const Vector3 qNormal = scaled(n, q.offset.dot(n));
  const Vector3 rNormal = scaled(n, r.offset.dot(n));
  const Vector3 qRest = q.offset.minus(qNormal);
  const Vector3 rRest = r.offset.minus(rNormal);
  if (r.kind == 2) {
    if (q.orientationOnly || (!q.moves && !r.moves)) return true;
    return std::fabs(q.offset.dot(n) - r.offset.dot(n)) < mTolerance && (nearZero(qRest) || equalWithin(qRest, rRest));
  }
  // r is a point on a line.
  if (q.orientationOnly || equalWithin(q.offset, r.offset)) return true;
  const float along = std::fabs(n.dot(r.direction));
  if (q.moves) {
    // The line runs along the face normal, so the face's move slides the point along the line. A
    // face offset of (0, 0, 2) and a line offset of (1, 0, 0) add up to (1, 0, 2).
    if (std::fabs(along - 1.0f) < kUnitTolerance) return nearZero(qRest) || equalWithin(qRest, r.offset);
    // The line is parallel to the face, so both must ask for the same shift along the normal. A
    // slanted line falls through to false.
    if (along < kUnitTolerance) {
      return std::fabs(q.offset.dot(n) - r.offset.dot(n)) < mTolerance &&
             (nearZero(qRest) || equalWithin(qRest, rRest));
    }
    return false;
  }
  return along < mTolerance;
}

void SnapContext::resolveCrossKindConflicts() {
  const std::size_t n = mMatches.size();
  for (std::size_t a = 0; a < n; ++a) {
    SnapMatch& q = mMatches[a];
    if (q.dropped) continue;
    for (std::size_t b = a + 1; b < n; ++b) {
      SnapMatch& r = mMatches[b];
      // Matches of equal kind are passed over, as lines were settled by resolveLineConflicts and
      // faces by groupFaces, and there is at most one point match.
      if (r.dropped || r.kind >= q.kind) continue;
      if (crossCompatible(q, r)) continue;
      if (!q.mandatory && r.mandatory) {
        q.dropped = true;
        break;
      }
      r.dropped = true;
    }
  }
}

// Keeps the order of the survivors, which the later steps treat as their ranking.
void SnapContext::removeDropped() {
  mMatches.erase(std::remove_if(mMatches.begin(), mMatches.end(), [](const SnapMatch& m) { return m.dropped; }),
                 mMatches.end());
}

// Tries the combined placement in the collision context and, while it collides, gives up one match
// at a time until it is free or no match is left. Nothing is tested when checking is off, there
// are no obstacles or the moving object is not known to the context.
void SnapContext::checkPlacements() {
  if (mCollision == nullptr || !mCollisionCheck || mCollision->obstacleCount() == 0) return;
  const int index = mCollision->indexOfObject(mMoving);
  if (index < 0) return;
  while (!mMatches.empty()) {
    bool hasPosition = false;
    bool hasOrientation = false;
    Vector3 position;
    Rotation orientation;
    // Orientation-only offsets are skipped as in BuildResult, so the placement tested is the one
    // reported later.
    ComputePlacement(mMatches, true, &hasPosition, &position, &hasOrientation, &orientation);
    if (hasPosition && hasOrientation) {
      mCollision->PlaceHull(index, position, orientation);
    } else if (hasOrientation) {
      mCollision->PlaceHull(index, orientation);
    } else if (hasPosition) {
      mCollision->PlaceHull(index, position);
    }
    if (!mCollision->Collides()) return;
    // Searching from the back gives up the worst ranked optional match first; a mandatory one goes
    // only when no optional one remains.
    auto last = std::find_if(mMatches.rbegin(), mMatches.rend(), [](const SnapMatch& m) { return !m.mandatory; });
    if (last == mMatches.rend()) {
      mMatches.pop_back();
    } else {
      // The base() of a reverse iterator points one past its element, so it is advanced once to
      // erase exactly the element found.
      mMatches.erase(std::next(last).base());
    }
  }
}

// Writes each match as six numbers, for example 0.2.1:4.0.3 for source entry 2, primitive 1 on
// candidate 4, target entry 0, primitive 3. Sorting before joining makes the result independent of
// the ranking, so a mere reordering of the same matches is not a change.
void SnapContext::buildKeys() {
  const std::size_t n = mMatches.size();
  // mKeys only grows, to reuse its strings. Entries from n on are leftovers, which is why the sort
  // and the join stop at n.
  if (mKeys.size() < n) mKeys.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const SnapMatch& m = mMatches[i];
    // Six 32-bit numbers and five separators always fit.
    char buffer[6 * 11 + 5 + 1];
    char* at = buffer;
    char* const end = buffer + sizeof(buffer) - 1;
    const int parts[6] = {m.keyPart0, m.sourceEntry, m.sourcePrimitive, m.candidateIndex, m.targetEntry,
                          m.targetPrimitive};
    for (int k = 0; k < 6; ++k) {
      if (k > 0) *at++ = k == 3 ? ':' : '.';
      at = std::to_chars(at, end, parts[k]).ptr;
    }
    mKeys[i].assign(buffer, static_cast<std::size_t>(at - buffer));
  }
  std::sort(mKeys.begin(), mKeys.begin() + static_cast<std::ptrdiff_t>(n));
  mJoined.clear();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) mJoined.push_back(' ');
    mJoined.append(mKeys[i]);
  }
}

// --- placement --------------------------------------------------------------------------------

void SnapContext::CombineMatches(const std::vector<SnapMatch>& matches, bool skipOrientationOnly,
                                 bool* outHasTranslation, Vector3* outTranslation, bool* outHasRotation,
                                 Rotation* outRotation, Vector3* outPivot) const {
  // Plain addition would count a shared direction once per match. Instead axes are built, face
  // normals first and then the offsets of moving matches, and one value is chosen per axis: two
  // matches that both need (0, 0, 2) along a z axis move the object by 2, not 4.
  Vector3 basis[3];
  int count = 0;
  for (const SnapMatch& m : matches) {
    if (m.kind == 3 && count < 3) AddOrthonormalBasisVector(m.direction, basis, &count);
  }
  for (const SnapMatch& m : matches) {
    if (m.moves && count < 3) AddOrthonormalBasisVector(m.offset, basis, &count);
  }
  // Two axes are completed to a full frame, so that no part of an offset falls outside it.
  if (count == 2) {
    basis[2] = basis[0].cross(basis[1]);
    count = 3;
  }
  *outHasRotation = false;
  outRotation->setIdentity();
  *outPivot = mPivot;
  // The first turning match supplies the whole rotation. After groupFaces the turning matches left
  // share it to within kSameRotation.
  for (const SnapMatch& m : matches) {
    if (m.rotates) {
      *outHasRotation = true;
      outRotation->Assign(m.rotation);
      break;
    }
  }
  float values[3] = {0.0f, 0.0f, 0.0f};
  bool set[3] = {false, false, false};
  for (const SnapMatch& m : matches) {
    if (!m.moves || (skipOrientationOnly && m.orientationOnly)) continue;
    for (int b = 0; b < count; ++b) {
      const float c = basis[b].dot(m.offset);
      if (!set[b]) {
        values[b] = c;
        // The earlier, better ranked match keeps the axis unless its own part is negligible. With
        // a tolerance of 0.01, 0.001 followed by 0.5 gives 0.5, while 0.3 followed by 0.5 stays
        // 0.3.
        set[b] = true;
      } else if (std::fabs(values[b]) < mTolerance && std::fabs(c) >= mTolerance) {
        values[b] = c;
      }
    }
  }
  *outTranslation = {};
  *outHasTranslation = false;
  for (int b = 0; b < count; ++b) {
    // An axis stays unset when no match that moves was admitted, as for a face already in place;
    // it then does not make the result count as a translation.
    if (!set[b]) continue;
    outTranslation->Add(scaled(basis[b], values[b]));
    *outHasTranslation = true;
  }
}

void SnapContext::ComputePlacement(const std::vector<SnapMatch>& matches, bool skipOrientationOnly,
                                   bool* outHasPosition, Vector3* outPosition, bool* outHasOrientation,
                                   Rotation* outOrientation) const {
  *outHasPosition = false;
  *outHasOrientation = false;
  const Transform* t = mMoving != nullptr ? mMoving->transform() : nullptr;
  // Both flags are false by now, and the position and orientation are not written, so callers must
  // check the flags first.
  if (t == nullptr) return;
  bool hasTranslation = false;
  bool hasRotation = false;
  Vector3 translation;
  Rotation rotation;
  Vector3 pivot;
  CombineMatches(matches, skipOrientationOnly, &hasTranslation, &translation, &hasRotation, &rotation, &pivot);
  *outPosition = t->GetPosition();
  t->GetRotation(outOrientation);
  if (hasRotation) {
    outOrientation->PreMultiply(rotation);
    // The turn is about the pivot, so the object's origin swings around it unless the two
    // coincide. With pivot (1, 0, 0), origin (0, 0, 0) and a half turn about z, the origin ends at
    // (2, 0, 0). This is why a rotation reports a position too.
    if (pivot.x != outPosition->x || pivot.y != outPosition->y || pivot.z != outPosition->z) {
      Vector3 turned;
      rotation.TransformVector(outPosition->minus(pivot), &turned);
      *outPosition = pivot.plus(turned);
    }
    *outHasPosition = true;
    *outHasOrientation = true;
  }
  // Added after the turn, so the shift applies to the already turned object.
  if (hasTranslation) {
    outPosition->Add(translation);
    *outHasPosition = true;
  }
}

// Reads the matches left by the last FindBestSnap and changes nothing in the context, so it can be
// called repeatedly.
void SnapContext::BuildResult(bool withContacts, SnapResult* result) const {
  result->Clear();
  bool hasPosition = false;
  bool hasOrientation = false;
  Vector3 position;
  Rotation orientation;
  ComputePlacement(mMatches, true, &hasPosition, &position, &hasOrientation, &orientation);
  if (hasPosition) {
    result->hasPosition = true;
    result->position = position;
  }
  if (hasOrientation) {
    result->hasOrientation = true;
    result->orientation.Assign(orientation);
  }
  if (!withContacts) return;
  for (const SnapMatch& m : mMatches) {
    // Only a match that counts and whose target entry is sticky can become a contact. Faces are
    // ranked first, so a surface contact takes precedence over a link.
    if (!m.counts || !m.sticky || m.targetObject == nullptr) continue;
    if (m.kind == 2) result->SetContact(kClassLinkConstraint, m.targetObject, m.targetFace, m.snapDist, m.unsnapDist);
    if (m.kind == 3) {
      result->SetContact(kClassSurfaceContactConstraint, m.targetObject, m.targetFace, m.snapDist, m.unsnapDist);
    }
  }
}

void SnapContext::DrawSnapMatches(Renderer& renderer, const Vector3& eye, float depthRange, bool withOffsets,
                                  const RgbaColor& colour) const {
  renderer.SetColor(colour);
  renderer.SetPointSize(6.0f);
  renderer.SetLineStipple(4, 0xAAAA);
  // Lines are drawn a little nearer to the eye so that they do not sink into the surfaces they
  // touch. A tolerance of 0.01 and a depth range of 1000 give the larger of 1 and 0.1, so 1.
  const float push = std::max(100.0f * mSnapTolerance, 0.0001f * depthRange);
  auto towardsEye = [&](const Vector3& p) {
    const Vector3 d = eye.minus(p);
    const float l = d.length();
    // Limited to the distance itself, so that a point close to the eye is not pushed past it.
    return l > 0.0f ? p.plus(scaled(d, std::min(push, l) / l)) : p;
  };
  auto line = [&](const Vector3& a, const Vector3& b, bool ends) {
    const Vector3 pa = towardsEye(a);
    const Vector3 pb = towardsEye(b);
    const float points[6] = {pa.x, pa.y, pa.z, pb.x, pb.y, pb.z};
    renderer.DrawLineStrip(points, 2);
    if (!ends) return;
    renderer.BeginPoints();
    renderer.Vertex(pa.x, pa.y, pa.z);
    renderer.Vertex(pb.x, pb.y, pb.z);
    renderer.End();
  };
  // Sum of the line offsets, used below as the place a source point reaches when the line matches
  // act together.
  Vector3 lineSum;
  for (const SnapMatch& m : mMatches) {
    if (m.kind == 1) lineSum.Add(m.offset);
  }
  for (const SnapMatch& m : mMatches) {
    if (withOffsets && m.moves) line(m.sourcePoint, m.sourcePoint.plus(m.offset), true);
    // The closest point lies beyond the segment, so a helper line joins the midpoint to the
    // snapped point, using whichever of the single and the combined move ends nearer.
    if (m.kind == 1 && !m.counts) {
      const Vector3 own = m.sourcePoint.plus(m.offset);
      const Vector3 all = m.sourcePoint.plus(lineSum);
      const bool ownNearer = own.minus(m.targetPoint).LengthSquared() <= all.minus(m.targetPoint).LengthSquared();
      line(m.targetPoint, ownNearer ? own : all, false);
    }
  }
  // Puts point size and stipple back to plain values, so that later drawing is not dashed. The
  // colour stays changed.
  renderer.SetPointSize(1.0f);
  renderer.SetLineStipple(1, 0xFFFF);
}

// --- object lists -----------------------------------------------------------------------------

void CollectSnapTargetObjects(const std::vector<SpatialNode*>& objects, std::vector<SpatialNode*>* out) {
  // Appends to out without clearing it. The break below adds a node once, however many of its
  // target entries are sticky.
  for (SpatialNode* node : objects) {
    if (!visibleMovable(node)) continue;
    const AnchorPointSet* set = AnchorPointSetOf(node);
    for (int j = 0; j < set->targetCount(); ++j) {
      if ((set->entryAt(set->sourceCount() + j)->flags() & SnapEntry::kSticky) != 0) {
        out->push_back(node);
        break;
      }
    }
  }
}

void CollectSnapTargetObjects(const PointerArray& objects, std::vector<SpatialNode*>* out) {
  std::vector<SpatialNode*> nodes;
  for (int i = 0; i < objects.count(); ++i) {
    auto* object = objects.getAs<ObjectBase>(i);
    // The IsSpatialNode test must come first, since the static_cast does no check of its own.
    if (object != nullptr && object->IsSpatialNode()) nodes.push_back(static_cast<SpatialNode*>(object));
  }
  CollectSnapTargetObjects(nodes, out);
}

void CollectObjectsWithSnapTypes(const std::vector<SpatialNode*>& objects, const char* words,
                                 std::vector<SpatialNode*>* out) {
  // A throwaway entry parses the words once, giving the form that MatchesSnapTypes takes.
  SnapEntry probe(false);
  probe.SetSnapTypes(words);
  for (SpatialNode* node : objects) {
    if (visibleMovable(node) && AnchorPointSetOf(node)->MatchesSnapTypes(probe.snapTypeWords())) out->push_back(node);
  }
}

void RefreshAnchorPoints(const std::vector<SpatialNode*>& objects) {
  for (SpatialNode* node : objects) {
    if (!visibleMovable(node)) continue;
    BoundingBox box;
    node->GetBoundingBox(GroupComponent::kBoxWithoutNonObstacles, &box);
    AnchorPointSetOf(node)->RebuildAnchorPoints(&box);
  }
}

// --- snap entry editing -----------------------------------------------------------------------

ResultCode EditSnapEntry(AnchorPointSet& set, int index, std::vector<std::string> items) {
  // Applies "key=value" texts to one entry. The items are taken by value because the nature item
  // is removed from the list. A bad item ends the call with kFailed, and the changes made before
  // it stay.
  SnapEntry* entry = set.entryAt(index);
  const int number = set.numberOf(index);
  if (entry == nullptr || number < 0) return kFailed;
  ResultCode result = kOk;
  // The nature is applied before the other items wherever it stands in the list. Only the first
  // one is taken out, and its name is matched without regard to case.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (strncasecmp(items[i].c_str(), "Nature=", 7) != 0) continue;
    const int nature = SnapNatureOfName(items[i].c_str() + 7);
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
    if (nature == 0) return kFailed;
    entry->SetNature(nature);
    break;
  }
  // A property id is built from the entry number and the keyword index: number 2 and keyword 4
  // give kPropertyEntryBase + 204.
  const PropertyId base = kPropertyEntryBase + 100 * number;
  // Runs from the last item to the first, so when a key occurs twice the one nearer the front is
  // applied last and wins.
  for (std::size_t i = items.size(); i-- > 0 && result == kOk;) {
    const std::string& item = items[i];
    const std::size_t equals = item.find('=');
    // Exactly one equals sign is accepted, so a value cannot contain one.
    if (equals == std::string::npos || item.find('=', equals + 1) != std::string::npos) return kFailed;
    const std::string key = item.substr(0, equals);
    const char* value = item.c_str() + equals + 1;
    const int k = SnapEntryKeywordOf(key.c_str());
    const ValueType type = k >= 0 ? SnapEntryValueType(k) : ValueType::kNone;
    if (type == ValueType::kNone) return kFailed;
    const PropertyId id = base + k;
    // These four keywords take names instead of numbers: 3 an edge direction, the others a box
    // face.
    if (k == 2 || k == 4 || k == 5 || k == 3) {
      const int code = k == 3 ? EdgeDirectionOfName(value) : BoxFaceOfName(value);
      if (code == SnapEntry::kNoParameter) return kFailed;
      (void)set.SetInt(id, 0, code);
      continue;
    }
    ValueVariant parsed(type);
    // A rotation is written as three angles in degrees and converted here; 90 becomes about 1.5708
    // radians.
    if (type == ValueType::kRotation) {
      ValueVariant angles(ValueType::kVector3);
      if (!angles.ParseText(value)) return kFailed;
      Vector3 degrees = angles.asVector3();
      const float toRadians = 3.14159265f / 180.0f;
      Rotation rotation;
      rotation.SetEulerAngles(degrees.x * toRadians, degrees.y * toRadians, degrees.z * toRadians);
      (void)set.SetRotation(id, 0, rotation);
      continue;
    }
    if (!parsed.ParseText(value)) return kFailed;
    switch (type) {
      case ValueType::kString: (void)set.SetString(id, 0, value); break;
      case ValueType::kInt: (void)set.SetInt(id, 0, parsed.asInt()); break;
      case ValueType::kBool: (void)set.SetBool(id, 0, parsed.asBool()); break;
      case ValueType::kFloat: (void)set.SetFloat(id, 0, parsed.asFloat()); break;
      case ValueType::kVector3: (void)set.SetVector3(id, 0, parsed.asVector3()); break;
      default: return kFailed;
    }
  }
  return result;
}

// --- sticky constraints -----------------------------------------------------------------------

Constraint* CreateStickySurfaceContact(Universe& world, SpatialNode*, SpatialNode*, int, float, float) {
  // The surface contact constraint's class is not in this player yet: the
  // world makes none, and nothing is set up.
  ObjectBase* made = world.CreateNode(kClassSurfaceContactConstraint);
  // A node the world does return is deleted again, because it has not been set up. Callers have to
  // cope with null.
  if (made != nullptr) world.DeleteNode(made);
  return nullptr;
}

namespace {

// Null while the world has no link constraint class.
Constraint* createStickyLink(Universe& world) {
  ObjectBase* made = world.CreateNode(kClassLinkConstraint);
  if (made != nullptr) world.DeleteNode(made);
  return nullptr;
}

}  // namespace

// Returns true only when a new constraint was set up, so false does not mean that the object
// stayed where it was. The snapped pose is applied here only if the result names a contact.
bool ApplyStickyConstraints(Universe& world, SpatialNode* object, const SnapResult& result, bool allowKeep) {
  Transform* transform = object != nullptr ? object->transform() : nullptr;
  if (transform == nullptr) return false;
  std::vector<Constraint*> sticky;
  CollectStickyConstraints(transform, &sticky);
  bool made = false;
  if (result.contactKind != 0) {
    // A new contact replaces the old sticky constraints, which go before the object is moved.
    for (Constraint* c : sticky) world.DeleteNode(c);
    Constraint* constraint = nullptr;
    if (result.contactKind == kClassLinkConstraint) {
      constraint = createStickyLink(world);
    } else if (result.contactKind == kClassSurfaceContactConstraint) {
      constraint = CreateStickySurfaceContact(world, result.contactObject, object, result.contactFace,
                                              result.contactSnapDist, result.contactUnsnapDist);
    }
    const Vector3& position = transform->GetPosition();
    if (result.hasPosition &&
        (result.position.x != position.x || result.position.y != position.y || result.position.z != position.z)) {
      transform->SetPosition(result.position);
    }
    if (result.hasOrientation && !result.orientation.Equals(transform->rotation())) {
      transform->SetOrientation(result.orientation);
    }
    if (constraint != nullptr) {
      // Has to follow the moves above, so that the offsets are captured from the snapped pose and
      // not from the old one.
      constraint->RecaptureOffsets();
      made = true;
    }
  } else if (allowKeep) {
    // Without a new contact, the existing constraints are either kept and made active again or
    // deleted. If allowKeep is false, they are left as they are.
    if (result.keepExisting) {
      for (Constraint* c : sticky) {
        c->OnStickyRemoved();
        if (!c->isActive()) world.ActivateNode(c);
      }
    } else {
      for (Constraint* c : sticky) world.DeleteNode(c);
    }
  }
  (void)world.RemoveUndrivenTransformNodes(transform);
  return made;
}

void RemoveStickyConstraints(Universe& world, SpatialNode* object) {
  Transform* transform = object != nullptr ? object->transform() : nullptr;
  if (transform == nullptr) return;
  // The constraints are first collected into a separate list, so that deleting nodes does not
  // disturb the loop. Undriven transform nodes are cleaned up last, once the constraints are gone.
  std::vector<Constraint*> sticky;
  CollectStickyConstraints(transform, &sticky);
  for (Constraint* c : sticky) world.DeleteNode(c);
  (void)world.RemoveUndrivenTransformNodes(transform);
}

}  // namespace kestrane
