/*
 * Drives time stamps from a manual clock that counts milliseconds in 32 bits, covering conversion,
 * saturating arithmetic and the point where the count wraps. The stamps share static state about
 * the wraps seen so far, so the fixture clears it around each test. The last test is about locks:
 * they can be taken again by their owner, and the global ones are distinct objects.
 */
#include "core/TimeStamp.h"

#include <gtest/gtest.h>

#include <climits>

#include "core/CriticalSection.h"
#include "platform/MonotonicClock.h"

namespace kestrane {
namespace {

// Installs a manual clock for one test and forgets what earlier tests did.
class TimeStampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TimeStamp::forgetClockWraps();
    platform::SetMonotonicClock(&mClock);
  }
  void TearDown() override {
    // The clock is a member of the fixture, so it must be uninstalled before the fixture is
    // destroyed.
    platform::SetMonotonicClock(nullptr);
    TimeStamp::forgetClockWraps();
  }
  platform::ManualClock mClock{0};
};

TEST_F(TimeStampTest, TakesSecondsAndMillisecondsFromTheClock) {
  mClock.Set(123456);
  const TimeStamp now(true);
  EXPECT_EQ(now.seconds(), 123);
  EXPECT_EQ(now.milliseconds(), 456);
  const TimeStamp zero;
  EXPECT_EQ(zero.seconds(), 0);
  EXPECT_EQ(zero.milliseconds(), 0);
  mClock.Set(0xFFFFFFFFu);
  TimeStamp top(true);
  EXPECT_EQ(top.seconds(), 4294967);
  EXPECT_EQ(top.milliseconds(), 295);
}

TEST_F(TimeStampTest, AbsDifference) {
  // The difference is symmetric and saturates at INT_MAX. 2145338 s and 999 ms is still given
  // exactly, as 2145338999; from 2145339 s on the answer is INT_MAX.
  struct Row {
    TimeStamp a;
    TimeStamp b;
    int expected;
  } rows[] = {
      {{10, 500}, {9, 900}, 600},
      {{10, 500}, {10, 500}, 0},
      {{10, 501}, {10, 500}, 1},
      {{0, 0}, {3000000, 0}, INT_MAX},
      {{0, 0}, {2145338, 999}, 2145338999},
      {{0, 0}, {2145339, 0}, INT_MAX},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(row.a.AbsDifferenceMs(row.b), row.expected);
    EXPECT_EQ(row.b.AbsDifferenceMs(row.a), row.expected);
  }
}

TEST_F(TimeStampTest, AddMilliseconds) {
  // Milliseconds carry into seconds: 2.700 s + 1500 ms = 4.200 s. When the seconds are full they
  // stop at INT_MAX and the milliseconds stay as they were.
  struct Row {
    TimeStamp start;
    std::uint32_t add;
    TimeStamp expected;
  } rows[] = {
      {{2, 700}, 1500, {4, 200}},
      {{2, 0}, 999, {2, 999}},
      {{2, 1}, 999, {3, 0}},
      {{0, 0}, 0xFFFFFFFFu, {4294967, 295}},
      {{INT_MAX - 1, 900}, 5000, {INT_MAX, 900}},  // saturates instead of wrapping
  };
  for (const Row& row : rows) {
    TimeStamp t = row.start;
    t.AddMilliseconds(row.add);
    EXPECT_EQ(t.seconds(), row.expected.seconds()) << row.add;
    EXPECT_EQ(t.milliseconds(), row.expected.milliseconds()) << row.add;
  }
}

TEST_F(TimeStampTest, DifferencesStayRightAcrossTheClockWrap) {
  mClock.Set(0xFFFFFFF0u);
  const TimeStamp before(true);
  mClock.Advance(0x20);  // the 32-bit count wraps to 0x10
  const TimeStamp after(true);
  EXPECT_EQ(after.AbsDifferenceMs(before), 32);
  EXPECT_TRUE(after.isLaterThan(before));

  // A deadline set before the wrap is passed after it.
  mClock.Set(0xFFFFFF00u);
  TimeStamp deadline(true);
  // The wrap is 256 ms away, so this deadline lies 244 ms behind it. After 400 ms it is still 100
  // ms ahead; 101 ms more pass it by one.
  deadline.AddMilliseconds(500);
  mClock.Advance(400);  // wraps again
  TimeStamp now(true);
  EXPECT_FALSE(now.isLaterThan(deadline));
  mClock.Advance(101);
  now.SetNow();
  EXPECT_TRUE(now.isLaterThan(deadline));
}

TEST_F(TimeStampTest, AClockSetBackIsNotAWrap) {
  mClock.Set(50000);
  const TimeStamp a(true);
  // The count drops by only 30000, far less than at a wrap, so it is taken as it is.
  mClock.Set(20000);
  const TimeStamp b(true);
  EXPECT_EQ(b.seconds(), 20);
  EXPECT_EQ(a.AbsDifferenceMs(b), 30000);
}

TEST(CriticalSection, OwnerMayTakeItAgain) {
  CriticalSection section;
  section.Lock();
  section.Lock();
  // One Unlock for each Lock.
  section.Unlock();
  section.Unlock();
  {
    ScopedCriticalSection hold(globalPlayerLock());
    ScopedCriticalSection again(globalPlayerLock());
  }
  EXPECT_NE(&globalPlayerLock(), &frameTimerListLock());
  EXPECT_EQ(&globalPlayerLock(), &globalPlayerLock());
}

}  // namespace
}  // namespace kestrane
