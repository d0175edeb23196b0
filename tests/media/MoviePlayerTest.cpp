#include "media/MoviePlayer.h"
#include "platform/MonotonicClock.h"
#include "tests/support/MediaBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kestrane {
namespace {

constexpr std::uint8_t kRed[3] = {220, 30, 40};
constexpr std::uint8_t kBlue[3] = {20, 60, 200};

test::MovieSpec Spec(const char* container, const char* codec, int w, int h) {
  test::MovieSpec spec{container, codec, w, h, 50, 25, {}, {}};
  std::copy(kRed, kRed + 3, spec.first);
  std::copy(kBlue, kBlue + 3, spec.second);
  return spec;
}

// The frame's pixel at the centre is the colour, BGR, within the codec's error.
void ExpectCentre(MoviePlayer& player, const std::uint8_t* rgb) {
  const std::uint8_t* bits = player.GetFrameBits();
  ASSERT_NE(bits, nullptr);
  const std::size_t at = (static_cast<std::size_t>(player.GetFrameHeight() / 2) *
                              player.GetFrameWidth() +
                          player.GetFrameWidth() / 2) *
                         3;
  EXPECT_NEAR(bits[at + 0], rgb[2], 12);
  EXPECT_NEAR(bits[at + 1], rgb[1], 12);
  EXPECT_NEAR(bits[at + 2], rgb[0], 12);
}

class MoviePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetMonotonicClock(&mClock); }
  void TearDown() override { platform::SetMonotonicClock(nullptr); }
  platform::ManualClock mClock{1000};
};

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
    const auto bytes = test::makeMovie(Spec(c.container, c.codec, 320, 240));
    ASSERT_FALSE(bytes.empty());
    MoviePlayer player;
    ASSERT_EQ(player.OpenMemory(static_cast<std::int32_t>(bytes.size()), bytes.data(), c.kind),
              kOk);
    EXPECT_TRUE(player.HasFrame());
    EXPECT_TRUE(player.IsSelfTimed());
    EXPECT_EQ(player.GetWidth(), 320);
    EXPECT_EQ(player.GetHeight(), 240);
    EXPECT_EQ(player.GetFrameWidth(), 512);
    EXPECT_EQ(player.GetFrameHeight(), 256);
    EXPECT_NEAR(player.GetDuration(), 2.0f, 0.15f);  // MPEG estimates it
    ExpectCentre(player, kRed);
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
  const auto bytes = test::makeMovie(Spec("avi", "mpeg4", 1024, 768));
  ASSERT_FALSE(bytes.empty());
  char path[] = "/tmp/kestrane-movie-test-XXXXXX.avi";
  const int fd = mkstemps(path, 4);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(test::writeFile(path, bytes));
  MoviePlayer player;
  ASSERT_EQ(player.OpenFile(path), kOk);
  EXPECT_EQ(player.GetFrameWidth(), 512);
  EXPECT_EQ(player.GetFrameHeight(), 512);
  ExpectCentre(player, kRed);
  std::remove(path);
  EXPECT_EQ(player.OpenFile("/nonexistent/movie.avi"), kFailed);
  EXPECT_FALSE(player.HasFrame());
  EXPECT_EQ(player.GetFrameBits(), nullptr);
}

TEST_F(MoviePlayerTest, PlaysOnItsClockThenLoopsOrStops) {
  const auto bytes = test::makeMovie(Spec("avi", "mpeg4", 160, 120));
  MoviePlayer player;
  ASSERT_EQ(player.OpenMemory(static_cast<std::int32_t>(bytes.size()), bytes.data(), 6), kOk);
  player.Start();
  EXPECT_TRUE(player.IsPlaying());
  mClock.Advance(500);
  EXPECT_NEAR(player.GetTime(), 0.5f, 1e-3);
  player.Task();
  player.Update();
  ExpectCentre(player, kRed);
  mClock.Advance(1000);
  const std::uint32_t serial = player.GetFrameSerial();
  player.Task();
  EXPECT_NE(player.GetFrameSerial(), serial);
  ExpectCentre(player, kBlue);
  // Pausing keeps the time.
  player.Pause();
  mClock.Advance(5000);
  EXPECT_NEAR(player.GetTime(), 1.5f, 1e-3);
  player.Resume();
  // Past the end without loop: stops.
  mClock.Advance(1000);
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
  EXPECT_NEAR(player.GetTime(), 0.0f, 1e-3);
  ExpectCentre(player, kRed);
}

TEST_F(MoviePlayerTest, TimeRulesAndRefusals) {
  const auto bytes = test::makeMovie(Spec("avi", "mpeg4", 64, 48));
  MoviePlayer player;
  EXPECT_EQ(player.GetTime(), 0.0f);
  player.SetTime(1.0f);  // without a movie: nothing
  ASSERT_EQ(player.OpenMemory(static_cast<std::int32_t>(bytes.size()), bytes.data(), 6), kOk);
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
  const std::uint8_t junk[64] = {'R', 'I', 'F', 'F'};
  EXPECT_EQ(player.OpenMemory(64, junk, 6), kFailed);
  EXPECT_EQ(player.OpenMemory(0, junk, 6), kFailed);
}

TEST(MediaKindTest, WholeExtensionsInAnyCase) {
  struct Row {
    const char* name;
    int kind;
  };
  for (const Row& row : {Row{"a.mov", 5}, Row{"A.MOV", 5}, Row{"x/b.avi", 6}, Row{"c.mpg", 7},
                         Row{"c.MPEG", 7}, Row{"d.swf", 8}, Row{"e.Gif", 9}, Row{"f.m", 0},
                         Row{"f.mp", 0}, Row{"f.mpe", 0}, Row{"g.movie", 0}, Row{"noext", 0},
                         Row{"", 0}, Row{nullptr, 0}}) {
    EXPECT_EQ(MediaKindOfName(row.name), row.kind) << (row.name ? row.name : "null");
  }
}

}  // namespace
}  // namespace kestrane
