// SoundClipBuilder: the bytes of sound clips for tests, fuzz seeds and
// benchmarks, written from the formats' documented layouts: RIFF/WAVE images
// (every field overridable, chunks addable, the result truncatable), silent
// MPEG-1 layer III frames and a one-note MIDI file. Also here: the record
// body of an embedded data object.
#pragma once

#include "tests/support/StreamBuilder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::test {

class WaveBuilder {
 public:
  // Defaults: PCM, 2 channels, 44100 Hz, 16 bits, no samples.
  WaveBuilder& FormatTag(std::uint16_t tag);
  WaveBuilder& Channels(std::uint16_t channels);
  WaveBuilder& Rate(std::uint32_t rate);
  WaveBuilder& Bits(std::uint16_t bits);
  WaveBuilder& BlockAlign(std::uint16_t align);  // default channels x bits / 8
  // A count of extra bytes after the 16 (and the bytes themselves).
  WaveBuilder& ExtraBytes(std::uint16_t count, std::uint16_t present);
  WaveBuilder& FmtSizeField(std::uint32_t size);
  // 16-bit samples, interleaved (for 8 bits their high byte + 128).
  WaveBuilder& Samples(const std::vector<std::int16_t>& samples);
  WaveBuilder& RawData(const Bytes& data);
  WaveBuilder& DataSizeField(std::uint32_t size);
  // A chunk of another kind before "fmt " (odd sizes get their pad byte).
  WaveBuilder& ChunkBefore(const std::string& id, const Bytes& body);
  WaveBuilder& NoDataChunk();
  WaveBuilder& FormType(const std::string& form);  // default "WAVE"
  WaveBuilder& Truncate(std::size_t size);

  [[nodiscard]] Bytes Build() const;

 private:
  std::uint16_t mTag = 1;
  std::uint16_t mChannels = 2;
  std::uint32_t mRate = 44100;
  std::uint16_t mBits = 16;
  std::optional<std::uint16_t> mAlign;
  std::optional<std::uint16_t> mExtraCount;
  std::uint16_t mExtraPresent = 0;
  std::optional<std::uint32_t> mFmtSize;
  Bytes mData;
  std::optional<std::uint32_t> mDataSize;
  Bytes mBefore;
  bool mDataChunk = true;
  std::string mForm = "WAVE";
  std::optional<std::size_t> mTruncate;
};

// Interleaved stereo samples: frame i holds (left(i), right(i)).
std::vector<std::int16_t> StereoRamp(int frames, int leftStart, int rightStart, int stepPerFrame);

// `frames` silent MPEG-1 layer III frames, 44100 Hz, 128 kbit/s, mono
// (1152 samples each).
Bytes MakeSilentMp3(int frames);

// A format-0 MIDI file with one note (middle C, velocity 100) held for
// `ticks` at 96 ticks a quarter note (0.5 s at the default tempo).
Bytes MakeOneNoteMidi(int ticks = 96);

// The body of an embedded data record after the object body, in the form of
// a version newer than 1.5.115: kind, name, data size, and (unless part 2)
// the stored length and bytes.
struct EmbeddedDataPlan {
  std::uint32_t kind = 1;
  std::string name = "clip.wav";
  Bytes clip;             // the clip as the player gets it
  bool compress = true;   // kind 1: the stored bytes are the clip deflated
  bool part2 = false;     // the data comes in a later block
  std::optional<std::uint32_t> dataSizeField;
  std::optional<std::uint32_t> storedLengthField;
};
// The stored data of the plan: 32-bit length and bytes.
Bytes EmbeddedDataBytes(const EmbeddedDataPlan& plan);
// The whole record (tag 20950, part flags, object body without a name,
// body) in format 2.
Bytes EmbeddedDataRecord(const EmbeddedDataPlan& plan);

}  // namespace kestrane::test
