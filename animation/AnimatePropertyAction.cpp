/*
 * Takes a property from its current value to an end value, either in one write or by filling the
 * two keys of an animator's track and letting the world run that animator. Start saves the old
 * value and picks the path, Stop halts the animator or hands over to Restore, and the finish
 * notice comes back through OnObjectFinished. The driven and read lists must follow each change of
 * mTarget and mAnimator. ReadBody must run before ReadLinks, which clears the duration when no
 * animator is kept.
 */
#include "animation/AnimatePropertyAction.h"

#include "animation/ActionRecordFields.h"
#include "animation/Animator.h"
#include "animation/KeyframeTrack.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"
#include "core/BinaryStream.h"
#include "core/LinkedObject.h"
#include "core/Vector3.h"

#include <cmath>

namespace kestrane {

namespace {

AnimatePropertyAction& asAnimate(ObjectBase& object) { return static_cast<AnimatePropertyAction&>(object); }

LinkedObject* asLinked(ObjectBase* object) {
  return object != nullptr && object->IsKindOf(kClassLinkedObject) ? static_cast<LinkedObject*>(object)
                                                                   : nullptr;
}

constexpr std::uint32_t kStoredEndModeMax = 5;

}  // namespace

const PropertyDescriptor AnimatePropertyAction::kProperties[] = {
    {kPropertyAnimateRelative, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asAnimate(o).relative());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asAnimate(o).setRelative(v.asBool());
       return kOk;
     }},
    {kPropertyAnimateDuration, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asAnimate(o).GetDuration());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asAnimate(o).setDuration(v.asFloat());
       return kOk;
     }},
    {kPropertyAnimateEndMode, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asAnimate(o).endMode());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asAnimate(o).setEndMode(v.asInt());
       return kOk;
     }},
};

const PropertyDescriptor* AnimatePropertyAction::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return ActionBase::findProperty(id);
}

AnimatePropertyAction::AnimatePropertyAction() = default;

AnimatePropertyAction::~AnimatePropertyAction() { AnimatePropertyAction::Detach(); }

bool AnimatePropertyAction::IsKindOf(ClassCode code) const {
  return code == kClassAnimatePropertyAction || ActionBase::IsKindOf(code);
}

void AnimatePropertyAction::Detach() {
  RemoveDrivenObject(asLinked(mTarget.target()));
  RemoveReadObject(asLinked(mAnimator.target()));
  // An idle action is left out because Stop without a duration calls Restore, which would write to
  // the target during teardown. Stop needs mTarget and mAnimator, so the links are released only
  // further down.
  if (mRunning) Stop();
  // Stop does nothing once the target went; the animator is halted all the
  // same, and no listener outlives the action.
  if (Animator* played = animator(); mRunning && played != nullptr) {
    played->Pause();
    if (Universe* universe = world()) universe->DeactivateNode(played);
  }
  // Repeated here because Stop returns before it unregisters when the target is already unbound.
  if (Universe* universe = world()) (void)universe->RemoveUpdateListener(this);
  mTarget.Release();
  mAnimator.Release();
  mTrack.Release();
  mSaved = false;
  mSavedValue = ValueVariant();
  mRunning = false;
  ActionBase::Detach();
}

ValueType AnimatePropertyAction::PropertyType(PropertyId id) const {
  if (id == kPropertyAnimateTargetValue) return mTargetValue.type();
  return ActionBase::PropertyType(id);
}

ResultCode AnimatePropertyAction::GetDynamicProperty(PropertyId id, ValueVariant* value) {
  if (id == kPropertyAnimateTargetValue) {
    if (mTargetValue.isNone()) return kNothingDone;
    *value = mTargetValue;
    return kOk;
  }
  return ActionBase::GetDynamicProperty(id, value);
}

ResultCode AnimatePropertyAction::SetDynamicProperty(PropertyId id, const ValueVariant& value) {
  if (id == kPropertyAnimateTargetValue) {
    // An empty value would give Start nothing to write, and a quaternion has no record form for
    // WriteBody. The old value stays in both cases.
    if (value.isNone() || value.type() == ValueType::kQuaternion) return kNothingDone;
    MarkChanged();
    mTargetValue = value;
    return kOk;
  }
  return ActionBase::SetDynamicProperty(id, value);
}

Animator* AnimatePropertyAction::animator() const { return static_cast<Animator*>(mAnimator.target()); }

KeyframeTrack* AnimatePropertyAction::track() const {
  return static_cast<KeyframeTrack*>(mTrack.target());
}

void AnimatePropertyAction::setTarget(ObjectBase* object, PropertyId id, int element) {
  // The old target leaves the driven list before Set overwrites the link that names it; the new
  // one joins from the link afterwards.
  RemoveDrivenObject(asLinked(mTarget.target()));
  mTarget.Set(object, id, element);
  AddDrivenObject(asLinked(mTarget.target()));
}

void AnimatePropertyAction::releaseAnimator() {
  RemoveReadObject(asLinked(mAnimator.target()));
  mAnimator.Release();
  mTrack.Release();
}

bool AnimatePropertyAction::setAnimator(Animator* animator) {
  // The old animator goes first, so a refused one leaves the action with none. mDuration is not
  // touched here; ReadLinks clears it itself when it gets false.
  releaseAnimator();
  if (animator == nullptr) return false;
  TrackBase* played = animator->GetTrack();
  // Exactly two keys, because Start fills keys 0 and 1.
  if (played == nullptr || !played->IsKindOf(kClassKeyframeTrack) ||
      static_cast<KeyframeTrack*>(played)->keyCount() != 2) {
    return false;
  }
  mAnimator.SetTarget(animator);
  mTrack.SetTarget(played);
  AddReadObject(animator);
  // The action activates it when it runs.
  if (Universe* universe = world()) universe->DeactivateNode(animator);
  return true;
}

void AnimatePropertyAction::setDuration(float seconds) {
  if (!std::isfinite(seconds) || seconds < 0.0f) return;
  // The animator has to be set first: 2 seconds given without one are stored as 0, and a later
  // setAnimator does not bring them back.
  mDuration = mAnimator.isBound() ? RootClockNode::RoundToTenth(seconds) : 0.0f;
}

void AnimatePropertyAction::setEndMode(int mode) {
  // Start hands this value to the animator as its interpolation mode, not as its end mode.
  // Anything but 1 and 3 leaves the old value in place.
  if (mode == 1 || mode == 3) mEndMode = mode;
}

// --- record ----------------------------------------------------------------------------

ResultCode AnimatePropertyAction::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = ActionBase::WriteBody(writer);
  if (Failed(result)) return result;
  (void)writer.WriteBool(mRelative);
  (void)writeValueRecord(writer, mTargetValue);
  (void)writeFloat(writer, mDuration);
  result = writer.WriteSizedInt(kStoredEndModeMax, static_cast<std::uint32_t>(mEndMode));
  // Saved state goes only into some streams; ReadBody makes the same test, or the two would
  // disagree on where the record ends.
  if (Failed(result) || !streamsSavedState(writer)) return result;
  result = writer.WriteBool(mSaved);
  if (Failed(result) || !mSaved) return result;
  if (Failed(writeValueRecord(writer, mSavedValue))) return kOk;
  return writer.status();
}

ResultCode AnimatePropertyAction::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = ActionBase::ReadBody(reader);
  if (Failed(result)) return result;
  // Values go into locals first, so a failure up to the status check leaves this class's fields as
  // they were.
  bool relative = false;
  ValueVariant value;
  float duration = 0.0f;
  std::uint32_t endMode = kDefaultEndMode;
  (void)reader.ReadBool(&relative);
  result = readValueRecord(reader, &value);
  if (Failed(result)) return result;
  // Older streams lack these fields. Skipping the reads keeps the position right and leaves the
  // defaults, duration 0 and end mode 3.
  if (reader.IsVersionAtLeast(1, 0, 809)) (void)readFloat(reader, &duration);
  if (reader.IsVersionAtLeast(3, 0, 27)) (void)reader.ReadSizedInt(kStoredEndModeMax, &endMode);
  result = reader.status();
  if (Failed(result)) return result;
  mRelative = relative;
  mTargetValue = value;
  // The setters' rules; the animator that keeps the duration comes with the
  // links.
  mDuration = std::isfinite(duration) && duration > 0.0f ? RootClockNode::RoundToTenth(duration) : 0.0f;
  mEndMode = (endMode == 1 || endMode == 3) ? static_cast<int>(endMode) : kDefaultEndMode;
  mSaved = false;
  mSavedValue = ValueVariant();
  if (!streamsSavedState(reader)) return kOk;
  bool saved = false;
  result = reader.ReadBool(&saved);
  if (Failed(result)) return result;
  if (saved) {
    ValueVariant kept;
    if (!Failed(readValueRecord(reader, &kept))) {
      mSavedValue = kept;
      mSaved = true;
    }
  }
  return kOk;
}

ResultCode AnimatePropertyAction::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  ResultCode result = mTarget.Write(writer, *table);
  if (Failed(result)) return result;
  result = writer.WriteBool(mAnimator.isBound());
  if (Failed(result) || !mAnimator.isBound()) return result;
  return table->WriteObjectRef(writer, mAnimator.target());
}

ResultCode AnimatePropertyAction::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  RemoveDrivenObject(asLinked(mTarget.target()));
  releaseAnimator();
  ResultCode result = mTarget.Read(reader, *table);
  if (Failed(result)) return result;
  bool hasAnimator = false;
  if (reader.IsVersionAtLeast(1, 0, 809)) {
    result = reader.ReadBool(&hasAnimator);
    if (Failed(result)) return result;
  }
  Animator* played = nullptr;
  if (hasAnimator) {
    ObjectBase* object = nullptr;
    result = table->ReadObjectRef(reader, kClassAnimator, &object);
    if (Failed(result)) return result;
    if (object == nullptr || !object->IsKindOf(kClassAnimator)) return kReadFailed;
    played = static_cast<Animator*>(object);
    // Streams up to 1.0.836 get kEndFinish at both ends, the mode in which the animator reports
    // passing its end and so lets the action stop.
    if (reader.IsNotNewerThan(1, 0, 836)) {
      played->SetBeforeStartMode(kEndFinish);
      played->SetAfterEndMode(kEndFinish);
    }
  }
  AddDrivenObject(asLinked(mTarget.target()));
  // As the duration's setter has it: without an animator there is none.
  if (!setAnimator(played)) mDuration = 0.0f;
  return kOk;
}

// --- action ----------------------------------------------------------------------------

void AnimatePropertyAction::write(const ValueVariant& value) {
  ObjectBase* object = mTarget.target();
  (void)object->SetPropertyValueAt(mTarget.propertyId(), mTarget.elementIndex(), value);
  notifyDrivenTransform(object, mTarget.propertyId());
}

void AnimatePropertyAction::Start(float overshoot) {
  ObjectBase* object = mTarget.target();
  if (object == nullptr) return;
  // Saved before either path writes, so Restore can put the old value back after an immediate
  // change as well as after an interpolation.
  ValueVariant current;
  (void)object->GetPropertyValueAt(mTarget.propertyId(), mTarget.elementIndex(), &current);
  mSavedValue = current;
  mSaved = true;
  Animator* played = animator();
  KeyframeTrack* keys = track();
  Universe* universe = world();
  // The key count is tested again because the track can change after setAnimator accepted it. A
  // missing part, or a duration of 0, turns the action into one immediate write.
  if (played == nullptr || keys == nullptr || keys->keyCount() != 2 || mDuration <= 0.0f) {
    if (mRelative) {
      (void)object->AddToPropertyValue(mTarget.propertyId(), mTarget.elementIndex(), mTargetValue);
      notifyDrivenTransform(object, mTarget.propertyId());
    } else {
      write(mTargetValue);
    }
    mRunning = false;
    return;
  }
  ValueVariant end = mTargetValue;
  // The second key needs an absolute end: with a current value of 10 and a target value of 5 it
  // gets 15 when relative and 5 otherwise.
  if (mRelative) end.Add(current);
  // Key 0 first unless key 1 sits at 0, so that no time is taken twice.
  if (!keys->SetKeyTime(0, 0.0f, false)) {
    (void)keys->SetKeyTime(1, mDuration, false);
    (void)keys->SetKeyTime(0, 0.0f, false);
  } else {
    (void)keys->SetKeyTime(1, mDuration, false);
  }
  (void)keys->SetPropertyValueAt(kPropertyKeyValue, 0, current);
  (void)keys->SetPropertyValueAt(kPropertyKeyValue, 1, end);
  (void)played->SetInt(kPropertyAnimatorInterpolation, 0, mEndMode);
  // Drops the shift left by an earlier pause; with it the new run would not begin at the first
  // key.
  played->Resume(false);
  played->SetForward(true);
  const RootClockNode* clock = universe != nullptr ? universe->GetRootClock() : nullptr;
  // Track time starts at the overshoot: with the clock at 12, an overshoot of 0.5 and speed 1, the
  // offset is 11.5 and the first track time 0.5.
  played->SetOffset((clock != nullptr ? clock->value() : 0.0f) - overshoot);
  if (universe != nullptr) {
    universe->ActivateNode(played);
    universe->AddUpdateListener(this);
  }
  mRunning = true;
}

// A running interpolation halts and the target keeps the value reached; an action without duration
// or animator restores the old value; a timed one that is not running only gets mRunning cleared.
// With an unbound target it returns at once and mRunning stays as it was, which Detach allows for.
void AnimatePropertyAction::Stop() {
  if (!mTarget.isBound()) return;
  Animator* played = animator();
  if (mRunning && mDuration > 0.0f && played != nullptr) {
    played->Pause();
    if (Universe* universe = world()) {
      universe->DeactivateNode(played);
      (void)universe->RemoveUpdateListener(this);
    }
  } else if (mDuration <= 0.0f || played == nullptr) {
    Restore();
  }
  mRunning = false;
}

void AnimatePropertyAction::Restore() {
  if (!mSaved) return;
  // Cleared before the write, so one Start is undone at most once.
  mSaved = false;
  if (mTarget.isBound()) write(mSavedValue);
}

void AnimatePropertyAction::OnObjectFinished(ObjectBase* object) {
  if (object != nullptr) {
    if (object == mAnimator.target() && mRunning) Stop();
    return;
  }
  if (mRunning) {
    Stop();
  } else if (Universe* universe = world()) {
    (void)universe->RemoveUpdateListener(this);
  }
}

bool AnimatePropertyAction::WritesProperty(const ObjectBase* object, PropertyId id) const {
  if (object == nullptr) return false;
  // Start sets the animator's offset, direction and interpolation, so for a question about the
  // whole object the action counts as a writer of it.
  if (object == mAnimator.target() && id == kAnyProperty) return true;
  ObjectBase* target = mTarget.target();
  // object is not null here, so the comparison also guards the dereference of target.
  return object == target && target->PropertyIdMatches(id, mTarget.propertyId());
}

void AnimatePropertyAction::OnWatchedPropertyReleased(const ObjectLink& link, bool) {
  ObjectBase* target = mTarget.target();
  if (target == nullptr || link.target() != target) return;
  if (!target->PropertyIdMatches(link.propertyId(), mTarget.propertyId())) return;
  RemoveDrivenObject(asLinked(target));
  RemoveReadObject(asLinked(mAnimator.target()));
}

}  // namespace kestrane
