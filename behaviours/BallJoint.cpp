/*
 * Joins a driven object to a reference object at a shared pivot, leaving rotation free unless a
 * cone limit is switched on. Generic property access goes through a table of descriptors, while
 * the typed accessors also convert pivots, axes and frames to and from the scene. Measure settles
 * the relative rotation, taken from storage or from the two objects' present orientations, and
 * bends it back into the cone. computeTargets then turns that rotation and the two pivots into a
 * position and orientation for the driven object, so it depends on an earlier Measure. The gizmo
 * code draws the same cone around the reference pivot, and the record code saves and restores the
 * settings.
 */
#include "behaviours/BallJoint.h"

#include "world/Universe.h"
#include "render/HelperGeometry.h"
#include "render/Renderer.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "core/BinaryStream.h"
#include "core/MathConstants.h"

#include <algorithm>
#include <cmath>

namespace kestrane {

namespace {

// The cast is unchecked, so a descriptor from this table must only be called with an object that
// really is a BallJoint.
BallJoint& asBall(ObjectBase& object) { return static_cast<BallJoint&>(object); }

bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Which stored vector or frame an entry works on.
enum class Slot { kDrivenPivot, kReferencePivot, kDrivenLimit, kReferenceLimit };

// Any slot other than kDrivenPivot yields the reference pivot, so a limit slot passed here would
// silently reach the wrong field. frameOf falls back to the reference side in the same way.
Vector3& pivotOf(BallJoint& b, Slot slot) {
  return slot == Slot::kDrivenPivot ? b.drivenPivot() : b.referencePivot();
}

Rotation& frameOf(BallJoint& b, Slot slot) {
  return slot == Slot::kDrivenLimit ? b.drivenLimitFrame() : b.referenceLimitFrame();
}

// The slot is a template argument rather than a captured value, so the two lambdas capture nothing
// and one template serves both pivots. The other entry templates work the same way.
template <Slot kSlot>
constexpr PropertyDescriptor pivotEntry(PropertyId id) {
  return {id, ValueType::kVector3, 0,
          [](ObjectBase& o, int, ValueVariant* out) {
            out->SetVector3(pivotOf(asBall(o), kSlot));
            return kOk;
          },
          [](ObjectBase& o, int, const ValueVariant& v) {
            const Vector3 value = v.asVector3();
            // A NaN or infinity is refused before anything is stored, because the pivots feed
            // straight into the target position.
            if (!isFinite(value)) return kNothingDone;
            pivotOf(asBall(o), kSlot) = value;
            asBall(o).markBoxStale();
            return kOk;
          }};
}

template <Slot kSlot>
constexpr PropertyDescriptor frameEntry(PropertyId id) {
  return {id, ValueType::kRotation, 0,
          [](ObjectBase& o, int, ValueVariant* out) {
            out->SetRotation(frameOf(asBall(o), kSlot));
            return kOk;
          },
          [](ObjectBase& o, int, const ValueVariant& v) {
            // Unlike the pivot entry, this setter stores the rotation without a finiteness test of
            // its own.
            frameOf(asBall(o), kSlot).Assign(v.rotation());
            asBall(o).markBoxStale();
            return kOk;
          }};
}

// Axis kAxis of a limit frame; setting aligns that axis (zero is ignored).
template <Slot kSlot, int kAxis>
constexpr PropertyDescriptor axisEntry(PropertyId id) {
  return {id, ValueType::kVector3, 0,
          [](ObjectBase& o, int, ValueVariant* out) {
            out->SetVector3(frameOf(asBall(o), kSlot).GetAxis(kAxis));
            return kOk;
          },
          [](ObjectBase& o, int, const ValueVariant& v) {
            const Vector3 value = v.asVector3();
            // A zero vector has no direction to align to, so it leaves the frame as it was and
            // reports kNothingDone.
            if (value.IsZero() || !isFinite(value)) return kNothingDone;
            frameOf(asBall(o), kSlot).AlignAxis(kAxis, value);
            asBall(o).markBoxStale();
            return kOk;
          }};
}

// kLimits selects the limit switch when true and the follow switch when false. The if constexpr in
// the setter compiles only the chosen branch.
template <bool kLimits>
constexpr PropertyDescriptor flagEntry(PropertyId id) {
  return {id, ValueType::kBool, 0,
          [](ObjectBase& o, int, ValueVariant* out) {
            out->setBool(kLimits ? asBall(o).limitsOn() : asBall(o).follows());
            return kOk;
          },
          [](ObjectBase& o, int, const ValueVariant& v) {
            if constexpr (kLimits) {
              asBall(o).setLimitsOn(v.asBool());
            } else {
              asBall(o).SetFollows(v.asBool());
            }
            return kOk;
          }};
}

// kWhich is 0 for the cone angle, 1 for the second limit and 2 for the third. The setters clamp
// and ignore NaN, so kOk does not promise that the value was stored exactly as given.
template <int kWhich>
constexpr PropertyDescriptor angleEntry(PropertyId id) {
  return {id, ValueType::kFloat, 0,
          [](ObjectBase& o, int, ValueVariant* out) {
            const BallJoint& b = asBall(o);
            out->setFloat(kWhich == 0 ? b.coneAngle() : (kWhich == 1 ? b.secondLimit() : b.thirdLimit()));
            return kOk;
          },
          [](ObjectBase& o, int, const ValueVariant& v) {
            if constexpr (kWhich == 0) asBall(o).SetConeAngle(v.asFloat());
            if constexpr (kWhich == 1) asBall(o).SetSecondLimit(v.asFloat());
            if constexpr (kWhich == 2) asBall(o).SetThirdLimit(v.asFloat());
            return kOk;
          }};
}

}  // namespace

// Entries flagged kPropertyComputed have no field of their own: they are worked out from the
// pivots, the limit frames and the bound objects. The other entries read and write stored state.
const PropertyDescriptor BallJoint::kProperties[] = {
    pivotEntry<Slot::kDrivenPivot>(kPropertyBallDrivenPivot),
    pivotEntry<Slot::kReferencePivot>(kPropertyBallReferencePivot),
    flagEntry<false>(kPropertyBallFollows),
    {kPropertyBallRelativeRotation, ValueType::kRotation, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetRotation(asBall(o).relativeRotation());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asBall(o).SetRelativeRotation(v.rotation());
       return kOk;
     }},
    flagEntry<true>(kPropertyBallLimitsOn),
    frameEntry<Slot::kDrivenLimit>(kPropertyBallDrivenLimitFrame),
    axisEntry<Slot::kDrivenLimit, 0>(kPropertyBallDrivenLimitX),
    axisEntry<Slot::kDrivenLimit, 1>(kPropertyBallDrivenLimitY),
    frameEntry<Slot::kReferenceLimit>(kPropertyBallReferenceLimitFrame),
    axisEntry<Slot::kReferenceLimit, 0>(kPropertyBallConeAxis),
    axisEntry<Slot::kReferenceLimit, 1>(kPropertyBallReferenceLimitY),
    angleEntry<0>(kPropertyBallConeAngle),
    angleEntry<1>(kPropertyBallSecondLimit),
    angleEntry<2>(kPropertyBallThirdLimit),
    {kPropertyBallLimitAngles, ValueType::kVector2, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetVector2({asBall(o).secondLimit(), asBall(o).thirdLimit()});
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       const Vector2 angles = v.asVector2();
       // The two components are applied independently, so a NaN in one leaves that limit alone
       // while the other still changes.
       asBall(o).SetSecondLimit(angles.x);
       asBall(o).SetThirdLimit(angles.y);
       return kOk;
     }},
    {kPropertyBallPivot, ValueType::kVector3, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       // Without this test an unbound joint would answer with the reference pivot in local
       // coordinates, since that is what GetGizmoPosition falls back to.
       if (!asBall(o).isBound()) return kNothingDone;
       Vector3 p;
       asBall(o).GetGizmoPosition(&p);
       out->SetVector3(p);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       if (!asBall(o).isBound()) return kNothingDone;
       asBall(o).SetScenePivot(v.asVector3());
       return kOk;
     }},
    {kPropertyBallFrame, ValueType::kRotation, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       if (!asBall(o).isBound()) return kNothingDone;
       Rotation r;
       asBall(o).GetGizmoOrientation(&r);
       out->SetRotation(r);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       BallJoint& b = asBall(o);
       if (!b.isBound()) return kNothingDone;
       Rotation inverse;
       // The getter returns reference rotation times limit frame, so the setter stores the inverse
       // reference rotation times the given one. Reading back then gives the value that was set.
       // Only the reference side's frame changes.
       inverse.SetInverse(b.GetReferenceTransform()->rotation());
       b.referenceLimitFrame().SetProduct(inverse, v.rotation());
       b.markBoxStale();
       return kOk;
     }},
    {kPropertyBallAxisPreset, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asBall(o).axisPreset());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asBall(o).SetAxisPreset(v.asInt());
       return kOk;
     }},
};

BallJoint::BallJoint() = default;

BallJoint::~BallJoint() = default;

bool BallJoint::IsKindOf(ClassCode code) const { return code == kClassBallJoint || Joint::IsKindOf(code); }

// The joint's own table is searched before the base class, so an id present in both resolves to
// the entry here.
const PropertyDescriptor* BallJoint::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return Joint::findProperty(id);
}

DisplayUnitCode BallJoint::GetDisplayUnit(PropertyId id) const {
  switch (id) {
    case kPropertyBallDrivenPivot:
    case kPropertyBallReferencePivot:
    case kPropertyBallPivot:
      return 1;
    case kPropertyBallRelativeRotation:
    case kPropertyBallDrivenLimitFrame:
    case kPropertyBallReferenceLimitFrame:
    case kPropertyBallFrame:
      return 9;
    default:
      return kDisplayUnitNone;
  }
}

// The driven side's pivot, limit frame and limit axes answer false. Any other id answers true,
// including ids that do not belong to this class.
bool BallJoint::IsPropertyPrimary(PropertyId id) const {
  return id != kPropertyBallDrivenPivot && id != kPropertyBallDrivenLimitFrame && id != kPropertyBallDrivenLimitX &&
         id != kPropertyBallDrivenLimitY;
}

// Pairs a rotation property with the position property to show it at. The driven limit frame is
// also paired with the reference pivot, and 0 means there is no pairing.
PropertyId BallJoint::boxPositionFor(PropertyId id) const {
  switch (id) {
    case kPropertyBallRelativeRotation:
    case kPropertyBallDrivenLimitFrame:
    case kPropertyBallReferenceLimitFrame:
      return kPropertyBallReferencePivot;
    case kPropertyBallFrame:
      return kPropertyBallPivot;
    default:
      return 0;
  }
}

// --- typed accessors with the scene-frame qualifier ----------------------------------------

ResultCode BallJoint::GetVector3(PropertyId id, int sub, Vector3* out) {
  // Only the scene-frame qualifier is handled here. Other qualifiers, and ids not listed in the
  // switch, go on to the base class.
  if (sub == kSceneFrameQualifier) {
    const Transform* driven = GetDrivenTransform();
    const Transform* reference = GetReferenceTransform();
    switch (id) {
      case kPropertyBallDrivenPivot:
        return getPoint(driven, mDrivenPivot, sub, out);
      case kPropertyBallReferencePivot:
        return getPoint(reference, mReferencePivot, sub, out);
      case kPropertyBallDrivenLimitX:
      case kPropertyBallDrivenLimitY:
      case kPropertyBallConeAxis:
      case kPropertyBallReferenceLimitY: {
        // An axis is mapped by the object that owns its frame: the driven object for the two
        // driven limit axes, the reference object for the cone axis and its Y companion.
        const bool drivenSide = id == kPropertyBallDrivenLimitX || id == kPropertyBallDrivenLimitY;
        const Transform* t = drivenSide ? driven : reference;
        if (t == nullptr) return kNothingDone;
        const Rotation& frame = drivenSide ? mDrivenLimit : mReferenceLimit;
        const int axis = id == kPropertyBallDrivenLimitX || id == kPropertyBallConeAxis ? 0 : 1;
        t->MapDirection(frame.GetAxis(axis), out);
        return kOk;
      }
      default:
        break;
    }
  }
  return Joint::GetVector3(id, sub, out);
}

ResultCode BallJoint::SetVector3(PropertyId id, int sub, const Vector3& value) {
  if (sub == kSceneFrameQualifier) {
    Transform* driven = GetDrivenTransform();
    Transform* reference = GetReferenceTransform();
    switch (id) {
      case kPropertyBallDrivenPivot:
        MarkChanged();
        return setPoint(driven, value, sub, &mDrivenPivot);
      case kPropertyBallReferencePivot:
        MarkChanged();
        return setPoint(reference, value, sub, &mReferencePivot);
      case kPropertyBallDrivenLimitX:
      case kPropertyBallDrivenLimitY:
      case kPropertyBallConeAxis:
      case kPropertyBallReferenceLimitY: {
        const bool drivenSide = id == kPropertyBallDrivenLimitX || id == kPropertyBallDrivenLimitY;
        const Transform* t = drivenSide ? driven : reference;
        if (t == nullptr) return kNothingDone;
        if (value.IsZero() || !isFinite(value)) return kNothingDone;
        Vector3 local;
        local.SetTransposedDirection(t->GetMatrix(), value);
        // A nonzero input can still become zero or non-finite after the matrix, for instance with
        // a zero scale, so the local result is tested again. Both tests come before MarkChanged,
        // so a rejected value does not count as a change.
        if (local.IsZero() || !isFinite(local)) return kNothingDone;
        MarkChanged();
        const int axis = id == kPropertyBallDrivenLimitX || id == kPropertyBallConeAxis ? 0 : 1;
        (drivenSide ? mDrivenLimit : mReferenceLimit).AlignAxis(axis, local);
        markBoxStale();
        return kOk;
      }
      default:
        break;
    }
  }
  return Joint::SetVector3(id, sub, value);
}

ResultCode BallJoint::GetRotation(PropertyId id, int sub, Rotation* out) {
  if (sub == kSceneFrameQualifier) {
    if (id == kPropertyBallRelativeRotation) return getOrientation(GetReferenceTransform(), mRelative, sub, out);
    if (id == kPropertyBallDrivenLimitFrame) return getOrientation(GetDrivenTransform(), mDrivenLimit, sub, out);
    if (id == kPropertyBallReferenceLimitFrame) {
      return getOrientation(GetReferenceTransform(), mReferenceLimit, sub, out);
    }
  }
  return Joint::GetRotation(id, sub, out);
}

ResultCode BallJoint::SetRotation(PropertyId id, int sub, const Rotation& value) {
  if (sub == kSceneFrameQualifier) {
    if (id == kPropertyBallRelativeRotation) {
      // Converts into a temporary first, so a failed conversion leaves mRelative untouched. Going
      // through SetRelativeRotation also sets mRotationSet, without which a following joint would
      // overwrite the new rotation at the next Measure.
      Rotation relative;
      const ResultCode result = setOrientation(GetReferenceTransform(), value, sub, &relative);
      if (result != kOk) return result;
      MarkChanged();
      SetRelativeRotation(relative);
      return kOk;
    }
    if (id == kPropertyBallDrivenLimitFrame) {
      MarkChanged();
      return setOrientation(GetDrivenTransform(), value, sub, &mDrivenLimit);
    }
    if (id == kPropertyBallReferenceLimitFrame) {
      MarkChanged();
      return setOrientation(GetReferenceTransform(), value, sub, &mReferenceLimit);
    }
  }
  return Joint::SetRotation(id, sub, value);
}

// --- operations ----------------------------------------------------------------------------

void BallJoint::SetRelativeRotation(const Rotation& rotation) {
  const Quaternion& q = rotation.quaternion();
  // One non-finite component would spread through every later product, so such a rotation is
  // dropped and the previous one stays.
  if (!std::isfinite(q.w) || !std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) return;
  mRelative.Assign(rotation);
  // Tells the next Measure to use this rotation even when the joint follows the objects. Measure
  // clears it, so the request holds for one pass.
  mRotationSet = true;
  markBoxStale();
}

void BallJoint::SetFollows(bool on) {
  // The universe is told only about a real change, so setting the same value twice costs nothing.
  if (mFollows == on) return;
  mFollows = on;
  tellUniverse();
}

void BallJoint::SetConeAngle(float value) {
  // NaN needs its own test because std::clamp would let it through: its comparisons are all false.
  // Infinities are clamped to the nearest bound.
  if (std::isnan(value)) return;
  // This is the full opening of the cone, and Measure compares against half of it. At kTwoPi the
  // half angle is kPi, which no angle between two axes exceeds, so the cone no longer restricts
  // anything. A value of 7.0 is stored as about 6.283.
  mCone = std::clamp(value, 0.0f, kTwoPi);
  markBoxStale();
}

void BallJoint::SetSecondLimit(float value) {
  // Signed range of half a turn each way: 4.0 is stored as about 3.142, and NaN keeps the old
  // limit.
  if (!std::isnan(value)) mSecond = std::clamp(value, -kPi, kPi);
}

void BallJoint::SetThirdLimit(float value) {
  if (!std::isnan(value)) mThird = std::clamp(value, -kPi, kPi);
}

// Expresses one point in both objects' local coordinates. The two pivots then coincide, so
// computeTargets gives back the driven object's present position as long as its orientation is
// unchanged.
void BallJoint::SetScenePivot(const Vector3& point) {
  if (!isBound() || !isFinite(point)) return;
  GetReferenceTransform()->ParentToLocalPoint(point, &mReferencePivot);
  GetDrivenTransform()->ParentToLocalPoint(point, &mDrivenPivot);
  markBoxStale();
}

// The preset is not stored; it is recognised from the X axis of the driven limit frame, so editing
// that frame can change the answer.
int BallJoint::axisPreset() const { return axisPresetOf(mDrivenLimit.GetXAxis()); }

void BallJoint::SetAxisPreset(int preset) {
  if (preset < 0 || preset > kAxisPresetOther) return;
  // Asking for "other" while the axis already matches no preset keeps the custom axis instead of
  // replacing it with a default direction.
  if (preset == kAxisPresetOther && axisPreset() == kAxisPresetOther) return;
  mDrivenLimit.AlignAxis(0, axisPresetDirection(preset));
  markBoxStale();
}

// --- measuring and placing -------------------------------------------------------------------

void BallJoint::Measure() {
  if (!isBound()) {
    // A rotation set while unbound is not carried over as a pending request once objects are
    // bound.
    mRotationSet = false;
    return;
  }
  const Transform& r = *GetReferenceTransform();
  const Transform& d = *GetDrivenTransform();
  Rotation relative;
  Rotation inverseReference;
  inverseReference.SetInverse(r.rotation());
  // A joint that does not follow keeps its stored rotation on each pass. A following one does so
  // only right after the rotation was set or its conversion from the scene succeeded.
  if (!mFollows || mRotationSet) {
    relative.Assign(mRelative);
    mRotationSet = false;
  } else {
    Rotation swing;
    // A following joint first turns the driven object by the swing found from the pivots, then
    // expresses the result relative to the reference: inverse reference times swing times driven
    // rotation. The order matters, since rotations do not commute.
    pivotSwing(mReferencePivot, r, mDrivenPivot, d, &swing);
    relative.SetProduct(inverseReference, swing);
    relative.PostMultiply(d.rotation());
  }
  if (mLimitsOn) {
    Vector3 c;
    // Both axes are compared in the scene: c is the cone axis carried by the reference object, and
    // a, below, is the driven limit axis as the relative rotation would place it.
    r.MapDirection(mReferenceLimit.GetXAxis(), &c);
    Rotation placed;
    placed.SetProduct(r.rotation(), relative);
    Rotation limit;
    limit.SetProduct(placed, mDrivenLimit);
    const Vector3 a = limit.GetXAxis();
    const float half = mCone * 0.5f;
    const float alpha = AngleBetween(c, a);
    // Outside the cone, the driven axis is turned back by just the excess, so it ends on the rim.
    // With a cone of 1.571 the half angle is 0.785; if alpha is 1.2, the turn is -0.415 about c
    // cross a, and the negative sign moves a towards c.
    if (alpha > half) {
      Vector3 axis = c.cross(a);
      if (axis.LengthSquared() < 1e-12f) {
        // The driven axis points away from the cone axis: any axis
        // perpendicular to c turns it back onto the cone.
        const Vector3 other = std::fabs(c.x) < 0.9f * c.length() ? Vector3{1.0f, 0.0f, 0.0f} : Vector3{0.0f, 1.0f, 0.0f};
        // The helper axis is X unless c lies close to X, when Y is used, so this product cannot
        // collapse to zero for a nonzero c. For c = (1, 0, 0) it gives (0, 0, 1).
        axis = c.cross(other);
      }
      Rotation back;
      back.SetQuaternion(QuaternionFromAxisAngle(axis, half - alpha));
      // The correction is a scene rotation, so it is applied in front of the placed orientation.
      // The relative rotation is then derived from it again.
      placed.PreMultiply(back);
      relative.SetProduct(inverseReference, placed);
    }
  }
  const Quaternion& q = relative.quaternion();
  // If the objects' transforms produced a non-finite result, the last good rotation is kept.
  if (std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z)) mRelative.Assign(relative);
}

// Both objects must be bound, as the transforms are used without a null test. Relies on mRelative
// from the latest Measure.
bool BallJoint::computeTargets(Vector3* outPosition, Rotation* outOrientation) {
  const Transform& r = *GetReferenceTransform();
  const Transform& d = *GetDrivenTransform();
  outOrientation->SetProduct(r.rotation(), mRelative);
  Vector3 offset = mDrivenPivot;
  // The pivot is scaled before it is turned, because the driven object's scale acts in its own
  // axes.
  offset.MultiplyComponents(d.GetScale());
  Vector3 turned;
  outOrientation->TransformVector(offset, &turned);
  r.MapPoint(mReferencePivot, outPosition);
  // Places the driven origin so that its pivot lands on the reference pivot. With the reference
  // pivot at (5, 0, 0), a driven pivot of (1, 0, 0), scale 2 and no rotation, the offset is (2, 0,
  // 0) and the position (3, 0, 0).
  outPosition->Subtract(turned);
  return true;
}

// Moves the driven pivot rather than the object: it becomes the local point that currently
// coincides with the reference pivot, so a new driven position is accepted as it stands. Both
// objects must be bound.
void BallJoint::rederiveDrivenPosition() {
  Vector3 pivot;
  GetReferenceTransform()->MapPoint(mReferencePivot, &pivot);
  GetDrivenTransform()->ParentToLocalPoint(pivot, &mDrivenPivot);
}

void BallJoint::rederiveDrivenOrientation() {
  // The limit axis stays where it was in the scene while the drag turned
  // the driven object.
  Rotation frame;
  // Builds inverse driven times reference times mRelative times the old limit frame. The last
  // three factors are the frame's orientation in the scene before the drag, so mRelative must
  // still hold the old rotation here; running Measure first could lose it.
  frame.SetInverse(GetDrivenTransform()->rotation());
  frame.PostMultiply(GetReferenceTransform()->rotation());
  frame.PostMultiply(mRelative);
  frame.PostMultiply(mDrivenLimit);
  mDrivenLimit.Assign(frame);
}

void BallJoint::reverseFields() { std::swap(mReferencePivot, mDrivenPivot); }

// --- constraint operations -----------------------------------------------------------------

void BallJoint::GetGizmoPosition(Vector3* out) {
  if (const Transform* r = GetReferenceTransform()) {
    r->MapPoint(mReferencePivot, out);
  } else {
    *out = mReferencePivot;
  }
}

void BallJoint::GetGizmoOrientation(Rotation* out) {
  if (const Transform* r = GetReferenceTransform()) {
    out->SetProduct(r->rotation(), mReferenceLimit);
  } else {
    out->Assign(mReferenceLimit);
  }
}

int BallJoint::GetTranslationFreedom(ValueVariant* out) {
  // The fixed point is reported from the driven side, in local coordinates if there is no driven
  // object.
  Vector3 pivot = mDrivenPivot;
  if (const Transform* d = GetDrivenTransform()) d->TransformPoint(&pivot);
  out->SetVector3(pivot);
  return kFreedomFixed;
}

void BallJoint::RecomputeBoundingBox() {
  const float s = gizmoSize(0.15f);
  Constraint::RecomputeBoundingBox();
  // The base class runs first and its box is then replaced by a cube with the same half size that
  // DrawGizmo uses as its scale, so the two factors must stay equal.
  box().Set(-s, -s, -s, s, s, s);
}

void BallJoint::DrawGizmo(RenderContext*, Renderer* renderer) {
  if (renderer == nullptr || !isBound()) return;
  const float s = gizmoSize(0.15f);
  Vector3 position;
  GetGizmoPosition(&position);
  Rotation frame;
  GetGizmoOrientation(&frame);
  Matrix4 matrix;
  matrix.Compose(position, frame, {s, s, s});
  renderer->PushMatrix();
  renderer->MultiplyMatrix(matrix);
  // Half the cone opening, or 0 with limits off, in which case the meridians run the full way from
  // 0 to kPi and no rim is drawn.
  const float h = mLimitsOn ? mCone * 0.5f : 0.0f;
  const RgbaColor& limitColor = colorFor(kPropertyBallConeAngle, kJointLimitColor);
  // 1. Meridians about the x axis, the inside of the cone left open.
  renderer->PushMatrix();
  // The rotation accumulates on the matrix: ten steps of 36 degrees make one full turn about the
  // cone axis.
  for (int i = 0; i < 10; ++i) {
    renderer->Rotate(36.0f, 1.0f, 0.0f, 0.0f);
    renderer->SetColor(kJointNormalColor);
    DrawArc(*renderer, 1.0f, h, kPi, 0);
    if (mLimitsOn) {
      renderer->SetColor(limitColor);
      DrawLineSegment(*renderer, {0.0f, 0.0f, 0.0f}, {std::cos(h), std::sin(h), 0.0f});
    }
  }
  renderer->PopMatrix();
  // 2. The cone's rim and the circles of latitude outside it.
  renderer->PushMatrix();
  // Turns the drawing so that its z axis lies along the cone axis; the translations below then
  // slide each circle along that axis.
  renderer->Rotate(90.0f, 0.0f, 1.0f, 0.0f);
  const float rim = std::cos(h);
  if (mLimitsOn && h > 0.0f) {
    renderer->SetColor(limitColor);
    renderer->PushMatrix();
    renderer->Translate(0.0f, 0.0f, rim);
    DrawCircle(*renderer, std::sin(h), kGizmoCircleSegments);
    renderer->PopMatrix();
  }
  renderer->SetColor(kJointNormalColor);
  for (const float x : {2.0f / 3.0f, 1.0f / 3.0f, 0.0f, -1.0f / 3.0f, -2.0f / 3.0f}) {
    // Circles that would fall inside the cone are skipped. For a cone of 120 degrees the half
    // angle is 60 and rim is 0.5, so the circle at 2/3 is left out and the other four are drawn.
    if (!(x < rim)) continue;
    renderer->PushMatrix();
    renderer->Translate(0.0f, 0.0f, x);
    // Radius of the unit sphere's slice at height x: about 0.943 at 1/3, and 1 at the centre.
    DrawCircle(*renderer, std::sin(std::acos(x)), kGizmoCircleSegments);
    renderer->PopMatrix();
  }
  renderer->PopMatrix();
  // 3. The driven limit axis.
  if (mLimitsOn && !jointSwitch()) {
    Rotation placed;
    placed.SetProduct(GetDrivenTransform()->rotation(), mDrivenLimit);
    Vector3 axis;
    // The gizmo matrix is still in force, so the scene axis has to be taken into the gizmo's frame
    // before drawing.
    frame.InverseTransformVector(placed.GetXAxis(), &axis);
    renderer->SetColor(colorFor(kPropertyBallDrivenLimitX, kJointNormalColor));
    DrawLineSegment(*renderer, {0.0f, 0.0f, 0.0f}, axis.times(3.0f));
    DrawArrowHead(*renderer, axis.times(3.0f), axis, 0.2f, 0.4f);
  }
  renderer->PopMatrix();
}

// --- record --------------------------------------------------------------------------------

ResultCode BallJoint::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = Joint::WriteBody(writer);
  if (Failed(result)) return result;
  if (Failed(result = mReferencePivot.Write(writer))) return result;
  if (Failed(result = mDrivenPivot.Write(writer))) return result;
  if (Failed(result = mRelative.Write(writer))) return result;
  // Packs three switches into one byte: 1 for follow, 2 for limits, 4 for the reserved flag.
  // Follow and limits on with the reserved flag clear gives 3.
  const std::uint8_t flags =
      static_cast<std::uint8_t>((mFollows ? 1 : 0) | (mLimitsOn ? 2 : 0) | (mReservedFlag ? 4 : 0));
  if (Failed(result = writer.WriteByte(flags))) return result;
  if (Failed(result = mReferenceLimit.Write(writer))) return result;
  if (Failed(result = mDrivenLimit.Write(writer))) return result;
  if (Failed(result = writeFloat(writer, mCone))) return result;
  if (Failed(result = writeFloat(writer, mSecond))) return result;
  if (Failed(result = writeFloat(writer, mThird))) return result;
  return writer.WriteInt32(mReservedValue);
}

ResultCode BallJoint::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = Joint::ReadBody(reader);
  if (Failed(result)) return result;
  // Everything is read into locals first, so a record that breaks off partway leaves this class's
  // own fields as they were. The base class part has already been read by then.
  Vector3 referencePivot;
  Vector3 drivenPivot;
  Rotation relative;
  std::uint8_t flags = 0;
  Rotation referenceLimit;
  Rotation drivenLimit;
  float cone = 0.0f;
  float second = 0.0f;
  float third = 0.0f;
  std::int32_t reserved = 0;
  if (Failed(result = readFiniteVector(reader, &referencePivot))) return result;
  if (Failed(result = readFiniteVector(reader, &drivenPivot))) return result;
  if (Failed(result = readJointRotation(reader, &relative))) return result;
  if (Failed(result = reader.ReadByte(&flags))) return result;
  if (Failed(result = readJointRotation(reader, &referenceLimit))) return result;
  if (Failed(result = readJointRotation(reader, &drivenLimit))) return result;
  if (Failed(result = readFiniteFloat(reader, &cone))) return result;
  if (Failed(result = readFiniteFloat(reader, &second))) return result;
  if (Failed(result = readFiniteFloat(reader, &third))) return result;
  // Records before 1.0.814 lack the trailing integer. For them the reserved value stays 0 and the
  // reserved flag is taken as true whatever the byte says.
  const bool current = reader.IsVersionAtLeast(1, 0, 814);
  if (current && Failed(result = reader.ReadInt32(&reserved))) return result;
  mReferencePivot = referencePivot;
  mDrivenPivot = drivenPivot;
  mRelative.Assign(relative);
  mFollows = (flags & 1) != 0;
  mLimitsOn = (flags & 2) != 0;
  mReservedFlag = current ? (flags & 4) != 0 : true;
  mReservedValue = reserved;
  mReferenceLimit.Assign(referenceLimit);
  mDrivenLimit.Assign(drivenLimit);
  // The setters' ranges hold for stored angles too.
  mCone = std::clamp(cone, 0.0f, kTwoPi);
  mSecond = std::clamp(second, -kPi, kPi);
  mThird = std::clamp(third, -kPi, kPi);
  // The loaded rotation is not treated as freshly set, so a following joint measures its objects
  // again, while one that does not follow uses the stored value.
  mRotationSet = false;
  markBoxStale();
  return kOk;
}

}  // namespace kestrane
