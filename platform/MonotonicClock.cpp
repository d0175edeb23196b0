/*
 * Supplies a replaceable millisecond clock, with TimeGetTime reading whichever clock is installed.
 */
#include "platform/MonotonicClock.h"

#include <time.h>

namespace kestrane::platform {

std::uint32_t MonotonicClockLinux::NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Worked out in 64 bits and cut to 32 at the end, so 4294967297 ms reads as 1.
  const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

namespace {
MonotonicClockLinux sSystemClock;
MonotonicClock* sCurrent = &sSystemClock;
}  // namespace

MonotonicClock& CurrentClock() { return *sCurrent; }

void SetMonotonicClock(MonotonicClock* clock) { sCurrent = clock ? clock : &sSystemClock; }

std::uint32_t TimeGetTime() { return sCurrent->NowMs(); }

}  // namespace kestrane::platform
