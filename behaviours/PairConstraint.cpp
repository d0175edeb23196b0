/*
 * Computes where a driven transform node should be from a reference transform and stored position,
 * orientation and scale offsets, and runs the same formulas backwards to capture those offsets
 * from a placement. Evaluate goes forwards, handing a target for each locked channel to the driven
 * node with the weight. The Capture methods go backwards, after drags, lock and frame changes and
 * scene-frame writes. Both directions branch on the frame bits in mFlags, so a change to one must
 * be matched in the other. The two linked objects are not owned but hold a registration of this
 * constraint, so pointer and registration must change together.
 */
#include "behaviours/PairConstraint.h"

#include "world/Universe.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "core/BinaryStream.h"

#include <cfloat>
#include <cmath>

namespace kestrane {

namespace {

// The cast is unchecked; it relies on the table being reached through findProperty of a
// PairConstraint.
PairConstraint& asPair(ObjectBase& object) { return static_cast<PairConstraint&>(object); }

bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool isFinite(const Quaternion& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Both forms: a record may carry Euler angles and a quaternion, and the
// angles are what is written back.
bool isFiniteRecord(const Rotation& r) { return isFinite(r.quaternion()) && isFinite(r.eulerAngles()); }

// The bit is a template argument, so the lambdas can use it without a capture, and if constexpr
// leaves a single setter call in each instance. Writing goes through the Set...Locked methods,
// which capture the offset when a lock comes on.
template <std::uint8_t kBit>
constexpr PropertyDescriptor lockEntry(PropertyId id) {
  return {id, ValueType::kBool, 0,
          [](ObjectBase& o, int, ValueVariant* out) {
            out->setBool(asPair(o).isLocked(kBit));
            return kOk;
          },
          [](ObjectBase& o, int, const ValueVariant& v) {
            if constexpr (kBit == PairConstraint::kPositionLocked) asPair(o).SetPositionLocked(v.asBool());
            if constexpr (kBit == PairConstraint::kOrientationLocked) asPair(o).SetOrientationLocked(v.asBool());
            if constexpr (kBit == PairConstraint::kScaleLocked) asPair(o).SetScaleLocked(v.asBool());
            return kOk;
          }};
}

}  // namespace

// The three offset entries read and write the stored fields directly, in the reference's frame and
// without a capture. The lock and follow entries go through methods that may replace an offset, so
// when restoring several properties the order matters: an offset written before its lock is
// switched on is overwritten by the capture.
const PropertyDescriptor PairConstraint::kProperties[] = {
    {kPropertyPairPositionOffset, ValueType::kVector3, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetVector3(asPair(o).positionOffset());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asPair(o).setPositionOffset(v.asVector3());
       return kOk;
     }},
    {kPropertyPairOrientationOffset, ValueType::kRotation, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetRotation(asPair(o).orientationOffset());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asPair(o).setOrientationOffset(v.rotation());
       return kOk;
     }},
    {kPropertyPairScaleOffset, ValueType::kVector3, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetVector3(asPair(o).scaleOffset());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asPair(o).setScaleOffset(v.asVector3());
       return kOk;
     }},
    lockEntry<PairConstraint::kPositionLocked>(kPropertyPairPositionLocked),
    lockEntry<PairConstraint::kOrientationLocked>(kPropertyPairOrientationLocked),
    lockEntry<PairConstraint::kScaleLocked>(kPropertyPairScaleLocked),
    {kPropertyPairFollowsRotation, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       // The frame bits say what is ignored, so the property is the bit negated. Flags 23 (7 + 16)
       // read as follows rotation false, because 23 & 16 is set, and follows scale true, because
       // 23 & 32 is 0.
       out->setBool((asPair(o).pairFlags() & PairConstraint::kFrameScaled) == 0);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asPair(o).SetFollowsRotation(v.asBool());
       return kOk;
     }},
    {kPropertyPairFollowsScale, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool((asPair(o).pairFlags() & PairConstraint::kFrameRotated) == 0);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asPair(o).SetFollowsScale(v.asBool());
       return kOk;
     }},
};

PairConstraint::PairConstraint() = default;

// The qualified call names the version that runs here anyway, since virtual dispatch in a
// destructor stops at the class being destroyed.
PairConstraint::~PairConstraint() { PairConstraint::Detach(); }

bool PairConstraint::IsKindOf(ClassCode code) const {
  return code == kClassPairConstraint || Constraint::IsKindOf(code);
}

const PropertyDescriptor* PairConstraint::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return Constraint::findProperty(id);
}

// Unregisters before the pointer is cleared, as the pointer is the sole way to reach the object.
// With a null pointer it does nothing, so Detach may run more than once.
void PairConstraint::releaseReference() {
  if (mReference != nullptr) mReference->RemoveInputDependant(this);
  mReference = nullptr;
}

void PairConstraint::releaseDriven() {
  if (mDriven != nullptr) mDriven->RemoveOutputDependant(this);
  mDriven = nullptr;
}

void PairConstraint::Detach() {
  releaseReference();
  releaseDriven();
  Constraint::Detach();
}

// --- typed accessors with the scene-frame qualifier ----------------------------------------

ResultCode PairConstraint::GetVector3(PropertyId id, int sub, Vector3* out) {
  if (id == kPropertyPairPositionOffset && sub == kSceneFrameQualifier) {
    // Without a reference there is no scene frame to convert to, and out is left untouched.
    if (mReference == nullptr) return kNothingDone;
    ComputeTargetPosition(out);
    return kOk;
  }
  return Constraint::GetVector3(id, sub, out);
}

ResultCode PairConstraint::SetVector3(PropertyId id, int sub, const Vector3& value) {
  if (id == kPropertyPairPositionOffset && sub == kSceneFrameQualifier) {
    if (mReference == nullptr) return kNothingDone;
    MarkChanged();
    // The value is a scene position, so it is stored through the capture, which converts it into
    // the current frame; reading it back with the same qualifier applies the inverse formula.
    CapturePositionOffset(value);
    return kOk;
  }
  return Constraint::SetVector3(id, sub, value);
}

ResultCode PairConstraint::GetRotation(PropertyId id, int sub, Rotation* out) {
  if (id == kPropertyPairOrientationOffset && sub == kSceneFrameQualifier) {
    if (mReference == nullptr) return kNothingDone;
    out->SetProduct(mReference->rotation(), mOrientationOffset);
    return kOk;
  }
  return Constraint::GetRotation(id, sub, out);
}

ResultCode PairConstraint::SetRotation(PropertyId id, int sub, const Rotation& value) {
  if (id == kPropertyPairOrientationOffset && sub == kSceneFrameQualifier) {
    if (mReference == nullptr) return kNothingDone;
    MarkChanged();
    // The target orientation is reference * offset, so the offset that yields value is
    // inverse(reference) * value.
    Rotation inverse;
    inverse.SetInverse(mReference->rotation());
    mOrientationOffset.SetProduct(inverse, value);
    return kOk;
  }
  return Constraint::SetRotation(id, sub, value);
}

void PairConstraint::setScaleOffset(const Vector3& offset) {
  mScaleOffset = offset;
  mScaleOffset.ClampAwayFromZero(0.01f);
}

// --- record --------------------------------------------------------------------------------

ResultCode PairConstraint::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = Constraint::WriteBody(writer);
  if (Failed(result)) return result;
  result = mPositionOffset.Write(writer);
  if (Failed(result)) return result;
  result = mOrientationOffset.Write(writer);
  if (Failed(result)) return result;
  result = mScaleOffset.Write(writer);
  if (Failed(result)) return result;
  // The flag byte carries the locks and the frame, without which the position offset could not be
  // interpreted on reading.
  return writer.WriteByte(mFlags);
}

ResultCode PairConstraint::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = Constraint::ReadBody(reader);
  if (Failed(result)) return result;
  // Everything is read into locals first, so a record that ends early or holds a non-finite number
  // leaves the present offsets and flags as they were. The order must match WriteBody.
  Vector3 position;
  Rotation orientation;
  Vector3 scale;
  std::uint8_t flags = 0;
  result = position.Read(reader);
  if (Failed(result)) return result;
  result = orientation.Read(reader);
  if (Failed(result)) return result;
  result = scale.Read(reader);
  if (Failed(result)) return result;
  result = reader.ReadByte(&flags);
  if (Failed(result)) return result;
  if (!isFinite(position) || !isFiniteRecord(orientation) || !isFinite(scale)) {
    // The bytes were read without error, so the reader has to be told that their content is bad.
    reader.markFailed();
    return kReadFailed;
  }
  mPositionOffset = position;
  mOrientationOffset.Assign(orientation);
  // The setter's limit holds for a stored offset too.
  setScaleOffset(scale);
  mFlags = flags;
  return kOk;
}

ResultCode PairConstraint::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  const ResultCode result = table->WriteObjectRef(writer, mReference);
  if (Failed(result)) return result;
  return table->WriteObjectRef(writer, mDriven);
}

ResultCode PairConstraint::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* reference = nullptr;
  ObjectBase* driven = nullptr;
  ResultCode result = table->ReadObjectRef(reader, kClassTransform, &reference);
  if (Failed(result)) return result;
  result = table->ReadObjectRef(reader, kClassTransformNode, &driven);
  if (Failed(result)) return result;
  // Both objects are checked before either old link is released: a failed read keeps the existing
  // registrations, and the static casts below depend on the class tests.
  if (reference == nullptr || !reference->IsKindOf(kClassTransform) || driven == nullptr ||
      !driven->IsKindOf(kClassTransformNode)) {
    return kReadFailed;
  }
  releaseReference();
  releaseDriven();
  mReference = static_cast<Transform*>(reference);
  mDriven = static_cast<TransformNode*>(driven);
  mReference->AddInputDependant(this);
  mDriven->AddOutputDependant(this);
  return kOk;
}

// --- the update graph ----------------------------------------------------------------------

PropertyId PairConstraint::OutputChannelFor(std::uint8_t locks) {
  static constexpr PropertyId kChannels[8] = {
      kWholeObject,
      kChannelAbsolutePosition,
      kChannelAbsoluteOrientation,
      kChannelAbsolutePositionOrientation,
      kChannelAbsoluteScale,
      kChannelAbsolutePositionScale,
      kChannelAbsoluteOrientationScale,
      kChannelAllAbsolute,
  };
  // The lock bits index the table directly: position and scale locked is 1 + 4 = 5, which gives
  // kChannelAbsolutePositionScale. The mask drops the frame bits, so the whole flag byte can be
  // passed.
  return kChannels[locks & kLockBits];
}

PropertyId PairConstraint::ReferencePropertyFor(std::uint8_t locks, std::uint8_t frame) {
  // Rows by lock set (1..7), columns by frame 0, 16, 32, 48.
  static constexpr PropertyId kIds[8][4] = {
      {kAnyProperty, kAnyProperty, kAnyProperty, kAnyProperty},
      {kAnyProperty, 20002011, 20002010, 20002000},
      {20002004, 20002004, 20002004, 20002004},
      {kAnyProperty, kAnyProperty, 20002010, 20002010},
      {20002005, 20002005, 20002005, 20002005},
      {kAnyProperty, 20002011, kAnyProperty, 20002011},
      {20002012, 20002012, 20002012, 20002012},
      {kAnyProperty, kAnyProperty, kAnyProperty, kAnyProperty},
  };
  // Shifting the frame right by 4 gives the columns 0 to 3. Flags 33 (position locked, rotated
  // frame) select row 1, column 2, which is 20002010. Rows without the position lock hold one id
  // in all four columns, because the frame affects the position offset alone.
  return kIds[locks & kLockBits][(frame & kFrameBits) >> 4];
}

// Without a lock the reference cannot influence the driven node, so no inputs are reported.
int PairConstraint::GetInputCount() const { return (mFlags & kLockBits) != 0 ? 2 : 0; }

// Other indices leave both out parameters unwritten, so callers must stay below GetInputCount.
void PairConstraint::GetInput(int index, ObjectBase** outObject, PropertyId* outId) const {
  if (index == 0) {
    *outObject = const_cast<PairConstraint*>(this);
    *outId = kAnyProperty;
  } else if (index == 1) {
    *outObject = mReference;
    *outId = ReferencePropertyFor(mFlags, mFlags);
  }
}

void PairConstraint::GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const {
  if (index != 0) return;
  *outObject = mDriven;
  *outId = OutputChannelFor(mFlags);
}

// The reference is dereferenced unchecked, so callers test mReference first. Each case has its
// inverse in CapturePositionOffset.
void PairConstraint::ComputeTargetPosition(Vector3* out) const {
  const Transform& r = *mReference;
  switch (frame()) {
    case kFrameFull:
      r.MapPoint(mPositionOffset, out);
      break;
    case kFrameScaled: {
      Vector3 scaled = mPositionOffset;
      scaled.MultiplyComponents(r.GetScale());
      *out = r.GetPosition().plus(scaled);
      break;
    }
    case kFrameRotated: {
      Vector3 turned;
      r.rotation().TransformVector(mPositionOffset, &turned);
      *out = r.GetPosition().plus(turned);
      break;
    }
    default:
      *out = r.GetPosition().plus(mPositionOffset);
      break;
  }
}

ResultCode PairConstraint::Evaluate() {
  // The gizmo follows the objects: its box is rebuilt when next asked for.
  markBoxStale();
  if ((mFlags & kLockBits) == 0 || mReference == nullptr || mDriven == nullptr) return kNothingDone;
  float w = weight();
  // Not above 0 (NaN included): the contribution blends as nothing.
  if (!(w > 0.0f)) return kNothingDone;
  // Just an infinite weight exceeds FLT_MAX; it is brought back to the largest finite value so
  // that the driven node receives a finite number.
  if (w > FLT_MAX) w = FLT_MAX;
  const Transform& r = *mReference;
  bool contributed = false;
  if (isLocked(kPositionLocked)) {
    Vector3 target;
    ComputeTargetPosition(&target);
    // A non-finite target drops its own channel, while the other locked channels still contribute.
    if (isFinite(target)) {
      mDriven->AddPosition(target, w);
      contributed = true;
    }
  }
  if (isLocked(kOrientationLocked)) {
    Rotation target;
    target.SetProduct(r.rotation(), mOrientationOffset);
    if (isFinite(target.quaternion())) {
      mDriven->AddOrientation(target, w);
      contributed = true;
    }
  }
  if (isLocked(kScaleLocked)) {
    Vector3 target = r.GetScale();
    target.MultiplyComponents(mScaleOffset);
    if (isFinite(target)) {
      mDriven->AddScale(target, w);
      contributed = true;
    }
  }
  // With locks set but no usable target the answer is the same as for an unlocked constraint.
  return contributed ? kOk : kNothingDone;
}

// Takes the dragged placement as the new offsets, so that the next Evaluate reproduces it.
// Channels are handled independently: a drag that matches the position channel alone leaves the
// orientation and scale offsets unchanged.
bool PairConstraint::FollowDrag(int, PropertyId id) {
  if ((mFlags & kLockBits) == 0 || mDriven == nullptr) return false;
  bool captured = false;
  if (isLocked(kPositionLocked) && mDriven->PropertyIdMatches(id, kChannelAbsolutePosition)) {
    if (Transform* driven = GetDrivenTransform()) {
      CapturePositionOffset(driven->GetPosition());
      captured = true;
    }
  }
  if (isLocked(kOrientationLocked) && mDriven->PropertyIdMatches(id, kChannelAbsoluteOrientation)) {
    CaptureOrientationOffset();
    captured = true;
  }
  if (isLocked(kScaleLocked) && mDriven->PropertyIdMatches(id, kChannelAbsoluteScale)) {
    CaptureScaleOffset();
    captured = true;
  }
  // New offsets change what the gizmo has to show, so its box is dropped as in Evaluate.
  if (captured) markBoxStale();
  return captured;
}

bool PairConstraint::ReplaceOutput(ObjectBase* oldOutput, ObjectBase* newOutput) {
  // The null test matters when nothing is driven: otherwise a null oldOutput would equal mDriven
  // and be accepted as a match.
  if (oldOutput == nullptr || oldOutput != mDriven) return false;
  if (newOutput != nullptr && !newOutput->IsKindOf(kClassTransformNode)) return false;
  // The old node must lose its registration before the pointer is overwritten. A null newOutput is
  // accepted and leaves the constraint without a driven node, which Evaluate answers with
  // kNothingDone.
  releaseDriven();
  mDriven = static_cast<TransformNode*>(newOutput);
  if (mDriven != nullptr) mDriven->AddOutputDependant(this);
  return true;
}

// --- constraint operations -----------------------------------------------------------------

Transform* PairConstraint::GetDrivenTransform() const {
  return mDriven != nullptr ? mDriven->transform() : nullptr;
}

// The target is reported when the position is locked and a reference exists; otherwise out is set
// to an empty value, so no earlier content survives.
int PairConstraint::GetTranslationFreedom(ValueVariant* out) {
  if (isLocked(kPositionLocked) && mReference != nullptr) {
    Vector3 target;
    ComputeTargetPosition(&target);
    out->SetVector3(target);
    return kFreedomFixed;
  }
  out->SetType(ValueType::kNone);
  return kFreedomFree;
}

// --- operations ----------------------------------------------------------------------------

void PairConstraint::SetObjects(Transform* reference, TransformNode* driven, bool capture) {
  MarkChanged();
  if (reference != mReference) {
    releaseReference();
    mReference = reference;
  }
  if (driven != mDriven) {
    releaseDriven();
    mDriven = driven;
  }
  if (mReference != nullptr) mReference->AddInputDependant(this);
  if (mDriven != nullptr) mDriven->AddOutputDependant(this);
  // Assigning the whole byte also clears the frame bits. It has to come before the capture, which
  // reads both the locks and the frame.
  mFlags = kLockBits;
  if (capture) FollowDrag(2, kAnyProperty);
}

// Solves ComputeTargetPosition for the offset, so that the target lands on p. With the reference
// at x = 10, scale 2 and the scaled frame, p.x = 16 gives relative 6 and offset 3, and 10 + 3 * 2
// is 16 again.
void PairConstraint::CapturePositionOffset(const Vector3& p) {
  if (mReference == nullptr) return;
  const Transform& r = *mReference;
  const Vector3 relative = p.minus(r.GetPosition());
  switch (frame()) {
    case kFrameFull:
      // The full frame maps p itself, because this mapping already includes the reference
      // position; the other cases start from the difference.
      r.ParentToLocalPoint(p, &mPositionOffset);
      break;
    case kFrameScaled:
      mPositionOffset.SetComponentQuotient(relative, r.GetScale());
      break;
    case kFrameRotated:
      r.rotation().InverseTransformVector(relative, &mPositionOffset);
      break;
    default:
      mPositionOffset = relative;
      break;
  }
}

void PairConstraint::CaptureOrientationOffset() {
  Transform* driven = GetDrivenTransform();
  if (mReference == nullptr || driven == nullptr) return;
  Rotation inverse;
  inverse.SetInverse(mReference->rotation());
  // Multiplying the reference rotation by this offset gives back the driven rotation, since the
  // reference and its inverse cancel. The order of the factors matters, as rotations do not
  // commute.
  mOrientationOffset.SetProduct(inverse, driven->rotation());
}

void PairConstraint::CaptureScaleOffset() {
  Transform* driven = GetDrivenTransform();
  if (mReference == nullptr || driven == nullptr) return;
  // Evaluate multiplies the reference scale by this quotient: a driven scale of 6 over a reference
  // scale of 2 stores 3.
  mScaleOffset.SetComponentQuotient(driven->GetScale(), mReference->GetScale());
}

void PairConstraint::CaptureAllOffsets() {
  Transform* driven = GetDrivenTransform();
  if (driven == nullptr) return;
  CapturePositionOffset(driven->GetPosition());
  CaptureOrientationOffset();
  CaptureScaleOffset();
  markBoxStale();
}

void PairConstraint::OnDrivenPropertyChanged(PropertyId id) {
  Transform* driven = GetDrivenTransform();
  if (driven == nullptr) return;
  // The combined ids appear in two of these tests: 20002010 re-captures position and orientation,
  // 20002011 position and scale, 20002012 orientation and scale.
  const bool position = (id >= 20002000 && id <= 20002003) || id == 20002010 || id == 20002011;
  const bool orientation = id == 20002004 || id == 20002010 || id == 20002012;
  const bool scale = (id >= 20002005 && id <= 20002008) || id == 20002011 || id == 20002012;
  if (id == kAnyProperty) {
    CaptureAllOffsets();
    return;
  }
  if (position) CapturePositionOffset(driven->GetPosition());
  if (orientation) CaptureOrientationOffset();
  if (scale) CaptureScaleOffset();
}

void PairConstraint::tellUniverse() {
  // An owner that is not a universe has no graph to refresh, and the call then does nothing.
  UniverseServices* services = owner();
  if (Universe* world = services != nullptr ? services->asUniverse() : nullptr) world->RefreshNode(this);
}

void PairConstraint::setLockBit(std::uint8_t bit, bool on) {
  // Setting the present state again must not capture, since that would replace an offset while the
  // lock is already in use.
  if (isLocked(bit) == on) return;
  MarkChanged();
  if (on) {
    // The offset is captured before the bit is set, so the lock starts from the present placement
    // and the driven object does not jump to an old offset. Without a driven transform the stored
    // offset stays.
    if (bit == kPositionLocked) {
      if (Transform* driven = GetDrivenTransform()) CapturePositionOffset(driven->GetPosition());
    } else if (bit == kOrientationLocked) {
      CaptureOrientationOffset();
    } else {
      CaptureScaleOffset();
    }
    mFlags |= bit;
  } else {
    mFlags &= static_cast<std::uint8_t>(~bit);
  }
  // The locks decide the input count, the reference property and the output channel, so the
  // graph's view of this node is out of date after a change.
  tellUniverse();
}

void PairConstraint::SetPositionLocked(bool on) { setLockBit(kPositionLocked, on); }

void PairConstraint::SetOrientationLocked(bool on) { setLockBit(kOrientationLocked, on); }

void PairConstraint::SetScaleLocked(bool on) { setLockBit(kScaleLocked, on); }

void PairConstraint::setFrameBit(std::uint8_t bit, bool set) {
  if (((mFlags & bit) != 0) == set) return;
  MarkChanged();
  if (set) {
    mFlags |= bit;
  } else {
    mFlags &= static_cast<std::uint8_t>(~bit);
  }
  // With the position unlocked the frame is not in use: the offset is captured again when that
  // lock comes on, and the reported reference property does not depend on the frame, so no refresh
  // is needed.
  if (!isLocked(kPositionLocked)) return;
  // The stored numbers belong to the old frame; capturing after the flag change expresses the same
  // placement in the new one.
  if (Transform* driven = GetDrivenTransform()) CapturePositionOffset(driven->GetPosition());
  tellUniverse();
}

void PairConstraint::SetFollowsRotation(bool on) { setFrameBit(kFrameScaled, !on); }

void PairConstraint::SetFollowsScale(bool on) { setFrameBit(kFrameRotated, !on); }

}  // namespace kestrane
