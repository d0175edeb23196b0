// TimerService: periodic timers fired on the host's thread, in place of the
// thread timers without a window. Also here: EventLoop, the poll-driven loop
// that a host runs (watched descriptors and the timers of its service), and
// ManualTimerService, which fires only when a test tells it to. Callers reach
// the installed service through CurrentTimerService.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace kestrane::platform {

// Called with the timer's id and the millisecond clock (TimeGetTime) at the
// moment of firing.
using TimerCallback = std::function<void(std::uint32_t timerId, std::uint32_t nowMs)>;

class TimerService {
 public:
  virtual ~TimerService() = default;

  // Starts a timer that fires every periodMs (0 counts as 1), first after one
  // period. Answers its id, never 0, or 0 when no timer can be made. A late
  // timer fires once, not once per missed period.
  virtual std::uint32_t SetTimer(std::uint32_t periodMs, TimerCallback callback) = 0;
  // Stops the timer; false when no running timer has the id. A callback may
  // stop its own timer or any other.
  virtual bool KillTimer(std::uint32_t timerId) = 0;
};

// The timers of one service and their due times; shared by the loop's
// service and the manual one.
class TimerTable : public TimerService {
 public:
  std::uint32_t SetTimer(std::uint32_t periodMs, TimerCallback callback) override;
  bool KillTimer(std::uint32_t timerId) override;

  [[nodiscard]] bool isRunning(std::uint32_t timerId) const;
  // The timer's period in milliseconds, 0 when it is not running.
  [[nodiscard]] std::uint32_t periodOf(std::uint32_t timerId) const;
  [[nodiscard]] int timerCount() const { return static_cast<int>(mTimers.size()); }
  // The ids of the running timers, ascending.
  [[nodiscard]] std::vector<std::uint32_t> runningTimers() const;
  // Fires, in id order, every timer that is due at nowMs; each is next due
  // one period after nowMs. Timers started meanwhile wait for the next call.
  // Answers how many fired.
  int fireDue(std::uint32_t nowMs);
  // Milliseconds from nowMs until the next timer is due (0 when one is due
  // already), or -1 without timers.
  [[nodiscard]] int msUntilNextDue(std::uint32_t nowMs) const;

 protected:
  // Calls the timer's callback now; false when it is not running.
  bool fire(std::uint32_t timerId, std::uint32_t nowMs);

 private:
  struct Timer {
    std::uint32_t period;
    std::uint32_t due;
    TimerCallback callback;
  };

  std::map<std::uint32_t, Timer> mTimers;
  std::uint32_t mNextId = 1;
};

// The loop a host runs on its thread: it waits in poll() for its watched
// descriptors and for the next due timer, then handles what is ready.
class EventLoop {
 public:
  using WatchCallback = std::function<void(short revents)>;

  EventLoop() = default;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Watches the descriptor for the poll events; false for a negative one.
  // Watching it again replaces the earlier watch.
  bool watch(int fd, short events, WatchCallback callback);
  void unwatch(int fd);
  // Waits at most timeoutMs (-1: until something is ready) and handles the
  // ready descriptors, then the due timers. False once Quit was called.
  bool RunOnce(int timeoutMs);
  // Runs until Quit; a loop without descriptors and timers returns at once.
  void Run();
  void Quit() { mQuit = true; }
  [[nodiscard]] bool quitting() const { return mQuit; }

  // The timers fired by this loop.
  [[nodiscard]] TimerTable& timers() { return mTimers; }

 private:
  struct Watch {
    int fd;
    short events;
    WatchCallback callback;
  };

  std::vector<Watch> mWatches;
  TimerTable mTimers;
  bool mQuit = false;
};

// Timers that fire only on demand, for tests that drive time themselves
// (with a ManualClock installed). SetTimer and KillTimer can be made to fail.
class ManualTimerService final : public TimerTable {
 public:
  std::uint32_t SetTimer(std::uint32_t periodMs, TimerCallback callback) override;
  bool KillTimer(std::uint32_t timerId) override;

  // Fires the timer now, with the current clock; false when it is not
  // running.
  bool Fire(std::uint32_t timerId);
  // Fires every running timer once, in id order; answers how many fired.
  int FireAll();

  void setSetTimerFails(bool fails) { mSetFails = fails; }
  void setKillTimerFails(bool fails) { mKillFails = fails; }
  [[nodiscard]] int setCalls() const { return mSetCalls; }
  [[nodiscard]] int killCalls() const { return mKillCalls; }

 private:
  bool mSetFails = false;
  bool mKillFails = false;
  int mSetCalls = 0;
  int mKillCalls = 0;
};

// The loop that the host's thread runs, made on first use.
EventLoop& DefaultEventLoop();
// The service every caller uses: the default loop's timers unless another
// was installed. Null restores the default; the caller keeps ownership of
// what it installs and must outlive its use.
TimerService& CurrentTimerService();
void SetTimerService(TimerService* service);

}  // namespace kestrane::platform
