// NotifyTrigger (class code 204, stream type 40506): numbered notifications
// of the world fire the event of that number with a true value: 0 when a
// requested stream (not a file) finished loading, 1 when the first block of
// the world's stream has loaded. The trigger manager sends them
// (FireNotifyOutput). Its name is not stored in the stream.
#pragma once

#include "animation/TriggerBase.h"

#include <cstdint>

namespace kestrane {

inline constexpr ClassCode kClassNotifyTrigger = 204;

class NotifyTrigger : public TriggerBase {
 public:
  static constexpr int kStreamLoaded = 0;
  static constexpr int kWorldStarted = 1;

  NotifyTrigger();
  ~NotifyTrigger() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassNotifyTrigger; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  void Detach() override;
  [[nodiscard]] bool HasStoredName() const override { return false; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40506; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40507; }

  // FireEvent(n, true, 0) when n is below the event count, else false.
  bool FireByNumber(int n);
};

}  // namespace kestrane
