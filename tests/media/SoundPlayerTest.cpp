/*
 * Plays short generated clips through SoundPlayer with no device and checks when playback ends,
 * restarts or refuses to begin. The fixture installs a manual clock, so time passes when a test
 * advances it and seconds of sound cost no real waiting. The player learns of the passed time in
 * Update, so each step is an Advance followed by an Update. Two of the tests skip the player and
 * open MIDI decoders directly, which obliges them to start and end the decoders themselves.
 */
#include "media/SoundPlayer.h"

#include "platform/AudioDecoder.h"
#include "platform/MonotonicClock.h"
#include "tests/media/SoundTestSupport.h"
#include "tests/support/SoundClipBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kestrane::test {
namespace {

// A player without a device plays into a silent output of its own, which
// keeps time on the installed clock.
class SoundPlayerTest : public testing::Test {
 protected:
  void SetUp() override { platform::SetMonotonicClock(&clock); }
  void TearDown() override {
    platform::SetMonotonicClock(nullptr);
    // The test body's players and decoders are gone by now, so a start without its matching end
    // shows up here, whichever test caused it.
    EXPECT_EQ(platform::audioDecoderStarts(), 0);
  }

  // Runs frames of 50 ms, each with its Update, until the player stops;
  // answers the seconds that took (or the limit).
  double playOut(SoundPlayer& player, double limit) {
    // The answer counts whole frames, so it can exceed the true length by up to 0.05 s. The limit
    // ends the loop for a player that goes on playing, and the answer is then about the limit.
    double elapsed = 0.0;
    while (player.IsPlaying() && elapsed < limit) {
      clock.Advance(50);
      elapsed += 0.05;
      player.Update();
    }
    return elapsed;
  }

  platform::ManualClock clock{100};
};

TEST_F(SoundPlayerTest, SilentMp3FramesPlayAndEnd) {
  const Bytes mp3 = MakeSilentMp3(20);  // 20 x 1152 samples: 0.52 s
  SoundPlayer player(nullptr);
  ASSERT_EQ(player.Load(mp3.data(), mp3.size(), kSoundKindMp3), kOk);
  EXPECT_TRUE(player.hasClip());
  // An MP3 clip reports no duration, rate or sample data even though it is loaded and playable;
  // hasClip is what tells it from an empty player.
  EXPECT_FLOAT_EQ(player.GetDuration(), 0.0f);
  EXPECT_EQ(player.GetSampleRate(), 0);
  EXPECT_EQ(player.GetData(), nullptr);
  player.Play(false);
  EXPECT_TRUE(player.IsPlaying());
  const double took = playOut(player, 5.0);
  // 20 x 1152 = 23040 samples at 44100 Hz need eleven frames of 50 ms, 0.55 s, which sits inside
  // this loose window.
  EXPECT_GT(took, 0.35);
  EXPECT_LT(took, 0.8);
  EXPECT_FALSE(player.IsPlaying());
  player.Close();
}

TEST_F(SoundPlayerTest, MidiNoteRendersSound) {
  // The inner block destroys the decoder before EndAudioDecoders runs.
  ASSERT_EQ(platform::StartAudioDecoders(), platform::kDecodersOk);
  {
    const Bytes midi = MakeOneNoteMidi();
    auto decoder = platform::OpenMidiDecoder(midi.data(), midi.size());
    ASSERT_NE(decoder, nullptr);
    std::vector<std::int16_t> frames(2 * 8192);
    ASSERT_EQ(decoder->read(frames.data(), 8192), 8192u);
    long peak = 0;
    // labs works in long, so a sample of -32768 has a magnitude that fits.
    for (std::int16_t s : frames) peak = std::max<long>(peak, std::labs(s));
    EXPECT_GT(peak, 500);
    // The note lasts 0.5 s; the player ends once its voices have died away.
    std::size_t total = 8192;
    // A read shorter than asked marks the end. The cap of 200 blocks, about 37 s of sound, keeps a
    // decoder that does not end from hanging the test.
    for (int i = 0; i < 200; ++i) {
      const std::size_t got = decoder->read(frames.data(), 8192);
      total += got;
      if (got < 8192) break;
    }
    // At 44100 frames a second, 22050 is the note's own 0.5 s and the upper bound is 6 s, so the
    // release must add something but has to finish.
    EXPECT_GT(total, 22050u);
    EXPECT_LT(total, 6u * 44100u);
  }
  platform::EndAudioDecoders();
}

// FluidSynth's reader spun for minutes on a file whose track chunk was
// misnamed and followed by a chunk running past the end; only well-formed
// files reach it.
TEST_F(SoundPlayerTest, MalformedMidiFilesAreRefused) {
  ASSERT_EQ(platform::StartAudioDecoders(), platform::kDecodersOk);
  const Bytes good = MakeOneNoteMidi();
  // The unchanged file must open first; otherwise the refusals below could have a cause other than
  // the changed byte.
  ASSERT_NE(platform::OpenMidiDecoder(good.data(), good.size()), nullptr);
  struct Case {
    const char* name;
    std::size_t at;  // the byte changed, or the size cut to when value < 0
    int value;
  };
  // In the MIDI layout the header chunk fills bytes 0 to 13: byte 7 is the low byte of its length
  // and byte 11 the low byte of the track count. The track's tag is bytes 14 to 17 and its length
  // bytes 18 to 21, so 0x7f at 20 claims at least 32512 bytes.
  const Case cases[] = {
      {"misnamed track chunk", 17, '+'},
      {"header shorter than six", 7, 5},
      {"no tracks named", 11, 0},
      {"two tracks named, one there", 11, 2},
      {"track longer than the file", 20, 0x7f},
      {"data byte with its top bit", 27, 0xbc},
      {"truncated in the last event", good.size() - 1, -1},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so one change cannot mask another.
    Bytes bad = good;
    if (c.value < 0) {
      bad.resize(c.at);
    } else {
      bad[c.at] = static_cast<std::uint8_t>(c.value);
    }
    EXPECT_EQ(platform::OpenMidiDecoder(bad.data(), bad.size()), nullptr) << c.name;
  }
  Bytes trailing = good;
  // Read as a chunk, this is a four-byte tag, a length of 0xffffffff and a single byte of data.
  trailing.insert(trailing.end(), {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00});
  EXPECT_EQ(platform::OpenMidiDecoder(trailing.data(), trailing.size()), nullptr) << "a chunk past the end";
  platform::EndAudioDecoders();
}

TEST_F(SoundPlayerTest, LoopingMidiRestartsAfterUpdate) {
  const Bytes midi = MakeOneNoteMidi();
  SoundPlayer player(nullptr);
  ASSERT_EQ(player.Load(midi.data(), midi.size(), kSoundKindMidi), kOk);
  player.Play(true);
  std::uint64_t highest = 0;
  bool restarted = false;
  // 160 frames are 8 s, longer than the 6 s within which the same note must end when decoded once.
  for (int i = 0; i < 160 && !restarted; ++i) {
    clock.Advance(50);
    player.Update();
    EXPECT_TRUE(player.IsPlaying()) << "frame " << i;
    const std::uint64_t played = player.framesPlayed();
    // The played count grows within one pass, so a reading below the highest so far means that the
    // clip began again.
    if (played < highest) restarted = true;
    highest = std::max(highest, played);
  }
  EXPECT_TRUE(restarted);
  EXPECT_TRUE(player.loop());
  player.Stop();
  // Stop clears the loop flag as well as the playing state.
  EXPECT_FALSE(player.loop());
  EXPECT_FALSE(player.IsPlaying());
  player.Close();
}

TEST_F(SoundPlayerTest, WaveClipKeepsTimeAndPlayAtMovesIt) {
  const Bytes wave = WaveBuilder().Samples(StereoRamp(44100, 0, 0, 0)).Build();  // 1 s
  SoundPlayer player(nullptr);
  ASSERT_EQ(player.Load(wave.data(), wave.size(), kSoundKindWave), kOk);
  player.PlayAt(0.75f, false);
  EXPECT_TRUE(player.IsPlaying());
  const double took = playOut(player, 5.0);
  // PlayAt takes seconds: starting at 0.75 of a 1 s clip leaves 0.25 s, five frames. The tolerance
  // is one frame and a little rounding.
  EXPECT_NEAR(took, 0.25, 0.051);
  // A negative or NaN time is ignored and starts nothing.
  player.PlayAt(-1.0f, false);
  player.PlayAt(std::nanf(""), false);
  EXPECT_FALSE(player.IsPlaying());
  player.Close();
}

TEST_F(SoundPlayerTest, SilentClipCatchesUpAfterAStall) {
  const Bytes wave = WaveBuilder().Samples(StereoRamp(3 * 44100, 0, 0, 0)).Build();  // 3 s
  SoundPlayer player(nullptr);
  ASSERT_EQ(player.Load(wave.data(), wave.size(), kSoundKindWave), kOk);
  player.Play(false);
  // Two seconds without a frame: far more than the ring holds.
  clock.Advance(2000);
  // This one Update has to account for the whole 2000 ms. If it moved on by no more than a ring's
  // worth, the rest of the clip would take well over the 1 s expected below.
  player.Update();
  EXPECT_TRUE(player.IsPlaying());
  const double took = playOut(player, 5.0);
  EXPECT_NEAR(took, 1.0, 0.1);
  player.Close();
}

TEST_F(SoundPlayerTest, PlayerThatHoldsNothingIsNotPlaying) {
  const Bytes junk = {'n', 'o', 't', ' ', 'a', ' ', 'c', 'l', 'i', 'p'};
  for (int kind : {kSoundKindWave, kSoundKindMp3, kSoundKindMidi}) {
    SoundPlayer player(nullptr);
    EXPECT_EQ(player.Load(junk.data(), junk.size(), kind), kFailed) << kind;
    EXPECT_FALSE(player.hasClip());
    // Play and Update are called after the failed load on purpose: they must leave the player
    // stopped.
    player.Play(true);
    player.Update();
    EXPECT_FALSE(player.IsPlaying()) << kind;
  }
  // Another kind opens nothing and answers success.
  SoundPlayer other(nullptr);
  EXPECT_EQ(other.Load(junk.data(), junk.size(), 9), kOk);
  EXPECT_FALSE(other.IsPlaying());
}

TEST_F(SoundPlayerTest, VolumeAndPanAreClampedSteps) {
  const Bytes wave = WaveBuilder().Samples(StereoRamp(100, 0, 0, 0)).Build();
  SoundPlayer player(nullptr);
  ASSERT_EQ(player.Load(wave.data(), wave.size(), kSoundKindWave), kOk);
  struct Row {
    float in;
    int volume;
    int pan;
  };
  // Volume is the input times 256, held to 0..256, and pan the input times 128, held to -128..128.
  // So -2 would give -512 and -256, and becomes 0 and -128. NaN compares false with both bounds,
  // so it needs its own answer, 0 for both.
  for (const Row& row : {Row{0.5f, 128, 64}, Row{1.0f, 256, 128}, Row{-2.0f, 0, -128},
                         Row{40000.0f, 256, 128}, Row{std::nanf(""), 0, 0}}) {
    player.SetVolume(row.in);
    player.SetPan(row.in);
    EXPECT_EQ(player.volumeStep(), row.volume) << row.in;
    EXPECT_EQ(player.panStep(), row.pan) << row.in;
  }
}

TEST_F(SoundPlayerTest, DecoderStartsAreCountedPerLoad) {
  const Bytes wave = WaveBuilder().Samples(StereoRamp(10, 0, 0, 0)).Build();
  {
    // Each loaded player holds one decoder start. Loading a again gives one back and takes one, so
    // the count stays at 2. Neither player is closed by hand, so the final 0 depends on their
    // destructors.
    SoundPlayer a(nullptr);
    SoundPlayer b(nullptr);
    ASSERT_EQ(a.Load(wave.data(), wave.size(), kSoundKindWave), kOk);
    ASSERT_EQ(b.Load(wave.data(), wave.size(), kSoundKindWave), kOk);
    EXPECT_EQ(platform::audioDecoderStarts(), 2);
    // A second load closes the first clip.
    ASSERT_EQ(a.Load(wave.data(), wave.size(), kSoundKindWave), kOk);
    EXPECT_EQ(platform::audioDecoderStarts(), 2);
  }
  EXPECT_EQ(platform::audioDecoderStarts(), 0);
}

}  // namespace
}  // namespace kestrane::test
