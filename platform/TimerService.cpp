/*
 * Keeps periodic timers in a map ordered by id and runs a poll() loop that drives them together
 * with watched descriptors. The loop asks the timer table how long it may sleep, polls, calls back
 * for the ready descriptors and then fires what is due. Callbacks may change both tables while
 * they run, so ids and descriptors are gathered first and looked up again just before each call.
 * The manual service reuses the same table but fires on request, and one installed pointer decides
 * which service callers get.
 */
#include "platform/TimerService.h"

#include "platform/MonotonicClock.h"

#include <poll.h>

#include <cerrno>
#include <cstddef>

namespace kestrane::platform {

namespace {

// Signed distance from a to b on the wrapping millisecond clock.
std::int32_t msFromTo(std::uint32_t a, std::uint32_t b) {
  // Unsigned subtraction wraps, so the order survives the clock's return to 0: from 0xFFFFFFF0 to
  // 0x10 gives 32. This holds while the two times lie less than 2^31 ms apart.
  return static_cast<std::int32_t>(b - a);
}

}  // namespace

// --- TimerTable --------------------------------------------------------------------------

std::uint32_t TimerTable::SetTimer(std::uint32_t periodMs, TimerCallback callback) {
  if (!callback) return 0;
  if (periodMs == 0) periodMs = 1;
  // Ids are never 0 and never one that is running.
  std::uint32_t id = mNextId;
  while (id == 0 || mTimers.count(id) != 0) ++id;
  // The counter may wrap; the loop above then steps over 0 and over ids still in use.
  mNextId = id + 1;
  mTimers[id] = Timer{periodMs, TimeGetTime() + periodMs, std::move(callback)};
  return id;
}

bool TimerTable::KillTimer(std::uint32_t timerId) { return mTimers.erase(timerId) != 0; }

std::vector<std::uint32_t> TimerTable::runningTimers() const {
  std::vector<std::uint32_t> ids;
  ids.reserve(mTimers.size());
  for (const auto& [id, timer] : mTimers) ids.push_back(id);
  return ids;
}

bool TimerTable::isRunning(std::uint32_t timerId) const { return mTimers.count(timerId) != 0; }

std::uint32_t TimerTable::periodOf(std::uint32_t timerId) const {
  const auto it = mTimers.find(timerId);
  return it != mTimers.end() ? it->second.period : 0;
}

bool TimerTable::fire(std::uint32_t timerId, std::uint32_t nowMs) {
  const auto it = mTimers.find(timerId);
  if (it == mTimers.end()) return false;
  // Set before the call, since the callback may erase this entry. Counting from nowMs drops missed
  // periods: period 100, due at 1000, fired at 1350 gives 1450.
  it->second.due = nowMs + it->second.period;
  // A copy: the callback may kill its own timer while it runs.
  const TimerCallback callback = it->second.callback;
  callback(timerId, nowMs);
  return true;
}

int TimerTable::fireDue(std::uint32_t nowMs) {
  // Ids are collected first because callbacks may add or erase entries; fire() answers false for a
  // timer that an earlier callback killed, and it is not counted.
  std::vector<std::uint32_t> due;
  for (const auto& [id, timer] : mTimers) {
    if (msFromTo(timer.due, nowMs) >= 0) due.push_back(id);
  }
  int fired = 0;
  for (std::uint32_t id : due) {
    if (fire(id, nowMs)) ++fired;
  }
  return fired;
}

int TimerTable::msUntilNextDue(std::uint32_t nowMs) const {
  int best = -1;
  for (const auto& [id, timer] : mTimers) {
    std::int32_t wait = msFromTo(nowMs, timer.due);
    if (wait < 0) wait = 0;
    if (best < 0 || wait < best) best = wait;
  }
  return best;
}

// --- EventLoop ---------------------------------------------------------------------------

bool EventLoop::watch(int fd, short events, WatchCallback callback) {
  if (fd < 0 || !callback) return false;
  for (Watch& entry : mWatches) {
    if (entry.fd == fd) {
      entry.events = events;
      entry.callback = std::move(callback);
      return true;
    }
  }
  mWatches.push_back(Watch{fd, events, std::move(callback)});
  return true;
}

void EventLoop::unwatch(int fd) {
  for (std::size_t i = 0; i < mWatches.size(); ++i) {
    if (mWatches[i].fd == fd) {
      mWatches.erase(mWatches.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

bool EventLoop::RunOnce(int timeoutMs) {
  if (mQuit) return false;
  const int timerWait = mTimers.msUntilNextDue(TimeGetTime());
  int wait = timeoutMs;
  // The sooner of the two waits: a timeout of 50 with a timer due in 20 waits 20; without timers
  // the caller's timeout stands.
  if (timerWait >= 0 && (wait < 0 || timerWait < wait)) wait = timerWait;

  std::vector<pollfd> fds;
  fds.reserve(mWatches.size());
  for (const Watch& entry : mWatches) fds.push_back(pollfd{entry.fd, entry.events, 0});
  int ready = poll(fds.empty() ? nullptr : fds.data(), static_cast<nfds_t>(fds.size()), wait);
  if (ready < 0 && errno != EINTR) ready = 0;

  // Descriptors first, each looked up again: a callback may unwatch others.
  for (const pollfd& entry : fds) {
    if (ready <= 0 || mQuit) break;
    if (entry.revents == 0) continue;
    for (const Watch& watchEntry : mWatches) {
      if (watchEntry.fd != entry.fd) continue;
      const WatchCallback callback = watchEntry.callback;
      // The callback may change mWatches, so a copy is called and the break leaves the loop before
      // the iterator is used again.
      callback(entry.revents);
      break;
    }
  }
  if (!mQuit) mTimers.fireDue(TimeGetTime());
  return !mQuit;
}

void EventLoop::Run() {
  // Clears an earlier Quit, so a loop that was stopped can run again.
  mQuit = false;
  while (!mQuit) {
    if (mWatches.empty() && mTimers.timerCount() == 0) return;
    RunOnce(-1);
  }
}

// --- ManualTimerService ------------------------------------------------------------------

std::uint32_t ManualTimerService::SetTimer(std::uint32_t periodMs, TimerCallback callback) {
  ++mSetCalls;
  // The call is counted even when it is made to fail.
  if (mSetFails) return 0;
  return TimerTable::SetTimer(periodMs, std::move(callback));
}

bool ManualTimerService::KillTimer(std::uint32_t timerId) {
  ++mKillCalls;
  if (mKillFails) return false;
  return TimerTable::KillTimer(timerId);
}

bool ManualTimerService::Fire(std::uint32_t timerId) { return fire(timerId, TimeGetTime()); }

int ManualTimerService::FireAll() {
  int fired = 0;
  // Walks a snapshot of the ids, so callbacks may start or kill timers; one killed meanwhile is
  // not counted.
  for (std::uint32_t id : runningTimers()) fired += Fire(id) ? 1 : 0;
  return fired;
}

// --- the installed service ---------------------------------------------------------------

namespace {
TimerService* sInstalled = nullptr;
}  // namespace

EventLoop& DefaultEventLoop() {
  static EventLoop sLoop;
  return sLoop;
}

TimerService& CurrentTimerService() {
  return sInstalled != nullptr ? *sInstalled : DefaultEventLoop().timers();
}

void SetTimerService(TimerService* service) { sInstalled = service; }

}  // namespace kestrane::platform
