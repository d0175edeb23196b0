// SliderJoint: the joint that keeps its driven object on a rail fixed to the
// reference (the x axis of the reference's joint frame): the driven joint
// frame keeps the reference's orientation and its pivot lies on the rail at
// a signed distance from the reference pivot, optionally within a range.
#pragma once

#include "behaviours/Joint.h"

namespace kestrane {

inline constexpr ClassCode kClassSliderJoint = 70;

inline constexpr PropertyId kPropertySliderDrivenPosition = 40212000;
inline constexpr PropertyId kPropertySliderReferencePosition = 40212001;
inline constexpr PropertyId kPropertySliderDrivenOrientation = 40212002;
inline constexpr PropertyId kPropertySliderReferenceOrientation = 40212003;
inline constexpr PropertyId kPropertySliderFollows = 40212004;
inline constexpr PropertyId kPropertySliderDistance = 40212005;
inline constexpr PropertyId kPropertySliderLimitsOn = 40212007;
inline constexpr PropertyId kPropertySliderMinimum = 40212008;
inline constexpr PropertyId kPropertySliderMaximum = 40212009;
inline constexpr PropertyId kPropertySliderRange = 40212010;
inline constexpr PropertyId kPropertySliderPivot = 40212011;
inline constexpr PropertyId kPropertySliderFrame = 40212012;
inline constexpr PropertyId kPropertySliderSceneRail = 40212013;
inline constexpr PropertyId kPropertySliderAxisPreset = 40212014;

class SliderJoint : public Joint {
 public:
  static constexpr std::uint16_t kBeginTag = 10206;

  SliderJoint();
  ~SliderJoint() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassSliderJoint; }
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

  // The hinge's layout with the distance and the range. Reading keeps the
  // minimum not above the maximum and, with limits on, the distance in the
  // range; a non-finite value or a rotation that cannot be normalised fails
  // with -4.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  void DrawGizmo(RenderContext* context, Renderer* renderer) override;

  // --- constraint operations -----------------------------------------------------------------
  Constraint* CreateCopyFor(Transform* object) override;
  void GetGizmoPosition(Vector3* out) override;
  void GetGizmoOrientation(Rotation* out) override;
  // kFreedomFixed with the joint frame in the scene.
  int GetRotationFreedom(ValueVariant* out) override;
  // With follows, kFreedomOneAxis along the rail taken from the driven side;
  // else kFreedomFixed at the scene pivot.
  int GetTranslationFreedom(ValueVariant* out) override;
  void RecomputeBoundingBox() override;

  // --- joint operations ----------------------------------------------------------------------
  void Measure() override;
  [[nodiscard]] bool follows() const override { return mFollows; }
  [[nodiscard]] PropertyId valueProperty() const override { return kPropertySliderDistance; }

  // --- operations ----------------------------------------------------------------------------
  // Stored, into the range while limits are on; the next measurement takes
  // it over.
  void SetDistance(float distance);
  void SetFollows(bool on);
  // On: the distance is first brought into the range.
  void SetLimitsOn(bool on);
  // Never above the maximum (below the minimum); with limits on the
  // distance is then brought into the range.
  void SetMinimum(float value);
  void SetMaximum(float value);
  void SetScenePivot(const Vector3& point);
  void SetSceneFrame(const Rotation& frame);
  // Zero is ignored.
  void SetSceneRail(const Vector3& direction);
  void SetAxisPreset(int preset);
  [[nodiscard]] int axisPreset() const;
  // The rail direction in the scene frame (reference side).
  void GetSceneRail(Vector3* out) const;

  // --- fields --------------------------------------------------------------------------------
  [[nodiscard]] Pose& referencePose() { return mReferencePose; }
  [[nodiscard]] Pose& drivenPose() { return mDrivenPose; }
  [[nodiscard]] float distance() const { return mDistance; }
  [[nodiscard]] bool limitsOn() const { return mLimitsOn; }
  [[nodiscard]] float minimum() const { return mMinimum; }
  [[nodiscard]] float maximum() const { return mMaximum; }
  [[nodiscard]] bool distanceSet() const { return mDistanceSet; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;
  bool computeTargets(Vector3* outPosition, Rotation* outOrientation) override;
  void rederiveDrivenPosition() override;
  void rederiveDrivenOrientation() override;
  void reverseFields() override;
  [[nodiscard]] bool switchBlocksFollow() const override { return false; }
  [[nodiscard]] bool referenceLinkFirst() const override { return true; }
  [[nodiscard]] PropertyId boxPositionFor(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  void clampDistance();

  Pose mReferencePose;
  Pose mDrivenPose;
  float mDistance = 0.0f;
  bool mFollows = true;
  bool mDistanceSet = false;
  bool mLimitsOn = true;
  float mMinimum = 0.0f;
  float mMaximum = 5.0f;
};

}  // namespace kestrane
