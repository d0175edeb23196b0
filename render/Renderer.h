// Renderer: the drawing interface through which every pixel of the player
// goes (state switches, matrices, colours, primitives, vertex arrays, display
// lists, lights and materials, textures, accumulation, selection names and
// target management), in the slot order of render/RendererOps.inc. Beside it
// the records it takes: LightRecord, PixelRect and PixelSurface. Free of
// OpenGL headers: scene code includes this and nothing of GL.
#pragma once

#include "core/Matrix4.h"
#include "core/RgbaColor.h"
#include "core/Vector3.h"

#include <cstdint>

namespace kestrane {

// A window the host owns (an X11 window id); 0 is none.
using WindowHandle = std::uintptr_t;

// A rectangle in top-down pixel rows: left and top inclusive, right and
// bottom exclusive. Empty when right <= left or bottom <= top.
struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool isEmpty() const { return right <= left || bottom <= top; }
};

// A host drawing surface that stands for a device context: 32-bit pixels in
// B, G, R, A byte order, rows of stride bytes, the first row at the top
// unless bottomUp. The host owns the pixels.
struct PixelSurface {
  std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  bool bottomUp = false;
};

// What a light hands to Renderer::SetLight; world-space position and direction.
struct LightRecord {
  bool directional = false;
  bool positional = false;
  bool spot = false;
  Vector3 position;
  Vector3 direction;
  float constantAttenuation = 1.0f;
  float linearAttenuation = 0.0f;
  float quadraticAttenuation = 0.0f;
  float coneAngle = 0.0f;  // the full cone, radians
  float exponent = 0.0f;   // 0..1, scaled by 128
  RgbaColor ambient;
  RgbaColor diffuse;
  RgbaColor specular;
};

// Kinds answered by GetKind.
inline constexpr int kRendererKindGl = 1;
inline constexpr int kRendererKindImage = 2;
inline constexpr int kRendererKindWindow = 3;
inline constexpr int kRendererKindBitmap = 5;
inline constexpr int kRendererKindPicking = 6;

// Pixel format codes of pixel blocks and textures. kPixelFormatBitmap is our
// own: a one-bit raster with rows padded to 4 bytes, widened to luminance
// bytes before it reaches OpenGL, so that code 8 always means one byte a pixel.
inline constexpr int kPixelFormatNone = 0;
inline constexpr int kPixelFormatColorIndex = 1;
inline constexpr int kPixelFormatRgb = 2;
inline constexpr int kPixelFormatRgba = 3;
inline constexpr int kPixelFormatRed = 4;
inline constexpr int kPixelFormatGreen = 5;
inline constexpr int kPixelFormatBlue = 6;
inline constexpr int kPixelFormatAlpha = 7;
inline constexpr int kPixelFormatLuminance = 8;
inline constexpr int kPixelFormatLuminanceAlpha = 9;
inline constexpr int kPixelFormatBitmap = 11;

// Interleaved vertex format codes of SetInterleavedArrays.
inline constexpr int kInterleavedV3F = 0;
inline constexpr int kInterleavedN3FV3F = 1;
inline constexpr int kInterleavedC4UBV3F = 2;
inline constexpr int kInterleavedC4FN3FV3F = 3;
inline constexpr int kInterleavedT2FV3F = 4;
inline constexpr int kInterleavedT2FN3FV3F = 5;
inline constexpr int kInterleavedT2FC4UBV3F = 6;
inline constexpr int kInterleavedT2FC4FN3FV3F = 7;

// Every drawing operation expects this renderer's context to be current
// (MakeCurrent first). Operations without a default body are abstract.
class Renderer {
 public:
  virtual ~Renderer() = default;

#define KESTRANE_RENDERER_OP(result, name, parameters, arguments) virtual result name parameters = 0;
#define KESTRANE_RENDERER_OP_DEFAULT(result, name, parameters, arguments, body) \
  virtual result name parameters { body }
#include "render/RendererOps.inc"
#undef KESTRANE_RENDERER_OP
#undef KESTRANE_RENDERER_OP_DEFAULT
};

// The names of the operations after the destructor, in slot order.
inline constexpr const char* kRendererOperationNames[] = {
#define KESTRANE_RENDERER_OP(result, name, parameters, arguments) #name,
#define KESTRANE_RENDERER_OP_DEFAULT(result, name, parameters, arguments, body) #name,
#include "render/RendererOps.inc"
#undef KESTRANE_RENDERER_OP
#undef KESTRANE_RENDERER_OP_DEFAULT
};

}  // namespace kestrane
