// Base64Encoder: turns binary data (a generated JPEG image for the page)
// into base64 text with the standard alphabet and "=" padding. A CR LF pair
// follows every 76 characters that complete groups of three input bytes,
// also at the very end when the last full group completes a line; the
// padded group of a final one or two bytes never ends a line.
#pragma once

#include "core/ResultCode.h"

#include <cstddef>
#include <memory>

namespace kestrane {

class Base64Encoder {
 public:
  static constexpr std::size_t kLineLength = 76;

  Base64Encoder() = default;
  Base64Encoder(const Base64Encoder&) = delete;
  Base64Encoder& operator=(const Base64Encoder&) = delete;

  // Encodes `length` bytes of `data` (null only with length 0). *outText is
  // the NUL-terminated text, owned by the encoder until the next Encode or
  // its destruction; *outLength its length without the terminator. kOk, or
  // kFailed (outputs null and 0) when the text's memory cannot be had.
  [[nodiscard]] ResultCode Encode(const void* data, std::size_t length, const char** outText,
                                  std::size_t* outLength);

  // The buffer that Encode takes for `length` input bytes (zero-filled, so
  // the text stays terminated); 0 when that size does not fit a size_t.
  [[nodiscard]] static std::size_t bufferSize(std::size_t length);

 private:
  std::unique_ptr<char[]> mText;
  std::size_t mLength = 0;
};

}  // namespace kestrane
