/*
 * Builds gizmos, selection marks and overlays out of immediate vertex runs sent to a Renderer.
 * World-space shapes are computed around the origin and placed by the current model-view matrix,
 * so larger shapes reuse smaller ones: the cone and sphere call the circle, the tripod and arrow
 * head scale the unit pyramid. Overlay rectangles and lines instead swap in identity matrices
 * between beginScreenSpace and endScreenSpace and take their depth from OverlayDepth. A shape that
 * calls another must do so outside its own Begin and End pair, because the inner shape opens one
 * itself. Colour changes made here stay in force afterwards.
 */
#include "render/HelperGeometry.h"

#include "core/Quaternion.h"
#include "core/Rotation.h"
#include "render/Renderer.h"
#include "render/TextRasterizer.h"

#include <cmath>

namespace kestrane {

namespace {

constexpr double kPiDouble = 3.14159265358979323846;
constexpr double kDegreesPerRadian = 57.29577951308232;
// SetPolygonMode code of filled polygons.
constexpr int kPolygonFill = 2;

// Identity projection and model-view for drawing in normalised device coordinates.
void beginScreenSpace(Renderer& renderer) {
  // Ends with the model-view matrix selected, which endScreenSpace relies on: its first PopMatrix
  // takes the model-view entry, the second the projection entry.
  renderer.SelectProjectionMatrix();
  renderer.PushMatrix();
  renderer.LoadIdentity();
  renderer.SelectModelviewMatrix();
  renderer.PushMatrix();
  renderer.LoadIdentity();
}

// Undoes beginScreenSpace in reverse order and leaves the model-view matrix selected, so later
// transforms do not land on the projection.
void endScreenSpace(Renderer& renderer) {
  renderer.PopMatrix();
  renderer.SelectProjectionMatrix();
  renderer.PopMatrix();
  renderer.SelectModelviewMatrix();
}

}  // namespace

// Layers 1 to 3 step towards the near limit of -1. The smallest gap, 0.0005 between layers 2 and
// 3, is wider than the 0.0001 by which DrawOverlayRectangle advances its outline, so an outline on
// layer 2 at -0.9991 stays behind layer 3 at -0.9995.
float OverlayDepth(int layer) {
  switch (layer) {
    case 0: return 0.9995f;
    case 1: return -0.998f;
    case 2: return -0.999f;
    case 3: return -0.9995f;
    default: return -1.0f;
  }
}

void DrawLineSegment(Renderer& renderer, const Vector3& a, const Vector3& b) {
  renderer.BeginLines();
  renderer.Vertex(a.x, a.y, a.z);
  renderer.Vertex(b.x, b.y, b.z);
  renderer.End();
}

void DrawAxisCross(Renderer& renderer) {
  renderer.BeginLines();
  renderer.Vertex(-0.5f, 0.0f, 0.0f);
  renderer.Vertex(0.5f, 0.0f, 0.0f);
  renderer.Vertex(0.0f, -0.5f, 0.0f);
  renderer.Vertex(0.0f, 0.5f, 0.0f);
  renderer.Vertex(0.0f, 0.0f, -0.5f);
  renderer.Vertex(0.0f, 0.0f, 0.5f);
  renderer.End();
}

void DrawOverlayRectangle(Renderer& renderer, float x0, float y0, float x1, float y1, int layer,
                          bool outline, bool fill, const RgbaColor& outlineColor,
                          const RgbaColor& fillColor) {
  const float z = OverlayDepth(layer);
  beginScreenSpace(renderer);
  if (fill) {
    renderer.SetColor(fillColor);
    // Set explicitly because a line polygon mode left by earlier drawing would turn the fan into
    // mere edges.
    renderer.SetPolygonMode(kPolygonFill);
    renderer.BeginTriangleFan();
    renderer.Vertex(x0, y0, z);
    renderer.Vertex(x1, y0, z);
    renderer.Vertex(x1, y1, z);
    renderer.Vertex(x0, y1, z);
    renderer.End();
  }
  if (outline) {
    renderer.SetColor(outlineColor);
    renderer.BeginLineLoop();
    // Just in front of the fill, without leaving the depth range.
    const float front = z - 0.0001f;
    // Layer 1 gives -0.9981. From -1.0 a further step would be clipped, so the midpoint of z and
    // -1 is taken, which there is -1.0 again and puts the outline at the fill's own depth.
    const float zLine = front <= -1.0f ? (z - 1.0f) * 0.5f : front;
    renderer.Vertex(x0, y0, zLine);
    renderer.Vertex(x1, y0, zLine);
    renderer.Vertex(x1, y1, zLine);
    renderer.Vertex(x0, y1, zLine);
    renderer.End();
  }
  endScreenSpace(renderer);
}

void DrawOverlayLine(Renderer& renderer, float x0, float y0, float x1, float y1, int layer,
                     const RgbaColor& color) {
  const float z = OverlayDepth(layer);
  beginScreenSpace(renderer);
  renderer.SetColor(color);
  renderer.BeginLines();
  renderer.Vertex(x0, y0, z);
  renderer.Vertex(x1, y1, z);
  renderer.End();
  endScreenSpace(renderer);
}

// Each fan starts at one of two opposite corners and covers the three faces that meet there. Its
// seven rim points, the last repeating the first, make six triangles, so both fans together give
// the twelve of a cube. The points run counter-clockwise seen from outside; keep that order if
// face culling may be on.
void DrawSolidUnitCube(Renderer& renderer) {
  static constexpr float kFirst[8][3] = {
      {0.5f, 0.5f, 0.5f},   {0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f},
      {-0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f},
  };
  static constexpr float kSecond[8][3] = {
      {-0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f},
      {0.5f, 0.5f, -0.5f},   {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f},
  };
  for (const auto* fan : {kFirst, kSecond}) {
    renderer.BeginTriangleFan();
    for (int i = 0; i < 8; ++i) renderer.Vertex(fan[i][0], fan[i][1], fan[i][2]);
    renderer.End();
  }
}

// The two loops give the four edges of the front and the back face; the separate lines add the
// four edges along z that join them.
void DrawWireCube(Renderer& renderer, float edge) {
  const float h = edge * 0.5f;
  renderer.BeginLineLoop();
  renderer.Vertex(-h, -h, h);
  renderer.Vertex(h, -h, h);
  renderer.Vertex(h, h, h);
  renderer.Vertex(-h, h, h);
  renderer.End();
  renderer.BeginLineLoop();
  renderer.Vertex(-h, -h, -h);
  renderer.Vertex(h, -h, -h);
  renderer.Vertex(h, h, -h);
  renderer.Vertex(-h, h, -h);
  renderer.End();
  renderer.BeginLines();
  renderer.Vertex(-h, -h, h);
  renderer.Vertex(-h, -h, -h);
  renderer.Vertex(h, -h, h);
  renderer.Vertex(h, -h, -h);
  renderer.Vertex(h, h, h);
  renderer.Vertex(h, h, -h);
  renderer.Vertex(-h, h, h);
  renderer.Vertex(-h, h, -h);
  renderer.End();
}

// The loop passes through the apex twice, which draws the four slanted edges and the base edges at
// z = h and z = -h in one run. The two base edges along z remain for the line pairs below.
void DrawWirePyramid(Renderer& renderer, float size) {
  const float h = size * 0.5f;
  renderer.BeginLineLoop();
  renderer.Vertex(0.0f, h, 0.0f);
  renderer.Vertex(-h, -h, h);
  renderer.Vertex(h, -h, h);
  renderer.Vertex(0.0f, h, 0.0f);
  renderer.Vertex(-h, -h, -h);
  renderer.Vertex(h, -h, -h);
  renderer.End();
  renderer.BeginLines();
  renderer.Vertex(-h, -h, h);
  renderer.Vertex(-h, -h, -h);
  renderer.Vertex(h, -h, h);
  renderer.Vertex(h, -h, -h);
  renderer.End();
}

void DrawCircle(Renderer& renderer, float radius, int segments) {
  // A quarter is computed and mirrored into the other three.
  int quarter = segments / 4;
  // Integer division rounds down, so 50 segments give 12 a quarter and 48 in all. Counts below 4,
  // even negative ones, become one segment a quarter, a square, and the division for step never
  // meets zero.
  if (quarter < 1) quarter = 1;
  const double step = (kPiDouble / 2.0) / quarter;
  renderer.BeginLines();
  float px = radius;
  float py = 0.0f;
  for (int i = 1; i <= quarter; ++i) {
    const float cx = static_cast<float>(radius * std::cos(i * step));
    const float cy = static_cast<float>(radius * std::sin(i * step));
    renderer.Vertex(px, py, 0.0f);
    renderer.Vertex(cx, cy, 0.0f);
    // The first-quadrant segment is repeated with its signs flipped for the second, third and
    // fourth quadrants, so the circle is exactly symmetric and each pass needs just one sine and
    // cosine.
    renderer.Vertex(-px, py, 0.0f);
    renderer.Vertex(-cx, cy, 0.0f);
    renderer.Vertex(-px, -py, 0.0f);
    renderer.Vertex(-cx, -cy, 0.0f);
    renderer.Vertex(px, -py, 0.0f);
    renderer.Vertex(cx, -cy, 0.0f);
    px = cx;
    py = cy;
  }
  renderer.End();
}

// A strip of n segments needs n + 1 points, hence the inclusive loop bound. With 4 segments the
// points lie 90 degrees apart and climb 0.25 each, the last one standing above the first at z = 1.
void DrawHelix(Renderer& renderer, float radius, int segments) {
  if (segments < 1) return;
  const double step = 2.0 * kPiDouble / segments;
  const double rise = 1.0 / segments;
  renderer.BeginLineStrip();
  for (int i = 0; i <= segments; ++i) {
    const double angle = i * step;
    renderer.Vertex(static_cast<float>(radius * std::cos(angle)),
                    static_cast<float>(radius * std::sin(angle)), static_cast<float>(i * rise));
  }
  renderer.End();
}

void DrawArc(Renderer& renderer, float radius, float startAngle, float endAngle, int segments) {
  // Tested first because converting a NaN to an int below would be undefined.
  if (!std::isfinite(startAngle) || !std::isfinite(endAngle)) return;
  if (segments <= 0) {
    const double turns =
        std::fabs(static_cast<double>(endAngle) - startAngle) * kGizmoCircleSegments / (2.0 * kPiDouble);
    // The cap is compared as a double before the cast, since a huge angle span could exceed the
    // int range. From 0 to half a turn gives 24 segments; the cap of 384 is reached at eight
    // turns.
    segments = turns >= kArcMaxAutoSegments ? kArcMaxAutoSegments : static_cast<int>(turns);
    if (segments < 1) segments = 1;
  }
  // The sign is kept, so an end angle below the start runs clockwise. Equal angles give a step of
  // zero and segments of no length.
  const double step = (static_cast<double>(endAngle) - startAngle) / segments;
  float px = static_cast<float>(radius * std::cos(static_cast<double>(startAngle)));
  float py = static_cast<float>(radius * std::sin(static_cast<double>(startAngle)));
  renderer.BeginLines();
  for (int i = 1; i <= segments; ++i) {
    const double angle = startAngle + i * step;
    const float cx = static_cast<float>(radius * std::cos(angle));
    const float cy = static_cast<float>(radius * std::sin(angle));
    renderer.Vertex(px, py, 0.0f);
    renderer.Vertex(cx, cy, 0.0f);
    px = cx;
    py = cy;
  }
  renderer.End();
}

void DrawWireCone(Renderer& renderer, float radius, float height, bool fourLinesOnly) {
  DrawCircle(renderer, radius, kGizmoCircleSegments);
  renderer.BeginLines();
  const float tips[4][2] = {{radius, 0.0f}, {0.0f, radius}, {-radius, 0.0f}, {0.0f, -radius}};
  for (const auto& tip : tips) {
    renderer.Vertex(0.0f, 0.0f, height);
    renderer.Vertex(tip[0], tip[1], 0.0f);
  }
  if (!fourLinesOnly) {
    // Six of the circle's 7.5 degree steps make 45 degrees, so the diagonal lines also end on
    // vertices of the base circle.
    const float c = static_cast<float>(radius * std::cos(kPiDouble / 4.0));
    const float s = static_cast<float>(radius * std::sin(kPiDouble / 4.0));
    const float diagonals[4][2] = {{c, s}, {-c, s}, {-c, -s}, {c, -s}};
    for (const auto& tip : diagonals) {
      renderer.Vertex(0.0f, 0.0f, height);
      renderer.Vertex(tip[0], tip[1], 0.0f);
    }
  }
  renderer.End();
}

void DrawWireSphere(Renderer& renderer, float radius) {
  const float a = static_cast<float>(radius * std::sin(kPiDouble / 4.0));
  const float b = static_cast<float>(radius * std::cos(kPiDouble / 4.0));
  DrawCircle(renderer, radius, kGizmoCircleSegments);
  renderer.PushMatrix();
  for (int i = 0; i < 3; ++i) {
    // The turns accumulate to 45, 90 and 135 degrees; with the unrotated circle above they give
    // the four meridians. A further turn would only repeat the first circle.
    renderer.Rotate(45.0f, 0.0f, 1.0f, 0.0f);
    DrawCircle(renderer, radius, kGizmoCircleSegments);
  }
  renderer.PopMatrix();
  renderer.PushMatrix();
  renderer.Rotate(90.0f, 1.0f, 0.0f, 0.0f);
  DrawCircle(renderer, radius, kGizmoCircleSegments);
  // After the quarter turn about x, local z points along -y, so this circle lies at y = -a and the
  // next, moved back by 2a, at y = a. Since a and b are both about 0.7071 of the radius, a * a + b
  // * b equals its square and both circles touch the sphere.
  renderer.Translate(0.0f, 0.0f, a);
  DrawCircle(renderer, b, kGizmoCircleSegments);
  renderer.Translate(0.0f, 0.0f, -2.0f * a);
  DrawCircle(renderer, b, kGizmoCircleSegments);
  renderer.PopMatrix();
}

void DrawAxisTripod(Renderer& renderer, float length, float dim, bool arrows) {
  renderer.BeginLines();
  renderer.SetColor(1.0f, dim, dim, 1.0f);
  renderer.Vertex(0.0f, 0.0f, 0.0f);
  renderer.Vertex(length, 0.0f, 0.0f);
  renderer.SetColor(dim, 1.0f, dim, 1.0f);
  renderer.Vertex(0.0f, 0.0f, 0.0f);
  renderer.Vertex(0.0f, length, 0.0f);
  renderer.SetColor(dim, dim, 1.0f, 1.0f);
  renderer.Vertex(0.0f, 0.0f, 0.0f);
  renderer.Vertex(0.0f, 0.0f, length);
  renderer.End();
  if (!arrows) return;

  // Each head spans 1.0 to 1.2 lengths along its axis and is 0.1 length wide.
  renderer.SetColor(1.0f, dim, dim, 1.0f);
  renderer.PushMatrix();
  // The calls act on the pyramid in reverse: scaled, turned, then moved. Its half height of 0.5
  // becomes 0.1 length, which puts the base at 1.0 and the apex at 1.2 lengths.
  renderer.Translate(1.1f * length, 0.0f, 0.0f);
  // Turns the pyramid's apex from +y to +x; the y head needs no turn, and the z head uses +90
  // degrees about x.
  renderer.Rotate(-90.0f, 0.0f, 0.0f, 1.0f);
  renderer.Scale(0.1f * length, 0.2f * length, 0.1f * length);
  DrawWirePyramid(renderer, 1.0f);
  renderer.PopMatrix();

  renderer.SetColor(dim, 1.0f, dim, 1.0f);
  renderer.PushMatrix();
  renderer.Translate(0.0f, 1.1f * length, 0.0f);
  renderer.Scale(0.1f * length, 0.2f * length, 0.1f * length);
  DrawWirePyramid(renderer, 1.0f);
  renderer.PopMatrix();

  renderer.SetColor(dim, dim, 1.0f, 1.0f);
  renderer.PushMatrix();
  renderer.Translate(0.0f, 0.0f, 1.1f * length);
  renderer.Rotate(90.0f, 1.0f, 0.0f, 0.0f);
  renderer.Scale(0.1f * length, 0.2f * length, 0.1f * length);
  DrawWirePyramid(renderer, 1.0f);
  renderer.PopMatrix();
}

// The position is the middle of the head, not its tip: the pyramid is centred on the origin, so it
// reaches length / 2 to either side along the direction. The rotation carries its +y apex onto
// that direction.
void DrawArrowHead(Renderer& renderer, const Vector3& position, const Vector3& direction,
                   float width, float length) {
  renderer.PushMatrix();
  renderer.Translate(position);
  Rotation rotation;
  rotation.SetBetweenVectors(Vector3(0.0f, 1.0f, 0.0f), direction);
  Vector3 axis;
  float angle = 0.0f;
  QuaternionToAxisAngle(rotation.quaternion(), &axis, &angle);
  // The quaternion's angle is in radians, while Rotate takes degrees as in the calls above.
  renderer.Rotate(static_cast<float>(angle * kDegreesPerRadian), axis);
  renderer.Scale(width, length, width);
  DrawWirePyramid(renderer, 1.0f);
  renderer.PopMatrix();
}

void DrawBoxCorners(Renderer& renderer, const BoundingBox& box, float fraction, float scale) {
  // Grown about the centre, so that the size is multiplied by scale.
  const float k = (scale + 1.0f) * 0.5f;
  Vector3 size;
  box.GetSize(&size);
  // Each side is measured from the opposite face. For a side from 0 to 10 and a scale of 1.02, k
  // is 1.01, so lo is -0.1, hi is 10.1 and the new side is 10.2.
  const Vector3 lo = box.max.minus(size.times(k));
  const Vector3 hi = box.min.plus(size.times(k));
  const Vector3 corner = hi.minus(lo).times(fraction);
  renderer.BeginLines();
  // Bits 0, 1 and 2 of i choose the maximum in x, y and z: i = 5 is the corner at high x, low y
  // and high z. The marks run inwards from the corner, so a maximum takes a negative offset.
  for (int i = 0; i < 8; ++i) {
    const bool maxX = (i & 1) != 0;
    const bool maxY = (i & 2) != 0;
    const bool maxZ = (i & 4) != 0;
    const Vector3 p(maxX ? hi.x : lo.x, maxY ? hi.y : lo.y, maxZ ? hi.z : lo.z);
    const float dx = maxX ? -corner.x : corner.x;
    const float dy = maxY ? -corner.y : corner.y;
    const float dz = maxZ ? -corner.z : corner.z;
    renderer.Vertex(p.x, p.y, p.z);
    renderer.Vertex(p.x + dx, p.y, p.z);
    renderer.Vertex(p.x, p.y, p.z);
    renderer.Vertex(p.x, p.y + dy, p.z);
    renderer.Vertex(p.x, p.y, p.z);
    renderer.Vertex(p.x, p.y, p.z + dz);
  }
  renderer.End();
}

void DrawSelectionBox(Renderer& renderer, const BoundingBox* box, bool highlighted) {
  if (box == nullptr || box->IsEmpty()) return;
  // Read before the change so that the caller's line width can be put back; the colour is not
  // restored.
  const float width = renderer.GetLineWidth();
  renderer.SetLineWidth(2.0f);
  if (highlighted) {
    renderer.SetColor(1.0f, 1.0f, 0.0f, 1.0f);
  } else {
    renderer.SetColor(1.0f, 0.5f, 0.0f, 1.0f);
  }
  // Growing the box by 2 percent lifts the marks off its faces, and marks of 0.2 leave the middle
  // 0.6 of each edge open.
  DrawBoxCorners(renderer, *box, 0.2f, 1.02f);
  renderer.SetLineWidth(width);
}

void DrawTextBitmap(Renderer& renderer, const TextRasterizer* raster, float x, float y, float z) {
  if (raster == nullptr || raster->bits() == nullptr) return;
  renderer.DrawBitmap(raster->width(), raster->height(), static_cast<float>(raster->xOrigin()),
                      static_cast<float>(raster->yOrigin()), raster->bits(), Vector3(x, y, z));
}

// Layer 2 puts the text at z = -0.999, on the same depth scale as the overlay rectangles and
// lines.
void DrawTextBitmapOnLayer(Renderer& renderer, const TextRasterizer* raster, float x, float y,
                           int layer) {
  DrawTextBitmap(renderer, raster, x, y, OverlayDepth(layer));
}

}  // namespace kestrane
