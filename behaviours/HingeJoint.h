// HingeJoint: the joint that lets its driven object turn about one axis
// fixed to the reference (the x axis of the joint frame), by an angle that
// may be limited to an arc. Two poses describe the joint frame, one in each
// object's frame; the angle is measured from the present placement each
// step (while it follows the objects) and the driven object is placed from
// the reference pose turned by the angle.
#pragma once

#include "behaviours/Joint.h"

namespace kestrane {

inline constexpr ClassCode kClassHingeJoint = 68;

inline constexpr PropertyId kPropertyHingeReferencePosition = 40211000;
inline constexpr PropertyId kPropertyHingeReferenceOrientation = 40211001;
inline constexpr PropertyId kPropertyHingeDrivenPosition = 40211002;
inline constexpr PropertyId kPropertyHingeDrivenOrientation = 40211003;
inline constexpr PropertyId kPropertyHingeAxis = 40211004;
inline constexpr PropertyId kPropertyHingeDrivenAxis = 40211005;
inline constexpr PropertyId kPropertyHingeFollows = 40211006;
inline constexpr PropertyId kPropertyHingeAngle = 40211007;
inline constexpr PropertyId kPropertyHingeLimitsOn = 40211009;
inline constexpr PropertyId kPropertyHingeLowerLimit = 40211010;
inline constexpr PropertyId kPropertyHingeUpperLimit = 40211011;
inline constexpr PropertyId kPropertyHingeLimits = 40211012;
inline constexpr PropertyId kPropertyHingePivot = 40211013;
inline constexpr PropertyId kPropertyHingeFrame = 40211014;
inline constexpr PropertyId kPropertyHingeSceneAxis = 40211015;
inline constexpr PropertyId kPropertyHingeAxisPreset = 40211016;

class HingeJoint : public Joint {
 public:
  static constexpr std::uint16_t kBeginTag = 10202;

  HingeJoint();
  ~HingeJoint() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassHingeJoint; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return kBeginTag; }
  [[nodiscard]] std::uint16_t EndTag() const override { return kBeginTag + 1; }
  [[nodiscard]] DisplayUnitCode GetDisplayUnit(PropertyId id) const override;
  [[nodiscard]] bool IsPropertyPrimary(PropertyId id) const override;

  // The pose properties with sub 3 work in the scene frame.
  ResultCode GetVector3(PropertyId id, int sub, Vector3* out) override;
  ResultCode SetVector3(PropertyId id, int sub, const Vector3& value) override;
  ResultCode GetRotation(PropertyId id, int sub, Rotation* out) override;
  ResultCode SetRotation(PropertyId id, int sub, const Rotation& value) override;

  // The joint body, both poses, the angle (and a dropped 32-bit value in
  // streams up to 1.0.813), follows, limits on, the two limits. Reading
  // clamps the limits as their setters do; a non-finite value or a rotation
  // that cannot be normalised fails with -4.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  void DrawGizmo(RenderContext* context, Renderer* renderer) override;

  // --- constraint operations -----------------------------------------------------------------
  Constraint* CreateCopyFor(Transform* object) override;
  void GetGizmoPosition(Vector3* out) override;
  void GetGizmoOrientation(Rotation* out) override;
  // kFreedomOneAxis with the hinge axis taken from the driven side.
  int GetRotationFreedom(ValueVariant* out) override;
  // kFreedomFixed with the pivot taken from the driven side.
  int GetTranslationFreedom(ValueVariant* out) override;
  void RecomputeBoundingBox() override;

  // --- joint operations ----------------------------------------------------------------------
  void Measure() override;
  [[nodiscard]] bool follows() const override { return mFollows; }
  [[nodiscard]] PropertyId valueProperty() const override { return kPropertyHingeAngle; }

  // --- operations ----------------------------------------------------------------------------
  // Stores the value, on the limits' side of the turn while limits are on;
  // the next measurement takes it over.
  void SetAngle(float angle);
  void SetFollows(bool on);
  // Clamped to [-2pi, 2pi]; a change leaves the at-limit state.
  void SetLowerLimit(float value);
  void SetUpperLimit(float value);
  // The scene point becomes the pivot; the driven pose position follows.
  void SetScenePivot(const Vector3& point);
  // The scene frame becomes the joint frame; the driven pose follows.
  void SetSceneFrame(const Rotation& frame);
  // Zero is ignored: the scene direction becomes the hinge axis.
  void SetSceneAxis(const Vector3& direction);
  void SetAxisPreset(int preset);
  [[nodiscard]] int axisPreset() const;

  // --- fields --------------------------------------------------------------------------------
  [[nodiscard]] Pose& referencePose() { return mReferencePose; }
  [[nodiscard]] Pose& drivenPose() { return mDrivenPose; }
  [[nodiscard]] float angle() const { return mAngle; }
  [[nodiscard]] bool limitsOn() const { return mLimitsOn; }
  // A change leaves the at-limit state, so that a stored angle outside the
  // new limits is put on one at the next measurement.
  void setLimitsOn(bool on);
  [[nodiscard]] float lowerLimit() const { return mLower; }
  [[nodiscard]] float upperLimit() const { return mUpper; }
  [[nodiscard]] bool atLimit() const { return mAtLimit; }
  [[nodiscard]] bool angleSet() const { return mAngleSet; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;
  bool computeTargets(Vector3* outPosition, Rotation* outOrientation) override;
  void rederiveDrivenPosition() override;
  void rederiveDrivenOrientation() override;
  void reverseFields() override;
  [[nodiscard]] PropertyId boxPositionFor(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  Pose mReferencePose;
  Pose mDrivenPose;
  float mAngle = 0.0f;
  bool mFollows = true;
  bool mAngleSet = false;
  bool mLimitsOn = false;
  float mLower = -6.2831855f;
  float mUpper = 6.2831855f;
  bool mAtLimit = false;
};

}  // namespace kestrane
