// Texture sizing and raster widening for the OpenGL renderer, free of any
// context: the power-of-two size search against the implementation's answer
// (the proxy texture, handed in as a function), and the widening of one-bit
// rasters (rows padded to 4 bytes, most significant bit first) to luminance
// bytes. Included by GlRenderer* and their tests only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace kestrane {

// Smallest power of two not below n, for 1 <= n; limit when that exceeds it.
int powerOfTwoAtLeast(int n, int limit);

struct TextureSize {
  int width = 0;
  int height = 0;
  bool found = false;
};

// Starts at the powers of two that hold width x height, each limited to
// maxSize, and halves the larger side (the height on a tie) until accepts()
// says yes; not found when a side drops below 1 or the input is not positive.
TextureSize searchTextureSize(int width, int height, int maxSize,
                              const std::function<bool(int, int)>& accepts);

// Bytes of a one-bit raster of the size: rows padded to 4 bytes. 0 for a
// size that is not positive or would overflow.
std::size_t bitmapRasterBytes(int width, int height);

// One byte a pixel, 255 for a set bit and 0 for a clear one; empty when the
// size is not positive or the raster holds fewer than bitmapRasterBytes bytes.
std::vector<std::uint8_t> widenBitmapRaster(const std::uint8_t* bits, std::size_t byteCount, int width,
                                            int height);

}  // namespace kestrane
