// CollisionContext: the tested movable objects and the obstacles of one
// collision question (a page command, or a whole drag), each with its
// collision hull. It sets and clears the objects' Colliding bit, and moves
// or turns the tested objects only as far as they stay free: stop at the
// contact, slide along it, turn until blocked. Hulls are built once when an
// object joins and only re-placed afterwards; every search loop has a fixed
// probe cap, so no tolerance, length or step can hang a frame.
#pragma once

#include "behaviours/HullNode.h"
#include "core/Rotation.h"
#include "core/Vector3.h"

#include <memory>
#include <vector>

namespace kestrane {

class SpatialNode;
class Universe;

class CollisionContext {
 public:
  static constexpr float kDefaultTolerance = 0.01f;
  static constexpr float kMinTolerance = 0.0001f;
  // Probes a stepping loop takes at most; longer moves take longer steps.
  static constexpr int kMaxSteps = 256;
  static constexpr int kMaxHalvings = 64;
  static constexpr float kMinBisectAngle = 0.0017453292f;
  static constexpr float kDefaultRotationStep = 0.06981317f;

  CollisionContext() = default;
  CollisionContext(const CollisionContext&) = delete;
  CollisionContext& operator=(const CollisionContext&) = delete;

  // The world's snap tolerance; a value that is not finite or below 0.0001
  // is taken as 0.0001.
  void SetTolerance(Universe& world);
  void SetToleranceValue(float tolerance);
  [[nodiscard]] float tolerance() const { return mTolerance; }

  void AddObject(SpatialNode* node);
  void RemoveObject(int index);
  void ClearObstacles();
  void SetObstacles(const std::vector<SpatialNode*>& obstacles);
  // The world's top-level movable obstacles that are neither tested nor
  // hold a tested object; none without tested objects.
  void CollectObstacles(Universe& world);
  void UpdateCollisionFlags(bool full);
  [[nodiscard]] bool Collides() const;
  void Clear();

  // Re-place tested hull i; the missing part comes from its Transform.
  void PlaceHull(int index, const Rotation& orientation);
  void PlaceHull(int index, const Vector3& position, const Rotation& orientation);
  void PlaceHull(int index, const Vector3& position);

  // --- motion search (world units; positions parallel to the objects) ----------
  void PlaceHullsMoved(const std::vector<Vector3>& positions, const Vector3& delta);
  void PlaceHullsRotated(const std::vector<Vector3>& positions, const std::vector<Rotation>& rotations,
                         bool aboutPivot, const Vector3& pivot, const Rotation& rotation);
  void SetBasePositions(const std::vector<Vector3>& positions, const Vector3& delta);
  void CommonOrientation(Rotation* out) const;
  // Halves [free, blocked] along the unit direction; answers the halvings.
  int BisectMove(const std::vector<Vector3>& positions, const Vector3& direction, float free, float blocked,
                 Vector3* outMove);
  int BisectRotation(const std::vector<Vector3>& positions, const std::vector<Rotation>& rotations, bool aboutPivot,
                     const Vector3& pivot, const Vector3& axis, float free, float blocked, Rotation* outRotation);
  // False with a zero move when even the start collides.
  bool BackOffMove(const std::vector<Vector3>& positions, const Vector3& move, Vector3* outMove);
  // False with a zero move when the start collides.
  bool AdvanceMove(const std::vector<Vector3>& positions, const Vector3& move, Vector3* outMove);
  // False with the identity when the unrotated placement collides.
  bool AdvanceRotation(const std::vector<Vector3>& positions, const std::vector<Rotation>& rotations,
                       bool aboutPivot, const Vector3& pivot, float step, const Rotation& wanted,
                       Rotation* outReached);
  // The move becomes the part that is free, sliding along what blocks it;
  // true when some motion was possible.
  bool SlideMove(const std::vector<Vector3>& positions, Vector3* move);

  [[nodiscard]] int objectCount() const { return static_cast<int>(mObjects.size()); }
  [[nodiscard]] SpatialNode* objectAt(int i) const { return mObjects[static_cast<std::size_t>(i)]; }
  [[nodiscard]] int obstacleCount() const { return static_cast<int>(mObstacles.size()); }
  [[nodiscard]] SpatialNode* obstacleAt(int i) const { return mObstacles[static_cast<std::size_t>(i)]; }
  [[nodiscard]] const HullNode& hullAt(int i) const { return *mHulls[static_cast<std::size_t>(i)]; }
  [[nodiscard]] const std::vector<Vector3>& basePositions() const { return mBasePositions; }
  [[nodiscard]] int indexOfObject(const SpatialNode* node) const;

 private:
  bool collidesMoved(const std::vector<Vector3>& positions, const Vector3& delta);
  bool collidesRotated(const std::vector<Vector3>& positions, const std::vector<Rotation>& rotations,
                       bool aboutPivot, const Vector3& pivot, const Vector3& axis, float angle);

  std::vector<SpatialNode*> mObstacles;
  std::vector<SpatialNode*> mObjects;
  std::vector<std::unique_ptr<HullNode>> mObstacleHulls;
  std::vector<std::unique_ptr<HullNode>> mHulls;
  std::vector<Vector3> mBasePositions;
  std::vector<SpatialNode*> mScratch;
  float mTolerance = kDefaultTolerance;
};

}  // namespace kestrane
