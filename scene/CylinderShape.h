// CylinderShape: the generated cylinder about the y axis, sides columns of
// segments + 1 vertices from the top ring down, quads around and, with more
// than two sides, optional top and bottom caps of strip triangles. While it
// is not frozen only its parameters are streamed.
#pragma once

#include "scene/Shape.h"

namespace kestrane {

inline constexpr ClassCode kClassCylinderShape = 29;

inline constexpr PropertyId kPropertyCylinderHeight = 10308000;
inline constexpr PropertyId kPropertyCylinderDiameter = 10308001;
inline constexpr PropertyId kPropertyCylinderSides = 10308002;
inline constexpr PropertyId kPropertyCylinderSegments = 10308003;
inline constexpr PropertyId kPropertyCylinderTopCap = 10308004;
inline constexpr PropertyId kPropertyCylinderBottomCap = 10308005;

class CylinderShape : public Shape {
 public:
  CylinderShape();
  ~CylinderShape() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassCylinderShape; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  void CopyFrom(const ObjectBase& other) override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20220; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 20221; }

  [[nodiscard]] bool IsGenerated() const override { return true; }
  void BuildMesh() override;
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;

  // The shape record, then height, diameter, sides, segments and the caps.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Counts go through the setters' limits; non-finite sizes answer kReadFailed.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // Marks the object changed, turns both caps and crease smoothing on and rebuilds.
  void EnableCapsAndRebuild();

  // Ignored while frozen or unchanged; sides limited to 2 .. 10000 / (2 x
  // segments), segments to 1 .. 10000 / (2 x sides).
  void setHeight(float height);
  void setDiameter(float diameter);
  void setSides(int sides);
  void setSegments(int segments);
  void setTopCap(bool on);
  void setBottomCap(bool on);
  [[nodiscard]] float height() const { return mHeight; }
  [[nodiscard]] float diameter() const { return mDiameter; }
  [[nodiscard]] int sides() const { return mSides; }
  [[nodiscard]] int segments() const { return mSegments; }
  [[nodiscard]] bool topCap() const { return mTopCap; }
  [[nodiscard]] bool bottomCap() const { return mBottomCap; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  float mHeight = 4.0f;
  float mDiameter = 2.0f;
  std::int32_t mSides = 12;
  std::int32_t mSegments = 1;
  bool mTopCap = false;
  bool mBottomCap = false;
};

}  // namespace kestrane
