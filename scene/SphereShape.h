// SphereShape: the generated UV sphere of the given radius, with slices
// columns and stacks bands: two poles, slices x (stacks - 1) ring vertices,
// a triangle fan at each pole and quads between. While it is not frozen
// only its parameters are streamed.
#pragma once

#include "scene/Shape.h"

namespace kestrane {

inline constexpr ClassCode kClassSphereShape = 31;

inline constexpr PropertyId kPropertySphereRadius = 10310000;
inline constexpr PropertyId kPropertySphereSlices = 10310001;
inline constexpr PropertyId kPropertySphereStacks = 10310002;

class SphereShape : public Shape {
 public:
  SphereShape();
  ~SphereShape() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassSphereShape; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  void CopyFrom(const ObjectBase& other) override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20224; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 20225; }

  [[nodiscard]] bool IsGenerated() const override { return true; }
  void BuildMesh() override;
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;

  // The shape record, then radius, slices and stacks.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Counts go through the setters' limits; a non-finite radius answers kReadFailed.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // Ignored while frozen or unchanged; counts limited to 2 .. 10000 / (2 x other).
  void setRadius(float radius);
  void setSlices(int slices);
  void setStacks(int stacks);
  [[nodiscard]] float radius() const { return mRadius; }
  [[nodiscard]] int slices() const { return mSlices; }
  [[nodiscard]] int stacks() const { return mStacks; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  float mRadius = 1.0f;
  std::int32_t mSlices = 12;
  std::int32_t mStacks = 12;
};

}  // namespace kestrane
