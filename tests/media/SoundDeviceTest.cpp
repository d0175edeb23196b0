/*
 * Tests a sound device and its players with and without an audio output. With SDL's disk driver
 * the mixed sound goes to a raw file, which the tests read back as interleaved 16-bit stereo and
 * compare with the clip. With an unknown driver name the device still opens but has no output, and
 * playback positions follow a manual clock. The driver has to be chosen before the device opens,
 * and the finished file is read after the device is closed.
 */
#include "media/SoundDevice.h"

#include "media/DirectSoundPlayer.h"
#include "platform/MonotonicClock.h"
#include "tests/media/SoundTestSupport.h"
#include "tests/support/KvsHostProcess.h"
#include "tests/support/SoundClipBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace kestrane::test {
namespace {

// No real window is behind this; the device only has to be given a handle other than 0.
constexpr WindowHandle kWindow = 0x51;
constexpr int kClipFrames = 2205;  // 50 ms at the device rate
// More than half of 32767, so two players at full volume must overflow 16 bits.
constexpr int kLeftStart = 20000;
constexpr int kRightStart = -12000;

// The left side climbs from 20000 to 22204 and the right from -12000 to -9796, one step per frame.
// Each value thus identifies its frame and side, and none is 0, so silence marks the clip's ends.
Bytes deviceRateClip() {
  return WaveBuilder().Samples(StereoRamp(kClipFrames, kLeftStart, kRightStart, 1)).Build();
}

bool waitUntil(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look after the deadline, in case the condition came true during the final sleep.
  return done();
}

// --- through the disk driver ------------------------------------------------------------

struct MixCase {
  std::string name;
  float volume;
  float pan;
  double left;   // expected gain of the left samples
  double right;  // and of the right ones
  // More than one player turns the test into a check of saturation, and the gains are then not
  // compared.
  int players = 1;
};

void PrintTo(const MixCase& c, std::ostream* os) { *os << c.name; }

class DiskMixTest : public testing::TestWithParam<MixCase> {};

TEST_P(DiskMixTest, ClipReachesTheFileScaledByTheGains) {
  const MixCase& c = GetParam();
  // Each case writes a file of its own, so no case reads another's output.
  const std::string file = scratchFolder() + "/mix-" + c.name + ".raw";
  std::vector<std::int16_t> samples;
  {
    // Declared before the device, so the driver choice is still in place when the device is
    // destroyed.
    AudioDriverScope driver("disk", file);
    SoundDevice device;
    ASSERT_EQ(device.Open(kWindow), kOk);
    ASSERT_TRUE(device.hasOutput());
    const Bytes clip = deviceRateClip();
    std::vector<DirectSoundPlayer*> players;
    for (int i = 0; i < c.players; ++i) {
      DirectSoundPlayer* player = device.CreatePlayer(clip.data(), clip.size());
      ASSERT_NE(player, nullptr);
      player->SetVolume(c.volume);
      player->SetPan(c.pan);
      players.push_back(player);
    }
    {
      // One lock around both starts puts them into the same callback (SDL's
      // device lock is recursive).
      platform::SoundOutputLock lock(*device.output());
      // The lock's block ends right after the starts, because the audio callback needs the same
      // lock to make progress during the wait below.
      for (DirectSoundPlayer* player : players) player->Play(false);
    }
    EXPECT_TRUE(waitUntil([&] {
      for (DirectSoundPlayer* player : players) {
        if (player->IsPlaying()) return false;
      }
      return true;
    }, 5.0));
    for (DirectSoundPlayer* player : players) device.DestroyPlayer(player);
    device.Close();
    samples = readDiskAudio(file);
  }
  // The driver may write silence before the clip begins, so positions count from the first
  // sounding frame; -1 means there is none. Frame f occupies samples 2f and 2f + 1.
  const long first = firstSoundingFrame(samples);
  ASSERT_GE(first, 0);
  ASSERT_GE(samples.size(), static_cast<std::size_t>(2 * (first + kClipFrames)));
  if (c.players > 1) {
    // The sums saturate.
    EXPECT_EQ(samples[2 * (first + 100)], 32767);
    return;
  }
  // The stride of 97 checks 23 frames across the clip. At half volume, frame 97 should be 20097 *
  // 0.1 = 2009.7 on the left, and the tolerance of 1.5 covers rounding.
  for (int i = 0; i < kClipFrames; i += 97) {
    const long at = 2 * (first + i);
    EXPECT_NEAR(samples[at], (kLeftStart + i) * c.left, 1.5) << "frame " << i;
    EXPECT_NEAR(samples[at + 1], (kRightStart + i) * c.right, 1.5) << "frame " << i;
  }
  // Nothing after the clip.
  for (std::size_t i = 2 * (first + kClipFrames); i < samples.size(); ++i) ASSERT_EQ(samples[i], 0);
}

// Gains are attenuations in decibels: volume 0.5 is -20 dB, a factor of 0.1, and a full pan takes
// 40 dB off the opposite side, a factor of 0.01. Panning half right lowers only the left.
INSTANTIATE_TEST_SUITE_P(Gains, DiskMixTest,
                         testing::Values(MixCase{"Unity", 1.0f, 0.0f, 1.0, 1.0},
                                         MixCase{"VolumeHalf", 0.5f, 0.0f, 0.1, 0.1},
                                         MixCase{"PanLeft", 1.0f, -1.0f, 1.0, 0.01},
                                         MixCase{"PanHalfRight", 1.0f, 0.5f, 0.1, 1.0},
                                         MixCase{"TwoPlayersSaturate", 1.0f, 0.0f, 1.0, 1.0, 2}),
                         [](const auto& info) { return info.param.name; });

TEST(DiskDeviceTest, PlayAtTheLastFrameDoesNothing) {
  const std::string file = scratchFolder() + "/last-frame.raw";
  std::vector<std::int16_t> samples;
  {
    AudioDriverScope driver("disk", file);
    SoundDevice device;
    ASSERT_EQ(device.Open(kWindow), kOk);
    const Bytes clip = deviceRateClip();
    DirectSoundPlayer* player = device.CreatePlayer(clip.data(), clip.size());
    ASSERT_NE(player, nullptr);
    // Frame 2204 is the last of the 2205, and starting there already counts as the end; 1 s lies
    // far beyond the 50 ms clip.
    player->PlayAt(static_cast<float>(kClipFrames - 1) / 44100.0f, false);
    EXPECT_FALSE(player->IsPlaying());
    player->PlayAt(1.0f, false);
    EXPECT_FALSE(player->IsPlaying());
    // Longer than the whole clip, so a player that had started by mistake would show up in the
    // file.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    device.DestroyPlayer(player);
    device.Close();
    samples = readDiskAudio(file);
  }
  EXPECT_EQ(firstSoundingFrame(samples), -1);
}

TEST(DiskDeviceTest, LoopingClipWraps) {
  const std::string file = scratchFolder() + "/loop.raw";
  std::vector<std::int16_t> samples;
  {
    AudioDriverScope driver("disk", file);
    SoundDevice device;
    ASSERT_EQ(device.Open(kWindow), kOk);
    const Bytes clip = deviceRateClip();
    DirectSoundPlayer* player = device.CreatePlayer(clip.data(), clip.size());
    ASSERT_NE(player, nullptr);
    player->Play(true);
    // Until the file holds two whole rounds after the first sound (the
    // driver writes in real time, so a busy machine only makes this slower).
    EXPECT_TRUE(waitUntil([&] {
      const std::vector<std::int16_t> sofar = readDiskAudio(file);
      const long first = firstSoundingFrame(sofar);
      // Two rounds and one more frame, 4411 in all, because the comparison below reaches as far as
      // the first frame of the third round.
      return first >= 0 && sofar.size() >= static_cast<std::size_t>(2 * (first + 2 * kClipFrames + 1));
    }, 10.0));
    EXPECT_TRUE(player->IsPlaying());
    device.DestroyPlayer(player);
    device.Close();
    samples = readDiskAudio(file);
  }
  const long first = firstSoundingFrame(samples);
  ASSERT_GE(first, 0);
  ASSERT_GE(samples.size(), static_cast<std::size_t>(2 * (first + 2 * kClipFrames + 1)));
  // The stride of 441 divides 2205 evenly, so the last step compares the start of the third round
  // with that of the second.
  for (int i = 0; i <= kClipFrames; i += 441) {
    EXPECT_EQ(samples[2 * (first + kClipFrames + i)], samples[2 * (first + i)]) << "frame " << i;
  }
  EXPECT_EQ(samples[2 * (first + kClipFrames)], kLeftStart);
}

// --- without an output ------------------------------------------------------------------

class SilentDeviceTest : public testing::Test {
 protected:
  void SetUp() override { platform::SetMonotonicClock(&clock); }
  // Runs before the fixture's members are destroyed, so the process-wide pointer never refers to a
  // dead clock.
  void TearDown() override { platform::SetMonotonicClock(nullptr); }

  platform::ManualClock clock{5000};
  AudioDriverScope driver{"no-such-driver"};
};

TEST_F(SilentDeviceTest, ClipLoadsAnswersItsDurationAndStopsAfterIt) {
  SoundDevice device;
  ASSERT_EQ(device.Open(kWindow), kOk);
  EXPECT_FALSE(device.hasOutput());
  // 11025 mono frames at 22050 per second last exactly half a second.
  const Bytes clip = WaveBuilder().Channels(1).Rate(22050).Samples(std::vector<std::int16_t>(11025, 3)).Build();
  DirectSoundPlayer* player = device.CreatePlayer(clip.data(), clip.size());
  ASSERT_NE(player, nullptr);
  EXPECT_FLOAT_EQ(player->GetDuration(), 0.5f);
  EXPECT_EQ(player->GetSampleRate(), 22050);
  EXPECT_EQ(player->GetFrameCount(), 11025);
  EXPECT_EQ(player->GetChannelCount(), 1);
  EXPECT_EQ(player->GetBitsPerSample(), 16);
  player->Play(false);
  EXPECT_TRUE(player->IsPlaying());
  // 250 ms * 22.05 frames per ms is 5512.5; the later 260 ms bring the total to 510 ms, just past
  // the end.
  clock.Advance(250);
  EXPECT_TRUE(player->IsPlaying());
  EXPECT_NEAR(static_cast<double>(player->currentFrame()), 5512.0, 2.0);
  clock.Advance(260);
  EXPECT_FALSE(player->IsPlaying());
  // Played again, it starts from the beginning.
  player->Play(false);
  clock.Advance(100);
  EXPECT_NEAR(static_cast<double>(player->currentFrame()), 2205.0, 2.0);
  player->Pause();
  // Paused time must not count: the position stays at the 2205 frames reached after 100 ms.
  clock.Advance(1000);
  EXPECT_NEAR(static_cast<double>(player->currentFrame()), 2205.0, 2.0);
  player->Resume(false);
  EXPECT_TRUE(player->IsPlaying());
  player->Rewind();
  EXPECT_EQ(player->currentFrame(), 0u);
  device.DestroyPlayer(player);
}

TEST_F(SilentDeviceTest, OpenNeedsAWindowAndBadImagesMakeNoPlayer) {
  SoundDevice device;
  EXPECT_EQ(device.Open(0), kFailed);
  EXPECT_FALSE(device.isOpen());
  const Bytes clip = deviceRateClip();
  EXPECT_EQ(device.CreatePlayer(clip.data(), clip.size()), nullptr);  // closed
  ASSERT_EQ(device.Open(kWindow), kOk);
  // Format tag 3 is floating-point WAVE data, which is refused here.
  const Bytes floatWave = WaveBuilder().FormatTag(3).ExtraBytes(0, 0).Bits(32).Samples({1, 2}).Build();
  EXPECT_EQ(device.CreatePlayer(floatWave.data(), floatWave.size()), nullptr);
  // A player loaded directly shows the reasons apart: kFailed for a good clip without a device,
  // kReadFailed for a bad image with one. Neither attempt leaves a client registered.
  DirectSoundPlayer loose;
  EXPECT_EQ(loose.Load(clip.data(), clip.size(), nullptr), kFailed);
  EXPECT_EQ(loose.Load(floatWave.data(), floatWave.size(), &device), kReadFailed);
  EXPECT_EQ(device.clientCount(), 0);
}

TEST_F(SilentDeviceTest, VolumeAndPanAreHundredthsOfADecibel) {
  SoundDevice device;
  ASSERT_EQ(device.Open(kWindow), kOk);
  const Bytes clip = deviceRateClip();
  DirectSoundPlayer* player = device.CreatePlayer(clip.data(), clip.size());
  ASSERT_NE(player, nullptr);
  struct Row {
    float in;
    int volume;
    int pan;
  };
  // Volume maps 0..1 to -4000..0 and pan maps -1..1 to -4000..4000, so 0.5 gives -2000 and 2000.
  // Values outside are clamped first; NaN becomes silence for volume and the centre for pan.
  for (const Row& row : {Row{0.5f, -2000, 2000}, Row{0.0f, -4000, 0}, Row{1.0f, 0, 4000},
                         Row{-3.0f, -4000, -4000}, Row{7.0f, 0, 4000},
                         Row{std::nanf(""), -4000, 0}}) {
    player->SetVolume(row.in);
    player->SetPan(row.in);
    EXPECT_EQ(player->volumeHundredths(), row.volume) << row.in;
    EXPECT_EQ(player->panHundredths(), row.pan) << row.in;
  }
  player->SetPan(-1.0f);
  EXPECT_EQ(player->panHundredths(), -4000);
  // Negative and NaN times are ignored.
  player->PlayAt(-1.0f, false);
  player->PlayAt(std::nanf(""), false);
  EXPECT_FALSE(player->IsPlaying());
  device.DestroyPlayer(player);
}

TEST_F(SilentDeviceTest, ClosingTheDeviceFirstLetsItsPlayersGo) {
  // Held by pointer so that the device can be destroyed while its player still exists.
  auto device = std::make_unique<SoundDevice>();
  ASSERT_EQ(device->Open(kWindow), kOk);
  const Bytes clip = deviceRateClip();
  DirectSoundPlayer* player = device->CreatePlayer(clip.data(), clip.size());
  ASSERT_NE(player, nullptr);
  player->Play(true);
  EXPECT_EQ(device->clientCount(), 1);
  device.reset();
  EXPECT_EQ(player->device(), nullptr);
  EXPECT_FALSE(player->IsPlaying());
  player->Play(false);  // harmless now
  player->Close();
  // Destroying the device detaches its players but does not delete them, and with no device left
  // to call DestroyPlayer on, the test frees this one itself.
  delete player;
}

}  // namespace
}  // namespace kestrane::test
