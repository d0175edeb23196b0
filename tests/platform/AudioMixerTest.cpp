/*
 * Mixes small hand-made voices and compares the output sample by sample with sums that can be done
 * on paper. A voice either points at a whole clip in memory or drains a ring that a producer
 * fills, and the mixer moves its position and clears its playing flag as frames go out. Voices are
 * added by pointer, so the mixer's progress is read straight from the test's own objects. The last
 * test puts a mixer behind the silent output, where the clock and not a device decides how many
 * frames pass.
 */
#include "platform/SoundOutput.h"

#include "platform/MonotonicClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kestrane::platform {
namespace {

std::vector<std::uint8_t> pcm16(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// The voice points into the bytes without copying them, so they must outlive it. The frame count
// divides by the bytes of one frame: 12 bytes of 16-bit stereo are 12 / (2 * 16 / 8) = 3 frames.
MixerVoice staticVoice(const std::vector<std::uint8_t>& bytes, int channels, int bits) {
  MixerVoice v;
  v.samples = bytes.data();
  v.channels = channels;
  v.bits = bits;
  v.frameCount = bytes.size() / static_cast<std::size_t>(channels * bits / 8);
  v.playing = true;
  return v;
}

std::vector<std::int16_t> mixFrames(AudioMixer& mixer, std::size_t frames) {
  // The filler makes a sample that mix leaves untouched visible, so silence has to be written as
  // zeros.
  std::vector<std::int16_t> out(2 * frames, 12345);
  mixer.mix(out.data(), frames);
  return out;
}

TEST(AudioMixerTest, StereoClipAtTheDeviceRateReachesTheOutputAndEnds) {
  const auto bytes = pcm16({100, -100, 200, -200, 300, -300});
  MixerVoice v = staticVoice(bytes, 2, 16);
  AudioMixer mixer;
  ASSERT_TRUE(mixer.add(&v));
  // A voice already held is refused; mixed twice it would sound twice as loud and run at double
  // speed.
  EXPECT_FALSE(mixer.add(&v));
  const auto out = mixFrames(mixer, 5);
  EXPECT_EQ(out, (std::vector<std::int16_t>{100, -100, 200, -200, 300, -300, 0, 0, 0, 0}));
  EXPECT_FALSE(v.playing);
  EXPECT_TRUE(v.ended);
  EXPECT_EQ(v.position, 0u);  // back to the start for the next play
}

TEST(AudioMixerTest, MonoAndEightBitSamplesGoToBothSides) {
  const auto mono = pcm16({1000, 2000});
  const std::vector<std::uint8_t> eight = {128 + 1, 128 - 2};
  MixerVoice a = staticVoice(mono, 1, 16);
  MixerVoice b = staticVoice(eight, 1, 8);
  AudioMixer mixer;
  mixer.add(&a);
  mixer.add(&b);
  const auto out = mixFrames(mixer, 2);
  // Eight-bit samples are unsigned around 128 and are scaled by 256. So 129 gives 256 and 126
  // gives -512, which makes the sums 1000 + 256 = 1256 and 2000 - 512 = 1488.
  EXPECT_EQ(out, (std::vector<std::int16_t>{1256, 1256, 1488, 1488}));
}

TEST(AudioMixerTest, GainsScaleAndSumsSaturate) {
  const auto loud = pcm16({30000, -30000, 30000, -30000});
  MixerVoice a = staticVoice(loud, 2, 16);
  MixerVoice b = staticVoice(loud, 2, 16);
  MixerVoice c = staticVoice(loud, 2, 16);
  c.gainLeft = kUnityGain / 10;
  c.gainRight = 0;
  AudioMixer mixer;
  mixer.add(&a);
  mixer.add(&b);
  auto out = mixFrames(mixer, 1);
  // Two voices sum to 60000 and -60000, which would wrap round in 16 bits and must stop at the
  // limits instead.
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -32768);
  // Without this the two loud voices would still be in the sum, and the gain of the third could
  // not be measured.
  mixer.clear();
  mixer.add(&c);
  out = mixFrames(mixer, 1);
  // A tenth of 30000; the division of the unity gain may round, hence the tolerance of one.
  EXPECT_NEAR(out[0], 3000, 1);
  EXPECT_EQ(out[1], 0);
}

TEST(AudioMixerTest, LoopingClipWrapsAndStopsOnlyWhenTold) {
  const auto bytes = pcm16({1, 1, 2, 2, 3, 3});
  MixerVoice v = staticVoice(bytes, 2, 16);
  v.looping = true;
  AudioMixer mixer;
  mixer.add(&v);
  const auto out = mixFrames(mixer, 7);
  EXPECT_EQ(out, (std::vector<std::int16_t>{1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 3, 1, 1}));
  EXPECT_TRUE(v.playing);
  // The upper 32 bits of a position are the frame and the lower 32 its fraction. Seven frames over
  // a clip of three are two full turns and one more, so frame 1 comes next.
  EXPECT_EQ(v.position >> 32, 1u);
}

TEST(AudioMixerTest, HalfRateClipHoldsEachFrameTwice) {
  const auto bytes = pcm16({10, 10, 20, 20});
  MixerVoice v = staticVoice(bytes, 2, 16);
  // The step is what the position gains for each output frame, here half a clip frame. Positions
  // 0, 0.5, 1 and 1.5 read frames 0, 0, 1 and 1, without blending, and the fifth frame is past the
  // end.
  v.step = MixerStepFor(kMixRate / 2);
  AudioMixer mixer;
  mixer.add(&v);
  const auto out = mixFrames(mixer, 5);
  EXPECT_EQ(out, (std::vector<std::int16_t>{10, 10, 10, 10, 20, 20, 20, 20, 0, 0}));
}

TEST(AudioMixerTest, StreamVoiceDrainsItsRingAndEndsAfterTheInput) {
  std::vector<std::int16_t> ring(8, 0);
  MixerVoice v;
  v.ring = ring.data();
  v.ringFrames = 4;
  v.playing = true;
  // Frames 3, 4, 5 (the ring wraps after slot 3).
  ring[6] = 3;
  ring[7] = -3;
  ring[0] = 4;
  ring[1] = -4;
  ring[2] = 5;
  ring[3] = -5;
  // Read and write are running counts, not slots. Their difference, 6 - 3, is the number of frames
  // waiting, and a count modulo 4 gives the slot: 3, 0 and 1.
  v.ringRead = 3;
  v.ringWrite = 6;
  AudioMixer mixer;
  mixer.add(&v);
  auto out = mixFrames(mixer, 4);
  EXPECT_EQ(out, (std::vector<std::int16_t>{3, -3, 4, -4, 5, -5, 0, 0}));
  EXPECT_TRUE(v.playing);  // an underrun stays silent and goes on
  // An empty ring ends the voice once the producer has said that no more will come.
  v.inputEnded = true;
  out = mixFrames(mixer, 1);
  EXPECT_FALSE(v.playing);
  EXPECT_TRUE(v.ended);
}

TEST(AudioMixerTest, AdvanceMovesVoicesAsMixingWould) {
  const auto bytes = pcm16(std::vector<std::int16_t>(2 * 100, 7));
  MixerVoice once = staticVoice(bytes, 2, 16);
  MixerVoice looping = staticVoice(bytes, 2, 16);
  looping.looping = true;
  AudioMixer mixer;
  mixer.add(&once);
  mixer.add(&looping);
  mixer.advance(60);
  EXPECT_EQ(once.position >> 32, 60u);
  // 120 frames in all over a clip of 100: the single voice has ended, and the looping one stands
  // at 120 - 100 = 20.
  mixer.advance(60);
  EXPECT_FALSE(once.playing);
  EXPECT_TRUE(looping.playing);
  EXPECT_EQ(looping.position >> 32, 20u);
  // Hours at once cost no more than a frame.
  mixer.advance(44100ull * 3600 * 24);
  EXPECT_TRUE(looping.playing);
}

TEST(AudioMixerTest, RemovedVoiceIsNoLongerRead) {
  const auto bytes = pcm16({5, 5});
  MixerVoice v = staticVoice(bytes, 2, 16);
  AudioMixer mixer;
  mixer.add(&v);
  // The mixer keeps the pointer until it is removed, so a voice that dies before its mixer has to
  // be taken out first.
  mixer.remove(&v);
  EXPECT_FALSE(mixer.holds(&v));
  EXPECT_EQ(mixFrames(mixer, 1), (std::vector<std::int16_t>{0, 0}));
}

TEST(AudioMixerTest, MixerRefusesVoicesPastItsCapacity) {
  std::vector<MixerVoice> voices(AudioMixer::kMaxVoices + 1);
  AudioMixer mixer;
  // These voices are not playing, yet each takes a place: capacity counts the voices held, not
  // those heard.
  for (int i = 0; i < AudioMixer::kMaxVoices; ++i) EXPECT_TRUE(mixer.add(&voices[i]));
  EXPECT_FALSE(mixer.add(&voices.back()));
}

TEST(SoundOutputSilentTest, KeepsTimeOnTheInstalledClock) {
  ManualClock clock(1000);
  SetMonotonicClock(&clock);
  {
    const auto bytes = pcm16(std::vector<std::int16_t>(2 * 4410, 1));  // 0.1 s
    MixerVoice v = staticVoice(bytes, 2, 16);
    SoundOutputSilent output;
    EXPECT_FALSE(output.hasOutput());
    output.mixer().add(&v);
    clock.Advance(50);
    output.keepTime();
    // 50 ms at 44100 Hz are 2205 frames. The next step goes to 101 ms, just past the clip's 100,
    // so that it has surely ended.
    EXPECT_EQ(v.position >> 32, 2205u);
    clock.Advance(51);
    output.keepTime();
    EXPECT_FALSE(v.playing);
  }
  // The output is gone by the end of the block, so nothing that keeps time is left when the local
  // clock is taken out.
  SetMonotonicClock(nullptr);
}

}  // namespace
}  // namespace kestrane::platform
