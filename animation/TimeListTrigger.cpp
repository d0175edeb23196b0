/*
 * Fires events as the root clock runs past a sorted list of times. The times and the base class's
 * events run in parallel, so AddTriggerTime, SetTime and dropEmptyEvent change both at the same
 * index, and Detach empties both. Update compares the clock with mLast, the value seen at the
 * previous call, and fires the times in between. Loading takes two steps: ReadBody brings the
 * times, and ReadLinks, which must follow it, checks that the events match them in number.
 */
#include "animation/TimeListTrigger.h"

#include "animation/NamedEvent.h"
#include "core/BinaryStream.h"
#include "core/Vector3.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace kestrane {

TimeListTrigger::TimeListTrigger() = default;

TimeListTrigger::~TimeListTrigger() { TimeListTrigger::Detach(); }

bool TimeListTrigger::IsKindOf(ClassCode code) const {
  return code == kClassTimeListTrigger || PolledTrigger::IsKindOf(code);
}

void TimeListTrigger::Detach() {
  mTimes.clear();
  // clear() keeps the capacity; this asks for the memory back as well.
  mTimes.shrink_to_fit();
  PolledTrigger::Detach();  // removes every event
}

RootClockNode* TimeListTrigger::clock() const {
  Universe* universe = world();
  return universe != nullptr ? universe->GetRootClock() : nullptr;
}

float TimeListTrigger::timeAt(int index) const {
  // An answer of 0 can also be a real entry at time 0, so check the index against timeCount()
  // where the difference matters.
  return index >= 0 && index < timeCount() ? mTimes[static_cast<std::size_t>(index)] : 0.0f;
}

// --- properties ------------------------------------------------------------------------

ValueType TimeListTrigger::PropertyType(PropertyId id) const {
  if (id == kPropertyTriggerEvents) return ValueType::kFloat;
  return PolledTrigger::PropertyType(id);
}

ResultCode TimeListTrigger::GetFloatAt(PropertyId id, int index, int sub, float* out) {
  if (id != kPropertyTriggerEvents) return PolledTrigger::GetFloatAt(id, index, sub, out);
  *out = timeAt(index);
  return kOk;
}

ResultCode TimeListTrigger::SetFloatAt(PropertyId id, int index, int sub, float value) {
  if (id != kPropertyTriggerEvents) return PolledTrigger::SetFloatAt(id, index, sub, value);
  if (index < 0 || index >= timeCount()) return kNothingDone;
  // SetTime may move the entry to keep the list sorted, so afterwards this index can hold a
  // different time.
  SetTime(index, value);
  return kOk;
}

// --- record ----------------------------------------------------------------------------

ResultCode TimeListTrigger::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = PolledTrigger::WriteBody(writer);
  if (Failed(result)) return result;
  (void)writer.WriteInt32(timeCount());
  return writeFloats(writer, mTimes.data(), timeCount());
}

ResultCode TimeListTrigger::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = PolledTrigger::ReadBody(reader);
  if (Failed(result)) return result;
  std::int32_t count = 0;
  result = reader.ReadInt32(&count);
  if (Failed(result)) return result;
  // The times are read into a local list and moved into place at the end, so a refused record
  // leaves the present times alone.
  std::vector<float> times;
  if (count > 0) {
    // Checked before the resize, so a damaged count cannot ask for a huge allocation.
    if (!reader.canRead(static_cast<std::uint64_t>(count), sizeof(float))) return kReadFailed;
    times.resize(static_cast<std::size_t>(count));
    result = readFloats(reader, times.data(), count);
    if (Failed(result)) return result;
    for (std::size_t i = 0; i < times.size(); ++i) {
      // Equal neighbours pass, since AddTriggerTime can list the same time twice. Sorted order is
      // what the binary searches in Update and FindTimeSlot rely on.
      if (!std::isfinite(times[i]) || (i > 0 && times[i] < times[i - 1])) return kReadFailed;
    }
  }
  mTimes = std::move(times);
  return kOk;
}

ResultCode TimeListTrigger::ReadLinks(BinaryStreamReader& reader) {
  const ResultCode result = PolledTrigger::ReadLinks(reader);
  if (Failed(result)) return result;
  // Event i fires for time i: a list that does not pair them is not one.
  if (GetEventCount() != timeCount()) return kReadFailed;
  return kOk;
}

// --- polling ---------------------------------------------------------------------------

void TimeListTrigger::Update() {
  const RootClockNode* root = clock();
  if (root == nullptr) return;
  const float t = root->value();
  // 1.
  if (!root->isRunning() || !root->isForward()) {
    // The clock is followed even while nothing may fire, so times crossed in reverse do not fire
    // in a burst once it runs forward again.
    mLast = t;
    return;
  }
  // 2. The clock was set back: everything below it fires again.
  if (t < mLast) mLast = t - kSetBackStep;
  // 3. The first time at or above the last one seen, then on while below t.
  const auto first = std::lower_bound(mTimes.begin(), mTimes.end(), mLast);
  // The span includes the last value and excludes t. With last 2, t 3 and times 2, 2.5 and 3, the
  // first two fire with elapsed 1 and 0.5; time 3 waits for a later Update that sees the clock
  // above 3.
  const float last = mLast;
  for (auto i = static_cast<std::size_t>(first - mTimes.begin()); i < mTimes.size(); ++i) {
    const float time = mTimes[i];
    if (!(t > time)) break;
    if (time >= last) (void)FireEvent(static_cast<int>(i), true, t - time);
  }
  // 4.
  mLast = t;
}

// --- the list --------------------------------------------------------------------------

int TimeListTrigger::FindTimeSlot(float time) const {
  // With times 1, 2, 2, 5, a time of 2 gives slot 2, the later of the equal pair, and 0.5 gives
  // -1. Inserting at slot + 1 therefore keeps the list sorted and puts a new entry behind its
  // equals.
  if (mTimes.empty() || time < mTimes.front()) return -1;
  const auto above = std::upper_bound(mTimes.begin(), mTimes.end(), time);
  return static_cast<int>(above - mTimes.begin()) - 1;
}

int TimeListTrigger::AddTriggerTime(float time, bool reuseEqual) {
  if (const RootClockNode* root = clock()) {
    if (time < root->start()) time = root->start();
    if (time > root->end()) time = root->end() - 0.1f;
  }
  // NaN slips through both range comparisons above and would break the sorted order, so it is
  // stopped here.
  if (!std::isfinite(time)) return -1;
  const int slot = FindTimeSlot(time);
  if (reuseEqual && slot >= 0 && mTimes[static_cast<std::size_t>(slot)] == time) return slot;
  const int at = slot + 1;
  try {
    mTimes.insert(mTimes.begin() + at, time);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (!InsertEvent(kEventName, at)) {
    // Without its event, the time just inserted would shift the pairing of the entries behind it,
    // so it is taken out again.
    mTimes.erase(mTimes.begin() + at);
    return -1;
  }
  return at;
}

ActionBinding* TimeListTrigger::AddBindingAtTime(ActionBase* action, float time) {
  // Passing false gives the binding an event of its own, not shared with bindings already at that
  // time.
  const int index = AddTriggerTime(time, false);
  if (index < 0) return nullptr;
  ActionBinding* binding = AddBinding(action, index);
  // A refused binding leaves no empty time behind.
  if (binding == nullptr) dropEmptyEvent(index);
  return binding;
}

void TimeListTrigger::SetTime(int index, float value) {
  if (index < 0 || index >= timeCount()) return;
  if (std::isnan(value)) return;
  if (value < 0.0f) value = 0.0f;
  value = RootClockNode::RoundToTenth(value);
  const auto i = static_cast<std::size_t>(index);
  // The first and last entries have no neighbour on one side; the float limits stand in, so the
  // same range test serves them.
  const float below = i > 0 ? mTimes[i - 1] : -std::numeric_limits<float>::max();
  const float above = i + 1 < mTimes.size() ? mTimes[i + 1] : std::numeric_limits<float>::max();
  if (value >= below && value <= above) {
    mTimes[i] = value;
    return;
  }
  // Out of order: the entry moves to where the list stays sorted, and its
  // event goes with it.
  const int to = FindTimeSlot(value) + 1;
  const int from = index;
  // Erasing the entry first shifts the later ones down by one. Setting index 0 of 1, 2, 3, 4 to
  // 3.5 gives to = 3 and landed = 2, hence 2, 3, 3.5, 4. A move towards the front needs no
  // correction.
  const int landed = to <= from ? to : to - 1;
  mTimes.erase(mTimes.begin() + from);
  mTimes.insert(mTimes.begin() + landed, value);  // the slot just freed: no allocation
  (void)MoveEvent(from, landed);
}

void TimeListTrigger::dropEmptyEvent(int eventIndex) {
  if (eventIndex < 0 || eventIndex >= GetEventCount() || GetEventCount() <= 1) return;
  if (GetBindingCount(eventIndex) > 0) return;
  // Time and event go together, and later indexes drop by one; an event index held by a caller may
  // then mean another time.
  if (eventIndex < timeCount()) mTimes.erase(mTimes.begin() + eventIndex);
  RemoveEvent(eventIndex);
}

bool TimeListTrigger::RemoveBinding(ActionBase* action, int eventIndex) {
  (void)PolledTrigger::RemoveBinding(action, eventIndex);
  dropEmptyEvent(eventIndex);
  // Asked afresh after the drop, instead of passing on the answer of the base call.
  return HasBindings();
}

bool TimeListTrigger::ClearBindings(int eventIndex) {
  (void)PolledTrigger::ClearBindings(eventIndex);
  dropEmptyEvent(eventIndex);
  return HasBindings();
}

}  // namespace kestrane
