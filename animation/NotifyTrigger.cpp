/*
 * Fires the event whose index equals a notification number, with a true value, and answers false
 * when the trigger has no such event.
 */
#include "animation/NotifyTrigger.h"

namespace kestrane {

NotifyTrigger::NotifyTrigger() = default;

NotifyTrigger::~NotifyTrigger() { NotifyTrigger::Detach(); }

bool NotifyTrigger::IsKindOf(ClassCode code) const {
  return code == kClassNotifyTrigger || TriggerBase::IsKindOf(code);
}

void NotifyTrigger::Detach() { TriggerBase::Detach(); }

bool NotifyTrigger::FireByNumber(int n) {
  if (n < 0 || n >= GetEventCount()) return false;
  return FireEvent(n, true, 0.0f);
}

}  // namespace kestrane
