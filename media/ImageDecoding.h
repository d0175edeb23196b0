// ImageDecoding: the image services behind TextureImage: decoding picture
// files and encoded bytes into pixels (PNG through libpng, every other
// picture through the platform's picture decoder), the alpha post-pass,
// the resampler with its central crop, and the Paeth row filter of embedded
// images. Pixel buffers are packed rows, bottom row first.
#pragma once

#include "core/ResultCode.h"

#include <cstdint>
#include <memory>

namespace kestrane {

// What a decode fills in.
struct DecodedImage {
  std::unique_ptr<std::uint8_t[]> pixels;
  int width = 0;
  int height = 0;
  int format = 0;
  float lowestAlpha = 1.0f;
  float highestAlpha = 1.0f;
};

// Bytes per pixel of a pixel format and whether it has alpha live with the
// stream exporter (format/StreamExporter.h): BytesPerPixel, PixelFormatHasAlpha.
[[nodiscard]] int BytesPerPixel(int pixelFormat);
[[nodiscard]] bool PixelFormatHasAlpha(int pixelFormat);

// DecodePngFile first; a file that is no PNG goes through the picture
// decoder. RGBA results get their alpha range scanned. kNoMatch when the
// file cannot be opened, the decoders' codes otherwise.
[[nodiscard]] ResultCode LoadImageFile(const char* path, DecodedImage* out);
// The picture decoder alone (no PNG path), then the same post-pass.
[[nodiscard]] ResultCode LoadImageMemory(std::int64_t length, const std::uint8_t* bytes, DecodedImage* out);
// kOk; kFailed when the file cannot be opened or is no PNG; kPictureTooLarge;
// kNotHandled when libpng fails or the colour type is unsupported. The alpha
// outputs are set to 1 first.
[[nodiscard]] ResultCode DecodePngFile(const char* path, DecodedImage* out);
// Over the last byte of each of count RGBA pixels: the lowest and highest
// alpha, 0..1 (1 and 0 for no pixels).
void ScanAlphaRange(const std::uint8_t* pixels, std::int64_t count, float* outLowest, float* outHighest);

// Resamples packed or 4-byte-padded rows (rowsPadded) to the new size by area
// averaging, after cropping the source centrally to the new aspect ratio.
// The result has the same row form. kOk, or kFailed for bad sizes, an unknown
// format or no memory.
[[nodiscard]] ResultCode ResampleImage(const std::uint8_t* pixels, int width, int height, int format,
                                       bool rowsPadded, std::unique_ptr<std::uint8_t[]>* outPixels,
                                       int newWidth, int newHeight);
// The source rectangle the resampler uses: the central crop of the aspect
// ratio newWidth / newHeight.
struct CropRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
[[nodiscard]] CropRect ResampleCrop(int width, int height, int newWidth, int newHeight);

// The PNG Paeth predictor over every row (a: the byte one pixel to the left,
// b: above, c: above-left; 0 where missing). Encode replaces each byte by its
// difference to the prediction from the unfiltered bytes; decode undoes it
// in place. A null buffer or a bad size does nothing.
void PaethFilterEncode(std::uint8_t* pixels, int width, int height, int bytesPerPixel);
void PaethFilterDecode(std::uint8_t* pixels, int width, int height, int bytesPerPixel);

}  // namespace kestrane
