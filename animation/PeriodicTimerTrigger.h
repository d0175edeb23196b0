// PeriodicTimerTrigger (class code 211, stream type 40508): a window
// [start, end) of root-clock time cut into whole periods; it fires when the
// running clock enters the window (events 0 and 1), at each period reached
// (0 and 2) and when it leaves (0 and 3). Also here RateThresholdTrigger
// (212, 40510): the active view's frame rate rose above (event 0) or fell
// below (event 1) a threshold, with 1 frame per second of hysteresis.
#pragma once

#include "animation/PolledTrigger.h"

#include <cstdint>

namespace kestrane {

class RootClockNode;

inline constexpr ClassCode kClassPeriodicTimerTrigger = 211;
inline constexpr ClassCode kClassRateThresholdTrigger = 212;

inline constexpr PropertyId kPropertyPeriodicStart = 60006000;
inline constexpr PropertyId kPropertyPeriodicEnd = 60006001;
inline constexpr PropertyId kPropertyPeriodicPeriod = 60006002;
inline constexpr PropertyId kPropertyPeriodicNoCatchUp = 60006003;
inline constexpr PropertyId kPropertyRateThreshold = 60005000;

class PeriodicTimerTrigger : public PolledTrigger {
 public:
  static constexpr int kEventAny = 0;
  static constexpr int kEventEntered = 1;
  static constexpr int kEventPeriod = 2;
  static constexpr int kEventLeft = 3;
  static constexpr float kMinPeriod = 0.1f;
  // Catch-up pairs fired by one Update at most, so that a clock far ahead
  // of a short period cannot hold the frame.
  static constexpr int kMaxPairsPerUpdate = 1000;

  PeriodicTimerTrigger();
  ~PeriodicTimerTrigger() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassPeriodicTimerTrigger; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40508; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40509; }

  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Read as stored, then held to the setters' window: a period of at least
  // 0.1, an end at or after the start, a whole number of periods.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  void Update() override;

  [[nodiscard]] float start() const { return mStart; }
  [[nodiscard]] float end() const { return mEnd; }
  [[nodiscard]] float period() const { return mPeriod; }
  [[nodiscard]] bool noCatchUp() const { return mNoCatchUp; }
  [[nodiscard]] bool isActive() const { return mActive; }
  [[nodiscard]] int ticks() const { return mTicks; }
  // Rounded to a tenth; ignored unless below the end; the window keeps its
  // whole periods from the new start.
  void setStart(float value);
  // Rounded to a tenth; ignored unless above the start; cut to whole periods.
  void setEnd(float value);
  // At least 0.1 (a smaller value gives 0.1 and keeps the end); the end is
  // cut to whole periods of a valid value.
  void setPeriod(float value);
  void setNoCatchUp(bool on) { mNoCatchUp = on; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  [[nodiscard]] RootClockNode* clock() const;
  // start + period x trunc(span / period), in double and held to floats.
  [[nodiscard]] static float wholePeriodsEnd(float start, double span, float period);
  [[nodiscard]] bool inside(float t) const { return mStart <= t && t < mEnd; }
  void firePair(int event);

  float mStart = 0.0f;
  float mEnd = 100.0f;
  float mPeriod = 10.0f;
  bool mNoCatchUp = true;
  bool mActive = false;
  int mTicks = 0;
};

class RateThresholdTrigger : public PolledTrigger {
 public:
  static constexpr float kDefaultThreshold = 20.0f;
  static constexpr float kHysteresis = 1.0f;

  RateThresholdTrigger();
  ~RateThresholdTrigger() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassRateThresholdTrigger; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40510; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40511; }

  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // A threshold that is negative or not finite reads as the default.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  void Update() override;

  [[nodiscard]] float threshold() const { return mThreshold; }
  // Stored when >= 0, else ignored.
  void setThreshold(float value);
  [[nodiscard]] bool isAbove() const { return mAbove; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;
  // The active view's frame rate (0 without one).
  [[nodiscard]] virtual float currentFrameRate() const;

 private:
  static const PropertyDescriptor kProperties[];

  float mThreshold = kDefaultThreshold;
  bool mAbove = false;
  bool mFirst = true;
};

}  // namespace kestrane
