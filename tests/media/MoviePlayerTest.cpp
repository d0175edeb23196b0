/*
 * Checks movie opening, timed playback, sound and the mapping of file names to kinds, mostly on
 * short clips encoded on the spot. Those clips show red early and blue late, so one pixel at the
 * centre tells which part of the movie the player is showing. Tests on the shared fixture replace
 * the monotonic clock with one they advance by hand in milliseconds, then call Task and Update so
 * that picture and sound catch up with it. The sound tests read the decoded track directly or let
 * a real device write it to a file. The streaming test swaps in a decoder whose loaded time the
 * test controls.
 */
#include "media/MoviePlayer.h"
#include "media/SoundDevice.h"
#include "platform/MonotonicClock.h"
#include "tests/media/SoundTestSupport.h"
#include "tests/support/KvsHostProcess.h"
#include "tests/support/MediaBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kestrane {
namespace {

// Stored as red, green, blue, while the player's frame is blue first; ExpectCentre does the swap.
// Each colour has a different dominant channel, so lossy coding cannot make one pass for the
// other.
constexpr std::uint8_t kRed[3] = {220, 30, 40};
constexpr std::uint8_t kBlue[3] = {20, 60, 200};

test::MovieRecipe Recipe(const char* container, const char* codec, int w, int h) {
  // 50 over 25 gives the 2 seconds that the duration checks expect. Times used for red stay at or
  // below 0.5 s and the time used for blue is 1.5 s, well away from the change.
  test::MovieRecipe recipe{container, codec, w, h, 50, 25, {}, {}};
  std::copy(kRed, kRed + 3, recipe.first);
  std::copy(kBlue, kBlue + 3, recipe.second);
  return recipe;
}

// The frame's pixel at the centre is the colour, BGR, within the codec's error.
void ExpectCentre(MoviePlayer& player, const std::uint8_t* rgb) {
  // A failed ASSERT leaves only this helper, so the calling test carries on after it.
  const std::uint8_t* bits = player.GetFrameBits();
  ASSERT_NE(bits, nullptr);
  // Rows are packed with no padding, three bytes to a pixel. For a 512 x 256 frame this is (128 *
  // 512 + 256) * 3 = 197376.
  const std::size_t at = (static_cast<std::size_t>(player.GetFrameHeight() / 2) *
                              player.GetFrameWidth() +
                          player.GetFrameWidth() / 2) *
                         3;
  EXPECT_NEAR(bits[at + 0], rgb[2], 12);
  EXPECT_NEAR(bits[at + 1], rgb[1], 12);
  EXPECT_NEAR(bits[at + 2], rgb[0], 12);
}

// The clock starts at 1000 rather than 0, and the expected times are all distances from the moment
// of Start, so the starting value must not show up in any result.
class MoviePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetMonotonicClock(&mClock); }
  // The clock is a member of the fixture, so the global pointer has to be cleared before the
  // fixture is destroyed. Players are locals of the test bodies and are already gone by then.
  void TearDown() override { platform::SetMonotonicClock(nullptr); }
  platform::ManualClock mClock{1000};
};

// Container and codec tell the builder what to encode; kind tells the player which demuxer to use
// on the result.
struct KindCase {
  const char* container;
  const char* codec;
  int kind;
};

TEST_F(MoviePlayerTest, EncodedMoviesOpenFromMemoryAtPowerOfTwoFrames) {
  for (const KindCase& c : {KindCase{"avi", "mpeg4", kMediaKindAvi},
                            KindCase{"mpeg", "mpeg1video", kMediaKindMpeg},
                            KindCase{"mov", "mjpeg", kMediaKindQuickTime}}) {
    SCOPED_TRACE(c.codec);
    const auto bytes = test::makeMovie(Recipe(c.container, c.codec, 320, 240));
    ASSERT_FALSE(bytes.empty());
    MoviePlayer player;
    ASSERT_EQ(player.OpenMemory(static_cast<std::int32_t>(bytes.size()), bytes.data(), c.kind),
              kOk);
    EXPECT_TRUE(player.HasFrame());
    EXPECT_TRUE(player.IsSelfTimed());
    EXPECT_EQ(player.GetWidth(), 320);
    EXPECT_EQ(player.GetHeight(), 240);
    // Frame sides are powers of two: 320 goes up to 512 and 240 to 256, while GetWidth and
    // GetHeight still give the movie's own size.
    EXPECT_EQ(player.GetFrameWidth(), 512);
    EXPECT_EQ(player.GetFrameHeight(), 256);
    EXPECT_NEAR(player.GetDuration(), 2.0f, 0.15f);  // MPEG estimates it
    ExpectCentre(player, kRed);
    // SetTime has to refresh the frame by itself, as neither Task nor Update is called here. The
    // jump back to 0.2 then covers seeking against the direction of decoding.
    player.SetTime(1.5f);
    ExpectCentre(player, kBlue);
    player.SetTime(0.2f);
    ExpectCentre(player, kRed);
    // The wrong demuxer does not open it.
    MoviePlayer other;
    const int wrong = c.kind == kMediaKindAvi ? kMediaKindQuickTime : kMediaKindAvi;
    EXPECT_EQ(other.OpenMemory(static_cast<std::int32_t>(bytes.size()), bytes.data(), wrong),
              kFailed);
  }
}

TEST_F(MoviePlayerTest, LargeMovieGetsTheLargestFrameAndFileOpens) {
  const auto bytes = test::makeMovie(Recipe("avi", "mpeg4", 1024, 768));
  ASSERT_FALSE(bytes.empty());
  char path[] = "/tmp/kestrane-movie-test-XXXXXX.avi";
  // mkstemps writes the unique name into path itself, hence the writable array; 4 is the length of
  // ".avi", which must stay at the end. The descriptor is closed because writeFile goes by name.
  const int fd = mkstemps(path, 4);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(test::writeFile(path, bytes));
  MoviePlayer player;
  ASSERT_EQ(player.OpenFile(path), kOk);
  // Each side stops at 512: 1024 and 768 are both reduced to it, so the frame is square although
  // the movie is not.
  EXPECT_EQ(player.GetFrameWidth(), 512);
  EXPECT_EQ(player.GetFrameHeight(), 512);
  ExpectCentre(player, kRed);
  std::remove(path);
  // The player still holds the first movie here, so this also checks that a failed open lets go of
  // the old movie and its frame.
  EXPECT_EQ(player.OpenFile("/nonexistent/movie.avi"), kFailed);
  EXPECT_FALSE(player.HasFrame());
  EXPECT_EQ(player.GetFrameBits(), nullptr);
}

TEST_F(MoviePlayerTest, PlaysOnItsClockThenLoopsOrStops) {
  const auto bytes = test::makeMovie(Recipe("avi", "mpeg4", 160, 120));
  MoviePlayer player;
  // Kind 6 is the one MediaKindOfName gives for an .avi name.
  ASSERT_EQ(player.OpenMemory(static_cast<std::int32_t>(bytes.size()), bytes.data(), 6), kOk);
  player.Start();
  EXPECT_TRUE(player.IsPlaying());
  mClock.Advance(500);
  EXPECT_NEAR(player.GetTime(), 0.5f, 1e-3);
  player.Task();
  player.Update();
  ExpectCentre(player, kRed);
  mClock.Advance(1000);
  // The serial is taken after the clock moves but before Task, so the change can only come from
  // Task decoding the frame for 1.5 s.
  const std::uint32_t serial = player.GetFrameSerial();
  player.Task();
  EXPECT_NE(player.GetFrameSerial(), serial);
  ExpectCentre(player, kBlue);
  // Pausing keeps the time.
  player.Pause();
  // Five seconds would run well past the 2 s movie if paused time counted; the time stays at 0.5 +
  // 1.0 = 1.5.
  mClock.Advance(5000);
  EXPECT_NEAR(player.GetTime(), 1.5f, 1e-3);
  player.Resume();
  // Past the end without loop: stops.
  mClock.Advance(1000);
  // 1.5 s at the pause plus 1.0 s since Resume makes 2.5, beyond the 2 s end.
  player.Task();
  player.Update();
  EXPECT_FALSE(player.IsPlaying());
  // With loop: back to the start, still playing.
  player.SetLoop(true);
  player.SetTime(0.0f);
  player.Start();
  mClock.Advance(2500);
  player.Task();
  player.Update();
  EXPECT_TRUE(player.IsPlaying());
  // The clock is 2.5 s past Start, yet the time is 0.0 and not 0.5: a loop begins afresh and drops
  // the overshoot.
  EXPECT_NEAR(player.GetTime(), 0.0f, 1e-3);
  ExpectCentre(player, kRed);
}

TEST_F(MoviePlayerTest, TimeRulesAndRefusals) {
  const auto bytes = test::makeMovie(Recipe("avi", "mpeg4", 64, 48));
  MoviePlayer player;
  EXPECT_EQ(player.GetTime(), 0.0f);
  player.SetTime(1.0f);  // without a movie: nothing
  ASSERT_EQ(player.OpenMemory(static_cast<std::int32_t>(bytes.size()), bytes.data(), 6), kOk);
  // Times are held between 0 and the duration. NaN needs its own row because it compares false
  // with both limits.
  for (const auto& [in, out] : {std::pair{std::nanf(""), 0.0f}, std::pair{-3.0f, 0.0f},
                                std::pair{1.25f, 1.25f}, std::pair{99.0f, player.GetDuration()}}) {
    player.SetTime(in);
    EXPECT_NEAR(player.GetTime(), out, 1e-4) << in;
  }
  player.SetVolume(0.5f);
  EXPECT_EQ(player.GetVolume(), 128);
  EXPECT_EQ(player.OpenUrl("http://example.com/a.mov"), kFailed);
  // Kinds outside 5..9 open nothing; junk bytes fail.
  EXPECT_EQ(player.OpenMemory(static_cast<std::int32_t>(bytes.size()), bytes.data(), 3), kOk);
  EXPECT_FALSE(player.HasFrame());
  // The bytes begin like an AVI file and the rest are zero, so a look at the first four letters is
  // not enough to accept them.
  const std::uint8_t junk[64] = {'R', 'I', 'F', 'F'};
  EXPECT_EQ(player.OpenMemory(64, junk, 6), kFailed);
  EXPECT_EQ(player.OpenMemory(0, junk, 6), kFailed);
}

// --- the sound track ------------------------------------------------------------------------

test::MovieRecipe ToneRecipe(const char* container, const char* codec) {
  test::MovieRecipe recipe = Recipe(container, codec, 64, 48);
  // Setting the tone is what gives the movie a sound track; clips from plain Recipe open with
  // soundTrack() null.
  recipe.toneHz = 440;
  return recipe;
}

TEST_F(MoviePlayerTest, SoundTrackFollowsTheMovieClock) {
  for (const KindCase& c : {KindCase{"avi", "mpeg4", kMediaKindAvi},
                            KindCase{"mpeg", "mpeg1video", kMediaKindMpeg},
                            KindCase{"mov", "mjpeg", kMediaKindQuickTime}}) {
    SCOPED_TRACE(c.container);
    const auto bytes = test::makeMovie(ToneRecipe(c.container, c.codec));
    ASSERT_FALSE(bytes.empty());
    MoviePlayer player;  // no device: the track keeps time silently
    ASSERT_EQ(player.OpenMemory(static_cast<std::int32_t>(bytes.size()), bytes.data(), c.kind),
              kOk);
    ASSERT_NE(player.soundTrack(), nullptr);
    EXPECT_FALSE(player.soundTrack()->IsPlaying());
    player.Start();
    EXPECT_TRUE(player.soundTrack()->IsPlaying());
    mClock.Advance(500);
    player.Task();
    EXPECT_NEAR(player.soundTime(), 0.5, 0.01);
    // A pause holds the track, a new time moves it.
    player.Pause();
    EXPECT_FALSE(player.soundTrack()->IsPlaying());
    mClock.Advance(3000);
    // Set while paused: the 3 s that passed are ignored and the track must resume from 1.25,
    // reaching 1.45 after another 200 ms.
    player.SetTime(1.25f);
    player.Resume();
    EXPECT_TRUE(player.soundTrack()->IsPlaying());
    EXPECT_NEAR(player.soundTime(), 1.25, 0.01);
    mClock.Advance(200);
    player.Task();
    EXPECT_NEAR(player.soundTime(), 1.45, 0.01);
    // Volume reaches the track.
    player.SetVolume(0.5f);
    EXPECT_EQ(player.soundTrack()->volumeStep(), 128);
    // Looping starts the track again with the pictures.
    player.SetLoop(true);
    // 1.45 + 1.0 = 2.45 is past the end, so picture and track both go back to 0.
    mClock.Advance(1000);
    player.Task();
    player.Update();
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_NEAR(player.soundTime(), 0.0, 0.01);
    player.Stop();
    EXPECT_FALSE(player.soundTrack()->IsPlaying());
  }
}

TEST_F(MoviePlayerTest, SoundTrackThatFallsBehindIsPutBackInStep) {
  const auto bytes = test::makeMovie(ToneRecipe("avi", "mpeg4"));
  MoviePlayer player;
  ASSERT_EQ(player.OpenMemory(static_cast<std::int32_t>(bytes.size()), bytes.data(), 6), kOk);
  ASSERT_NE(player.soundTrack(), nullptr);
  player.Start();
  // A stall longer than the decoded frames held ahead: the track ran dry and
  // lags the clock until the next task puts it back.
  mClock.Advance(1200);
  // The clock jumps 1.2 s in one step with no Task between, still short of the 2 s end, so the
  // track has to be corrected and not stopped or looped.
  player.Task();
  EXPECT_NEAR(player.soundTime(), player.GetTime(), MoviePlayer::kSoundDrift);
  EXPECT_TRUE(player.soundTrack()->IsPlaying());
}

TEST_F(MoviePlayerTest, SilentMoviesHaveNoTrack) {
  const auto bytes = test::makeMovie(Recipe("avi", "mpeg4", 64, 48));
  MoviePlayer player;
  ASSERT_EQ(player.OpenMemory(static_cast<std::int32_t>(bytes.size()), bytes.data(), 6), kOk);
  EXPECT_EQ(player.soundTrack(), nullptr);
  // A sound track alone is no movie.
  const auto track = test::makeMovie(ToneRecipe("avi", "mpeg4"));
  // The same bytes are opened twice with different kinds, which shows that the null comes from the
  // kind and not from the data.
  EXPECT_EQ(platform::OpenMovieSoundTrack(track.data(), track.size(), kMediaKindFlash), nullptr);
  EXPECT_NE(platform::OpenMovieSoundTrack(track.data(), track.size(), kMediaKindAvi), nullptr);
}

TEST(MovieSoundTrackTest, DecodesTheToneAtTheMixerRateAndSeeks) {
  const auto bytes = test::makeMovie(ToneRecipe("avi", "mpeg4"));
  auto track = platform::OpenMovieSoundTrack(bytes.data(), bytes.size(), kMediaKindAvi);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->rate(), 44100u);
  EXPECT_NEAR(track->duration(), 2.0, 0.05);
  // Room for 3 s of stereo, counted in samples, while read takes and returns frames. Asking for
  // more than the movie holds makes the returned count its whole length.
  std::vector<std::int16_t> all(2 * 44100 * 3);
  const std::size_t frames = track->read(all.data(), 44100 * 3);
  // 2 s resampled, and the builder's last packet of 1024 source samples.
  EXPECT_GE(frames, 88200u);
  // 88200 is 2 s at 44100. The allowance lets 1024 source samples double when resampled, plus 64
  // frames of slack.
  EXPECT_LE(frames, 88200u + 2048u + 64u);
  // Both channels carry the mono tone; 440 Hz crosses zero 880 times a second.
  int crossings = 0;
  int peak = 0;
  // Covers one second and starts at 1 because each step compares the left sample with the one
  // before it.
  for (std::size_t i = 1; i < 44100; ++i) {
    EXPECT_EQ(all[2 * i], all[2 * i + 1]);
    if ((all[2 * i - 2] < 0) != (all[2 * i] < 0)) ++crossings;
    peak = std::max(peak, std::abs(static_cast<int>(all[2 * i])));
  }
  EXPECT_NEAR(crossings, 880, 6);
  EXPECT_NEAR(peak, 12000, 600);
  // A seek lands on the sample (within two): the sine's phase at 1.5 s is
  // that of the start.
  ASSERT_TRUE(track->seek(1.5));
  std::vector<std::int16_t> after(2 * 1000);
  ASSERT_EQ(track->read(after.data(), 1000), 1000u);
  // 1.5 s is 660 whole cycles of 440 Hz. Near a zero crossing the sine moves about 750 a sample at
  // peak 12000, so two samples of error come to about 1500, just under the limit.
  for (int i = 0; i < 1000; i += 50) EXPECT_NEAR(after[2 * i], all[2 * i], 1600) << i;
  ASSERT_TRUE(track->rewind());
  ASSERT_EQ(track->read(after.data(), 1000), 1000u);
  EXPECT_NEAR(after[200], all[200], 1600);
}

TEST(MovieSoundDiskTest, SoundTrackReachesTheDiskDriversFile) {
  const auto bytes = test::makeMovie(ToneRecipe("avi", "mpeg4"));
  ASSERT_FALSE(bytes.empty());
  const std::string file = test::scratchFolder() + "/movie-sound.raw";
  std::vector<std::int16_t> samples;
  {
    // The scope comes first so that the device opens on the disk driver. The block ends before the
    // file is read, by which time player, device and driver scope are all gone.
    test::AudioDriverScope driver("disk", file);
    SoundDevice device;
    ASSERT_EQ(device.Open(0x51), kOk);
    ASSERT_TRUE(device.hasOutput());
    MoviePlayer player;
    // The device is set before the movie is opened; opening then registers the track as the
    // device's one client, and Close takes it off again.
    player.setSoundDevice(&device);
    ASSERT_EQ(player.OpenMemory(static_cast<std::int32_t>(bytes.size()), bytes.data(), 6), kOk);
    ASSERT_NE(player.soundTrack(), nullptr);
    EXPECT_EQ(device.clientCount(), 1);
    player.Start();
    // This test runs in real time, without the manual clock, because the device consumes sound at
    // its own pace.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < end) {
      player.Task();
      player.Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    player.Close();
    EXPECT_EQ(device.clientCount(), 0);
    device.Close();
  }
  samples = test::readDiskAudio(file);
  const long first = test::firstSoundingFrame(samples);
  ASSERT_GE(first, 0);
  int peak = 0;
  for (const std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_NEAR(peak, 12000, 800);
}

// --- streaming ----------------------------------------------------------------------------

// A movie backend whose bytes arrive over time: one colour everywhere, and
// frames only as far as what has arrived.
class ArrivingMovie final : public platform::MovieDecoder {
 public:
  // Keeps a pointer, not a value, so the test can let more of the movie arrive by changing its own
  // variable, which must outlive the decoder.
  explicit ArrivingMovie(double* loaded) : mLoaded(loaded) {}
  int GetWidth() const override { return 200; }
  int GetHeight() const override { return 100; }
  double GetDuration() const override { return 4.0; }
  double GetLoadedTime() const override { return *mLoaded; }
  bool SetOutput(int width, int height, std::uint8_t* bits) override {
    mSize = static_cast<std::size_t>(width) * height * 3;
    mOut = bits;
    return true;
  }
  bool DecodeTo(double seconds) override {
    // A refusal leaves the output untouched, so the last picture stays in the buffer.
    if (seconds > *mLoaded) return false;
    std::fill_n(mOut, mSize, std::uint8_t{90});
    return true;
  }
  void Seek(double) override {}
  // Never reports the end, so the stop at the close of the test has to come from the 4 s duration.
  bool AtEnd() const override { return false; }

 private:
  double* mLoaded;
  std::size_t mSize = 0;
  std::uint8_t* mOut = nullptr;
};

TEST_F(MoviePlayerTest, PlaybackAheadOfWhatArrivedShowsBuffering) {
  double loaded = 1.0;
  MoviePlayer player;
  ASSERT_EQ(player.OpenDecoder(std::make_unique<ArrivingMovie>(&loaded), nullptr), kOk);
  ASSERT_EQ(player.GetFrameWidth(), 256);
  ASSERT_EQ(player.GetFrameHeight(), 128);
  player.Start();
  mClock.Advance(600);
  player.Task();
  player.Update();
  EXPECT_NEAR(player.GetTime(), 0.6f, 1e-3);
  // This pointer is used to the end of the test, which relies on the player drawing into the same
  // buffer throughout.
  const std::uint8_t* bits = player.GetFrameBits();
  EXPECT_EQ(bits[0], 90);
  // Past what has arrived: back to its end, "Buffering..." near the foot.
  mClock.Advance(900);
  const std::uint32_t serial = player.GetFrameSerial();
  // The clock stands at 1.5 s but only 1.0 s has arrived, so the player falls back to 1.0 and
  // keeps playing.
  player.Task();
  player.Update();
  EXPECT_NE(player.GetFrameSerial(), serial);
  EXPECT_NEAR(player.GetTime(), 1.0f, 1e-3);
  EXPECT_TRUE(player.IsPlaying());
  int yellow = 0;
  int black = 0;
  int lowestInk = 1000;
  int highestInk = -1;
  for (int row = 0; row < 128; ++row) {
    for (int x = 0; x < 256; ++x) {
      const std::uint8_t* p = bits + (static_cast<std::size_t>(row) * 256 + x) * 3;
      // Yellow in blue, green, red order. The decoder fills every byte with 90, so yellow and
      // black pixels can only come from the message.
      if (p[0] == 0 && p[1] == 255 && p[2] == 255) {
        ++yellow;
        lowestInk = std::min(lowestInk, row);
        highestInk = std::max(highestInk, row);
        EXPECT_GE(x, 256 / 2 - 50);
      } else if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
        ++black;
      }
    }
  }
  // Also guards the row checks below, which would pass on their starting values if no ink were
  // found.
  EXPECT_GT(yellow, 20);
  EXPECT_GT(black, yellow);
  // Rows run bottom first: the text sits within 25 rows of the foot.
  EXPECT_GE(lowestInk, 0);
  EXPECT_LE(highestInk, 24);
  // Once everything has arrived the movie plays on and ends.
  loaded = 4.0;
  // Time runs on from the 1.0 it was held at, not from the clock's 1.5, so half a second more
  // gives 1.5.
  mClock.Advance(500);
  player.Update();
  player.Task();
  EXPECT_NEAR(player.GetTime(), 1.5f, 1e-3);
  EXPECT_EQ(bits[0], 90);
  mClock.Advance(3000);
  player.Update();
  EXPECT_FALSE(player.IsPlaying());
}

// --- regression: a header that asks for 1.5 GiB --------------------------------------------

// The largest single allocation made, seen through the sanitizers' hooks in
// the builds that have them.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*onMalloc)(const volatile void*, std::size_t),
    void (*onFree)(const volatile void*)) __attribute__((weak));

// Atomic because the hook runs on whichever thread allocates.
std::atomic<std::size_t> sLargestAllocation{0};

void noteAllocation(const volatile void*, std::size_t size) {
  std::size_t seen = sLargestAllocation.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so a larger value stored by another thread ends the loop. With
  // 10 seen and a size of 50, a rival 80 makes the exchange fail and stays.
  while (size > seen && !sLargestAllocation.compare_exchange_weak(seen, size)) {
  }
}
void noteFree(const volatile void*) {}

bool allocationsWatched() {
  // The hook function is a weak symbol, null in builds without a sanitizer, so its address is
  // tested before the call. The static makes the installation happen once.
  static const bool sWatched = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                               __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree) != 0;
  return sWatched;
}

TEST(MovieRegressionTest, AviChunkAskingForOneAndAHalfGiBFailsWithinTheCap) {
  const auto bytes = test::makeAviAskingForOneAndAHalfGiB();
  ASSERT_FALSE(bytes.empty());
  const bool watched = allocationsWatched();
  // Reset after the hooks are in, so that only allocations from here on count, including those of
  // the sound track opener below.
  sLargestAllocation = 0;
  MoviePlayer player;
  EXPECT_EQ(player.OpenMemory(static_cast<std::int32_t>(bytes.size()), bytes.data(), kMediaKindAvi),
            kFailed);
  EXPECT_FALSE(player.HasFrame());
  EXPECT_EQ(platform::OpenMovieSoundTrack(bytes.data(), bytes.size(), kMediaKindAvi), nullptr);
  if (watched) {
    // 256 shifted by 20 is 268435456 bytes, about a sixth of what the header asks for.
    EXPECT_LE(sLargestAllocation.load(), std::size_t{256} << 20);
  }
}

TEST(MediaKindTest, WholeExtensionsInAnyCase) {
  struct Row {
    const char* name;
    int kind;
  };
  // "f.mp" and "f.mpe" are cut short and "g.movie" runs on past "mov", so matching by prefix in
  // either direction would fail. Missing, empty and null names give 0.
  for (const Row& row : {Row{"a.mov", 5}, Row{"A.MOV", 5}, Row{"x/b.avi", 6}, Row{"c.mpg", 7},
                         Row{"c.MPEG", 7}, Row{"d.swf", 8}, Row{"e.Gif", 9}, Row{"f.m", 0},
                         Row{"f.mp", 0}, Row{"f.mpe", 0}, Row{"g.movie", 0}, Row{"noext", 0},
                         Row{"", 0}, Row{nullptr, 0}}) {
    EXPECT_EQ(MediaKindOfName(row.name), row.kind) << (row.name ? row.name : "null");
  }
}

}  // namespace
}  // namespace kestrane
