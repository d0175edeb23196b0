/*
 * Turns a forward or backward firing into a call on the bound action. Initialise or readRecord
 * ties the binding to an action and an owner; later writes to the mode properties are checked
 * against what that action accepts. A firing passes through fireDirection, which applies the
 * refusal rules, then performCode, which picks start, stop, enable or disable from the action
 * code, and only then are count and time recorded. The running flag is this binding's own memory
 * of what it last did, and the toggling codes depend on it. Since an action may delete the binding
 * during a firing, the object's survival is checked before it is touched again.
 */
#include "animation/ActionBinding.h"

#include "animation/ActionBase.h"
#include "core/BinaryStream.h"
#include "core/Vector3.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"

#include <cmath>
#include <cstdint>

namespace kestrane {

namespace {

ActionBinding& asBinding(ObjectBase& object) { return static_cast<ActionBinding&>(object); }

// The delay and interval rule: negative (or not a number) becomes 0.
float nonNegative(float v) { return v >= 0.0f ? v : 0.0f; }

// The 24-byte record's modes, written as one byte each with these maxima.
constexpr std::uint32_t kMaxTriggerMode = 4;
constexpr std::uint32_t kMaxActionCode = 9;
constexpr std::uint32_t kMaxPlayMode = 3;
constexpr std::uint32_t kMaxEndBehaviour = 7;

// Firings under way, over every binding.
int sFiringDepth = 0;


// The getter is a template argument, so each property gets its own plain function that fits the
// descriptor table without a hand-written wrapper.
template <int (ActionBinding::*Field)() const>
ResultCode getInt(ObjectBase& object, int, ValueVariant* out) {
  out->setInt((asBinding(object).*Field)());
  return kOk;
}

template <float (ActionBinding::*Field)() const>
ResultCode getFloat(ObjectBase& object, int, ValueVariant* out) {
  out->setFloat((asBinding(object).*Field)());
  return kOk;
}

}  // namespace

const PropertyDescriptor ActionBinding::kProperties[] = {
    {kPropertyBindingTriggerMode, ValueType::kInt, 0, getInt<&ActionBinding::triggerMode>,
     &ActionBinding::setTriggerMode},
    {kPropertyBindingActionCode, ValueType::kInt, 0, getInt<&ActionBinding::actionCode>,
     &ActionBinding::setActionCode},
    {kPropertyBindingPlayMode, ValueType::kInt, 0, getInt<&ActionBinding::playMode>,
     &ActionBinding::setPlayMode},
    {kPropertyBindingEndBehaviour, ValueType::kInt, 0, getInt<&ActionBinding::endBehaviour>,
     &ActionBinding::setEndBehaviour},
    {kPropertyBindingModifierFilter, ValueType::kInt, 0, getInt<&ActionBinding::modifierFilter>,
     &ActionBinding::setModifierFilter},
    {kPropertyBindingRepeatLimit, ValueType::kInt, 0, getInt<&ActionBinding::repeatLimit>,
     &ActionBinding::setRepeatLimit},
    {kPropertyBindingDelay, ValueType::kFloat, 0, getFloat<&ActionBinding::delay>,
     &ActionBinding::setDelay},
    {kPropertyBindingMinimumInterval, ValueType::kFloat, 0,
     getFloat<&ActionBinding::minimumInterval>, &ActionBinding::setMinimumInterval},
};

const PropertyDescriptor* ActionBinding::findProperty(PropertyId id) const {
  // Binding properties are looked up before those of ObjectBase.
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return ObjectBase::findProperty(id);
}

ResultCode ActionBinding::setTriggerMode(ObjectBase& object, int, const ValueVariant& value) {
  ActionBinding& b = asBinding(object);
  const int mode = value.asInt();
  // A refused value, or a write while no action is bound, leaves the old mode in place and still
  // returns kOk, so callers must read the property back to learn the outcome. The other three mode
  // setters work the same way.
  if (b.mAction != nullptr && b.mAction->AcceptsTriggerMode(mode)) b.mTriggerMode = mode;
  return kOk;
}

ResultCode ActionBinding::setActionCode(ObjectBase& object, int, const ValueVariant& value) {
  ActionBinding& b = asBinding(object);
  const int code = value.asInt();
  // Storing goes through storeActionCode because a new code also resets the running flag, even
  // when the same code is written again.
  if (b.mAction != nullptr && b.mAction->AcceptsActionCode(code)) b.storeActionCode(code);
  return kOk;
}

ResultCode ActionBinding::setPlayMode(ObjectBase& object, int, const ValueVariant& value) {
  ActionBinding& b = asBinding(object);
  const int mode = value.asInt();
  if (b.mAction != nullptr && b.mAction->AcceptsPlayMode(mode)) b.mPlayMode = mode;
  return kOk;
}

ResultCode ActionBinding::setEndBehaviour(ObjectBase& object, int, const ValueVariant& value) {
  ActionBinding& b = asBinding(object);
  const int end = value.asInt();
  if (b.mAction != nullptr && b.mAction->AcceptsEndBehaviour(end)) b.mEndBehaviour = end;
  return kOk;
}

ResultCode ActionBinding::setModifierFilter(ObjectBase& object, int, const ValueVariant& value) {
  asBinding(object).mModifierFilter = value.asInt();
  return kOk;
}

ResultCode ActionBinding::setRepeatLimit(ObjectBase& object, int, const ValueVariant& value) {
  // Negative limits are ignored. Zero is kept and blocks every firing, since a count of 0 already
  // reaches it.
  if (value.asInt() >= 0) asBinding(object).mRepeatLimit = value.asInt();
  return kOk;
}

ResultCode ActionBinding::setDelay(ObjectBase& object, int, const ValueVariant& value) {
  const float rounded = RootClockNode::RoundToTenth(value.asFloat());
  // The finite test is needed besides nonNegative, which would let positive infinity through. A
  // delay of -2 is stored as 0.
  asBinding(object).mDelay = std::isfinite(rounded) ? nonNegative(rounded) : 0.0f;
  return kOk;
}

ResultCode ActionBinding::setMinimumInterval(ObjectBase& object, int, const ValueVariant& value) {
  const float v = value.asFloat();
  // Unlike the delay, the interval is not rounded.
  asBinding(object).mMinimumInterval = std::isfinite(v) ? nonNegative(v) : 0.0f;
  return kOk;
}

ActionBinding::ActionBinding() = default;

ActionBinding::~ActionBinding() { ActionBinding::Detach(); }

bool ActionBinding::IsKindOf(ClassCode code) const {
  return code == kClassActionBinding || ObjectBase::IsKindOf(code);
}

void ActionBinding::Detach() {
  // The action must drop its entry while the pointer is still known; otherwise its list would keep
  // a pointer to a binding that may be about to be freed.
  if (mAction != nullptr) mAction->RemoveBinding(this);
  mAction = nullptr;
  mOwner = nullptr;
  mTriggerMode = 0;
  // Action code 0 lies outside the range that fireDirection performs, so a detached binding cannot
  // act.
  mActionCode = 0;
  mPlayMode = 0;
  mEndBehaviour = 0;
  mModifierFilter = 0;
  ObjectBase::Detach();
}

void ActionBinding::storeActionCode(int code) {
  mActionCode = code;
  // Codes 4 and 8 toggle like 3 and 7 but begin as if already running. The first firing with code
  // 3 therefore starts the action, while with code 4 it stops it.
  mRunning = code == 4 || code == 8;
}

void ActionBinding::Initialise(ActionBase* action, BindingOwner* owner) {
  MarkChanged();
  mAction = action;
  mOwner = owner;
  // Without an action there is nobody to ask for defaults, so the modes stay as they were and no
  // list is joined.
  if (action == nullptr) return;
  const int triggerMode = action->DefaultTriggerMode();
  // Each default is checked before it is taken, because an action's default and its acceptance
  // test are separate virtual methods and may disagree.
  if (action->AcceptsTriggerMode(triggerMode)) mTriggerMode = triggerMode;
  const int code = action->DefaultActionCode();
  if (action->AcceptsActionCode(code)) storeActionCode(code);
  // Code 0 would make every firing fail, so code 1 is the fallback when the default was refused.
  if (mActionCode == 0 && action->AcceptsActionCode(1)) storeActionCode(1);
  const int playMode = action->DefaultPlayMode();
  if (action->AcceptsPlayMode(playMode)) mPlayMode = playMode;
  const int end = action->DefaultEndBehaviour();
  if (action->AcceptsEndBehaviour(end)) mEndBehaviour = end;
  (void)action->AddBinding(this);
}

void ActionBinding::CopySettingsFrom(const ActionBinding& other) {
  MarkChanged();
  // The modes are filtered by this binding's action, not the other's, so a setting that the action
  // refuses keeps its present value.
  if (mAction != nullptr) {
    if (mAction->AcceptsTriggerMode(other.mTriggerMode)) mTriggerMode = other.mTriggerMode;
    if (mAction->AcceptsActionCode(other.mActionCode)) storeActionCode(other.mActionCode);
    if (mActionCode == 0 && mAction->AcceptsActionCode(1)) storeActionCode(1);
    if (mAction->AcceptsPlayMode(other.mPlayMode)) mPlayMode = other.mPlayMode;
    if (mAction->AcceptsEndBehaviour(other.mEndBehaviour)) mEndBehaviour = other.mEndBehaviour;
  }
  // Modifier bits are merged rather than replaced: 1 here and 4 in the other give 5.
  mModifierFilter |= other.mModifierFilter;
  const float delay = RootClockNode::RoundToTenth(other.mDelay);
  mDelay = std::isfinite(delay) ? nonNegative(delay) : 0.0f;
  mMinimumInterval = std::isfinite(other.mMinimumInterval) ? nonNegative(other.mMinimumInterval) : 0.0f;
  // Only settings are copied. The firing counts and last firing times of this binding go on
  // unchanged.
  mRepeatLimit = other.mRepeatLimit;
}

Universe* ActionBinding::actionWorld() const {
  return mAction != nullptr ? mAction->world() : nullptr;
}

void ActionBinding::StartAction(float overshoot) {
  if (mAction != nullptr) {
    // Only play mode 1 passes the overshoot on; Resume takes none. With another play mode the
    // action is not called, but the binding still counts as running.
    if (mPlayMode == 1) {
      mAction->Start(overshoot);
    } else if (mPlayMode == 2) {
      mAction->Resume();
    }
  }
  mRunning = true;
}

void ActionBinding::StopAction() {
  if (mAction != nullptr) {
    // The end behaviour decides what stopping means. Value 3 plays back in reverse from where the
    // action is, so it is paused first; 5 and 6 move to the end or the beginning before Stop. With
    // 4 the action is left alone and only the running flag falls.
    switch (mEndBehaviour) {
      case 1:
        if (!mAction->IsPaused()) mAction->Pause();
        break;
      case 2:
        mAction->Stop();
        break;
      case 3:
        if (!mAction->IsPaused()) mAction->Pause();
        mAction->ResumeReverse();
        break;
      case 5:
        mAction->GoToEnd();
        mAction->Stop();
        break;
      case 6:
        mAction->Rewind();
        mAction->Stop();
        break;
      default:  // 4, and the values no action gives
        break;
    }
  }
  mRunning = false;
}

void ActionBinding::enableAction() {
  if (mAction != nullptr) mAction->setEnabled(true);
  mRunning = true;
}

void ActionBinding::disableAction() {
  // Enabling and disabling touch the action's flag, which all its bindings share, while the
  // running flag set next belongs to this binding alone.
  if (mAction != nullptr && mAction->isEnabled()) mAction->setEnabled(false);
  mRunning = false;
}

bool ActionBinding::FireForward(float overshoot) { return fireDirection(true, overshoot); }

bool ActionBinding::FireBackward(float overshoot) { return fireDirection(false, overshoot); }

bool ActionBinding::fireDirection(bool forward, float overshoot) {
  if (mAction == nullptr) return false;
  // A disabled action is reached only by the codes that can enable it, and
  // only forward: a false value cannot enable it again.
  if (!mAction->isEnabled()) {
    if (!forward) return false;
    if (mActionCode != 5 && mActionCode != 7 && mActionCode != 8) return false;
  }
  // Each direction has its own count and last time, so forward firings do not use up the backward
  // limit. Both are references into this object and die with it.
  std::int32_t& count = forward ? mForwardCount : mBackwardCount;
  float& lastTime = forward ? mLastForwardTime : mLastBackwardTime;
  if (count >= mRepeatLimit) return false;

  // Root-clock time in every case: the last firing time is kept whether or
  // not the world is interactive.
  Universe* world = actionWorld();
  const bool interactive = world != nullptr && world->IsInteractive();
  const RootClockNode* clock = world != nullptr ? world->GetRootClock() : nullptr;
  const bool haveTime = clock != nullptr;
  const float t = haveTime ? clock->value() : 0.0f;
  // With a last time of 10.0 and an interval of 0.5, a firing at 10.3 is refused and one at 10.5
  // passes. The test that t is not before the last time lets the first firing through, since
  // kNeverFired is larger than any usual clock value, and also lets firings through after the
  // clock was set back.
  if (interactive && haveTime && t >= lastTime && t - lastTime < mMinimumInterval) return false;

  // Refusals leave before the count and time are updated, so they neither use up the repeat limit
  // nor restart the interval.
  if (mFiring || sFiringDepth >= kMaxFiringDepth) return false;
  if (mActionCode < 1 || mActionCode > 8) return false;
  {
    // The action may delete this binding (its own detach, an owner that
    // goes): after that, nothing of it is touched.
    const ObjectLink alive(this);
    mFiring = true;
    ++sFiringDepth;
    performCode(forward, overshoot);
    // The depth is shared by all bindings and outlives this one, so it is lowered before the check
    // for deletion; the early return would otherwise leave it one too high.
    --sFiringDepth;
    if (!alive.isBound()) return true;
    mFiring = false;
  }
  // Firings count towards the limit only in an interactive world. The count stops at the largest
  // value instead of overflowing.
  if (interactive && count < INT32_MAX) ++count;
  // The time stored was read before the action ran, so the interval is measured from the start of
  // the firing.
  if (haveTime) lastTime = t;
  return true;
}

void ActionBinding::performCode(bool forward, float overshoot) {
  // Codes 1 and 2 are mirror images for starting and stopping, as 5 and 6 are for enabling and
  // disabling. Codes 3, 4, 7 and 8 ignore the direction.
  switch (mActionCode) {
    case 1:
      if (forward) StartAction(overshoot); else StopAction();
      break;
    case 2:
      if (forward) StopAction(); else StartAction(overshoot);
      break;
    case 3:
    case 4:
      // The choice rests on the binding's flag and not on IsPlaying: an action that has ended by
      // itself still gets StopAction at the next toggle.
      if (mRunning) StopAction(); else StartAction(overshoot);
      break;
    case 5:
      if (forward) enableAction(); else disableAction();
      break;
    case 6:
      if (forward) disableAction(); else enableAction();
      break;
    case 7:
    case 8:
      // As the flag is not the action's own, another binding may have changed the enabled state in
      // between; this firing then sets a state the action already has.
      if (mRunning) disableAction(); else enableAction();
      break;
    default:
      break;
  }
}

const char* ActionBinding::GetEventName() const {
  // A composite owner gives null even if it has a name, because IsEvent is asked first.
  return mOwner != nullptr && mOwner->IsEvent() ? mOwner->GetName() : nullptr;
}

ResultCode ActionBinding::writeRecord(BinaryStreamWriter& writer, ObjectRefTable& table) const {
  (void)writer.WriteSizedInt(kMaxTriggerMode, static_cast<std::uint32_t>(mTriggerMode));
  (void)writer.WriteSizedInt(kMaxActionCode, static_cast<std::uint32_t>(mActionCode));
  (void)writer.WriteSizedInt(kMaxPlayMode, static_cast<std::uint32_t>(mPlayMode));
  (void)writer.WriteSizedInt(kMaxEndBehaviour, static_cast<std::uint32_t>(mEndBehaviour));
  (void)writer.WriteInt32(mModifierFilter);
  (void)writer.WriteInt32(mRepeatLimit);
  (void)writeFloat(writer, mDelay);
  (void)writeFloat(writer, mMinimumInterval);
  // One status check stands for all eight writes above, and the action reference is written only
  // if it reports no failure.
  const ResultCode result = writer.status();
  if (Failed(result)) return result;
  return table.WriteObjectRef(writer, mAction);
}

ResultCode ActionBinding::readRecord(BinaryStreamReader& reader, ObjectRefTable& table,
                                     BindingOwner* owner) {
  // The whole record is required before the first read. Four mode bytes, two integers and two
  // floats make 20 of the 24 bytes, which leaves four for the action reference.
  if (!reader.canRead(1, kRecordSize)) {
    reader.markFailed();
    return kReadFailed;
  }
  // Values are gathered in locals and reach the members only after the reference has resolved, so
  // a failed read leaves the binding's fields as they were.
  std::uint32_t triggerMode = 0;
  std::uint32_t code = 0;
  std::uint32_t playMode = 0;
  std::uint32_t end = 0;
  std::int32_t modifiers = 0;
  std::int32_t repeatLimit = 0;
  float delay = 0.0f;
  float interval = 0.0f;
  (void)reader.ReadSizedInt(kMaxTriggerMode, &triggerMode);
  (void)reader.ReadSizedInt(kMaxActionCode, &code);
  (void)reader.ReadSizedInt(kMaxPlayMode, &playMode);
  (void)reader.ReadSizedInt(kMaxEndBehaviour, &end);
  (void)reader.ReadInt32(&modifiers);
  (void)reader.ReadInt32(&repeatLimit);
  (void)readFloat(reader, &delay);
  (void)readFloat(reader, &interval);
  ResultCode result = reader.status();
  if (Failed(result)) return result;
  ObjectBase* object = nullptr;
  result = table.ReadObjectRef(reader, kClassAction, &object);
  if (Failed(result)) return result;
  // The kind is tested before the cast to ActionBase further down, which does no checking itself.
  if (object == nullptr || !object->IsKindOf(kClassAction)) return kReadFailed;

  // The values as stored, without the set rules; only a delay or interval
  // that no setter could give (negative, not finite) reads as 0, so that no
  // firing is scheduled at a time that never comes or started with a
  // lateness that is not a number.
  mTriggerMode = static_cast<int>(triggerMode);
  // The running flag is not part of the record; it is derived again from the code, so a toggle
  // starts afresh after loading.
  storeActionCode(static_cast<int>(code));
  mPlayMode = static_cast<int>(playMode);
  // Streams up to 1.5.105 knew end behaviour 2 as rewind-then-stop.
  mEndBehaviour = (end == 2 && reader.IsNotNewerThan(1, 5, 105)) ? 6 : static_cast<int>(end);
  mModifierFilter = modifiers;
  mRepeatLimit = repeatLimit;
  mDelay = std::isfinite(delay) ? nonNegative(delay) : 0.0f;
  mMinimumInterval = std::isfinite(interval) ? nonNegative(interval) : 0.0f;
  // The action is set only now that its kind is known, and joining its list lets the action's
  // Detach find this binding later.
  mAction = static_cast<ActionBase*>(object);
  (void)mAction->AddBinding(this);
  mOwner = owner;
  return kOk;
}

}  // namespace kestrane
