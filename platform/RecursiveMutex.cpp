/*
 * Forwards to a std::recursive_mutex, so each Lock needs its own Unlock on the same thread.
 */
#include "platform/RecursiveMutex.h"

#include <mutex>

namespace kestrane::platform {

struct RecursiveMutex::Impl {
  std::recursive_mutex mutex;
};

RecursiveMutex::RecursiveMutex() : mImpl(std::make_unique<Impl>()) {}
// Defaulted here because unique_ptr needs Impl complete.
RecursiveMutex::~RecursiveMutex() = default;

void RecursiveMutex::Lock() { mImpl->mutex.lock(); }
void RecursiveMutex::Unlock() { mImpl->mutex.unlock(); }
bool RecursiveMutex::TryLock() { return mImpl->mutex.try_lock(); }

}  // namespace kestrane::platform
