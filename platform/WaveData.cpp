#include "platform/WaveData.h"

#include <cstring>

namespace kestrane::platform {

namespace {

std::uint32_t u32At(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t u16At(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// A chunk inside [begin, end): its id, its bytes (cut to what is present
// only for the data chunk) and where the next chunk starts.
struct Chunk {
  const std::uint8_t* id = nullptr;
  const std::uint8_t* body = nullptr;
  std::size_t declared = 0;
  std::size_t present = 0;
};

// Finds the first chunk with the id from `at` on. A chunk whose declared
// size runs past the end is answered with what is present and ends the walk.
bool findChunk(const std::uint8_t* at, const std::uint8_t* end, const char* id, Chunk* out) {
  while (end - at >= 8) {
    const std::size_t declared = u32At(at + 4);
    const std::uint8_t* body = at + 8;
    const std::size_t left = static_cast<std::size_t>(end - body);
    const std::size_t present = declared <= left ? declared : left;
    if (std::memcmp(at, id, 4) == 0) {
      *out = {at, body, declared, present};
      return true;
    }
    if (declared > left) return false;
    // Chunks start on even offsets: an odd size is followed by a pad byte.
    const std::size_t padded = declared + (declared & 1u);
    if (padded > left) return false;
    at = body + padded;
  }
  return false;
}

}  // namespace

int ParseWave(const std::uint8_t* bytes, std::size_t size, WaveImage* out) {
  *out = WaveImage{};
  if (bytes == nullptr || size == 0) return kWaveUnreadable;
  // The RIFF chunk: "RIFF", its size, the form type "WAVE".
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
    return kWaveBadFormat;
  }
  const std::size_t riffDeclared = u32At(bytes + 4);
  const std::size_t riffLeft = size - 8;
  const std::uint8_t* formEnd = bytes + 8 + (riffDeclared < riffLeft ? riffDeclared : riffLeft);
  if (formEnd < bytes + 12) return kWaveBadFormat;
  const std::uint8_t* chunks = bytes + 12;

  Chunk fmt;
  if (!findChunk(chunks, formEnd, "fmt ", &fmt) || fmt.declared != fmt.present ||
      fmt.declared < 16) {
    return kWaveBadFormat;
  }
  WaveFormat format;
  format.formatTag = u16At(fmt.body);
  format.channels = u16At(fmt.body + 2);
  format.samplesPerSecond = u32At(fmt.body + 4);
  format.averageBytesPerSecond = u32At(fmt.body + 8);
  format.blockAlign = u16At(fmt.body + 12);
  format.bitsPerSample = u16At(fmt.body + 14);
  if (format.formatTag != 1) {
    // Other formats carry a count of extra bytes, which must lie within "fmt ".
    if (fmt.declared < 18) return kWaveBadFormat;
    format.extraBytes = u16At(fmt.body + 16);
    if (format.extraBytes > fmt.declared - 18) return kWaveBadFormat;
    return kWaveBadFormat;  // only PCM plays
  }
  if (format.blockAlign == 0 ||
      format.blockAlign != static_cast<std::uint32_t>(format.channels) * format.bitsPerSample / 8) {
    return kWaveBadFormat;
  }
  if (format.channels < 1 || format.channels > 2 ||
      (format.bitsPerSample != 8 && format.bitsPerSample != 16) ||
      format.samplesPerSecond < kWaveMinRate || format.samplesPerSecond > kWaveMaxRate) {
    return kWaveFailed;
  }

  Chunk data;
  if (!findChunk(chunks, formEnd, "data", &data)) return kWaveFailed;
  // A data chunk longer than the bytes present keeps what is there, in
  // whole frames.
  const std::uint64_t frames = data.present / format.blockAlign;
  if (frames == 0) return kWaveUnreadable;
  out->format = format;
  out->data = data.body;
  out->dataSize = static_cast<std::size_t>(frames * format.blockAlign);
  out->frameCount = frames;
  return kWaveOk;
}

}  // namespace kestrane::platform
