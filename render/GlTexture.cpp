/*
 * Picks a texture size by trial and unpacks one-bit images, making no OpenGL call itself.
 * searchTextureSize takes its first candidate from powerOfTwoAtLeast and leaves each verdict to
 * the callback. widenBitmapRaster derives its row stride from bitmapRasterBytes, so both keep the
 * same padding rule. No state is shared between calls.
 */
#include "render/GlTexture.h"

#include <limits>

namespace kestrane {

int powerOfTwoAtLeast(int n, int limit) {
  int p = 1;
  while (p < n && p < limit && p <= std::numeric_limits<int>::max() / 2) p *= 2;
  // A limit that is no power of two is returned as it is: n = 300 with limit 200 gives 200.
  return p < n || p > limit ? limit : p;
}

TextureSize searchTextureSize(int width, int height, int maxSize,
                              const std::function<bool(int, int)>& accepts) {
  TextureSize size;
  if (width < 1 || height < 1 || maxSize < 1) return size;
  int w2 = powerOfTwoAtLeast(width, maxSize);
  int h2 = powerOfTwoAtLeast(height, maxSize);
  while (w2 >= 1 && h2 >= 1) {
    if (accepts(w2, h2)) {
      size.width = w2;
      size.height = h2;
      size.found = true;
      return size;
    }
    // Refusals of 512 x 256 lead to 256 x 256, then 256 x 128.
    if (h2 < w2) {
      w2 /= 2;
    } else {
      h2 /= 2;
    }
  }
  return size;
}

std::size_t bitmapRasterBytes(int width, int height) {
  if (width < 1 || height < 1) return 0;
  // A width of 33 needs two 32-bit groups, so 8 bytes.
  const std::size_t rowBytes = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
  if (rowBytes > std::numeric_limits<std::size_t>::max() / static_cast<std::size_t>(height)) return 0;
  return rowBytes * static_cast<std::size_t>(height);
}

std::vector<std::uint8_t> widenBitmapRaster(const std::uint8_t* bits, std::size_t byteCount, int width,
                                            int height) {
  const std::size_t needed = bitmapRasterBytes(width, height);
  if (!bits || needed == 0 || byteCount < needed) return {};
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t rowBytes = needed / static_cast<std::size_t>(height);
  std::vector<std::uint8_t> out(w * static_cast<std::size_t>(height));
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    const std::uint8_t* row = bits + y * rowBytes;
    for (std::size_t x = 0; x < w; ++x) {
      // Pixel 10 is in byte 1 under mask 0x20.
      out[y * w + x] = (row[x >> 3] & (0x80u >> (x & 7))) ? 255 : 0;
    }
  }
  return out;
}

}  // namespace kestrane
