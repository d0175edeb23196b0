// BallJoint: the joint that holds its driven object at a pivot shared with
// the reference and lets it turn freely about it, optionally within a cone:
// the axis fixed to the driven object (the x axis of its limit frame) stays
// within half the cone angle of the axis fixed to the reference. The joint
// value is the driven orientation relative to the reference's.
#pragma once

#include "behaviours/Joint.h"

namespace kestrane {

inline constexpr ClassCode kClassBallJoint = 69;

inline constexpr PropertyId kPropertyBallDrivenPivot = 40210000;
inline constexpr PropertyId kPropertyBallReferencePivot = 40210001;
inline constexpr PropertyId kPropertyBallFollows = 40210002;
inline constexpr PropertyId kPropertyBallRelativeRotation = 40210003;
inline constexpr PropertyId kPropertyBallLimitsOn = 40210005;
inline constexpr PropertyId kPropertyBallDrivenLimitFrame = 40210006;
inline constexpr PropertyId kPropertyBallDrivenLimitX = 40210007;
inline constexpr PropertyId kPropertyBallDrivenLimitY = 40210008;
inline constexpr PropertyId kPropertyBallReferenceLimitFrame = 40210009;
inline constexpr PropertyId kPropertyBallConeAxis = 40210010;
inline constexpr PropertyId kPropertyBallReferenceLimitY = 40210011;
inline constexpr PropertyId kPropertyBallConeAngle = 40210012;
inline constexpr PropertyId kPropertyBallSecondLimit = 40210013;
inline constexpr PropertyId kPropertyBallThirdLimit = 40210014;
inline constexpr PropertyId kPropertyBallLimitAngles = 40210015;
inline constexpr PropertyId kPropertyBallPivot = 40210016;
inline constexpr PropertyId kPropertyBallFrame = 40210017;
inline constexpr PropertyId kPropertyBallAxisPreset = 40210020;

class BallJoint : public Joint {
 public:
  static constexpr std::uint16_t kBeginTag = 10204;

  BallJoint();
  ~BallJoint() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassBallJoint; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return kBeginTag; }
  [[nodiscard]] std::uint16_t EndTag() const override { return kBeginTag + 1; }
  [[nodiscard]] DisplayUnitCode GetDisplayUnit(PropertyId id) const override;
  [[nodiscard]] bool IsPropertyPrimary(PropertyId id) const override;

  // Pivots, frames and axes with sub 3 work in the scene frame.
  ResultCode GetVector3(PropertyId id, int sub, Vector3* out) override;
  ResultCode SetVector3(PropertyId id, int sub, const Vector3& value) override;
  ResultCode GetRotation(PropertyId id, int sub, Rotation* out) override;
  ResultCode SetRotation(PropertyId id, int sub, const Rotation& value) override;

  // The joint body, both pivots, the relative rotation, the flags byte, both
  // limit frames, the three angles and (from 1.0.814) the reserved value.
  // Reading clamps the angles as their setters do; a non-finite value or a
  // rotation that cannot be normalised fails with -4.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  void DrawGizmo(RenderContext* context, Renderer* renderer) override;

  // --- constraint operations -----------------------------------------------------------------
  void GetGizmoPosition(Vector3* out) override;
  void GetGizmoOrientation(Rotation* out) override;
  // kFreedomFixed with the pivot taken from the driven side.
  int GetTranslationFreedom(ValueVariant* out) override;
  void RecomputeBoundingBox() override;

  // --- joint operations ----------------------------------------------------------------------
  void Measure() override;
  [[nodiscard]] bool follows() const override { return mFollows; }
  [[nodiscard]] PropertyId valueProperty() const override { return kPropertyBallRelativeRotation; }

  // --- operations ----------------------------------------------------------------------------
  // Taken over by the next measurement.
  void SetRelativeRotation(const Rotation& rotation);
  void SetFollows(bool on);
  // Clamped to [0, 2pi]; the limit is half of it.
  void SetConeAngle(float value);
  // Clamped to [-pi, pi]; stored only.
  void SetSecondLimit(float value);
  void SetThirdLimit(float value);
  // Both pivots become the scene point.
  void SetScenePivot(const Vector3& point);
  void SetAxisPreset(int preset);
  [[nodiscard]] int axisPreset() const;

  // --- fields --------------------------------------------------------------------------------
  [[nodiscard]] Vector3& referencePivot() { return mReferencePivot; }
  [[nodiscard]] Vector3& drivenPivot() { return mDrivenPivot; }
  [[nodiscard]] const Rotation& relativeRotation() const { return mRelative; }
  [[nodiscard]] Rotation& referenceLimitFrame() { return mReferenceLimit; }
  [[nodiscard]] Rotation& drivenLimitFrame() { return mDrivenLimit; }
  [[nodiscard]] bool limitsOn() const { return mLimitsOn; }
  void setLimitsOn(bool on) { mLimitsOn = on; }
  [[nodiscard]] float coneAngle() const { return mCone; }
  [[nodiscard]] float secondLimit() const { return mSecond; }
  [[nodiscard]] float thirdLimit() const { return mThird; }
  [[nodiscard]] bool rotationSet() const { return mRotationSet; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;
  bool computeTargets(Vector3* outPosition, Rotation* outOrientation) override;
  void rederiveDrivenPosition() override;
  void rederiveDrivenOrientation() override;
  void reverseFields() override;
  [[nodiscard]] PropertyId boxPositionFor(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  Vector3 mReferencePivot;
  Vector3 mDrivenPivot;
  Rotation mRelative;
  bool mFollows = true;
  bool mRotationSet = false;
  bool mReservedFlag = true;
  std::int32_t mReservedValue = 0;
  bool mLimitsOn = false;
  Rotation mReferenceLimit;
  Rotation mDrivenLimit;
  float mCone = 0.0f;
  float mSecond = 0.0f;
  float mThird = 0.0f;
};

}  // namespace kestrane
