#include "world/FrameTimer.h"

#include "platform/MonotonicClock.h"
#include "platform/TimerService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace kestrane {
namespace {

// Records the frame steps it is given.
class RecordingListener : public FrameTimerListener {
 public:
  void FrameStep(float elapsedSeconds, bool fromTimer) override {
    steps.emplace_back(elapsedSeconds, fromTimer);
    // The step is recorded before the hook runs, so a hook that stops the timer still leaves its
    // step in the list. An empty std::function would throw when called, hence the test.
    if (onStep) onStep();
  }

  std::vector<std::pair<float, bool>> steps;
  std::function<void()> onStep;
};

// A manual clock and manual timers for the length of a test.
class FrameTimerTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::SetMonotonicClock(&clock);
    platform::SetTimerService(&timers);
  }
  void TearDown() override {
    platform::SetTimerService(nullptr);
    platform::SetMonotonicClock(nullptr);
  }

  platform::ManualClock clock{5000};
  platform::ManualTimerService timers;
  RecordingListener listener;
};

TEST_F(FrameTimerTest, TimersJoinAndLeaveTheGlobalList) {
  const int before = FrameTimer::timerCount();
  {
    FrameTimer a;
    FrameTimer b;
    EXPECT_EQ(FrameTimer::timerCount(), before + 2);
    EXPECT_FALSE(a.isRunning());
    EXPECT_EQ(a.period(), FLT_MAX);
  }
  EXPECT_EQ(FrameTimer::timerCount(), before);
}

TEST_F(FrameTimerTest, StartRunsAThreadTimerAtThePeriodInWholeMilliseconds) {
  FrameTimer timer;
  // 0.0499 s is 49.9 ms; the fraction is cut off, giving 49 and not 50.
  EXPECT_EQ(timer.Start(0.0499f, &listener), kOk);
  EXPECT_TRUE(timer.isRunning());
  EXPECT_EQ(timer.periodMs(), 49u);
  EXPECT_EQ(timers.periodOf(timer.timerId()), 49u);
  EXPECT_EQ(timer.lastTick(), 5000u);
  EXPECT_EQ(timer.listener(), &listener);
  // Starting again replaces the running timer.
  const std::uint32_t first = timer.timerId();
  // The old id has to be saved before this call, because the restart gives the timer another one.
  EXPECT_EQ(timer.Start(0.02f, &listener), kOk);
  EXPECT_FALSE(timers.isRunning(first));
  EXPECT_EQ(timers.timerCount(), 1);
  // FLT_MAX stops it and answers kFailed.
  EXPECT_EQ(timer.Start(FLT_MAX, &listener), kFailed);
  EXPECT_FALSE(timer.isRunning());
  EXPECT_EQ(timers.timerCount(), 0);
}

TEST_F(FrameTimerTest, StopAnswersByWhatItDid) {
  FrameTimer timer;
  EXPECT_EQ(timer.Stop(), kNothingDone);
  ASSERT_EQ(timer.Start(0.05f, &listener), kOk);
  timers.setKillTimerFails(true);
  // A refused kill keeps the timer marked as running, so a later Stop can try again and succeed.
  EXPECT_EQ(timer.Stop(), kFailed);
  EXPECT_TRUE(timer.isRunning());
  timers.setKillTimerFails(false);
  EXPECT_EQ(timer.Stop(), kOk);
  EXPECT_FALSE(timer.isRunning());
}

TEST_F(FrameTimerTest, AFailedSetTimerLeavesNoTimer) {
  FrameTimer timer;
  timers.setSetTimerFails(true);
  EXPECT_EQ(timer.Start(0.05f, &listener), kFailed);
  EXPECT_FALSE(timer.isRunning());
}

TEST_F(FrameTimerTest, TicksGiveTheTimeSinceThePreviousOne) {
  FrameTimer timer;
  ASSERT_EQ(timer.Start(0.05f, &listener), kOk);
  clock.Advance(50);
  // The first tick is measured from Start: 5050 - 5000 = 50 ms. The second gives 5120 - 5050 = 70
  // ms.
  EXPECT_TRUE(timers.Fire(timer.timerId()));
  clock.Advance(70);
  EXPECT_TRUE(timers.Fire(timer.timerId()));
  ASSERT_EQ(listener.steps.size(), 2u);
  EXPECT_FLOAT_EQ(listener.steps[0].first, 0.05f);
  EXPECT_TRUE(listener.steps[0].second);
  EXPECT_FLOAT_EQ(listener.steps[1].first, 0.07f);
  EXPECT_EQ(timer.lastTick(), 5120u);
}

TEST_F(FrameTimerTest, ATickThatIsNotLaterOnlyRecordsItsTime) {
  FrameTimer timer;
  ASSERT_EQ(timer.Start(0.05f, &listener), kOk);
  EXPECT_TRUE(timers.Fire(timer.timerId()));  // the same millisecond
  clock.Set(4000);                            // earlier, as across the clock's wrap
  EXPECT_TRUE(timers.Fire(timer.timerId()));
  EXPECT_TRUE(listener.steps.empty());
  // The earlier time is stored although no step was sent. That is why the tick at 4010 yields 10
  // ms; an unsigned 4000 - 5000 would have wrapped to a huge step.
  EXPECT_EQ(timer.lastTick(), 4000u);
  clock.Set(4010);
  EXPECT_TRUE(timers.Fire(timer.timerId()));
  ASSERT_EQ(listener.steps.size(), 1u);
  EXPECT_FLOAT_EQ(listener.steps[0].first, 0.01f);
}

TEST_F(FrameTimerTest, TicksOfUnknownTimersAreIgnored) {
  FrameTimer timer;
  ASSERT_EQ(timer.Start(0.05f, &listener), kOk);
  clock.Advance(50);
  // A tick must match both the service and the id. The first call has a wrong id, the second a
  // right id from another service, and neither moves the last tick from 5000.
  FrameTimer::OnTimer(&timers, timer.timerId() + 100, clock.NowMs());
  platform::ManualTimerService other;
  FrameTimer::OnTimer(&other, timer.timerId(), clock.NowMs());
  EXPECT_TRUE(listener.steps.empty());
  EXPECT_EQ(timer.lastTick(), 5000u);
}

TEST_F(FrameTimerTest, TheListenerMayStopTheTimerInItsStep) {
  FrameTimer timer;
  ASSERT_EQ(timer.Start(0.05f, &listener), kOk);
  listener.onStep = [&]() { EXPECT_EQ(timer.Stop(), kOk); };
  clock.Advance(50);
  // The timer disappears from the service while the service is still firing.
  timers.FireAll();
  EXPECT_EQ(listener.steps.size(), 1u);
  EXPECT_FALSE(timer.isRunning());
  EXPECT_EQ(timers.timerCount(), 0);
}

TEST_F(FrameTimerTest, DestroyingARunningTimerStopsIt) {
  {
    FrameTimer timer;
    ASSERT_EQ(timer.Start(0.05f, &listener), kOk);
  }
  EXPECT_EQ(timers.timerCount(), 0);
}

struct MillisecondCase {
  float seconds;
  std::uint32_t ms;
};

class FrameTimerMillisecondsTest : public testing::TestWithParam<MillisecondCase> {};

TEST_P(FrameTimerMillisecondsTest, SecondsBecomeWholeMilliseconds) {
  EXPECT_EQ(FrameTimer::toMilliseconds(GetParam().seconds), GetParam().ms);
}

// 0.0019 s is 1.9 ms and becomes 1. Negative values and NaN give 0, and values too large stop at
// 0x7FFFFFFF, since converting an out-of-range float to an integer is undefined.
INSTANTIATE_TEST_SUITE_P(Table, FrameTimerMillisecondsTest,
                         testing::Values(MillisecondCase{0.05f, 50}, MillisecondCase{0.0019f, 1},
                                         MillisecondCase{0.0f, 0}, MillisecondCase{-1.0f, 0},
                                         MillisecondCase{std::nanf(""), 0},
                                         MillisecondCase{1e30f, 0x7FFFFFFFu},
                                         MillisecondCase{std::numeric_limits<float>::infinity(), 0x7FFFFFFFu}));

}  // namespace
}  // namespace kestrane
