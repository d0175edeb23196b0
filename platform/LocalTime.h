// The calendar time of the user's zone, for the date functions of
// expressions. Tests fix both the clock and the zone.
#pragma once

#include <cstdint>

namespace kestrane::platform {

struct LocalDateTime {
  int year = 1970;  // full year
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The current local time (the fixed clock and zone when set).
[[nodiscard]] LocalDateTime CurrentLocalTime();

// Fixes the clock at the given seconds since 1970 UTC; a negative value
// restores the system clock.
void SetFixedEpochSeconds(std::int64_t seconds);
// Fixes the zone as seconds east of UTC; ClearFixedZone goes back to the
// system zone.
void SetFixedZoneOffset(int secondsEast);
void ClearFixedZone();

}  // namespace kestrane::platform
