// ConeShape: the generated cone about the y axis, apex at the top: sides
// columns of segments rings widening downwards, apex triangles, quads
// between the rings and, with more than two sides, a base of strip
// triangles. While it is not frozen only its parameters are streamed.
#pragma once

#include "scene/Shape.h"

namespace kestrane {

inline constexpr ClassCode kClassConeShape = 30;

inline constexpr PropertyId kPropertyConeHeight = 10309000;
inline constexpr PropertyId kPropertyConeDiameter = 10309001;
inline constexpr PropertyId kPropertyConeSides = 10309002;
inline constexpr PropertyId kPropertyConeSegments = 10309003;

class ConeShape : public Shape {
 public:
  ConeShape();
  ~ConeShape() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassConeShape; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  void CopyFrom(const ObjectBase& other) override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20222; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 20223; }

  [[nodiscard]] bool IsGenerated() const override { return true; }
  void BuildMesh() override;
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;

  // The shape record, then height, diameter, sides and segments.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Counts go through the setters' limits; non-finite sizes answer kReadFailed.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // Ignored while frozen or unchanged; sides limited to 2 .. 10000 / (2 x
  // segments), segments to 1 .. 10000 / (2 x sides).
  void setHeight(float height);
  void setDiameter(float diameter);
  void setSides(int sides);
  void setSegments(int segments);
  [[nodiscard]] float height() const { return mHeight; }
  [[nodiscard]] float diameter() const { return mDiameter; }
  [[nodiscard]] int sides() const { return mSides; }
  [[nodiscard]] int segments() const { return mSegments; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  float mHeight = 2.0f;
  float mDiameter = 2.0f;
  std::int32_t mSides = 12;
  std::int32_t mSegments = 1;
};

}  // namespace kestrane
