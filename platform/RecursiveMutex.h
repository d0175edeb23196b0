// A lock that its owning thread may take again, as a Win32 critical section
// allows. Backs CriticalSection; held only around short list updates.
#pragma once

#include <memory>

namespace kestrane::platform {

class RecursiveMutex {
 public:
  RecursiveMutex();
  ~RecursiveMutex();
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void Lock();
  void Unlock();
  // True when the lock was taken without waiting.
  bool TryLock();

 private:
  struct Impl;
  std::unique_ptr<Impl> mImpl;
};

}  // namespace kestrane::platform
