// The player's millisecond clock in place of the multimedia timer: a 32-bit
// count that wraps, taken from CLOCK_MONOTONIC. Tests install a ManualClock
// through SetMonotonicClock so that time stamps and frame timing repeat.
#pragma once

#include <cstdint>

namespace kestrane::platform {

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  // Milliseconds since an arbitrary origin, wrapping at 2^32.
  virtual std::uint32_t NowMs() = 0;
};

class MonotonicClockLinux final : public MonotonicClock {
 public:
  std::uint32_t NowMs() override;
};

// A clock that moves only when told to.
class ManualClock final : public MonotonicClock {
 public:
  explicit ManualClock(std::uint32_t startMs = 0) : mNow(startMs) {}
  std::uint32_t NowMs() override { return mNow; }
  void Advance(std::uint32_t ms) { mNow += ms; }
  void Set(std::uint32_t ms) { mNow = ms; }

 private:
  std::uint32_t mNow;
};

// The clock every caller reads. Null restores the system clock; the caller
// keeps ownership of what it installs and must outlive its use.
MonotonicClock& CurrentClock();
void SetMonotonicClock(MonotonicClock* clock);

// timeGetTime: milliseconds from the current clock.
std::uint32_t TimeGetTime();
// The timer-resolution requests have nothing to change here.
inline void TimeBeginPeriod(unsigned) {}
inline void TimeEndPeriod(unsigned) {}

}  // namespace kestrane::platform
