/*
 * Reads back colours and sets blending and dithering in whichever OpenGL context is current. The
 * target is used only to test its kind, so its context must be made current beforehand; for other
 * kinds no OpenGL call is made.
 */
#include "render/FramePixels.h"

#include "render/GlRendererCalls.h"
#include "render/Renderer.h"

namespace kestrane {

bool FramePixels::hasPixels(Renderer& target) {
  const int kind = target.GetKind();
  return kind == kRendererKindGl || kind == kRendererKindImage || kind == kRendererKindWindow ||
         kind == kRendererKindBitmap || kind == kRendererKindPicking;
}

bool FramePixels::readColorBuffer(Renderer& target, int width, int height, int bytesPerPixel,
                                  std::uint8_t* out) {
  if (out == nullptr || width < 1 || height < 1) return false;
  if (bytesPerPixel != 3 && bytesPerPixel != 4) return false;
  if (!hasPixels(target)) return false;
  // The default alignment of 4 would pad rows: 5 RGB pixels take 15 bytes but would advance 16,
  // overrunning a packed buffer. The setting remains at 1 afterwards.
  glCall(glPixelStorei, GLenum(GL_PACK_ALIGNMENT), 1);
  glCall(glReadPixels, 0, 0, width, height, GLenum(bytesPerPixel == 3 ? GL_RGB : GL_RGBA),
         GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(out));
  return true;
}

void FramePixels::setBlendFunction(Renderer& target, BlendFunction function) {
  if (!hasPixels(target)) return;
  if (function == kBlendReplace) {
    glCall(glBlendFunc, GLenum(GL_ONE), GLenum(GL_ZERO));
  } else {
    glCall(glBlendFunc, GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA));
  }
}

void FramePixels::setDithering(Renderer& target, bool on) {
  if (!hasPixels(target)) return;
  if (on) {
    glCall(glEnable, GLenum(GL_DITHER));
  } else {
    glCall(glDisable, GLenum(GL_DITHER));
  }
}

}  // namespace kestrane
