#include "world/ViewBase.h"

#include "world/RootClockNode.h"

#include "platform/MonotonicClock.h"

namespace kestrane {

namespace {

// The multimedia timer in seconds.
float timerSeconds(std::uint32_t ms) { return static_cast<float>(ms) * 0.001f; }

}  // namespace

ViewBase::~ViewBase() = default;

bool ViewBase::IsKindOf(ClassCode code) const {
  return code == kClassViewBase || code == kClassTypedObject;
}

void ViewBase::Reset() { mClockNode = nullptr; }

bool ViewBase::IsActive() { return mEnabled != 0 && mActivated != 0 && mSuspendCount <= 0; }

void ViewBase::Suspend() { ++mSuspendCount; }

int ViewBase::Resume() {
  if (mSuspendCount > 0) --mSuspendCount;
  return mSuspendCount;
}

bool ViewBase::Activate() {
  const bool previous = mActivated != 0;
  mActivated = 1;
  return previous;
}

bool ViewBase::Deactivate() {
  const bool previous = mActivated != 0;
  mActivated = 0;
  return previous;
}

ResultCode ViewBase::Write(BinaryStreamWriter& /*writer*/) { return kOk; }

ResultCode ViewBase::Read(BinaryStreamReader& /*reader*/) { return kOk; }

void ViewBase::BindClock(RootClockNode* clock) {
  mClockNode = clock;
  StartStatistics();
}

void ViewBase::StartStatistics() {
  if (mStatisticsStarted != 0) return;
  mStatisticsStarted = 1;
  mFrameCount = 0;
  mLastSampleMs = platform::TimeGetTime();
  mLastSampleTime = timerSeconds(mLastSampleMs);
  mLastClockValue = clockTime();
  mMeasuredFrameRate = 0.0f;
  mMeasuredClockRate = 0.0f;
}

void ViewBase::CountFrame() {
  ++mFrameCount;
  if (mFrameCount % kStatisticsFrames != 0 || mClockNode == nullptr) return;
  const std::uint32_t nowMs = platform::TimeGetTime();
  const float clock = clockTime();
  // The difference of the millisecond counts, not of the float seconds: it
  // stays exact after a long uptime and across the counter's wrap.
  const float elapsed = static_cast<float>(nowMs - mLastSampleMs) * 0.001f;
  // Twenty frames within one timer tick give no rate.
  if (elapsed > 0.0f) {
    mMeasuredFrameRate = static_cast<float>(kStatisticsFrames) / elapsed;
    mMeasuredClockRate = (clock - mLastClockValue) / elapsed;
  }
  mLastSampleMs = nowMs;
  mLastSampleTime = timerSeconds(nowMs);
  mLastClockValue = clock;
}

float ViewBase::clockTime() const { return mClockNode != nullptr ? mClockNode->value() : 0.0f; }

}  // namespace kestrane
