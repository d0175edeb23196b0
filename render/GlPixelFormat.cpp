/*
 * Translates the renderer's pixel format codes to OpenGL values through one table, picks a device
 * pixel format from a list, and builds a 256-entry palette. The choice runs in a single pass:
 * isCandidate filters out unusable formats, and replacesBest compares each remaining one with the
 * best so far.
 */
#include "render/GlPixelFormat.h"

#include "render/Renderer.h"

#include <GL/gl.h>

namespace kestrane {

namespace {

struct FormatRow {
  int code;
  int pixelFormat;
  int internalFormat;
  int components;
};

// An internal format of -1 marks codes that have none here. Rows are found by their code, so their
// order is free.
constexpr FormatRow kFormats[] = {
    {kPixelFormatColorIndex, GL_COLOR_INDEX, -1, 1},
    {kPixelFormatRgb, GL_RGB, GL_RGB, 3},
    {kPixelFormatRgba, GL_RGBA, GL_RGBA, 4},
    {kPixelFormatRed, GL_RED, -1, 1},
    {kPixelFormatGreen, GL_GREEN, -1, 1},
    {kPixelFormatBlue, GL_BLUE, -1, 1},
    {kPixelFormatAlpha, GL_ALPHA, GL_ALPHA, 1},
    {kPixelFormatLuminance, GL_LUMINANCE, GL_LUMINANCE, 1},
    {kPixelFormatLuminanceAlpha, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 2},
    // A one-bit raster reaches OpenGL only after widening to luminance bytes.
    {kPixelFormatBitmap, GL_LUMINANCE, GL_LUMINANCE, 1},
};

const FormatRow* rowOf(int code) {
  for (const FormatRow& row : kFormats) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

bool isCandidate(const platform::PixelFormatInfo& f, int deviceBitsPerPixel, bool windowed) {
  if (f.colorBits != deviceBitsPerPixel || !f.rgba || !f.supportsOpenGl || f.stereo) return false;
  if (f.alphaBits < 8) return false;
  // A window needs double buffering; drawing into a bitmap needs GDI support instead.
  return windowed ? (f.drawToWindow && f.doubleBuffer) : (f.drawToBitmap && f.supportsGdi);
}

bool breaksRequirement(const platform::PixelFormatInfo& f, int requirement) {
  if (requirement == kAccumForbidden) return f.accumBits != 0;
  if (requirement == kAccumRequired) return f.accumBits == 0;
  return false;
}

// Whether the candidate replaces the best so far; the first rule that decides wins.
bool replacesBest(const platform::PixelFormatInfo& c, const platform::PixelFormatInfo& best,
                  bool preferHardware, int requirement) {
  // This outranks all later rules: with hardware preferred, an accelerated format with 16 depth
  // bits beats a generic one with 32.
  if (c.generic != best.generic) return preferHardware ? !c.generic : c.generic;  // a
  if (breaksRequirement(c, requirement)) return false;                            // b
  if (c.depthBits != best.depthBits) return c.depthBits > best.depthBits;        // c
  if (requirement != kAccumForbidden && c.accumBits != best.accumBits) {          // d
    return c.accumBits > best.accumBits;
  }
  // Here less is better, unlike depth and accumulation. Alpha cannot fall below the 8 bits that
  // isCandidate demands.
  if (c.stencilBits != best.stencilBits) return c.stencilBits < best.stencilBits;  // e
  if (c.alphaBits != best.alphaBits) return c.alphaBits < best.alphaBits;          // f
  return false;                                                                    // g
}

}  // namespace

int glPixelFormatOf(int code) {
  const FormatRow* row = rowOf(code);
  return row ? row->pixelFormat : -1;
}

int glInternalFormatOf(int code) {
  const FormatRow* row = rowOf(code);
  return row ? row->internalFormat : -1;
}

int glComponentsOf(int code) {
  const FormatRow* row = rowOf(code);
  return row ? row->components : 0;
}

PixelFormatChoice choosePixelFormat(const std::vector<platform::PixelFormatInfo>& formats,
                                    int deviceBitsPerPixel, bool windowed, bool preferHardware,
                                    int accumRequirement) {
  PixelFormatChoice choice;
  // An empty list returns the default choice, whereas a list without a usable format returns
  // number -1.
  if (formats.empty()) return choice;
  const platform::PixelFormatInfo* best = nullptr;
  for (const platform::PixelFormatInfo& f : formats) {
    if (!isCandidate(f, deviceBitsPerPixel, windowed)) continue;
    // The first candidate is taken without comparison, and on a full tie the earlier one stays.
    if (!best || replacesBest(f, *best, preferHardware, accumRequirement)) best = &f;
  }
  if (!best) {
    choice.number = -1;
    return choice;
  }
  choice.number = best->number;
  choice.accelerated = !best->generic;
  return choice;
}

// The index holds red in bits 0 to 2, green in bits 3 to 5 and blue in bits 6 and 7. Index 213
// splits into red 5, green 2 and blue 3, which become 182, 72 and 255 after truncation.
std::vector<PaletteEntry> makeRgb332Palette() {
  std::vector<PaletteEntry> palette(256);
  for (int i = 0; i < 256; ++i) {
    // Products in single precision, truncated.
    palette[static_cast<std::size_t>(i)].red = static_cast<std::uint8_t>(float(i & 7) * (1.0f / 7.0f) * 255.0f);
    palette[static_cast<std::size_t>(i)].green =
        static_cast<std::uint8_t>(float((i >> 3) & 7) * (1.0f / 7.0f) * 255.0f);
    palette[static_cast<std::size_t>(i)].blue =
        static_cast<std::uint8_t>(float((i >> 6) & 3) * (1.0f / 3.0f) * 255.0f);
  }
  return palette;
}

}  // namespace kestrane
