/*
 * Drives fixed-function OpenGL through glCall and keeps its own copy of much of the state it sets,
 * so repeated requests can be dropped before they reach OpenGL. The matrix stacks live here too,
 * and OpenGL holds just the top matrix for each mode. The usual order is createContext,
 * MakeCurrent, InitGLState, drawing, then releaseContext. InitGLState writes OpenGL and the cached
 * values together, and the later comparisons rely on that agreement. Update rectangles are stored
 * with their origin at the top left and flipped when they become a scissor box.
 */
#include "render/GlRenderer.h"

#include "core/ResultCode.h"
#include "render/GlRendererCalls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kestrane {

namespace {

// Equality without the == operator. A NaN equals nothing, itself included, so a cached NaN makes
// the next comparison send the value again.
bool sameFloat(float a, float b) { return a <= b && a >= b; }

bool sameColor(const RgbaColor& a, const RgbaColor& b) {
  return sameFloat(a.r, b.r) && sameFloat(a.g, b.g) && sameFloat(a.b, b.b) && sameFloat(a.a, b.a);
}

void toArray(const RgbaColor& c, float out[4]) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}

// The leading number of a version string, read in the C locale's form.
float leadingNumber(const char* text) {
  // A null string gives 0, so the version tests in InitGLState fail and the extension list alone
  // decides.
  if (!text) return 0.0f;
  double value = 0.0;
  const char* p = text;
  while (*p >= '0' && *p <= '9') value = value * 10.0 + (*p++ - '0');
  // Reading stops at the first character that is no digit after this point: "1.4.2" gives 1 + 4 *
  // 0.1 = 1.4, and the second point ends it. Parsing by hand keeps the result independent of the
  // process locale.
  if (*p == '.') {
    double scale = 0.1;
    for (++p; *p >= '0' && *p <= '9'; ++p, scale *= 0.1) value += (*p - '0') * scale;
  }
  return static_cast<float>(value);
}

// Substring match, so a word given without its GL_ prefix is found in the prefixed name as well.
// Null text contains nothing.
bool contains(const char* text, const char* word) { return text && std::strstr(text, word) != nullptr; }

// Vertex counts of the array draws: count times the vertices of a primitive,
// nothing when that does not fit an int.
bool vertexCount(int count, int perPrimitive, int* outTotal) {
  // Dividing the limit avoids the overflow that multiplying first would cause. With 3 vertices
  // each, 2147483647 / 3 = 715827882 primitives pass and one more is refused. On refusal outTotal
  // keeps its old value and the callers draw nothing.
  if (count <= 0 || count > std::numeric_limits<int>::max() / perPrimitive) return false;
  *outTotal = count * perPrimitive;
  return true;
}

void logOnce(bool* logged, const char* text) {
  if (*logged) return;
  *logged = true;
  std::fprintf(stderr, "renderer: %s\n", text);
}

// Shared by all renderers in the process, so each message appears once however many renderers or
// frames run into it. The count of refusals goes on in mRefusedMatrixOps.
bool sLoggedMatrixOverflow = false;
bool sLoggedMatrixUnderflow = false;

}  // namespace

GlRenderer::GlRenderer() = default;

GlRenderer::~GlRenderer() = default;

// ---- Context and target ----------------------------------------------------

bool GlRenderer::IsCurrent() { return mDevice && mDevice->IsCurrent(); }

int GlRenderer::MakeCurrent() {
  if (!mDevice || !mDevice->MakeCurrent()) return kFailed;
  // A resize that arrived while this context was not current left its viewport unsent. It can be
  // sent here because the context has just become current.
  if (mViewportStale) {
    mViewportStale = false;
    glCall(glViewport, 0, 0, mWidth, mHeight);
  }
  return kOk;
}

int GlRenderer::ReleaseCurrent() {
  // Not being current, or having no device, counts as success. The test also ensures that mDevice
  // is set on the next line.
  if (!IsCurrent()) return kOk;
  return mDevice->ReleaseCurrent() ? kOk : kFailed;
}

int GlRenderer::GetKind() { return kRendererKindGl; }

// ---- Update region -----------------------------------------------------------

void GlRenderer::SetUpdateRect(int x0, int x1, int y0, int y1) {
  mPreviousRect = mCurrentRect;
  // Takes inclusive pixel bounds with y counted from the bottom. A rectangle wholly outside the
  // target becomes empty; one that overlaps it is clamped to the edges first.
  if (x0 < mWidth && x1 >= 0 && y0 < mHeight && y1 >= 0) {
    x0 = x0 < 0 ? 0 : x0;
    y0 = y0 < 0 ? 0 : y0;
    x1 = x1 > mWidth - 1 ? mWidth - 1 : x1;
    y1 = y1 > mHeight - 1 ? mHeight - 1 : y1;
    // Flips y and makes right and bottom exclusive. With a height of 100, y0 = 10 and y1 = 19 give
    // top 100 - 1 - 19 = 80 and bottom 100 - 10 = 90, ten rows.
    mCurrentRect = {x0, mHeight - 1 - y1, x1 + 1, mHeight - y0};
    // Bounds given in reverse order end up here; storing the default rectangle gives empty regions
    // one form.
    if (mCurrentRect.isEmpty()) mCurrentRect = {};
  } else {
    mCurrentRect = {};
  }
  // The union covers the last two rectangles, so an area that was drawn before and is left now is
  // still reported. An empty side must be left out, as its zero coordinates would stretch the
  // union to the corner.
  if (mCurrentRect.isEmpty()) {
    mUnionRect = mPreviousRect;
  } else if (mPreviousRect.isEmpty()) {
    mUnionRect = mCurrentRect;
  } else {
    mUnionRect = {std::min(mCurrentRect.left, mPreviousRect.left), std::min(mCurrentRect.top, mPreviousRect.top),
                  std::max(mCurrentRect.right, mPreviousRect.right),
                  std::max(mCurrentRect.bottom, mPreviousRect.bottom)};
  }
}

void GlRenderer::ResetUpdateRect() {
  // mPreviousRect is left alone, but the next SetUpdateRect moves this full rectangle into it, so
  // the union stays the whole target for one more call.
  mCurrentRect = {0, 0, mWidth, mHeight};
  mUnionRect = mCurrentRect;
}

void GlRenderer::GetUpdateRect(PixelRect* outRect) {
  // Reports the union of the last two rectangles, not the current one that the scissor uses.
  if (outRect) *outRect = mUnionRect;
}

bool GlRenderer::IsHardwareAccelerated() { return mHardwareAccelerated; }

// ---- Frame -------------------------------------------------------------------

void GlRenderer::SetClearColor(float r, float g, float b) { SetClearColorRgba(r, g, b, 0.0f); }

void GlRenderer::SetClearColorRgba(float r, float g, float b, float a) {
  mClearColor = RgbaColor(r, g, b, a);
  glCall(glClearColor, r, g, b, a);
}

void GlRenderer::scissorToCurrentRect() {
  if (mCurrentRect.isEmpty()) {
    // A box of no size rejects every fragment while the scissor test is on, so an empty update
    // region draws nothing.
    glCall(glScissor, 0, 0, 0, 0);
  } else {
    // OpenGL counts scissor rows from the bottom, so the lower edge is the height minus the stored
    // bottom: 100 - 90 = 10 for the rectangle with top 80 and bottom 90.
    glCall(glScissor, mCurrentRect.left, mHeight - mCurrentRect.bottom, mCurrentRect.width(),
           mCurrentRect.height());
  }
}

void GlRenderer::clearWholeTarget(bool depthOnly) {
  // glClear obeys the scissor box, so the box is opened to the full target first and narrowed to
  // the update region again afterwards. The colour and depth write masks in force also limit what
  // is cleared.
  glCall(glScissor, 0, 0, mWidth, mHeight);
  glCall(glClear, depthOnly ? GLbitfield(GL_DEPTH_BUFFER_BIT) : GLbitfield(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
  scissorToCurrentRect();
}

// ---- Lighting and shading switches -------------------------------------------

void GlRenderer::setCapability(Switch which, unsigned int capability, bool on) {
  // The cached switch decides whether OpenGL is called at all. Code that changes one of these
  // capabilities directly must update mSwitches too, as InitGLState does, or a later request is
  // dropped wrongly.
  if (mSwitches[which] == on) return;
  if (on) {
    glCall(glEnable, capability);
  } else {
    glCall(glDisable, capability);
  }
  mSwitches[which] = on;
}

void GlRenderer::EnableLighting() { setCapability(kLighting, GL_LIGHTING, true); }
void GlRenderer::DisableLighting() { setCapability(kLighting, GL_LIGHTING, false); }
bool GlRenderer::IsLightingEnabled() { return mSwitches[kLighting]; }

// Two-sided lighting is a light model parameter and not a glEnable capability, so it keeps its own
// cache test instead of going through setCapability.
void GlRenderer::EnableTwoSidedLighting() {
  if (mSwitches[kTwoSidedLighting]) return;
  glCall(glLightModeli, GL_LIGHT_MODEL_TWO_SIDE, 1);
  mSwitches[kTwoSidedLighting] = true;
}

void GlRenderer::DisableTwoSidedLighting() {
  if (!mSwitches[kTwoSidedLighting]) return;
  glCall(glLightModeli, GL_LIGHT_MODEL_TWO_SIDE, 0);
  mSwitches[kTwoSidedLighting] = false;
}

void GlRenderer::EnableSmoothShading() {
  if (mSwitches[kSmoothShading]) return;
  glCall(glShadeModel, GL_SMOOTH);
  mSwitches[kSmoothShading] = true;
}

void GlRenderer::DisableSmoothShading() {
  if (!mSwitches[kSmoothShading]) return;
  glCall(glShadeModel, GL_FLAT);
  mSwitches[kSmoothShading] = false;
}

bool GlRenderer::IsSmoothShading() { return mSwitches[kSmoothShading]; }

// ---- Points and lines --------------------------------------------------------

void GlRenderer::SetPointSize(float size) {
  // Skips the call when the size is already set. InitGLState sets both OpenGL and mPointSize to 1,
  // which makes the first comparison valid.
  if (sameFloat(size, mPointSize)) return;
  glCall(glPointSize, size);
  mPointSize = size;
}

float GlRenderer::GetPointSize() { return mPointSize; }

void GlRenderer::SetLineWidth(float width) {
  if (sameFloat(width, mLineWidth)) return;
  glCall(glLineWidth, width);
  mLineWidth = width;
}

float GlRenderer::GetLineWidth() { return mLineWidth; }

void GlRenderer::EnableLineSmoothing(bool nicest) {
  // The hint is sent just on the change from off to on. To change nicest while smoothing is on,
  // disable it first.
  if (mSwitches[kLineSmoothing]) return;
  glCall(glHint, GL_LINE_SMOOTH_HINT, nicest ? GL_NICEST : GL_FASTEST);
  setCapability(kLineSmoothing, GL_LINE_SMOOTH, true);
}

void GlRenderer::DisableLineSmoothing() { setCapability(kLineSmoothing, GL_LINE_SMOOTH, false); }
bool GlRenderer::IsLineSmoothingEnabled() { return mSwitches[kLineSmoothing]; }

void GlRenderer::EnablePointSmoothing(bool nicest) {
  // Same rule as for lines: the hint is fixed when smoothing is turned on and a second call
  // changes nothing.
  if (mSwitches[kPointSmoothing]) return;
  glCall(glHint, GL_POINT_SMOOTH_HINT, nicest ? GL_NICEST : GL_FASTEST);
  setCapability(kPointSmoothing, GL_POINT_SMOOTH, true);
}

void GlRenderer::DisablePointSmoothing() { setCapability(kPointSmoothing, GL_POINT_SMOOTH, false); }
bool GlRenderer::IsPointSmoothingEnabled() { return mSwitches[kPointSmoothing]; }

// ---- Blending, culling and polygons ------------------------------------------

// Destination alpha is never written while blending is on.
void GlRenderer::colorMask() {
  // Red, green and blue follow the colour write switch and alpha follows blending alone. Colour
  // writes on with blending on gives true, true, true, false.
  const GLboolean rgb = mSwitches[kColorWrite] ? GL_TRUE : GL_FALSE;
  glCall(glColorMask, rgb, rgb, rgb, mSwitches[kBlending] ? GL_FALSE : GL_TRUE);
}

void GlRenderer::EnableBlending() {
  if (mSwitches[kBlending]) return;
  // The switch is set before colorMask because colorMask reads it; in the other order the mask
  // would still allow alpha writes.
  mSwitches[kBlending] = true;
  colorMask();
  glCall(glBlendFunc, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glCall(glEnable, GL_BLEND);
}

void GlRenderer::DisableBlending() {
  if (!mSwitches[kBlending]) return;
  // Cleared first for the same reason: colorMask must see blending off to open the alpha channel
  // again. The blend function stays set and is sent anew by the next EnableBlending.
  mSwitches[kBlending] = false;
  colorMask();
  glCall(glDisable, GL_BLEND);
}

bool GlRenderer::IsBlendingEnabled() { return mSwitches[kBlending]; }

void GlRenderer::EnableBackFaceCulling() {
  if (mSwitches[kBackFaceCulling]) return;
  glCall(glCullFace, GL_BACK);
  setCapability(kBackFaceCulling, GL_CULL_FACE, true);
}

void GlRenderer::DisableBackFaceCulling() { setCapability(kBackFaceCulling, GL_CULL_FACE, false); }
bool GlRenderer::IsBackFaceCullingEnabled() { return mSwitches[kBackFaceCulling]; }

void GlRenderer::SetPolygonMode(int mode) {
  // Code 0 draws corner points, 1 outlines and 2 filled polygons, for both faces. Other codes
  // leave the mode as it was.
  static constexpr GLenum kModes[] = {GL_POINT, GL_LINE, GL_FILL};
  if (mode < 0 || mode > 2) return;
  glCall(glPolygonMode, GL_FRONT_AND_BACK, kModes[mode]);
}

// ---- Raster position ---------------------------------------------------------

void GlRenderer::SetRasterPosition(float x, float y, float z) { glCall(glRasterPos3f, x, y, z); }

// ---- Immediate-mode primitives -----------------------------------------------

void GlRenderer::BeginLineLoop() { glCall(glBegin, GL_LINE_LOOP); }
void GlRenderer::BeginLineStrip() { glCall(glBegin, GL_LINE_STRIP); }
void GlRenderer::BeginLines() { glCall(glBegin, GL_LINES); }
void GlRenderer::BeginPoints() { glCall(glBegin, GL_POINTS); }
void GlRenderer::BeginTriangles() { glCall(glBegin, GL_TRIANGLES); }
void GlRenderer::BeginTriangleFan() { glCall(glBegin, GL_TRIANGLE_FAN); }
void GlRenderer::BeginTriangles2() { glCall(glBegin, GL_TRIANGLES); }
void GlRenderer::BeginQuads() { glCall(glBegin, GL_QUADS); }
void GlRenderer::BeginQuadStrip() { glCall(glBegin, GL_QUAD_STRIP); }

// While colour material is on, glColor also changes OpenGL's ambient and diffuse material. The
// cached pair follows it, so that SetMaterial compares against what OpenGL really holds.
void GlRenderer::SetColor(const RgbaColor& color) {
  float c[4];
  toArray(color, c);
  glCall(glColor4fv, c);
  if (mColorMaterial) {
    mAmbient = color;
    mDiffuse = color;
  }
}

void GlRenderer::SetColor(float r, float g, float b, float a) {
  glCall(glColor4f, r, g, b, a);
  if (mColorMaterial) {
    mAmbient = RgbaColor(r, g, b, a);
    mDiffuse = mAmbient;
  }
}

void GlRenderer::Normal(const float* normal) { glCall(glNormal3fv, normal); }
void GlRenderer::TexCoord(const float* uv) { glCall(glTexCoord2fv, uv); }
void GlRenderer::Vertex(const float* position) { glCall(glVertex3fv, position); }
void GlRenderer::Vertex(float x, float y, float z) { glCall(glVertex3f, x, y, z); }
void GlRenderer::End() { glCall(glEnd); }

// ---- Vertex arrays -----------------------------------------------------------

void GlRenderer::DrawLineStrip(const float* points, int count) {
  // The vertex array stays set to these points after the draw, so the caller must set its own
  // arrays again before the next array draw.
  if (count <= 0) return;
  SetVertexArray(points, 0);
  glCall(glDrawArrays, GL_LINE_STRIP, 0, count);
}

// The Set...Array methods switch off the arrays they don't supply; one left enabled would be read
// through its old pointer at the next draw. OpenGL keeps client pointers without copying the data,
// so the memory must stay valid until the draws are done. A stride of 0 means tightly packed.
void GlRenderer::SetVertexArray(const float* positions, int stride) {
  glCall(glDisableClientState, GL_TEXTURE_COORD_ARRAY);
  glCall(glDisableClientState, GL_COLOR_ARRAY);
  glCall(glDisableClientState, GL_NORMAL_ARRAY);
  glCall(glEnableClientState, GL_VERTEX_ARRAY);
  glCall(glVertexPointer, 3, GL_FLOAT, stride, positions);
}

// Colours are four bytes each and positions three floats. Both use the same stride: a non-zero one
// suits fields of one vertex record, while 0 makes each array step by its own element size, 4 and
// 12 bytes.
void GlRenderer::SetColorVertexArrays(const unsigned char* colors, const float* positions, int stride) {
  glCall(glDisableClientState, GL_TEXTURE_COORD_ARRAY);
  glCall(glDisableClientState, GL_NORMAL_ARRAY);
  glCall(glEnableClientState, GL_COLOR_ARRAY);
  glCall(glEnableClientState, GL_VERTEX_ARRAY);
  glCall(glColorPointer, 4, GL_UNSIGNED_BYTE, stride, colors);
  glCall(glVertexPointer, 3, GL_FLOAT, stride, positions);
}

void GlRenderer::SetTexCoordVertexArrays(const float* texCoords, const float* positions, int stride) {
  glCall(glDisableClientState, GL_COLOR_ARRAY);
  glCall(glDisableClientState, GL_NORMAL_ARRAY);
  glCall(glEnableClientState, GL_TEXTURE_COORD_ARRAY);
  glCall(glEnableClientState, GL_VERTEX_ARRAY);
  glCall(glTexCoordPointer, 2, GL_FLOAT, stride, texCoords);
  glCall(glVertexPointer, 3, GL_FLOAT, stride, positions);
}

// Normals are the one array switched off here, so a lit draw takes the current normal for all
// vertices.
void GlRenderer::SetTexCoordColorVertexArrays(const float* texCoords, const unsigned char* colors,
                                              const float* positions, int stride) {
  glCall(glDisableClientState, GL_NORMAL_ARRAY);
  glCall(glEnableClientState, GL_TEXTURE_COORD_ARRAY);
  glCall(glEnableClientState, GL_COLOR_ARRAY);
  glCall(glEnableClientState, GL_VERTEX_ARRAY);
  glCall(glTexCoordPointer, 2, GL_FLOAT, stride, texCoords);
  glCall(glColorPointer, 4, GL_UNSIGNED_BYTE, stride, colors);
  glCall(glVertexPointer, 3, GL_FLOAT, stride, positions);
}

void GlRenderer::SetInterleavedArrays(int format, const void* data, int stride) {
  // The index is the caller's format code, so the order of this table is part of the interface.
  // Code 6, for example, means two texture floats, four colour bytes and three position floats per
  // vertex.
  static constexpr GLenum kFormats[] = {GL_V3F,       GL_N3F_V3F,       GL_C4UB_V3F,       GL_C4F_N3F_V3F,
                                        GL_T2F_V3F,   GL_T2F_N3F_V3F,   GL_T2F_C4UB_V3F,   GL_T2F_C4F_N3F_V3F};
  // An unknown code leaves the arrays set earlier in force. glInterleavedArrays itself enables the
  // arrays of its format and disables the other ones.
  if (format < 0 || format > 7) return;
  glCall(glInterleavedArrays, kFormats[format], stride, data);
}

// The count in the indexed and plain draws below is in primitives, not vertices. Ten triangles
// read 30 indices, and a count of zero or less draws nothing.
void GlRenderer::DrawIndexedPoints(int count, const std::uint32_t* indices) {
  int n = 0;
  if (vertexCount(count, 1, &n)) glCall(glDrawElements, GL_POINTS, n, GL_UNSIGNED_INT, indices);
}

void GlRenderer::DrawIndexedLines(int count, const std::uint32_t* indices) {
  int n = 0;
  if (vertexCount(count, 2, &n)) glCall(glDrawElements, GL_LINES, n, GL_UNSIGNED_INT, indices);
}

void GlRenderer::DrawIndexedTriangles(int count, const std::uint32_t* indices) {
  int n = 0;
  if (vertexCount(count, 3, &n)) glCall(glDrawElements, GL_TRIANGLES, n, GL_UNSIGNED_INT, indices);
}

// The plain draws start at element 0 of the arrays set last, so those must hold at least count
// times the vertices of one primitive; five quads use elements 0 to 19.
void GlRenderer::DrawPoints(int count) {
  int n = 0;
  if (vertexCount(count, 1, &n)) glCall(glDrawArrays, GL_POINTS, 0, n);
}

void GlRenderer::DrawLines(int count) {
  int n = 0;
  if (vertexCount(count, 2, &n)) glCall(glDrawArrays, GL_LINES, 0, n);
}

void GlRenderer::DrawTriangles(int count) {
  int n = 0;
  if (vertexCount(count, 3, &n)) glCall(glDrawArrays, GL_TRIANGLES, 0, n);
}

void GlRenderer::DrawQuads(int count) {
  int n = 0;
  if (vertexCount(count, 4, &n)) glCall(glDrawArrays, GL_QUADS, 0, n);
}

// ---- Display lists -----------------------------------------------------------

unsigned int GlRenderer::CreateDisplayList() { return glCall(glGenLists, 1); }
// Frees one list, matching the single name that glGenLists was asked for. glGenLists returns 0
// when it can't supply a name, and OpenGL ignores deletion of list 0.
void GlRenderer::DeleteDisplayList(unsigned int list) { glCall(glDeleteLists, list, 1); }
unsigned int GlRenderer::CreateDisplayList2() { return glCall(glGenLists, 1); }
void GlRenderer::DeleteDisplayList2(unsigned int list) { glCall(glDeleteLists, list, 1); }

// With execute the commands run while they are recorded; without it they take effect when the list
// is called. Lists can't be nested while compiling, so EndDisplayList must come before the next
// begin.
void GlRenderer::BeginDisplayList(unsigned int list, bool execute) {
  glCall(glNewList, list, execute ? GL_COMPILE_AND_EXECUTE : GL_COMPILE);
}

void GlRenderer::EndDisplayList() { glCall(glEndList); }
void GlRenderer::CallDisplayList(unsigned int list) { glCall(glCallList, list); }

// ---- Lights and materials ----------------------------------------------------

int GlRenderer::GetMaxLights() { return mMaxLights; }

// OpenGL takes position and direction through the model-view matrix loaded
// now; the views load the camera's view matrix, so the record is in world space.
void GlRenderer::SetLight(int index, const LightRecord& light) {
  // The index is added to GL_LIGHT0 unchecked and must lie from 0 to GetMaxLights() - 1.
  const GLenum id = GL_LIGHT0 + static_cast<GLenum>(index);
  float position[4];
  if (light.directional) {
    // With w = 0 OpenGL reads the position as the direction towards the light, the reverse of the
    // way it shines. A light shining down, (0, -1, 0), is sent as (0, 1, 0, 0).
    position[0] = -light.direction.x;
    position[1] = -light.direction.y;
    position[2] = -light.direction.z;
    position[3] = 0.0f;
  } else {
    position[0] = light.position.x;
    position[1] = light.position.y;
    position[2] = light.position.z;
    position[3] = 1.0f;
  }
  glCall(glLightfv, id, GL_POSITION, position);
  if (light.spot) {
    const float direction[3] = {light.direction.x, light.direction.y, light.direction.z};
    glCall(glLightfv, id, GL_SPOT_DIRECTION, direction);
    // The cone angle is the full opening in radians, while OpenGL wants the half angle in degrees:
    // pi / 3 becomes 0.5 * 60 = 30. Apart from the special value 180, OpenGL accepts cutoffs from
    // 0 to 90.
    glCall(glLightf, id, GL_SPOT_CUTOFF, static_cast<float>(light.coneAngle * 0.5 * 57.29577951308232));
    // The record's 0 to 1 range is stretched to OpenGL's 0 to 128, so 0.25 becomes 32.
    glCall(glLightf, id, GL_SPOT_EXPONENT, light.exponent * 128.0f);
  } else {
    // A cutoff of 180 means no cone. It must be sent, since this index may have held a spot light
    // before and OpenGL would keep the old cone.
    glCall(glLightf, id, GL_SPOT_CUTOFF, 180.0f);
    glCall(glLightf, id, GL_SPOT_EXPONENT, 0.0f);
  }
  // Without attenuation the factors 1, 0 and 0 give 1 / (1 + 0 + 0) = 1 at every distance, and
  // also clear what an earlier light left on this index.
  const bool attenuated = light.positional || light.spot;
  glCall(glLightf, id, GL_CONSTANT_ATTENUATION, attenuated ? light.constantAttenuation : 1.0f);
  glCall(glLightf, id, GL_LINEAR_ATTENUATION, attenuated ? light.linearAttenuation : 0.0f);
  glCall(glLightf, id, GL_QUADRATIC_ATTENUATION, attenuated ? light.quadraticAttenuation : 0.0f);
  float c[4];
  toArray(light.ambient, c);
  glCall(glLightfv, id, GL_AMBIENT, c);
  toArray(light.diffuse, c);
  glCall(glLightfv, id, GL_DIFFUSE, c);
  toArray(light.specular, c);
  glCall(glLightfv, id, GL_SPECULAR, c);
}

void GlRenderer::EnableLight(int index) { glCall(glEnable, GL_LIGHT0 + static_cast<GLenum>(index)); }
void GlRenderer::DisableLight(int index) { glCall(glDisable, GL_LIGHT0 + static_cast<GLenum>(index)); }

void GlRenderer::SetMaterial(const RgbaColor& ambient, const RgbaColor& diffuse, const RgbaColor& specular,
                             const RgbaColor& emission, float shininess) {
  float c[4];
  // A stale cache forces each property to be sent, whatever the comparison says.
  const bool ambientChanged = mMaterialStale || !sameColor(ambient, mAmbient);
  const bool diffuseChanged = mMaterialStale || !sameColor(diffuse, mDiffuse);
  if (ambientChanged) {
    mAmbient = ambient;
    if (diffuseChanged) {
      mDiffuse = diffuse;
      // When both changed and are equal, one combined call replaces two.
      if (sameColor(mAmbient, mDiffuse)) {
        toArray(mAmbient, c);
        glCall(glMaterialfv, GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, c);
      } else {
        toArray(mAmbient, c);
        glCall(glMaterialfv, GL_FRONT_AND_BACK, GL_AMBIENT, c);
        toArray(mDiffuse, c);
        glCall(glMaterialfv, GL_FRONT_AND_BACK, GL_DIFFUSE, c);
      }
    } else {
      toArray(mAmbient, c);
      glCall(glMaterialfv, GL_FRONT_AND_BACK, GL_AMBIENT, c);
    }
  } else if (diffuseChanged) {
    mDiffuse = diffuse;
    toArray(mDiffuse, c);
    glCall(glMaterialfv, GL_FRONT_AND_BACK, GL_DIFFUSE, c);
  }
  if (mMaterialStale || !sameColor(specular, mSpecular)) {
    mSpecular = specular;
    toArray(mSpecular, c);
    glCall(glMaterialfv, GL_FRONT_AND_BACK, GL_SPECULAR, c);
  }
  if (mMaterialStale || !sameColor(emission, mEmission)) {
    mEmission = emission;
    toArray(mEmission, c);
    glCall(glMaterialfv, GL_FRONT_AND_BACK, GL_EMISSION, c);
  }
  if (mMaterialStale || !sameFloat(shininess, mShininess)) {
    mShininess = shininess;
    // The cache keeps the unscaled value, which is what the next call is compared with; OpenGL
    // gets it on its 0 to 128 scale, so 0.5 is sent as 64.
    glCall(glMaterialf, GL_FRONT_AND_BACK, GL_SHININESS, shininess * 128.0f);
  }
  // Cleared last because every test above reads it.
  mMaterialStale = false;
}

void GlRenderer::EnableColorMaterial() {
  if (mColorMaterial) return;
  glCall(glEnable, GL_COLOR_MATERIAL);
  mColorMaterial = true;
}

// Colour material changed the OpenGL material behind the cache.
void GlRenderer::DisableColorMaterial() {
  if (!mColorMaterial) return;
  glCall(glDisable, GL_COLOR_MATERIAL);
  mColorMaterial = false;
  // The next SetMaterial therefore sends all five properties, even if its values match the cache.
  mMaterialStale = true;
}

bool GlRenderer::IsColorMaterialEnabled() { return mColorMaterial; }

// ---- Textures: binding and parameters (creation is in GlRenderer_Pixels) ----

void GlRenderer::BindTexture(int name) {
  // Every bind counts, even one of a name already bound, so each needs its own UnbindTexture for
  // IsTextureBound to become false again.
  ++mTextureBindCount;
  glCall(glBindTexture, GL_TEXTURE_2D, static_cast<GLuint>(name));
  glCall(glEnable, GL_TEXTURE_2D);
}

// The name is ignored. Texture 0 is bound and texturing goes off even when binds are nested; an
// outer texture is not restored.
void GlRenderer::UnbindTexture(int) {
  glCall(glDisable, GL_TEXTURE_2D);
  glCall(glBindTexture, GL_TEXTURE_2D, 0u);
  --mTextureBindCount;
}

bool GlRenderer::IsTextureBound() { return mTextureBindCount > 0; }

void GlRenderer::SetTextureEnvMode(int code) {
  static constexpr GLint kModes[] = {GL_MODULATE, GL_REPLACE, GL_DECAL};
  // Codes 0 to 2 pick from the table. Others send -1, which OpenGL rejects as an invalid value,
  // leaving the mode unchanged.
  glCall(glTexEnvi, GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, code >= 0 && code <= 2 ? kModes[code] : -1);
}

void GlRenderer::SetTextureWrap(bool repeatS, bool repeatT) {
  // Plain GL_CLAMP can mix the border colour into the edge under linear filtering, so
  // clamp-to-edge is preferred where InitGLState found it. The setting belongs to the texture
  // bound now.
  const GLint clamp = (mCaps & kCapsEdgeClamp) ? GL_CLAMP_TO_EDGE : GL_CLAMP;
  glCall(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeatS ? GL_REPEAT : clamp);
  glCall(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeatT ? GL_REPEAT : clamp);
}

// Pass mipmaps as true just for a texture that has its full set of levels: OpenGL treats one with
// missing levels as if texturing were off. The perspective hint is global, so the last filter call
// decides it for every texture.
void GlRenderer::SetLinearFiltering(bool mipmaps) {
  glCall(glHint, GL_PERSPECTIVE_CORRECTION_HINT, GL_DONT_CARE);
  glCall(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glCall(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
}

void GlRenderer::SetNearestFiltering(bool mipmaps) {
  glCall(glHint, GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glCall(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glCall(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
         mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
}

// Applies to the bound texture. The border colour shows with GL_CLAMP, but repeat and
// clamp-to-edge never sample it.
void GlRenderer::SetTextureBorderColor(float r, float g, float b, float a) {
  const float c[4] = {r, g, b, a};
  glCall(glTexParameterfv, GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, c);
}

// OpenGL now computes s and t from the normal and the view direction, so coordinates from TexCoord
// or an array have no effect until DisableSphereMapping.
void GlRenderer::EnableSphereMapping() {
  glCall(glTexGeni, GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  glCall(glTexGeni, GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  glCall(glEnable, GL_TEXTURE_GEN_S);
  glCall(glEnable, GL_TEXTURE_GEN_T);
}

void GlRenderer::DisableSphereMapping() {
  glCall(glDisable, GL_TEXTURE_GEN_S);
  glCall(glDisable, GL_TEXTURE_GEN_T);
}

// ---- Matrices ----------------------------------------------------------------

void GlRenderer::selectMatrix(int modeQuery) {
  // Modelview is the fallback, so any value other than the projection and texture queries works on
  // that stack.
  Matrix4* stack = mModelview;
  std::int16_t* depth = &mModelviewDepth;
  GLenum mode = GL_MODELVIEW;
  if (modeQuery == kProjectionMatrixQuery) {
    stack = mProjection;
    depth = &mProjectionDepth;
    mode = GL_PROJECTION;
  } else if (modeQuery == kTextureMatrixQuery) {
    stack = mTexture;
    depth = &mTextureDepth;
    mode = GL_TEXTURE;
  }
  // A selection before the stacks are reset starts that stack at its bottom.
  if (*depth < 0) {
    *depth = 0;
    stack[0] = Matrix4{};
  }
  // Nothing needs loading here, as OpenGL keeps a separate current matrix for each mode. From here
  // on mCurrent points at the stack slot that the matrix calls below change.
  glCall(glMatrixMode, mode);
  mCurrent = &stack[*depth];
  mMatrixMode = modeQuery;
}

void GlRenderer::SelectModelviewMatrix() { selectMatrix(kModelviewMatrixQuery); }
void GlRenderer::SelectProjectionMatrix() { selectMatrix(kProjectionMatrixQuery); }
void GlRenderer::SelectTextureMatrix() { selectMatrix(kTextureMatrixQuery); }

int GlRenderer::matrixDepth(int modeQuery) const {
  if (modeQuery == kModelviewMatrixQuery) return mModelviewDepth;
  if (modeQuery == kProjectionMatrixQuery) return mProjectionDepth;
  if (modeQuery == kTextureMatrixQuery) return mTextureDepth;
  return -1;
}

// Before any selection a shared identity is returned, so the reference is valid in either case.
// Otherwise it refers to the live stack slot and shows later changes to it.
const Matrix4& GlRenderer::currentMatrix() const {
  static const Matrix4 kIdentity{};
  return mCurrent ? *mCurrent : kIdentity;
}

void GlRenderer::readBackCurrentMatrix() {
  // Replaces the mirrored matrix with the one OpenGL holds. mMatrixMode is itself the query code,
  // so it is passed straight to glGetFloatv.
  if (mCurrent && mMatrixMode != -1) glCall(glGetFloatv, static_cast<GLenum>(mMatrixMode), mCurrent->m);
}

void GlRenderer::loadCurrent() {
  if (mCurrent) glCall(glLoadMatrixf, mCurrent->m);
}

int GlRenderer::PushMatrix() {
  Matrix4* stack = nullptr;
  std::int16_t* depth = nullptr;
  int capacity = 0;
  if (mMatrixMode == kModelviewMatrixQuery) {
    stack = mModelview, depth = &mModelviewDepth, capacity = 8;
  } else if (mMatrixMode == kProjectionMatrixQuery) {
    stack = mProjection, depth = &mProjectionDepth, capacity = 5;
  } else if (mMatrixMode == kTextureMatrixQuery) {
    stack = mTexture, depth = &mTextureDepth, capacity = 2;
  } else {
    return kNothingDone;
  }
  // The capacity counts matrices including the bottom one. Modelview may go from depth 6 to 7, but
  // at depth 7 the test 8 >= 8 refuses. A caller that gets kFailed must skip the matching pop, or
  // it drops an outer matrix.
  if (*depth + 1 >= capacity) {
    ++mRefusedMatrixOps;
    logOnce(&sLoggedMatrixOverflow, "matrix stack full: push refused");
    return kFailed;
  }
  // The new top is a copy of the old one, so OpenGL already holds the right matrix and needs no
  // call. Its own matrix stack is not used.
  stack[*depth + 1] = stack[*depth];
  ++*depth;
  mCurrent = &stack[*depth];
  return kOk;
}

int GlRenderer::PopMatrix() {
  Matrix4* stack = nullptr;
  std::int16_t* depth = nullptr;
  if (mMatrixMode == kModelviewMatrixQuery) {
    stack = mModelview, depth = &mModelviewDepth;
  } else if (mMatrixMode == kProjectionMatrixQuery) {
    stack = mProjection, depth = &mProjectionDepth;
  } else if (mMatrixMode == kTextureMatrixQuery) {
    stack = mTexture, depth = &mTextureDepth;
  } else {
    loadCurrent();
    return kNothingDone;
  }
  // The bottom matrix can't be popped, which keeps mCurrent inside the stack.
  if (*depth <= 0) {
    ++mRefusedMatrixOps;
    logOnce(&sLoggedMatrixUnderflow, "matrix stack at its bottom: pop refused");
    return kFailed;
  }
  --*depth;
  mCurrent = &stack[*depth];
  // OpenGL still holds the matrix of the level just left, because pushes and pops happen in the
  // mirror alone. Without this load drawing would go on with it.
  loadCurrent();
  return kOk;
}

void GlRenderer::LoadIdentity() {
  glCall(glLoadIdentity);
  if (mCurrent) *mCurrent = Matrix4{};
}

void GlRenderer::Scale(const Vector3& factors) { Scale(factors.x, factors.y, factors.z); }

void GlRenderer::Scale(float x, float y, float z) {
  // The matrices are column-major, so indices 0, 5 and 10 are the diagonal.
  mScratch = Matrix4{};
  mScratch.m[0] = x;
  mScratch.m[5] = y;
  mScratch.m[10] = z;
  MultiplyMatrix(mScratch);
}

void GlRenderer::Rotate(float degrees, const Vector3& axis) { Rotate(degrees, axis.x, axis.y, axis.z); }

// The glRotatef matrix. An axis of no length (or not finite) rotates nothing.
void GlRenderer::Rotate(float degrees, float x, float y, float z) {
  mScratch = Matrix4{};
  const float length = std::sqrt(x * x + y * y + z * z);
  // The length may also overflow to infinity for a huge axis. In all the excluded cases mScratch
  // stays the identity and the multiplication changes nothing.
  if (length > 0.0f && std::isfinite(length) && std::isfinite(degrees)) {
    x /= length;
    y /= length;
    z /= length;
    const double radians = degrees * 0.017453292519943295;
    const float c = static_cast<float>(std::cos(radians));
    const float s = static_cast<float>(std::sin(radians));
    const float t = 1.0f - c;
    float* m = mScratch.m;
    // With 90 degrees about z, c = 0, s = 1 and t = 1, up to rounding. That gives m[1] = 1 and
    // m[4] = -1, so the x axis turns onto the y axis.
    m[0] = x * x * t + c;
    m[1] = y * x * t + z * s;
    m[2] = x * z * t - y * s;
    m[4] = x * y * t - z * s;
    m[5] = y * y * t + c;
    m[6] = y * z * t + x * s;
    m[8] = x * z * t + y * s;
    m[9] = y * z * t - x * s;
    m[10] = z * z * t + c;
  }
  MultiplyMatrix(mScratch);
}

void GlRenderer::Translate(const Vector3& offset) { Translate(offset.x, offset.y, offset.z); }

void GlRenderer::Translate(float x, float y, float z) {
  mScratch = Matrix4{};
  // Elements 12 to 14 are the fourth column, the offset. After Translate(10, 0, 0) and then
  // Scale(2, 2, 2), the point (1, 0, 0) is first scaled to 2 and then moved to 12.
  mScratch.m[12] = x;
  mScratch.m[13] = y;
  mScratch.m[14] = z;
  MultiplyMatrix(mScratch);
}

// current = current x matrix in OpenGL's order: the argument applies first.
void GlRenderer::MultiplyMatrix(const Matrix4& matrix) {
  // Before a matrix mode is selected there is no slot to change, and Scale, Rotate and Translate
  // do nothing either.
  if (!mCurrent) return;
  mCurrent->PreMultiply(matrix);
  loadCurrent();
}

// ---- Size --------------------------------------------------------------------

int GlRenderer::GetWidth() { return mWidth; }
int GlRenderer::GetHeight() { return mHeight; }

void GlRenderer::GetViewport(PixelRect* outRect) {
  if (outRect) *outRect = {0, 0, GetWidth(), GetHeight()};
}

// glViewport reaches the current context, so a resize while another one is
// current waits for the next MakeCurrent.
void GlRenderer::setSize(int width, int height) {
  mWidth = width;
  mHeight = height;
  if (IsCurrent()) {
    mViewportStale = false;
    glCall(glViewport, 0, 0, width, height);
  } else {
    mViewportStale = true;
  }
}

// ---- Colour and depth writes, depth and scissor tests ------------------------

void GlRenderer::EnableColorWrite() {
  if (mSwitches[kColorWrite]) return;
  // Set before the call because colorMask builds the mask from the switch.
  mSwitches[kColorWrite] = true;
  colorMask();
}

void GlRenderer::DisableColorWrite() {
  if (!mSwitches[kColorWrite]) return;
  mSwitches[kColorWrite] = false;
  colorMask();
}

bool GlRenderer::IsColorWriteEnabled() { return mSwitches[kColorWrite]; }

void GlRenderer::EnableDepthWrite() {
  if (mSwitches[kDepthWrite]) return;
  glCall(glDepthMask, GLboolean(GL_TRUE));
  mSwitches[kDepthWrite] = true;
}

// While depth writes are off glClear leaves the depth buffer as it is too, so turn them on before
// clearing depth.
void GlRenderer::DisableDepthWrite() {
  if (!mSwitches[kDepthWrite]) return;
  glCall(glDepthMask, GLboolean(GL_FALSE));
  mSwitches[kDepthWrite] = false;
}

bool GlRenderer::IsDepthWriteEnabled() { return mSwitches[kDepthWrite]; }

void GlRenderer::SetDepthFunc(int code) {
  static constexpr GLenum kFunctions[] = {GL_LESS, GL_LEQUAL, GL_EQUAL};
  // Codes 0, 1 and 2 stand for less, less or equal, and equal; another code keeps the present
  // function.
  if (code < 0 || code > 2) return;
  glCall(glDepthFunc, kFunctions[code]);
}

void GlRenderer::EnableDepthTest() { setCapability(kDepthTest, GL_DEPTH_TEST, true); }
void GlRenderer::DisableDepthTest() { setCapability(kDepthTest, GL_DEPTH_TEST, false); }
bool GlRenderer::IsDepthTestEnabled() { return mSwitches[kDepthTest]; }
void GlRenderer::EnableScissorTest() { setCapability(kScissorTest, GL_SCISSOR_TEST, true); }
void GlRenderer::DisableScissorTest() { setCapability(kScissorTest, GL_SCISSOR_TEST, false); }
bool GlRenderer::IsScissorTestEnabled() { return mSwitches[kScissorTest]; }

// ---- Selection names ---------------------------------------------------------

void GlRenderer::LoadName(unsigned int) {}
// Selection names are accepted and dropped: these calls touch neither OpenGL nor the caches.
void GlRenderer::PushName(unsigned int) {}
void GlRenderer::PopName() {}

// ---- Line stipple ------------------------------------------------------------

void GlRenderer::SetLineStipple(int factor, unsigned short pattern) {
  // All 16 bits set is a solid line, so stippling is simply turned off.
  if (pattern == 0xFFFF) {
    glCall(glDisable, static_cast<GLenum>(GL_LINE_STIPPLE));
    return;
  }
  // OpenGL's factor range is 1 to 256, so 0 becomes 1. Each pattern bit, lowest first, covers
  // factor pixels: 0x00FF with factor 2 draws 16 pixels and skips 16.
  glCall(glLineStipple, static_cast<GLint>(std::clamp(factor, 1, 256)), static_cast<GLushort>(pattern));
  glCall(glEnable, static_cast<GLenum>(GL_LINE_STIPPLE));
}

// ---- Beside the interface ----------------------------------------------------

void GlRenderer::ShareLists(GlRenderer* other) { mSharePartner = other == this ? nullptr : other; }

bool GlRenderer::createContext() {
  // The partner counts only if it has a context by now. ShareLists stores a plain pointer, so the
  // other renderer must stay alive until this call.
  platform::RenderContext* partner =
      mSharePartner && mSharePartner->mDevice && mSharePartner->mDevice->hasContext()
          ? mSharePartner->mDevice.get()
          : nullptr;
  // A partner is used for one attempt. Forgetting it here leaves no pointer to a renderer that may
  // be gone later, and a new attempt needs ShareLists again.
  mSharePartner = nullptr;
  return mDevice && mDevice->CreateContext(partner);
}

void GlRenderer::releaseContext() {
  // The context is released before it is deleted, and both steps need mDevice, so the reset comes
  // after them. A failed release does not stop the rest. Afterwards IsCurrent is false and
  // MakeCurrent returns kFailed.
  ReleaseCurrent();
  mPalette.clear();
  if (mDevice) mDevice->DeleteContext();
  mDevice.reset();
  FreeAccumBuffers();
}

// Needs this renderer's context to be current, as it queries OpenGL from its first line. It brings
// OpenGL and the caches to one known state and can run again for a new context.
void GlRenderer::InitGLState() {
  // 1. Version and extensions.
  const char* version = reinterpret_cast<const char*>(glCall(glGetString, GL_VERSION));
  const char* extensions = reinterpret_cast<const char*>(glCall(glGetString, GL_EXTENSIONS));
  mGlVersion = leadingNumber(version);
  // 2. Capabilities; the version is compared as a single-precision float.
  const bool v12 = mGlVersion >= 1.2f;
  const bool v13 = mGlVersion >= 1.3f;
  // Starts from nothing so that a second run keeps no capability of an earlier context.
  mCaps = 0;
  if (v12 || contains(extensions, "GL_EXT_separate_specular_color")) mCaps |= kCapsSeparateSpecular;
  if (v12 || contains(extensions, "SGIS_texture_edge_clamp")) mCaps |= kCapsEdgeClamp;
  if (v12 || contains(extensions, "EXT_texture3D")) mCaps |= kCaps3dTexture;
  if (v12 || contains(extensions, "EXT_bgra")) mCaps |= kCapsBgra;
  if (v13 || contains(extensions, "GL_ARB_multitexture")) mCaps |= kCapsMultitexture;
  if (v13 || contains(extensions, "GL_ARB_multisample")) {
    // The sample queries are made just where multisampling is supported, since OpenGL would
    // otherwise reject their names. Support alone is not enough: the chosen format must have a
    // sample buffer with more than one sample.
    GLint buffers = 0;
    GLint samples = 0;
    glCall(glGetIntegerv, GL_SAMPLE_BUFFERS, &buffers);
    glCall(glGetIntegerv, GL_SAMPLES, &samples);
    if (buffers > 0 && samples > 1) mCaps |= kCapsMultisample;
  }
  if (v13 || contains(extensions, "GL_ARB_texture_cube_map") || contains(extensions, "GL_EXT_texture_cube_map")) {
    mCaps |= kCapsCubeMap;
  }
  // 3. Initial switches, each cached to match.
  SetClearColor(0.0f, 0.0f, 0.0f);
  glCall(glClearDepth, 1.0);
  // Calls OpenGL directly instead of EnableDepthTest and its like. Those trust the cache and would
  // skip the call if the cached switch already matched, though a new context may differ.
  glCall(glEnable, GL_DEPTH_TEST);
  mSwitches[kDepthTest] = true;
  glCall(glDepthMask, GLboolean(GL_TRUE));
  mSwitches[kDepthWrite] = true;
  glCall(glEnable, GL_SCISSOR_TEST);
  mSwitches[kScissorTest] = true;
  glCall(glDisable, GL_CULL_FACE);
  mSwitches[kBackFaceCulling] = false;
  glCall(glDisable, GL_LIGHTING);
  mSwitches[kLighting] = false;
  // OpenGL won't rescale normals, so a scaled modelview matrix changes their length and with it
  // the lighting.
  glCall(glDisable, GL_NORMALIZE);
  glCall(glLightModeli, GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
  glCall(glLightModeli, GL_LIGHT_MODEL_TWO_SIDE, 0);
  mSwitches[kTwoSidedLighting] = false;
  // Adds highlights after texturing, so that a dark texture doesn't dim them. The parameter is
  // unknown to OpenGL without this capability.
  if (mCaps & kCapsSeparateSpecular) {
    glCall(glLightModeli, GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  }
  // Removes OpenGL's default global ambient of 0.2, leaving ambient light to the lights
  // themselves.
  const float noAmbient[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  glCall(glLightModelfv, GL_LIGHT_MODEL_AMBIENT, noAmbient);
  glCall(glDisable, GL_LINE_SMOOTH);
  mSwitches[kLineSmoothing] = false;
  glCall(glDisable, GL_POINT_SMOOTH);
  mSwitches[kPointSmoothing] = false;
  glCall(glDisable, GL_BLEND);
  mSwitches[kBlending] = false;
  // The same mask that colorMask gives for colour writes on and blending off.
  glCall(glColorMask, GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE));
  mSwitches[kColorWrite] = true;
  glCall(glShadeModel, GL_SMOOTH);
  mSwitches[kSmoothShading] = true;
  // The tracked properties are chosen before enabling, because OpenGL copies the current colour
  // into them as soon as colour material is on.
  glCall(glColorMaterial, GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glCall(glEnable, GL_COLOR_MATERIAL);
  mColorMaterial = true;
  // 4. Lights, line width and point size.
  GLint maxLights = 0;
  glCall(glGetIntegerv, GL_MAX_LIGHTS, &maxLights);
  mMaxLights = maxLights;
  glCall(glLineWidth, 1.0f);
  glCall(glPointSize, 1.0f);
  mLineWidth = 1.0f;
  mPointSize = 1.0f;
  // 5. The mirrored stacks; modelview stays selected.
  mModelviewDepth = mProjectionDepth = mTextureDepth = 0;
  // With the depths at 0 each selection points mCurrent at the bottom slot, and LoadIdentity then
  // resets that slot and OpenGL's matrix together.
  SelectTextureMatrix();
  LoadIdentity();
  SelectProjectionMatrix();
  LoadIdentity();
  SelectModelviewMatrix();
  LoadIdentity();
  // 6. Tight rows.
  glCall(glPixelStorei, GL_PACK_ALIGNMENT, 1);
  // The default alignment of 4 would pad rows: three RGB pixels take 9 bytes, but OpenGL would
  // expect the next row after 12.
  glCall(glPixelStorei, GL_UNPACK_ALIGNMENT, 1);
  // 7. The accumulation buffer is usable when it is at least as deep as the colour buffer.
  GLint bits[6] = {};
  glCall(glGetIntegerv, GL_ACCUM_RED_BITS, &bits[0]);
  glCall(glGetIntegerv, GL_ACCUM_GREEN_BITS, &bits[1]);
  glCall(glGetIntegerv, GL_ACCUM_BLUE_BITS, &bits[2]);
  glCall(glGetIntegerv, GL_RED_BITS, &bits[3]);
  glCall(glGetIntegerv, GL_GREEN_BITS, &bits[4]);
  glCall(glGetIntegerv, GL_BLUE_BITS, &bits[5]);
  // Compared channel by channel, without alpha: 16 accumulation bits over 8 colour bits pass. The
  // last test rejects the case where all values are 0, which the comparisons alone would accept.
  mAccumUsable = bits[0] >= bits[3] && bits[1] >= bits[4] && bits[2] >= bits[5] && bits[3] > 0;
}

}  // namespace kestrane
