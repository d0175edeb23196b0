/*
 * Moves one channel of a transform, or position, rotation and scale together, to stored target
 * values, either at once or by playing a two-key animator up to them. Start saves the transform's
 * current state, then takes the animated path when there is a duration and a usable track, and the
 * instant path otherwise. The animated path rewrites the bound animator's keys, so that animator
 * is kept inactive between runs. Stop halts a running animation where it is, or puts the saved
 * state back after an instant change. The record functions store the settings in the body and the
 * two object references in the links.
 */
#include "animation/TransformTweenAction.h"

#include "animation/Animator.h"
#include "animation/KeyframeTrack.h"
#include "animation/TransformAnimator.h"
#include "behaviours/BasicPairConstraint.h"
#include "core/BinaryStream.h"
#include "core/Quaternion.h"
#include "core/ValueVariant.h"
#include "scene/Transform.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"

#include <cmath>

namespace kestrane {

namespace {

// The cast is unchecked: it relies on the property table being reached only through this class's
// findProperty, so the object is already a tween.
TransformTweenAction& asTween(ObjectBase& object) { return static_cast<TransformTweenAction&>(object); }

// Upper bound handed to both the sized write and the sized read of the end mode; the two must
// agree. It is wider than what ReadBody accepts, which is 1 and 3.
constexpr std::uint32_t kStoredEndModeMax = 5;
constexpr ClassCode kClassRotationKey = 146;
constexpr ClassCode kClassVector3Key = 148;

bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Fills the output only after all three floats were read, so a failed read leaves the caller's
// vector as it was.
ResultCode readVector(BinaryStreamReader& reader, Vector3* out) {
  float values[3] = {0.0f, 0.0f, 0.0f};
  const ResultCode result = readFloats(reader, values, 3);
  if (Failed(result)) return result;
  *out = Vector3{values[0], values[1], values[2]};
  return kOk;
}

ResultCode writeVector(BinaryStreamWriter& writer, const Vector3& v) {
  const float values[3] = {v.x, v.y, v.z};
  return writeFloats(writer, values, 3);
}

// These three tests decide which values the body holds for a part. WriteBody and ReadBody both use
// them, in the order position, rotation, scale, so a change here alters the stream layout on both
// sides.
bool carriesPosition(int part) { return part == TransformTweenAction::kPartPosition || part == TransformTweenAction::kPartAll; }
bool carriesRotation(int part) { return part == TransformTweenAction::kPartOrientation || part == TransformTweenAction::kPartAll; }
bool carriesScale(int part) { return part == TransformTweenAction::kPartScale || part == TransformTweenAction::kPartAll; }

}  // namespace

// Each entry pairs a getter with a setter that forwards to the member function and reports kOk
// whatever that function does with the value. The setters don't consult IsPropertyWritable
// themselves.
const PropertyDescriptor TransformTweenAction::kProperties[] = {
    {kPropertyTweenPosition, ValueType::kVector3, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetVector3(asTween(o).targetPosition());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asTween(o).setTargetPosition(v.asVector3());
       return kOk;
     }},
    {kPropertyTweenRotation, ValueType::kRotation, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetRotation(asTween(o).targetRotation());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asTween(o).setTargetRotation(v.rotation());
       return kOk;
     }},
    {kPropertyTweenScale, ValueType::kVector3, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetVector3(asTween(o).targetScale());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asTween(o).setTargetScale(v.asVector3());
       return kOk;
     }},
    {kPropertyTweenDuration, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asTween(o).duration());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // Can store 0 and still report kOk: setDuration drops the value while no animator is bound.
       asTween(o).setDuration(v.asFloat());
       return kOk;
     }},
    {kPropertyTweenRelative, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asTween(o).relative());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asTween(o).setRelative(v.asBool());
       return kOk;
     }},
    {kPropertyTweenLocal, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asTween(o).local());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asTween(o).setLocal(v.asBool());
       return kOk;
     }},
    {kPropertyTweenEndMode, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asTween(o).endMode());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asTween(o).setEndMode(v.asInt());
       return kOk;
     }},
};

const PropertyDescriptor* TransformTweenAction::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return ActionBase::findProperty(id);
}

TransformTweenAction::TransformTweenAction() = default;

TransformTweenAction::~TransformTweenAction() { TransformTweenAction::Detach(); }

bool TransformTweenAction::IsKindOf(ClassCode code) const {
  return code == kClassTransformTweenAction || ActionBase::IsKindOf(code);
}

// Stop has to come first, because it returns early once the transform is gone and needs the
// animator to pause it. The flags are cleared on the way, so a second call finds nothing of this
// class left to undo.
void TransformTweenAction::Detach() {
  if (mRunning) Stop();
  // Checked separately, because Stop removes the listener only when it halts an animation, not
  // when it restores.
  if (mListening) {
    if (Universe* universe = world()) (void)universe->RemoveUpdateListener(this);
    mListening = false;
  }
  setTransform(nullptr);
  setAnimator(nullptr);
  mRunning = false;
  mSaved = false;
  ActionBase::Detach();
}

// --- fields --------------------------------------------------------------------------------

Transform* TransformTweenAction::transform() const { return static_cast<Transform*>(mTransform.target()); }

Animator* TransformTweenAction::animator() const { return static_cast<Animator*>(mAnimator.target()); }

// Keeps the driven-object registration in step with the bound target: the old one is unregistered
// before its reference is released, the new one registered after binding. Setting the same
// transform again changes nothing.
void TransformTweenAction::setTransform(Transform* transform) {
  Transform* previous = this->transform();
  if (previous == transform) return;
  if (previous != nullptr) RemoveDrivenObject(previous);
  mTransform.Release();
  if (transform == nullptr) return;
  mTransform.SetTarget(transform);
  AddDrivenObject(transform);
}

// Accepts only an animator whose track is a keyframe track with exactly two keys, one for the
// start and one for the end. The previous animator is released before that check, so a rejected
// one leaves the action with no animator at all.
void TransformTweenAction::setAnimator(Animator* animator) {
  Animator* previous = this->animator();
  if (previous == animator) return;
  if (previous != nullptr) RemoveReadObject(previous);
  mAnimator.Release();
  if (animator == nullptr) return;
  TrackBase* track = animator->GetTrack();
  if (track == nullptr || !track->IsKindOf(kClassKeyframeTrack) ||
      static_cast<KeyframeTrack*>(track)->keyCount() != 2) {
    return;
  }
  mAnimator.SetTarget(animator);
  AddReadObject(animator);
  // The animator must not play by itself; tween activates it when the action starts.
  if (Universe* universe = world()) universe->DeactivateNode(animator);
}

// Checks the track again at each use, since its keys can change after the animator was bound. Null
// means that the tween cannot be animated.
KeyframeTrack* TransformTweenAction::twoKeyTrack() const {
  Animator* current = animator();
  TrackBase* track = current != nullptr ? current->GetTrack() : nullptr;
  if (track == nullptr || !track->IsKindOf(kClassKeyframeTrack)) return nullptr;
  auto* keyframes = static_cast<KeyframeTrack*>(track);
  return keyframes->keyCount() == 2 ? keyframes : nullptr;
}

// Bind the animator before setting the duration: without one, or with a NaN or infinite value, the
// duration becomes 0 and Start applies the target at once.
void TransformTweenAction::setDuration(float seconds) {
  if (!mAnimator.isBound() || !std::isfinite(seconds)) {
    mDuration = 0.0f;
    return;
  }
  mDuration = RootClockNode::RoundToTenth(seconds);
}

bool TransformTweenAction::IsPropertyWritable(PropertyId id) const {
  // While local is on, the relative flag is locked, matching ReadBody, where local implies
  // relative.
  if (id == kPropertyTweenRelative) return !mLocal;
  return id != kAnyProperty;
}

DisplayUnitCode TransformTweenAction::GetDisplayUnit(PropertyId id) const {
  switch (id) {
    case kPropertyTweenPosition: return 1;
    case kPropertyTweenRotation: return 9;
    case kPropertyTweenScale: return 8;
    default: return kDisplayUnitNone;
  }
}

// --- playing -------------------------------------------------------------------------------

Vector3 TransformTweenAction::computedPosition() const {
  Vector3 p = mTargetPosition;
  const Transform* t = transform();
  if (t == nullptr) return p;
  // Local wins over relative. Local sends the target through the transform; relative adds the
  // current position, so target (1, 0, 0) at (5, 2, 0) gives (6, 2, 0). With neither flag the
  // target is used as it stands.
  if (mLocal) {
    t->TransformPoint(&p);
  } else if (mRelative) {
    const Vector3& current = t->GetPosition();
    p = Vector3{p.x + current.x, p.y + current.y, p.z + current.z};
  }
  return p;
}

Rotation TransformTweenAction::computedRotation() const {
  Rotation r;
  r.Assign(mTargetRotation);
  const Transform* t = transform();
  if (t == nullptr) return r;
  // The two modes differ in the side on which the current rotation is multiplied in, so they
  // generally give different results and the calls cannot be swapped.
  if (mLocal) {
    r.PreMultiply(t->rotation());
  } else if (mRelative) {
    t->rotation().UpdateEulerAngles();
    r.PostMultiply(t->rotation());
  }
  return r;
}

Vector3 TransformTweenAction::computedScale() const {
  Vector3 s = mTargetScale;
  const Transform* t = transform();
  // Relative scale is added, not multiplied: target (1, 1, 1) on a current scale of (2, 2, 2)
  // gives (3, 3, 3). The local flag is not looked at here.
  if (t != nullptr && mRelative) {
    const Vector3& current = t->GetScale();
    s = Vector3{s.x + current.x, s.y + current.y, s.z + current.z};
  }
  return s;
}

// The state is saved before anything moves, since tween uses it for the first key and Restore puts
// it back. Starting again overwrites it with the transform's state at that moment.
void TransformTweenAction::Start(float overshoot) {
  Transform* t = transform();
  if (t == nullptr) return;
  mSavedPosition = t->GetPosition();
  t->rotation().UpdateEulerAngles();
  mSavedRotation.Assign(t->rotation());
  mSavedScale = t->GetScale();
  mSaved = true;
  // Without a positive duration or a two-key track the target is applied immediately and the
  // action does not count as running.
  if (mDuration > 0.0f && twoKeyTrack() != nullptr) {
    tween(overshoot);
    mRunning = true;
  } else {
    apply();
    mRunning = false;
  }
}

void TransformTweenAction::tween(float overshoot) {
  KeyframeTrack* track = twoKeyTrack();
  Animator* current = animator();
  Universe* universe = world();
  if (track == nullptr || current == nullptr) return;
  // Key 0 first: it lies before key 1, so it can always move to 0.
  (void)track->SetKeyTime(0, 0.0f, false);
  if (!track->SetKeyTime(1, mDuration, false)) (void)track->SetKeyTime(1, mDuration, false);
  Keyframe* first = track->keyAt(0);
  Keyframe* last = track->keyAt(1);
  if (mPart == kPartPosition || mPart == kPartScale) {
    // Both keys must be of the expected class before the casts; otherwise their values are left
    // alone.
    if (first->IsKindOf(kClassVector3Key) && last->IsKindOf(kClassVector3Key)) {
      const bool position = mPart == kPartPosition;
      static_cast<Vector3Key*>(first)->value = position ? mSavedPosition : mSavedScale;
      static_cast<Vector3Key*>(last)->value = position ? computedPosition() : computedScale();
    }
  } else if (mPart == kPartOrientation) {
    if (first->IsKindOf(kClassRotationKey) && last->IsKindOf(kClassRotationKey)) {
      auto* from = static_cast<RotationKey*>(first);
      auto* to = static_cast<RotationKey*>(last);
      // A rotation key may hold no rotation yet, so one is created before it is assigned.
      if (!from->value) from->value = std::make_unique<Rotation>();
      if (!to->value) to->value = std::make_unique<Rotation>();
      from->value->Assign(mSavedRotation);
      to->value->Assign(computedRotation());
    }
  }
  // Comes after the last change to the keys, because their values were written directly and not
  // through the track.
  track->UpdateAll();
  // The keys already hold final values with relative and local worked in. The animator therefore
  // plays them without a reference and as absolute values; otherwise the offset would count twice.
  if (current->IsKindOf(kClassTransformAnimator)) {
    static_cast<TransformAnimator*>(current)->SetReferenceObject(nullptr);
  }
  current->SetRelative(false);
  (void)current->SetInt(kPropertyAnimatorInterpolation, 0, mEndMode);
  current->Resume(false);
  current->SetForward(true);
  const RootClockNode* clock = universe != nullptr ? universe->GetRootClock() : nullptr;
  // Places the start earlier by the overshoot: with the clock at 12.0 and an overshoot of 0.25 the
  // offset is 11.75. Without a clock, 0 stands in for its value.
  current->SetOffset((clock != nullptr ? clock->value() : 0.0f) - overshoot);
  if (universe != nullptr) {
    if (!current->isActive()) universe->ActivateNode(current);
    // The flag keeps a restart from registering the listener a second time.
    if (!mListening) {
      universe->AddUpdateListener(this);
      mListening = true;
    }
  }
}

void TransformTweenAction::apply() {
  Transform* t = transform();
  if (t == nullptr) return;
  switch (mPart) {
    case kPartPosition: t->SetPosition(computedPosition()); break;
    case kPartOrientation: t->SetOrientation(computedRotation()); break;
    case kPartScale: (void)t->SetScale(computedScale()); break;
    // For all channels the stored targets are set directly, so the relative and local flags have
    // no effect here.
    case kPartAll:
      t->SetPosition(mTargetPosition);
      t->SetOrientation(mTargetRotation);
      (void)t->SetScale(mTargetScale);
      break;
    default: return;
  }
  recapturePairOffsets();
}

// Called after the transform has been set in one jump, by apply or Restore, so that a pair
// constraint found for it takes its offsets from the new placement and not the old one.
void TransformTweenAction::recapturePairOffsets() {
  if (BasicPairConstraint* pair = FindBasicPairConstraint(transform())) pair->CaptureAllOffsets();
}

void TransformTweenAction::Stop() {
  if (transform() == nullptr) return;
  Animator* current = animator();
  // A running animation is paused where it stands, and the saved state is not put back. Only an
  // action with no duration or no animator goes to Restore.
  if (mRunning && mDuration > 0.0f && current != nullptr) {
    current->Pause();
    if (Universe* universe = world()) {
      universe->DeactivateNode(current);
      if (mListening) (void)universe->RemoveUpdateListener(this);
    }
    mListening = false;
  } else if (mDuration <= 0.0f || current == nullptr) {
    Restore();
  }
  mRunning = false;
}

void TransformTweenAction::Restore() {
  Transform* t = transform();
  if (!mSaved || t == nullptr) return;
  switch (mPart) {
    case kPartPosition: t->SetPosition(mSavedPosition); break;
    case kPartOrientation: t->SetOrientation(mSavedRotation); break;
    case kPartScale: (void)t->SetScale(mSavedScale); break;
    case kPartAll:
      t->SetPosition(mSavedPosition);
      t->SetOrientation(mSavedRotation);
      (void)t->SetScale(mSavedScale);
      break;
    default: return;
  }
  // Makes the restore one-shot: another call does nothing until Start, or a record that carries
  // saved state, sets the flag again.
  mSaved = false;
  recapturePairOffsets();
}

// A null object ends a running tween, or just drops a leftover listener if none is running. Any
// other object matters only when it is the bound animator and the tween is running.
void TransformTweenAction::OnObjectFinished(ObjectBase* object) {
  if (object == nullptr) {
    if (mRunning) {
      Stop();
    } else if (mListening) {
      if (Universe* universe = world()) (void)universe->RemoveUpdateListener(this);
      mListening = false;
    }
    return;
  }
  if (object == mAnimator.target() && mRunning) Stop();
}

// --- record --------------------------------------------------------------------------------

ResultCode TransformTweenAction::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = ActionBase::WriteBody(writer);
  if (Failed(result)) return result;
  // Streams before 1.0.827 have a fixed layout: position, quaternion with w first, scale. Part,
  // duration, flags and saved state are not kept, so such a record reads back as an instant,
  // absolute change of all channels.
  if (!writer.IsVersionAtLeast(1, 0, 827)) {
    result = writeVector(writer, mTargetPosition);
    const Quaternion& q = mTargetRotation.quaternion();
    const float values[4] = {q.w, q.x, q.y, q.z};
    if (!Failed(result)) result = writeFloats(writer, values, 4);
    if (!Failed(result)) result = writeVector(writer, mTargetScale);
    return result;
  }
  result = writer.WriteInt32(mPart);
  if (!Failed(result) && carriesPosition(mPart)) result = writeVector(writer, mTargetPosition);
  if (!Failed(result) && carriesRotation(mPart)) result = mTargetRotation.Write(writer);
  if (!Failed(result) && carriesScale(mPart)) result = writeVector(writer, mTargetScale);
  if (!Failed(result)) result = writeFloat(writer, mDuration);
  // Older readers have no end mode; a stream of today's version always has it.
  if (!Failed(result) && writer.IsVersionAtLeast(3, 0, 27)) {
    result = writer.WriteSizedInt(kStoredEndModeMax, static_cast<std::uint32_t>(mEndMode));
  }
  if (!Failed(result)) result = writer.WritePackedBools2(mRelative, mLocal);
  // The saved state is optional: a flag first, then the three values only if it is set. ReadBody
  // makes the same test at the same place, so both must change together.
  if (Failed(result) || !streamsSavedState(writer)) return result;
  result = writer.WriteBool(mSaved);
  if (Failed(result) || !mSaved) return result;
  result = writeVector(writer, mSavedPosition);
  if (!Failed(result)) result = mSavedRotation.Write(writer);
  if (!Failed(result)) result = writeVector(writer, mSavedScale);
  return result;
}

ResultCode TransformTweenAction::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = ActionBase::ReadBody(reader);
  if (Failed(result)) return result;
  // Everything is read into locals and copied to the members only once the whole body has
  // succeeded, so a failure here leaves this class's fields untouched.
  Vector3 position = mTargetPosition;
  Rotation rotation;
  Vector3 scale = mTargetScale;
  if (!reader.IsVersionAtLeast(1, 0, 827)) {
    float q[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    result = readVector(reader, &position);
    if (!Failed(result)) result = readFloats(reader, q, 4);
    if (!Failed(result)) result = readVector(reader, &scale);
    if (Failed(result)) return result;
    Quaternion quaternion;
    quaternion.w = q[0];
    quaternion.x = q[1];
    quaternion.y = q[2];
    quaternion.z = q[3];
    rotation.SetQuaternion(quaternion);
    mTargetPosition = position;
    mTargetRotation.Assign(rotation);
    mTargetScale = scale;
    mPart = kPartAll;
    mDuration = 0.0f;
    mRelative = false;
    mLocal = false;
    mSaved = false;
    return kOk;
  }
  std::int32_t part = -1;
  result = reader.ReadInt32(&part);
  if (!Failed(result) && carriesPosition(part)) result = readVector(reader, &position);
  if (!Failed(result) && carriesRotation(part)) result = rotation.Read(reader);
  if (!Failed(result) && carriesScale(part)) result = readVector(reader, &scale);
  float duration = 0.0f;
  if (!Failed(result)) result = readFloat(reader, &duration);
  // Starts from the current end mode, so a stream older than 3.0.27, which has none, leaves it
  // unchanged.
  std::uint32_t endMode = static_cast<std::uint32_t>(mEndMode);
  if (!Failed(result) && reader.IsVersionAtLeast(3, 0, 27)) {
    result = reader.ReadSizedInt(kStoredEndModeMax, &endMode);
  }
  bool relative = false;
  bool local = false;
  if (!Failed(result)) result = reader.ReadPackedBools2(&relative, &local);
  bool saved = false;
  Vector3 savedPosition = mSavedPosition;
  Rotation savedRotation;
  Vector3 savedScale = mSavedScale;
  if (!Failed(result) && streamsSavedState(reader)) {
    result = reader.ReadBool(&saved);
    if (!Failed(result) && saved) {
      result = readVector(reader, &savedPosition);
      if (!Failed(result)) result = savedRotation.Read(reader);
      if (!Failed(result)) result = readVector(reader, &savedScale);
    }
  }
  if (Failed(result)) return result;
  mPart = part;
  // Only the channels that the part carries are replaced; the other targets keep their earlier
  // values.
  if (carriesPosition(part)) mTargetPosition = position;
  if (carriesRotation(part)) mTargetRotation.Assign(rotation);
  if (carriesScale(part)) mTargetScale = scale;
  // The setters' limits: a duration that is no time is none, end modes
  // other than 1 and 3 keep the default.
  mDuration = std::isfinite(duration) && duration > 0.0f ? RootClockNode::RoundToTenth(duration) : 0.0f;
  // A stored 2, for example, is read without error but leaves the end mode as it was.
  if (endMode == 1 || endMode == 3) mEndMode = static_cast<int>(endMode);
  mLocal = local;
  // Local forces relative on, so a record with relative false and local true loads with both set.
  mRelative = relative || local;
  // A saved position or scale with a NaN or infinite component drops the whole saved state, and
  // Restore then has nothing to apply.
  mSaved = saved && finite(savedPosition) && finite(savedScale);
  if (mSaved) {
    mSavedPosition = savedPosition;
    mSavedRotation.Assign(savedRotation);
    mSavedScale = savedScale;
  }
  return kOk;
}

ResultCode TransformTweenAction::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  ResultCode result = table->WriteObjectRef(writer, transform());
  if (Failed(result)) return result;
  if (!writer.IsVersionAtLeast(1, 0, 827)) return result;
  // The flag tells the reader whether an animator reference follows; streams before 1.0.827 end
  // with the transform.
  result = writer.WriteBool(mAnimator.isBound());
  if (Failed(result) || !mAnimator.isBound()) return result;
  return table->WriteObjectRef(writer, mAnimator.target());
}

// Both references are read and their classes checked before either is bound, so a failed read
// leaves the current transform and animator in place.
ResultCode TransformTweenAction::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* object = nullptr;
  ResultCode result = table->ReadObjectRef(reader, kClassTransform, &object);
  if (Failed(result)) return result;
  if (object == nullptr || !object->IsKindOf(kClassTransform)) return kReadFailed;
  ObjectBase* animatorObject = nullptr;
  if (reader.IsVersionAtLeast(1, 0, 827)) {
    bool hasAnimator = false;
    result = reader.ReadBool(&hasAnimator);
    if (Failed(result)) return result;
    if (hasAnimator) {
      result = table->ReadObjectRef(reader, kClassTransformAnimator, &animatorObject);
      if (Failed(result)) return result;
      if (animatorObject == nullptr || !animatorObject->IsKindOf(kClassTransformAnimator)) {
        return kReadFailed;
      }
    }
  }
  setTransform(static_cast<Transform*>(object));
  setAnimator(static_cast<Animator*>(animatorObject));
  // setAnimator may have refused the animator because of its track. The duration that ReadBody
  // stored without looking at the animator is then cleared, which makes the action instant.
  if (!mAnimator.isBound()) mDuration = 0.0f;
  return kOk;
}

}  // namespace kestrane
