// FrameTimer: the timer on the host's thread that calls an engine clock's
// frame step with the time since the previous tick. Every frame timer of the
// process is listed in one global list under the frame-timer lock; the
// timer procedure finds its timer there and calls the listener outside the
// lock. Also here: FrameTimerListener, the role the engine clock plays.
#pragma once

#include "core/ResultCode.h"

#include <cfloat>
#include <cstdint>

namespace kestrane {

namespace platform {
class TimerService;
}

class FrameTimerListener {
 public:
  virtual ~FrameTimerListener() = default;

  // One frame: the seconds since the previous one; fromTimer when the frame
  // timer calls.
  virtual void FrameStep(float elapsedSeconds, bool fromTimer) = 0;
};

class FrameTimer {
 public:
  // Joins the global list; not running, period FLT_MAX.
  FrameTimer();
  // Leaves the global list and stops a running timer.
  ~FrameTimer();
  FrameTimer(const FrameTimer&) = delete;
  FrameTimer& operator=(const FrameTimer&) = delete;

  // A period of FLT_MAX stops the timer instead and answers kFailed.
  // Otherwise the listener and period are kept, a running timer is stopped
  // and a new one started on the current timer service at the period in
  // whole milliseconds (truncated; at most 2^31 - 1); kOk, or kFailed when
  // the service makes no timer. The window is kept only: the service runs
  // thread timers.
  ResultCode Start(float period, FrameTimerListener* listener, void* window = nullptr);
  // kNothingDone when not running; kFailed when the service does not stop
  // the timer (it is then still running); otherwise kOk.
  ResultCode Stop();
  // The timer procedure: the timer with that service and id is looked up
  // under the lock (nothing when none). A tick later than the last one
  // (plain unsigned comparison) is stored and the listener gets the
  // difference in seconds; any other tick is only stored.
  static void OnTimer(platform::TimerService* service, std::uint32_t timerId, std::uint32_t nowMs);

  [[nodiscard]] bool isRunning() const { return mTimerId != 0; }
  [[nodiscard]] std::uint32_t timerId() const { return mTimerId; }
  [[nodiscard]] float period() const { return mPeriod; }
  [[nodiscard]] std::uint32_t periodMs() const { return mPeriodMs; }
  [[nodiscard]] std::uint32_t lastTick() const { return mLastTick; }
  [[nodiscard]] FrameTimerListener* listener() const { return mListener; }
  // The number of frame timers in the process.
  [[nodiscard]] static int timerCount();

  // Seconds as whole milliseconds: truncated, 0 for negative or NaN
  // periods, at most 2^31 - 1.
  [[nodiscard]] static std::uint32_t toMilliseconds(float seconds);

 private:
  void* mWindow = nullptr;
  std::uint32_t mTimerId = 0;
  FrameTimerListener* mListener = nullptr;
  float mPeriod = FLT_MAX;
  std::uint32_t mPeriodMs = 0;
  std::uint32_t mLastTick = 0;
  platform::TimerService* mService = nullptr;  // where the running timer lives
};

}  // namespace kestrane
