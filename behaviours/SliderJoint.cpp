/*
 * Holds a driven transform on a rail, the X axis of a frame attached to a reference transform.
 * Each side has a pose in its own local space, and mDistance is how far along the rail the driven
 * pose sits from the reference pose. Measure reads that distance back from the scene;
 * computeTargets turns poses and distance into the driven object's position and orientation.
 * Scene-space edits of pivot, frame or rail change the reference pose and then rederive the driven
 * pose, so the object stays where it is.
 */
#include "behaviours/SliderJoint.h"

#include "world/Universe.h"
#include "render/HelperGeometry.h"
#include "render/Renderer.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "core/BinaryStream.h"

#include <algorithm>
#include <cmath>

namespace kestrane {

namespace {

SliderJoint& asSlider(ObjectBase& object) { return static_cast<SliderJoint&>(object); }

// Guards the setters: one NaN or infinity stored in a pose would spread into each target computed
// from it.
bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// One template serves both sides: true selects the reference pose, false the driven one. The
// values are local to that side's transform, so no binding is needed to read or write them.
template <bool kReference>
constexpr PropertyDescriptor positionEntry(PropertyId id) {
  return {id, ValueType::kVector3, 0,
          [](ObjectBase& o, int, ValueVariant* out) {
            SliderJoint& j = asSlider(o);
            out->SetVector3(kReference ? j.referencePose().position : j.drivenPose().position);
            return kOk;
          },
          [](ObjectBase& o, int, const ValueVariant& v) {
            SliderJoint& j = asSlider(o);
            const Vector3 value = v.asVector3();
            // A value that is not finite is refused and the old position stays.
            if (!isFinite(value)) return kNothingDone;
            (kReference ? j.referencePose() : j.drivenPose()).position = value;
            // The gizmo box depends on these fields, so a direct write has to mark it stale, as
            // the setters do.
            j.markBoxStale();
            return kOk;
          }};
}

template <bool kReference>
constexpr PropertyDescriptor orientationEntry(PropertyId id) {
  return {id, ValueType::kRotation, 0,
          [](ObjectBase& o, int, ValueVariant* out) {
            SliderJoint& j = asSlider(o);
            out->SetRotation(kReference ? j.referencePose().rotation : j.drivenPose().rotation);
            return kOk;
          },
          [](ObjectBase& o, int, const ValueVariant& v) {
            SliderJoint& j = asSlider(o);
            (kReference ? j.referencePose() : j.drivenPose()).rotation.Assign(v.rotation());
            j.markBoxStale();
            return kOk;
          }};
}

}  // namespace

const PropertyDescriptor SliderJoint::kProperties[] = {
    positionEntry<false>(kPropertySliderDrivenPosition),
    positionEntry<true>(kPropertySliderReferencePosition),
    orientationEntry<false>(kPropertySliderDrivenOrientation),
    orientationEntry<true>(kPropertySliderReferenceOrientation),
    {kPropertySliderFollows, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asSlider(o).follows());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSlider(o).SetFollows(v.asBool());
       return kOk;
     }},
    {kPropertySliderDistance, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asSlider(o).distance());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSlider(o).SetDistance(v.asFloat());
       return kOk;
     }},
    {kPropertySliderLimitsOn, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asSlider(o).limitsOn());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSlider(o).SetLimitsOn(v.asBool());
       return kOk;
     }},
    {kPropertySliderMinimum, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asSlider(o).minimum());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSlider(o).SetMinimum(v.asFloat());
       return kOk;
     }},
    {kPropertySliderMaximum, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asSlider(o).maximum());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSlider(o).SetMaximum(v.asFloat());
       return kOk;
     }},
    {kPropertySliderRange, ValueType::kVector2, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetVector2({asSlider(o).minimum(), asSlider(o).maximum()});
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       const Vector2 range = v.asVector2();
       asSlider(o).SetMinimum(range.x);
       asSlider(o).SetMaximum(range.y);
       return kOk;
     }},
    {kPropertySliderPivot, ValueType::kVector3, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       // Scene values need both transforms. Unbound, GetGizmoPosition would hand back the local
       // position, which must not pass for a scene point, so the property answers kNothingDone
       // instead.
       if (!asSlider(o).isBound()) return kNothingDone;
       Vector3 p;
       asSlider(o).GetGizmoPosition(&p);
       out->SetVector3(p);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       if (!asSlider(o).isBound()) return kNothingDone;
       asSlider(o).SetScenePivot(v.asVector3());
       return kOk;
     }},
    {kPropertySliderFrame, ValueType::kRotation, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       if (!asSlider(o).isBound()) return kNothingDone;
       Rotation r;
       asSlider(o).GetGizmoOrientation(&r);
       out->SetRotation(r);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       if (!asSlider(o).isBound()) return kNothingDone;
       asSlider(o).SetSceneFrame(v.rotation());
       return kOk;
     }},
    {kPropertySliderSceneRail, ValueType::kVector3, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       if (!asSlider(o).isBound()) return kNothingDone;
       Vector3 rail;
       asSlider(o).GetSceneRail(&rail);
       out->SetVector3(rail);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // SetSceneRail would silently ignore an unbound joint; testing here lets the caller learn
       // that nothing was done.
       if (!asSlider(o).isBound()) return kNothingDone;
       asSlider(o).SetSceneRail(v.asVector3());
       return kOk;
     }},
    {kPropertySliderAxisPreset, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asSlider(o).axisPreset());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSlider(o).SetAxisPreset(v.asInt());
       return kOk;
     }},
};

SliderJoint::SliderJoint() = default;

SliderJoint::~SliderJoint() = default;

bool SliderJoint::IsKindOf(ClassCode code) const { return code == kClassSliderJoint || Joint::IsKindOf(code); }

// The joint's own table is searched first, so its entry wins over a base entry with the same id.
const PropertyDescriptor* SliderJoint::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return Joint::findProperty(id);
}

DisplayUnitCode SliderJoint::GetDisplayUnit(PropertyId id) const {
  switch (id) {
    case kPropertySliderDrivenPosition:
    case kPropertySliderReferencePosition:
    case kPropertySliderPivot:
      return 1;
    case kPropertySliderDrivenOrientation:
    case kPropertySliderReferenceOrientation:
    case kPropertySliderFrame:
      return 9;
    default:
      return kDisplayUnitNone;
  }
}

// The driven pose is the side that scene edits rederive from the reference pose, which leaves it
// out of the primary properties.
bool SliderJoint::IsPropertyPrimary(PropertyId id) const {
  return id != kPropertySliderDrivenPosition && id != kPropertySliderDrivenOrientation;
}

// Pairs each orientation with the position that belongs to the same frame; 0 means the property
// has no such partner.
PropertyId SliderJoint::boxPositionFor(PropertyId id) const {
  switch (id) {
    case kPropertySliderDrivenOrientation:
      return kPropertySliderDrivenPosition;
    case kPropertySliderReferenceOrientation:
      return kPropertySliderReferencePosition;
    case kPropertySliderFrame:
      return kPropertySliderPivot;
    default:
      return 0;
  }
}

// --- typed accessors with the scene-frame qualifier ----------------------------------------

ResultCode SliderJoint::GetVector3(PropertyId id, int sub, Vector3* out) {
  // Only with this qualifier is the local pose converted through its side's transform. Other
  // qualifiers and ids go to the base class, which also handles the plain local values.
  if (sub == kSceneFrameQualifier) {
    if (id == kPropertySliderDrivenPosition) return getPoint(GetDrivenTransform(), mDrivenPose.position, sub, out);
    if (id == kPropertySliderReferencePosition) {
      return getPoint(GetReferenceTransform(), mReferencePose.position, sub, out);
    }
  }
  return Joint::GetVector3(id, sub, out);
}

ResultCode SliderJoint::SetVector3(PropertyId id, int sub, const Vector3& value) {
  if (sub == kSceneFrameQualifier) {
    if (id == kPropertySliderDrivenPosition) {
      // The change is marked before the pose is overwritten; the same order holds for the
      // reference side and for SetRotation.
      MarkChanged();
      return setPoint(GetDrivenTransform(), value, sub, &mDrivenPose.position);
    }
    if (id == kPropertySliderReferencePosition) {
      MarkChanged();
      return setPoint(GetReferenceTransform(), value, sub, &mReferencePose.position);
    }
  }
  return Joint::SetVector3(id, sub, value);
}

ResultCode SliderJoint::GetRotation(PropertyId id, int sub, Rotation* out) {
  if (sub == kSceneFrameQualifier) {
    if (id == kPropertySliderDrivenOrientation) {
      return getOrientation(GetDrivenTransform(), mDrivenPose.rotation, sub, out);
    }
    if (id == kPropertySliderReferenceOrientation) {
      return getOrientation(GetReferenceTransform(), mReferencePose.rotation, sub, out);
    }
  }
  return Joint::GetRotation(id, sub, out);
}

ResultCode SliderJoint::SetRotation(PropertyId id, int sub, const Rotation& value) {
  if (sub == kSceneFrameQualifier) {
    if (id == kPropertySliderDrivenOrientation) {
      MarkChanged();
      return setOrientation(GetDrivenTransform(), value, sub, &mDrivenPose.rotation);
    }
    if (id == kPropertySliderReferenceOrientation) {
      MarkChanged();
      return setOrientation(GetReferenceTransform(), value, sub, &mReferencePose.rotation);
    }
  }
  return Joint::SetRotation(id, sub, value);
}

// --- operations ----------------------------------------------------------------------------

void SliderJoint::clampDistance() {
  // The setters keep mMinimum <= mMaximum, so the order of the two tests does not matter. With a
  // range of 0 to 2, a distance of 3 becomes 2 and -1 becomes 0.
  if (mDistance < mMinimum) mDistance = mMinimum;
  if (mDistance > mMaximum) mDistance = mMaximum;
}

void SliderJoint::SetDistance(float distance) {
  if (!std::isfinite(distance)) return;
  mDistance = distance;
  if (mLimitsOn) clampDistance();
  // Makes the next Measure keep this value; otherwise it would be overwritten by the distance the
  // objects still have in the scene.
  mDistanceSet = true;
  markBoxStale();
}

void SliderJoint::SetFollows(bool on) {
  // The universe is told only of a real change, so setting the same value again costs nothing.
  if (mFollows == on) return;
  mFollows = on;
  tellUniverse();
}

void SliderJoint::SetLimitsOn(bool on) {
  // Turning limits on pulls the distance into the range at once. Turning them off leaves the
  // distance and the stored range as they are.
  if (on) clampDistance();
  mLimitsOn = on;
  markBoxStale();
}

void SliderJoint::SetMinimum(float value) {
  if (!std::isfinite(value)) return;
  // A minimum above the maximum stops at the maximum rather than pushing it: with a maximum of 2,
  // asking for 5 gives 2. SetMaximum mirrors this, so the range can shrink to a point but not turn
  // inside out.
  mMinimum = value < mMaximum ? value : mMaximum;
  if (mLimitsOn) clampDistance();
  markBoxStale();
}

void SliderJoint::SetMaximum(float value) {
  if (!std::isfinite(value)) return;
  mMaximum = value > mMinimum ? value : mMinimum;
  if (mLimitsOn) clampDistance();
  markBoxStale();
}

void SliderJoint::GetSceneRail(Vector3* out) const {
  *out = mReferencePose.rotation.GetXAxis();
  // Rotation only: the rail is a direction, so the reference's position and scale play no part.
  // Unbound, the result stays in the reference pose's local space.
  if (const Transform* r = GetReferenceTransform()) r->rotation().TransformVectorInPlace(out);
}

void SliderJoint::SetScenePivot(const Vector3& point) {
  if (!isBound() || !isFinite(point)) return;
  // The scene point is stored in the reference's local space, so the pivot moves with the
  // reference from now on. The driven position must be rederived afterwards, or computeTargets
  // would shift the object by the pivot's move.
  GetReferenceTransform()->ParentToLocalPoint(point, &mReferencePose.position);
  rederiveDrivenPosition();
  markBoxStale();
}

void SliderJoint::SetSceneFrame(const Rotation& frame) {
  if (!isBound()) return;
  Rotation inverse;
  inverse.SetInverse(GetReferenceTransform()->rotation());
  // GetGizmoOrientation multiplies the reference's rotation by the pose rotation; applying the
  // inverse on the left makes that product equal the requested frame.
  mReferencePose.rotation.SetProduct(inverse, frame);
  // Both calls read the new reference pose, so they must follow the write above. The position
  // needs redoing too, because a turned frame carries the point at mDistance to another place.
  rederiveDrivenOrientation();
  rederiveDrivenPosition();
  markBoxStale();
}

void SliderJoint::SetSceneRail(const Vector3& direction) {
  // A zero vector has no direction to align to, so it is ignored along with values that are not
  // finite.
  if (!isBound() || direction.IsZero() || !isFinite(direction)) return;
  Vector3 local;
  GetReferenceTransform()->rotation().InverseTransformVector(direction, &local);
  // Axis 0 is X, the rail. The whole frame turns with it, which is why the driven orientation is
  // rederived as well as the position.
  mReferencePose.rotation.AlignAxis(0, local);
  rederiveDrivenOrientation();
  rederiveDrivenPosition();
  markBoxStale();
}

int SliderJoint::axisPreset() const { return axisPresetOf(mReferencePose.rotation.GetXAxis()); }

void SliderJoint::SetAxisPreset(int preset) {
  if (preset < 0 || preset > kAxisPresetOther) return;
  // "Other" names no direction of its own, so picking it while the rail already counts as other
  // leaves the rail alone.
  if (preset == kAxisPresetOther && axisPreset() == kAxisPresetOther) return;
  SetSceneRail(axisPresetDirection(preset));
}

// --- measuring and placing -------------------------------------------------------------------

void SliderJoint::Measure() {
  // A distance that was just set survives exactly one call: the flag is cleared here, and the next
  // call measures again. With following off the stored distance is kept, and unbound there is
  // nothing to measure.
  if (!mFollows || mDistanceSet || !isBound()) {
    mDistanceSet = false;
    return;
  }
  Vector3 a;
  GetDrivenTransform()->MapPoint(mDrivenPose.position, &a);
  Vector3 b;
  GetReferenceTransform()->MapPoint(mReferencePose.position, &b);
  Vector3 rail;
  GetSceneRail(&rail);
  // Projects the gap between the two pose points onto the rail, so any sideways offset is dropped.
  // With the rail along x, a = (4, 2, 0) and b = (1, 0, 0), the gap is (3, 2, 0) and the distance
  // 3.
  const float distance = rail.dot(a.minus(b));
  if (!std::isfinite(distance)) return;
  mDistance = distance;
  // std::clamp requires its lower bound not to exceed the upper one, which the std::max ensures. A
  // measured 3 in a range of 0 to 2 is stored as 2.
  if (mLimitsOn) mDistance = std::clamp(mDistance, mMinimum, std::max(mMinimum, mMaximum));
}

// Solves for the driven transform that puts its pose on the rail. Both transforms are dereferenced
// without a test, so the joint must be bound.
bool SliderJoint::computeTargets(Vector3* outPosition, Rotation* outOrientation) {
  const Transform& r = *GetReferenceTransform();
  const Transform& d = *GetDrivenTransform();
  Rotation frame;
  frame.SetProduct(r.rotation(), mReferencePose.rotation);
  Rotation inverse;
  inverse.SetInverse(mDrivenPose.rotation);
  // The driven object's rotation times its pose rotation has to equal the joint frame; multiplying
  // by the inverse pose rotation on the right solves that for the object. It comes before the
  // position, which uses it.
  outOrientation->SetProduct(frame, inverse);
  r.MapPoint(mReferencePose.position, outPosition);
  outPosition->Add(frame.GetXAxis().times(mDistance));
  // The position is the rail point less the driven pose's offset, scaled and then turned as the
  // object itself will be. Unrotated, with pivot x = 1, distance 3, offset x = 0.5 and scale 2,
  // the object lands at 1 + 3 - 1 = 3.
  Vector3 offset = mDrivenPose.position;
  offset.MultiplyComponents(d.GetScale());
  Vector3 turned;
  outOrientation->TransformVector(offset, &turned);
  outPosition->Subtract(turned);
  return true;
}

// Expresses the rail point at mDistance in the driven object's local space. This is computeTargets
// run backwards for the position, so the present placement satisfies the edited joint.
void SliderJoint::rederiveDrivenPosition() {
  Vector3 pivot;
  GetReferenceTransform()->MapPoint(mReferencePose.position, &pivot);
  Vector3 rail;
  GetSceneRail(&rail);
  pivot.Add(rail.times(mDistance));
  GetDrivenTransform()->ParentToLocalPoint(pivot, &mDrivenPose.position);
}

// Sets the pose rotation so that the driven object's present rotation times it equals the joint
// frame, the relation computeTargets solves the other way round.
void SliderJoint::rederiveDrivenOrientation() {
  Rotation inverse;
  inverse.SetInverse(GetDrivenTransform()->rotation());
  Rotation frame;
  frame.SetProduct(GetReferenceTransform()->rotation(), mReferencePose.rotation);
  mDrivenPose.rotation.SetProduct(inverse, frame);
}

void SliderJoint::reverseFields() { std::swap(mReferencePose, mDrivenPose); }

// --- constraint operations -----------------------------------------------------------------

void SliderJoint::GetGizmoPosition(Vector3* out) {
  if (const Transform* r = GetReferenceTransform()) {
    r->MapPoint(mReferencePose.position, out);
  } else {
    *out = mReferencePose.position;
  }
}

void SliderJoint::GetGizmoOrientation(Rotation* out) {
  if (const Transform* r = GetReferenceTransform()) {
    out->SetProduct(r->rotation(), mReferencePose.rotation);
  } else {
    out->Assign(mReferencePose.rotation);
  }
}

// Rotation is fixed whether or not the joint follows; the frame is handed out for the caller's
// use.
int SliderJoint::GetRotationFreedom(ValueVariant* out) {
  Rotation frame;
  GetGizmoOrientation(&frame);
  out->SetRotation(frame);
  return kFreedomFixed;
}

// The meaning of the result depends on the return value: a rail direction for one free axis, the
// pivot point when fixed. The rail is taken from the driven side, which agrees with the reference
// side once the object sits at its computed orientation.
int SliderJoint::GetTranslationFreedom(ValueVariant* out) {
  if (mFollows) {
    Vector3 rail = mDrivenPose.rotation.GetXAxis();
    if (const Transform* d = GetDrivenTransform()) d->rotation().TransformVectorInPlace(&rail);
    out->SetVector3(rail);
    return kFreedomOneAxis;
  }
  Vector3 pivot;
  GetGizmoPosition(&pivot);
  out->SetVector3(pivot);
  return kFreedomFixed;
}

Constraint* SliderJoint::CreateCopyFor(Transform* object) {
  Universe* world = universe();
  // The reference cannot be driven by its own joint, so it is refused as the object of the copy.
  if (world == nullptr || object == nullptr || object == GetReferenceTransform()) return nullptr;
  TransformNode* node = world->FindOrCreateTransformNode(object, kJointEvaluationOrder, true);
  if (node == nullptr) return nullptr;
  ObjectBase* made = world->CreateNode(kClassSliderJoint);
  if (made == nullptr) return nullptr;
  auto* copy = static_cast<SliderJoint*>(made);
  // The objects are set before the fields are copied, so the copied poses and range have the last
  // word. AddNode comes last, when the joint is complete.
  copy->SetObjects(GetReferenceTransform(), object, node);
  copy->mReferencePose = mReferencePose;
  copy->mDrivenPose = mDrivenPose;
  copy->mDistance = mDistance;
  copy->mFollows = mFollows;
  copy->mLimitsOn = mLimitsOn;
  copy->mMinimum = mMinimum;
  copy->mMaximum = mMaximum;
  copy->setJointSwitch(jointSwitch());
  world->AddNode(copy, true);
  return copy;
}

void SliderJoint::RecomputeBoundingBox() {
  const float s = gizmoSize(0.3f);
  // The margin of 0.05 * s holds the end slabs DrawGizmo adds outside the range. With s = 1,
  // limits 0 to 2 give -0.05 to 2.05; without limits, a distance of 1 gives -2 to 4.
  const float lo = mLimitsOn ? mMinimum - 0.05f * s : mDistance - 3.0f * s;
  const float hi = mLimitsOn ? mMaximum + 0.05f * s : mDistance + 3.0f * s;
  Constraint::RecomputeBoundingBox();
  box().Set(lo, -0.5f * s, -0.5f * s, hi, 0.5f * s, 0.5f * s);
}

void SliderJoint::DrawGizmo(RenderContext*, Renderer* renderer) {
  if (renderer == nullptr || !isBound()) return;
  const float s = gizmoSize(0.3f);
  Vector3 position;
  GetGizmoPosition(&position);
  Rotation frame;
  GetGizmoOrientation(&frame);
  Matrix4 matrix;
  // Unit scale keeps the gizmo independent of the reference object's scale; inside this matrix x
  // runs along the rail and the pivot is the origin.
  matrix.Compose(position, frame, {1.0f, 1.0f, 1.0f});
  renderer->PushMatrix();
  renderer->MultiplyMatrix(matrix);
  const float lo = mLimitsOn ? mMinimum : mDistance - 3.0f * s;
  const float hi = mLimitsOn ? mMaximum : mDistance + 3.0f * s;
  const float e = 0.5f * s;
  // 1. The rail: its four long edges with limits on, else the whole box.
  renderer->SetColor(colorFor(kPropertySliderSceneRail, kJointNormalColor));
  if (mLimitsOn) {
    for (const float y : {-e, e}) {
      for (const float z : {-e, e}) DrawLineSegment(*renderer, {lo, y, z}, {hi, y, z});
    }
  } else {
    renderer->PushMatrix();
    // Without limits the midpoint equals mDistance, so the drawn rail is centred on the present
    // distance and moves with it.
    renderer->Translate(0.5f * (lo + hi), 0.0f, 0.0f);
    renderer->Scale(hi - lo, s, s);
    DrawWireCube(*renderer, 1.0f);
    renderer->PopMatrix();
  }
  // 2. The present distance: a square across the rail with its diagonals.
  if (isActive()) {
    renderer->SetColor(colorFor(kPropertySliderDistance, kJointValueColor));
    const float d = mDistance;
    renderer->BeginLineLoop();
    renderer->Vertex(d, -e, -e);
    renderer->Vertex(d, e, -e);
    renderer->Vertex(d, e, e);
    renderer->Vertex(d, -e, e);
    renderer->End();
    DrawLineSegment(*renderer, {d, -e, -e}, {d, e, e});
    DrawLineSegment(*renderer, {d, e, -e}, {d, -e, e});
  }
  // 3. The slabs at the ends of the range.
  if (mLimitsOn) {
    // Marking the range property highlights both slabs, while marking a single limit highlights
    // just its own.
    const bool rangeMarked = IsPropertyMarked(kPropertySliderRange);
    // Each centre lies half a slab thickness outside its limit, so the slab's inner face sits
    // exactly on the limit.
    const float ends[2] = {mMinimum - 0.025f * s, mMaximum + 0.025f * s};
    const PropertyId ids[2] = {kPropertySliderMinimum, kPropertySliderMaximum};
    for (int i = 0; i < 2; ++i) {
      renderer->SetColor(rangeMarked || IsPropertyMarked(ids[i]) ? kJointMarkedColor : kJointLimitColor);
      renderer->PushMatrix();
      renderer->Translate(ends[i], 0.0f, 0.0f);
      renderer->Scale(0.05f * s, s, s);
      DrawWireCube(*renderer, 1.0f);
      renderer->PopMatrix();
    }
  }
  renderer->PopMatrix();
}

// --- record --------------------------------------------------------------------------------

ResultCode SliderJoint::WriteBody(BinaryStreamWriter& writer) {
  // The field order is the record format and must stay in step with ReadBody. mDistanceSet is not
  // stored, as it only matters until the next Measure.
  ResultCode result = Joint::WriteBody(writer);
  if (Failed(result)) return result;
  if (Failed(result = mReferencePose.Write(writer))) return result;
  if (Failed(result = mDrivenPose.Write(writer))) return result;
  if (Failed(result = writeFloat(writer, mDistance))) return result;
  if (Failed(result = writer.WriteBool(mFollows))) return result;
  if (Failed(result = writer.WriteBool(mLimitsOn))) return result;
  if (Failed(result = writeFloat(writer, mMinimum))) return result;
  return writeFloat(writer, mMaximum);
}

ResultCode SliderJoint::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = Joint::ReadBody(reader);
  if (Failed(result)) return result;
  // Everything is read into locals first, so a failure partway leaves this class's own fields as
  // they were; the base part has already been read by then.
  Pose reference;
  Pose driven;
  float distance = 0.0f;
  bool follows = false;
  bool limitsOn = false;
  float minimum = 0.0f;
  float maximum = 0.0f;
  if (Failed(result = readFiniteVector(reader, &reference.position))) return result;
  if (Failed(result = readJointRotation(reader, &reference.rotation))) return result;
  if (Failed(result = readFiniteVector(reader, &driven.position))) return result;
  if (Failed(result = readJointRotation(reader, &driven.rotation))) return result;
  if (Failed(result = readFiniteFloat(reader, &distance))) return result;
  // Records before version 1.0.814 carry one more integer here. It is read and discarded so that
  // the fields after it line up.
  if (!reader.IsVersionAtLeast(1, 0, 814)) {
    std::int32_t dropped = 0;
    if (Failed(result = reader.ReadInt32(&dropped))) return result;
  }
  if (Failed(result = reader.ReadBool(&follows))) return result;
  if (Failed(result = reader.ReadBool(&limitsOn))) return result;
  if (Failed(result = readFiniteFloat(reader, &minimum))) return result;
  if (Failed(result = readFiniteFloat(reader, &maximum))) return result;
  mReferencePose = reference;
  mDrivenPose = driven;
  mFollows = follows;
  mLimitsOn = limitsOn;
  // The setters' rules hold for a stored range and distance too.
  mMinimum = minimum < maximum ? minimum : maximum;
  mMaximum = maximum;
  // Assigned directly, since SetDistance would raise mDistanceSet. The clamp has to wait until the
  // new range is in place.
  mDistance = distance;
  if (mLimitsOn) clampDistance();
  // Cleared so that a bound, following joint takes its distance from the scene at the next
  // Measure.
  mDistanceSet = false;
  markBoxStale();
  return kOk;
}

}  // namespace kestrane
