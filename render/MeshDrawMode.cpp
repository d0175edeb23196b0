/*
 * Holds what the drawing styles share: the choice of a mode, the lookup of interleaved vertex
 * layouts, the fallback to a default material and the counted OpenGL switches. PrepareAndDraw runs
 * Prepare and then Draw on the same node and context, so a subclass can build its arrays in the
 * first and read them in the second. PlainDrawMode keeps no arrays and lets the geometry draw its
 * own outline after setting a width and colour. The switch counts are static, so calls for
 * different renderers add up in one place.
 */
#include "render/MeshDrawMode.h"

#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/VertexGeometry.h"

#include <GL/gl.h>

namespace kestrane {

// --- modes and formats ------------------------------------------------------------------------------

int EffectiveDrawMode(int cameraMode, int worldMode, int materialMode) {
  switch (cameraMode) {
    case 0:
      return materialMode;
    case 4:
      return kDrawModePlain;
    case 6:
      // With camera mode 6 a material mode of 5 stays 5, while a shaded material in a world of
      // mode 3 gives 3.
      if (materialMode != kDrawModeShaded) return materialMode;
      return worldMode == 0 ? kDrawModeShaded : worldMode;
    case 1:
    case 2:
    case 3:
    case 5:
      return cameraMode;
    default:
      return kDrawModeNone;
  }
}

namespace {

// code, bytes, padding, stride, texture, colour, normal, position, colour bytes
constexpr VertexFormat kFormats[] = {
    {0, 12, 20, 32, -1, -1, -1, 0, 0},   {1, 24, 8, 32, -1, -1, 0, 12, 0},
    {2, 16, 0, 16, -1, 0, -1, 4, 4},     {3, 40, 24, 64, -1, 0, 16, 28, 16},
    {4, 20, 12, 32, 0, -1, -1, 8, 0},    {5, 32, 0, 32, 0, -1, 8, 20, 0},
    {6, 24, 8, 32, 0, 8, -1, 12, 4},     {7, 48, 16, 64, 0, 8, 24, 36, 16},
    {8, 0, 0, 0, -1, -1, -1, -1, 0},
};

// Guards the direct gl calls below: for other kinds they would go to a context that is not the
// renderer's, or to none.
bool isGlRenderer(Renderer& renderer) {
  const int kind = renderer.GetKind();
  return kind == kRendererKindGl || kind == kRendererKindImage || kind == kRendererKindWindow ||
         kind == kRendererKindBitmap || kind == kRendererKindPicking;
}

}  // namespace

// The code is the index into the table, so a row's place has to match its code field. In a row,
// vertexBytes + padding is the stride: code 7 has 48 + 16 = 64. The reference is to static data
// and stays valid.
const VertexFormat& vertexFormat(int code) {
  if (code < 0 || code > kVertexFormatNone) return kFormats[kVertexFormatNone];
  return kFormats[code];
}

// Lets records built in a rich format be read in a simpler one by starting further in and keeping
// the stride. In records of code 5, normals with positions begin at byte 8 and positions alone at
// byte 20.
int vertexFormatTailOffset(int built, int tail) {
  if (built == tail) return 0;
  const VertexFormat& b = vertexFormat(built);
  switch (tail) {
    case kInterleavedV3F:
      return b.positionOffset;
    case kInterleavedN3FV3F:
      return b.hasNormals() ? b.normalOffset : -1;
    case kInterleavedC4UBV3F:
      // Byte colours directly before the position occur in just this one longer format; the other
      // coloured formats with more components hold float colours followed by normals.
      return built == kInterleavedT2FC4UBV3F ? b.colorOffset : -1;
    case kInterleavedC4FN3FV3F:
      return built == kInterleavedT2FC4FN3FV3F ? b.colorOffset : -1;
    default:
      return -1;
  }
}

// --- MeshDrawMode -----------------------------------------------------------------------------------

MeshDrawMode::~MeshDrawMode() = default;

bool MeshDrawMode::IsKindOf(ClassCode code) const {
  return code == kClassMeshDrawMode || TypedObject::IsKindOf(code);
}

void MeshDrawMode::Release() {}

void MeshDrawMode::PrepareAndDraw(MeshNode& node, RenderContext& context, Renderer& renderer) {
  Prepare(node, context, renderer);
  Draw(node, context, renderer);
}

Material* MeshDrawMode::materialOf(const MeshNode& node, const RenderContext& context) {
  return node.material() != nullptr ? node.material() : context.defaultMaterial;
}

int MeshDrawMode::cameraMode(const RenderContext& context) {
  return context.camera != nullptr ? context.camera->renderMode() : 0;
}

// --- PlainDrawMode -------------------------------------------------------------------------------------

PlainDrawMode::~PlainDrawMode() = default;

bool PlainDrawMode::IsKindOf(ClassCode code) const {
  return code == kClassPlainDrawMode || MeshDrawMode::IsKindOf(code);
}

void PlainDrawMode::Prepare(MeshNode&, RenderContext&, Renderer&) {}

void PlainDrawMode::Draw(MeshNode& node, RenderContext& context, Renderer& renderer) {
  VertexGeometry* geometry = node.geometry();
  if (geometry == nullptr) return;
  // Camera mode 4 leaves width and colour as the caller set them. Without a camera the mode counts
  // as 0, so the material is used.
  const bool styled = cameraMode(context) != 4;
  const float previousWidth = renderer.GetLineWidth();
  if (styled) {
    const Material* material = materialOf(node, context);
    float width = material != nullptr ? material->lineWidth() : 1.0f;
    // The lower limit comes before the factor, so a width of 0.5 becomes 1 and then 1.3 in the
    // smooth-line pass.
    if (width < 1.0f) width = 1.0f;
    if (context.smoothLinePass != 0) width *= 1.3f;
    renderer.SetLineWidth(width);
    RgbaColor color = material != nullptr ? material->GetMainColor() : RgbaColor(0.7f, 0.7f, 0.7f, 1.0f);
    color.SetAlpha(1.0f - node.GetEffectiveTransparency());
    renderer.SetColor(color);
  }
  geometry->DrawOutline(&node, context, renderer);
  if (styled) renderer.SetLineWidth(previousWidth);
}

// --- DirectGlState -------------------------------------------------------------------------------------

DirectGlState::Counts DirectGlState::sCounts;

void DirectGlState::EnablePolygonOffset(Renderer& renderer, float factor, float units) {
  // Counted before the renderer kind is checked, so a request shows up even where no OpenGL call
  // follows.
  ++sCounts.offsetOn;
  sCounts.lastFactor = factor;
  sCounts.lastUnits = units;
  if (!isGlRenderer(renderer)) return;
  glPolygonOffset(factor, units);
  glEnable(GL_POLYGON_OFFSET_FILL);
}

// The switch does not nest: one call ends any number of enables. The factor and units stay set in
// OpenGL but have no effect on fills while it is off.
void DirectGlState::DisablePolygonOffset(Renderer& renderer) {
  ++sCounts.offsetOff;
  if (!isGlRenderer(renderer)) return;
  glDisable(GL_POLYGON_OFFSET_FILL);
}

void DirectGlState::SetFrontFaceClockwise(Renderer& renderer, bool clockwise) {
  if (clockwise) {
    ++sCounts.clockwise;
  } else {
    ++sCounts.counterClockwise;
  }
  if (!isGlRenderer(renderer)) return;
  glFrontFace(clockwise ? GL_CW : GL_CCW);
}

}  // namespace kestrane
