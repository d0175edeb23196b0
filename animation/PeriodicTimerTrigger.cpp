/*
 * Implements two triggers that do their work in Update. The first follows the root clock through a
 * time window and fires on entering it, on each period reached and on leaving it; the second fires
 * when the active view's frame rate crosses a threshold. The window's setters and its ReadBody
 * share wholePeriodsEnd to place the end a whole number of periods after the start. Both triggers
 * keep state between updates, and loading resets it.
 */
#include "animation/PeriodicTimerTrigger.h"

#include "core/BinaryStream.h"
#include "core/ValueVariant.h"
#include "core/Vector3.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrane {

namespace {

PeriodicTimerTrigger& asPeriodic(ObjectBase& object) { return static_cast<PeriodicTimerTrigger&>(object); }

// trunc(x) of a count that cannot be negative, saturated (NaN gives 0).
int saturatedTrunc(double x) {
  // The negated comparison also catches NaN, which fails every ordered comparison.
  if (!(x > 0.0)) return 0;
  // Converting a double outside the range of int is undefined in C++, so large counts stop at the
  // maximum.
  if (x >= 2147483647.0) return std::numeric_limits<int>::max();
  return static_cast<int>(x);
}

}  // namespace

// --- PeriodicTimerTrigger ------------------------------------------------------------------

const PropertyDescriptor PeriodicTimerTrigger::kProperties[] = {
    {kPropertyPeriodicStart, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asPeriodic(o).start());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asPeriodic(o).setStart(v.asFloat());
       return kOk;
     }},
    {kPropertyPeriodicEnd, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asPeriodic(o).end());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asPeriodic(o).setEnd(v.asFloat());
       return kOk;
     }},
    {kPropertyPeriodicPeriod, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asPeriodic(o).period());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asPeriodic(o).setPeriod(v.asFloat());
       return kOk;
     }},
    {kPropertyPeriodicNoCatchUp, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asPeriodic(o).noCatchUp());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asPeriodic(o).setNoCatchUp(v.asBool());
       return kOk;
     }},
};

const PropertyDescriptor* PeriodicTimerTrigger::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return PolledTrigger::findProperty(id);
}

PeriodicTimerTrigger::PeriodicTimerTrigger() = default;

PeriodicTimerTrigger::~PeriodicTimerTrigger() { PeriodicTimerTrigger::Detach(); }

bool PeriodicTimerTrigger::IsKindOf(ClassCode code) const {
  return code == kClassPeriodicTimerTrigger || PolledTrigger::IsKindOf(code);
}

RootClockNode* PeriodicTimerTrigger::clock() const {
  Universe* universe = world();
  return universe != nullptr ? universe->GetRootClock() : nullptr;
}

// Answers the last time that lies a whole number of periods after start and within the span. For
// start 1, span 5.5 and period 2 the quotient is 2.75, so two periods fit and the end is 5. A span
// shorter than one period gives an end equal to start.
float PeriodicTimerTrigger::wholePeriodsEnd(float start, double span, float period) {
  // The quotient in floats, as the window's fields are; where floats
  // overflow, in double. trunc in double keeps a huge quotient defined.
  const float quotient = static_cast<float>(span) / period;
  const double periods = std::trunc(std::isfinite(quotient) ? static_cast<double>(quotient) : span / period);
  const double limit = std::numeric_limits<float>::max();
  const auto endAfter = [&](double n) {
    // The sum is formed in double and clamped, so the conversion back to float stays in range.
    return static_cast<float>(std::clamp(static_cast<double>(start) + static_cast<double>(period) * n, -limit, limit));
  };
  // The quotient can fall just short of a whole number that still fits, as
  // it does for a window read back after it was written: take that one, so
  // a window keeps its end through a save and a load.
  const float given = static_cast<float>(std::clamp(static_cast<double>(start) + span, -limit, limit));
  // Tries one period more than the quotient gave. In the example above that would be 7, past the
  // given end of 6.5, so it is refused.
  const float next = endAfter(periods + 1.0);
  return next <= given ? next : endAfter(periods);
}

void PeriodicTimerTrigger::setStart(float value) {
  if (!std::isfinite(value)) return;
  const float v = RootClockNode::RoundToTenth(value);
  // A start at or after the current end is ignored, not clamped.
  if (!(v < mEnd)) return;
  // The old length is taken before mStart changes, so the window moves as a whole: 2 to 8 with
  // period 3, moved to start at 4, ends at 10.
  const double span = static_cast<double>(mEnd) - mStart;
  mStart = v;
  mEnd = wholePeriodsEnd(v, span, mPeriod);
}

void PeriodicTimerTrigger::setEnd(float value) {
  if (!std::isfinite(value)) return;
  const float v = RootClockNode::RoundToTenth(value);
  if (!(v > mStart)) return;
  // The end is pulled down to a whole period: with start 0 and period 3, an end of 8 becomes 6.
  mEnd = wholePeriodsEnd(mStart, static_cast<double>(v) - mStart, mPeriod);
}

void PeriodicTimerTrigger::setPeriod(float value) {
  if (!std::isfinite(value)) return;
  if (value >= kMinPeriod) {
    mPeriod = value;
    // The end follows the new period: a window from 0 to 6 given a period of 4 now ends at 4.
    mEnd = wholePeriodsEnd(mStart, static_cast<double>(mEnd) - mStart, value);
  } else {
    mPeriod = kMinPeriod;
  }
}

ResultCode PeriodicTimerTrigger::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = PolledTrigger::WriteBody(writer);
  if (Failed(result)) return result;
  // ReadBody relies on this order: start, end, period, then the flag.
  const float values[3] = {mStart, mEnd, mPeriod};
  (void)writeFloats(writer, values, 3);
  return writer.WriteBool(mNoCatchUp);
}

ResultCode PeriodicTimerTrigger::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = PolledTrigger::ReadBody(reader);
  if (Failed(result)) return result;
  float values[3] = {};
  bool noCatchUp = true;
  (void)readFloats(reader, values, 3);
  result = reader.ReadBool(&noCatchUp);
  if (Failed(result)) return result;
  // A file may hold any bits here; the window that Update walks is always
  // one the setters could have made.
  const float limit = std::numeric_limits<float>::max();
  // Start and period are settled first because the end is computed from both. A start or end that
  // is not finite, or a period that is not finite or is too short, is replaced by a usable value.
  mStart = std::isfinite(values[0]) ? values[0] : 0.0f;
  mPeriod = std::isfinite(values[2]) && values[2] >= kMinPeriod ? values[2] : kMinPeriod;
  const float end = std::isfinite(values[1]) ? std::min(values[1], limit) : mStart;
  mEnd = end > mStart ? wholePeriodsEnd(mStart, static_cast<double>(end) - mStart, mPeriod) : mStart;
  mNoCatchUp = noCatchUp;
  // The loaded trigger counts as outside its window, so a forward clock already inside it enters
  // at the next Update.
  mActive = false;
  mTicks = 0;
  return kOk;
}

// Each occurrence fires two events in a fixed order, first the common one and then the specific
// one, so bindings on kEventAny run for entering, periods and leaving alike.
void PeriodicTimerTrigger::firePair(int event) {
  (void)FireEvent(kEventAny, true, 0.0f);
  (void)FireEvent(event, true, 0.0f);
}

void PeriodicTimerTrigger::Update() {
  const RootClockNode* root = clock();
  if (root == nullptr) return;
  const float t = root->value();
  // 1. A clock that stands or runs back only tells where it is.
  if (!root->isRunning() || !root->isForward()) {
    // The state follows the clock without firing. A clock that starts forward after being seen
    // here inside the window therefore gives no entered pair. The tick count survives while the
    // clock stays inside.
    mActive = inside(t);
    if (!mActive) mTicks = 0;
    return;
  }
  // 2. Entering the window.
  bool skip = false;
  // A clock that jumps over the whole window between two updates is never seen inside, so nothing
  // fires for it.
  if (!mActive && inside(t)) {
    mActive = true;
    mTicks = 0;
    firePair(kEventEntered);
    // Without catch-up the entering update ends here. With it, the code goes on and also fires the
    // periods already passed: entering at 4.5 with start 0 and period 2 adds two pairs.
    skip = mNoCatchUp;
  }
  // 3.
  if (!mActive || skip) return;
  // 4.
  bool left = false;
  double elapsed = 0.0;
  if (inside(t)) {
    elapsed = static_cast<double>(t) - static_cast<double>(mStart);
  } else {
    left = true;
    mActive = false;
    // On leaving, the periods not yet fired are made up first. The 0.01 keeps the end itself from
    // counting as a period: from 0 to 10 with period 2, 9.99 / 2 gives 4, not 5. Without catch-up,
    // zero elapsed time means no period pairs.
    elapsed = mNoCatchUp ? 0.0 : static_cast<double>(mEnd) - 0.01 - static_cast<double>(mStart);
  }
  // 5. Whole periods reached, in double and saturated.
  const int n = saturatedTrunc(elapsed / static_cast<double>(mPeriod));
  // With one tick counted, start 0, period 2 and the clock at 6.5, n is 3, so two pairs are due,
  // or one without catch-up.
  if (n > mTicks) {
    const long long due = mNoCatchUp ? 1 : static_cast<long long>(n) - mTicks;
    // The difference is taken in long long and capped, so one long clock jump cannot fire an
    // unbounded number of events.
    const int pairs = static_cast<int>(std::min<long long>(due, kMaxPairsPerUpdate));
    for (int i = 0; i < pairs; ++i) firePair(kEventPeriod);
  }
  // Takes the reached count even when fewer pairs fired, so the remainder is dropped rather than
  // carried over. If the clock was set back inside the window the count drops, and those periods
  // can fire again.
  mTicks = n;
  // 6. Leaving the window.
  if (left) {
    // The count is cleared before the left pair fires, so the next entry starts from zero.
    mTicks = 0;
    firePair(kEventLeft);
  }
}

// --- RateThresholdTrigger ------------------------------------------------------------------

const PropertyDescriptor RateThresholdTrigger::kProperties[] = {
    {kPropertyRateThreshold, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(static_cast<RateThresholdTrigger&>(o).threshold());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       static_cast<RateThresholdTrigger&>(o).setThreshold(v.asFloat());
       return kOk;
     }},
};

const PropertyDescriptor* RateThresholdTrigger::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return PolledTrigger::findProperty(id);
}

RateThresholdTrigger::RateThresholdTrigger() = default;

RateThresholdTrigger::~RateThresholdTrigger() { RateThresholdTrigger::Detach(); }

bool RateThresholdTrigger::IsKindOf(ClassCode code) const {
  return code == kClassRateThresholdTrigger || PolledTrigger::IsKindOf(code);
}

void RateThresholdTrigger::setThreshold(float value) {
  // Negative, infinite and NaN values leave the threshold unchanged.
  if (value >= 0.0f && std::isfinite(value)) mThreshold = value;
}

float RateThresholdTrigger::currentFrameRate() const {
  Universe* universe = world();
  // Zero stands for no rate, and Update ignores it.
  return universe != nullptr ? universe->GetActiveViewFrameRate() : 0.0f;
}

ResultCode RateThresholdTrigger::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = PolledTrigger::WriteBody(writer);
  if (Failed(result)) return result;
  return writeFloat(writer, mThreshold);
}

ResultCode RateThresholdTrigger::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = PolledTrigger::ReadBody(reader);
  if (Failed(result)) return result;
  float threshold = 0.0f;
  result = readFloat(reader, &threshold);
  if (Failed(result)) return result;
  // Since setThreshold ignores unusable values, setting the default first makes it the result for
  // a bad stored threshold instead of whatever was there before.
  mThreshold = kDefaultThreshold;
  setThreshold(threshold);
  mFirst = true;
  return kOk;
}

void RateThresholdTrigger::Update() {
  const float rate = currentFrameRate();
  // 1.
  if (rate == 0.0f || std::isnan(rate)) return;
  // 2.
  if (mFirst) {
    // The first usable rate only records which side it is on; no event fires for the starting
    // state.
    mFirst = false;
    mAbove = rate >= mThreshold;
    return;
  }
  // 3. and 4.
  if (rate >= mThreshold + kHysteresis && !mAbove) {
    // The margin on both sides stops a rate hovering near the threshold from firing repeatedly.
    // With a threshold of 30 and a margin of, say, 2, the state turns on at 32 and off only below
    // 28; between them it stays as it was.
    mAbove = true;
    (void)FireEvent(kEventBecameTrue, true, 0.0f);
  } else if (rate < mThreshold - kHysteresis && mAbove) {
    mAbove = false;
    (void)FireEvent(kEventBecameFalse, true, 0.0f);
  }
}

}  // namespace kestrane
