// TimeStamp: a moment of the player's millisecond clock as whole seconds and
// the milliseconds left over, with the differences that deadlines and
// elapsed times need. The 32-bit clock's wrap is carried into the seconds,
// so a difference across it stays the real one.
#pragma once

#include <cstdint>

namespace kestrane {

class TimeStamp {
 public:
  // 0 s 0 ms.
  TimeStamp() = default;
  // With now set the stamp is taken from the clock, else it is 0 s 0 ms.
  explicit TimeStamp(bool now);
  // A given moment; milliseconds beyond 0..999 are carried into the seconds.
  TimeStamp(std::int32_t seconds, std::int32_t milliseconds);

  void SetNow();
  // Seconds never fall below 0 nor overflow.
  void AddMilliseconds(std::uint32_t ms);
  // |this - other| in ms; 2147483647 when the seconds differ by more than
  // 2145338.
  [[nodiscard]] std::int32_t AbsDifferenceMs(const TimeStamp& other) const;

  [[nodiscard]] std::int32_t seconds() const { return mSeconds; }
  [[nodiscard]] std::int16_t milliseconds() const { return mMilliseconds; }
  // Seconds compared first, then milliseconds.
  [[nodiscard]] bool isLaterThan(const TimeStamp& other) const {
    return mSeconds != other.mSeconds ? mSeconds > other.mSeconds
                                      : mMilliseconds > other.mMilliseconds;
  }
  [[nodiscard]] bool operator==(const TimeStamp& other) const = default;

  // Forgets the clock wraps seen so far, for tests that install a new clock.
  static void forgetClockWraps();

 private:
  std::int32_t mSeconds = 0;
  std::int16_t mMilliseconds = 0;
};

}  // namespace kestrane
