// BoxShape: the generated box of eight vertices and six quads, each
// counter-clockwise seen from outside, centred on the origin with the sizes
// sizeX, sizeY, sizeZ. While it is not frozen only the sizes are streamed
// and the mesh is rebuilt at the first read after a size changed.
#pragma once

#include "scene/Shape.h"

namespace kestrane {

inline constexpr ClassCode kClassBoxShape = 26;

inline constexpr PropertyId kPropertyBoxSizeX = 10307001;
inline constexpr PropertyId kPropertyBoxSizeY = 10307002;
inline constexpr PropertyId kPropertyBoxSizeZ = 10307003;

class BoxShape : public Shape {
 public:
  BoxShape();
  ~BoxShape() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassBoxShape; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  // The shape copy, then the sizes.
  void CopyFrom(const ObjectBase& other) override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20212; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 20213; }

  [[nodiscard]] bool IsGenerated() const override { return true; }
  // Clears the mesh and builds the eight corners and six quads.
  void BuildMesh() override;

  // The sizes are writable only while the box is not frozen.
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;

  // The shape record, then the three sizes.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // Ignored while frozen or when unchanged; otherwise a parameter change.
  void setSize(int axis, float size);
  [[nodiscard]] float size(int axis) const { return mSize[axis < 0 ? 0 : (axis > 2 ? 2 : axis)]; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  float mSize[3] = {1.0f, 1.0f, 1.0f};
};

}  // namespace kestrane
