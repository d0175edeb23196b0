// TimeListTrigger (class code 203, stream type 40504): a sorted list of
// root-clock times, one "AtTime" event each (time i belongs to event i);
// each Update fires the events whose times the running clock has just
// passed, with how late it is as the elapsed time. A clock set back fires
// the times below it again. The world keeps one as the target that merged
// time-list triggers hand their bindings to.
#pragma once

#include "animation/PolledTrigger.h"

#include <cstdint>
#include <vector>

namespace kestrane {

class ActionBinding;
class RootClockNode;

inline constexpr ClassCode kClassTimeListTrigger = 203;

class TimeListTrigger : public PolledTrigger {
 public:
  static constexpr const char* kEventName = "AtTime";
  // The last time seen before any Update, and the step back that makes a
  // clock set back refire everything below it.
  static constexpr float kNoLastTime = -10000.0f;
  static constexpr float kSetBackStep = 10000.0f;

  TimeListTrigger();
  ~TimeListTrigger() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassTimeListTrigger; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool HasStoredName() const override { return false; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40504; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40505; }
  // The times go, every event is removed, then the trigger detach.
  void Detach() override;

  // 60000002 is a list of floats: element i is time i.
  [[nodiscard]] ValueType PropertyType(PropertyId id) const override;
  ResultCode GetFloatAt(PropertyId id, int index, int sub, float* out) override;
  ResultCode SetFloatAt(PropertyId id, int index, int sub, float value) override;

  // Body: the count, then the times. Refused (kReadFailed): a count beyond
  // the bytes left, a time that is not finite, times out of order.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // The trigger links; refused unless there is exactly one event per time.
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // Fires the events of the times t passed since the last Update (see the
  // class comment). Allocates nothing.
  void Update() override;

  // The time held to the clock's [start, end - 0.1]; with reuseEqual an
  // equal time answers its index, else a new time and "AtTime" event go in
  // after the slot. Answers the index, -1 when memory ran out.
  int AddTriggerTime(float time, bool reuseEqual);
  // A binding on a new time and event, even for a time already listed.
  ActionBinding* AddBindingAtTime(ActionBase* action, float time);
  // -1 for an empty list or a time below the first; else the last index
  // whose time is at or below the time.
  [[nodiscard]] int FindTimeSlot(float time) const;
  // Ignored out of range. Negative becomes 0, then rounded to a tenth; the
  // entry (and its event) moves when it no longer fits between neighbours.
  void SetTime(int index, float value);
  // The trigger operations; then an event left without bindings goes with
  // its time, unless it is the last one.
  bool RemoveBinding(ActionBase* action, int eventIndex) override;
  bool ClearBindings(int eventIndex) override;

  [[nodiscard]] int timeCount() const { return static_cast<int>(mTimes.size()); }
  // 0 out of range.
  [[nodiscard]] float timeAt(int index) const;
  [[nodiscard]] float lastTime() const { return mLast; }

 private:
  [[nodiscard]] RootClockNode* clock() const;
  void dropEmptyEvent(int eventIndex);

  std::vector<float> mTimes;
  float mLast = kNoLastTime;
};

}  // namespace kestrane
