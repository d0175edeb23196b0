// JpegWriter: drives libjpeg's compressor (interface 62) over an ImageBuffer
// with a memory destination that collects the output in 4096-byte blocks and
// joins them at the end. libjpeg errors come back as kFailed through our own
// error manager, never as an exit of the process.
#pragma once

#include "core/ResultCode.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrane {

class ImageBuffer;

inline constexpr std::size_t kJpegBlockBytes = 4096;

// The quality of an export level: 0 -> 100, 1 -> 95, 3 -> 75, any other -> 85.
int jpegQualityForLevel(int level);

class JpegWriter {
 public:
  JpegWriter() = default;

  void SetImage(const ImageBuffer* image) { mImage = image; }
  // The outputs are set to null and 0 first; kFailed without an image.
  ResultCode EncodeToMemory(int level, std::unique_ptr<std::uint8_t[]>* outBytes,
                            std::size_t* outCount);
  // A baseline JPEG at the quality (1..100) of the image's rows in their
  // stored order read as RGB; kFailed for an image with fewer than three
  // bytes a pixel and for every libjpeg error.
  ResultCode Encode(int quality, std::unique_ptr<std::uint8_t[]>* outBytes, std::size_t* outCount);

  // Output blocks of the last encoding, for checks of the block assembly.
  [[nodiscard]] std::size_t lastBlockCount() const { return mLastBlockCount; }

 private:
  const ImageBuffer* mImage = nullptr;
  std::size_t mLastBlockCount = 0;
};

}  // namespace kestrane
