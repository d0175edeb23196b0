/*
 * Streams the settings of a reference grid and draws it as line segments. Draw fits two colours to
 * the camera's background, then hands over to the screen grid or the plane grid, the latter under
 * an extra matrix when the camera is orthographic. Values from a stream are bounded on the way in,
 * and the drawing code bounds cell counts and size again because the fields are public.
 */
#include "scene/GroundGrid.h"

#include "core/BinaryStream.h"
#include "core/Vector3.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Transform.h"

#include <cmath>

namespace kestrane {

namespace {

constexpr float kLineGrey = 0.3f;
constexpr float kAxisGrey = 0.6f;
// Write and Read pass the same maximum for the plane kind; the two must agree for a stored grid to
// be read back.
constexpr std::int32_t kMaxPlaneKind = 4;

std::int32_t boundedCells(std::int32_t cells) {
  if (cells < 1) return 1;
  return cells > GroundGrid::kMaxCells ? GroundGrid::kMaxCells : cells;
}

float boundedCellSize(float size) {
  // Zero, negative, infinite and NaN sizes fall back to 1.0, while a usable size is only limited:
  // 1e-9 becomes 1e-6, not 1.0.
  if (!std::isfinite(size) || !(size > 0.0f)) return 1.0f;
  if (size < GroundGrid::kMinCellSize) return GroundGrid::kMinCellSize;
  return size > GroundGrid::kMaxCellSize ? GroundGrid::kMaxCellSize : size;
}

// Two coordinates of a plane as a point of it.
Vector3 planePoint(std::int32_t kind, float a, float b) {
  switch (kind) {
    case GroundGrid::kPlaneXy:
      return {a, b, 0.0f};
    case GroundGrid::kPlaneYz:
      return {0.0f, a, b};
    default:
      return {a, 0.0f, b};
  }
}

void line(Renderer& renderer, const Vector3& a, const Vector3& b) {
  renderer.Vertex(a.x, a.y, a.z);
  renderer.Vertex(b.x, b.y, b.z);
}

}  // namespace

void GroundGrid::SetDefaults() {
  planeKind = kPlaneXz;
  cells1 = 30;
  cells2 = 30;
  cellSize = 1.0f;
  subdivisions = 5;
  lineColor.Set(kLineGrey, kLineGrey, kLineGrey, 1.0f);
  axisColor.Set(kAxisGrey, kAxisGrey, kAxisGrey, 1.0f);
}

ResultCode GroundGrid::Write(BinaryStreamWriter& writer) const {
  ResultCode result = writer.WriteSizedInt(kMaxPlaneKind, static_cast<std::uint32_t>(planeKind));
  if (Failed(result)) return result;
  result = writer.WriteInt32(cells1);
  if (Failed(result)) return result;
  result = writer.WriteInt32(cells2);
  if (Failed(result)) return result;
  result = writeFloat(writer, cellSize);
  if (Failed(result)) return result;
  return writer.WriteSizedInt(13, static_cast<std::uint32_t>(subdivisions));
}

ResultCode GroundGrid::Read(BinaryStreamReader& reader) {
  // Values are collected in locals in the order Write puts them out and assigned after the last
  // check, so a failure halfway changes no field.
  std::int32_t kind = 0;
  ResultCode result = reader.ReadSizedInt(kMaxPlaneKind, &kind);
  if (Failed(result)) return result;
  std::int32_t first = 0;
  result = reader.ReadInt32(&first);
  if (Failed(result)) return result;
  std::int32_t second = 0;
  result = reader.ReadInt32(&second);
  if (Failed(result)) return result;
  float size = 0.0f;
  result = readFloat(reader, &size);
  if (Failed(result)) return result;
  std::int32_t parts = 0;
  result = reader.ReadSizedInt(13, &parts);
  if (Failed(result)) return result;
  if (kind > kMaxPlaneKind) return kReadFailed;
  planeKind = kind;
  cells1 = boundedCells(first);
  cells2 = boundedCells(second);
  cellSize = boundedCellSize(size);
  subdivisions = parts;
  return kOk;
}

void GroundGrid::Draw(Renderer& renderer, const Camera& camera) const {
  RgbaColor line = lineColor;
  RgbaColor axis = axisColor;
  line.Clamp();
  axis.Clamp();
  line.AdaptToBackground(camera.GetBackgroundColor());
  axis.AdaptToBackground(camera.GetBackgroundColor());
  if (planeKind == kScreenGrid) {
    drawScreenGrid(renderer, line, axis);
    return;
  }
  const bool backdrop = camera.isOrthographic();
  if (backdrop) {
    // Just in front of the far plane, as a backdrop.
    Vector3 position;
    Vector3 z{0.0f, 0.0f, 1.0f};
    if (const Transform* eye = camera.transform()) {
      position = eye->GetPosition();
      z = eye->rotation().GetZAxis();
    }
    renderer.PushMatrix();
    // The eye looks along negative z, so with a far distance of 100 the grid's origin lands 99.9
    // units ahead of it.
    renderer.Translate(position.minus(z.times(camera.farDistance() - 0.1f)));
  }
  drawPlane(renderer, line, axis);
  if (backdrop) renderer.PopMatrix();
}

void GroundGrid::drawPlane(Renderer& renderer, const RgbaColor& line, const RgbaColor& axis) const {
  if (planeKind < kPlaneXy || planeKind > kPlaneXz) return;
  // Drawing works on bounded values, whatever was stored.
  const std::int32_t first = boundedCells(cells1);
  const std::int32_t second = boundedCells(cells2);
  const float size = boundedCellSize(cellSize);
  // Half extents centre the grid on the origin: 30 cells of 1.0 give d = 15 and 31 lines from -15
  // to 15. An even count puts a line on the axis; 5 cells run -2.5, -1.5, -0.5, 0.5 and so on,
  // with none there.
  const float d = static_cast<float>(first) * size / 2.0f;
  const float g = static_cast<float>(second) * size / 2.0f;
  renderer.BeginLines();
  // An integer index runs the lines, so rounding can neither add nor drop one.
  for (std::int32_t i = 0; i <= first; ++i) {
    const float u = -d + static_cast<float>(i) * size;
    renderer.SetColor(FloatInsideTolerance(u, 0.01f) ? axis : line);
    // The parameter named line hides the helper function, hence the qualified call.
    kestrane::line(renderer, planePoint(planeKind, u, -g), planePoint(planeKind, u, g));
  }
  for (std::int32_t i = 0; i <= second; ++i) {
    const float v = -g + static_cast<float>(i) * size;
    renderer.SetColor(FloatInsideTolerance(v, 0.01f) ? axis : line);
    kestrane::line(renderer, planePoint(planeKind, -d, v), planePoint(planeKind, d, v));
  }
  renderer.End();
}

void GroundGrid::drawScreenGrid(Renderer& renderer, const RgbaColor& line, const RgbaColor& axis) const {
  const float step = 0.1f * boundedCellSize(cellSize);
  // Lines at b = -1 + i step while b <= 1; a finer step than the cap allows
  // spreads the capped number of lines evenly instead.
  const double lines = std::floor(2.0 / static_cast<double>(step) + 1e-4) + 1.0;
  // The 1e-4 above absorbs float rounding: for a cell size of 1.0 the quotient 2 / 0.1f comes out
  // just below 20, and without it the line at b = 1 would be lost. With it the count is 21.
  int count = kMaxScreenLines;
  float spacing = 2.0f / static_cast<float>(kMaxScreenLines - 1);
  // A cell size of 0.001 asks for about 20001 lines, so it keeps the cap: 2001 lines, 0.001 apart.
  if (lines <= static_cast<double>(kMaxScreenLines)) {
    count = static_cast<int>(lines);
    spacing = step;
  }
  // Identity in both matrices makes the coordinates below independent of the camera.
  renderer.SelectProjectionMatrix();
  renderer.PushMatrix();
  renderer.LoadIdentity();
  renderer.SelectModelviewMatrix();
  renderer.PushMatrix();
  renderer.LoadIdentity();
  renderer.BeginLines();
  for (int i = 0; i < count; ++i) {
    const float b = -1.0f + static_cast<float>(i) * spacing;
    renderer.SetColor(std::fabs(b) < 0.0001f ? axis : line);
    kestrane::line(renderer, {b, -1.0f, -0.99f}, {b, 1.0f, -0.99f});
  }
  for (int i = 0; i < count; ++i) {
    const float b = -1.0f + static_cast<float>(i) * spacing;
    renderer.SetColor(std::fabs(b) < 0.0001f ? axis : line);
    kestrane::line(renderer, {-1.0f, b, -0.99f}, {1.0f, b, -0.99f});
  }
  renderer.End();
  // Modelview is still selected, so it is popped first. Ending on modelview matters because Draw
  // pushes and translates for a plane grid without selecting a matrix.
  renderer.PopMatrix();
  renderer.SelectProjectionMatrix();
  renderer.PopMatrix();
  renderer.SelectModelviewMatrix();
}

}  // namespace kestrane
