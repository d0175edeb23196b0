/*
 * Checks how the process-wide player hands out universes, shares sound devices between them and
 * suspends their engine clocks. The player outlives the single test, so whatever a test creates or
 * acquires it must also destroy or release, and the fixture confirms after each test that the
 * counts are back at zero. Creating a universe with a window can take a reference on that window's
 * device, and destroying the universe gives the reference back. Shared-mode universes are kept and
 * counted apart from the others.
 */
#include "world/GlobalPlayer.h"

#include "tests/world/WorldTestObjects.h"
#include "world/Universe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane::test {
namespace {

constexpr WindowHandle kWindowA = 0x1000;
constexpr WindowHandle kWindowB = 0x2000;

class GlobalPlayerTest : public testing::Test {
 protected:
  void TearDown() override {
    // Every test hands back what it took from the process-wide player.
    EXPECT_EQ(player.universeCount(), 0);
    EXPECT_EQ(player.sharedUniverseCount(), 0);
    EXPECT_EQ(player.soundDeviceCount(), 0);
  }

  GlobalPlayer& player = GlobalPlayer::GetStaticInstance();
};

TEST_F(GlobalPlayerTest, TheStaticInstanceExistsFromTheStart) {
  EXPECT_EQ(GlobalPlayer::GetInstance(), &player);
  EXPECT_FALSE(player.HasSharedModeUniverses());
}

TEST_F(GlobalPlayerTest, TwoUniversesInOneWindowShareOneSoundDevice) {
  // The arguments are shared mode, no-real-time mode and the window. The window decides which
  // device is used, so three universes in two windows need two devices.
  Universe* first = player.CreateUniverse(false, false, kWindowA);
  Universe* second = player.CreateUniverse(false, false, kWindowA);
  Universe* elsewhere = player.CreateUniverse(false, false, kWindowB);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  SoundDevice* device = first->GetSoundDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(second->GetSoundDevice(), device);
  EXPECT_NE(elsewhere->GetSoundDevice(), device);
  EXPECT_TRUE(device->isOpen());
  EXPECT_EQ(device->window(), kWindowA);
  EXPECT_EQ(device->referenceCount(), 2);
  EXPECT_EQ(player.universeCount(), 3);
  EXPECT_EQ(player.soundDeviceCount(), 2);

  player.DestroyUniverse(first);
  // The second universe still plays on the same, open device.
  EXPECT_EQ(player.soundDeviceCount(), 2);
  // The device pointer is still good here because the second universe holds the remaining
  // reference.
  EXPECT_EQ(second->GetSoundDevice(), device);
  EXPECT_TRUE(device->isOpen());
  EXPECT_EQ(device->referenceCount(), 1);

  player.DestroyUniverse(second);
  // The last reference for the first window went with the second universe, so only the other
  // window's device is left.
  EXPECT_EQ(player.soundDeviceCount(), 1);
  player.DestroyUniverse(elsewhere);
}

TEST_F(GlobalPlayerTest, NoSoundDeviceWithoutAWindowOrInNoRealTimeMode) {
  Universe* windowless = player.CreateUniverse(false, false, 0);
  Universe* noRealTime = player.CreateUniverse(false, true, kWindowA);
  EXPECT_EQ(windowless->GetSoundDevice(), nullptr);
  EXPECT_EQ(noRealTime->GetSoundDevice(), nullptr);
  EXPECT_EQ(player.soundDeviceCount(), 0);
  // Asking directly with window 0 also gives null, which leaves nothing to release.
  EXPECT_EQ(player.AcquireSoundDevice(0), nullptr);
  player.DestroyUniverse(windowless);
  player.DestroyUniverse(noRealTime);
}

TEST_F(GlobalPlayerTest, DestroyingANoRealTimeUniverseFreesIt) {
  int destroyed = 0;
  Universe* universe = player.CreateUniverse(false, true, 0);
  ASSERT_EQ(universe->Initialize(), kOk);
  // The universe takes over both objects made with new; each one counts its own destruction, which
  // explains the 2 at the end.
  universe->registry()->AddRoot(new WorldSection(&destroyed));
  ASSERT_TRUE(universe->AddAttributeAt(new WorldObject(49, {48}, &destroyed), 0));
  EXPECT_TRUE(player.holdsUniverse(universe));
  // Not torn down by its host: the destruction does it, and frees the world.
  player.DestroyUniverse(universe);
  EXPECT_FALSE(player.holdsUniverse(universe));
  EXPECT_EQ(destroyed, 2);
}

TEST_F(GlobalPlayerTest, SharedUniversesGoToTheirOwnList) {
  Universe* shared = player.CreateUniverse(true, true, kWindowA);
  // With both flags set, shared mode wins and the no-real-time flag is dropped, so this universe
  // does get a sound device.
  EXPECT_FALSE(shared->isNoRealTime());
  EXPECT_TRUE(player.HasSharedModeUniverses());
  EXPECT_EQ(player.sharedUniverseCount(), 1);
  EXPECT_EQ(player.universeCount(), 0);
  EXPECT_NE(shared->GetSoundDevice(), nullptr);
  player.DestroyUniverse(shared);
  EXPECT_FALSE(player.HasSharedModeUniverses());
}

TEST_F(GlobalPlayerTest, UnknownUniversesAndDevicesAreIgnored) {
  Universe stranger(false, false);
  // This universe lives on the stack and was not created by the player, so deleting it here would
  // be undefined behaviour. The loose device below is the same case.
  player.DestroyUniverse(&stranger);
  player.DestroyUniverse(nullptr);
  SoundDevice loose;
  player.ReleaseSoundDevice(&loose);
  player.ReleaseSoundDevice(nullptr);
  SoundDevice* device = player.AcquireSoundDevice(kWindowB);
  ASSERT_NE(device, nullptr);
  // A second request for the same window returns the same device with one more reference, so two
  // releases must follow.
  EXPECT_EQ(player.AcquireSoundDevice(kWindowB), device);
  player.ReleaseSoundDevice(device);
  player.ReleaseSoundDevice(device);
}

TEST_F(GlobalPlayerTest, SuspendAndResumeReachEveryEngineClockInOrder) {
  std::vector<std::string> log;
  LoggingMemberFactory factory(&log);
  Universe* plain = player.CreateUniverse(false, false, 0);
  Universe* shared = player.CreateUniverse(true, false, 0);
  Universe* bare = player.CreateUniverse(false, false, 0);
  for (Universe* universe : {plain, shared}) {
    universe->setMemberFactory(&factory);
    ASSERT_EQ(universe->Initialize(), kOk);
  }
  ASSERT_EQ(bare->Initialize(), kOk);  // no engine clock: skipped
  log.clear();
  player.SuspendAll();
  player.ResumeAll();
  std::vector<std::string> calls;
  // Log entries may carry details after " [", which are cut off. An entry without them stays
  // whole, because find then returns npos and substr takes everything.
  for (const std::string& entry : log) calls.push_back(entry.substr(0, entry.find(" [")));
  // Suspending stops an engine's timer before its views; resuming brings the views back before the
  // timer.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "engine.SuspendTimer",
                       "engine.SuspendViews",  // shared
                       "engine.SuspendTimer",
                       "engine.SuspendViews",  // plain
                       "engine.ResumeViews",
                       "engine.ResumeTimer",
                       "engine.ResumeViews",
                       "engine.ResumeTimer",
                   }));
  for (Universe* universe : {plain, shared, bare}) {
    universe->Teardown();
    player.DestroyUniverse(universe);
  }
}

}  // namespace
}  // namespace kestrane::test
