/*
 * Gives the wall-clock time as calendar fields, from the system clock and zone or from fixed
 * values kept in file-wide variables that the setters change.
 */
#include "platform/LocalTime.h"

#include <ctime>

namespace kestrane::platform {

namespace {
std::int64_t gFixedEpoch = -1;
bool gZoneFixed = false;
int gZoneOffset = 0;
}  // namespace

LocalDateTime CurrentLocalTime() {
  const std::time_t now = gFixedEpoch >= 0 ? static_cast<std::time_t>(gFixedEpoch) : std::time(nullptr);
  std::tm parts{};
  if (gZoneFixed) {
    // The offset goes in before the UTC split, so epoch 0 with 3600 gives 01:00:00.
    const std::time_t shifted = now + gZoneOffset;
    gmtime_r(&shifted, &parts);
  } else {
    localtime_r(&now, &parts);
  }
  LocalDateTime out;
  out.year = parts.tm_year + 1900;
  out.month = parts.tm_mon + 1;
  out.day = parts.tm_mday;
  out.hour = parts.tm_hour;
  out.minute = parts.tm_min;
  out.second = parts.tm_sec;
  return out;
}

void SetFixedEpochSeconds(std::int64_t seconds) { gFixedEpoch = seconds; }

void SetFixedZoneOffset(int secondsEast) {
  gZoneFixed = true;
  gZoneOffset = secondsEast;
}

void ClearFixedZone() { gZoneFixed = false; }

}  // namespace kestrane::platform
