/*
 * Connects a keyframe track to one property of a target object and, on each ApplyAt, samples the
 * track and writes the result through the target's typed accessors. The base class owns the
 * connection and its streaming: the body carries the property id and element, and the links then
 * carry track and target, which are checked for kind before they are stored. Track and target are
 * replaced only after Disconnect. The value template and the vertex animator differ in how a
 * sample reaches the target.
 */
#include "animation/PropertyAnimator.h"

#include "world/Universe.h"
#include "scene/VertexGeometry.h"
#include "core/BinaryStream.h"
#include "core/ObjectLink.h"

#include <algorithm>
#include <cmath>

namespace kestrane {

namespace {

constexpr PropertyId kVertexPositions = 10300006;

}  // namespace

PropertyAnimator::PropertyAnimator() = default;

PropertyAnimator::~PropertyAnimator() { PropertyAnimator::Detach(); }

// Disconnect comes first because GetInput and GetOutput report the track and target cleared below.
// Destructors of derived classes call this too, so it runs more than once per object and must cope
// with pointers already null.
void PropertyAnimator::Detach() {
  Disconnect();
  mTrack = nullptr;
  mTarget = nullptr;
  mTargetPropertyId = -1;
  mTargetElement = 2;
  Animator::Detach();
}

// An object of the wrong kind is stored as null rather than reported, and ApplyAt then does
// nothing.
void PropertyAnimator::SetTrackAndTarget(KeyframeTrack* track, LinkedObject* target, PropertyId id,
                                         int element) {
  Disconnect();
  mTrack = track != nullptr && track->IsKindOf(TrackKind()) ? track : nullptr;
  mTarget = target != nullptr && target->IsKindOf(TargetKind()) ? target : nullptr;
  // Kind 22 is the vertex animator's target, whose property id is preset, so the argument is
  // ignored for it.
  if (TargetKind() != 22) mTargetPropertyId = id;
  mTargetElement = element;
  Connect();
}

// Index 0 belongs to the base class and 1 is the track; every other index yields the target
// property, without a range check.
void PropertyAnimator::GetInput(int index, ObjectBase** outObject, PropertyId* outId) const {
  if (index == 0) {
    Animator::GetInput(0, outObject, outId);
  } else if (index == 1) {
    *outObject = mTrack;
    *outId = kAnyProperty;
  } else {
    *outObject = mTarget;
    *outId = GetTargetPropertyId();
  }
}

void PropertyAnimator::GetOutput(int, ObjectBase** outObject, PropertyId* outId) const {
  *outObject = mTarget;
  *outId = GetTargetPropertyId();
}

ResultCode PropertyAnimator::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = Animator::WriteBody(writer);
  if (Failed(result)) return result;
  result = writer.WriteInt32(mTargetPropertyId);
  if (Failed(result) || !HasTargetElement()) return result;
  // The field holds 0 to 7, so an element of 9 is written as 7 and -1 as 0.
  return writer.WriteSizedInt(7, static_cast<std::uint32_t>(std::clamp(mTargetElement, 0, 7)));
}

ResultCode PropertyAnimator::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = Animator::ReadBody(reader);
  if (Failed(result)) return result;
  std::int32_t id = -1;
  result = reader.ReadInt32(&id);
  if (Failed(result)) return result;
  mTargetPropertyId = id;
  if (!HasTargetElement()) return kOk;
  std::uint32_t element = 0;
  result = reader.ReadSizedInt(7, &element);
  if (Failed(result)) return result;
  // Caps what was read, so a streamed element stays within 0 to 7.
  mTargetElement = static_cast<int>(std::min<std::uint32_t>(element, 7));
  return kOk;
}

ResultCode PropertyAnimator::WriteLinks(BinaryStreamWriter& writer) {
  ResultCode result = Animator::WriteLinks(writer);
  if (Failed(result)) return result;
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  result = table->WriteObjectRef(writer, mTrack);
  if (Failed(result)) return result;
  return table->WriteObjectRef(writer, mTarget);
}

// Expects ReadBody to have run, since the id it stored is what gets upgraded here. Both references
// stay in locals until they pass the checks, so a failure leaves the current track, target and
// connection in place.
ResultCode PropertyAnimator::ReadLinks(BinaryStreamReader& reader) {
  if (ReadsSmoothAsLinear() && interpolation() == kInterpolateSmooth) setInterpolationRaw(kInterpolateLinear);
  ResultCode result = Animator::ReadLinks(reader);
  if (Failed(result)) return result;
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* track = nullptr;
  result = table->ReadObjectRef(reader, TrackKind(), &track);
  if (Failed(result)) return result;
  ObjectBase* target = nullptr;
  result = table->ReadObjectRef(reader, TargetKind(), &target);
  if (Failed(result)) return result;
  PropertyId id = GetTargetPropertyId();
  // Target and id go in by address and may both be replaced, hence the kind checks only
  // afterwards.
  if (UpgradesLegacyId()) UpgradeLegacyPropertyId(reader, &target, &id);
  // Unlike SetTrackAndTarget, a missing or mismatched object fails the read. The casts below rely
  // on this test.
  if (track == nullptr || !track->IsKindOf(TrackKind()) || target == nullptr || !target->IsKindOf(TargetKind())) {
    return kReadFailed;
  }
  Disconnect();
  mTrack = static_cast<KeyframeTrack*>(track);
  mTarget = static_cast<LinkedObject*>(target);
  if (TargetKind() != 22) mTargetPropertyId = id;
  Connect();
  return kOk;
}

// --- the value classes ---------------------------------------------------------------------

template <class Traits>
ValuePropertyAnimator<Traits>::ValuePropertyAnimator() {
  setInterpolationRaw(Traits::kDefaultInterpolation);
}

template <class Traits>
ValuePropertyAnimator<Traits>::~ValuePropertyAnimator() {
  PropertyAnimator::Detach();
}

// Outside the track's range only hold mode writes anything. With keys from 1 to 3, t = 0.5 plays
// the first value under hold and otherwise leaves the property alone; t = 3 still counts as
// inside.
template <class Traits>
void ValuePropertyAnimator<Traits>::ApplyAt(float t, int beforeStartMode, int afterEndMode) {
  auto* played = static_cast<typename Traits::Track*>(track());
  LinkedObject* object = target();
  if (played == nullptr || object == nullptr) return;
  const bool before = played->GetStartTime() > t;
  const bool after = !before && t > played->GetEndTime();
  if ((before && beforeStartMode != kEndHold) || (after && afterEndMode != kEndHold)) return;
  const PropertyId id = GetTargetPropertyId();
  // A compile-time branch is required: the rotation traits have no get, set or combine, so the
  // other half would not compile for them.
  if constexpr (Traits::kCode == kClassRotationPropertyAnimator) {
    if (before) {
      played->FirstValue(&mRotation);
    } else if (after) {
      played->LastValue(&mRotation);
    } else {
      played->ValueAt(t, interpolation(), beforeStartMode, afterEndMode, &mRotation);
    }
    if (relative()) {
      Rotation current;
      object->GetRotationAt(id, 0, targetElement(), &current);
      mRotation.PreMultiply(current);
    }
    object->SetRotationAt(id, 0, targetElement(), mRotation);
  } else {
    typename Traits::Value value =
        before ? played->FirstValue()
               : after ? played->LastValue() : played->ValueAt(t, interpolation(), beforeStartMode, afterEndMode);
    if constexpr (Traits::kRelative) {
      // Combines with the live value, so applying 2 twice to a property at 10 gives 12, then 14,
      // unless it is reset in between.
      if (relative()) value = Traits::combine(value, Traits::get(*object, id, targetElement()));
    }
    Traits::set(*object, id, targetElement(), value);
  }
}

// The template's members are defined in this source file, so a new traits class needs its own line
// here or its users fail to link.
template class ValuePropertyAnimator<FloatAnimatorTraits>;
template class ValuePropertyAnimator<IntAnimatorTraits>;
template class ValuePropertyAnimator<BoolAnimatorTraits>;
template class ValuePropertyAnimator<Vector2AnimatorTraits>;
template class ValuePropertyAnimator<Vector3AnimatorTraits>;
template class ValuePropertyAnimator<ColorAnimatorTraits>;
template class ValuePropertyAnimator<RotationAnimatorTraits>;

// --- VertexDataAnimator --------------------------------------------------------------------

VertexDataAnimator::VertexDataAnimator() { setTargetPropertyId(kVertexPositions); }

VertexDataAnimator::~VertexDataAnimator() { PropertyAnimator::Detach(); }

bool VertexDataAnimator::IsKindOf(ClassCode code) const {
  return code == kClassVertexDataAnimator || PropertyAnimator::IsKindOf(code);
}

// Skips the PropertyAnimator level, so neither id nor element enters the stream; ReadBody must
// skip it likewise.
ResultCode VertexDataAnimator::WriteBody(BinaryStreamWriter& writer) { return Animator::WriteBody(writer); }

ResultCode VertexDataAnimator::ReadBody(BinaryStreamReader& reader) {
  const ResultCode result = Animator::ReadBody(reader);
  // Set again because Detach resets the id to -1 and the stream carries none.
  setTargetPropertyId(kVertexPositions);
  return result;
}

// The track writes into the geometry itself, including the relative form, so no property accessor
// is involved. The same hold rule applies outside the track's range.
void VertexDataAnimator::ApplyAt(float t, int beforeStartMode, int afterEndMode) {
  auto* played = static_cast<VertexDataTrack*>(track());
  auto* geometry = static_cast<VertexGeometry*>(target());
  if (played == nullptr || geometry == nullptr) return;
  if (played->GetStartTime() > t) {
    if (beforeStartMode == kEndHold) played->ApplyFirst(relative(), geometry);
  } else if (t > played->GetEndTime()) {
    if (afterEndMode == kEndHold) played->ApplyLast(relative(), geometry);
  } else {
    played->ApplyAt(t, interpolation(), relative(), geometry);
  }
}

}  // namespace kestrane
