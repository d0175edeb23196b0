// GridShape: the generated flat grid of columns x rows quads spanning -5..5
// in both directions, in one of three planes (0 xy, 1 xz, 2 yz; 3 builds
// nothing). While it is not frozen only its parameters are streamed and the
// mesh is rebuilt at the first read after one changed.
#pragma once

#include "scene/Shape.h"

namespace kestrane {

inline constexpr ClassCode kClassGridShape = 27;

inline constexpr PropertyId kPropertyGridColumns = 10306000;
inline constexpr PropertyId kPropertyGridRows = 10306001;

class GridShape : public Shape {
 public:
  static constexpr int kNoPlane = 3;
  static constexpr int kPlaneMaximum = 4;

  GridShape();
  ~GridShape() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassGridShape; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  // The shape copy, then the parameters.
  void CopyFrom(const ObjectBase& other) override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20214; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 20215; }

  [[nodiscard]] bool IsGenerated() const override { return true; }
  void BuildMesh() override;
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;

  // The shape record, then columns, rows and the plane.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Counts go through the setters' limits; a plane above 3 answers kReadFailed.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // Ignored while frozen or unchanged; limited to 1 .. 10000 / (2 x other).
  void setColumns(int columns);
  void setRows(int rows);
  void setPlane(int plane);
  [[nodiscard]] int columns() const { return mColumns; }
  [[nodiscard]] int rows() const { return mRows; }
  [[nodiscard]] int plane() const { return mPlane; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  std::int32_t mColumns = 10;
  std::int32_t mRows = 10;
  std::int32_t mPlane = 0;
};

}  // namespace kestrane
