/*
 * Tests timers against a clock that the tests move by hand. TimerTable decides what is due from
 * the time passed to fireDue, ManualTimerService adds firing on demand and scripted failures, and
 * EventLoop handles ready descriptors before due timers. The fixture's clock starts at 1000 ms and
 * SetTimer counts from it, so a timer is first due at the clock's value plus its period. Callbacks
 * append to one shared log, which shows which timers ran and in what order.
 */
#include "platform/TimerService.h"

#include "platform/MonotonicClock.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::platform {
namespace {

// Installs a manual clock for the length of a test.
class TimerServiceTest : public testing::Test {
 protected:
  void SetUp() override { SetMonotonicClock(&clock); }
  // The clock is a member of the fixture, so it is uninstalled before the fixture is destroyed.
  void TearDown() override { SetMonotonicClock(nullptr); }

  // A callback that logs "<tag>@<now>".
  TimerCallback Logging(const std::string& tag) {
    // The tag is copied but the log is reached through the fixture, so the callback must not
    // outlive the test.
    return [this, tag](std::uint32_t, std::uint32_t now) {
      log.push_back(tag + "@" + std::to_string(now));
    };
  }

  ManualClock clock{1000};
  std::vector<std::string> log;
};

TEST_F(TimerServiceTest, TimersHaveDistinctNonZeroIdsAndTheirPeriods) {
  TimerTable timers;
  const std::uint32_t a = timers.SetTimer(50, Logging("a"));
  const std::uint32_t b = timers.SetTimer(0, Logging("b"));
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(timers.periodOf(a), 50u);
  EXPECT_EQ(timers.periodOf(b), 1u);  // a zero period counts as 1 ms
  // A null callback is refused with id 0 and adds nothing to the list checked next.
  EXPECT_EQ(timers.SetTimer(10, nullptr), 0u);
  EXPECT_EQ(timers.runningTimers(), (std::vector<std::uint32_t>{a, b}));
  EXPECT_TRUE(timers.KillTimer(a));
  EXPECT_FALSE(timers.KillTimer(a));
  EXPECT_EQ(timers.periodOf(a), 0u);
  EXPECT_EQ(timers.timerCount(), 1);
}

TEST_F(TimerServiceTest, DueTimersFireOncePerCallEvenWhenLate) {
  TimerTable timers;
  timers.SetTimer(50, Logging("a"));
  timers.SetTimer(20, Logging("b"));
  EXPECT_EQ(timers.msUntilNextDue(clock.NowMs()), 20);
  // The 20 ms timer was set at 1000, so 1019 is one millisecond early.
  EXPECT_EQ(timers.fireDue(1019), 0);
  EXPECT_EQ(timers.fireDue(1020), 1);
  // 150 ms late: each fires once and is next due a period after now.
  EXPECT_EQ(timers.fireDue(1200), 2);
  // After firing at 1200, b is due at 1220 and a at 1250, so the nearer one gives 20.
  EXPECT_EQ(timers.msUntilNextDue(1200), 20);
  EXPECT_EQ(timers.fireDue(1219), 0);
  // At 1200 b had been due since 1040 and a since 1050, yet a runs first: the order here is that
  // of creation, not of due time.
  EXPECT_EQ(log, (std::vector<std::string>{"b@1020", "a@1200", "b@1200"}));
  EXPECT_EQ(timers.msUntilNextDue(5000), 0);  // overdue
  // Without any timer the answer is -1, which keeps it apart from the 0 of an overdue one.
  EXPECT_EQ(TimerTable().msUntilNextDue(0), -1);
}

TEST_F(TimerServiceTest, DueTimesFollowTheClockAcrossItsWrap) {
  clock.Set(0xFFFFFFF0u);
  TimerTable timers;
  timers.SetTimer(0x20, Logging("a"));
  // The due time wraps to 0x10. As a plain number 0xFFFFFFFF is larger than that, but it is only
  // 15 ms after the start, so a direct comparison would fire too early.
  EXPECT_EQ(timers.fireDue(0xFFFFFFFFu), 0);
  EXPECT_EQ(timers.fireDue(0x10u), 1);
}

TEST_F(TimerServiceTest, CallbacksMayStopTimersAndStartNewOnes) {
  ManualTimerService timers;
  // Declared ahead of the first timer because its callback refers to it; the real id is filled in
  // once the second timer is set.
  std::uint32_t second = 0;
  std::uint32_t started = 0;
  int firstCalls = 0;
  const std::uint32_t first = timers.SetTimer(10, [&](std::uint32_t id, std::uint32_t) {
    ++firstCalls;
    EXPECT_TRUE(timers.KillTimer(id));  // its own timer, while it runs
    EXPECT_TRUE(timers.KillTimer(second));
    started = timers.SetTimer(10, Logging("new"));
  });
  second = timers.SetTimer(10, Logging("second"));
  clock.Advance(10);
  // Both timers are due at 1010, but the first callback stops the second before its turn, so one
  // call is counted.
  EXPECT_EQ(timers.fireDue(clock.NowMs()), 1);
  EXPECT_EQ(firstCalls, 1);
  EXPECT_FALSE(timers.isRunning(first));
  EXPECT_TRUE(timers.isRunning(started));
  EXPECT_TRUE(log.empty());  // the second was stopped, the new one waits
  clock.Advance(10);
  EXPECT_EQ(timers.FireAll(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"new@1020"}));
}

TEST_F(TimerServiceTest, ManualServiceFiresOnDemandAndCanFail) {
  ManualTimerService timers;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
  const std::uint32_t id =
      timers.SetTimer(50, [&](std::uint32_t timer, std::uint32_t now) { calls.emplace_back(timer, now); });
  clock.Advance(7);  // not due: Fire does not ask
  EXPECT_TRUE(timers.Fire(id));
  EXPECT_FALSE(timers.Fire(id + 1));
  EXPECT_EQ(calls, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{id, 1007}}));

  timers.setKillTimerFails(true);
  EXPECT_FALSE(timers.KillTimer(id));
  EXPECT_TRUE(timers.isRunning(id));
  timers.setKillTimerFails(false);
  EXPECT_TRUE(timers.KillTimer(id));
  timers.setSetTimerFails(true);
  EXPECT_EQ(timers.SetTimer(50, Logging("x")), 0u);
  EXPECT_EQ(timers.timerCount(), 0);
  // Failed calls count too: one good and one refused SetTimer, one refused and one good KillTimer.
  EXPECT_EQ(timers.setCalls(), 2);
  EXPECT_EQ(timers.killCalls(), 2);
}

TEST_F(TimerServiceTest, EventLoopHandlesReadyDescriptorsThenDueTimers) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EventLoop loop;
  EXPECT_FALSE(loop.watch(-1, POLLIN, [](short) {}));
  ASSERT_TRUE(loop.watch(fds[0], POLLIN, [&](short revents) {
    char byte = 0;
    EXPECT_EQ(read(fds[0], &byte, 1), 1);
    log.push_back(std::string("read ") + byte + ((revents & POLLIN) != 0 ? " in" : ""));
  }));
  loop.timers().SetTimer(30, Logging("timer"));

  EXPECT_TRUE(loop.RunOnce(0));  // nothing ready, nothing due
  EXPECT_TRUE(log.empty());
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  clock.Advance(30);
  EXPECT_TRUE(loop.RunOnce(0));
  EXPECT_EQ(log, (std::vector<std::string>{"read x in", "timer@1030"}));

  // Unwatched descriptors are not polled; a callback's Quit ends Run. Both
  // timers are due, so Run does not wait on the manual clock.
  loop.unwatch(fds[0]);
  // This byte stays unread in the pipe; if the descriptor were still watched, a second read would
  // appear in the log.
  ASSERT_EQ(write(fds[1], "y", 1), 1);
  log.clear();
  loop.timers().SetTimer(1, [&](std::uint32_t, std::uint32_t) {
    log.push_back("quit");
    loop.Quit();
  });
  // Moves the clock to 1060. The 30 ms timer, rearmed at 1030, is due exactly now, and the 1 ms
  // timer has been due since 1031.
  clock.Advance(30);
  loop.Run();
  EXPECT_TRUE(loop.quitting());
  EXPECT_FALSE(loop.RunOnce(0));
  EXPECT_EQ(log, (std::vector<std::string>{"timer@1060", "quit"}));
  close(fds[0]);
  close(fds[1]);
}

TEST_F(TimerServiceTest, AnEmptyLoopReturnsAtOnce) {
  EventLoop loop;
  // With no descriptor and no timer nothing could wake the loop, so Run returns instead of
  // blocking, and does so without setting the quit state.
  loop.Run();
  EXPECT_FALSE(loop.quitting());
}

TEST_F(TimerServiceTest, TheInstalledServiceIsTheCurrentOne) {
  EXPECT_EQ(&CurrentTimerService(), &DefaultEventLoop().timers());
  ManualTimerService manual;
  SetTimerService(&manual);
  EXPECT_EQ(&CurrentTimerService(), &manual);
  SetTimerService(nullptr);
  EXPECT_EQ(&CurrentTimerService(), &DefaultEventLoop().timers());
}

}  // namespace
}  // namespace kestrane::platform
