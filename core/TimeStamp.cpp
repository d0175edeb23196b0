#include "core/TimeStamp.h"

#include <climits>

#include "platform/MonotonicClock.h"

namespace kestrane {

namespace {

constexpr std::int32_t kMaxSecondsApart = 2145338;

// The clock is a 32-bit count that wraps every 49.7 days. A reading below
// the previous one by more than half the range is a wrap; a smaller step back
// is a clock that was set back (a test clock) and is taken as it is.
struct ClockExtension {
  bool seen = false;
  std::uint32_t last = 0;
  std::uint64_t wraps = 0;
};
ClockExtension sClock;

std::uint64_t extendedNowMs() {
  const std::uint32_t t = platform::TimeGetTime();
  if (sClock.seen && t < sClock.last && sClock.last - t > 0x80000000u) ++sClock.wraps;
  sClock.seen = true;
  sClock.last = t;
  return (sClock.wraps << 32) + t;
}

std::int32_t clampSeconds(std::int64_t s) {
  if (s < 0) return 0;
  return s > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(s);
}

}  // namespace

void TimeStamp::forgetClockWraps() { sClock = ClockExtension{}; }

TimeStamp::TimeStamp(bool now) {
  if (now) SetNow();
}

TimeStamp::TimeStamp(std::int32_t seconds, std::int32_t milliseconds) {
  std::int64_t s = seconds;
  std::int64_t ms = milliseconds;
  s += ms / 1000;
  ms %= 1000;
  if (ms < 0) {
    ms += 1000;
    s -= 1;
  }
  mSeconds = clampSeconds(s);
  mMilliseconds = static_cast<std::int16_t>(ms);
}

void TimeStamp::SetNow() {
  const std::uint64_t t = extendedNowMs();
  const std::uint64_t s = t / 1000;
  mSeconds = s > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(s);
  mMilliseconds = static_cast<std::int16_t>(t % 1000);
}

void TimeStamp::AddMilliseconds(std::uint32_t ms) {
  std::int64_t s = static_cast<std::int64_t>(mSeconds) + ms / 1000;
  std::int32_t rest = mMilliseconds + static_cast<std::int32_t>(ms % 1000);
  if (rest >= 1000) {
    rest -= 1000;
    s += 1;
  }
  mSeconds = clampSeconds(s);
  mMilliseconds = static_cast<std::int16_t>(rest);
}

std::int32_t TimeStamp::AbsDifferenceMs(const TimeStamp& other) const {
  const bool thisLater = mSeconds > other.mSeconds ||
                         (mSeconds == other.mSeconds && mMilliseconds > other.mMilliseconds);
  const TimeStamp& later = thisLater ? *this : other;
  const TimeStamp& earlier = thisLater ? other : *this;
  if (static_cast<std::int64_t>(later.mSeconds) >
      static_cast<std::int64_t>(earlier.mSeconds) + kMaxSecondsApart) {
    return INT32_MAX;
  }
  const std::int64_t ms = (static_cast<std::int64_t>(later.mSeconds) - earlier.mSeconds) * 1000 +
                          later.mMilliseconds - earlier.mMilliseconds;
  return static_cast<std::int32_t>(ms);
}

}  // namespace kestrane
