/*
 * Collects outline records in one byte vector, low byte first. A polygon's size is known only when
 * its curves are written, so Polygon leaves a zero in its place and closePolygon fills it in once
 * the next polygon starts or Build is called. The curve methods all end in RawCurve.
 */
#include "tests/scene/NativeOutlineBuilder.h"

#include <cmath>

namespace kestrane::test {

// 16.16 fixed point, rounded to nearest: 1.5 gives 98304. Beyond about 32768 either way the result
// no longer fits.
std::int32_t NativeOutlineBuilder::Fixed(double v) {
  return static_cast<std::int32_t>(std::lround(v * 65536.0));
}

void NativeOutlineBuilder::u16(std::uint16_t v) {
  mBytes.push_back(static_cast<std::uint8_t>(v));
  mBytes.push_back(static_cast<std::uint8_t>(v >> 8));
}

void NativeOutlineBuilder::u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) mBytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void NativeOutlineBuilder::point(Point p) {
  u32(static_cast<std::uint32_t>(Fixed(p.x)));
  u32(static_cast<std::uint32_t>(Fixed(p.y)));
}

// A start of -1 means no polygon is open, and there is nothing to patch.
void NativeOutlineBuilder::closePolygon() {
  if (mPolygonStart < 0) return;
  // Counted from the size field itself: a polygon with no curves has 4 + 4 + 8 = 16 bytes.
  const std::uint32_t cb = mSizeOverridden
                               ? mSizeOverride
                               : static_cast<std::uint32_t>(mBytes.size() - static_cast<std::size_t>(mPolygonStart));
  for (int i = 0; i < 4; ++i) {
    mBytes[static_cast<std::size_t>(mPolygonStart) + i] = static_cast<std::uint8_t>(cb >> (8 * i));
  }
  mPolygonStart = -1;
  // An override holds for one polygon only.
  mSizeOverridden = false;
}

NativeOutlineBuilder& NativeOutlineBuilder::Polygon(Point start) {
  closePolygon();
  // An offset, not a pointer, because the vector may move as it grows.
  mPolygonStart = static_cast<std::int64_t>(mBytes.size());
  u32(0);
  u32(24);  // TT_POLYGON_TYPE
  point(start);
  return *this;
}

NativeOutlineBuilder& NativeOutlineBuilder::RawCurve(std::uint16_t type, std::uint16_t count,
                                                     const std::vector<Point>& points) {
  u16(type);
  u16(count);
  for (const Point& p : points) point(p);
  return *this;
}

NativeOutlineBuilder& NativeOutlineBuilder::Lines(const std::vector<Point>& points) {
  return RawCurve(1, static_cast<std::uint16_t>(points.size()), points);
}

NativeOutlineBuilder& NativeOutlineBuilder::QuadSpline(const std::vector<Point>& points) {
  return RawCurve(2, static_cast<std::uint16_t>(points.size()), points);
}

NativeOutlineBuilder& NativeOutlineBuilder::CubicSpline(const std::vector<Point>& points) {
  return RawCurve(3, static_cast<std::uint16_t>(points.size()), points);
}

NativeOutlineBuilder& NativeOutlineBuilder::PolygonSize(std::uint32_t cb) {
  mSizeOverridden = true;
  mSizeOverride = cb;
  return *this;
}

NativeOutlineBuilder& NativeOutlineBuilder::RawBytes(const std::vector<std::uint8_t>& bytes) {
  mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
  return *this;
}

std::vector<std::uint8_t> NativeOutlineBuilder::Build() {
  closePolygon();
  return mBytes;
}

}  // namespace kestrane::test
