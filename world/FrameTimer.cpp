/*
 * Turns a period in seconds into a repeating timer on the current timer service and passes the
 * time between ticks to a listener. Start stores the listener and a base time, then registers a
 * callback carrying the service pointer. OnTimer uses that pointer and the timer id to find its
 * object in the shared list, so an object must stay listed for its ticks to count.
 */
#include "world/FrameTimer.h"

#include "core/CriticalSection.h"
#include "core/IntArray.h"
#include "platform/MonotonicClock.h"
#include "platform/TimerService.h"

namespace kestrane {

namespace {

// Every frame timer of the process, guarded by frameTimerListLock().
IntArray& timerList() {
  static IntArray sTimers;
  return sTimers;
}

constexpr std::uint32_t kMaxPeriodMs = 0x7FFFFFFFu;

}  // namespace

FrameTimer::FrameTimer() {
  {
    ScopedCriticalSection lock(frameTimerListLock());
    timerList().appendPointer(this);
  }
  platform::TimeBeginPeriod(1);
}

FrameTimer::~FrameTimer() {
  {
    // Leaving the list first means a tick arriving from here on finds no entry and returns.
    ScopedCriticalSection lock(frameTimerListLock());
    timerList().RemoveValue(reinterpret_cast<IntArray::Element>(this));
  }
  if (isRunning() && mService != nullptr) mService->KillTimer(mTimerId);
  platform::TimeEndPeriod(1);
}

std::uint32_t FrameTimer::toMilliseconds(float seconds) {
  const float ms = seconds * 1000.0f;
  // The negated test also catches NaN, which fails every comparison.
  if (!(ms > 0.0f)) return 0;
  // As a float the limit rounds up to 2^31, so any smaller float fits the cast below; 0.0167 s
  // gives 16.7 and returns 16.
  if (ms >= static_cast<float>(kMaxPeriodMs)) return kMaxPeriodMs;
  return static_cast<std::uint32_t>(ms);
}

ResultCode FrameTimer::Start(float period, FrameTimerListener* listener, void* window) {
  if (period == FLT_MAX) {
    if (isRunning() && mService->KillTimer(mTimerId)) {
      mTimerId = 0;
      mWindow = nullptr;
      mService = nullptr;
    }
    return kFailed;
  }
  mListener = listener;
  mPeriod = period;
  if (isRunning()) Stop();
  mWindow = window;
  platform::TimerService& service = platform::CurrentTimerService();
  mPeriodMs = toMilliseconds(period);
  platform::TimerService* const owner = &service;
  const std::uint32_t id = service.SetTimer(
      mPeriodMs, [owner](std::uint32_t timerId, std::uint32_t nowMs) { OnTimer(owner, timerId, nowMs); });
  mTimerId = id;
  if (id == 0) return kFailed;
  mService = owner;
  // The first tick measures its elapsed time from this moment.
  mLastTick = platform::TimeGetTime();
  return kOk;
}

ResultCode FrameTimer::Stop() {
  if (!isRunning()) return kNothingDone;
  if (mService == nullptr || !mService->KillTimer(mTimerId)) return kFailed;
  mTimerId = 0;
  mWindow = nullptr;
  mService = nullptr;
  return kOk;
}

void FrameTimer::OnTimer(platform::TimerService* service, std::uint32_t timerId,
                         std::uint32_t nowMs) {
  FrameTimerListener* listener = nullptr;
  std::uint32_t last = 0;
  {
    ScopedCriticalSection lock(frameTimerListLock());
    IntArray& timers = timerList();
    FrameTimer* timer = nullptr;
    for (int i = 0; i < timers.count(); ++i) {
      auto* candidate = timers.getPointer<FrameTimer>(i);
      if (candidate->mTimerId == timerId && candidate->mService == service) {
        timer = candidate;
        break;
      }
    }
    if (timer == nullptr) return;
    last = timer->mLastTick;
    timer->mLastTick = nowMs;
    // After the millisecond counter wraps, say from 4294967290 to 5, this tick yields no frame,
    // but the stored 5 lets the next one count normally.
    if (nowMs > last) listener = timer->mListener;
  }
  // Outside the lock: the frame step may start and stop timers.
  if (listener != nullptr) {
    listener->FrameStep(static_cast<float>(nowMs - last) * 0.001f, true);
  }
}

int FrameTimer::timerCount() {
  ScopedCriticalSection lock(frameTimerListLock());
  return timerList().count();
}

}  // namespace kestrane
