// The pixel side of the OpenGL renderer that needs no context: the table from
// the player's pixel format codes to OpenGL formats, the walk that chooses a
// device's pixel format by rules a to g, and the 3-3-2 palette entries of
// palette-based formats. Included by GlRenderer* and their tests only.
#pragma once

#include "platform/RenderContext.h"

#include <cstdint>
#include <vector>

namespace kestrane {

// OpenGL pixel format of a code (-1 outside the table, passed on unchecked).
int glPixelFormatOf(int code);
// OpenGL internal format of a code (-1 where the table has none).
int glInternalFormatOf(int code);
// Components of a code as gluBuild2DMipmaps takes them; 0 outside the table.
int glComponentsOf(int code);

// Accumulation requirement of the choice: 0 none allowed, 1 needed, other either.
inline constexpr int kAccumForbidden = 0;
inline constexpr int kAccumRequired = 1;
inline constexpr int kAccumEither = 2;

struct PixelFormatChoice {
  int number = 0;  // the chosen format; 0 when the device has none, -1 when no candidate
  bool accelerated = false;
};

// Walks the formats in order and keeps the best candidate.
PixelFormatChoice choosePixelFormat(const std::vector<platform::PixelFormatInfo>& formats,
                                    int deviceBitsPerPixel, bool windowed, bool preferHardware,
                                    int accumRequirement);

struct PaletteEntry {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t flags = 0;
};

// The 256 entries of the 3-3-2 palette (palette version 0x300).
std::vector<PaletteEntry> makeRgb332Palette();

}  // namespace kestrane
