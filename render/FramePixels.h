// FramePixels: the few pixel operations a view needs beyond the Renderer
// interface: reading the whole colour buffer back, the blend functions of a
// cross-fade, and dithering around pixel copies. They act on the current
// OpenGL context of a GL target and do nothing for any other renderer (the
// RecordingRenderer of scene tests has no pixels). Free of OpenGL headers.
#pragma once

#include <cstdint>

namespace kestrane {

class Renderer;

class FramePixels {
 public:
  // Blend functions: the source replaces (GL_ONE, GL_ZERO), or is laid over
  // by its alpha (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA).
  enum BlendFunction { kBlendReplace, kBlendAlphaOver };

  // True for the OpenGL targets (image, window, bitmap, picking).
  [[nodiscard]] static bool hasPixels(Renderer& target);
  // Reads width x height pixels from the lower left corner, rows bottom-up
  // and packed, 3 (RGB) or 4 (RGBA) bytes a pixel. False, out untouched,
  // for another pixel size, a size below 1 or a target without pixels.
  static bool readColorBuffer(Renderer& target, int width, int height, int bytesPerPixel,
                              std::uint8_t* out);
  static void setBlendFunction(Renderer& target, BlendFunction function);
  static void setDithering(Renderer& target, bool on);
};

}  // namespace kestrane
