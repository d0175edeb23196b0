// Helper geometry drawn beside the content through a Renderer: axis crosses
// and tripods, wire cubes and pyramids, circles, arcs, helices, cones and
// spheres for gizmos, arrow heads, selection corners, overlay rectangles and
// lines in normalised device coordinates at the depth of an overlay layer
// (OverlayDepth), and text rasters. The routines hold no state; unless one
// says otherwise it draws in the current model-view frame with the current
// colour and leaves the matrices as it found them.
#pragma once

#include "core/BoundingBox.h"
#include "core/RgbaColor.h"
#include "core/Vector3.h"

namespace kestrane {

class Renderer;
class TextRasterizer;

// Segments of a full circle in the gizmos.
inline constexpr int kGizmoCircleSegments = 48;
// The most segments an arc takes when it chooses its own count.
inline constexpr int kArcMaxAutoSegments = 48 * 8;

// Depth in normalised device z of an overlay layer: 0 -> 0.9995 (behind the
// scene), 1 -> -0.998, 2 -> -0.999, 3 -> -0.9995, any other -> -1.0.
float OverlayDepth(int layer);

void DrawLineSegment(Renderer& renderer, const Vector3& a, const Vector3& b);
// Three lines of length 1 centred on the origin along x, y and z.
void DrawAxisCross(Renderer& renderer);
// A screen rectangle (filled, outlined or both) at the layer's depth; the
// outline lies just in front of the fill. Leaves the polygon mode filled.
void DrawOverlayRectangle(Renderer& renderer, float x0, float y0, float x1, float y1, int layer,
                          bool outline, bool fill, const RgbaColor& outlineColor,
                          const RgbaColor& fillColor);
void DrawOverlayLine(Renderer& renderer, float x0, float y0, float x1, float y1, int layer,
                     const RgbaColor& color);
// The filled cube of edge 1 centred on the origin, without normals.
void DrawSolidUnitCube(Renderer& renderer);
void DrawWireCube(Renderer& renderer, float edge);
// Apex up the y axis, base the square at y = -size / 2.
void DrawWirePyramid(Renderer& renderer, float size);
// In the xy plane: 4 x (segments / 4) segments, at least 4.
void DrawCircle(Renderer& renderer, float radius, int segments);
// One turn rising from z = 0 to 1 in the given number of segments; nothing
// for a count below 1.
void DrawHelix(Renderer& renderer, float radius, int segments);
// In the xy plane from the start to the end angle (radians); a count of 0 or
// less takes 48 a full turn, at least 1 and at most kArcMaxAutoSegments.
// Nothing for non-finite angles.
void DrawArc(Renderer& renderer, float radius, float startAngle, float endAngle, int segments);
// The spot-light gizmo: its base circle and lines to the apex (0, 0, height).
void DrawWireCone(Renderer& renderer, float radius, float height, bool fourLinesOnly);
// Seven circles: four great circles through the y axis, the one in the xz
// plane and the two circles of latitude 45 degrees.
void DrawWireSphere(Renderer& renderer, float radius);
// Coloured x, y and z axes (dimmed channels by dim), with arrow heads.
void DrawAxisTripod(Renderer& renderer, float length, float dim, bool arrows);
void DrawArrowHead(Renderer& renderer, const Vector3& position, const Vector3& direction,
                   float width, float length);
// Corner marks of the box grown about its centre by scale, each a fraction
// of its side long.
void DrawBoxCorners(Renderer& renderer, const BoundingBox& box, float fraction, float scale);
// Nothing for a null or empty box; otherwise the corners at line width 2,
// yellow when highlighted, else orange.
void DrawSelectionBox(Renderer& renderer, const BoundingBox* box, bool highlighted);
// A text raster at a point in normalised device coordinates; nothing for a
// null raster or one without bits.
void DrawTextBitmap(Renderer& renderer, const TextRasterizer* raster, float x, float y, float z);
void DrawTextBitmapOnLayer(Renderer& renderer, const TextRasterizer* raster, float x, float y,
                           int layer);

}  // namespace kestrane
