// The world of the polled-trigger tests: the animation test universe with a
// running root clock, a group, and one tagged action per event of the
// trigger under test, so that `fired()` tells which events fired, in order,
// since it was last asked.
#pragma once

#include "animation/TriggerBase.h"
#include "tests/animation/AnimationTestWorld.h"
#include "world/RootClockNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kestrane::test {

// Logs "<event>" (and "@<overshoot>" when asked) to a shared log on Start.
class TaggedAction : public RecordingAction {
 public:
  TaggedAction(int event, std::vector<std::string>* shared, bool withOvershoot)
      : mEvent(event), mShared(shared), mWithOvershoot(withOvershoot) {}
  void Start(float overshoot) override {
    std::ostringstream text;
    text << mEvent;
    if (mWithOvershoot) text << "@" << overshoot;
    mShared->push_back(text.str());
  }

 private:
  int mEvent;
  std::vector<std::string>* mShared;
  bool mWithOvershoot;
};

struct PolledWorld : ::testing::Test {
  PolledWorld() {
    world.add(&group);
    world.GetRootClock()->setRunning(true);
  }
  ~PolledWorld() override {
    for (auto& action : actions) action->Detach();
  }

  // The trigger joins the world and the group; each of its events (added
  // first when `addEvents`) gets a tagged action of its own.
  void bind(TriggerBase& trigger, int events, bool addEvents = true, bool withOvershoot = false) {
    if (trigger.owner() == nullptr) world.add(&trigger);
    group.AddTrigger(&trigger);
    for (int e = 0; e < events; ++e) {
      if (addEvents) trigger.AddEvent(("event" + std::to_string(e)).c_str());
      auto action = std::make_unique<TaggedAction>(e, &log, withOvershoot);
      world.add(action.get());
      group.AddAction(action.get());
      ASSERT_NE(trigger.AddBinding(action.get(), e), nullptr) << e;
      actions.push_back(std::move(action));
    }
  }

  // The events fired since the last call, space-separated.
  std::string fired() {
    std::string text;
    for (const std::string& entry : log) text += (text.empty() ? "" : " ") + entry;
    log.clear();
    return text;
  }

  void setClock(float t) { world.GetRootClock()->SetTime(t); }

  TestWorld world;
  TriggerActionGroup group;
  std::vector<std::string> log;
  std::vector<std::unique_ptr<TaggedAction>> actions;
};

}  // namespace kestrane::test
