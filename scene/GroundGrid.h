// GroundGrid: the reference grid a view draws behind its content, in one of
// the three world planes or as a screen grid, in colours that stand out from
// the camera's background. A plain record owned by the view, which streams it.
#pragma once

#include "core/ResultCode.h"
#include "core/RgbaColor.h"

#include <cstdint>

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;
class Camera;
class Renderer;

class GroundGrid {
 public:
  enum PlaneKind : std::int32_t {
    kPlaneXy = 0,
    kPlaneYz = 1,
    kPlaneXz = 2,
    kScreenGrid = 3,
  };
  // Bounds of what a stream may ask for, so that a grid stays a few
  // thousand lines.
  static constexpr std::int32_t kMaxCells = 1000;
  static constexpr float kMinCellSize = 1e-6f;
  static constexpr float kMaxCellSize = 1e6f;
  // The screen grid's lines per direction are capped at this.
  static constexpr int kMaxScreenLines = 2001;

  GroundGrid() { SetDefaults(); }

  // Plane xz, 30 x 30 cells of 1.0, 5 subdivisions, lines grey 0.3, axes grey 0.6.
  void SetDefaults();
  // Plane kind (sized, maximum 4), the two cell counts (32-bit), the cell
  // size (float), the subdivisions (sized, maximum 13); no colours.
  ResultCode Write(BinaryStreamWriter& writer) const;
  // The first negative code, the grid unchanged. Cell counts are kept to
  // 1..kMaxCells and a cell size that is not finite and positive becomes
  // 1.0 (within the size bounds otherwise).
  [[nodiscard]] ResultCode Read(BinaryStreamReader& reader);
  // Lines through the cells, those on an axis in the axis colour; with an
  // orthographic camera a world grid lies just in front of the far plane.
  void Draw(Renderer& renderer, const Camera& camera) const;

  std::int32_t planeKind = kPlaneXz;
  std::int32_t cells1 = 30;
  std::int32_t cells2 = 30;
  float cellSize = 1.0f;
  std::int32_t subdivisions = 5;
  RgbaColor lineColor;
  RgbaColor axisColor;

 private:
  void drawPlane(Renderer& renderer, const RgbaColor& line, const RgbaColor& axis) const;
  void drawScreenGrid(Renderer& renderer, const RgbaColor& line, const RgbaColor& axis) const;
};

}  // namespace kestrane
