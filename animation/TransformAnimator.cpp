/*
 * Samples a keyframe track at a given time and adds the weighted result to a node's position,
 * orientation or scale. TransformAnimator holds the track, the target node and an optional
 * reference transform, and handles their registration, properties and storage; the three concrete
 * classes supply ApplyAt. Each ApplyAt picks a sample, maps it through the reference if asked,
 * drops values that are not finite, and hands the rest to the node as a relative or an absolute
 * contribution. Pointers are changed between Disconnect and Connect, or with matching add and
 * remove calls, so that dependant lists stay true.
 */
#include "animation/TransformAnimator.h"

#include "animation/TypedTrack.h"
#include "world/Universe.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "core/BinaryStream.h"

#include <cfloat>
#include <cmath>

namespace kestrane {

namespace {

TransformAnimator& asTransformAnimator(ObjectBase& o) { return static_cast<TransformAnimator&>(o); }

bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool isFinite(const Quaternion& q) {
  return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// Where the track holds a value at t: hold outside the range only in mode 0.
enum class Sample { kNone, kFirst, kLast, kInside };

// Both comparisons are strict, so the end times themselves count as inside. For a track from 2 to
// 5, t = 5 is kInside; t = 6 is kLast if the end mode is kEndHold, otherwise kNone, and the node
// gets nothing.
Sample sampleAt(const TrackBase& track, float t, int beforeStartMode, int afterEndMode) {
  if (track.GetStartTime() > t) return beforeStartMode == kEndHold ? Sample::kFirst : Sample::kNone;
  if (t > track.GetEndTime()) return afterEndMode == kEndHold ? Sample::kLast : Sample::kNone;
  return Sample::kInside;
}

}  // namespace

const PropertyDescriptor TransformAnimator::kProperties[] = {
    {kPropertyRelativeToReference, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asTransformAnimator(o).relativeToReference());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asTransformAnimator(o).SetRelativeToReference(v.asBool());
       return kOk;
     }},
};

TransformAnimator::TransformAnimator() = default;

TransformAnimator::~TransformAnimator() { TransformAnimator::Detach(); }

bool TransformAnimator::IsKindOf(ClassCode code) const {
  return code == kClassTransformAnimator || Animator::IsKindOf(code);
}

const PropertyDescriptor* TransformAnimator::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return Animator::findProperty(id);
}

ValueType TransformAnimator::PropertyType(PropertyId id) const {
  if (id == kPropertyRelativeToReference) return ValueType::kBool;
  return Animator::PropertyType(id);
}

bool TransformAnimator::IsPropertyWritable(PropertyId id) const {
  // Matches SetRelativeToReference, which ignores a request to switch on while there is no
  // reference.
  if (id == kPropertyRelativeToReference) return mReference != nullptr;
  return Animator::IsPropertyWritable(id);
}

void TransformAnimator::Detach() {
  // Must run before the pointers are cleared, since it uses mReference to take this animator off
  // the reference's list.
  Disconnect();
  mTrack = nullptr;
  mTarget = nullptr;
  mReference = nullptr;
  Animator::Detach();
}

TrackBase* TransformAnimator::GetTrack() const { return mTrack; }

ObjectBase* TransformAnimator::GetTargetObject() const { return mTarget; }

void TransformAnimator::Connect() {
  // Adds the one registration made here, the optional reference; the remaining connecting is left
  // to Animator.
  if (mReference != nullptr) mReference->AddInputDependant(this);
  Animator::Connect();
}

void TransformAnimator::Disconnect() {
  if (mReference != nullptr) mReference->RemoveInputDependant(this);
  Animator::Disconnect();
}

void TransformAnimator::SetTrackAndTarget(KeyframeTrack* track, TransformNode* target) {
  Disconnect();
  // A track of the wrong kind is treated as no track, and ApplyAt then does nothing. The unchecked
  // track casts in the ApplyAt methods depend on this test and on the one in ReadLinks.
  mTrack = track != nullptr && track->IsKindOf(TrackKind()) ? track : nullptr;
  mTarget = target;
  Connect();
}

int TransformAnimator::GetInputCount() const {
  // Inputs 0 and 1 are fixed. The reference follows if it is in use, then the target if the
  // animator is relative. With both, index 2 is the reference and 3 the target; with relative
  // alone, index 2 is the target. GetInput must keep the same order.
  return 2 + (relative() ? 1 : 0) + (mRelativeToReference ? 1 : 0);
}

void TransformAnimator::GetInput(int index, ObjectBase** outObject, PropertyId* outId) const {
  if (index == 0) {
    Animator::GetInput(0, outObject, outId);
  } else if (index == 1) {
    *outObject = mTrack;
    *outId = kAnyProperty;
  } else if (index == 2 && mRelativeToReference) {
    *outObject = mReference;
    *outId = ReferenceInputId();
  } else {
    *outObject = mTarget;
    *outId = AbsoluteChannel();
  }
}

void TransformAnimator::GetOutput(int, ObjectBase** outObject, PropertyId* outId) const {
  *outObject = mTarget;
  *outId = AbsoluteChannel() + (relative() ? 1 : 0);
}

bool TransformAnimator::ReadsProperty(ObjectBase* object, PropertyId id) const {
  if (id == kAnyProperty && object != nullptr && object == mReference) return true;
  return Animator::ReadsProperty(object, id);
}

bool TransformAnimator::ReplaceOutput(ObjectBase*, ObjectBase* newOutput) {
  // Tested before anything changes, so a refused object leaves the old target connected. Null
  // passes and simply leaves the animator without a target.
  if (newOutput != nullptr && !newOutput->IsKindOf(kClassTransformNode)) return false;
  if (mTarget != nullptr) mTarget->RemoveOutputDependant(this);
  mTarget = static_cast<TransformNode*>(newOutput);
  if (mTarget != nullptr) mTarget->AddOutputDependant(this);
  return true;
}

void TransformAnimator::SetReferenceObject(Transform* reference) {
  if (reference == mReference) return;
  if (mReference != nullptr) mReference->RemoveInputDependant(this);
  mReference = reference;
  if (mReference != nullptr) {
    mReference->AddInputDependant(this);
    refresh();
    return;
  }
  // Without a reference the flag cannot stay on: GetInputCount would still count the reference,
  // and GetInput would report a null one.
  if (mRelativeToReference) {
    mRelativeToReference = false;
    refresh();
  }
  refresh();
}

void TransformAnimator::SetRelativeToReference(bool on) {
  if ((on && mReference == nullptr) || on == mRelativeToReference) return;
  mRelativeToReference = on;
  refresh();
}

ResultCode TransformAnimator::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = Animator::WriteBody(writer);
  if (Failed(result)) return result;
  return writer.WriteByte(mRelativeToReference ? 1 : 0);
}

ResultCode TransformAnimator::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = Animator::ReadBody(reader);
  if (Failed(result)) return result;
  std::uint8_t flag = 0;
  result = reader.ReadByte(&flag);
  if (Failed(result)) return result;
  // Provisional: ReadLinks switches it off again if the record brings no reference.
  mRelativeToReference = flag != 0;
  return kOk;
}

ResultCode TransformAnimator::WriteLinks(BinaryStreamWriter& writer) {
  ResultCode result = Animator::WriteLinks(writer);
  if (Failed(result)) return result;
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  // The order is target, a byte telling whether a reference follows, the reference if there is
  // one, then the track. ReadLinks takes them in the same order.
  result = table->WriteObjectRef(writer, mTarget);
  if (Failed(result)) return result;
  result = writer.WriteByte(mReference != nullptr ? 1 : 0);
  if (Failed(result)) return result;
  if (mReference != nullptr) {
    result = table->WriteObjectRef(writer, mReference);
    if (Failed(result)) return result;
  }
  return table->WriteObjectRef(writer, mTrack);
}

ResultCode TransformAnimator::ReadLinks(BinaryStreamReader& reader) {
  ResultCode result = Animator::ReadLinks(reader);
  if (Failed(result)) return result;
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* target = nullptr;
  result = table->ReadObjectRef(reader, kClassTransformNode, &target);
  if (Failed(result)) return result;
  bool hasReference = false;
  result = reader.ReadBool(&hasReference);
  if (Failed(result)) return result;
  ObjectBase* reference = nullptr;
  if (hasReference) {
    result = table->ReadObjectRef(reader, kClassTransform, &reference);
    if (Failed(result)) return result;
  }
  ObjectBase* track = nullptr;
  result = table->ReadObjectRef(reader, TrackKind(), &track);
  if (Failed(result)) return result;
  // Target and track are required, the reference is optional. These kind tests come before the
  // casts below, and a failure here leaves the current target, reference and track connected.
  if (target == nullptr || track == nullptr || !target->IsKindOf(kClassTransformNode) ||
      !track->IsKindOf(TrackKind()) || (reference != nullptr && !reference->IsKindOf(kClassTransform))) {
    return kReadFailed;
  }
  // The old pointers are still in place at this point, which is what lets the animator leave the
  // old objects' lists.
  Disconnect();
  mTarget = static_cast<TransformNode*>(target);
  mReference = static_cast<Transform*>(reference);
  // Relative to a reference only while one is set.
  if (mReference == nullptr) mRelativeToReference = false;
  mTrack = static_cast<KeyframeTrack*>(track);
  Connect();
  return kOk;
}

// --- the concrete classes ------------------------------------------------------------------

PositionAnimator::~PositionAnimator() { TransformAnimator::Detach(); }

bool PositionAnimator::IsKindOf(ClassCode code) const {
  return code == kClassPositionAnimator || TransformAnimator::IsKindOf(code);
}

void PositionAnimator::ApplyAt(float t, int beforeStartMode, int afterEndMode) {
  auto* track = static_cast<Vector3Track*>(this->track());
  TransformNode* node = targetNode();
  // Either can be missing, for instance after SetTrackAndTarget refused a track.
  if (track == nullptr || node == nullptr) return;
  switch (sampleAt(*track, t, beforeStartMode, afterEndMode)) {
    case Sample::kNone:
      return;
    case Sample::kFirst:
      mValue = track->FirstValue();
      break;
    case Sample::kLast:
      mValue = track->LastValue();
      break;
    case Sample::kInside:
      mValue = track->ValueAt(t, interpolation(), beforeStartMode, afterEndMode);
      break;
  }
  if (relativeToReference() && reference() != nullptr) {
    Vector3 mapped;
    // The sample is mapped as a point, and the result goes to a separate vector so that the input
    // is not overwritten while it is being read.
    reference()->MapPoint(mValue, &mapped);
    mValue = mapped;
  }
  // One bad component, such as NaN from a key or the reference, would spoil the node's sum, so
  // this whole contribution is left out.
  if (!isFinite(mValue)) return;
  // The same flag selects the channel in GetOutput, so the reported output and the node call have
  // to change together.
  if (relative()) {
    node->AddTranslation(mValue, weight());
  } else {
    node->AddPosition(mValue, weight());
  }
}

// Detach runs here while virtual calls still reach this class. The base destructor calls it once
// more and finds the pointers already null.
OrientationAnimator::~OrientationAnimator() { TransformAnimator::Detach(); }

bool OrientationAnimator::IsKindOf(ClassCode code) const {
  return code == kClassOrientationAnimator || TransformAnimator::IsKindOf(code);
}

ResultCode OrientationAnimator::ReadLinks(BinaryStreamReader& reader) {
  // After a load, rotations use linear interpolation in place of smooth, so ApplyAt does not pass
  // kInterpolateSmooth on to the rotation track from a stored setting.
  if (interpolation() == kInterpolateSmooth) setInterpolationRaw(kInterpolateLinear);
  return TransformAnimator::ReadLinks(reader);
}

void OrientationAnimator::ApplyAt(float t, int beforeStartMode, int afterEndMode) {
  auto* track = static_cast<RotationTrack*>(this->track());
  TransformNode* node = targetNode();
  if (track == nullptr || node == nullptr) return;
  switch (sampleAt(*track, t, beforeStartMode, afterEndMode)) {
    case Sample::kNone:
      return;
    case Sample::kFirst:
      track->FirstValue(&mValue);
      break;
    case Sample::kLast:
      track->LastValue(&mValue);
      break;
    case Sample::kInside:
      track->ValueAt(t, interpolation(), beforeStartMode, afterEndMode, &mValue);
      break;
  }
  // Just the reference's rotation counts here, not its position or scale. The side matters because
  // rotations do not commute: the reference's rotation goes in front of the sampled one.
  if (relativeToReference() && reference() != nullptr) mValue.PreMultiply(reference()->rotation());
  if (!isFinite(mValue.quaternion())) return;
  if (relative()) {
    node->AddRotation(mValue, weight());
  } else {
    node->AddOrientation(mValue, weight());
  }
}

ScaleAnimator::~ScaleAnimator() { TransformAnimator::Detach(); }

bool ScaleAnimator::IsKindOf(ClassCode code) const {
  return code == kClassScaleAnimator || TransformAnimator::IsKindOf(code);
}

void ScaleAnimator::ApplyAt(float t, int beforeStartMode, int afterEndMode) {
  auto* track = static_cast<Vector3Track*>(this->track());
  TransformNode* node = targetNode();
  if (track == nullptr || node == nullptr) return;
  switch (sampleAt(*track, t, beforeStartMode, afterEndMode)) {
    case Sample::kNone:
      return;
    case Sample::kFirst:
      mValue = track->FirstValue();
      break;
    case Sample::kLast:
      mValue = track->LastValue();
      break;
    case Sample::kInside:
      mValue = track->ValueAt(t, interpolation(), beforeStartMode, afterEndMode);
      break;
  }
  // Scales combine per component: a sample of (2, 1, 1) under a reference scale of (3, 1, 2) gives
  // (6, 1, 2).
  if (relativeToReference() && reference() != nullptr) mValue.MultiplyComponents(reference()->GetScale());
  if (!isFinite(mValue)) return;
  if (relative()) {
    node->AddScaleFactor(mValue, weight());
  } else {
    // Applied to absolute scales alone, since a scale of zero flattens the node and leaves a
    // transform that cannot be inverted. A relative factor goes to the node unclamped.
    mValue.ClampAwayFromZero(0.01f);
    node->AddScale(mValue, weight());
  }
}

}  // namespace kestrane
