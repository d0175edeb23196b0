// MovableObjectNode: moves a movable object's Transform by simple dynamics
// against the root clock. The velocity and the acceleration live in the
// transform's first auxiliary record (first and last three floats); the node
// adds a constant acceleration, the accumulated force over the mass, and
// multiplies the velocity by its damping in every step, integrating with
// explicit Euler. It asks the engine clock for steps of at most 0.01 s while
// the object accelerates. Like the transform nodes it may be the driver that
// holds the transform's snapshot.
#pragma once

#include "scene/Transform.h"
#include "core/Matrix3.h"
#include "core/ObjectLink.h"
#include "core/SceneNode.h"
#include "core/Vector3.h"

#include <cfloat>
#include <cstdint>
#include <optional>

namespace kestrane {

class RootClockNode;
class SpatialNode;


// Channels of the movable-object node (40302000 is kChannelMovablePosition).
inline constexpr PropertyId kChannelMovableOrientation = 40302001;
inline constexpr PropertyId kChannelMovablePositionOrientation = 40302002;

class MovableObjectNode : public SceneNode {
 public:
  static constexpr std::uint16_t kBeginTag = 10300;
  static constexpr int kEvaluationOrder = 8000;
  // The longest step asked for while the object accelerates.
  static constexpr float kAcceleratingStep = 0.01f;

  MovableObjectNode();
  // Detaches.
  ~MovableObjectNode() override;

  // --- object operations --------------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassMovableObjectNode; }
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
  // Stops depending on the root clock and the transform, drops the
  // snapshot, then the scene-node detach.
  void Detach() override;

  // --- property protocol ----------------------------------------------------------------------
  // Equal ids and -2; 40302002 and either single channel; 40302000 and 40400000.
  [[nodiscard]] bool PropertyIdMatches(PropertyId a, PropertyId b) const override;

  // --- operations -----------------------------------------------------------------------------
  // Marks the node changed, takes the universe's root clock and the node's
  // transform, and becomes an input dependant of both and an output
  // dependant of the transform. Null: neither.
  void Attach(SpatialNode* node);
  // Which channels the active objects that name this node among their
  // outputs drive; each flag is only ever set.
  void FindDrivenChannels(bool* outPosition, bool* outOrientation, bool* outScale) const;
  // Captures a snapshot of the transform unless one is held.
  void TakeSnapshot();
  void DiscardSnapshot();
  // As the transform node's.
  void SuppressSpuriousChange(std::int32_t counterBeforeWrite);

  // --- the update graph -----------------------------------------------------------------------
  [[nodiscard]] int EvaluationOrder() const override { return kEvaluationOrder; }
  // The node itself, the root clock and the transform.
  [[nodiscard]] int GetInputCount() const override { return 3; }
  void GetInput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  // 7999 for the transform.
  [[nodiscard]] int GetInputOrder(int index) const override;
  // (transform, -2); none without a transform.
  [[nodiscard]] int GetOutputCount() const override;
  void GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  // The placement-driver and time-stepped queries, as some callers call them.
  [[nodiscard]] bool IsTransformNode() const override { return true; }
  [[nodiscard]] bool HasOwnTimeStep() const override { return true; }
  // 0.01 while the acceleration (or the matching part of the second record)
  // is not near zero, else FLT_MAX.
  [[nodiscard]] float GetMaxTimeStep() const override;
  // Starts timing from the clock's present value, creates the auxiliary
  // records when missing, zeroes the accumulators, selects the driver.
  void OnActivated() override;
  void OnDeactivated() override;
  // One Euler step while the clock runs forward and the step lies in
  // (0, 1) s: kOk; kNothingDone otherwise.
  ResultCode Evaluate() override;

  // --- record ---------------------------------------------------------------------------------
  // The scene-node body, the constant acceleration, mass, damping and the
  // further float.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // A non-finite float fails the read with -4, changing nothing.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // The transform as a reference.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  // A reference that does not resolve to a transform fails with -4; else
  // the node attaches as Attach does.
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- fields ---------------------------------------------------------------------------------
  [[nodiscard]] Transform* transform() const;
  [[nodiscard]] RootClockNode* rootClock() const;
  [[nodiscard]] const Vector3& constantAcceleration() const { return mConstantAcceleration; }
  void setConstantAcceleration(const Vector3& value) { mConstantAcceleration = value; }
  [[nodiscard]] float mass() const { return mMass; }
  // The inverse follows a mass other than 0 whose inverse is finite.
  void setMass(float mass);
  [[nodiscard]] float inverseMass() const { return mInverseMass; }
  [[nodiscard]] float damping() const { return mDamping; }
  void setDamping(float damping) { mDamping = damping; }
  [[nodiscard]] float furtherValue() const { return mFurtherValue; }
  // The force accumulator (the "push accumulator" that springs and colliders
  // add to); the damping is what some callers call the keep factor.
  [[nodiscard]] const Vector3& force() const { return mForce; }
  void AddForce(const Vector3& force) { mForce.Add(force); }
  [[nodiscard]] const Vector3& secondAccumulator() const { return mSecondAccumulator; }
  [[nodiscard]] float lastTime() const { return mLastTime; }
  [[nodiscard]] const Matrix3& bodyMatrix(int i) const { return mBodyMatrices[i == 0 ? 0 : 1]; }
  [[nodiscard]] const Matrix3& worldMatrix(int i) const { return mWorldMatrices[i == 0 ? 0 : 1]; }
  [[nodiscard]] const TransformSnapshot* snapshot() const { return mSnapshot ? &*mSnapshot : nullptr; }

 private:
  void attachTo(Transform* transform);
  void leaveAll();

  ObjectLink mTransform;  // the moved Transform, not owned
  ObjectLink mRootClock;  // the universe's RootClockNode, not owned
  Vector3 mConstantAcceleration;
  float mMass = 1.0f;
  float mInverseMass = 1.0f;
  float mDamping = 1.0f;
  float mFurtherValue = 1.0f;
  Vector3 mForce;
  Vector3 mSecondAccumulator;
  float mLastTime = FLT_MAX;
  Matrix3 mBodyMatrices[2];
  Matrix3 mWorldMatrices[2];
  // Kept in the node: the driver reads it in every step.
  std::optional<TransformSnapshot> mSnapshot;
};

}  // namespace kestrane
