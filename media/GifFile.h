// GifFile: our own GIF reader and LZW decoder. Read collects every image of
// a GIF file (or of bytes in memory) as palette indices, one byte a pixel,
// rows top first and padded to 4 bytes, with the image's colour table and
// graphic-control values. The bytes are untrusted: an image that does not
// decode is dropped and the others are kept, and the pixel memory of all
// images stays within a budget that grows with the input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrane {

struct GifFrame {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 8;  // 1..8
  int stride = 0;        // width rounded up to 4
  int transparentIndex = -1;
  int left = 0;
  int top = 0;
  int delayMs = 0;
  bool disposal = false;
  std::vector<std::uint8_t> pixels;  // stride x height palette indices
  // 256 entries of blue, green, red, 0; entries beyond the image's colour table are 0.
  std::array<std::uint8_t, 256 * 4> palette{};
};

class GifFile {
 public:
  // Images wider or taller than this fail to decode.
  static constexpr int kMaxImageSide = 4096;

  // Reads a GIF file; answers the number of frames read, 0 when the file
  // cannot be opened or is no GIF.
  int Read(const char* path);
  // The same over bytes in memory.
  int ReadMemory(const std::uint8_t* bytes, std::size_t size);

  int width = 0;
  int height = 0;
  std::vector<GifFrame> frames;
  // Set when reading stopped because the images outgrew GifMemoryBudget.
  bool overBudget = false;
  // Bytes the GIF came in.
  std::size_t inputSize = 0;
};

// Pixel memory a GIF of `inputSize` bytes may take, for its images and again
// for the frames made from them: 16 x the input + 64 MiB.
[[nodiscard]] std::uint64_t GifMemoryBudget(std::size_t inputSize);

// Decodes one image's LZW data into `frame` (width, height and stride set,
// pixels sized). Running out of data counts as the end code. False when the
// minimum code size is outside 1..8, a code is above the next free one (or at
// it right after a clear), or the table fills up without a clear.
[[nodiscard]] bool DecodeGifLzw(const std::uint8_t* data, std::size_t size, int minCodeSize,
                                bool interlaced, GifFrame& frame);

}  // namespace kestrane
