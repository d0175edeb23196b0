// CriticalSection: the lock that guards the few lists shared by all player
// instances (the global player's universes and sound devices, the frame
// timers). Its owner may take it again while holding it.
#pragma once

#include "platform/RecursiveMutex.h"

namespace kestrane {

class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Lock();
  void Unlock();

 private:
  platform::RecursiveMutex mMutex;
};

// Holds a CriticalSection for the life of a scope.
class ScopedCriticalSection {
 public:
  explicit ScopedCriticalSection(CriticalSection& section) : mSection(section) { mSection.Lock(); }
  ~ScopedCriticalSection() { mSection.Unlock(); }
  ScopedCriticalSection(const ScopedCriticalSection&) = delete;
  ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;

 private:
  CriticalSection& mSection;
};

// The two library-wide locks: the global player's lists, and the list of
// frame timers. Made on first use and kept until unload.
CriticalSection& globalPlayerLock();
CriticalSection& frameTimerListLock();

}  // namespace kestrane
