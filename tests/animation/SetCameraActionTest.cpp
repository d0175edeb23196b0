/*
 * Exercises an action that makes its camera the active one on Start and brings back the camera it
 * saved on Stop. The fixture begins with the first camera active and the action aimed at the
 * second, so the saved camera and the new one can be told apart. The tests follow that saved link
 * through Start, Stop, records of several versions and the deletion of a camera.
 */
#include "animation/SetCameraAction.h"

#include "scene/Camera.h"
#include "tests/animation/AnimationTestWorld.h"

#include <gtest/gtest.h>

namespace kestrane::test {
namespace {

class SetCameraActionTest : public ::testing::Test {
 protected:
  SetCameraActionTest() : world(true) {
    // The order of these calls fixes the record references: the cameras are 1, 2 and 3, and the
    // action is 4.
    world.add(&first);
    world.add(&second);
    world.add(&other);
    world.add(&action);
    world.SetActiveCamera(&first);
    action.setCamera(&second);
  }
  // The destructor body runs before the members are destroyed, so the action drops its links while
  // the cameras still exist.
  ~SetCameraActionTest() override { action.Detach(); }

  TestWorld world;
  Camera first;
  Camera second;
  Camera other;
  SetCameraAction action;
};

TEST_F(SetCameraActionTest, SwitchesAndPutsBackTheCameraSavedAtItsStart) {
  // Setting the camera in the constructor has already counted the action on it, before any start.
  EXPECT_EQ(second.writingActionCount(), 1);
  action.Start(0.0f);
  EXPECT_EQ(world.GetActiveCamera(), &second);
  EXPECT_EQ(action.savedCamera(), &first);
  // Something else changes the view's camera meanwhile.
  world.SetActiveCamera(&other);
  action.Stop();
  EXPECT_EQ(world.GetActiveCamera(), &first);
  EXPECT_EQ(action.savedCamera(), nullptr);
  action.Stop();  // nothing saved: nothing changes
  EXPECT_EQ(world.GetActiveCamera(), &first);
}

TEST_F(SetCameraActionTest, BindingSettings) {
  for (int mode = 0; mode <= 4; ++mode) EXPECT_TRUE(action.AcceptsTriggerMode(mode));
  for (int value = 0; value <= 6; ++value) EXPECT_EQ(action.AcceptsEndBehaviour(value), value == 2);
  EXPECT_EQ(action.DefaultEndBehaviour(), 2);
  EXPECT_TRUE(action.AllowedWithExternalInput());
  EXPECT_EQ(action.GetTargetCount(), 1);
  EXPECT_EQ(action.GetTarget(0), &second);
}

TEST_F(SetCameraActionTest, RecordKeepsTheSavedCameraOnlyInStreamModeOne) {
  action.Start(0.0f);
  SetCameraAction modeOne;
  SetCameraAction modeTwo;
  world.add(&modeOne);
  world.add(&modeTwo);
  // The last argument is the stream mode. The action has been started, so it does hold a saved
  // camera that mode 2 leaves out.
  ASSERT_EQ(roundTripRecord(action, modeOne, 3, 0, 50, 1), kOk);
  ASSERT_EQ(roundTripRecord(action, modeTwo, 3, 0, 50, 2), kOk);
  EXPECT_EQ(modeOne.camera(), &second);
  EXPECT_EQ(modeOne.savedCamera(), &first);
  EXPECT_EQ(modeTwo.camera(), &second);
  EXPECT_EQ(modeTwo.savedCamera(), nullptr);
  // Before 1.0.838 nothing is saved either.
  SetCameraAction old;
  world.add(&old);
  // Build 837 in stream mode 1 shows that the version alone can keep the saved camera out.
  ASSERT_EQ(roundTripRecord(action, old, 1, 0, 837, 1), kOk);
  EXPECT_EQ(old.savedCamera(), nullptr);
  // A camera reference to something that is not a camera fails the read.
  Bytes bytes;
  appendI32(&bytes, 4);  // the action itself
  TestReader reader(bytes, 3, 0, 50);
  SetCameraAction bad;
  world.add(&bad);
  EXPECT_LT(bad.ReadLinks(reader.get()), 0);
  EXPECT_EQ(bad.camera(), nullptr);
  modeOne.Detach();
  modeTwo.Detach();
  old.Detach();
}

TEST_F(SetCameraActionTest, ACameraThatGoesIsForgotten) {
  auto* doomed = new Camera;
  world.add(doomed);
  SetCameraAction local;
  world.add(&local);
  local.setCamera(doomed);
  // Deleting the camera must clear the action's link, or the start below would use a dead pointer.
  delete doomed;
  // The deleted camera was added just before the local action, so its slot is the second from the
  // end. Clearing it keeps the world's list from holding a stale pointer.
  world.objects[world.objects.size() - 2] = nullptr;
  EXPECT_EQ(local.camera(), nullptr);
  // With no camera set, a start leaves the active one alone.
  local.Start(0.0f);
  EXPECT_EQ(world.GetActiveCamera(), &first);
}

}  // namespace
}  // namespace kestrane::test
