/*
 * Checks an action that plays a sound, with a player that logs its calls instead of making any.
 * The action reaches that player through the embedded data, which is given the player before the
 * action takes the sound. Playback follows the root clock: a start made while the clock is stopped
 * waits until it runs, and stopping the clock pauses the sound without ending the action's playing
 * state. The other tests cover clamped volume and pan, the counts the sound keeps of its users,
 * and the two record layouts.
 */
#include "animation/PlaySoundAction.h"

#include "media/AudioPlayer.h"
#include "media/EmbeddedData.h"
#include "tests/animation/AnimationTestWorld.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// A player that writes down what it is told.
class RecordingPlayer final : public AudioPlayer {
 public:
  // Going through PlayAt gives both calls one log format, so a plain play shows as a play from 0.
  void Play(bool loop) override { PlayAt(0.0f, loop); }
  void PlayAt(float seconds, bool loop) override {
    std::ostringstream text;
    text << "Play(" << seconds << "," << loop << ")";
    log.push_back(text.str());
    playing = true;
  }
  void Stop() override {
    log.push_back("Stop");
    playing = false;
  }
  void Pause() override {
    log.push_back("Pause");
    playing = false;
  }
  void Resume(bool loop) override {
    log.push_back(std::string("Resume(") + (loop ? "1" : "0") + ")");
    playing = true;
  }
  bool IsPlaying() override { return playing; }
  void Rewind() override { log.push_back("Rewind"); }
  // Volume and pan are stored and not logged, so the expected call sequences need not mention
  // them.
  void SetVolume(float v) override { volume = v; }
  void SetPan(float p) override { pan = p; }
  void Update() override {}
  float GetDuration() override { return 2.5f; }
  int GetSampleRate() override { return 0; }
  std::int64_t GetFrameCount() override { return 0; }
  int GetChannelCount() override { return 0; }
  int GetBitsPerSample() override { return 0; }
  const std::uint8_t* GetData() override { return nullptr; }

  // Empties the log, so each call returns only what came since the last. A space follows every
  // entry, hence the trailing space in the expected strings.
  std::string take() {
    std::string joined;
    for (const std::string& entry : log) joined += entry + " ";
    log.clear();
    return joined;
  }

  std::vector<std::string> log;
  bool playing = false;
  // Both start values lie outside the ranges the action stores, 0 to 1 and -1 to 1, so a test can
  // tell that a value was really sent.
  float volume = -1.0f;
  float pan = -9.0f;
};

class PlaySoundActionTest : public testing::Test {
 protected:
  void SetUp() override {
    world.add(&data);
    world.add(&action);
    data.usePlayerForTesting(&player);
    action.SetSound(&data);
  }
  void TearDown() override {
    // The action releases the sound while the data still has its player; only then is the player
    // taken away.
    action.Detach();
    data.usePlayerForTesting(nullptr);
  }
  // The clock is switched before the action's hook is called by hand, so the action already finds
  // the new state when it reacts.
  void runClock(bool on) {
    (void)world.GetRootClock()->setRunning(on);
    if (on) {
      action.OnClockStarted();
    } else {
      action.OnClockStopped();
    }
  }

  TestWorld world;
  RecordingPlayer player;
  EmbeddedData data;
  PlaySoundAction action;
};

TEST_F(PlaySoundActionTest, FollowsTheRootClock) {
  runClock(false);
  action.setLoop(true);
  action.Start(0.25f);
  EXPECT_EQ(player.take(), "");
  EXPECT_TRUE(action.startPending());
  // The start happens with the clock, with the overshoot given then.
  runClock(true);
  EXPECT_EQ(player.take(), "Play(0.25,1) ");
  EXPECT_FALSE(action.startPending());
  EXPECT_FLOAT_EQ(player.volume, 1.0f);
  EXPECT_FLOAT_EQ(player.pan, 0.0f);
  // Stopping the clock pauses the sound; starting it resumes it.
  runClock(false);
  EXPECT_EQ(player.take(), "Pause ");
  // The action still counts as playing while paused, and the next clock start logs Resume rather
  // than a new Play.
  EXPECT_EQ(action.state(), PlaySoundAction::kStatePlaying);
  runClock(true);
  EXPECT_EQ(player.take(), "Resume(1) ");
  action.Stop();
  EXPECT_EQ(player.take(), "Stop ");
  // Only an interactive world loops.
  world.setInteractive(false);
  action.Start(0.0f);
  // The loop setting is still true from above; the 0 comes from the world no longer being
  // interactive.
  EXPECT_EQ(player.take(), "Play(0,0) ");
}

TEST_F(PlaySoundActionTest, PropertiesClampAndReachThePlayer) {
  struct Row {
    PropertyId id;
    float written;
    float stored;
  };
  const Row rows[] = {{kPropertySoundVolume, 1.5f, 1.0f}, {kPropertySoundVolume, -0.5f, 0.0f},
                      {kPropertySoundVolume, 0.5f, 0.5f}, {kPropertySoundPan, -2.0f, -1.0f},
                      {kPropertySoundPan, 3.0f, 1.0f},    {kPropertySoundPan, 0.25f, 0.25f}};
  // Nothing is started here, so the clamped value is seen to reach the player on the write itself:
  // 1.5 is stored and sent as 1.
  for (const Row& row : rows) {
    ASSERT_EQ(action.SetFloat(row.id, 0, row.written), kOk);
    EXPECT_FLOAT_EQ(action.GetFloat(row.id, 0), row.stored) << row.id << " " << row.written;
    EXPECT_FLOAT_EQ(row.id == kPropertySoundVolume ? player.volume : player.pan, row.stored);
  }
  EXPECT_FLOAT_EQ(action.GetDuration(), 2.5f);
  EXPECT_EQ(action.GetUsedObject(0), &data);
  EXPECT_FALSE(action.AcceptsEndBehaviour(3));
  EXPECT_TRUE(action.AcceptsEndBehaviour(6));
  // Writing false to the run switch stops it.
  runClock(true);
  (void)player.take();
  // No start came before this in the test, so the player is told to stop even when nothing plays.
  ASSERT_EQ(action.SetBool(kPropertyActionRun, 0, false), kOk);
  EXPECT_EQ(player.take(), "Stop ");
}

TEST_F(PlaySoundActionTest, AttachingAnotherSoundReleasesThePrevious) {
  EmbeddedData other;
  world.add(&other);
  // SetUp has already attached data. Both counts have to fall together when another sound takes
  // its place.
  EXPECT_EQ(data.userCount(), 1);
  EXPECT_EQ(data.readingActionCount(), 1);
  action.AttachSound(&other);
  EXPECT_EQ(data.userCount(), 0);
  EXPECT_EQ(data.readingActionCount(), 0);
  EXPECT_EQ(other.userCount(), 1);
  action.Detach();
  EXPECT_EQ(other.userCount(), 0);
  EXPECT_EQ(other.readingActionCount(), 0);
}

TEST_F(PlaySoundActionTest, RecordsOverTheVersionGates) {
  // 1.0.815: object body and loop only; newer: volume and pan too.
  Bytes old;
  appendEmptyObjectBody(&old);
  old.push_back(1);
  appendI32(&old, 1);  // the sound
  TestReader oldReader(old, 1, 0, 815);
  PlaySoundAction read;
  world.add(&read);
  ASSERT_EQ(read.ReadBody(oldReader.get()), kOk);
  ASSERT_EQ(read.ReadLinks(oldReader.get()), kOk);
  EXPECT_TRUE(read.loop());
  EXPECT_EQ(read.sound(), &data);

  Bytes fresh;
  appendEmptyObjectBody(&fresh);
  fresh.push_back(0);
  appendF32(&fresh, 1.5f);
  appendF32(&fresh, -2.0f);
  appendI32(&fresh, -1);  // no sound
  // One build above the old record's 815, so volume and pan now stand between the loop flag and
  // the sound.
  TestReader freshReader(fresh, 1, 0, 816);
  PlaySoundAction clamped;
  world.add(&clamped);
  ASSERT_EQ(clamped.ReadBody(freshReader.get()), kOk);
  ASSERT_EQ(clamped.ReadLinks(freshReader.get()), kOk);
  EXPECT_FLOAT_EQ(clamped.volume(), 1.0f);
  EXPECT_FLOAT_EQ(clamped.pan(), -1.0f);
  EXPECT_EQ(clamped.sound(), nullptr);
  auto writer = makeWriter(4, 5, 0);
  ASSERT_EQ(clamped.WriteBody(*writer), kOk);
  ASSERT_EQ(clamped.WriteLinks(*writer), kOk);
  Bytes expected{0x01, 0x00};  // the written object body carries the empty name
  expected.push_back(0);
  // What is written are the clamped 1 and -1, not the 1.5 and -2 that were read.
  appendF32(&expected, 1.0f);
  appendF32(&expected, -1.0f);
  appendI32(&expected, -1);
  EXPECT_EQ(writer->bytes(), expected);
  // Reading its links attached this action to data, so it lets go here; the other action has no
  // sound to release.
  read.Detach();
}

}  // namespace
}  // namespace kestrane::test
