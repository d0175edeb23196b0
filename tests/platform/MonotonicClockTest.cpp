/*
 * Checks the replaceable millisecond clock behind TimeGetTime, including its 32-bit wrap, and that
 * the owner of a RecursiveMutex can take it twice.
 */
#include "platform/MonotonicClock.h"
#include "platform/RecursiveMutex.h"

#include <gtest/gtest.h>

namespace kestrane::platform {
namespace {

TEST(MonotonicClock, ManualClockIsInstalledAndWraps) {
  ManualClock manual(0xFFFFFFF0u);
  SetMonotonicClock(&manual);
  EXPECT_EQ(TimeGetTime(), 0xFFFFFFF0u);
  manual.Advance(0x20);
  EXPECT_EQ(TimeGetTime(), 0x10u);  // differences stay right across the wrap
  EXPECT_EQ(static_cast<std::uint32_t>(TimeGetTime() - 0xFFFFFFF0u), 0x20u);
  SetMonotonicClock(nullptr);
}

TEST(MonotonicClock, SystemClockDoesNotGoBack) {
  const std::uint32_t a = TimeGetTime();
  const std::uint32_t b = TimeGetTime();
  // The unsigned difference turns a backward step into a huge value, so the upper bound catches
  // it.
  EXPECT_LE(static_cast<std::uint32_t>(b - a), 1000u);
}

TEST(RecursiveMutex, OwnerMayTakeItAgain) {
  RecursiveMutex mutex;
  mutex.Lock();
  EXPECT_TRUE(mutex.TryLock());
  mutex.Unlock();
  mutex.Unlock();
}

}  // namespace
}  // namespace kestrane::platform
