/*
 * Checks ParseWave on RIFF/WAVE images that WaveBuilder puts together in memory. A table of cases
 * feeds one parameterised test, which compares the result code and the count of whole frames and
 * makes sure that the returned sample range lies inside the input. The table fixes which faults
 * give which code, and which wrong sizes are tolerated by cutting the data short.
 */
#include "platform/WaveData.h"

#include "tests/support/SoundClipBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane::test {
namespace {

using platform::ParseWave;
using platform::WaveImage;

struct WaveCase {
  std::string name;
  Bytes bytes;
  int expected;
  std::uint64_t frames = 0;  // for kWaveOk
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const WaveCase& c, std::ostream* os) { *os << c.name; }

// Four stereo frames of 16-bit samples take 4 bytes each, 16 bytes in all.
const std::vector<std::int16_t> kFourFrames = StereoRamp(4, 100, -100, 1);

std::vector<WaveCase> waveCases() {
  // In DataCutToWholeFrames, 44 is the size of the headers before the samples (12 for RIFF, 24 for
  // fmt, 8 for data). That leaves 15 of 16 sample bytes, so three frames count and 3 bytes are
  // dropped. NoWholeFrame has less than one frame and is unreadable, not an empty wave. Three
  // channels, 24 bits or a zero rate give kWaveFailed, while a block align of 0 or 3 gives
  // kWaveBadFormat.
  return {
      {"StereoPcm16", WaveBuilder().Samples(kFourFrames).Build(), platform::kWaveOk, 4},
      {"MonoPcm8", WaveBuilder().Channels(1).Bits(8).Samples({0, 256, 512}).Build(),
       platform::kWaveOk, 3},
      {"ChunkBeforeFmtWithPadByte",
       WaveBuilder().ChunkBefore("LIST", Bytes{1, 2, 3}).Samples(kFourFrames).Build(),
       platform::kWaveOk, 4},
      {"DataCutToBytesPresent",
       WaveBuilder().Samples(kFourFrames).DataSizeField(0x7FFFFFF0).Build(), platform::kWaveOk, 4},
      {"DataCutToWholeFrames",
       WaveBuilder().Samples(kFourFrames).Truncate(44 + 4 * 4 - 1).Build(), platform::kWaveOk, 3},
      {"Empty", Bytes{}, platform::kWaveUnreadable},
      {"NoWholeFrame", WaveBuilder().RawData(Bytes{1, 2, 3}).Build(), platform::kWaveUnreadable},
      {"NotRiff", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, platform::kWaveBadFormat},
      {"NotWave", WaveBuilder().FormType("AVI ").Build(), platform::kWaveBadFormat},
      {"ShortHeader", Bytes{'R', 'I', 'F', 'F'}, platform::kWaveBadFormat},
      {"FloatTag3", WaveBuilder().FormatTag(3).ExtraBytes(0, 0).Bits(32).Samples(kFourFrames).Build(),
       platform::kWaveBadFormat},
      {"ExtraCountPastFmt", WaveBuilder().FormatTag(2).ExtraBytes(40, 2).Samples(kFourFrames).Build(),
       platform::kWaveBadFormat},
      {"FmtShorterThan16", WaveBuilder().FmtSizeField(14).Samples(kFourFrames).Build(),
       platform::kWaveBadFormat},
      {"FmtPastTheEnd", WaveBuilder().NoDataChunk().FmtSizeField(400).Build(), platform::kWaveBadFormat},
      {"BlockAlignZero", WaveBuilder().BlockAlign(0).Samples(kFourFrames).Build(),
       platform::kWaveBadFormat},
      {"BlockAlignWrong", WaveBuilder().BlockAlign(3).Samples(kFourFrames).Build(),
       platform::kWaveBadFormat},
      {"ThreeChannels", WaveBuilder().Channels(3).Samples(kFourFrames).Build(), platform::kWaveFailed},
      {"ZeroChannels", WaveBuilder().Channels(0).BlockAlign(0).Build(), platform::kWaveBadFormat},
      {"TwentyFourBits", WaveBuilder().Bits(24).Samples(kFourFrames).Build(), platform::kWaveFailed},
      {"RateZero", WaveBuilder().Rate(0).Samples(kFourFrames).Build(), platform::kWaveFailed},
      {"NoDataChunk", WaveBuilder().NoDataChunk().Build(), platform::kWaveFailed},
  };
}

class WaveDataTest : public testing::TestWithParam<WaveCase> {};

TEST_P(WaveDataTest, AnswersTheCodeAndWholeFrames) {
  const WaveCase& c = GetParam();
  WaveImage image;
  EXPECT_EQ(ParseWave(c.bytes.data(), c.bytes.size(), &image), c.expected);
  // A failed parse must leave a frame count of 0 and, checked further down, a null data pointer.
  EXPECT_EQ(image.frameCount, c.expected == platform::kWaveOk ? c.frames : 0u);
  if (c.expected == platform::kWaveOk) {
    // The samples are answered in place, inside the image.
    EXPECT_GE(image.data, c.bytes.data());
    EXPECT_LE(image.data + image.dataSize, c.bytes.data() + c.bytes.size());
    // The size covers whole frames only: with 15 sample bytes present it is 12.
    EXPECT_EQ(image.dataSize, c.frames * image.format.blockAlign);
  } else {
    EXPECT_EQ(image.data, nullptr);
  }
}

// The case name becomes part of the test name, so names in the table must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Images, WaveDataTest, testing::ValuesIn(waveCases()),
                         [](const auto& info) { return info.param.name; });

TEST(WaveDataFormatTest, ReadsTheFormatFields) {
  // Mono with 16-bit samples makes 2 bytes a frame, hence a block align of 2 and five frames from
  // five samples.
  const Bytes bytes = WaveBuilder().Channels(1).Rate(22050).Samples({1, 2, 3, 4, 5}).Build();
  WaveImage image;
  ASSERT_EQ(ParseWave(bytes.data(), bytes.size(), &image), platform::kWaveOk);
  EXPECT_EQ(image.format.channels, 1);
  EXPECT_EQ(image.format.samplesPerSecond, 22050u);
  EXPECT_EQ(image.format.bitsPerSample, 16);
  EXPECT_EQ(image.format.blockAlign, 2);
  EXPECT_EQ(image.frameCount, 5u);
}

}  // namespace
}  // namespace kestrane::test
