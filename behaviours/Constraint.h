// Constraint: the abstract base of every constraint and joint. A behaviour
// that places one object relative to others by handing wanted poses to the
// object's TransformNode; it adds the gizmo box (with its stale flag), the
// sticky flag and distances of the snapping code, and the operations the
// movable-object code asks of every constraint (copies, driven and reference
// transforms, freedoms, re-capture). Freedom codes are below.
#pragma once

#include "behaviours/BehaviourBase.h"
#include "core/BoundingBox.h"
#include "core/Rotation.h"
#include "core/Vector3.h"

namespace kestrane {

class Transform;

inline constexpr ClassCode kClassConstraint = 63;

// What a constraint leaves to its driven object (GetRotationFreedom and
// GetTranslationFreedom).
inline constexpr int kFreedomFixed = 0;
inline constexpr int kFreedomOneAxis = 1;
inline constexpr int kFreedomSegment = 2;
inline constexpr int kFreedomFree = 3;

class Constraint : public BehaviourBase {
 public:
  Constraint();
  ~Constraint() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] bool ShowsSelectionBox() const override { return true; }
  // The BehaviourBase body, the sticky byte and, with sticky set, the snap
  // and unsnap distances. Sticky is read from 3.0.38 on, the unsnap distance
  // from 3.0.46 on (older sticky records copy the snap distance); a
  // non-finite distance fails the record, a negative one reads as 0.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // --- constraint operations (defaults of the base) ----------------------------------------
  // A constraint of the same class applying the same settings to `object`,
  // added to the world; null: no copy.
  virtual Constraint* CreateCopyFor(Transform* object);
  // The gizmo frame in the scene frame.
  virtual void GetGizmoPosition(Vector3* out);
  virtual void GetGizmoOrientation(Rotation* out);
  [[nodiscard]] virtual Transform* GetDrivenTransform() const = 0;
  // Null when the constraint follows nothing.
  [[nodiscard]] virtual Transform* GetReferenceTransform() const = 0;
  // A freedom code; the variant carries the fixed orientation, axis, point
  // or direction the code names (emptied for free).
  virtual int GetRotationFreedom(ValueVariant* out);
  virtual int GetTranslationFreedom(ValueVariant* out);
  // Asked of no constraint; true in every class.
  [[nodiscard]] virtual bool AcceptsQuery() const { return true; }
  // Re-captures every stored offset from the present placement.
  virtual void RecaptureOffsets() {}
  // True for constraints that, when sticky, a transform action's move breaks.
  virtual void IsBrokenByMove(bool* out) { *out = false; }
  // Told before the snapping code removes the sticky constraint.
  virtual void OnStickyRemoved() {}
  // Rebuilds the gizmo box; the base empties it. Clears the stale flag.
  virtual void RecomputeBoundingBox();

  // --- operations that are not virtual -----------------------------------------------------
  // The gizmo box in the gizmo frame, recomputed first when stale.
  const BoundingBox& GetBoundingBox();
  // The placement moved: the box is recomputed when it is next asked for.
  void markBoxStale() { mBoxStale = true; }
  [[nodiscard]] bool isBoxStale() const { return mBoxStale; }

  [[nodiscard]] bool isSticky() const { return mSticky; }
  void setSticky(bool on) { mSticky = on; }
  [[nodiscard]] float stickySnapDistance() const { return mSnapDistance; }
  [[nodiscard]] float stickyUnsnapDistance() const { return mUnsnapDistance; }
  void setStickyDistances(float snap, float unsnap) {
    mSnapDistance = snap;
    mUnsnapDistance = unsnap;
  }

 protected:
  // The box RecomputeBoundingBox fills.
  BoundingBox& box() { return mBox; }

 private:
  BoundingBox mBox;
  bool mBoxStale = true;
  bool mSticky = false;
  float mSnapDistance = 0.0f;
  float mUnsnapDistance = 0.0f;
};

}  // namespace kestrane
