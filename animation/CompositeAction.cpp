/*
 * Starting or stopping a composite ends in Run, which picks bindings by the selection mode and
 * hands them to FireBinding; that fires a binding at once or passes the rest of its delay to the
 * universe. AddBinding and ReadLinks list the composite as a user of the bound action, and
 * RemoveBindingAt, through which the other removals go, takes that entry back before freeing the
 * binding. The firing count and nesting depth are shared by all composites, so nested ones draw on
 * one budget. When loading, ReadBody has to come before ReadLinks, which fits the stored index to
 * the bindings it has read.
 */
#include "animation/CompositeAction.h"

#include "world/Universe.h"
#include "core/BinaryStream.h"
#include "core/RandomGenerator.h"
#include "core/ValueVariant.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace kestrane {

namespace {

CompositeAction& asComposite(ObjectBase& object) { return static_cast<CompositeAction&>(object); }

// Writer and reader must be given the same limit. It lies above kModeCycle, so a stored 5 or 6 can
// be read, and ReadBody then turns it into kModeAll.
constexpr std::uint32_t kStoredModeMax = 6;
constexpr std::int32_t kMaxStoredIndex = 1 << 24;

}  // namespace

int CompositeAction::sFiredInRun = 0;
int CompositeAction::sRunDepth = 0;

const PropertyDescriptor CompositeAction::kProperties[] = {
    {kPropertyCompositeSelectionMode, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asComposite(o).selectionMode());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asComposite(o).setSelectionMode(v.asInt());
       return kOk;
     }},
};

const PropertyDescriptor* CompositeAction::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return ActionBase::findProperty(id);
}

CompositeAction::CompositeAction() = default;

CompositeAction::~CompositeAction() { CompositeAction::Detach(); }

bool CompositeAction::IsKindOf(ClassCode code) const {
  return code == kClassCompositeAction || ActionBase::IsKindOf(code);
}

// Also run by the destructor; a second call finds no bindings left to delete.
void CompositeAction::Detach() {
  DeleteBindings();
  ActionBase::Detach();
}

// The current index is kept, so a switch from kModeNext to kModeCycle carries on from the same
// binding.
void CompositeAction::setSelectionMode(int mode) {
  if (mode >= kModeAll && mode <= kModeCycle) mSelectionMode = mode;
}

void CompositeAction::clampCurrentIndex() {
  const int n = bindingCount();
  mCurrentIndex = std::clamp(mCurrentIndex, -1, n - 1);
}

// --- bindings --------------------------------------------------------------------------

ActionBinding* CompositeAction::bindingAt(int index) const {
  if (index < 0 || index >= bindingCount()) return nullptr;
  return mBindings[static_cast<std::size_t>(index)];
}

ActionBase* CompositeAction::bindingTarget(int index) const {
  ActionBinding* binding = bindingAt(index);
  return binding != nullptr ? binding->action() : nullptr;
}

// There is no test for duplicates: adding an action twice gives two bindings, and both fire in
// kModeAll.
ActionBinding* CompositeAction::AddBinding(ActionBase* action) {
  if (action == nullptr) return nullptr;
  auto* binding = new (std::nothrow) ActionBinding();
  if (binding == nullptr) return nullptr;
  binding->Initialise(action, this);
  mBindings.push_back(binding);
  (void)action->AddUser(this, nullptr);
  return binding;
}

int CompositeAction::IndexOfBinding(const ActionBinding* binding) const {
  const auto it = std::find(mBindings.begin(), mBindings.end(), binding);
  return it == mBindings.end() ? -1 : static_cast<int>(it - mBindings.begin());
}

// Gives the first match only. A null action matches a binding that has no action.
int CompositeAction::IndexOfBindingTo(const ActionBase* action) const {
  for (int i = 0; i < bindingCount(); ++i) {
    if (bindingTarget(i) == action) return i;
  }
  return -1;
}

// An index out of range does nothing, which is what RemoveBinding relies on when IndexOfBinding
// returns -1.
void CompositeAction::RemoveBindingAt(int index) {
  ActionBinding* binding = bindingAt(index);
  if (binding == nullptr) return;
  if (ActionBase* target = binding->action()) {
    const int holder = target->findUser(this);
    if (holder >= 0) (void)target->RemoveUserAt(holder);
  }
  // Taken off the list before it is detached, so the list does not hold a binding that is being
  // torn down.
  mBindings.erase(mBindings.begin() + index);
  binding->Detach();
  delete binding;
}

void CompositeAction::RemoveBinding(ActionBinding* binding) { RemoveBindingAt(IndexOfBinding(binding)); }

// Searches again after each removal, because erasing shifts the later indices and the action may
// be bound more than once.
void CompositeAction::releaseHeldTarget(ActionBase* target) {
  for (int i = IndexOfBindingTo(target); i >= 0; i = IndexOfBindingTo(target)) RemoveBindingAt(i);
}

void CompositeAction::DeleteBindings() {
  while (!mBindings.empty()) RemoveBindingAt(0);
}

// --- firing ----------------------------------------------------------------------------

void CompositeAction::FireBinding(int index, bool value, float elapsed) {
  ActionBinding* binding = bindingAt(index);
  if (binding == nullptr) return;
  if (sFiredInRun >= kMaxFiringsPerRun) return;
  // Deferred bindings count against the budget as well as those fired at once.
  ++sFiredInRun;
  // With a delay of 0.5 and 0.2 elapsed, the binding is scheduled 0.3 ahead; with 0.7 elapsed it
  // fires now and is told it is 0.2 late. Without a universe a delayed binding is not scheduled.
  if (binding->delay() > elapsed) {
    if (Universe* universe = world()) {
      universe->ScheduleBinding(binding, ValueVariant::fromBool(value), binding->delay() - elapsed);
    }
    return;
  }
  if (value) {
    (void)binding->FireForward(elapsed - binding->delay());
  } else {
    (void)binding->FireBackward(elapsed - binding->delay());
  }
}

void CompositeAction::Run(bool value, float elapsed) {
  // Only the outermost Run clears the count; a composite fired from inside adds to it.
  if (sRunDepth == 0) sFiredInRun = 0;
  ++sRunDepth;
  // A binding's action may delete this composite: nothing of it is touched
  // after that.
  const ObjectLink alive(this);
  const int n = bindingCount();
  switch (mSelectionMode) {
    case kModeAll:
      // The link is tested before bindingCount(), which would read a deleted object. n is taken
      // once, so bindings added during the loop wait for the next run, while the second bound
      // covers bindings removed meanwhile.
      for (int i = 0; i < n && alive.isBound() && i < bindingCount(); ++i) FireBinding(i, value, elapsed);
      break;
    case kModeRandom:
      if (n >= 1) {
        const int r = NextRandom();
        // Rounds r scaled to 0..n-1. With n = 3, a ratio r / kRandomMax below 0.25 gives 0, from
        // 0.25 to below 0.75 gives 1, and from there on 2.
        const double pick = std::floor(static_cast<double>(r) * (n - 1) / kRandomMax + 0.5);
        const int i = std::min(static_cast<int>(pick), n - 1);
        // Stored before firing, since the composite may be gone afterwards.
        mCurrentIndex = i;
        FireBinding(i, value, elapsed);
      }
      break;
    case kModeNext:
      if (n >= 1) {
        const int i = mCurrentIndex + 1;
        if (i < n) {
          mCurrentIndex = i;
          FireBinding(i, value, elapsed);
        } else {
          // Past the end nothing fires. The index stays on the last binding, or is pulled back to
          // it if bindings were removed.
          mCurrentIndex = n - 1;
        }
      }
      break;
    case kModeCycle:
      if (n >= 1) {
        // With three bindings, -1 goes to 0 and 2 wraps to 0.
        mCurrentIndex = ((mCurrentIndex + 1) % n + n) % n;
        FireBinding(mCurrentIndex, value, elapsed);
      }
      break;
    default:
      break;
  }
  // The depth is static, so it can be lowered even if this composite was deleted above.
  --sRunDepth;
}

float CompositeAction::GetDuration() const {
  if (mQuerying) return 0.0f;
  mQuerying = true;
  float longest = 0.0f;
  for (const ActionBinding* binding : mBindings) {
    if (ActionBase* action = binding->action()) {
      longest = std::max(longest, action->GetDuration() + binding->delay());
    }
  }
  mQuerying = false;
  return longest;
}

bool CompositeAction::IsPlaying() const {
  if (mQuerying) return false;
  mQuerying = true;
  bool playing = false;
  for (const ActionBinding* binding : mBindings) {
    ActionBase* action = binding->action();
    if (action != nullptr && action->IsPlaying()) {
      playing = true;
      // Leaves by break, not return, so that the guard flag is cleared below.
      break;
    }
  }
  mQuerying = false;
  return playing;
}

// --- record ----------------------------------------------------------------------------

ResultCode CompositeAction::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = ActionBase::WriteBody(writer);
  if (Failed(result)) return result;
  (void)writer.WriteSizedInt(kStoredModeMax, static_cast<std::uint32_t>(mSelectionMode));
  return writer.WriteInt32(mCurrentIndex);
}

ResultCode CompositeAction::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = ActionBase::ReadBody(reader);
  if (Failed(result)) return result;
  std::uint32_t mode = kModeAll;
  std::int32_t current = -1;
  (void)reader.ReadSizedInt(kStoredModeMax, &mode);
  result = reader.ReadInt32(&current);
  if (Failed(result)) return result;
  mSelectionMode = (mode >= kModeAll && mode <= kModeCycle) ? static_cast<int>(mode) : kModeAll;
  // Clamped to the bindings once the links are in; until then only kept
  // from running past the int range.
  mCurrentIndex = std::clamp(current, -1, kMaxStoredIndex);
  return kOk;
}

ResultCode CompositeAction::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  ResultCode result = writer.WriteInt32(bindingCount());
  for (const ActionBinding* binding : mBindings) {
    if (Failed(result)) break;
    result = binding->writeRecord(writer, *table);
  }
  return result;
}

ResultCode CompositeAction::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  DeleteBindings();
  std::int32_t count = 0;
  ResultCode result = reader.ReadInt32(&count);
  if (Failed(result)) return result;
  // Checked before the reserve, so a damaged count cannot ask for a huge array.
  if (count < 0 || !reader.canRead(static_cast<std::uint64_t>(count), ActionBinding::kRecordSize)) {
    reader.markFailed();
    return kReadFailed;
  }
  mBindings.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    auto* binding = new (std::nothrow) ActionBinding();
    if (binding == nullptr) {
      DeleteBindings();
      return kReadFailed;
    }
    result = binding->readRecord(reader, *table, this);
    if (Failed(result)) {
      // This binding is not in the list yet, so DeleteBindings would miss it.
      binding->Detach();
      delete binding;
      DeleteBindings();
      return result;
    }
    mBindings.push_back(binding);
    (void)binding->action()->AddUser(this, nullptr);
  }
  // A stored index of 7 with three bindings becomes 2; with none it becomes -1.
  clampCurrentIndex();
  return kOk;
}

}  // namespace kestrane
