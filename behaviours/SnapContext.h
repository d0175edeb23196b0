// Snapping: a SnapContext runs one search that places a moving movable
// object so that its snap sources meet other objects' snap targets (a
// corner on a corner, a corner on an edge line, a face flat on a face),
// filters the matches that cannot hold together, and turns the rest into a
// SnapResult (a new position and orientation, and at most one contact).
// Sticky constraints keep snapped objects together afterwards; EditSnapEntry
// fills a snap entry from a page command's items. Match records, keys and
// the resolver's scratch are reused: a drag step allocates nothing once
// their capacity is reached.
#pragma once

#include "behaviours/PolygonResolver.h"
#include "core/BoundingBox.h"
#include "core/ClassCode.h"
#include "core/ResultCode.h"
#include "core/Rotation.h"
#include "core/Vector3.h"

#include <string>
#include <vector>

namespace kestrane {

class AnchorPointSet;
class CollisionContext;
class PointerArray;
class Renderer;
struct RgbaColor;
class SpatialNode;
class Transform;
class Universe;
class Constraint;

inline constexpr ClassCode kClassLinkConstraint = 71;
inline constexpr ClassCode kClassSurfaceContactConstraint = 74;

struct SnapMatch {
  SpatialNode* movingObject = nullptr;
  int keyPart0 = 0;
  int sourceEntry = 0;
  int sourcePrimitive = 0;
  SpatialNode* targetObject = nullptr;
  int candidateIndex = 0;
  int targetEntry = 0;
  int targetPrimitive = 0;
  // 1 point on line, 2 point on point, 3 face on face.
  int kind = 0;
  Vector3 sourcePoint;
  Vector3 targetPoint;
  // Unit line direction (1), unit target normal (3), zero (2).
  Vector3 direction;
  int targetFace = 7;
  Vector3 offset;
  Rotation rotation;
  float offsetLength = 0.0f;
  float distance = 0.0f;
  float snapDist = 0.0f;
  float unsnapDist = 0.0f;
  bool moves = false;
  bool rotates = false;
  bool counts = false;
  bool mandatory = false;
  bool sticky = false;
  bool orientationOnly = false;
  // An emptied slot of the filters.
  bool dropped = false;
};

struct SnapResult {
  bool hasPosition = false;
  Vector3 position;
  bool hasOrientation = false;
  Rotation orientation;
  // 71 (link), 74 (surface contact) or 0.
  int contactKind = 0;
  SpatialNode* contactObject = nullptr;
  int contactFace = 0;
  float contactSnapDist = 0.0f;
  float contactUnsnapDist = 0.0f;
  bool keepExisting = false;

  void Clear();
  // Only while no contact is stored: the first one wins.
  void SetContact(int kind, SpatialNode* object, int face, float snapDist, float unsnapDist);
};

class SnapContext {
 public:
  SnapContext();

  // The world's snap tolerance, kept finite and at least 0.0001.
  void SetTolerance(Universe& world);
  void SetToleranceValue(float tolerance);
  void SetMovingObject(SpatialNode* object);
  // Keeps the visible ones.
  void SetCandidates(const std::vector<SpatialNode*>& candidates);
  void SetCollisionContext(CollisionContext* context) { mCollision = context; }
  void SetCollisionCheck(bool on) { mCollisionCheck = on; }
  void Clear();

  void FindBestSnap(const Vector3& referencePoint, bool stickyOnly);
  void BuildResult(bool withContacts, SnapResult* result) const;
  // What the matches ask for, relative to the current placement.
  void CombineMatches(const std::vector<SnapMatch>& matches, bool skipOrientationOnly, bool* outHasTranslation,
                      Vector3* outTranslation, bool* outHasRotation, Rotation* outRotation, Vector3* outPivot) const;
  void ComputePlacement(const std::vector<SnapMatch>& matches, bool skipOrientationOnly, bool* outHasPosition,
                        Vector3* outPosition, bool* outHasOrientation, Rotation* outOrientation) const;
  // Debug drawing of the matches; points are pushed towards the eye by
  // max(100 x snap tolerance, 0.0001 x depth range).
  void DrawSnapMatches(Renderer& renderer, const Vector3& eye, float depthRange, bool withOffsets,
                       const RgbaColor& colour) const;

  [[nodiscard]] const std::vector<SnapMatch>& matches() const { return mMatches; }
  [[nodiscard]] const std::string& resultKeys() const { return mResultKeys; }
  [[nodiscard]] bool changed() const { return mChanged; }
  [[nodiscard]] bool unsatisfied() const { return mUnsatisfied; }
  [[nodiscard]] const Vector3& pivot() const { return mPivot; }
  [[nodiscard]] float tolerance() const { return mTolerance; }
  [[nodiscard]] PolygonResolver& resolver() { return mResolver; }

 private:
  int compare(const SnapMatch& a, const SnapMatch& b) const;
  void sortMatches();
  void resolveLineConflicts();
  void groupFaces();
  void resolveCrossKindConflicts();
  void removeDropped();
  void checkPlacements();
  void buildKeys();
  [[nodiscard]] bool lies(const Vector3& v, const Vector3& d) const;
  [[nodiscard]] bool equalWithin(const Vector3& a, const Vector3& b) const;
  [[nodiscard]] bool nearZero(const Vector3& v) const { return equalWithin(v, Vector3()); }
  [[nodiscard]] bool facesCompatible(const SnapMatch& member, const SnapMatch& offered) const;
  bool offer(std::vector<SnapMatch>* group, const SnapMatch& m, bool replace) const;
  [[nodiscard]] bool crossCompatible(const SnapMatch& q, const SnapMatch& r) const;

  SpatialNode* mMoving = nullptr;
  Vector3 mPivot;
  std::vector<SpatialNode*> mCandidates;
  std::vector<SnapMatch> mMatches;
  Vector3 mReference;
  float mTolerance = 0.01f;
  float mTolerance2 = 0.0001f;
  std::string mResultKeys;
  bool mChanged = false;
  bool mUnsatisfied = false;
  PolygonResolver mResolver;
  float mSnapTolerance = 0.01f;
  float mSnapTolerance2 = 0.0001f;
  CollisionContext* mCollision = nullptr;
  bool mCollisionCheck = false;
  // Reused between searches.
  std::vector<SnapMatch> mFaces;
  std::vector<std::vector<SnapMatch>> mGroups;
  std::vector<SnapMatch> mStatics;
  std::vector<char> mTaken;
  std::vector<BoundingBox> mCandidateBounds;
  std::vector<int> mOrder;
  std::vector<std::string> mKeys;
  std::string mJoined;
};

// The visible movable objects with a sticky target entry.
void CollectSnapTargetObjects(const PointerArray& objects, std::vector<SpatialNode*>* out);
void CollectSnapTargetObjects(const std::vector<SpatialNode*>& objects, std::vector<SpatialNode*>* out);
// The visible movable objects whose set matches the blank-separated words.
void CollectObjectsWithSnapTypes(const std::vector<SpatialNode*>& objects, const char* words,
                                 std::vector<SpatialNode*>* out);
// Rebuilds the anchor geometry of each visible movable object.
void RefreshAnchorPoints(const std::vector<SpatialNode*>& objects);

// Applies a page command's "&" items (after the object item) to entry
// `index` of the set: a "Nature=" item first, then the rest from the last
// to the first. kOk, or kFailed at the first bad item (the later items stay
// applied).
ResultCode EditSnapEntry(AnchorPointSet& set, int index, std::vector<std::string> items);

// The sticky constraints of the object go when the result has a contact
// (and a new one takes their place), or are kept or removed without one.
// True when a new constraint was made.
bool ApplyStickyConstraints(Universe& world, SpatialNode* object, const SnapResult& result, bool allowKeep);
void RemoveStickyConstraints(Universe& world, SpatialNode* object);
// Null while the world has no surface contact constraint class.
Constraint* CreateStickySurfaceContact(Universe& world, SpatialNode* target, SpatialNode* object, int face,
                                       float snapDist, float unsnapDist);

}  // namespace kestrane
