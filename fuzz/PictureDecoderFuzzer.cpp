// libFuzzer target: one picture decoder over the raw input bytes, chosen at
// build time (KESTRANE_PICTURE_DECODER: 0 PNG from memory through libpng's
// read callback, 1 JPEG, 2 GIF, 3 BMP). A decoded picture must have sides
// of 1..2048 and a pixel buffer that can be read whole; the image services
// then summarise and resample it.
#include "media/ImageDecoding.h"
#include "platform/PictureDecoder.h"
#include "platform/PngDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#ifndef KESTRANE_PICTURE_DECODER
#error "KESTRANE_PICTURE_DECODER selects the decoder"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  platform::DecodedPixels out;
  int result = 0;
  switch (KESTRANE_PICTURE_DECODER) {
    case 0: result = platform::DecodePngMemory(data, size, &out); break;
    case 1: result = platform::DecodeJpegMemory(data, size, &out); break;
    case 2: result = platform::DecodeGifMemory(data, size, &out); break;
    default: result = platform::DecodeBmpMemory(data, size, &out); break;
  }
  if (result != platform::kPictureOk) {
    if (out.pixels != nullptr) std::abort();
    return 0;
  }
  if (out.width < 1 || out.height < 1 || out.width > platform::kMaxPictureSide ||
      out.height > platform::kMaxPictureSide || out.pixels == nullptr) {
    std::abort();
  }
  const int bpp = BytesPerPixel(out.format);
  if (bpp < 1) std::abort();
  const std::size_t n = static_cast<std::size_t>(out.width) * out.height * bpp;
  unsigned sum = 0;
  for (std::size_t i = 0; i < n; i += 61) sum += out.pixels[i];
  sum += out.pixels[n - 1];
  if (out.format == 3) {
    float lowest = 0.0f;
    float highest = 0.0f;
    ScanAlphaRange(out.pixels.get(), static_cast<std::int64_t>(out.width) * out.height, &lowest, &highest);
  }
  std::unique_ptr<std::uint8_t[]> small;
  (void)ResampleImage(out.pixels.get(), out.width, out.height, out.format, false, &small, 8, 5);
  return static_cast<int>(sum & 0u);
}
