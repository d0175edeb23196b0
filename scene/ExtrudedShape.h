// ExtrudedShape: a profile path pushed along a straight line, or swept
// along a second path, with scale and twist interpolated from ring to ring.
// The mesh depends on other objects (the profile and path nodes), so it is
// built only through BuildMeshFrom, which the derived-mesh modifier
// reaches through RebuildWith; the ordinary rebuild leaves it alone.
#pragma once

#include "scene/RevolvedShape.h"

namespace kestrane {

inline constexpr PropertyId kPropertyExtrudedTwist = 10312003;
inline constexpr PropertyId kPropertyExtrudedScale = 10312004;
inline constexpr PropertyId kPropertyExtrudedSegments = 10312005;
inline constexpr PropertyId kPropertyExtrudedLength = 10312006;
inline constexpr PropertyId kPropertyExtrudedStartCap = 10312007;
inline constexpr PropertyId kPropertyExtrudedEndCap = 10312008;

class ExtrudedShape : public Shape {
 public:
  static constexpr int kMinSegments = 1;
  static constexpr int kMaxSegments = 100;

  ExtrudedShape();
  ~ExtrudedShape() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassExtrudedShape; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  void CopyFrom(const ObjectBase& other) override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20228; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 20229; }

  [[nodiscard]] bool IsGenerated() const override { return true; }
  [[nodiscard]] bool UsesSingleQuadNormal() const override;
  // Notes whether the profile is closed, then BuildSweep.
  void BuildMeshFrom(ObjectBase* profile, ObjectBase* path) override;
  // The profile node's path (a mesh node's geometry) pushed along its
  // plane's normal, or along the path node's path when followPath is set.
  void BuildSweep(ObjectBase* profile, ObjectBase* path);
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;
  [[nodiscard]] DisplayUnitCode GetDisplayUnit(PropertyId id) const override;

  // The shape record, segments, length, scales, twists, caps and followPath.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Segments go through the setter's limits; non-finite values answer kReadFailed.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // Ignored while frozen or unchanged.
  void setSegments(int segments);
  void setLength(float length);
  // (start, end); set when either component differs.
  void setScales(const Vector2& scales);
  void setTwists(const Vector2& twists);
  void setStartCap(bool on);
  void setEndCap(bool on);
  void setFollowPath(bool on) { mFollowPath = on; }
  [[nodiscard]] int segments() const { return mSegments; }
  [[nodiscard]] float length() const { return mLength; }
  [[nodiscard]] Vector2 scales() const { return mScales; }
  [[nodiscard]] Vector2 twists() const { return mTwists; }
  [[nodiscard]] bool startCap() const { return mStartCap; }
  [[nodiscard]] bool endCap() const { return mEndCap; }
  [[nodiscard]] bool followPath() const { return mFollowPath; }
  [[nodiscard]] bool profileClosed() const { return mProfileClosed; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  void setSwitch(bool* field, bool on);

  std::int32_t mSegments = 1;
  float mLength = 1.0f;
  Vector2 mScales{1.0f, 1.0f};
  Vector2 mTwists{0.0f, 0.0f};
  bool mStartCap = false;
  bool mEndCap = false;
  bool mFollowPath = false;
  bool mProfileClosed = true;
};

}  // namespace kestrane
