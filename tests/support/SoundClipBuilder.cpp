/*
 * Assembles sound clips and embedded data records byte by byte. The WaveBuilder setters store
 * values and return the builder for chaining, and Build lays the chunks out without changing it.
 * An overridden size field changes only the number written, not the bytes that follow, so a test
 * can make the two disagree. EmbeddedDataRecord wraps the output of EmbeddedDataBytes unless the
 * data is to come in a later block.
 */
#include "tests/support/SoundClipBuilder.h"

#include <zlib.h>

#include <algorithm>

namespace kestrane::test {

WaveBuilder& WaveBuilder::FormatTag(std::uint16_t tag) {
  mTag = tag;
  return *this;
}
WaveBuilder& WaveBuilder::Channels(std::uint16_t channels) {
  mChannels = channels;
  return *this;
}
WaveBuilder& WaveBuilder::Rate(std::uint32_t rate) {
  mRate = rate;
  return *this;
}
WaveBuilder& WaveBuilder::Bits(std::uint16_t bits) {
  mBits = bits;
  return *this;
}
WaveBuilder& WaveBuilder::BlockAlign(std::uint16_t align) {
  mAlign = align;
  return *this;
}
// The count goes into the field and present sets how many filler bytes follow, so they may differ.
// Even a count of 0 adds the 2-byte field to the 16-byte format.
WaveBuilder& WaveBuilder::ExtraBytes(std::uint16_t count, std::uint16_t present) {
  mExtraCount = count;
  mExtraPresent = present;
  return *this;
}
WaveBuilder& WaveBuilder::FmtSizeField(std::uint32_t size) {
  mFmtSize = size;
  return *this;
}
// Converts with the bit depth set at this moment, so Bits has to be called first; a later call
// changes the header but not the stored data. For 8 bits, -32768 becomes 0, 256 becomes 129 and
// 32767 becomes 255.
WaveBuilder& WaveBuilder::Samples(const std::vector<std::int16_t>& samples) {
  mData.clear();
  for (std::int16_t s : samples) {
    if (mBits == 8) {
      AppendU8(&mData, static_cast<std::uint8_t>((s >> 8) + 128));
    } else {
      AppendU16(&mData, static_cast<std::uint16_t>(s));
    }
  }
  return *this;
}
WaveBuilder& WaveBuilder::RawData(const Bytes& data) {
  mData = data;
  return *this;
}
WaveBuilder& WaveBuilder::DataSizeField(std::uint32_t size) {
  mDataSize = size;
  return *this;
}
// Chunks pile up in call order. The size field leaves out the pad byte: a 3-byte body is stored
// with size 3 but takes 4 bytes. The id should have four characters, which is not checked.
WaveBuilder& WaveBuilder::ChunkBefore(const std::string& id, const Bytes& body) {
  mBefore.insert(mBefore.end(), id.begin(), id.end());
  AppendU32(&mBefore, static_cast<std::uint32_t>(body.size()));
  AppendBytes(&mBefore, body);
  if (body.size() % 2 != 0) AppendU8(&mBefore, 0);
  return *this;
}
WaveBuilder& WaveBuilder::NoDataChunk() {
  mDataChunk = false;
  return *this;
}
WaveBuilder& WaveBuilder::FormType(const std::string& form) {
  mForm = form;
  return *this;
}
WaveBuilder& WaveBuilder::Truncate(std::size_t size) {
  mTruncate = size;
  return *this;
}

Bytes WaveBuilder::Build() const {
  Bytes fmt;
  AppendU16(&fmt, mTag);
  AppendU16(&fmt, mChannels);
  AppendU32(&fmt, mRate);
  const std::uint16_t align =
      mAlign.value_or(static_cast<std::uint16_t>(mChannels * mBits / 8));
  // The byte rate follows the block align, overridden or not: by default 44100 x 4 = 176400.
  AppendU32(&fmt, mRate * align);
  AppendU16(&fmt, align);
  AppendU16(&fmt, mBits);
  if (mExtraCount) {
    AppendU16(&fmt, *mExtraCount);
    for (int i = 0; i < mExtraPresent; ++i) AppendU8(&fmt, 0xEE);
  }
  Bytes body(mForm.begin(), mForm.end());
  AppendBytes(&body, mBefore);
  body.insert(body.end(), {'f', 'm', 't', ' '});
  AppendU32(&body, mFmtSize.value_or(static_cast<std::uint32_t>(fmt.size())));
  AppendBytes(&body, fmt);
  if (fmt.size() % 2 != 0) AppendU8(&body, 0);
  if (mDataChunk) {
    body.insert(body.end(), {'d', 'a', 't', 'a'});
    AppendU32(&body, mDataSize.value_or(static_cast<std::uint32_t>(mData.size())));
    AppendBytes(&body, mData);
    if (mData.size() % 2 != 0) AppendU8(&body, 0);
  }
  Bytes out = {'R', 'I', 'F', 'F'};
  // Counts all that follows this field, so an empty default clip has 36 here and 44 bytes in
  // total. Truncation comes later and leaves the full size claimed.
  AppendU32(&out, static_cast<std::uint32_t>(body.size()));
  AppendBytes(&out, body);
  if (mTruncate && *mTruncate < out.size()) out.resize(*mTruncate);
  return out;
}

std::vector<std::int16_t> StereoRamp(int frames, int leftStart, int rightStart, int stepPerFrame) {
  std::vector<std::int16_t> samples;
  samples.reserve(2 * static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    // Clamping keeps a long ramp from wrapping to the other sign: from 32000 in steps of 500,
    // frame 2 would be 33000 and becomes 32767.
    samples.push_back(static_cast<std::int16_t>(std::clamp(leftStart + i * stepPerFrame, -32768, 32767)));
    samples.push_back(static_cast<std::int16_t>(std::clamp(rightStart + i * stepPerFrame, -32768, 32767)));
  }
  return samples;
}

Bytes MakeSilentMp3(int frames) {
  // Header: sync, MPEG-1, layer III, no CRC; 128 kbit/s, 44100 Hz, no
  // padding; mono. 144 x 128000 / 44100 = 417 bytes a frame. Zero side
  // information and main data decode to silence.
  constexpr std::size_t kFrameBytes = 417;
  Bytes out;
  for (int i = 0; i < frames; ++i) {
    const std::size_t start = out.size();
    // Four header bytes, then the resize fills the remaining 413 bytes of the frame with zeros.
    out.insert(out.end(), {0xFF, 0xFB, 0x90, 0xC0});
    out.resize(start + kFrameBytes, 0);
  }
  return out;
}

Bytes MakeOneNoteMidi(int ticks) {
  Bytes track;
  // Collects 7-bit groups from the lowest up and writes them in reverse, with the high bit on all
  // but the last: 96 becomes 60, 200 becomes 81 48 (hex). Four bytes hold 28 bits, so the value
  // must lie in 0..268435455.
  auto delta = [&](int value) {
    // Variable-length quantity.
    std::uint8_t bytes[4];
    int n = 0;
    bytes[n++] = static_cast<std::uint8_t>(value & 0x7F);
    while ((value >>= 7) != 0) bytes[n++] = static_cast<std::uint8_t>(0x80 | (value & 0x7F));
    while (n > 0) track.push_back(bytes[--n]);
  };
  delta(0);
  track.insert(track.end(), {0xC0, 0x00});  // program: acoustic grand piano
  delta(0);
  track.insert(track.end(), {0x90, 0x3C, 0x64});
  // The time between note-on and note-off is the length of the note.
  delta(ticks);
  track.insert(track.end(), {0x80, 0x3C, 0x40});
  delta(0);
  track.insert(track.end(), {0xFF, 0x2F, 0x00});
  Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
  out.insert(out.end(), {'M', 'T', 'r', 'k'});
  const std::uint32_t length = static_cast<std::uint32_t>(track.size());
  // MIDI lengths go most significant byte first. The track must be complete by now; with the
  // default ticks it has 15 bytes.
  out.insert(out.end(), {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                         static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  AppendBytes(&out, track);
  return out;
}

Bytes EmbeddedDataBytes(const EmbeddedDataPlan& plan) {
  Bytes stored = plan.clip;
  if (plan.compress) {
    // compressBound gives the worst-case size; compress2 then sets size to the bytes really used,
    // and the resize drops the rest.
    uLongf size = compressBound(static_cast<uLong>(plan.clip.size()));
    stored.assign(size, 0);
    compress2(stored.data(), &size, plan.clip.data(), static_cast<uLong>(plan.clip.size()), 9);
    stored.resize(size);
  }
  Bytes out;
  AppendU32(&out, plan.storedLengthField.value_or(static_cast<std::uint32_t>(stored.size())));
  AppendBytes(&out, stored);
  return out;
}

Bytes EmbeddedDataRecord(const EmbeddedDataPlan& plan) {
  RecordBuilder record;
  record.Record(20950).U8(plan.part2 ? 0x06 : 0x02);
  record.U8(0x00);  // no name stored, no dynamic properties
  record.U8(static_cast<std::uint8_t>(plan.kind)).Text(plan.name);
  // This is the size of the clip before compression, whereas EmbeddedDataBytes writes the stored
  // length.
  record.U32(plan.dataSizeField.value_or(static_cast<std::uint32_t>(plan.clip.size())));
  if (!plan.part2) record.Raw(EmbeddedDataBytes(plan));
  return record.End().Build();
}

}  // namespace kestrane::test
