/*
 * Joins a driven object to a reference object so that it turns about one shared axis. Each side
 * keeps a pose in its own object's frame: the positions mark the common pivot, the x axes the
 * hinge axis. Measure settles the angle, from the present placement or from a value just set, and
 * holds it to the limits; computeTargets turns that angle into the driven object's wanted pose.
 * Edits in scene terms change the reference pose first and then rederive the driven one, so the
 * present placement still fits. Properties, gizmo and record all work on these same fields.
 */
#include "behaviours/HingeJoint.h"

#include "world/Universe.h"
#include "render/HelperGeometry.h"
#include "render/Renderer.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "core/BinaryStream.h"
#include "core/CurveFunctions.h"
#include "core/MathConstants.h"

#include <algorithm>
#include <cmath>

namespace kestrane {

namespace {

// The cast is unchecked: the object must be a HingeJoint, which holds for entries reached through
// HingeJoint::findProperty.
HingeJoint& asHinge(ObjectBase& object) { return static_cast<HingeJoint&>(object); }

bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The angle is in radians. Multiplied on the right of a frame, the result turns that frame about
// its own x axis.
Rotation aboutX(float angle) {
  Rotation r;
  r.SetQuaternion(QuaternionFromAxisAngle({1.0f, 0.0f, 0.0f}, angle));
  return r;
}

// A pose position as a table entry (no scene frame: the accessors do that).
template <bool kReference>
constexpr PropertyDescriptor positionEntry(PropertyId id) {
  // kReference picks the pose at compile time, so one body serves both sides. A single NaN or
  // infinite component refuses the whole write.
  return {id, ValueType::kVector3, 0,
          [](ObjectBase& o, int, ValueVariant* out) {
            HingeJoint& h = asHinge(o);
            out->SetVector3(kReference ? h.referencePose().position : h.drivenPose().position);
            return kOk;
          },
          [](ObjectBase& o, int, const ValueVariant& v) {
            HingeJoint& h = asHinge(o);
            const Vector3 value = v.asVector3();
            if (!isFinite(value)) return kNothingDone;
            (kReference ? h.referencePose() : h.drivenPose()).position = value;
            h.markBoxStale();
            return kOk;
          }};
}

template <bool kReference>
constexpr PropertyDescriptor orientationEntry(PropertyId id) {
  // Setting one side does not rederive the other, so the placement computeTargets asks for can
  // change. SetSceneFrame is the edit that keeps the driven object where it is.
  return {id, ValueType::kRotation, 0,
          [](ObjectBase& o, int, ValueVariant* out) {
            HingeJoint& h = asHinge(o);
            out->SetRotation(kReference ? h.referencePose().rotation : h.drivenPose().rotation);
            return kOk;
          },
          [](ObjectBase& o, int, const ValueVariant& v) {
            HingeJoint& h = asHinge(o);
            (kReference ? h.referencePose() : h.drivenPose()).rotation.Assign(v.rotation());
            h.markBoxStale();
            return kOk;
          }};
}

// The x axis of a pose orientation; setting aligns it (zero is ignored).
template <bool kReference>
constexpr PropertyDescriptor axisEntry(PropertyId id) {
  return {id, ValueType::kVector3, 0,
          [](ObjectBase& o, int, ValueVariant* out) {
            HingeJoint& h = asHinge(o);
            out->SetVector3((kReference ? h.referencePose() : h.drivenPose()).rotation.GetXAxis());
            return kOk;
          },
          [](ObjectBase& o, int, const ValueVariant& v) {
            HingeJoint& h = asHinge(o);
            const Vector3 value = v.asVector3();
            if (value.IsZero() || !isFinite(value)) return kNothingDone;
            (kReference ? h.referencePose() : h.drivenPose()).rotation.AlignAxis(0, value);
            h.markBoxStale();
            return kOk;
          }};
}

}  // namespace

// Entries marked kPropertyComputed have no field of their own and are worked out from the
// reference pose. The pivot, frame and scene axis also need the reference object, so they answer
// kNothingDone until the joint is bound.
const PropertyDescriptor HingeJoint::kProperties[] = {
    positionEntry<true>(kPropertyHingeReferencePosition),
    orientationEntry<true>(kPropertyHingeReferenceOrientation),
    positionEntry<false>(kPropertyHingeDrivenPosition),
    orientationEntry<false>(kPropertyHingeDrivenOrientation),
    axisEntry<true>(kPropertyHingeAxis),
    axisEntry<false>(kPropertyHingeDrivenAxis),
    {kPropertyHingeFollows, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asHinge(o).follows());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asHinge(o).SetFollows(v.asBool());
       return kOk;
     }},
    {kPropertyHingeAngle, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asHinge(o).angle());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asHinge(o).SetAngle(v.asFloat());
       return kOk;
     }},
    {kPropertyHingeLimitsOn, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asHinge(o).limitsOn());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asHinge(o).setLimitsOn(v.asBool());
       return kOk;
     }},
    {kPropertyHingeLowerLimit, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asHinge(o).lowerLimit());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asHinge(o).SetLowerLimit(v.asFloat());
       return kOk;
     }},
    {kPropertyHingeUpperLimit, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asHinge(o).upperLimit());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asHinge(o).SetUpperLimit(v.asFloat());
       return kOk;
     }},
    {kPropertyHingeLimits, ValueType::kVector2, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetVector2({asHinge(o).lowerLimit(), asHinge(o).upperLimit()});
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       const Vector2 limits = v.asVector2();
       // Each limit goes through its own setter and their order is not enforced: a lower limit
       // above the upper one is kept, and DrawGizmo then adds a full turn to the end of the arc.
       asHinge(o).SetLowerLimit(limits.x);
       asHinge(o).SetUpperLimit(limits.y);
       return kOk;
     }},
    {kPropertyHingePivot, ValueType::kVector3, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       // Without a reference object GetGizmoPosition falls back to the raw pose position, which is
       // not a scene point, so an unbound joint reports nothing.
       if (!asHinge(o).isBound()) return kNothingDone;
       Vector3 p;
       asHinge(o).GetGizmoPosition(&p);
       out->SetVector3(p);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       if (!asHinge(o).isBound()) return kNothingDone;
       asHinge(o).SetScenePivot(v.asVector3());
       return kOk;
     }},
    {kPropertyHingeFrame, ValueType::kRotation, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       if (!asHinge(o).isBound()) return kNothingDone;
       Rotation r;
       asHinge(o).GetGizmoOrientation(&r);
       out->SetRotation(r);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       if (!asHinge(o).isBound()) return kNothingDone;
       asHinge(o).SetSceneFrame(v.rotation());
       return kOk;
     }},
    {kPropertyHingeSceneAxis, ValueType::kVector3, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       HingeJoint& h = asHinge(o);
       if (!h.isBound()) return kNothingDone;
       Vector3 axis;
       // An axis is a direction, so only the object's rotation is applied, not its position or
       // scale.
       h.GetReferenceTransform()->rotation().TransformVector(h.referencePose().rotation.GetXAxis(), &axis);
       out->SetVector3(axis);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       if (!asHinge(o).isBound()) return kNothingDone;
       asHinge(o).SetSceneAxis(v.asVector3());
       return kOk;
     }},
    {kPropertyHingeAxisPreset, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asHinge(o).axisPreset());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asHinge(o).SetAxisPreset(v.asInt());
       return kOk;
     }},
};

HingeJoint::HingeJoint() = default;

HingeJoint::~HingeJoint() = default;

bool HingeJoint::IsKindOf(ClassCode code) const { return code == kClassHingeJoint || Joint::IsKindOf(code); }

const PropertyDescriptor* HingeJoint::findProperty(PropertyId id) const {
  // The hinge's own entries come first, so an id known to both tables resolves here.
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return Joint::findProperty(id);
}

DisplayUnitCode HingeJoint::GetDisplayUnit(PropertyId id) const {
  switch (id) {
    case kPropertyHingeReferencePosition:
    case kPropertyHingeDrivenPosition:
    case kPropertyHingePivot:
      return 1;
    case kPropertyHingeReferenceOrientation:
    case kPropertyHingeDrivenOrientation:
    case kPropertyHingeFrame:
      return 9;
    default:
      return kDisplayUnitNone;
  }
}

bool HingeJoint::IsPropertyPrimary(PropertyId id) const {
  // The driven side counts as secondary: the scene edits rederive it from the reference side.
  return id != kPropertyHingeDrivenPosition && id != kPropertyHingeDrivenOrientation &&
         id != kPropertyHingeDrivenAxis;
}

PropertyId HingeJoint::boxPositionFor(PropertyId id) const {
  // Pairs each orientation with the position of the same frame; the axes and other ids have no
  // partner and answer 0.
  switch (id) {
    case kPropertyHingeReferenceOrientation:
      return kPropertyHingeReferencePosition;
    case kPropertyHingeDrivenOrientation:
      return kPropertyHingeDrivenPosition;
    case kPropertyHingeFrame:
      return kPropertyHingePivot;
    default:
      return 0;
  }
}

// --- typed accessors with the scene-frame qualifier ----------------------------------------

ResultCode HingeJoint::GetVector3(PropertyId id, int sub, Vector3* out) {
  // The table entries give pose values in the object's own frame. With the qualifier the value is
  // converted through the transform of the side it belongs to, so each pose must be paired with
  // its own object.
  if (sub == kSceneFrameQualifier) {
    if (id == kPropertyHingeReferencePosition) return getPoint(GetReferenceTransform(), mReferencePose.position, sub, out);
    if (id == kPropertyHingeDrivenPosition) return getPoint(GetDrivenTransform(), mDrivenPose.position, sub, out);
  }
  return Joint::GetVector3(id, sub, out);
}

// Scene-frame writes go straight into the pose without passing through Joint::SetVector3, hence
// the MarkChanged calls of their own.
ResultCode HingeJoint::SetVector3(PropertyId id, int sub, const Vector3& value) {
  if (sub == kSceneFrameQualifier) {
    if (id == kPropertyHingeReferencePosition) {
      MarkChanged();
      return setPoint(GetReferenceTransform(), value, sub, &mReferencePose.position);
    }
    if (id == kPropertyHingeDrivenPosition) {
      MarkChanged();
      return setPoint(GetDrivenTransform(), value, sub, &mDrivenPose.position);
    }
  }
  return Joint::SetVector3(id, sub, value);
}

ResultCode HingeJoint::GetRotation(PropertyId id, int sub, Rotation* out) {
  if (sub == kSceneFrameQualifier) {
    if (id == kPropertyHingeReferenceOrientation) {
      return getOrientation(GetReferenceTransform(), mReferencePose.rotation, sub, out);
    }
    if (id == kPropertyHingeDrivenOrientation) {
      return getOrientation(GetDrivenTransform(), mDrivenPose.rotation, sub, out);
    }
  }
  return Joint::GetRotation(id, sub, out);
}

ResultCode HingeJoint::SetRotation(PropertyId id, int sub, const Rotation& value) {
  if (sub == kSceneFrameQualifier) {
    if (id == kPropertyHingeReferenceOrientation) {
      MarkChanged();
      return setOrientation(GetReferenceTransform(), value, sub, &mReferencePose.rotation);
    }
    if (id == kPropertyHingeDrivenOrientation) {
      MarkChanged();
      return setOrientation(GetDrivenTransform(), value, sub, &mDrivenPose.rotation);
    }
  }
  return Joint::SetRotation(id, sub, value);
}

// --- operations ----------------------------------------------------------------------------

void HingeJoint::SetAngle(float angle) {
  // A NaN or infinite angle would spread through aboutX into the wanted placement, so the old
  // angle stays.
  if (!std::isfinite(angle)) return;
  // Only an angle within a half turn is fitted to the limits here; one beyond it, such as 4.0, is
  // stored as given.
  if (mLimitsOn && angle >= -kPi && angle <= kPi) angle = ToLimitSide(angle, mLower, mUpper);
  mAngle = angle;
  mAtLimit = false;
  // Makes the next Measure keep this value; otherwise a following joint would overwrite it with
  // the angle of objects that have not been moved yet.
  mAngleSet = true;
  markBoxStale();
}

void HingeJoint::SetFollows(bool on) {
  if (mFollows == on) return;
  mFollows = on;
  tellUniverse();
}

void HingeJoint::setLimitsOn(bool on) {
  // A real switch starts the limit test afresh; a leftover mAtLimit would make Measure hold an old
  // angle instead of choosing a limit.
  if (on != mLimitsOn) mAtLimit = false;
  mLimitsOn = on;
  markBoxStale();
}

void HingeJoint::SetLowerLimit(float value) {
  if (std::isnan(value)) return;
  // Infinity passes the NaN test and ends at a full turn: plus infinity becomes about 6.2832.
  value = std::clamp(value, -kTwoPi, kTwoPi);
  // While mAtLimit is set and the objects are out of range, Measure holds mAngle unchanged.
  // Without this reset the joint would stay at the old limit after the limit itself had moved.
  if (value != mLower) mAtLimit = false;
  mLower = value;
  markBoxStale();
}

void HingeJoint::SetUpperLimit(float value) {
  if (std::isnan(value)) return;
  value = std::clamp(value, -kTwoPi, kTwoPi);
  if (value != mUpper) mAtLimit = false;
  mUpper = value;
  markBoxStale();
}

void HingeJoint::SetScenePivot(const Vector3& point) {
  if (!isBound() || !isFinite(point)) return;
  // The reference position has to be stored first, because rederiveDrivenPosition maps it back to
  // the scene to find the matching point on the driven object.
  GetReferenceTransform()->ParentToLocalPoint(point, &mReferencePose.position);
  rederiveDrivenPosition();
  markBoxStale();
}

void HingeJoint::SetSceneFrame(const Rotation& frame) {
  if (!isBound()) return;
  Rotation inverse;
  inverse.SetInverse(GetReferenceTransform()->rotation());
  // Solves "reference rotation times pose equals frame" for the pose, hence the inverse on the
  // left.
  mReferencePose.rotation.SetProduct(inverse, frame);
  rederiveDrivenOrientation();
  markBoxStale();
}

void HingeJoint::SetSceneAxis(const Vector3& direction) {
  if (!isBound() || direction.IsZero() || !isFinite(direction)) return;
  Vector3 local;
  // The pose is relative to the reference object, so the scene direction is first turned back by
  // that object's rotation.
  GetReferenceTransform()->rotation().InverseTransformVector(direction, &local);
  mReferencePose.rotation.AlignAxis(0, local);
  rederiveDrivenOrientation();
  markBoxStale();
}

int HingeJoint::axisPreset() const { return axisPresetOf(mReferencePose.rotation.GetXAxis()); }

void HingeJoint::SetAxisPreset(int preset) {
  if (preset < 0 || preset > kAxisPresetOther) return;
  // The present axis already counts as "other", so asking for it again keeps the axis instead of
  // replacing it with a preset direction.
  if (preset == kAxisPresetOther && axisPreset() == kAxisPresetOther) return;
  SetSceneAxis(axisPresetDirection(preset));
}

// --- measuring and placing -------------------------------------------------------------------

void HingeJoint::Measure() {
  float v = mAngle;
  // A set angle counts for one measurement only: this branch clears the flag, and a following,
  // bound joint measures again on the next call.
  if (!mFollows || mAngleSet || !isBound()) {
    mAngleSet = false;
  } else {
    const Transform& r = *GetReferenceTransform();
    const Transform& d = *GetDrivenTransform();
    Rotation q;
    q.SetProduct(r.rotation(), mReferencePose.rotation);
    Rotation swing;
    pivotSwing(mReferencePose.position, r, mDrivenPose.position, d, &swing);
    Rotation placed;
    placed.SetProduct(d.rotation(), mDrivenPose.rotation);
    Rotation p;
    p.SetProduct(swing, placed);
    const Vector3 axis = q.GetXAxis();
    Rotation align;
    // The two frames need not share the axis exactly. Bringing the driven x axis onto the
    // reference one leaves only the turn about it, which is then read between the y axes: a driven
    // y along the reference z is a quarter turn.
    align.SetBetweenVectors(p.GetXAxis(), axis);
    p.PreMultiply(align);
    v = SignedAngleAbout(q.GetYAxis(), p.GetYAxis(), axis);
    if (!std::isfinite(v)) {
      v = mAngle;
    } else if (std::fabs(v - Wrap(mAngle)) < 0.0001f) {
      // Angles beyond a half turn and exact values survive the measurement.
      v = mAngle;
    } else {
      // A measured angle carries no count of whole turns, so without limits the last angle is
      // handed to Unwrap along with it.
      v = mLimitsOn ? ToLimitSide(v, mLower, mUpper) : Unwrap(v, mAngle);
    }
  }
  if (!mLimitsOn) {
    mAngle = v;
    return;
  }
  const float b = Wrap(v);
  const float c = Wrap(mLower);
  const float d = Wrap(mUpper);
  // A span of a full turn or more allows every angle and must be tested on the unwrapped limits: 0
  // and a full turn wrap to about the same angle, so the arc test alone would see hardly any
  // range.
  if (std::fabs(static_cast<double>(mUpper) - static_cast<double>(mLower)) >= kTwoPiDouble || InArc(b, c, d)) {
    mAngle = v;
    // Standing exactly on a limit already counts as resting there, so turning on outwards keeps
    // this limit even when the other one comes nearer.
    mAtLimit = v == mLower || v == mUpper;
    return;
  }
  if (!mAtLimit) {
    // The first angle out of range goes to the nearer limit, a tie to the upper one. With limits 0
    // and 1.5 and v at 2, the distances are 2 to the lower and 0.5 to the upper, so the angle
    // becomes 1.5.
    mAngle = std::fabs(AngleDifference(b, d)) > std::fabs(AngleDifference(b, c)) ? mLower : mUpper;
    mAtLimit = true;
    return;
  }
  // The joint already rests at a limit: v is dropped and the angle held until a measurement falls
  // inside the range or a setter clears mAtLimit.
  mAngle = std::clamp(mAngle, -kTwoPi, kTwoPi);
}

// Both objects must be bound, as the pointers are not tested. The orientation is chosen so that
// the driven pose's frame coincides with the reference pose's frame after its turn by mAngle; the
// position then brings the two pivot points together.
bool HingeJoint::computeTargets(Vector3* outPosition, Rotation* outOrientation) {
  const Transform& r = *GetReferenceTransform();
  const Transform& d = *GetDrivenTransform();
  outOrientation->SetProduct(r.rotation(), mReferencePose.rotation);
  outOrientation->PostMultiply(aboutX(mAngle));
  Rotation inverse;
  inverse.SetInverse(mDrivenPose.rotation);
  outOrientation->PostMultiply(inverse);
  Vector3 offset = mDrivenPose.position;
  // The stored position is unscaled, so the driven object's scale goes in before the rotation.
  // With a stored (1, 0, 0), a scale of 2, no rotation and the pivot at (5, 0, 0), the wanted
  // position is (3, 0, 0).
  offset.MultiplyComponents(d.GetScale());
  Vector3 turned;
  outOrientation->TransformVector(offset, &turned);
  r.MapPoint(mReferencePose.position, outPosition);
  outPosition->Subtract(turned);
  return true;
}

// Needs both objects bound. It stores the point of the driven object that lies at the pivot now,
// so moving the pivot does not by itself move the object.
void HingeJoint::rederiveDrivenPosition() {
  Vector3 pivot;
  GetReferenceTransform()->MapPoint(mReferencePose.position, &pivot);
  GetDrivenTransform()->ParentToLocalPoint(pivot, &mDrivenPose.position);
}

// Solves the orientation formula of computeTargets for the driven pose, taking the driven object's
// present rotation as the result. Because mAngle goes into it, an edited axis or frame keeps the
// current angle. Needs both objects bound.
void HingeJoint::rederiveDrivenOrientation() {
  Rotation inverse;
  inverse.SetInverse(GetDrivenTransform()->rotation());
  Rotation frame;
  frame.SetProduct(GetReferenceTransform()->rotation(), mReferencePose.rotation);
  frame.PostMultiply(aboutX(mAngle));
  mDrivenPose.rotation.SetProduct(inverse, frame);
}

void HingeJoint::reverseFields() {
  std::swap(mReferencePose, mDrivenPose);
  // Seen from the other object, the same turn has the opposite sign, so the limits are negated and
  // exchanged: -0.5 to 1 becomes -1 to 0.5. The copy is needed because mLower is overwritten
  // first.
  const float lower = mLower;
  mLower = -mUpper;
  mUpper = -lower;
  mAtLimit = false;
}

// --- constraint operations -----------------------------------------------------------------

void HingeJoint::GetGizmoPosition(Vector3* out) {
  if (const Transform* r = GetReferenceTransform()) {
    r->MapPoint(mReferencePose.position, out);
  } else {
    *out = mReferencePose.position;
  }
}

void HingeJoint::GetGizmoOrientation(Rotation* out) {
  if (const Transform* r = GetReferenceTransform()) {
    out->SetProduct(r->rotation(), mReferencePose.rotation);
  } else {
    out->Assign(mReferencePose.rotation);
  }
}

// Both freedoms are read from the driven side, so they describe the driven object as it is placed
// now. Without a driven object the values stay in the pose's own frame.
int HingeJoint::GetRotationFreedom(ValueVariant* out) {
  Vector3 axis = mDrivenPose.rotation.GetXAxis();
  if (const Transform* d = GetDrivenTransform()) d->TransformDirection(&axis);
  out->SetVector3(axis);
  return kFreedomOneAxis;
}

int HingeJoint::GetTranslationFreedom(ValueVariant* out) {
  Vector3 pivot = mDrivenPose.position;
  if (const Transform* d = GetDrivenTransform()) d->TransformPoint(&pivot);
  out->SetVector3(pivot);
  return kFreedomFixed;
}

Constraint* HingeJoint::CreateCopyFor(Transform* object) {
  Universe* world = universe();
  // The reference object is refused, since the copy would hinge it to itself.
  if (world == nullptr || object == nullptr || object == GetReferenceTransform()) return nullptr;
  TransformNode* node = world->FindOrCreateTransformNode(object, kJointEvaluationOrder, true);
  if (node == nullptr) return nullptr;
  ObjectBase* made = world->CreateNode(kClassHingeJoint);
  if (made == nullptr) return nullptr;
  auto* copy = static_cast<HingeJoint*>(made);
  // The fields are copied after SetObjects so that the source's values have the last word, and the
  // copy joins the world only once it is complete.
  copy->SetObjects(GetReferenceTransform(), object, node);
  copy->mReferencePose = mReferencePose;
  copy->mDrivenPose = mDrivenPose;
  copy->mAngle = mAngle;
  copy->mFollows = mFollows;
  copy->mLimitsOn = mLimitsOn;
  copy->mLower = mLower;
  copy->mUpper = mUpper;
  copy->setJointSwitch(jointSwitch());
  world->AddNode(copy, true);
  return copy;
}

void HingeJoint::RecomputeBoundingBox() {
  const float s = gizmoSize(0.3f);
  const float f = mLimitsOn ? 0.75f * s : 0.5f * s;
  const float h = jointSwitch() ? 0.1f * f : 1.1f * s;
  // Has to come before Set, because the base empties the box; it also clears the stale flag, which
  // is private to Constraint.
  Constraint::RecomputeBoundingBox();
  box().Set(-h, -f, -f, h, f, f);
}

void HingeJoint::DrawGizmo(RenderContext*, Renderer* renderer) {
  if (renderer == nullptr || !isBound()) return;
  const float s = gizmoSize(0.3f);
  Vector3 position;
  GetGizmoPosition(&position);
  Rotation frame;
  GetGizmoOrientation(&frame);
  Matrix4 matrix;
  matrix.Compose(position, frame, {1.0f, 1.0f, 1.0f});
  // Everything from here on is drawn in the gizmo frame, with x along the hinge axis. Each push
  // has its pop further down, so an early return in between would leave the matrix stack
  // unbalanced.
  renderer->PushMatrix();
  renderer->MultiplyMatrix(matrix);
  // 1. The axis with its arrow and the ring around it.
  if (!jointSwitch()) {
    renderer->SetColor(colorFor(kPropertyHingeSceneAxis, kJointNormalColor));
    DrawLineSegment(*renderer, {-1.1f * s, 0.0f, 0.0f}, {1.1f * s, 0.0f, 0.0f});
    renderer->PushMatrix();
    renderer->Translate(1.1f * s, 0.0f, 0.0f);
    // Turns +y onto +x, so that what is drawn along y points along the hinge axis.
    renderer->Rotate(-90.0f, 0.0f, 0.0f, 1.0f);
    renderer->Scale(0.5f, 1.0f, 0.5f);
    DrawWirePyramid(*renderer, 0.11f * s);
    renderer->PopMatrix();
    renderer->SetColor(kJointNormalColor);
    for (const float x : {-0.75f * s, 0.75f * s}) {
      renderer->PushMatrix();
      renderer->Translate(x, 0.0f, 0.0f);
      renderer->Rotate(90.0f, 0.0f, 1.0f, 0.0f);
      DrawCircle(*renderer, 0.25f * s, kGizmoCircleSegments);
      renderer->PopMatrix();
    }
    // Ten lines, 36 degrees apart, join the two circles into a cylinder of radius 0.25 * s.
    for (int i = 0; i < 10; ++i) {
      const float a = static_cast<float>(i) * kTwoPi / 10.0f;
      const float y = 0.25f * s * std::cos(a);
      const float z = 0.25f * s * std::sin(a);
      DrawLineSegment(*renderer, {-0.75f * s, y, z}, {0.75f * s, y, z});
    }
  }
  // 2. The zero-angle direction and the present one.
  const RgbaColor& valueColor = colorFor(kPropertyHingeAngle, kJointValueColor);
  renderer->SetColor(valueColor);
  DrawLineSegment(*renderer, {0.0f, 0.0f, 0.0f}, {0.0f, 0.5f * s, 0.0f});
  Rotation placed;
  placed.SetProduct(GetDrivenTransform()->rotation(), mDrivenPose.rotation);
  Vector3 present;
  // The gizmo frame is already on the matrix stack, so the scene direction must be turned back
  // into it. This line shows the object's real placement, whereas the arc further down shows
  // mAngle; the two can differ.
  frame.InverseTransformVector(placed.GetYAxis(), &present);
  DrawLineSegment(*renderer, {0.0f, 0.0f, 0.0f}, present.times(0.5f * s));
  // 3. and 4. Angles in the y-z plane, 0 along +y, rising towards +z.
  renderer->PushMatrix();
  // The rotation nearest the drawing acts first: x goes to -z and then to +y, while y stays and
  // then goes to +z. The lines below can therefore use plain (cos, sin, 0) points.
  renderer->Rotate(90.0f, 1.0f, 0.0f, 0.0f);
  renderer->Rotate(90.0f, 0.0f, 1.0f, 0.0f);
  if (mLimitsOn) {
    const float r = 0.75f * s;
    const bool bothMarked = IsPropertyMarked(kPropertyHingeLimits);
    renderer->SetColor(bothMarked || IsPropertyMarked(kPropertyHingeLowerLimit) ? kJointMarkedColor : kJointLimitColor);
    DrawLineSegment(*renderer, {0.0f, 0.0f, 0.0f}, {r * std::cos(mLower), r * std::sin(mLower), 0.0f});
    renderer->SetColor(bothMarked || IsPropertyMarked(kPropertyHingeUpperLimit) ? kJointMarkedColor : kJointLimitColor);
    DrawLineSegment(*renderer, {0.0f, 0.0f, 0.0f}, {r * std::cos(mUpper), r * std::sin(mUpper), 0.0f});
    renderer->SetColor(bothMarked ? kJointMarkedColor : kJointLimitColor);
    // Adding a full turn keeps the arc rising when the lower limit is the greater: 3 to -3 is
    // drawn as 3 to about 3.2832, the short way through the half turn, not back across zero.
    DrawArc(*renderer, r, mLower, mLower > mUpper ? mUpper + kTwoPi : mUpper, 0);
  }
  if (isActive()) {
    renderer->SetColor(valueColor);
    // The stored angle may cover several turns; one full turn is the most the arc shows, so 10 is
    // drawn as about 6.2832.
    DrawArc(*renderer, 0.5f * s, 0.0f, std::clamp(mAngle, -kTwoPi, kTwoPi), 0);
  }
  renderer->PopMatrix();
  renderer->PopMatrix();
}

// --- record --------------------------------------------------------------------------------

ResultCode HingeJoint::WriteBody(BinaryStreamWriter& writer) {
  // The order of these writes is the record format, and ReadBody has to take the fields in the
  // same order.
  ResultCode result = Joint::WriteBody(writer);
  if (Failed(result)) return result;
  result = mReferencePose.Write(writer);
  if (Failed(result)) return result;
  result = mDrivenPose.Write(writer);
  if (Failed(result)) return result;
  result = writeFloat(writer, mAngle);
  if (Failed(result)) return result;
  result = writer.WriteBool(mFollows);
  if (Failed(result)) return result;
  result = writer.WriteBool(mLimitsOn);
  if (Failed(result)) return result;
  result = writeFloat(writer, mLower);
  if (Failed(result)) return result;
  return writeFloat(writer, mUpper);
}

ResultCode HingeJoint::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = Joint::ReadBody(reader);
  if (Failed(result)) return result;
  // Values are gathered in locals so that a failure midway leaves the hinge's own fields
  // unchanged; the part of Joint has already been read by then.
  Pose reference;
  Pose driven;
  float angle = 0.0f;
  bool follows = false;
  bool limitsOn = false;
  float lower = 0.0f;
  float upper = 0.0f;
  if (Failed(result = readFiniteVector(reader, &reference.position))) return result;
  if (Failed(result = readJointRotation(reader, &reference.rotation))) return result;
  if (Failed(result = readFiniteVector(reader, &driven.position))) return result;
  if (Failed(result = readJointRotation(reader, &driven.rotation))) return result;
  if (Failed(result = readFiniteFloat(reader, &angle))) return result;
  if (!reader.IsVersionAtLeast(1, 0, 814)) {
    // Older records hold one more integer here. It has to be consumed, or the flags and limits
    // after it would be read from the wrong bytes.
    std::int32_t dropped = 0;
    if (Failed(result = reader.ReadInt32(&dropped))) return result;
  }
  if (Failed(result = reader.ReadBool(&follows))) return result;
  if (Failed(result = reader.ReadBool(&limitsOn))) return result;
  if (Failed(result = readFiniteFloat(reader, &lower))) return result;
  if (Failed(result = readFiniteFloat(reader, &upper))) return result;
  mReferencePose = reference;
  mDrivenPose = driven;
  mAngle = angle;
  mFollows = follows;
  mLimitsOn = limitsOn;
  // The setters' range holds for stored limits too.
  mLower = std::clamp(lower, -kTwoPi, kTwoPi);
  mUpper = std::clamp(upper, -kTwoPi, kTwoPi);
  // A loaded angle is not held the way one from SetAngle is: a following joint replaces it by
  // measuring as soon as it is bound.
  mAngleSet = false;
  mAtLimit = false;
  markBoxStale();
  return kOk;
}

}  // namespace kestrane
