// The triggers in a universe with the world's own trigger manager: timed
// bindings handed to it come back at their time with their lateness, and
// notifications reach the notify trigger.
#include "animation/NotifyTrigger.h"
#include "animation/TriggerBase.h"
#include "tests/animation/AnimationTestWorld.h"
#include "world/RootClockNode.h"
#include "world/TriggerManager.h"
#include "world/Universe.h"

#include <gtest/gtest.h>

namespace kestrane::test {
namespace {

// Runs triggers against a real Universe, where a delayed binding is held by the trigger manager
// until FireDueTimedLinks finds it due.
struct ManagedWorld : ::testing::Test {
  ManagedWorld() {
    EXPECT_EQ(universe.Initialize(), kOk);
    // Stays null when the universe has no manager. The tests assert on it, because a constructor
    // cannot use the ASSERT macros.
    manager = universe.triggerManager() != nullptr ? universe.triggerManager()->asTriggerManager()
                                                   : nullptr;
    for (ObjectBase* object : std::initializer_list<ObjectBase*>{&group, &trigger, &notify, &action}) {
      object->SetOwner(&universe);
    }
    groupTogether(&group, &trigger, {&action});
  }
  // The triggers leave the manager first, then the objects let go of each other, and the universe
  // is torn down last. Unregistering also runs for triggers that a test did not register.
  ~ManagedWorld() override {
    if (manager != nullptr) {
      manager->UnregisterTrigger(&trigger);
      manager->UnregisterTrigger(&notify);
    }
    trigger.Detach();
    notify.Detach();
    action.Detach();
    group.Detach();
    universe.Teardown();
  }

  Universe universe{false, false};
  TriggerManager* manager = nullptr;
  TriggerActionGroup group;
  PlainTrigger trigger;
  NotifyTrigger notify;
  RecordingAction action;
};

TEST_F(ManagedWorld, ADelayedBindingFiresAtItsTimeWithItsLateness) {
  ASSERT_NE(manager, nullptr);
  manager->Start();
  manager->RegisterTrigger(&trigger);
  trigger.AddEvent("OnClick");
  ActionBinding* binding = trigger.AddBinding(&action, 0);
  ASSERT_NE(binding, nullptr);
  (void)binding->SetFloat(kPropertyBindingDelay, 0, 1.0f);
  universe.GetRootClock()->SetTime(10.0f);

  // Due at 10.0 + 1.0 - 0.3 = 10.7, so the manager holds one timed link.
  EXPECT_TRUE(trigger.FireEvent(0, true, 0.3f));
  EXPECT_EQ(manager->timedLinkCount(), 1);

  // Still 0.2 before the due time, so the link must wait.
  universe.GetRootClock()->SetTime(10.5f);
  manager->FireDueTimedLinks();
  EXPECT_TRUE(action.log.empty());

  universe.GetRootClock()->SetTime(10.9f);
  manager->FireDueTimedLinks();
  ASSERT_EQ(action.log.size(), 1u);
  // Fired 0.2 late, and that lateness reaches the action as its overshoot.
  EXPECT_EQ(action.log[0].rfind("Start(0.2", 0), 0u) << action.log[0];
  EXPECT_EQ(manager->timedLinkCount(), 0);
}

TEST_F(ManagedWorld, DeletingABindingCancelsItsTimedFiring) {
  ASSERT_NE(manager, nullptr);
  manager->Start();
  trigger.AddEvent("OnClick");
  ActionBinding* binding = trigger.AddBinding(&action, 0);
  (void)binding->SetFloat(kPropertyBindingDelay, 0, 2.0f);
  EXPECT_TRUE(trigger.FireEvent(0, false, 0.0f));
  (void)trigger.ClearBindings(0);
  // The clock moves to 5 against a delay of 2, so a link that outlived its binding would come due
  // here.
  universe.GetRootClock()->SetTime(5.0f);
  manager->FireDueTimedLinks();
  EXPECT_TRUE(action.log.empty());
}

TEST_F(ManagedWorld, NotificationsReachTheNotifyTrigger) {
  ASSERT_NE(manager, nullptr);
  manager->Start();
  manager->RegisterTrigger(&notify);
  // The trigger needs a group that holds the action before AddBinding accepts it.
  group.AddTrigger(&notify);
  notify.AddEvent("StreamLoaded");
  notify.AddEvent("WorldStarted");
  // The notification constant doubles as the event index, so both events must exist by now.
  ASSERT_NE(notify.AddBinding(&action, NotifyTrigger::kWorldStarted), nullptr);
  // This event has no binding, so the action stays silent.
  manager->FireNotifyOutput(NotifyTrigger::kStreamLoaded);
  EXPECT_TRUE(action.log.empty());
  manager->FireNotifyOutput(NotifyTrigger::kWorldStarted);
  EXPECT_EQ(action.joinedLog(), "Start(0)");
}

}  // namespace
}  // namespace kestrane::test
