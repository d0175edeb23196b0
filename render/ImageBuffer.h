// ImageBuffer: one image in memory (pixels, size, pixel format code, owns
// flag) for generated pictures and rendered frames: copied in with optional
// row flipping and padding, resampled, and encoded as a baseline JPEG in
// memory through JpegWriter (render/JpegWriter.h).
#pragma once

#include "core/ResultCode.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrane {

class ImageBuffer {
 public:
  // The largest pixel block a buffer holds.
  static constexpr std::int64_t kMaxBytes = std::int64_t{1} << 30;

  ImageBuffer() = default;
  virtual ~ImageBuffer();
  ImageBuffer(const ImageBuffer&) = delete;
  ImageBuffer& operator=(const ImageBuffer&) = delete;

  virtual void Free();

  // Takes ownership of pixels of width x height in the format, rows packed.
  // Ignored, leaving the pixels with the caller, when they are null, a size
  // is not positive, the format is 0, 1, 11 or unknown, or the block would
  // pass kMaxBytes.
  void AttachPixels(std::unique_ptr<std::uint8_t[]>&& pixels, int width, int height, int format);
  // Copies height rows of width pixels; rows of the copy are padded to 4
  // bytes with padRows, and with flipRows the first source row becomes the
  // last row of the copy. Ignored under the conditions of AttachPixels.
  void CopyPixels(const std::uint8_t* pixels, int width, int height, int format, bool flipRows,
                  bool padRows);
  // kOk when the size is unchanged; kNotHandled for a size below 1; kFailed
  // for an empty buffer or a size beyond kMaxBytes; otherwise the image is
  // resampled (packed rows) by ResampleImage, cropped centrally to the new
  // aspect ratio. The option is not used.
  ResultCode Resize(int width, int height, int option);
  // A baseline JPEG of the image's rows in their stored order, read as RGB:
  // level 0 quality 100, 1 95, 3 75, any other 85.
  ResultCode EncodeJpeg(int level, std::unique_ptr<std::uint8_t[]>* outBytes,
                        std::size_t* outCount) const;
  // kFailed unless the path ends in ".jpg"; this player writes no image files,
  // so kFailed always.
  ResultCode SaveJpegFile(const char* path, int level) const;

  [[nodiscard]] const std::uint8_t* pixels() const { return mPixels.get(); }
  [[nodiscard]] std::uint8_t* pixels() { return mPixels.get(); }
  [[nodiscard]] int width() const { return mWidth; }
  [[nodiscard]] int height() const { return mHeight; }
  [[nodiscard]] int format() const { return mFormat; }
  [[nodiscard]] bool ownsPixels() const { return mOwnsPixels; }
  [[nodiscard]] bool isEmpty() const { return mPixels == nullptr; }

 private:
  std::unique_ptr<std::uint8_t[]> mPixels;
  int mWidth = 0;
  int mHeight = 0;
  int mFormat = 0;
  bool mOwnsPixels = false;
};

}  // namespace kestrane
