// Joint: the abstract base of the hinge, ball and slider joints. A joint
// holds a driven Transform to a reference Transform at a pivot and leaves it
// one kind of freedom, measured as the joint value. It runs late (order
// 10000): each evaluation it measures the value from where the driven object
// now is, limits it, and places the driven object from the reference side.
// The base keeps the two Transforms, the output node and the joint switch,
// and does the update-graph contract, drag following, reversal, the editing
// guard and the links pass. Also here: the angle functions of the hinge, the
// axis presets, the gizmo size and colours, the pivot swing between two
// Transforms, and the rebinding of joints when their driven object is moved.
#pragma once

#include "behaviours/Constraint.h"
#include "behaviours/PairConstraint.h"
#include "core/Pose.h"
#include "core/RgbaColor.h"
#include "scene/TransformNode.h"

#include <vector>

namespace kestrane {

class Transform;
class Universe;

inline constexpr int kJointEvaluationOrder = 10000;

// --- angle functions (radians) ---------------------------------------------------------------
// Clamped to [-2pi, 2pi], then into [-pi, pi].
[[nodiscard]] float Wrap(float x);
// x clamped to [-pi, pi], then moved a turn towards the side of a range that
// lies wholly on one side of 0.
[[nodiscard]] float ToLimitSide(float x, float lo, float hi);
// Of x and x -+ 2pi, the one nearer previous.
[[nodiscard]] float Unwrap(float x, float previous);
// lo > hi: the arc crosses +-pi.
[[nodiscard]] bool InArc(float a, float lo, float hi);

// --- axis presets ----------------------------------------------------------------------------
inline constexpr int kAxisPresetOther = 6;
// 0..5 for +x, +y, +z, -x, -y, -z within 0.001 on each component, else 6.
[[nodiscard]] int axisPresetOf(const Vector3& axis);
// The direction of a preset 0..5; (1, 1, 1) normalised for 6.
[[nodiscard]] Vector3 axisPresetDirection(int preset);

// --- gizmo colours ---------------------------------------------------------------------------
inline const RgbaColor kJointNormalColor{0.5f, 1.0f, 1.0f, 1.0f};
inline const RgbaColor kJointValueColor{1.0f, 0.5f, 1.0f, 1.0f};
inline const RgbaColor kJointLimitColor{1.0f, 1.0f, 0.0f, 1.0f};
inline const RgbaColor kJointMarkedColor{1.0f, 0.5f, 0.0f, 1.0f};

// The rotation about the driven origin that carries the driven pivot onto the
// reference pivot; the identity when they coincide, the driven pivot is at
// the driven origin, or the reference pivot is.
void pivotSwing(const Vector3& referencePivot, const Transform& reference, const Vector3& drivenPivot,
                const Transform& driven, Rotation* out);

// A Rotation record read for a joint: non-finite angles, or a quaternion that
// cannot be normalised, fail with -4; a quaternion read alone is normalised.
[[nodiscard]] ResultCode readJointRotation(BinaryStreamReader& reader, Rotation* out);
[[nodiscard]] ResultCode readFiniteFloat(BinaryStreamReader& reader, float* out);
[[nodiscard]] ResultCode readFiniteVector(BinaryStreamReader& reader, Vector3* out);

class Joint : public Constraint {
 public:
  Joint();
  ~Joint() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] bool HasStoredName() const override { return false; }
  // Unregisters from both Transforms and the output node, then the base.
  void Detach() override;
  // Nothing is writable while the universe does not allow editing; then the
  // class table decides.
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;
  [[nodiscard]] bool IsJointSwitchOn() const override { return mJointSwitch; }
  // Asked for an orientation property, the box accessors read and write the
  // position property of the same frame instead (min and max both the point).
  ResultCode GetBox(PropertyId id, int sub, BoundingBox* out) override;
  ResultCode SetBox(PropertyId id, int sub, const BoundingBox& value) override;

  // The Constraint body, then the joint switch byte.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // Three references: hinge and ball driven, reference, node; the slider
  // reference first. Reading expects 49, 49, 120 and registers only when all
  // three resolved (else -4).
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- the update graph ----------------------------------------------------------------------
  [[nodiscard]] bool CanFollowDrag() const override { return true; }
  [[nodiscard]] int EvaluationOrder() const override { return kJointEvaluationOrder; }
  [[nodiscard]] int GetInputCount() const override { return 3; }
  // (this, -2), (reference, -2), (driven, -2).
  void GetInput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  // The driven Transform must be final up to order 9999.
  [[nodiscard]] int GetInputOrder(int index) const override;
  // 2 with follows: the joint writes its own value too.
  [[nodiscard]] int GetOutputCount() const override { return follows() ? 2 : 1; }
  void GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  // Mode bit 0: the value property; else none.
  [[nodiscard]] PropertyId MapDependentProperty(int modeFlags, PropertyId id) const override;
  // Bit 0: measure. Bit 1 (the switch clear, for hinge and ball): re-derive
  // the driven pose from the present placement for the channels the id names.
  bool FollowDrag(int modeFlags, PropertyId id) override;
  bool ReplaceOutput(ObjectBase* oldOutput, ObjectBase* newOutput) override;
  // The whole of a linked object going: the joint lets go of all three links
  // and contributes nothing from then on.
  void ReleaseInput(ObjectBase* object, PropertyId id) override;
  void ReleaseOutput(ObjectBase* object, PropertyId id) override;
  // Finite contributions only; kNothingDone when the links are missing, the
  // driven and the reference are the same Transform, or the weight is not
  // above 0.
  ResultCode Evaluate() override;

  // --- constraint operations -----------------------------------------------------------------
  [[nodiscard]] Transform* GetDrivenTransform() const override { return mDriven; }
  [[nodiscard]] Transform* GetReferenceTransform() const override { return mReference; }

  // --- joint operations ----------------------------------------------------------------------
  // Swaps the roles of the two objects and takes the node (which drives the
  // new driven object) as the output node; the universe is told.
  virtual void Reverse(TransformNode* newDrivenNode);
  // Takes the value from the present placement (or the value set from
  // outside), limited. Allocates nothing.
  virtual void Measure() = 0;

  // --- fields --------------------------------------------------------------------------------
  [[nodiscard]] bool jointSwitch() const { return mJointSwitch; }
  void setJointSwitch(bool on) { mJointSwitch = on; }
  [[nodiscard]] TransformNode* outputNode() const { return mOutput; }
  // Stores and registers with the three; nothing is measured.
  void SetObjects(Transform* reference, Transform* driven, TransformNode* output);
  [[nodiscard]] virtual bool follows() const = 0;
  // The joint value's property id.
  [[nodiscard]] virtual PropertyId valueProperty() const = 0;
  // True when the links resolved to two different Transforms and a node.
  [[nodiscard]] bool isBound() const {
    return mDriven != nullptr && mReference != nullptr && mOutput != nullptr && mDriven != mReference;
  }
  // The gizmo size s = k (|E_driven| + |E_reference|), 1 when the sum is 0.
  [[nodiscard]] float gizmoSize(float k) const;
  // The marked colour when the property is marked, else the given one.
  [[nodiscard]] const RgbaColor& colorFor(PropertyId id, const RgbaColor& color) const;

 protected:
  // The placement targets for the driven Transform; false to contribute
  // nothing.
  virtual bool computeTargets(Vector3* outPosition, Rotation* outOrientation) = 0;
  // The driven-side pose re-derived from the reference side at the present
  // value (FollowDrag bit 1, the scene-pivot setters).
  virtual void rederiveDrivenPosition() = 0;
  virtual void rederiveDrivenOrientation() = 0;
  // The class part of Reverse: the poses swapped and the value adjusted.
  virtual void reverseFields() = 0;
  // Hinge and ball ignore drag re-derivation while the switch is set.
  [[nodiscard]] virtual bool switchBlocksFollow() const { return true; }
  // The slider's links name the reference first.
  [[nodiscard]] virtual bool referenceLinkFirst() const { return false; }
  // The position property read by the box accessors for an orientation id;
  // 0 for none.
  [[nodiscard]] virtual PropertyId boxPositionFor(PropertyId) const { return 0; }
  // Sub 3 (the scene frame) maps through the transform, else the stored
  // value; kNothingDone for sub 3 without the transform.
  static ResultCode getPoint(const Transform* t, const Vector3& stored, int sub, Vector3* out);
  static ResultCode setPoint(const Transform* t, const Vector3& value, int sub, Vector3* stored);
  static ResultCode getOrientation(const Transform* t, const Rotation& stored, int sub, Rotation* out);
  static ResultCode setOrientation(const Transform* t, const Rotation& value, int sub, Rotation* stored);
  // The universe re-reads the joint's inputs and outputs.
  void tellUniverse();
  [[nodiscard]] Universe* universe() const;

 private:
  void releaseAll();

  bool mJointSwitch = false;
  Transform* mDriven = nullptr;     // not owned
  Transform* mReference = nullptr;  // not owned
  TransformNode* mOutput = nullptr;  // not owned
};

// What the transform action does before a position drag of `moved`: every
// joint driving it is reversed onto its reference's order-10000 node, each
// reference's own joints first, so that the chain hangs from the dragged
// object. Each Transform is visited once (a cycle of joints ends the walk).
void rebindJointsForMove(Transform* moved);
// The joints whose output node is one of the transform's TransformNodes,
// appended once each.
void collectJointsOf(const Transform* transform, std::vector<Joint*>* out);

}  // namespace kestrane
