/*
 * Tests the hulls of a set of objects against obstacle hulls and finds how far those objects can
 * move or turn before they collide. Objects, hulls and base positions are parallel lists that
 * share an index, as are obstacles and their hulls. Tolerance, objects and obstacles are set up
 * first; the searches then place the hulls at trial poses, ask Collides, and narrow the gap
 * between a free and a blocked pose. The scene nodes are not moved by this, but the hulls stay at
 * the last pose tried, so they must be placed again before their state is read.
 */
#include "behaviours/CollisionContext.h"

#include "behaviours/AnchorPointSet.h"
#include "behaviours/MovableObjectRelations.h"
#include "core/PointerArray.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "world/Universe.h"

#include <algorithm>
#include <cmath>

namespace kestrane {

namespace {

bool isObstacle(const SpatialNode* node) {
  const AnchorPointSet* set = AnchorPointSetOf(node);
  return set != nullptr && set->isObstacle();
}

void setColliding(SpatialNode* node, bool on) {
  AnchorPointSet* set = AnchorPointSetOf(node);
  if (set == nullptr) return;
  const std::uint8_t flags = set->movableFlags();
  set->setMovableFlags(on ? static_cast<std::uint8_t>(flags | AnchorPointSet::kColliding)
                          : static_cast<std::uint8_t>(flags & ~AnchorPointSet::kColliding));
}

bool isColliding(const SpatialNode* node) {
  const AnchorPointSet* set = AnchorPointSetOf(node);
  return set != nullptr && (set->movableFlags() & AnchorPointSet::kColliding) != 0;
}

// Returns a reference, so the fallback has to be a static object that outlives the call.
const Rotation& rotationOf(const SpatialNode* node) {
  static const Rotation kIdentity;
  return node != nullptr && node->transform() != nullptr ? node->transform()->rotation() : kIdentity;
}

Vector3 positionOf(const SpatialNode* node) {
  return node != nullptr && node->transform() != nullptr ? node->transform()->GetPosition() : Vector3();
}

Vector3 scaled(const Vector3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

Rotation aboutAxis(const Vector3& axis, float angle) {
  Rotation r;
  r.SetAxisAngle(axis, angle);
  return r;
}

}  // namespace

void CollisionContext::SetTolerance(Universe& world) { SetToleranceValue(world.GetSnapTolerance()); }

// A NaN or infinite tolerance falls back to the minimum. The lower bound matters to the searches,
// which derive their step and stopping distance from this value.
void CollisionContext::SetToleranceValue(float tolerance) {
  mTolerance = std::isfinite(tolerance) ? std::max(tolerance, kMinTolerance) : kMinTolerance;
}

int CollisionContext::indexOfObject(const SpatialNode* node) const {
  auto found = std::find(mObjects.begin(), mObjects.end(), node);
  return found != mObjects.end() ? static_cast<int>(found - mObjects.begin()) : -1;
}

// Duplicates are not rejected, and indexOfObject finds the first entry. The three lists must grow
// together.
void CollisionContext::AddObject(SpatialNode* node) {
  mObjects.push_back(node);
  mHulls.push_back(NewHull(node));
  mBasePositions.push_back(positionOf(node));
}

// Later objects move down by one index, so indices held by a caller go stale.
void CollisionContext::RemoveObject(int index) {
  if (index < 0 || index >= objectCount()) return;
  const auto i = static_cast<std::ptrdiff_t>(index);
  mObjects.erase(mObjects.begin() + i);
  mHulls.erase(mHulls.begin() + i);
  mBasePositions.erase(mBasePositions.begin() + i);
}

void CollisionContext::ClearObstacles() {
  mObstacleHulls.clear();
  mObstacles.clear();
}

// The argument must not be mObstacles itself, which is emptied before the loop reads the list.
// Null entries are dropped from both lists, keeping them aligned.
void CollisionContext::SetObstacles(const std::vector<SpatialNode*>& obstacles) {
  ClearObstacles();
  for (SpatialNode* node : obstacles) {
    if (node == nullptr) continue;
    mObstacles.push_back(node);
    mObstacleHulls.push_back(NewHull(node));
  }
}

// With no tested objects or no anchored list, the scratch list stays empty and the call just
// clears the obstacles.
void CollisionContext::CollectObstacles(Universe& world) {
  mScratch.clear();
  const PointerArray* objects = world.GetAnchoredObjects();
  if (!mObjects.empty() && objects != nullptr) {
    std::vector<SpatialNode*> top;
    CollectTopLevelMovables(*objects, &top);
    for (SpatialNode* node : top) {
      if (!isObstacle(node) || indexOfObject(node) >= 0) continue;
      // A movable that holds a tested object is left out, since the tested object is part of it
      // and would collide with it.
      const bool holdsTested = std::any_of(mObjects.begin(), mObjects.end(),
                                           [node](const SpatialNode* tested) { return IsMovableAncestorOf(node, tested); });
      if (!holdsTested) mScratch.push_back(node);
    }
  }
  SetObstacles(mScratch);
}

// Reads the hulls where they were last placed. The first pass writes the flag both ways, so old
// collisions are cleared; objects that are not obstacles keep their flag. The full form also tests
// the objects against one another.
void CollisionContext::UpdateCollisionFlags(bool full) {
  for (std::size_t i = 0; i < mObjects.size(); ++i) {
    if (!isObstacle(mObjects[i])) continue;
    bool hit = false;
    for (std::size_t j = 0; j < mObstacleHulls.size() && !hit; ++j) {
      hit = HullsOverlap(*mHulls[i], *mObstacleHulls[j], mTolerance);
    }
    setColliding(mObjects[i], hit);
  }
  if (!full) return;
  // An object already colliding is not taken as the first of a pair: the
  // later one is marked only through another pair.
  for (std::size_t i = 0; i + 1 < mObjects.size(); ++i) {
    if (!isObstacle(mObjects[i]) || isColliding(mObjects[i])) continue;
    for (std::size_t j = i + 1; j < mObjects.size(); ++j) {
      if (!isObstacle(mObjects[j]) || !HullsOverlap(*mHulls[i], *mHulls[j], mTolerance)) continue;
      setColliding(mObjects[i], true);
      setColliding(mObjects[j], true);
      break;
    }
  }
}

// Tests objects against obstacles only, never object against object, so a group moved together
// does not block itself.
bool CollisionContext::Collides() const {
  for (const auto& hull : mHulls) {
    for (const auto& obstacle : mObstacleHulls) {
      if (HullsOverlap(*hull, *obstacle, mTolerance)) return true;
    }
  }
  return false;
}

// The tolerance survives, so the context can be filled again without setting it anew.
void CollisionContext::Clear() {
  ClearObstacles();
  mObjects.clear();
  mHulls.clear();
  mBasePositions.clear();
}

void CollisionContext::PlaceHull(int index, const Rotation& orientation) {
  if (index < 0 || index >= objectCount()) return;
  mHulls[static_cast<std::size_t>(index)]->UpdateWorld(positionOf(objectAt(index)), orientation);
}

void CollisionContext::PlaceHull(int index, const Vector3& position, const Rotation& orientation) {
  if (index < 0 || index >= objectCount()) return;
  mHulls[static_cast<std::size_t>(index)]->UpdateWorld(position, orientation);
}

void CollisionContext::PlaceHull(int index, const Vector3& position) {
  if (index < 0 || index >= objectCount()) return;
  mHulls[static_cast<std::size_t>(index)]->UpdateWorld(position, rotationOf(objectAt(index)));
}

// Positions are matched to hulls by index. If the lists differ in length, the surplus hulls stay
// where they were.
void CollisionContext::PlaceHullsMoved(const std::vector<Vector3>& positions, const Vector3& delta) {
  const std::size_t n = std::min(positions.size(), mHulls.size());
  for (std::size_t i = 0; i < n; ++i) mHulls[i]->UpdateWorld(positions[i].plus(delta), rotationOf(mObjects[i]));
}

// About a pivot, the positions orbit it: a half turn about z with pivot (1, 0, 0) takes (3, 0, 0)
// to (-1, 0, 0). Without one, each object turns in place at its node's current position, and the
// positions list only limits the count.
void CollisionContext::PlaceHullsRotated(const std::vector<Vector3>& positions, const std::vector<Rotation>& rotations,
                                         bool aboutPivot, const Vector3& pivot, const Rotation& rotation) {
  const std::size_t n = std::min({positions.size(), rotations.size(), mHulls.size()});
  for (std::size_t i = 0; i < n; ++i) {
    Vector3 position = positionOf(mObjects[i]);
    if (aboutPivot) {
      rotation.TransformVector(positions[i].minus(pivot), &position);
      position.Add(pivot);
    }
    Rotation orientation;
    orientation.SetProduct(rotation, rotations[i]);
    mHulls[i]->UpdateWorld(position, orientation);
  }
}

void CollisionContext::SetBasePositions(const std::vector<Vector3>& positions, const Vector3& delta) {
  // A list of another length cannot be matched to the objects, so the old base positions are kept.
  if (positions.size() != mBasePositions.size()) return;
  for (std::size_t i = 0; i < positions.size(); ++i) mBasePositions[i] = positions[i].plus(delta);
}

// Gives the identity unless all rotations are near the first one, so SlideMove falls back to
// unrotated axes for a mixed set.
void CollisionContext::CommonOrientation(Rotation* out) const {
  out->setIdentity();
  if (mObjects.empty()) return;
  const Rotation& first = rotationOf(mObjects[0]);
  for (const SpatialNode* node : mObjects) {
    if (!rotationOf(node).IsNear(first, 0.00174533f)) return;
  }
  out->Assign(first);
}

bool CollisionContext::collidesMoved(const std::vector<Vector3>& positions, const Vector3& delta) {
  PlaceHullsMoved(positions, delta);
  return Collides();
}

bool CollisionContext::collidesRotated(const std::vector<Vector3>& positions, const std::vector<Rotation>& rotations,
                                       bool aboutPivot, const Vector3& pivot, const Vector3& axis, float angle) {
  PlaceHullsRotated(positions, rotations, aboutPivot, pivot, aboutAxis(axis, angle));
  return Collides();
}

// Expects free to be clear and blocked to collide, and keeps that true through the loop, so the
// result lies on the clear side. With contact at 5 between 0 and 8, the middle 4 becomes free,
// then 6 becomes blocked. Returns the number of halvings.
int CollisionContext::BisectMove(const std::vector<Vector3>& positions, const Vector3& direction, float free,
                                 float blocked, Vector3* outMove) {
  int halvings = 0;
  while (blocked - free >= mTolerance && halvings < kMaxHalvings) {
    const float middle = (free + blocked) * 0.5f;
    // Once the two ends are neighbouring floats, the middle rounds onto one of them and more
    // halving gains nothing.
    if (middle == free || middle == blocked) break;
    if (collidesMoved(positions, scaled(direction, middle))) {
      blocked = middle;
    } else {
      free = middle;
    }
    ++halvings;
  }
  *outMove = scaled(direction, free);
  return halvings;
}

int CollisionContext::BisectRotation(const std::vector<Vector3>& positions, const std::vector<Rotation>& rotations,
                                     bool aboutPivot, const Vector3& pivot, const Vector3& axis, float free,
                                     float blocked, Rotation* outRotation) {
  int halvings = 0;
  // The absolute difference allows blocked to lie on either side of free.
  while (std::fabs(blocked - free) >= kMinBisectAngle && halvings < kMaxHalvings) {
    const float middle = (free + blocked) * 0.5f;
    if (middle == free || middle == blocked) break;
    if (collidesRotated(positions, rotations, aboutPivot, pivot, axis, middle)) {
      blocked = middle;
    } else {
      free = middle;
    }
    ++halvings;
  }
  outRotation->SetAxisAngle(axis, free);
  return halvings;
}

// Searches from the far end back towards the start and takes the first clear pose it meets. The
// path before that pose is not tested, unlike in AdvanceMove, so an obstacle may lie in between.
// Fails with a zero move if no probe is clear.
bool CollisionContext::BackOffMove(const std::vector<Vector3>& positions, const Vector3& move, Vector3* outMove) {
  const float length = move.length();
  if (std::isfinite(length) && !collidesMoved(positions, move)) {
    *outMove = move;
    return true;
  }
  *outMove = {};
  if (!std::isfinite(length) || length <= 0.0f) return false;
  const Vector3 direction = scaled(move, 1.0f / length);
  // The step is at least 100 tolerances, so 1 for a tolerance of 0.01, and grows on long moves so
  // that about kMaxSteps probes cover the length.
  const float step = std::max(100.0f * mTolerance, length / kMaxSteps);
  float blocked = length;
  for (int probe = 0; probe <= kMaxSteps; ++probe) {
    const float candidate = std::max(blocked - step, 0.0f);
    if (!collidesMoved(positions, scaled(direction, candidate))) {
      BisectMove(positions, direction, candidate, blocked, outMove);
      return true;
    }
    blocked = candidate;
    // The start itself has just collided, so there is nothing left to back off to.
    if (candidate <= 0.0f) break;
  }
  return false;
}

// Walks forward from the start and stops before the first collision a probe detects; something
// thinner than the step can fall between two probes. False means the start already collides. A
// zero or non-finite move from a clear start counts as success with no travel.
bool CollisionContext::AdvanceMove(const std::vector<Vector3>& positions, const Vector3& move, Vector3* outMove) {
  *outMove = {};
  if (collidesMoved(positions, {})) return false;
  const float length = move.length();
  if (!std::isfinite(length) || length <= 0.0f) return true;
  const Vector3 direction = scaled(move, 1.0f / length);
  const float step = std::max(100.0f * mTolerance, length / kMaxSteps);
  float free = 0.0f;
  for (int probe = 0; probe <= kMaxSteps + 1; ++probe) {
    // Capping at the length makes the last probe land exactly on the wanted move.
    const float candidate = std::min(free + step, length);
    if (collidesMoved(positions, scaled(direction, candidate))) {
      BisectMove(positions, direction, free, candidate, outMove);
      return true;
    }
    free = candidate;
    if (candidate >= length) break;
  }
  *outMove = scaled(direction, free);
  return true;
}

// A positive finite step asks for rotation in whole steps; other values ask for a free rotation
// refined by bisection. False means the start pose collides or the angle is not finite.
bool CollisionContext::AdvanceRotation(const std::vector<Vector3>& positions, const std::vector<Rotation>& rotations,
                                       bool aboutPivot, const Vector3& pivot, float step, const Rotation& wanted,
                                       Rotation* outReached) {
  outReached->setIdentity();
  Vector3 axis;
  float angle = 0.0f;
  wanted.GetAxisAngle(&axis, &angle);
  // The loop counts upward from zero, so a negative angle is turned into a positive one about the
  // opposite axis.
  if (angle < 0.0f) {
    angle = -angle;
    axis = scaled(axis, -1.0f);
  }
  const bool stepped = step > 0.0f && std::isfinite(step);
  if (stepped) {
    float quotient = angle / step;
    // Widening the step bounds the probe count and keeps the quotient small enough for the
    // conversion to int below.
    if (quotient > static_cast<float>(kMaxSteps)) {
      step = angle / static_cast<float>(kMaxSteps);
      quotient = static_cast<float>(kMaxSteps);
    }
    // Rounds to the nearest multiple: for a step of 15, an angle of 50 becomes 45, 55 becomes 60,
    // and 5 becomes 0, which leaves no turn.
    angle = static_cast<float>(static_cast<int>(quotient + 0.5f)) * step;
  } else {
    step = std::max(kDefaultRotationStep, angle / static_cast<float>(kMaxSteps));
  }
  if (!std::isfinite(angle) || collidesRotated(positions, rotations, aboutPivot, pivot, axis, 0.0f)) return false;
  float free = 0.0f;
  for (int probe = 1; probe <= kMaxSteps + 1 && free < angle; ++probe) {
    // Multiplying by the probe number avoids the rounding drift that repeated addition would build
    // up.
    const float candidate = std::min(static_cast<float>(probe) * step, angle);
    if (collidesRotated(positions, rotations, aboutPivot, pivot, axis, candidate)) {
      if (stepped) {
        // Bisecting here would leave the step grid, so the last clear multiple is returned.
        outReached->SetAxisAngle(axis, free);
      } else {
        BisectRotation(positions, rotations, aboutPivot, pivot, axis, free, candidate, outReached);
      }
      return true;
    }
    free = candidate;
  }
  outReached->SetAxisAngle(axis, free);
  return true;
}

// Backs the move off to a clear pose, then spends the blocked rest along the one frame axis that
// gains most. If (3, 4, 0) stops at (1.5, 2, 0) against a wall across x, the y axis still gains 2
// and the move becomes (1.5, 4, 0). The positions need one entry per object, because they replace
// the base positions the slide starts from.
bool CollisionContext::SlideMove(const std::vector<Vector3>& positions, Vector3* move) {
  Vector3 found;
  if (!BackOffMove(positions, *move, &found)) {
    *move = {};
    return false;
  }
  // Exact comparison works because BackOffMove hands back the very same vector when the full move
  // is clear.
  if (found.x == move->x && found.y == move->y && found.z == move->z) return true;
  SetBasePositions(positions, found);
  const Vector3 rest = move->minus(found);
  const float restLength = rest.length();
  Rotation frame;
  CommonOrientation(&frame);
  Vector3 best;
  float bestLength = 0.0f;
  for (int k = 0; k < 3; ++k) {
    const Vector3 axis = frame.GetAxis(k);
    const float c = rest.dot(axis);
    if (c == 0.0f) continue;
    // Along the blocked direction itself there is nothing to gain.
    const float cosine = std::fabs(c) / restLength;
    if (std::acos(std::min(cosine, 1.0f)) < kMinBisectAngle) continue;
    Vector3 gain;
    // c carries the sign of the rest along this axis, so the trial runs in the wanted direction.
    if (!AdvanceMove(mBasePositions, scaled(axis, c), &gain)) continue;
    const float gained = gain.length();
    if (gained > bestLength) {
      bestLength = gained;
      best = gain;
    }
  }
  found.Add(best);
  *move = found;
  // A slide that ends with no travel reports false even though the start pose was clear.
  return found.LengthSquared() > 0.0f;
}

}  // namespace kestrane
