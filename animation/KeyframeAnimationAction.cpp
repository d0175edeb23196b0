/*
 * Plays one linked animator as an action, with all play calls ending in one of two helpers:
 * runFrom places the animator afresh at the world clock, and continueIn keeps its present position
 * and only sets the direction. Stop undoes runFrom by pausing and deactivating the animator and
 * taking the action off the universe's listeners. The link itself goes through setAnimator, which
 * enters the animator and its target in the action's lists; leaveLists takes them out and has to
 * run while the old animator is still linked. Start may keep the driven value beforehand, and
 * Restore writes it back once. Property calls on the action's ids are passed on to the animator.
 */
#include "animation/KeyframeAnimationAction.h"

#include "animation/ActionRecordFields.h"
#include "animation/Animator.h"
#include "animation/KeyframeTrack.h"
#include "animation/TransformAnimator.h"
#include "behaviours/BehaviourBase.h"
#include "scene/TransformNode.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"
#include "core/BinaryStream.h"
#include "core/LinkedObject.h"

namespace kestrane {

namespace {

KeyframeAnimationAction& asKeyframe(ObjectBase& object) {
  return static_cast<KeyframeAnimationAction&>(object);
}

// Gives null for a null object and for one that is not a linked object, so the static_cast is
// reached only after the class check.
LinkedObject* asLinked(ObjectBase* object) {
  return object != nullptr && object->IsKindOf(kClassLinkedObject) ? static_cast<LinkedObject*>(object)
                                                                   : nullptr;
}

// The animator's property under the action's id, through the animator's
// own operations.
template <PropertyId kAnimatorId>
ResultCode getForwarded(ObjectBase& o, int, ValueVariant* out) {
  Animator* animator = asKeyframe(o).animator();
  if (animator == nullptr) return kNothingDone;
  return animator->GetPropertyValueAt(kAnimatorId, 0, out);
}

// With no animator linked the value is dropped, not kept for later, so these properties can be set
// only after setAnimator.
template <PropertyId kAnimatorId>
ResultCode setForwarded(ObjectBase& o, int, const ValueVariant& v) {
  Animator* animator = asKeyframe(o).animator();
  if (animator == nullptr) return kNothingDone;
  return animator->SetPropertyValueAt(kAnimatorId, 0, v);
}

// Both ids are template arguments, so each row gets plain function pointers with its animator id
// built in and needs no lookup when called.
template <PropertyId kActionId, PropertyId kAnimatorId, ValueType kType>
constexpr PropertyDescriptor forwarded() {
  return {kActionId, kType, 0, &getForwarded<kAnimatorId>, &setForwarded<kAnimatorId>};
}

struct ForwardedId {
  PropertyId action;
  PropertyId animator;
};
// Read only by PropertyType, while gets and sets go through kProperties. A pair added to one table
// has to be added to the other, or the property would work without answering the animator's type.
constexpr ForwardedId kForwardedIds[] = {
    {kPropertyKeyframeInterpolation, kPropertyAnimatorInterpolation},
    {kPropertyKeyframeEndMode, kPropertyAnimatorEndMode},
    {kPropertyKeyframeRelative, kPropertyAnimatorRelative},
    {kPropertyKeyframeSpeed, kPropertyAnimatorSpeed},
    {kPropertyKeyframeWeight, kPropertyBehaviourWeight},
    {kPropertyKeyframeRelativeToReference, kPropertyRelativeToReference},
};

// The transform channels of a transform node, as the transform's own ids.
PropertyId transformIdOf(PropertyId channel) {
  // Used when a transform node is replaced by its transform, which knows these channels under
  // other ids. An id not listed passes through unchanged.
  switch (channel) {
    case kChannelAbsolutePosition: return kPropertyTransformPosition;
    case kChannelAbsoluteOrientation: return kPropertyTransformOrientation;
    case kChannelAbsoluteScale: return kPropertyTransformScale;
    default: return channel;
  }
}

}  // namespace

const PropertyDescriptor KeyframeAnimationAction::kProperties[] = {
    forwarded<kPropertyKeyframeInterpolation, kPropertyAnimatorInterpolation, ValueType::kInt>(),
    forwarded<kPropertyKeyframeEndMode, kPropertyAnimatorEndMode, ValueType::kInt>(),
    forwarded<kPropertyKeyframeRelative, kPropertyAnimatorRelative, ValueType::kBool>(),
    forwarded<kPropertyKeyframeSpeed, kPropertyAnimatorSpeed, ValueType::kFloat>(),
    forwarded<kPropertyKeyframeWeight, kPropertyBehaviourWeight, ValueType::kFloat>(),
    forwarded<kPropertyKeyframeRelativeToReference, kPropertyRelativeToReference, ValueType::kBool>(),
    {kPropertyKeyframeNoDragFollow, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       Animator* animator = asKeyframe(o).animator();
       if (animator == nullptr) return kNothingDone;
       out->setBool(animator->noDragFollow());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       Animator* animator = asKeyframe(o).animator();
       if (animator == nullptr) return kNothingDone;
       // This property goes straight to the animator's accessor and not through its property call,
       // so the change is marked here, on the animator and not on the action.
       animator->MarkChanged();
       animator->setNoDragFollow(v.asBool());
       return kOk;
     }},
};

const PropertyDescriptor* KeyframeAnimationAction::findProperty(PropertyId id) const {
  // The own table is searched first, so an entry here wins over one with the same id in the base.
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return ActionBase::findProperty(id);
}

KeyframeAnimationAction::KeyframeAnimationAction() = default;

KeyframeAnimationAction::~KeyframeAnimationAction() { KeyframeAnimationAction::Detach(); }

bool KeyframeAnimationAction::IsKindOf(ClassCode code) const {
  return code == kClassKeyframeAnimationAction || ActionBase::IsKindOf(code);
}

ValueType KeyframeAnimationAction::PropertyType(PropertyId id) const {
  Animator* played = animator();
  for (const ForwardedId& entry : kForwardedIds) {
    // The type comes from the animator and not from the kType in the table, so without an animator
    // a forwarded id has no type at all.
    if (entry.action == id) return played != nullptr ? played->PropertyType(entry.animator) : ValueType::kNone;
  }
  return ActionBase::PropertyType(id);
}

// The cast is unchecked. It holds because setAnimator, the one place here that sets the link,
// takes an Animator, and ReadLinks asks for that class before casting.
Animator* KeyframeAnimationAction::animator() const { return static_cast<Animator*>(mAnimator.target()); }

ObjectBase* KeyframeAnimationAction::GetTarget(int index) const {
  Animator* played = animator();
  return index == 0 && played != nullptr ? played->GetTargetObject() : nullptr;
}

// Both entries are found through the linked animator, so this must come before mAnimator is
// changed or released.
void KeyframeAnimationAction::leaveLists() {
  Animator* played = animator();
  if (played == nullptr) return;
  RemoveReadObject(played);
  RemoveDrivenObject(asLinked(played->GetTargetObject()));
}

void KeyframeAnimationAction::Detach() {
  leaveLists();
  // Stop reaches the animator through the link, so it has to come before Release.
  if (mRunning) Stop();
  // Stop has already done this for an action that was running; the call here covers one that was
  // not.
  if (Universe* universe = world()) (void)universe->RemoveUpdateListener(this);
  mAnimator.Release();
  mSaved = false;
  mSavedValue = ValueVariant();
  mRunning = false;
  mPaused = false;
  ActionBase::Detach();
}

void KeyframeAnimationAction::setAnimator(Animator* played) {
  // Stop and leaveLists both act on the old animator, hence their place before SetTarget. Passing
  // null ends after the unlinking.
  if (mRunning) Stop();
  leaveLists();
  mAnimator.SetTarget(played);
  if (played == nullptr) return;
  // An animator already active would go on driving its target while mRunning is false. Without a
  // world there is no node list to leave, so only its flag is cleared.
  if (played->isActive()) {
    played->Pause();
    if (Universe* universe = world()) {
      universe->DeactivateNode(played);
    } else {
      played->setActive(false);
    }
  }
  AddReadObject(played);
  AddDrivenObject(asLinked(played->GetTargetObject()));
}

// --- record ----------------------------------------------------------------------------

ResultCode KeyframeAnimationAction::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = ActionBase::WriteBody(writer);
  // ReadBody asks the same question of its reader; the two answers must agree, or the reader would
  // take the following bytes for the saved flag.
  if (Failed(result) || !streamsSavedState(writer)) return result;
  result = writer.WriteBool(mSaved);
  if (Failed(result) || !mSaved) return result;
  if (Failed(writeValueRecord(writer, mSavedValue))) return kOk;
  return writer.status();
}

ResultCode KeyframeAnimationAction::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = ActionBase::ReadBody(reader);
  if (Failed(result)) return result;
  // Reset before the early returns below, so an action read a second time does not keep a saved
  // value from before.
  mSaved = false;
  mSavedValue = ValueVariant();
  if (!streamsSavedState(reader)) return kOk;
  bool saved = false;
  result = reader.ReadBool(&saved);
  if (Failed(result)) return result;
  if (saved) {
    // Read into a local first: mSavedValue and mSaved change together, and only when the whole
    // record was read.
    ValueVariant kept;
    if (!Failed(readValueRecord(reader, &kept))) {
      mSavedValue = kept;
      mSaved = true;
    }
  }
  return kOk;
}

ResultCode KeyframeAnimationAction::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  return writeOptionalRef(writer, *table, mAnimator.target());
}

ResultCode KeyframeAnimationAction::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* object = nullptr;
  const ResultCode result = readOptionalRef(reader, *table, kClassAnimator, &object);
  if (Failed(result)) return result;
  auto* played = static_cast<Animator*>(object);
  // For streams up to 1.0.831 a mode of 0 at either end becomes kEndFinish; other modes stay as
  // read. In newer streams 0 is left alone.
  if (played != nullptr && reader.IsNotNewerThan(1, 0, 831)) {
    if (played->GetAfterEndMode() == 0) played->SetAfterEndMode(kEndFinish);
    if (played->GetBeforeStartMode() == 0) played->SetBeforeStartMode(kEndFinish);
  }
  setAnimator(played);
  return kOk;
}

// --- playing ---------------------------------------------------------------------------

float KeyframeAnimationAction::clockTime() const {
  Universe* universe = world();
  const RootClockNode* clock = universe != nullptr ? universe->GetRootClock() : nullptr;
  return clock != nullptr ? clock->value() : 0.0f;
}

// Starts play afresh. With the clock at 10 and an overshoot of 0.25 the offset is 9.75, so the
// animation is already 0.25 in. Direction and offset are set before the activation, so the
// animator never becomes active with those of an earlier run.
void KeyframeAnimationAction::runFrom(bool forward, float overshoot) {
  Animator* played = animator();
  if (played == nullptr) return;
  // Both directions start at the clock, less the overshoot: backward play
  // maps the clock's offset to the track's end.
  const float start = clockTime() - overshoot;
  played->Resume(false);
  played->SetForward(forward);
  played->SetOffset(start);
  if (Universe* universe = world()) {
    universe->ActivateNode(played);
    universe->AddUpdateListener(this);
  } else {
    played->setActive(true);
  }
  mForward = forward;
  mRunning = true;
  mStartTime = start;
  mPaused = false;
}

// Turns or resumes by pausing, setting the direction and resuming with the position kept. Unlike
// runFrom it leaves mStartTime, mRunning and the listener entry as they are, so it suits only an
// action that is already running.
void KeyframeAnimationAction::continueIn(bool forward) {
  Animator* played = animator();
  if (played == nullptr) return;
  // The direction first: the resumed position is kept in the new mapping.
  if (!played->paused()) played->Pause();
  played->SetForward(forward);
  played->Resume(true);
  mPaused = false;
  mForward = forward;
}

// Answers true without an animator, which sends Resume to runFrom, where nothing happens.
// kEndSlack lets a position just short of the end count as having reached it.
bool KeyframeAnimationAction::ranOut(bool forward) const {
  Animator* played = animator();
  if (played == nullptr) return true;
  const float position = played->ClockToTrackTime(played->ClockValue()) - played->pauseShift();
  if (forward) return position >= played->GetEndTime() - Animator::kEndSlack;
  return position <= played->GetStartTime() + Animator::kEndSlack;
}

// The out parameters are written only on success, so a caller's own initial values stand when this
// returns false.
bool KeyframeAnimationAction::drivenProperty(ObjectBase** outObject, PropertyId* outId) const {
  Animator* played = animator();
  ObjectBase* object = played != nullptr ? played->GetTargetObject() : nullptr;
  if (object == nullptr) return false;
  PropertyId id = played->GetTargetPropertyId();
  if (object->TypeCode() == kClassTransformNode) {
    object = static_cast<TransformNode*>(object)->transform();
    id = transformIdOf(id);
    if (object == nullptr) return false;
  }
  *outObject = object;
  *outId = id;
  return true;
}

void KeyframeAnimationAction::Start(float overshoot) {
  Universe* universe = world();
  // The value is taken before runFrom, while the animator has not yet changed it, and only in a
  // world with an external input handler. A second Start without a Restore between them replaces
  // the value kept by the first.
  if (universe != nullptr && universe->HasExternalInputHandler()) {
    ObjectBase* object = nullptr;
    PropertyId id = kWholeObject;
    if (drivenProperty(&object, &id)) {
      ValueVariant value;
      (void)object->GetPropertyValueAt(id, 0, &value);
      mSavedValue = value;
      mSaved = true;
    }
  }
  runFrom(true, overshoot);
}

void KeyframeAnimationAction::StartReverse() { runFrom(false, 0.0f); }

// Three outcomes: start afresh, go on, or do nothing when already playing forwards. A paused
// animation is never tested for having run out, so it goes on even from the very end. One running
// backwards in mid-track turns round where it is.
void KeyframeAnimationAction::Resume() {
  if (!mRunning || (!mPaused && ranOut(true))) {
    runFrom(true, 0.0f);
  } else if (mPaused || !mForward) {
    continueIn(true);
  }
}

void KeyframeAnimationAction::ResumeReverse() {
  if (!mRunning || (!mPaused && ranOut(false))) {
    runFrom(false, 0.0f);
  } else if (mPaused || mForward) {
    continueIn(false);
  }
}

// mRunning stays true, so a paused action answers true to both IsPlaying and IsPaused.
void KeyframeAnimationAction::Pause() {
  if (!mRunning) return;
  if (Animator* played = animator()) played->Pause();
  mPaused = true;
}

// Leaves mSaved and mSavedValue alone, so Restore still works after a stop.
void KeyframeAnimationAction::Stop() {
  if (Animator* played = animator()) {
    played->Pause();
    if (Universe* universe = world()) {
      universe->DeactivateNode(played);
    } else {
      played->setActive(false);
    }
  }
  if (Universe* universe = world()) (void)universe->RemoveUpdateListener(this);
  mRunning = false;
  mStartTime = kNotStarted;
  mPaused = false;
}

void KeyframeAnimationAction::Rewind() {
  if (Animator* played = animator()) played->ApplyAtStart();
}

void KeyframeAnimationAction::GoToEnd() {
  if (Animator* played = animator()) played->ApplyAtEnd();
}

void KeyframeAnimationAction::Restore() {
  if (!mSaved) return;
  // Cleared before the target is looked up, so the saved value is used up even when there is no
  // target any more, and a second Restore does nothing.
  mSaved = false;
  ObjectBase* object = nullptr;
  PropertyId id = kWholeObject;
  if (!drivenProperty(&object, &id)) return;
  (void)object->SetPropertyValueAt(id, 0, mSavedValue);
  notifyDrivenTransform(object, id);
}

float KeyframeAnimationAction::GetDuration() const {
  Animator* played = animator();
  return played != nullptr ? played->GetClockDuration() : 0.0f;
}

// The animator itself matches only kAnyProperty. The target is compared as the animator names it,
// without drivenProperty's step from transform node to transform. The null test on object also
// covers target, which is used only when equal to it.
bool KeyframeAnimationAction::WritesProperty(const ObjectBase* object, PropertyId id) const {
  Animator* played = animator();
  if (played == nullptr || object == nullptr) return false;
  if (object == played) return id == kAnyProperty;
  ObjectBase* target = played->GetTargetObject();
  return object == target && target->PropertyIdMatches(id, played->GetTargetPropertyId());
}

// A given object matters only when it is the action's own animator. A null object stops the action
// whatever it plays, or just removes the listener entry if it was not running.
void KeyframeAnimationAction::OnObjectFinished(ObjectBase* object) {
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

}  // namespace kestrane
