// PictureDecoder: the stand-in of OLE picture loading. Pictures held in
// memory or in a file are sniffed by their magic bytes and decoded to 24-bit
// RGB rows, bottom row first: JPEG by libjpeg (RGB out), GIF by giflib (the
// first image only) and BMP by our own reader. Also here: PngDecoder's
// result record, shared by both decoders. Headers of the libraries stay in
// the .cpp files.
//
// Where a GIF's image sits: the picture has the size of the GIF's logical
// screen, filled with the screen's background colour (black without a
// global colour table); the first image is drawn at its left and top offset
// on that screen, clipped to it. Pixels of the transparent index (from the
// graphic control extension before the image) are not drawn, so the
// background colour shows through: the result has no alpha, like every
// picture of this path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrane::platform {

// Result codes of the decoders (the system's own values).
inline constexpr int kPictureOk = 7;
inline constexpr int kPictureFailed = -1;        // out of memory, or not this kind
inline constexpr int kPictureTooLarge = -3;      // more than kMaxPictureSide a side
inline constexpr int kPictureBadData = -4;       // cannot be decoded
inline constexpr int kPictureNotHandled = -81;   // PNG: libpng failed or colour type unsupported
inline constexpr int kPictureCannotOpen = -12345;

// The largest side of any decoded picture, checked from the header before
// the pixels are allocated.
inline constexpr int kMaxPictureSide = 2048;

// Pixel format codes the decoders produce: 2 RGB, 3 RGBA, 8 luminance.
struct DecodedPixels {
  std::unique_ptr<std::uint8_t[]> pixels;  // packed rows, bottom row first
  int width = 0;
  int height = 0;
  int format = 0;
};

// The picture kind by its first bytes.
enum class PictureKind { kUnknown, kJpeg, kGif, kBmp, kPng };
[[nodiscard]] PictureKind SniffPicture(const std::uint8_t* bytes, std::size_t length);

// JPEG, GIF or BMP from memory into RGB (format 2): kPictureOk,
// kPictureBadData (unknown kind or undecodable), kPictureTooLarge,
// kPictureFailed (no memory). Outputs untouched on failure.
[[nodiscard]] int DecodePictureMemory(const std::uint8_t* bytes, std::size_t length, DecodedPixels* out);
// The same from a whole file; kPictureCannotOpen when it cannot be read.
[[nodiscard]] int DecodePictureFile(const char* path, DecodedPixels* out);

// The single decoders behind it, with the same codes.
[[nodiscard]] int DecodeJpegMemory(const std::uint8_t* bytes, std::size_t length, DecodedPixels* out);
[[nodiscard]] int DecodeGifMemory(const std::uint8_t* bytes, std::size_t length, DecodedPixels* out);
[[nodiscard]] int DecodeBmpMemory(const std::uint8_t* bytes, std::size_t length, DecodedPixels* out);

// The largest file the decoders read whole.
inline constexpr std::int64_t kMaxPictureFileBytes = std::int64_t{64} << 20;

// Reads the whole file; false when it cannot be opened or read, or is not a
// regular file of at most kMaxPictureFileBytes.
bool ReadPictureFile(const char* path, std::unique_ptr<std::uint8_t[]>* outBytes, std::size_t* outLength);

}  // namespace kestrane::platform
