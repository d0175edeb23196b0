/*
 * Turns bytes into base64 text held in a buffer that the encoder owns. Encode drops the previous
 * text, has bufferSize work out the room needed, then writes groups, line breaks and padding
 * through one advancing pointer. That pointer is not checked against the end, so any change to
 * what is written must be matched in bufferSize.
 */
#include "format/Base64Encoder.h"

#include <cstdint>
#include <limits>
#include <new>

namespace kestrane {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::size_t Base64Encoder::bufferSize(std::size_t length) {
  // (length x 4 / 3) + 2 x ((length x 4 / 3) / 76) + 10, computed so that
  // it cannot wrap: length x 4 / 3 = length + length / 3 (rounded down).
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  const std::size_t third = length / 3;
  const std::size_t rest = length % 3;
  if (length > kMax - third) return 0;
  const std::size_t chars = length + third + (rest * 4) / 3 - rest;
  const std::size_t breaks = 2 * (chars / kLineLength);
  // The spare 10 covers what rounding down leaves out, at most three characters, plus the
  // terminator. For 57 bytes, 76 + 2 + 10 gives 88, of which 79 are used.
  if (chars > kMax - breaks - 10) return 0;
  return chars + breaks + 10;
}

ResultCode Base64Encoder::Encode(const void* data, std::size_t length, const char** outText,
                                 std::size_t* outLength) {
  *outText = nullptr;
  *outLength = 0;
  mText.reset();
  mLength = 0;
  const std::size_t size = bufferSize(length);
  // Empty input still has size 10, so 0 here means only overflow.
  if (size == 0 || (data == nullptr && length != 0)) return kFailed;
  mText.reset(new (std::nothrow) char[size]());
  if (!mText) return kFailed;

  const auto* in = static_cast<const std::uint8_t*>(data);
  char* out = mText.get();
  std::size_t lineChars = 0;
  std::size_t i = 0;
  // Subtracting keeps the test from wrapping, since i does not pass length.
  for (; length - i >= 3; i += 3) {
    const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) |
                                std::uint32_t{in[i + 2]};
    *out++ = kAlphabet[(group >> 18) & 0x3F];
    *out++ = kAlphabet[(group >> 12) & 0x3F];
    *out++ = kAlphabet[(group >> 6) & 0x3F];
    *out++ = kAlphabet[group & 0x3F];
    lineChars += 4;
    // Equality suffices because 76 is a multiple of 4.
    if (lineChars == kLineLength) {
      *out++ = '\r';
      *out++ = '\n';
      lineChars = 0;
    }
  }
  if (length - i == 1) {
    // The missing bytes count as zero bits: 0x4D gives indices 19 and 16, so "TQ==".
    const std::uint32_t group = std::uint32_t{in[i]} << 16;
    *out++ = kAlphabet[(group >> 18) & 0x3F];
    *out++ = kAlphabet[(group >> 12) & 0x3F];
    *out++ = '=';
    *out++ = '=';
  } else if (length - i == 2) {
    const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8);
    *out++ = kAlphabet[(group >> 18) & 0x3F];
    *out++ = kAlphabet[(group >> 12) & 0x3F];
    *out++ = kAlphabet[(group >> 6) & 0x3F];
    *out++ = '=';
  }
  mLength = static_cast<std::size_t>(out - mText.get());
  *outText = mText.get();
  *outLength = mLength;
  return kOk;
}

}  // namespace kestrane
