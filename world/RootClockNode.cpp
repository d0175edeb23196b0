/*
 * Keeps a time value between a start and an end and moves it by a pending step that is handed in
 * from outside. Advance uses up that step, while seeking, reading a record, and starting or
 * stopping throw it away, so time gathered earlier cannot shift the new state. The property table
 * leads outside reads and writes to the same fields, mostly through the setters that guard the
 * bounds. Stored records are first read into a temporary and checked, then fitted to those bounds:
 * start at least 0, end at least 1 and at least one second after start.
 */
#include "world/RootClockNode.h"

#include "core/BinaryStream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kestrane {

namespace {

// The cast is unchecked. It holds because the table is private and handed out by this class's
// findProperty, so the object is a clock.
RootClockNode& clockOf(ObjectBase& object) { return static_cast<RootClockNode&>(object); }

}  // namespace

// The clock's fields as the record holds them.
struct RootClockNode::Record {
  float value = 0.0f;
  float rate = 1.0f;
  bool running = false;
  bool forward = true;
  bool loop = true;
  float start = 0.0f;
  float end = 120.0f;

  // The order must match WriteBody. Single reads are not checked; the stream's status is tested
  // once at the end, and the caller copies nothing into the node unless this succeeds.
  ResultCode read(BinaryStreamReader& reader) {
    (void)readFloat(reader, &value);
    (void)readFloat(reader, &rate);
    reader.ReadBool(&running);
    reader.ReadBool(&forward);
    reader.ReadBool(&loop);
    (void)readFloat(reader, &start);
    (void)readFloat(reader, &end);
    if (reader.status() != kOk) return kReadFailed;
    const bool finite =
        std::isfinite(value) && std::isfinite(rate) && std::isfinite(start) && std::isfinite(end);
    return finite ? kOk : kReadFailed;
  }
};

// Computed from the clock's state, so the second per-property test answers
// false for all six.
const PropertyDescriptor RootClockNode::kProperties[] = {
    {kPropertyClockValue, ValueType::kFloat, kPropertyComputed,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setFloat(clockOf(object).mValue);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       // Rounding happens only on this path; a direct SetTime keeps the full fraction. Writing
       // 12.34 here seeks to 12.3.
       clockOf(object).SetTime(RoundToTenth(value.asFloat()));
       return kOk;
     }},
    {kPropertyClockStart, ValueType::kFloat, kPropertyComputed,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setFloat(clockOf(object).mStart);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       clockOf(object).SetStart(value.asFloat());
       return kOk;
     }},
    {kPropertyClockEnd, ValueType::kFloat, kPropertyComputed,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setFloat(clockOf(object).mEnd);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       clockOf(object).SetEnd(value.asFloat());
       return kOk;
     }},
    {kPropertyClockRunning, ValueType::kBool, kPropertyComputed,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setBool(clockOf(object).mRunning);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       clockOf(object).setRunning(value.asBool());
       return kOk;
     }},
    // Forward only reads true while the clock runs.
    {kPropertyClockForward, ValueType::kBool, kPropertyComputed,
     [](ObjectBase& object, int, ValueVariant* out) {
       const RootClockNode& clock = clockOf(object);
       out->setBool(clock.mRunning && clock.mForward);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       // The direction is stored even while the clock is stopped, although the getter then reads
       // false until it runs.
       clockOf(object).mForward = value.asBool();
       return kOk;
     }},
    {kPropertyClockLoop, ValueType::kBool, kPropertyComputed,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setBool(clockOf(object).mLoop);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       clockOf(object).mLoop = value.asBool();
       return kOk;
     }},
};

RootClockNode::RootClockNode() = default;

RootClockNode::~RootClockNode() { RootClockNode::Detach(); }

bool RootClockNode::IsKindOf(ClassCode code) const {
  return code == kClassRootClockNode || SceneNode::IsKindOf(code);
}

// The clock's own table is searched first, and an id not found there falls through to the scene
// node's.
const PropertyDescriptor* RootClockNode::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return SceneNode::findProperty(id);
}

void RootClockNode::GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const {
  // Any other index leaves the out parameters untouched.
  if (index != 0) return;
  *outObject = const_cast<RootClockNode*>(this);
  *outId = kAnyProperty;
}

// --- clock -------------------------------------------------------------------------------

float RootClockNode::RoundToTenth(float v) {
  // Beyond 2e8 the tenths are gone, and v x 10 still fits an int32.
  constexpr float kLimit = 2.0e8f;
  if (std::isnan(v)) return 0.0f;
  v = std::clamp(v, -kLimit, kLimit);
  // Adding half a unit away from zero before the truncating cast gives the rounding: 1.25 becomes
  // 12.5, then 13.0, and returns 1.3, while -1.25 returns -1.3.
  const float scaled = v * 10.0f + (v >= 0.0f ? 0.5f : -0.5f);
  const auto tenths = static_cast<std::int32_t>(scaled);
  return static_cast<float>(tenths * 0.1);
}

void RootClockNode::SetTime(float t) {
  if (!std::isfinite(t)) return;
  mValue = t;
  if (mValue < mStart) mValue = mStart;
  // Dropped so that the next Advance does not add time that passed before the seek.
  mPendingStep = 0.0f;
  if (mValue > mEnd) mValue = mEnd;
}

void RootClockNode::SetStart(float v) {
  if (!std::isfinite(v)) return;
  const float a = RoundToTenth(v);
  if (a < 0.0f) return;
  // With an end of 120, a start of 500 becomes 119. The end is at least 1, so the result cannot
  // fall below 0. The value is not moved here; a later SetTime or a running Advance brings it back
  // into range.
  mStart = std::min(a, mEnd - 1.0f);
}

void RootClockNode::SetEnd(float v) {
  if (!std::isfinite(v)) return;
  const float a = RoundToTenth(v);
  if (a < 1.0f) return;
  // With a start of 10, an end of 5 becomes 11, so the start never has to give way.
  mEnd = std::max(a, mStart + 1.0f);
}

ResultCode RootClockNode::Advance() {
  if (!mRunning) return kNothingDone;
  float d = mRate * mPendingStep;
  // setRate and setPendingStep accept any float, so the product may be infinite or NaN. It then
  // counts as no movement, since a NaN would get through the clamp below.
  if (!std::isfinite(d)) d = 0.0f;
  if (mForward) {
    const float next = mValue + d;
    // With bounds 0 and 120, a value of 119.5 and a step of 1 at rate 1, next is 120.5 and the
    // value wraps to 0.5. Running backwards, 0.5 wraps to 119.5 in the same way.
    mValue = (mLoop && next > mEnd) ? mStart + (next - mEnd) : next;
  } else {
    const float next = mValue - d;
    mValue = (mLoop && next < mStart) ? mEnd - (mStart - next) : next;
  }
  // Stops a clock that does not loop at its bound. It also catches an overshoot longer than the
  // whole range, because the wrap is applied only once: a next of 300 in 0 to 120 wraps to 180 and
  // ends at 120.
  mValue = std::clamp(mValue, mStart, mEnd);
  mPendingStep = 0.0f;
  return kOk;
}

bool RootClockNode::setRunning(bool running) {
  const bool old = mRunning;
  // Only a real change drops the pending step, so starting a clock that already runs loses no
  // time.
  if (running != old) {
    mRunning = running;
    mPendingStep = 0.0f;
  }
  return old;
}

// --- record ------------------------------------------------------------------------------

ResultCode RootClockNode::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = SceneNode::WriteBody(writer);
  if (Failed(result)) return result;
  writeFloat(writer, mValue);
  writeFloat(writer, mRate);
  writer.WriteBool(mRunning);
  writer.WriteBool(mForward);
  writer.WriteBool(mLoop);
  writeFloat(writer, mStart);
  writeFloat(writer, mEnd);
  return writer.status();
}

ResultCode RootClockNode::ReadBody(BinaryStreamReader& reader) { return Read(reader, false); }

ResultCode RootClockNode::Read(BinaryStreamReader& reader, bool merge) {
  Record record;
  if (merge) {
    // A merged stream changes only the bounds, so the rest of its body goes
    // into a scratch node.
    RootClockNode scratch;
    // The scene-node part must be read even though it is discarded, or the record would be read
    // from the wrong place.
    ResultCode result = scratch.SceneNode::ReadBody(reader);
    if (Failed(result)) return result;
    result = record.read(reader);
    if (Failed(result)) return result;
    // The range can only grow: 10 to 60 merged with 5 to 90 gives 5 to 90, and merged with 20 to
    // 50 it stays as it was. A value inside the old range therefore needs no new clamp.
    mStart = std::max(0.0f, std::min(mStart, record.start));
    mEnd = std::max({mEnd, record.end, mStart + 1.0f});
    mPendingStep = 0.0f;
    return kOk;
  }
  ResultCode result = SceneNode::ReadBody(reader);
  if (Failed(result)) return result;
  result = record.read(reader);
  if (Failed(result)) return result;
  // The stored values meet the setters' bounds: start >= 0, end >= 1,
  // end - start >= 1, start <= value <= end.
  mRate = record.rate;
  mRunning = record.running;
  mForward = record.forward;
  mLoop = record.loop;
  // Start is settled first, because end is measured from it and value from both. A record with
  // start 50, end 20 and value 5 gives 50, 51 and 50.
  mStart = std::max(record.start, 0.0f);
  mEnd = std::max({record.end, 1.0f, mStart + 1.0f});
  mValue = std::clamp(record.value, mStart, mEnd);
  mPendingStep = 0.0f;
  return kOk;
}

}  // namespace kestrane
