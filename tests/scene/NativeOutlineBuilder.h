// NativeOutlineBuilder: writes glyph outlines in the native layout (polygon
// headers and curve records with 16.16 fixed-point points) for the outline
// tests and the fuzz seeds, with the sizes computed; Raw* writes bytes as
// given for corrupt input.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrane::test {

class NativeOutlineBuilder {
 public:
  struct Point {
    double x;
    double y;
  };

  // Starts a polygon at the point; the previous one is closed first.
  NativeOutlineBuilder& Polygon(Point start);
  NativeOutlineBuilder& Lines(const std::vector<Point>& points);
  NativeOutlineBuilder& QuadSpline(const std::vector<Point>& points);
  NativeOutlineBuilder& CubicSpline(const std::vector<Point>& points);
  // A curve record of any type and stated point count, followed by the points given.
  NativeOutlineBuilder& RawCurve(std::uint16_t type, std::uint16_t count, const std::vector<Point>& points);
  // Overrides the cb of the open polygon.
  NativeOutlineBuilder& PolygonSize(std::uint32_t cb);
  NativeOutlineBuilder& RawBytes(const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> Build();

  static std::int32_t Fixed(double v);

 private:
  void closePolygon();
  void u16(std::uint16_t v);
  void u32(std::uint32_t v);
  void point(Point p);

  std::vector<std::uint8_t> mBytes;
  std::int64_t mPolygonStart = -1;
  bool mSizeOverridden = false;
  std::uint32_t mSizeOverride = 0;
};

}  // namespace kestrane::test
