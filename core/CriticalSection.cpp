/*
 * Forwards locking to a recursive platform mutex and hands out two function-local static locks,
 * each constructed once even when threads race.
 */
#include "core/CriticalSection.h"

namespace kestrane {

CriticalSection::CriticalSection() = default;
CriticalSection::~CriticalSection() = default;

void CriticalSection::Lock() { mMutex.Lock(); }
void CriticalSection::Unlock() { mMutex.Unlock(); }

CriticalSection& globalPlayerLock() {
  static CriticalSection sLock;
  return sLock;
}

CriticalSection& frameTimerListLock() {
  static CriticalSection sLock;
  return sLock;
}

}  // namespace kestrane
