// WaveData: the reader of PCM WAVE images held in memory (RIFF form "WAVE"
// with a "fmt " and a "data" chunk), in place of the multimedia file
// functions over memory. It copies nothing: the answer points into the
// caller's bytes. Every chunk size is checked against the bytes left.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrane::platform {

// Result codes of ParseWave, the values of the player's own codes.
inline constexpr int kWaveOk = 7;
inline constexpr int kWaveFailed = -1;     // no data chunk, or a format out of range
inline constexpr int kWaveBadFormat = -4;  // not RIFF/WAVE, not PCM, bad "fmt "
inline constexpr int kWaveUnreadable = -6; // no bytes, or no sample frame

struct WaveFormat {
  std::uint16_t formatTag = 0;
  std::uint16_t channels = 0;
  std::uint32_t samplesPerSecond = 0;
  std::uint32_t averageBytesPerSecond = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 0;
  std::uint16_t extraBytes = 0;  // the count after the 16 bytes, 0 for PCM
};

struct WaveImage {
  WaveFormat format;
  // The sample bytes inside the caller's image: whole frames only.
  const std::uint8_t* data = nullptr;
  std::size_t dataSize = 0;
  std::uint64_t frameCount = 0;
};

// Sample rates outside this range are refused with kWaveFailed.
inline constexpr std::uint32_t kWaveMinRate = 1;
inline constexpr std::uint32_t kWaveMaxRate = 384000;

// Reads the image: kWaveOk with *out filled, or a negative code with *out
// left empty. Accepted: PCM (tag 1), 1 or 2 channels, 8 or 16 bits, block
// align = channels x bits / 8, a data chunk with at least one whole frame.
[[nodiscard]] int ParseWave(const std::uint8_t* bytes, std::size_t size, WaveImage* out);

}  // namespace kestrane::platform
