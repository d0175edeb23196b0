// TransformNode: where the weighted contributions that behaviours,
// constraints and animators make to one Transform at one evaluation order
// meet during a step. Drivers name one of the node's channels as their
// output and call the Add* operations while they evaluate; the node blends
// what it received and applies it to the transform once, in its own
// evaluation, then starts empty again. The universe makes one per
// (transform, order) on demand (Universe::FindOrCreateTransformNode). The
// node that drives a transform holds a snapshot of it, so that a rewrite with
// the same values does not count as a change.
#pragma once

#include "scene/Transform.h"
#include "core/ObjectLink.h"
#include "core/Rotation.h"
#include "core/SceneNode.h"
#include "core/Vector3.h"

#include <cstdint>
#include <optional>

namespace kestrane {

inline constexpr ClassCode kClassTransformNode = 120;
inline constexpr ClassCode kClassJoint = 65;

// The channels that drivers name as their outputs on a transform node; the
// node stores no value under them.
inline constexpr PropertyId kChannelAbsolutePosition = 40400000;
inline constexpr PropertyId kChannelRelativeTranslation = 40400001;
inline constexpr PropertyId kChannelAbsoluteOrientation = 40400002;
inline constexpr PropertyId kChannelRelativeRotation = 40400003;
inline constexpr PropertyId kChannelAbsoluteScale = 40400004;
inline constexpr PropertyId kChannelRelativeScaleFactor = 40400005;
inline constexpr PropertyId kChannelAbsolutePositionOrientation = 40400006;
inline constexpr PropertyId kChannelAbsolutePositionScale = 40400007;
inline constexpr PropertyId kChannelAbsoluteOrientationScale = 40400008;
inline constexpr PropertyId kChannelRelativePositionOrientation = 40400009;
inline constexpr PropertyId kChannelRelativePositionScale = 40400010;
inline constexpr PropertyId kChannelRelativeOrientationScale = 40400011;
inline constexpr PropertyId kChannelAllAbsolute = 40400012;
inline constexpr PropertyId kChannelAllRelative = 40400013;
// The movable-object node's position channel, which matches the absolute
// position channels of the transform node too.
inline constexpr PropertyId kChannelMovablePosition = 40302000;

class TransformNode : public SceneNode {
 public:
  static constexpr std::uint16_t kBeginTag = 10500;

  TransformNode();
  // Detaches.
  ~TransformNode() override;

  // --- object operations --------------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassTransformNode; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsTrigger() const override { return false; }
  [[nodiscard]] bool IsAction() const override { return false; }
  [[nodiscard]] bool IsSceneNode() const override { return true; }
  [[nodiscard]] bool IsSpatialNode() const override { return false; }
  [[nodiscard]] bool IsAttribute() const override { return false; }
  [[nodiscard]] bool IsResource() const override { return false; }
  [[nodiscard]] bool IsTriggerActionGroup() const override { return false; }
  [[nodiscard]] bool IsFamilyReserved() const override { return false; }
  [[nodiscard]] bool HasStoredName() const override { return false; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return kBeginTag; }
  [[nodiscard]] std::uint16_t EndTag() const override { return kBeginTag + 1; }
  // Stops depending on the transform, drops the snapshot, then the
  // scene-node detach.
  void Detach() override;

  // --- property protocol ----------------------------------------------------------------------
  // Equal ids and -2, else channels of the same kind (absolute or relative)
  // that share a component; 40302000 counts as the absolute position.
  [[nodiscard]] bool PropertyIdMatches(PropertyId a, PropertyId b) const override;
  // 40400002 and 40400003 are rotations, the other single channels vectors.
  [[nodiscard]] ValueType PropertyType(PropertyId id) const override;

  // --- operations -----------------------------------------------------------------------------
  // Marks the node changed, stores both and becomes an input and output
  // dependant of the transform (leaving a previous one). Null: no transform.
  void Attach(Transform* transform, int evaluationOrder);

  // Contributions of one step; a weight of 0 or less (or NaN) is ignored.
  // Absolute position and scale: weighted running averages.
  void AddPosition(const Vector3& position, float weight);
  void AddScale(const Vector3& scale, float weight);
  // Relative translation and scale factor: the first contribution is kept
  // as weight x vector, later ones averaged in by total weight.
  void AddTranslation(const Vector3& translation, float weight);
  void AddScaleFactor(const Vector3& factors, float weight);
  // Absolute orientation: spherical interpolation towards each later one by
  // its share of the total weight.
  void AddOrientation(const Rotation& rotation, float weight);
  void AddOrientationQuaternion(const Quaternion& quaternion, float weight);
  // Relative rotation: each raised to its weight (below 1), combined, and
  // the result's angle divided by the total weight.
  void AddRotation(const Rotation& rotation, float weight);

  // Which channels the active objects that name this node among their
  // outputs drive. With skipJoints, joints whose joint switch is on are left
  // out. Each flag is only ever set, never cleared.
  void FindDrivenChannels(bool skipJoints, bool* outPosition, bool* outOrientation,
                          bool* outScale) const;
  void DiscardSnapshot();
  // When the transform matches the snapshot although its counter moved, and
  // it moved only through this node's own writes since counterBeforeWrite,
  // the counters go back to the snapshot's (Transform::RestoreCounters);
  // otherwise the snapshot is taken afresh. Nothing without a snapshot.
  void SuppressSpuriousChange(std::int32_t counterBeforeWrite);

  // --- the update graph -----------------------------------------------------------------------
  [[nodiscard]] int EvaluationOrder() const override { return mEvaluationOrder; }
  // The node itself; above order 1000 also the transform.
  [[nodiscard]] int GetInputCount() const override;
  void GetInput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  // The transform at order - 1; the node itself unconstrained.
  [[nodiscard]] int GetInputOrder(int index) const override;
  // (transform, output id); none without a transform.
  [[nodiscard]] int GetOutputCount() const override;
  void GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  // What some callers call the placement-driver query.
  [[nodiscard]] bool IsTransformNode() const override { return true; }
  // Both re-select the transform's driver (this node left out on deactivation).
  void OnActivated() override;
  void OnDeactivated() override;
  // Applies each channel that received contributions and empties it; kOk.
  // kNothingDone (the contributions dropped) without a transform.
  ResultCode Evaluate() override;

  // --- record ---------------------------------------------------------------------------------
  // The transform as a reference, then the evaluation order (32-bit).
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  // A reference that does not resolve to a transform fails with -4 and
  // leaves the node without one.
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- fields ---------------------------------------------------------------------------------
  [[nodiscard]] Transform* transform() const;
  [[nodiscard]] PropertyId outputPropertyId() const { return mOutputId; }
  void setOutputPropertyId(PropertyId id) { mOutputId = id; }
  [[nodiscard]] const TransformSnapshot* snapshot() const { return mSnapshot ? &*mSnapshot : nullptr; }
  // A snapshot of the transform when the node holds none (the driver's part
  // of SelectDrivingTransformNode); nothing without a transform.
  void captureSnapshotIfNone();
  // The pending values and total weights, for tests and the benchmark.
  [[nodiscard]] const Vector3& pendingPosition() const { return mPosition; }
  [[nodiscard]] float positionWeight() const { return mPositionWeight; }
  [[nodiscard]] const Vector3& pendingTranslation() const { return mTranslation; }
  [[nodiscard]] float translationWeight() const { return mTranslationWeight; }
  [[nodiscard]] const Rotation& pendingOrientation() const { return mOrientation; }
  [[nodiscard]] float orientationWeight() const { return mOrientationWeight; }
  [[nodiscard]] const Rotation& pendingRotation() const { return mRotation; }
  [[nodiscard]] float rotationWeight() const { return mRotationWeight; }
  [[nodiscard]] const Vector3& pendingScale() const { return mScale; }
  [[nodiscard]] float scaleWeight() const { return mScaleWeight; }
  [[nodiscard]] const Vector3& pendingScaleFactor() const { return mScaleFactor; }
  [[nodiscard]] float scaleFactorWeight() const { return mScaleFactorWeight; }

 private:
  void resetAccumulators();
  void leaveTransform();

  ObjectLink mTransform;  // the driven Transform, not owned
  std::int32_t mEvaluationOrder = -1;
  PropertyId mOutputId = kAnyProperty;
  Vector3 mPosition;
  float mPositionWeight = 0.0f;
  Vector3 mTranslation;
  float mTranslationWeight = 0.0f;
  Rotation mOrientation;
  float mOrientationWeight = 0.0f;
  Rotation mRotation;
  float mRotationWeight = 0.0f;
  Vector3 mScale{1.0f, 1.0f, 1.0f};
  float mScaleWeight = 0.0f;
  Vector3 mScaleFactor{1.0f, 1.0f, 1.0f};
  float mScaleFactorWeight = 0.0f;
  // Kept in the node: the driver reads it in every step.
  std::optional<TransformSnapshot> mSnapshot;
};

}  // namespace kestrane
