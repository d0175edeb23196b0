/*
 * Steps a real engine clock by hand on manual time and compares what it does with what is
 * expected: the order of its side effects, the frame timer's period, the redraws of the views and
 * the evaluations of the nodes. The spies share one log, which a test clears just before the step
 * it examines. Most steps are direct FrameStep calls that name the elapsed seconds, while the
 * manual clock moves separately in milliseconds, so a test can set the two apart. Views live on
 * the test's stack and have to leave the engine before they go out of scope.
 */
#include "world/EngineClock.h"

#include "tests/world/WorldSpies.h"
#include "tests/world/WorldTestObjects.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"
#include "world/UpdateGraph.h"
#include "platform/MonotonicClock.h"
#include "platform/TimerService.h"
#include "core/BinaryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// A universe with spy members and the real engine clock, on a manual clock
// and manual timers. Every spy writes into `log`.
class EngineClockTest : public testing::Test {
 protected:
  // Order matters: the manual clock and timers go in before the universe exists, and the member
  // factory before Initialize, so that nothing built on the way picks up the real ones. AddRoot
  // supplies the section 0 that AddNode registers into. The log is cleared last, so a test sees
  // only its own entries.
  void SetUp() override {
    platform::SetMonotonicClock(&clock);
    platform::SetTimerService(&timers);
    universe = std::make_unique<Universe>(false, false);
    universe->setMemberFactory(&factory);
    ASSERT_EQ(universe->Initialize(), kOk);
    engine = static_cast<EngineClock*>(universe->engineClock());
    ASSERT_NE(engine, nullptr);
    engine->setMediaPlayerTasks(&media);
    universe->registry()->AddRoot(new WorldSection());
    rootClock = universe->GetRootClock();
    log.clear();
  }
  // The universe goes first, while the manual timers are still installed, so that its teardown can
  // stop the frame timer through them. Only then are the services taken away.
  void TearDown() override {
    universe.reset();
    EXPECT_EQ(timers.timerCount(), 0);  // the teardown stops the timer
    platform::SetTimerService(nullptr);
    platform::SetMonotonicClock(nullptr);
  }

  // A node registered in section 0, owned by the universe.
  GraphNode* AddNode(const std::string& name, bool activate = true) {
    auto* node = new GraphNode(name, &log);
    // EXPECT and not ASSERT, because a fatal assertion works only in a function that returns void.
    EXPECT_TRUE(universe->AddNodeAt(node, 0, activate));
    return node;
  }
  // The period of the one running frame timer in ms, 0 when none runs.
  std::uint32_t TimerMs() const {
    // Two running timers also give 0, so a test that finds a period here has also shown that
    // exactly one timer runs.
    const std::vector<std::uint32_t> running = timers.runningTimers();
    return running.size() == 1 ? timers.periodOf(running[0]) : 0;
  }

  platform::ManualClock clock{1000};
  platform::ManualTimerService timers;
  SpyLog log;
  SpyFactory factory{&log};
  SpyMediaTasks media{&log};
  // Declared after the services and spies, so that it is destroyed before them even if TearDown
  // has not reset it.
  std::unique_ptr<Universe> universe;
  // Borrowed from the universe: a test that replaces the universe has to fetch it again.
  EngineClock* engine = nullptr;
  RootClockNode* rootClock = nullptr;
};

TEST_F(EngineClockTest, TheFrameStepRunsInItsOrder) {
  SpyView view("view", &log);
  view.hasWindow = true;
  view.activeView = true;
  factory.settings.activeView = &view;
  universe->RegisterView(&view);
  GraphNode* node = AddNode("node");
  node->everyStep = true;
  // Added without activation, so that it takes no part in the evaluations and appears in the log
  // only through its deletion.
  GraphNode* doomed = AddNode("doomed", false);
  auto* joining = new GraphNode("joining", &log);
  // The owner is set by hand because this node does not go through AddNodeAt; it enters the world
  // only from the pending queue, inside the step.
  joining->SetOwner(universe.get());
  universe->StartClock();
  universe->QueueDeletion(doomed);
  universe->QueuePendingObject(joining);
  log.clear();

  engine->FrameStep(0.05f, true);
  // The whole log is compared, so an extra or missing entry fails as well as a swapped one. The
  // joining node is activated before the graph runs and is therefore evaluated in the same step.
  EXPECT_EQ(log, (std::vector<std::string>{
                     // deferred deletions, then the objects joining the world
                     "trigger.unregister 902", "doomed.destroyed", "page.PruneParameterHandles",
                     "joining.activated", "trigger.register 902",
                     // waiting downloads
                     "page.StartWaitingDownloads",
                     // the cursor cycle
                     "cursor.SetPosition 12,34 rect", "input.CheckMissedReleases",
                     "cursor.ApplyCursor",
                     // the update graph, timed triggers and hover
                     "node.evaluate", "joining.evaluate", "input.DeliverUpdateNotices",
                     "trigger.FireDueTimedLinks", "trigger.PollTriggers", "input.RefreshHover",
                     // drawing caches, views, GL deletions, media
                     "render.updateDrawModes", "view.Render", "render.ProcessDeferredDeletions",
                     "media.UpdatePlayers"}));
  EXPECT_FLOAT_EQ(rootClock->value(), 0.05f);
  EXPECT_EQ(joining->tableIndex(), 0);
  EXPECT_TRUE(joining->isActive());
  EXPECT_FALSE(engine->isInStep());
  universe->UnregisterView(&view);
}

TEST_F(EngineClockTest, ALoopingClockAtItsEndReloadsAndEndsTheStep) {
  universe->StartClock();
  // 119.95 + 0.1 passes the clock's end. The reload is then the only entry in the log, the clock
  // keeps 119.95 and is not moved past its end, yet the frame is still counted.
  rootClock->SetTime(119.95f);
  engine->FrameStep(0.1f, true);
  EXPECT_EQ(log, (std::vector<std::string>{"page.ReloadUniverse"}));
  EXPECT_FLOAT_EQ(rootClock->value(), 119.95f);
  EXPECT_EQ(engine->frameCounter(), 1);
  EXPECT_FALSE(engine->isInStep());

  // Running backward it wraps on instead.
  log.clear();
  // The same step length from the same value now leads away from the end, to about 119.85, so no
  // reload may be logged.
  rootClock->setForward(false);
  engine->FrameStep(0.1f, true);
  EXPECT_TRUE(std::find(log.begin(), log.end(), "page.ReloadUniverse") == log.end());
  EXPECT_LT(rootClock->value(), 119.95f);
}

TEST_F(EngineClockTest, WaitingDownloadsSkipAllButTheDeletions) {
  factory.settings.waitingDownloads = true;
  universe->StartClock();
  GraphNode* doomed = AddNode("doomed", false);
  AddNode("node")->everyStep = true;
  universe->QueueDeletion(doomed);
  log.clear();
  engine->FrameStep(0.05f, true);
  EXPECT_EQ(log, (std::vector<std::string>{"trigger.unregister 902", "doomed.destroyed",
                                           "page.PruneParameterHandles",
                                           "page.StartWaitingDownloads"}));
  // The clock is running but has not moved: world time stands still while downloads are awaited,
  // so nothing is missed once they arrive.
  EXPECT_FLOAT_EQ(rootClock->value(), 0.0f);
}

TEST_F(EngineClockTest, WithoutInteractionNothingIsEvaluatedOrDeleted) {
  factory.settings.interactive = false;
  GraphNode* node = AddNode("node");
  // The node has two reasons to be evaluated, its activation and this flag, and still stays at 0.
  node->everyStep = true;
  engine->FrameStep(0.05f, true);
  EXPECT_EQ(node->evaluations, 0);
  EXPECT_TRUE(std::find(log.begin(), log.end(), "trigger.PollTriggers") == log.end());
}

TEST_F(EngineClockTest, ANoRealTimeUniverseStepsItsWorldButNotItsMediaPlayers) {
  universe.reset();
  universe = std::make_unique<Universe>(false, true);
  universe->setMemberFactory(&factory);
  ASSERT_EQ(universe->Initialize(), kOk);
  engine = static_cast<EngineClock*>(universe->engineClock());
  // The media spy is attached to the new engine too; without it the missing media entry below
  // would prove nothing.
  engine->setMediaPlayerTasks(&media);
  universe->registry()->AddRoot(new WorldSection());
  GraphNode* node = AddNode("node");
  node->everyStep = true;
  universe->StartClock();
  log.clear();
  engine->FrameStep(0.05f, true);
  EXPECT_EQ(node->evaluations, 1);
  EXPECT_TRUE(std::find(log.begin(), log.end(), "media.UpdatePlayers") == log.end());
  // In a full step this entry comes just before the media players, so finding it shows that the
  // step did get that far.
  EXPECT_TRUE(std::find(log.begin(), log.end(), "render.ProcessDeferredDeletions") != log.end());
}

TEST_F(EngineClockTest, TheFirstRateIsMeasuredAtTheTenthFrame) {
  for (int frame = 1; frame <= 9; ++frame) {
    clock.Advance(40);
    engine->FrameStep(0.04f, false);
  }
  // -1 stands for "not measured yet". The tenth frame completes 10 x 40 ms = 400 ms, and 10 frames
  // / 0.4 s gives 25.
  EXPECT_EQ(engine->measuredRate(), -1.0f);
  clock.Advance(40);
  engine->FrameStep(0.04f, false);
  EXPECT_FLOAT_EQ(engine->measuredRate(), 25.0f);
  // A step that takes no time at all does not divide by zero.
  for (int frame = 11; frame <= 20; ++frame) engine->FrameStep(0.0f, false);
  // The manual clock has not moved since frame 10, so the second measurement covers ten frames in
  // 0 ms and yields FLT_MAX.
  EXPECT_EQ(engine->measuredRate(), FLT_MAX);
}

struct AdaptiveCase {
  const char* name;
  std::uint32_t frameMs;  // what each frame really takes
  std::uint32_t timerMs;  // the period chosen after 1.5 s
  float rate;
};

class EngineClockAdaptiveTest : public EngineClockTest,
                                public testing::WithParamInterface<AdaptiveCase> {};

TEST_P(EngineClockAdaptiveTest, TheRateFollowsWhatTheMachineAchieves) {
  SpyView view("view", nullptr, 0.02f);
  universe->RegisterView(&view);
  engine->setAdaptiveFrameRate(true);
  engine->ResetFrameStatistics();
  ASSERT_EQ(TimerMs(), 20u);
  // Decisions fall every sixth frame of 0.25 s; the first, before any
  // measurement, keeps the rate.
  for (int frame = 1; frame <= 12; ++frame) {
    clock.Advance(GetParam().frameMs);
    engine->FrameStep(0.25f, false);
    if (frame == 6) {
      EXPECT_EQ(TimerMs(), 20u);
    }
  }
  EXPECT_EQ(TimerMs(), GetParam().timerMs);
  EXPECT_FLOAT_EQ(engine->targetRate(), GetParam().rate);

  // Once the machine keeps up (over a whole measurement), the views' rate
  // comes back.
  for (int frame = 13; frame <= 36; ++frame) {
    clock.Advance(20);
    engine->FrameStep(0.25f, false);
  }
  EXPECT_EQ(TimerMs(), 20u);
  EXPECT_FLOAT_EQ(engine->targetRate(), 50.0f);
  universe->UnregisterView(&view);
}

// At 1000 ms a frame the machine achieves 1 frame a second; the rate stops at the lower bound of
// 2, hence 500 ms and not 1000.
INSTANTIATE_TEST_SUITE_P(Table, EngineClockAdaptiveTest,
                         testing::Values(AdaptiveCase{"Slow", 250, 250, 4.0f},
                                         AdaptiveCase{"NeverBelowTwoFramesASecond", 1000, 500, 2.0f},
                                         AdaptiveCase{"KeepsUp", 20, 20, 50.0f}),
                         [](const testing::TestParamInfo<AdaptiveCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(EngineClockTest, AGapIsEvaluatedInEqualSubStepsNoLongerThanTheSmallestStep) {
  GraphNode* stepper = AddNode("stepper", false);
  GraphNode* plain = AddNode("plain", false);
  // Set before ActivateNode, which is what puts the node among the engine's time step objects; the
  // plain node has no step and stays out of that list.
  stepper->timeStep = 0.1f;
  stepper->everyStep = true;
  plain->everyStep = true;
  universe->ActivateNode(stepper);
  universe->ActivateNode(plain);
  std::vector<float> stepperTimes;
  std::vector<float> plainTimes;
  stepper->onEvaluate = [&]() {
    stepperTimes.push_back(rootClock->value());
    return kOk;
  };
  plain->onEvaluate = [&]() {
    plainTimes.push_back(rootClock->value());
    return kOk;
  };
  EXPECT_EQ(engine->timeStepObjects(), (std::vector<SceneNode*>{stepper}));
  universe->StartClock();
  // A step of no length uses up the evaluation that activation asked for, so the recordings below
  // start clean.
  engine->FrameStep(0.0f, false);
  stepperTimes.clear();
  plainTimes.clear();

  // 0.25 / 0.1 is 2.5, rounded up to 3 equal sub-steps of about 0.0833 s, ending at 0.0833, 0.1667
  // and 0.25. The root clock already shows each sub-step's time when the node is evaluated. The
  // plain node runs once, at the final time.
  engine->FrameStep(0.25f, false);
  ASSERT_EQ(stepperTimes.size(), 3u);
  EXPECT_NEAR(stepperTimes[0], 0.25f / 3, 1e-5f);
  EXPECT_NEAR(stepperTimes[1], 0.5f / 3, 1e-5f);
  EXPECT_NEAR(stepperTimes[2], 0.25f, 1e-5f);
  EXPECT_EQ(plainTimes, (std::vector<float>{rootClock->value()}));
  EXPECT_FLOAT_EQ(engine->smallestTimeStep(), 0.1f);

  // At another rate, or for a gap of a second or more, one evaluation.
  stepperTimes.clear();
  rootClock->setRate(2.0f);
  engine->FrameStep(0.1f, false);
  EXPECT_EQ(stepperTimes.size(), 1u);
  stepperTimes.clear();
  rootClock->setRate(1.0f);
  // Split by 0.1 s this gap would take ten sub-steps; from one second on it is taken in one.
  engine->FrameStep(1.0f, false);
  EXPECT_EQ(stepperTimes.size(), 1u);

  // A step that asks for nothing sensible is capped.
  stepperTimes.clear();
  // Changed while the node is active and still honoured in the next step. A step of 0 would call
  // for endlessly many sub-steps, so the count stops at kMaxSubSteps.
  stepper->timeStep = 0.0f;
  engine->FrameStep(0.5f, false);
  EXPECT_EQ(static_cast<int>(stepperTimes.size()), EngineClock::kMaxSubSteps);
}

struct DivisorCase {
  const char* name;
  bool redrawEveryFrame;
  bool clockRunning;
  bool refining;
  int activeRenders;  // over frames 1..20
  int otherRenders;
  // In each row of the table this equals activeRenders: such a view follows the active view's
  // divisor and not that of the other views.
  int imageRenders;   // a view of another kind, third in the list
};

class EngineClockDivisorTest : public EngineClockTest,
                               public testing::WithParamInterface<DivisorCase> {};

// The views have a period of 0, so elapsed time never holds a redraw back and the divisors alone
// decide. The statistics are reset after the first, forced redraw, so that the counted frames
// start at 1. The count of the switched-off view is not cleared there, so its 0 covers the first
// frame too.
TEST_P(EngineClockDivisorTest, ViewsRedrawOnTheirDivisors) {
  const DivisorCase& row = GetParam();
  factory.settings.interactive = false;  // nothing else in the step
  SpyView active("active", nullptr, 0.0f);
  SpyView other("other", nullptr, 0.0f);
  SpyView image("image", nullptr, 0.0f, 220);
  SpyView off("off", nullptr, 0.0f);
  active.activeView = true;
  active.refining = row.refining;
  off.active = false;
  factory.settings.activeView = &active;
  for (SpyView* view : {&active, &other, &image, &off}) universe->RegisterView(view);
  if (row.clockRunning) universe->StartClock();
  engine->FrameStep(0.05f, true);  // the first frame redraws everything
  engine->ResetFrameStatistics();
  for (SpyView* view : {&active, &other, &image}) view->renders = 0;
  for (int frame = 1; frame <= 20; ++frame) {
    if (row.redrawEveryFrame) engine->RequestRedraw();
    engine->FrameStep(0.05f, true);
  }
  EXPECT_EQ(active.renders, row.activeRenders);
  EXPECT_EQ(other.renders, row.otherRenders);
  EXPECT_EQ(image.renders, row.imageRenders);
  EXPECT_EQ(off.renders, 0);
  // The step consumes the request; if it stayed set, the views would go on redrawing every frame.
  EXPECT_FALSE(engine->redrawRequested());
  for (SpyView* view : {&active, &other, &image, &off}) universe->UnregisterView(view);
}

// Over 20 frames a count of 10 means every second frame. A moving clock slows only the other
// views, refining keeps the active view at full rate, and idling brings it down to 2 redraws.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineClockDivisorTest,
    testing::Values(DivisorCase{"RedrawRequested", true, false, false, 20, 20, 20},
                    DivisorCase{"SomethingMoves", false, true, false, 20, 10, 20},
                    DivisorCase{"IdleButRefining", false, false, true, 20, 1, 20},
                    DivisorCase{"Idle", false, false, false, 2, 1, 2}),
    [](const testing::TestParamInfo<DivisorCase>& info) { return std::string(info.param.name); });

TEST_F(EngineClockTest, AViewKeepsItsAccumulatorUntilItsPeriodHasPassed) {
  SpyView view("view", nullptr, 0.1f);
  universe->RegisterView(&view);
  engine->FrameStep(0.05f, true);  // the first redraw
  EXPECT_EQ(view.renders, 1);
  EXPECT_EQ(view.redrawAccumulator(), 0.0f);
  engine->RequestUpdate();
  factory.settings.interactive = false;
  universe->StartClock();  // divisor 1 for the active-divisor views
  view.activeView = true;
  engine->FrameStep(0.05f, true);
  EXPECT_EQ(view.renders, 1);
  // The first 0.05 s is below the 0.1 s period, so nothing is drawn but the time is kept; the next
  // 0.05 s completes the period. Were it dropped on a skipped frame, steps this short would never
  // add up to a redraw.
  EXPECT_FLOAT_EQ(view.redrawAccumulator(), 0.05f);
  engine->FrameStep(0.05f, true);
  EXPECT_EQ(view.renders, 2);
  universe->UnregisterView(&view);
}

TEST_F(EngineClockTest, WithoutAViewNoTimerRuns) {
  EXPECT_EQ(engine->framePeriod(), FLT_MAX);
  EXPECT_EQ(timers.timerCount(), 0);
  SpyView slow("slow", nullptr, 0.2f);
  SpyView fast("fast", nullptr, 0.05f);
  universe->RegisterView(&slow);
  // The shortest period among the registered views sets the timer: 200 ms alone, 50 ms once the
  // fast view joins, and 200 ms again when it leaves.
  EXPECT_EQ(TimerMs(), 200u);
  universe->RegisterView(&fast);
  EXPECT_EQ(TimerMs(), 50u);
  EXPECT_FLOAT_EQ(engine->targetRate(), 20.0f);
  universe->UnregisterView(&fast);
  EXPECT_EQ(TimerMs(), 200u);
  universe->UnregisterView(&slow);
  EXPECT_EQ(timers.timerCount(), 0);
  EXPECT_EQ(engine->framePeriod(), FLT_MAX);
  EXPECT_EQ(engine->targetRate(), 0.0f);
  // Only views are taken.
  WorldObject notAView;
  engine->RegisterView(&notAView);
  EXPECT_TRUE(engine->views().empty());
}

TEST_F(EngineClockTest, TimerSuspensionNests) {
  SpyView view("view", nullptr, 0.05f);
  universe->RegisterView(&view);
  engine->SuspendTimer();
  engine->SuspendTimer();
  EXPECT_EQ(timers.timerCount(), 0);
  engine->SetTimerPeriod(0.01f);  // ignored while suspended
  engine->ResumeTimer();
  EXPECT_EQ(timers.timerCount(), 0);
  engine->ResumeTimer();
  // Two suspensions need two resumes. The period is 50 ms, the view's own, and not the 10 ms asked
  // for in between.
  EXPECT_EQ(TimerMs(), 50u);
  engine->ResumeTimer();  // not suspended: counts as the last resume
  // The depth stops at 0; a negative one would swallow the next suspension.
  EXPECT_EQ(engine->suspensionDepth(), 0);
  EXPECT_EQ(TimerMs(), 50u);

  // Views suspend and resume together; one added meanwhile is suspended.
  engine->SuspendViews();
  SpyView late("late", nullptr, 0.05f);
  universe->RegisterView(&late);
  EXPECT_EQ(view.suspended, 1);
  // The late view is suspended on registration, so the single ResumeViews below brings its count
  // back to 0 like the others.
  EXPECT_EQ(late.suspended, 1);
  engine->ResumeViews();
  EXPECT_EQ(view.suspended, 0);
  EXPECT_EQ(late.suspended, 0);
  EXPECT_FALSE(engine->viewsSuspended());
  universe->UnregisterView(&late);
  universe->UnregisterView(&view);
}

TEST_F(EngineClockTest, TheTimerDrivesFullStepsWithTheElapsedTime) {
  SpyView view("view", &log, 0.05f);
  universe->RegisterView(&view);
  universe->StartClock();
  GraphNode* doomed = AddNode("doomed", false);
  universe->QueueDeletion(doomed);
  // No elapsed time is passed in here: the step works it out from the manual clock, 50 ms giving
  // 0.05 s on the root clock.
  clock.Advance(50);
  timers.FireAll();
  EXPECT_EQ(engine->frameCounter(), 1);
  EXPECT_FLOAT_EQ(rootClock->value(), 0.05f);
  EXPECT_TRUE(universe->pendingDeletions().empty());
  EXPECT_TRUE(std::find(log.begin(), log.end(), "doomed.destroyed") != log.end());
  universe->UnregisterView(&view);
}

TEST_F(EngineClockTest, AStepStartedInsideAStepReturnsAtOnce) {
  SpyView view("view", nullptr, 0.05f);
  // The view calls back into the engine while the outer step is drawing it. The inner call must
  // return before it counts a frame or draws, or the two would call each other without end.
  view.onRender = [&]() { engine->FrameStep(0.05f, true); };
  universe->RegisterView(&view);
  engine->FrameStep(0.05f, true);
  EXPECT_EQ(engine->frameCounter(), 1);
  EXPECT_EQ(view.renders, 1);
  universe->UnregisterView(&view);
}

TEST_F(EngineClockTest, AutomaticClockControlRunsTheClockOnlyWhileSomethingAnimates) {
  engine->EnableAutoClockControl();
  universe->StartClock();
  engine->FrameStep(0.05f, false);
  // The clock was started, but with nothing animating the control stops it again in the step. An
  // active node with a time step or a waiting timed link is each enough to keep it running.
  EXPECT_FALSE(rootClock->isRunning());
  GraphNode* animator = AddNode("animator", false);
  animator->timeStep = 0.5f;  // needs the clock
  universe->ActivateNode(animator);
  EXPECT_EQ(engine->updateGraph()->runningAnimations(), 1);
  engine->FrameStep(0.05f, false);
  EXPECT_TRUE(rootClock->isRunning());
  universe->DeactivateNode(animator);
  factory.settings.timedLinks = true;
  engine->FrameStep(0.05f, false);
  EXPECT_TRUE(rootClock->isRunning());
  factory.settings.timedLinks = false;
  engine->FrameStep(0.05f, false);
  EXPECT_FALSE(rootClock->isRunning());
  engine->DisableAutoClockControl();
  // Giving up the control sets the stopped clock going at once, without waiting for a step, and
  // leaves no pending step behind.
  EXPECT_TRUE(rootClock->isRunning());
  EXPECT_FLOAT_EQ(rootClock->pendingStep(), 0.0f);
}

TEST_F(EngineClockTest, UpdatesRunWhenAskedForOrWhenTheClockMoves) {
  GraphNode* node = AddNode("node");
  engine->FrameStep(0.05f, false);
  EXPECT_EQ(node->evaluations, 1);  // activation asked for it
  engine->FrameStep(0.05f, false);
  EXPECT_EQ(node->evaluations, 1);
  // Marking the node alone does not make the graph run. The mark lasts until RequestUpdate lets
  // the next step visit it, or UpdateNow does so without any step.
  node->setGraphChanged(true);
  engine->FrameStep(0.05f, false);  // nothing asked the graph
  EXPECT_EQ(node->evaluations, 1);
  engine->RequestUpdate();
  engine->FrameStep(0.05f, false);
  EXPECT_EQ(node->evaluations, 2);
  node->setGraphChanged(true);
  engine->UpdateNow(false);
  EXPECT_EQ(node->evaluations, 3);
  EXPECT_FALSE(engine->updateRequested());
}

TEST_F(EngineClockTest, ShutdownResetsEveryMember) {
  SpyView view("view", nullptr, 0.05f);
  universe->RegisterView(&view);
  engine->SuspendTimer();
  engine->FrameStep(0.05f, false);
  // Called with the timer suspended, a frame counted and a view registered, so each of these has
  // something to reset. The view needs no unregistering, as the list is emptied here.
  engine->Shutdown();
  EXPECT_EQ(engine->updateGraph(), nullptr);
  EXPECT_EQ(engine->frameTimer(), nullptr);
  EXPECT_EQ(engine->suspensionDepth(), 0);
  EXPECT_EQ(engine->frameCounter(), 0);
  EXPECT_TRUE(engine->views().empty());
  EXPECT_EQ(engine->framePeriod(), FLT_MAX);
  EXPECT_EQ(timers.timerCount(), 0);
  EXPECT_FALSE(engine->IsGraphPass(2));
  BinaryStreamWriter writer;
  // With the graph gone there is nothing to write, so the call reports failure; for the same
  // reason format 2 no longer counts as a graph pass.
  EXPECT_EQ(engine->WriteGraph(writer), kFailed);
}

TEST_F(EngineClockTest, TheGraphPassesNeedFormatTwoAndAnEmptyGraph) {
  EXPECT_TRUE(engine->IsGraphPass(2));
  EXPECT_FALSE(engine->IsGraphPass(1));
  EXPECT_TRUE(engine->IsEmptyGraphPass(2));
  AddNode("node");
  // One node is enough to end the empty pass, while the format alone decides the plain graph pass
  // as long as the graph exists.
  EXPECT_FALSE(engine->IsEmptyGraphPass(2));
  engine->SetGraphFrozen(true);
  EXPECT_TRUE(engine->isGraphFrozen());
  engine->SetPublishing(true);
  EXPECT_TRUE(engine->IsPublishing());
  engine->SetGraphFrozen(false);
}

}  // namespace
}  // namespace kestrane::test
