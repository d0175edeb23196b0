// RevolvedShape: a profile path swept about an axis. The mesh depends on
// another object (the profile node), so it is built only through
// BuildMeshFrom, which the derived-mesh modifier reaches through
// RebuildWith; the ordinary rebuild leaves it alone. The axis is the y axis
// of axisPose, a pose record of its own in the stream.
#pragma once

#include "core/Pose.h"
#include "scene/Shape.h"

namespace kestrane {

inline constexpr PropertyId kPropertyRevolvedAxis = 10311001;
inline constexpr PropertyId kPropertyRevolvedSegments = 10311003;
inline constexpr PropertyId kPropertyRevolvedSweepAngle = 10311004;
inline constexpr PropertyId kPropertyRevolvedStartCap = 10311005;
inline constexpr PropertyId kPropertyRevolvedEndCap = 10311006;
inline constexpr PropertyId kPropertyRevolvedCloseSweep = 10311007;
inline constexpr PropertyId kPropertyRevolvedAxisPreset = 10311008;

// Display unit of the sweep and twist angles.
inline constexpr DisplayUnitCode kDisplayUnitSweepAngle = 10;

class RevolvedShape : public Shape {
 public:
  static constexpr int kMinSegments = 2;
  static constexpr int kMaxSegments = 100;
  // The preset that names no axis of the list.
  static constexpr int kOtherAxis = 6;

  RevolvedShape();
  ~RevolvedShape() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassRevolvedShape; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  void CopyFrom(const ObjectBase& other) override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20226; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 20227; }

  [[nodiscard]] bool IsGenerated() const override { return true; }
  [[nodiscard]] bool UsesSingleQuadNormal() const override { return false; }
  // The profile is the path geometry of the profile node (a mesh node),
  // mapped by that node's transform; the path node is not used.
  void BuildMeshFrom(ObjectBase* profile, ObjectBase* path) override;
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;
  [[nodiscard]] bool SecondPropertyTest(PropertyId id) const override;
  [[nodiscard]] DisplayUnitCode GetDisplayUnit(PropertyId id) const override;

  // The shape record, the pose, segments, sweep angle and the three switches.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Counts and angles go through the setters' limits; non-finite values
  // answer kReadFailed.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // Ignored while frozen or unchanged.
  void setAxis(const Vector3& axis);
  void setAxisPreset(int preset);
  void setSegments(int segments);
  void setSweepAngle(float angle);
  void setStartCap(bool on);
  void setEndCap(bool on);
  void setCloseSweep(bool on);
  [[nodiscard]] Vector3 axis() const { return mAxisPose.rotation.GetYAxis(); }
  [[nodiscard]] int axisPreset() const;
  [[nodiscard]] const Pose& axisPose() const { return mAxisPose; }
  void setAxisPosition(const Vector3& position) { mAxisPose.position = position; }
  [[nodiscard]] int segments() const { return mSegments; }
  [[nodiscard]] float sweepAngle() const { return mSweepAngle; }
  [[nodiscard]] bool startCap() const { return mStartCap; }
  [[nodiscard]] bool endCap() const { return mEndCap; }
  [[nodiscard]] bool closeSweep() const { return mCloseSweep; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  void setSwitch(bool* field, bool on);

  Pose mAxisPose;
  std::int32_t mSegments = 8;
  float mSweepAngle = kTwoPi;
  bool mStartCap = false;
  bool mEndCap = false;
  bool mCloseSweep = false;
};

}  // namespace kestrane
