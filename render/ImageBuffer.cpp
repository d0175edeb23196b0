/*
 * Holds one pixel block together with the size and format code needed to read it, and changes them
 * together so they keep describing the same image. Pixels come in by taking over a block or by
 * copying one, both screened by acceptedFormat and rowBytesFor. Replacements are completed before
 * the old block is dropped, so a failed allocation or resampling leaves the previous image.
 * Encoding hands the buffer to a JpegWriter.
 */
#include "render/ImageBuffer.h"

#include "render/JpegWriter.h"
#include "media/ImageDecoding.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace kestrane {

namespace {

bool acceptedFormat(int format) {
  // Codes 0, 1 and 11 are refused whatever BytesPerPixel says of them.
  return format != 0 && format != 1 && format != 11 && BytesPerPixel(format) > 0;
}

// Row bytes of width pixels, padded to whole 32-bit words on request; -1 when
// the block of height such rows would pass ImageBuffer::kMaxBytes.
std::int64_t rowBytesFor(int width, int height, int format, bool pad) {
  std::int64_t row = static_cast<std::int64_t>(width) * BytesPerPixel(format);
  // Five pixels of 3 bytes make 15, rounded up to 16; a row of 16 stays as it is.
  if (pad) row = (row + 3) & ~std::int64_t{3};
  // Dividing the limit by height avoids forming a product that could overflow; callers must have
  // ruled out a height of zero.
  if (row <= 0 || row > ImageBuffer::kMaxBytes / height) return -1;
  return row;
}

}  // namespace

ImageBuffer::~ImageBuffer() = default;

void ImageBuffer::Free() {
  mPixels.reset();
  mWidth = 0;
  mHeight = 0;
  mFormat = 0;
  mOwnsPixels = false;
}

void ImageBuffer::AttachPixels(std::unique_ptr<std::uint8_t[]>&& pixels, int width, int height,
                               int format) {
  if (pixels == nullptr || width <= 0 || height <= 0 || !acceptedFormat(format) ||
      rowBytesFor(width, height, format, false) < 0) {
    return;
  }
  mPixels = std::move(pixels);
  mWidth = width;
  mHeight = height;
  mFormat = format;
  mOwnsPixels = true;
}

void ImageBuffer::CopyPixels(const std::uint8_t* pixels, int width, int height, int format,
                             bool flipRows, bool padRows) {
  if (pixels == nullptr || width <= 0 || height <= 0 || !acceptedFormat(format)) return;
  const std::int64_t rowBytes = rowBytesFor(width, height, format, padRows);
  if (rowBytes < 0) return;
  const std::int64_t needed = rowBytes * height;
  // Counts packed rows, so it may understate a padded block but not overstate it: a padded 5 x 2
  // image of 3 byte pixels occupies 32 bytes and counts as 30.
  const std::int64_t capacity =
      mPixels != nullptr && mOwnsPixels
          ? static_cast<std::int64_t>(BytesPerPixel(mFormat)) * mWidth * mHeight
          : 0;
  if (capacity < needed) {
    std::unique_ptr<std::uint8_t[]> fresh(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(needed)]);
    if (fresh == nullptr) return;
    mPixels = std::move(fresh);
    mOwnsPixels = true;
  }
  mWidth = width;
  mHeight = height;
  mFormat = format;
  // Source rows are packed; padding bytes of the copy are zero.
  const std::size_t sourceRow = static_cast<std::size_t>(width) * BytesPerPixel(format);
  const std::size_t row = static_cast<std::size_t>(rowBytes);
  for (int r = 0; r < height; ++r) {
    // With three rows and flipping, source row 0 goes to row 2 and row 1 stays.
    const int to = flipRows ? height - 1 - r : r;
    std::uint8_t* out = mPixels.get() + static_cast<std::size_t>(to) * row;
    std::memcpy(out, pixels + static_cast<std::size_t>(r) * sourceRow, sourceRow);
    if (row > sourceRow) std::memset(out + sourceRow, 0, row - sourceRow);
  }
}

ResultCode ImageBuffer::Resize(int width, int height, int option) {
  (void)option;
  // Comes before the range test, so resizing an empty 0 x 0 buffer to 0 x 0 answers kOk.
  if (width == mWidth && height == mHeight) return kOk;
  if (width < 1 || height < 1) return kNotHandled;
  if (mPixels == nullptr) return kFailed;
  const std::int64_t row = rowBytesFor(width, height, mFormat, false);
  if (row < 0) return kFailed;
  std::unique_ptr<std::uint8_t[]> resized;
  if (ResampleImage(mPixels.get(), mWidth, mHeight, mFormat, false, &resized, width, height) != kOk) {
    return kFailed;
  }
  mPixels = std::move(resized);
  mOwnsPixels = true;
  mWidth = width;
  mHeight = height;
  return kOk;
}

ResultCode ImageBuffer::EncodeJpeg(int level, std::unique_ptr<std::uint8_t[]>* outBytes,
                                   std::size_t* outCount) const {
  JpegWriter writer;
  writer.SetImage(this);
  return writer.EncodeToMemory(level, outBytes, outCount);
}

ResultCode ImageBuffer::SaveJpegFile(const char* path, int level) const {
  (void)level;
  if (path == nullptr) return kFailed;
  const std::size_t length = std::strlen(path);
  if (length < 4 || strncasecmp(path + length - 4, ".jpg", 4) != 0) return kFailed;
  // The file encoder of this player writes nothing.
  return kFailed;
}

}  // namespace kestrane
