/*
 * Keeps a viewing volume and derives from it the matrices, pixel mappings, culling tests and
 * frustum drawing. Setters of the volume clamp their input, update the dependent values and call
 * projectionChanged, which marks the cached results stale. The matrix getters then rebuild on
 * demand: aspect from the viewport first, projection next, combined matrices last, the latter also
 * comparing the transform's change counter. Reading a record stores the raw values and brings them
 * within limits together, because the setters' clamps depend on one another.
 */
#include "scene/Camera.h"

#include "core/BinaryStream.h"
#include "core/Plane.h"
#include "core/Vector3.h"
#include "render/HelperGeometry.h"
#include "scene/Transform.h"
#include "world/Universe.h"

#include <cmath>

namespace kestrane {

namespace {

constexpr float kDegree = 0.017453292f;

// The tangents of half a degree and of 85 degrees bound the perspective
// view height (field of view 1 to 170 degrees).
float tanHalfDegree() {
  // Computed once at the first call, about 0.00873. With the 85 degree tangent of about 11.43, a
  // near distance of 1 allows perspective view heights from about 0.0175 to 22.86.
  static const float value = std::tan(0.5f * kDegree);
  return value;
}

float tan85Degrees() {
  static const float value = std::tan(85.0f * kDegree);
  return value;
}

// Stored render modes by property value, and back.
constexpr int kStoredModeOfProperty[Camera::kRenderModeCount] = {2, 3, 4, 1, 0, 5, 6};
// The two tables are inverse permutations: property value 0 is stored as mode 2, and stored mode 2
// reads back as 0. A change in one needs the matching change in the other.
constexpr int kPropertyOfStoredMode[Camera::kRenderModeCount] = {4, 3, 0, 1, 2, 5, 6};

// Adds in unsigned arithmetic, because signed overflow is undefined; 2147483647 wraps to the
// smallest negative value.
std::int32_t nextCounter(std::int32_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + 1u);
}

int clampedInt(int value, int min, int max) { return value < min ? min : (value > max ? max : value); }

Camera& asCamera(ObjectBase& object) { return static_cast<Camera&>(object); }

// kOk says that the setter was called, not that the value was taken over: the setters clamp, and
// they ignore numbers that are not finite.
ResultCode setFloatWith(ObjectBase& object, void (Camera::*setter)(float), const ValueVariant& value) {
  (asCamera(object).*setter)(value.asFloat());
  return kOk;
}

ResultCode getFloat(float value, ValueVariant* out) {
  out->setFloat(value);
  return kOk;
}

// glOrtho and glFrustum in column order, and their closed-form inverses.
void setOrthographicMatrix(float l, float r, float b, float t, float n, float f, Matrix4* out,
                           Matrix4* outInverse) {
  // The divisions need l != r, b != t and n != f, which updateProjection checks before the call.
  // With l = -5 and r = 5 the x scale is 0.2, so x = 5 lands on 1; z = -n lands on -1 and z = -f
  // on 1.
  Matrix4& m = *out;
  m.SetZero();
  m.at(0, 0) = 2.0f / (r - l);
  m.at(1, 1) = 2.0f / (t - b);
  m.at(2, 2) = -2.0f / (f - n);
  m.at(0, 3) = -(r + l) / (r - l);
  m.at(1, 3) = -(t + b) / (t - b);
  m.at(2, 3) = -(f + n) / (f - n);
  m.at(3, 3) = 1.0f;
  Matrix4& i = *outInverse;
  i.SetZero();
  i.at(0, 0) = (r - l) / 2.0f;
  i.at(1, 1) = (t - b) / 2.0f;
  i.at(2, 2) = -(f - n) / 2.0f;
  i.at(0, 3) = (r + l) / 2.0f;
  i.at(1, 3) = (t + b) / 2.0f;
  i.at(2, 3) = -(f + n) / 2.0f;
  i.at(3, 3) = 1.0f;
}

void setFrustumMatrix(float l, float r, float b, float t, float n, float f, Matrix4* out,
                      Matrix4* outInverse) {
  // The -1 in the last row makes the clip w equal to -z, the distance in front of the eye. With n
  // = 1 and f = 100, z = -1 gives depth -1 and z = -100 gives 100 / 100 = 1. The inverse divides
  // by n, so n must not be 0; the perspective near limit sees to that.
  Matrix4& m = *out;
  m.SetZero();
  m.at(0, 0) = 2.0f * n / (r - l);
  m.at(1, 1) = 2.0f * n / (t - b);
  m.at(0, 2) = (r + l) / (r - l);
  m.at(1, 2) = (t + b) / (t - b);
  m.at(2, 2) = -(f + n) / (f - n);
  m.at(2, 3) = -2.0f * f * n / (f - n);
  m.at(3, 2) = -1.0f;
  Matrix4& i = *outInverse;
  i.SetZero();
  i.at(0, 0) = (r - l) / (2.0f * n);
  i.at(1, 1) = (t - b) / (2.0f * n);
  i.at(0, 3) = (r + l) / (2.0f * n);
  i.at(1, 3) = (t + b) / (2.0f * n);
  i.at(2, 3) = -1.0f;
  i.at(3, 2) = -(f - n) / (2.0f * f * n);
  i.at(3, 3) = (f + n) / (2.0f * f * n);
}

}  // namespace

// --- RenderContext ------------------------------------------------------------------------------

void RenderContext::Assign(const RenderContext& other) {
  // The receiver keeps its own legacyAntialias; the rest is taken from the other context.
  const std::uint8_t legacy = legacyAntialias;
  *this = other;
  legacyAntialias = legacy;
}

ResultCode RenderContext::Write(BinaryStreamWriter& writer) const {
  // legacyAntialias is not written; Read expects that byte only when asked for the legacy layout.
  const ResultCode result = writer.WriteSizedInt(4, static_cast<std::uint32_t>(drawingMode));
  if (Failed(result)) return result;
  return writer.WriteInt32(static_cast<std::int32_t>(renderFlags));
}

ResultCode RenderContext::Read(BinaryStreamReader& reader, bool legacy) {
  // Everything is read into locals first, so a failure halfway leaves the context as it was.
  std::uint32_t mode = 0;
  ResultCode result = reader.ReadSizedInt(4, &mode);
  if (Failed(result)) return result;
  std::uint32_t flags = 0;
  result = reader.ReadInt32(&flags);
  if (Failed(result)) return result;
  bool legacyByte = false;
  if (legacy) {
    result = reader.ReadBool(&legacyByte);
    if (Failed(result)) return result;
  }
  // Larger modes are stored as 4, so a streamed 7 becomes 4.
  drawingMode = static_cast<std::int32_t>(mode > 4 ? 4 : mode);
  renderFlags = flags;
  if (legacy) legacyAntialias = legacyByte ? 1 : 0;
  return kOk;
}

// --- properties -----------------------------------------------------------------------------------

const PropertyDescriptor Camera::kProperties[] = {
    {kPropertyOrthographic, ValueType::kBool, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setBool(asCamera(object).mOrthographic);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asCamera(object).SetOrthographic(value.asBool());
       return kOk;
     }},
    {kPropertyShowTarget, ValueType::kBool, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setBool(asCamera(object).mShowTarget);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       // Stored without projectionChanged, since the target cross is drawn by Draw and has no part
       // in the matrices or the frustum box.
       asCamera(object).mShowTarget = value.asBool();
       return kOk;
     }},
    {kPropertyNearDistance, ValueType::kFloat, 0,
     [](ObjectBase& object, int, ValueVariant* out) { return getFloat(asCamera(object).mNear, out); },
     [](ObjectBase& object, int, const ValueVariant& value) {
       return setFloatWith(object, &Camera::SetNearDistance, value);
     }},
    {kPropertyFarDistance, ValueType::kFloat, 0,
     [](ObjectBase& object, int, ValueVariant* out) { return getFloat(asCamera(object).mFar, out); },
     [](ObjectBase& object, int, const ValueVariant& value) {
       return setFloatWith(object, &Camera::SetFarDistance, value);
     }},
    {kPropertyTargetDistance, ValueType::kFloat, 0,
     [](ObjectBase& object, int, ValueVariant* out) { return getFloat(asCamera(object).mTarget, out); },
     [](ObjectBase& object, int, const ValueVariant& value) {
       return setFloatWith(object, &Camera::SetTargetDistance, value);
     }},
    {kPropertyViewHeight, ValueType::kFloat, 0,
     [](ObjectBase& object, int, ValueVariant* out) { return getFloat(asCamera(object).mViewHeight, out); },
     [](ObjectBase& object, int, const ValueVariant& value) {
       return setFloatWith(object, &Camera::SetViewHeight, value);
     }},
    {kPropertyFieldOfView, ValueType::kFloat, 0,
     [](ObjectBase& object, int, ValueVariant* out) { return getFloat(asCamera(object).mFieldOfView, out); },
     [](ObjectBase& object, int, const ValueVariant& value) {
       return setFloatWith(object, &Camera::SetFieldOfView, value);
     }},
    {kPropertyBackgroundColor, ValueType::kColor, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setColor(asCamera(object).mBackgroundColor);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       Camera& camera = asCamera(object);
       camera.mBackgroundColor = value.asColor();
       // The property path limits the colour after storing it, whereas SetBackgroundColor stores
       // its components as given.
       camera.mBackgroundColor.Clamp();
       return kOk;
     }},
    {kPropertyRenderModeZero, ValueType::kBool, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setBool(asCamera(object).mRenderMode == 0);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       // Writing false selects mode 4 whatever the mode was before, so writing back a false that
       // was read from mode 2 changes the mode.
       asCamera(object).SetRenderMode(value.asBool() ? 0 : 4);
       return kOk;
     }},
    {kPropertyRenderMode, ValueType::kInt, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       // The clamp keeps the table index in range.
       out->setInt(kPropertyOfStoredMode[clampedInt(asCamera(object).mRenderMode, 0, kRenderModeCount - 1)]);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       // Clamped before the lookup, so a property value of 9 acts as 6, while SetRenderMode itself
       // ignores modes out of range.
       asCamera(object).SetRenderMode(kStoredModeOfProperty[clampedInt(value.asInt(), 0, kRenderModeCount - 1)]);
       return kOk;
     }},
    {kPropertyAntialiasMode, ValueType::kInt, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setInt(asCamera(object).mAntialiasMode);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asCamera(object).setAntialiasMode(value.asInt());
       return kOk;
     }},
    {kPropertyTransitionDuration, ValueType::kFloat, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       return getFloat(asCamera(object).mTransitionDuration, out);
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asCamera(object).setTransitionDuration(value.asFloat());
       return kOk;
     }},
    {kPropertyActiveCamera, ValueType::kBool, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       Camera& camera = asCamera(object);
       Universe* world = camera.universe();
       out->setBool(world != nullptr && world->IsCameraShown(&camera));
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       Camera& camera = asCamera(object);
       Universe* world = camera.universe();
       // A camera can be made active here but not inactive: writing false, or writing without a
       // universe, reports kNothingDone.
       if (!value.asBool() || world == nullptr) return kNothingDone;
       world->SetActiveCamera(&camera);
       return kOk;
     }},
    {kPropertyAntialiasQuality, ValueType::kInt, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setInt(asCamera(object).mAntialiasQuality);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asCamera(object).setAntialiasQuality(value.asInt());
       return kOk;
     }},
    {kPropertyCameraValue14, ValueType::kFloat, kPropertyComputed,
     [](ObjectBase&, int, ValueVariant* out) { return getFloat(0.0f, out); }, nullptr},
};

// --- object operations -------------------------------------------------------------------------------

Camera::Camera() {
  mRenderContext.camera = this;
  // The setter, unlike a plain store, also derives the field of view, its tangent and the
  // effective aspect from the height.
  SetViewHeight(10.0f);
}

Camera::~Camera() { Camera::Detach(); }

bool Camera::IsKindOf(ClassCode code) const { return code == kClassCamera || GroupNode::IsKindOf(code); }

const PropertyDescriptor* Camera::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return GroupNode::findProperty(id);
}

void Camera::Detach() {
  // The link to the render box is let go before the group part detaches.
  mRenderBox.Release();
  GroupNode::Detach();
}

void Camera::SubstituteFrom(ObjectBase& other) {
  // The camera itself must be refused before anything is dropped, as DropDynamicProperties would
  // otherwise strip the source as well. The kind test makes the cast below valid.
  if (&other == this || !other.IsKindOf(kClassCamera)) return;
  const Camera& source = static_cast<const Camera&>(other);
  DropDynamicProperties();
  SubstituteNodeFrom(source);
  CopyCameraValues(source);
}

void Camera::CopyFromWithTransform(const SpatialNode& source, Transform* transform) {
  GroupNode::CopyFromWithTransform(source, transform);
  // A source that is no camera still gives its group part; the camera values then stay as they
  // are.
  if (&source == this || !source.IsCamera()) return;
  const Camera& camera = static_cast<const Camera&>(source);
  CopyCameraValues(camera);
  // CopyCameraValues takes over the switch but not the link, so the box is linked here. A source
  // without a box leaves the present link alone.
  if (camera.GetRenderBox() != nullptr) SetRenderBox(camera.GetRenderBox());
}

bool Camera::AllowsOrientationChange() const { return tableIndex() <= kLastWorldTableIndex; }

void Camera::CopyCameraValues(const Camera& source) {
  if (&source == this) return;
  // The fields are stored directly because the setters clamp against values still held: a near
  // distance of 50 would be cut down if the old far distance were 10.
  mRenderMode = source.mRenderMode;
  mTransitionDuration = source.mTransitionDuration;
  mAntialiasMode = source.mAntialiasMode;
  mAntialiasQuality = source.mAntialiasQuality;
  mNear = source.mNear;
  mFar = source.mFar;
  mTarget = source.mTarget;
  mViewHeight = source.mViewHeight;
  mFieldOfView = source.mFieldOfView;
  mTanHalfFov = source.mTanHalfFov;
  mOrthographic = source.mOrthographic;
  mViewKind = source.mViewKind;
  mShowTarget = source.mShowTarget;
  mRenderContext.Assign(source.mRenderContext);
  // The assignment inside Assign can bring along the source's camera pointer, so it is set back to
  // this camera.
  mRenderContext.camera = this;
  mBackgroundColor = source.mBackgroundColor;
  mRenderBoxSwitch = source.mRenderBoxSwitch;
  // The mark is not inherited from the source; AttachTransform and ReadBody set it.
  mDiscardOnLoad = false;
  // mAspect is not copied, so the effective aspect has to be worked out again from this camera's
  // own aspect and the new field of view.
  updateEffectiveAspect();
  projectionChanged();
}

RenderContext& Camera::ResetRenderContext() {
  // Clears just these three fields; the drawing mode and render flags, which are streamed, keep
  // their values.
  mRenderContext.frameFlag1 = 0;
  mRenderContext.frameFlag2 = 0;
  mRenderContext.passKind = 0;
  return mRenderContext;
}

void Camera::AttachTransform(Transform* transform, bool discardOnLoad) {
  SetTransform(transform);
  mDiscardOnLoad = discardOnLoad;
}

// --- viewing volume ------------------------------------------------------------------------------------

float Camera::minPerspectiveNear() const { return 0.00005f / tanHalfDegree(); }

// Each cached result has its own flag because each is rebuilt separately, when it is asked for.
// The counter moves on with every call, even if nothing was rebuilt in between.
void Camera::projectionChanged() {
  mProjectionStale = true;
  mInverseProjectionStale = true;
  mViewProjectionStale = true;
  mInverseViewProjectionStale = true;
  mFrustumBoxStale = true;
  mProjectionCounter = nextCounter(mProjectionCounter);
}

void Camera::updateEffectiveAspect() {
  // The negated comparison also sends a NaN field of view to the plain aspect, before it can be
  // used as a divisor. In perspective the aspect is capped so that aspect times field of view
  // stays within the maximum: at 100 degrees the cap is 170 / 100 = 1.7, so an aspect of 1.78
  // becomes 1.7, while at 60 degrees the cap is about 2.83 and 1.78 stays.
  if (mOrthographic || !(mFieldOfView > 0.0f)) {
    mEffectiveAspect = mAspect;
  } else {
    const float widest = kMaxFieldOfView / mFieldOfView;
    mEffectiveAspect = mAspect < widest ? mAspect : widest;
  }
}

void Camera::SetNearDistance(float near) {
  // NaN and infinity are ignored, so they never reach the clamps or the matrices.
  if (!std::isfinite(near)) return;
  float value = near;
  if (value > kMaxDistance) value = kMaxDistance;
  if (value > mFar - kMinNearFarGap) value = mFar - kMinNearFarGap;
  // The floor is applied last and so wins over the limit set by the far distance. In perspective
  // it is 0.00005 / 0.00873, about 0.0057, at which the smallest view height comes out as 0.0001;
  // an orthographic near distance may go down to 0.
  const float lowest = mOrthographic ? 0.0f : minPerspectiveNear();
  if (value < lowest) value = lowest;
  if (FloatsEqual(value, mNear)) return;
  mNear = value;
  // The target distance is held between near and far, so moving either plane may push it along.
  ClampFloat(&mTarget, mNear, mFar);
  // In perspective the field of view stays and the height, measured at the near plane, follows:
  // with a half tangent of 0.5, moving near from 1 to 2 takes the height from 1 to 2.
  if (!mOrthographic) mViewHeight = mTanHalfFov * mNear * 2.0f;
  projectionChanged();
}

void Camera::SetFarDistance(float far) {
  if (!std::isfinite(far)) return;
  float value = far;
  if (value > kMaxDistance) value = kMaxDistance;
  // Applied after the cap, so the gap to the near plane wins. The far distance gives way here; the
  // near distance is not moved.
  if (value < mNear + kMinNearFarGap) value = mNear + kMinNearFarGap;
  if (FloatsEqual(value, mFar)) return;
  mFar = value;
  ClampFloat(&mTarget, mNear, mFar);
  projectionChanged();
}

// The target distance enters neither the matrices nor the frustum box, so nothing is marked stale.
void Camera::SetTargetDistance(float target) {
  if (!std::isfinite(target)) return;
  float value = target;
  ClampFloat(&value, mNear, mFar);
  mTarget = value;
}

void Camera::SetViewHeight(float height) {
  if (!std::isfinite(height)) return;
  float value = height;
  if (mOrthographic) {
    if (value < kMinOrthoViewHeight) value = kMinOrthoViewHeight;
  } else {
    // The limits scale with the near distance, as the height is measured on the near plane. A
    // height of 2 at near 1 gives 2 * atan(1), or 90 degrees, with a half tangent of 1.
    ClampFloat(&value, 2.0f * mNear * tanHalfDegree(), 2.0f * mNear * tan85Degrees());
  }
  if (FloatsEqual(value, mViewHeight)) return;
  mViewHeight = value;
  // Clamped in both projections: with a near plane of 0 the angle would be
  // pi, whose tangent later turns into a huge negative view height.
  mFieldOfView = clampedFloat(2.0f * std::atan2(value / 2.0f, mNear), kMinFieldOfView, kMaxFieldOfView);
  mTanHalfFov = std::tan(mFieldOfView / 2.0f);
  updateEffectiveAspect();
  projectionChanged();
}

void Camera::SetFieldOfView(float fov) {
  // Ignored in orthographic projection, where the view height rules and the angle is derived from
  // it.
  if (mOrthographic || !std::isfinite(fov)) return;
  const float value = clampedFloat(fov, kMinFieldOfView, kMaxFieldOfView);
  if (FloatsEqual(value, mFieldOfView)) return;
  mFieldOfView = value;
  mTanHalfFov = std::tan(value / 2.0f);
  // Height and angle describe the same opening, so the height is recomputed: 90 degrees at near 1
  // gives 2.
  mViewHeight = mTanHalfFov * mNear * 2.0f;
  updateEffectiveAspect();
  projectionChanged();
}

void Camera::SetOrthographic(bool on) {
  if (on == mOrthographic) return;
  // The mode is switched first because updateEffectiveAspect and SetNearDistance choose their
  // limits by it.
  mOrthographic = on;
  updateEffectiveAspect();
  projectionChanged();
  // Passing the present value through the setter applies the new mode's floor: a near distance of
  // 0 is raised to about 0.0057 on the way to perspective. If near is already within limits the
  // setter returns early without touching the height, which is why the height is set again
  // afterwards.
  SetNearDistance(mNear);
  // The perspective view height always belongs to the field of view.
  if (!mOrthographic) mViewHeight = mTanHalfFov * mNear * 2.0f;
}

void Camera::SetAspect(float aspect) {
  // The negated comparison rejects NaN along with zero and negative values.
  if (!(aspect > 0.0f) || !std::isfinite(aspect)) return;
  if (FloatsEqual(aspect, mAspect)) return;
  mAspect = aspect;
  const float old = mEffectiveAspect;
  updateEffectiveAspect();
  // The matrices use the effective aspect, so a change hidden by the cap costs no rebuild: at 170
  // degrees the cap is 1, and going from 1.5 to 1.8 changes nothing.
  if (!FloatsEqual(old, mEffectiveAspect)) projectionChanged();
}

void Camera::SetRenderMode(int mode) {
  // Modes out of range are ignored rather than clamped. An unchanged mode returns here too, which
  // spares the universe a refresh.
  if (mode < 0 || mode >= kRenderModeCount || mode == mRenderMode) return;
  mRenderMode = mode;
  if (Universe* world = universe()) world->RefreshCamera(this);
}

void Camera::setTransitionDuration(float seconds) {
  mTransitionDuration = seconds > 0.0f ? seconds : 0.0f;  // NaN too
  // Positive infinity passes the comparison above and is caught here.
  if (!std::isfinite(mTransitionDuration)) mTransitionDuration = 0.0f;
}

void Camera::setAntialiasMode(int mode) { mAntialiasMode = clampedInt(mode, 0, 3); }

void Camera::setAntialiasQuality(int quality) { mAntialiasQuality = clampedInt(quality, 1, 3); }

void Camera::SetBackgroundColor(float r, float g, float b) { mBackgroundColor.Set(r, g, b, 1.0f); }

Vector3 Camera::GetBackgroundRgb() const {
  return {mBackgroundColor.r, mBackgroundColor.g, mBackgroundColor.b};
}

void Camera::SetJitterEnabled(bool on) {
  mJitterEnabled = on;
  // Marked stale when switching off as well, since the cached projection may still contain the
  // offset.
  projectionChanged();
}

void Camera::SetJitterOffset(float x, float y) {
  // The offset is in pixels and becomes view units in updateProjection, where the viewport size is
  // known. Values that are not finite count as no offset.
  mJitterX = std::isfinite(x) ? x : 0.0f;
  mJitterY = std::isfinite(y) ? y : 0.0f;
  projectionChanged();
}

void Camera::SetRenderBox(ObjectBase* box) {
  // Null drops the link and turns the switch off; linking a box leaves the switch as it is.
  if (box == nullptr) {
    mRenderBox.Release();
    mRenderBoxSwitch = false;
    return;
  }
  if (mRenderBox.target() != box) mRenderBox.SetTarget(box);
}

// --- matrices -----------------------------------------------------------------------------------------

void Camera::updateProjection(const PixelRect* viewport) {
  // Jitter applies only with a viewport that has an area, because the pixel offset is divided by
  // its size. For the same reason a jittered projection is rebuilt when the viewport size differs
  // from the one last used, even if nothing is marked stale.
  const bool jitterViewport =
      mJitterEnabled && viewport != nullptr && viewport->width() > 0 && viewport->height() > 0;
  if (!mProjectionStale &&
      !(jitterViewport && (viewport->width() != mJitterWidth || viewport->height() != mJitterHeight))) {
    return;
  }
  const float h = mViewHeight;
  const float a = mEffectiveAspect;
  float top = h / 2.0f;
  float bottom = -top;
  float right = a * h / 2.0f;
  float left = -right;
  if (jitterViewport) {
    // Converts pixels to view units: with a view height of 10 on 500 pixels, an offset of 0.5
    // moves the volume by 0.01. Both edges move by the same amount, so the size of the view is
    // unchanged.
    const float dy = h * mJitterY / static_cast<float>(viewport->height());
    const float dx = h * a * mJitterX / static_cast<float>(viewport->width());
    bottom += dy;
    top += dy;
    left += dx;
    right += dx;
    mJitterWidth = viewport->width();
    mJitterHeight = viewport->height();
  }
  // A degenerate volume keeps the old matrices; they stay stale.
  if (FloatsEqual(mFar, mNear) || FloatsEqual(top, bottom) || FloatsEqual(right, left)) return;
  if (mOrthographic) {
    setOrthographicMatrix(left, right, bottom, top, mNear, mFar, &mProjection, &mInverseProjection);
  } else {
    setFrustumMatrix(left, right, bottom, top, mNear, mFar, &mProjection, &mInverseProjection);
  }
  mProjectionStale = false;
  mInverseProjectionStale = false;
  // A rebuild caused by a new viewport size does not pass through projectionChanged, so the
  // products of the old projection must be marked here.
  mViewProjectionStale = true;
  mInverseViewProjectionStale = true;
  ++mMatrixRebuilds;
}

std::int32_t Camera::transformCounter() const {
  return transform() != nullptr ? transform()->changeCounter() : 0;
}

void Camera::updateViewProjection() {
  const std::int32_t counter = transformCounter();
  // Two causes are checked: the flag covers a new projection, the counter a transform that has
  // changed since the last product.
  if (!mViewProjectionStale && counter == mViewProjectionCounter) return;
  if (transform() != nullptr) {
    // The factors stand in the order in which they apply, world to eye and then eye to clip; the
    // inverse below uses the opposite order.
    mViewProjection.SetProduct(transform()->GetInverseMatrix(), mProjection);
  } else {
    mViewProjection = mProjection;
  }
  mViewProjectionCounter = counter;
  mViewProjectionStale = false;
  ++mMatrixRebuilds;
}

void Camera::updateInverseViewProjection() {
  const std::int32_t counter = transformCounter();
  // The inverse projection is still stale here when updateProjection met a degenerate volume; the
  // last product is then kept instead of being rebuilt from an outdated factor.
  if (mInverseProjectionStale) return;
  if (!mInverseViewProjectionStale && counter == mInverseViewProjectionCounter) return;
  if (transform() != nullptr) {
    mInverseViewProjection.SetProduct(mInverseProjection, transform()->GetMatrix());
  } else {
    mInverseViewProjection = mInverseProjection;
  }
  mInverseViewProjectionCounter = counter;
  mInverseViewProjectionStale = false;
  ++mMatrixRebuilds;
}

void Camera::setAspectFromViewport(const PixelRect& viewport) {
  // An empty viewport leaves the aspect as it was and avoids a division by zero; 640 by 480 gives
  // about 1.333.
  if (viewport.height() > 0 && viewport.width() > 0) {
    SetAspect(static_cast<float>(viewport.width()) / static_cast<float>(viewport.height()));
  }
}

const Matrix4& Camera::GetProjection(const PixelRect* viewport) {
  // The viewport serves only the jitter here and does not set the aspect. A caller that needs a
  // matching aspect sets it first, as PushProjection does.
  updateProjection(viewport);
  return mProjection;
}

const Matrix4& Camera::GetInverseProjection(const PixelRect* viewport) {
  updateProjection(viewport);
  return mInverseProjection;
}

const Matrix4& Camera::GetViewProjection(const PixelRect& viewport) {
  // The order matters: a new aspect may mark the projection stale, and the combined matrix must be
  // built from the updated projection. The returned reference is to the cached member, so a later
  // call with another viewport can change what it shows.
  setAspectFromViewport(viewport);
  updateProjection(&viewport);
  updateViewProjection();
  return mViewProjection;
}

const Matrix4& Camera::GetInverseViewProjection(const PixelRect& viewport) {
  setAspectFromViewport(viewport);
  updateProjection(&viewport);
  updateInverseViewProjection();
  return mInverseViewProjection;
}

const Matrix4& Camera::GetInverseViewProjectionOnRenderer(Renderer& renderer) {
  PixelRect viewport;
  renderer.GetViewport(&viewport);
  return GetInverseViewProjection(viewport);
}

// --- renderer -------------------------------------------------------------------------------------------

void Camera::PushProjection(Renderer& renderer, bool loadIdentity) {
  PixelRect viewport;
  renderer.GetViewport(&viewport);
  // Must come before GetProjection below, which does not take the aspect from the viewport.
  setAspectFromViewport(viewport);
  renderer.SelectProjectionMatrix();
  renderer.PushMatrix();
  // Without the identity the projection is multiplied onto the matrix already there, so a caller
  // can put its own matrix, such as a pick matrix, in front.
  if (loadIdentity) renderer.LoadIdentity();
  renderer.MultiplyMatrix(GetProjection(&viewport));
  // Both this method and PopProjection leave the modelview matrix selected. Each push needs its
  // pop, or the projection stack keeps growing.
  renderer.SelectModelviewMatrix();
}

void Camera::PopProjection(Renderer& renderer) {
  renderer.SelectProjectionMatrix();
  renderer.PopMatrix();
  renderer.SelectModelviewMatrix();
}

void Camera::ApplyViewMatrix(Renderer& renderer) {
  Vector3 x;
  Vector3 up;
  Vector3 z;
  axes(&x, &up, &z);
  // The look-at towards the target: z along eye - target, which is the z
  // axis itself, so a target distance of 0 cannot make it degenerate.
  z.Normalize();
  // Two cross products rebuild x and y at right angles to z, so small errors in the stored
  // rotation do not skew the view.
  x = up.cross(z);
  x.Normalize();
  const Vector3 y = z.cross(x);
  Matrix4 view;
  view.SetIdentity();
  for (int c = 0; c < 3; ++c) {
    view.at(0, c) = x[c];
    view.at(1, c) = y[c];
    view.at(2, c) = z[c];
  }
  renderer.MultiplyMatrix(view);
  // The translation is issued after the rotation, so it acts on the points first: they are moved
  // relative to the eye, then turned. With the eye at (0, 0, 5) and no rotation, the origin ends
  // up at (0, 0, -5).
  renderer.Translate(eye().negated());
}

// --- points ---------------------------------------------------------------------------------------------

Vector3 Camera::eye() const { return transform() != nullptr ? transform()->GetPosition() : Vector3(); }

void Camera::axes(Vector3* x, Vector3* y, Vector3* z) const {
  // Without a transform the camera stands at the origin on the world axes; eye gives the matching
  // position. The view direction is -z.
  if (transform() == nullptr) {
    *x = {1.0f, 0.0f, 0.0f};
    *y = {0.0f, 1.0f, 0.0f};
    *z = {0.0f, 0.0f, 1.0f};
    return;
  }
  // The columns of the rotation matrix, read in one go: culling asks for
  // them for every node of every frame.
  const float* m = transform()->rotation().matrix().m;
  *x = {m[0], m[3], m[6]};
  *y = {m[1], m[4], m[7]};
  *z = {m[2], m[5], m[8]};
}

Vector3 Camera::GetTargetPoint() const {
  Vector3 x;
  Vector3 y;
  Vector3 z;
  axes(&x, &y, &z);
  // The target lies along -z from the eye: an eye at (0, 0, 20) without rotation and a target
  // distance of 20 give the origin.
  return eye().minus(z.times(mTarget));
}

Vector3 Camera::GetNearPlaneCenter() const {
  Vector3 x;
  Vector3 y;
  Vector3 z;
  axes(&x, &y, &z);
  return eye().minus(z.times(mNear));
}

bool Camera::ProjectPoint(const Vector3& point, const PixelRect& viewport, const Matrix4& worldToClip,
                          Vector3* out) {
  Vector4 clip;
  clip.SetTransformed({point.x, point.y, point.z, 1.0f}, worldToClip);
  *out = {};
  // The output is already zeroed, so both refusals return a zero vector. w is tested first because
  // it is the divisor.
  if (clip.w == 0.0f) return false;
  const float depth = clip.z / clip.w;
  // The negated range test refuses NaN as well as points outside near and far; a point behind a
  // perspective eye gets a depth above 1 and is refused too. x and y are not tested, so a
  // successful result may lie outside the viewport.
  if (!(depth >= -1.0f && depth <= 1.0f)) return false;
  // Maps -1..1 to the viewport: with left 10 and width 200, a clip x / w of 0 gives 110. y grows
  // with clip y, and the depth is rescaled to 0..1.
  const float width = static_cast<float>(viewport.width());
  const float height = static_cast<float>(viewport.height());
  *out = {(clip.x / clip.w + 1.0f) * width / 2.0f + static_cast<float>(viewport.left),
          (clip.y / clip.w + 1.0f) * height / 2.0f + static_cast<float>(viewport.top), (depth + 1.0f) / 2.0f};
  return true;
}

bool Camera::UnprojectPixel(float x, float y, const PixelRect& viewport, const Matrix4& clipToWorld,
                            Vector3* out) {
  *out = {};
  if (viewport.width() <= 0 || viewport.height() <= 0) return false;
  const float width = static_cast<float>(viewport.width());
  const float height = static_cast<float>(viewport.height());
  // The depth of -1 puts the result on the near plane. y counts downwards here: with top 0 and
  // height 100, row 0 becomes 99 * 2 / 100 - 1 = 0.98, while column 0 at left 0 becomes -1.
  const Vector4 ndc{(x - static_cast<float>(viewport.left)) * 2.0f / width - 1.0f,
                    (height - 1.0f - y - static_cast<float>(viewport.top)) * 2.0f / height - 1.0f, -1.0f, 1.0f};
  Vector4 world;
  world.SetTransformed(ndc, clipToWorld);
  if (world.w == 0.0f) return false;
  *out = {world.x / world.w, world.y / world.w, world.z / world.w};
  return true;
}

bool Camera::WorldToPixel(const Vector3& point, const PixelRect& viewport, Vector3* out) {
  // Refused before GetViewProjection, which would keep the previous aspect for an empty viewport.
  if (viewport.width() <= 0 || viewport.height() <= 0) {
    *out = {};
    return false;
  }
  return ProjectPoint(point, viewport, GetViewProjection(viewport), out);
}

bool Camera::PixelToWorld(float x, float y, const PixelRect& viewport, Vector3* out) {
  // The output is zeroed before the refusal, as in WorldToPixel, so a caller does not see an old
  // value.
  if (viewport.width() <= 0 || viewport.height() <= 0) {
    *out = {};
    return false;
  }
  return UnprojectPixel(x, y, viewport, GetInverseViewProjection(viewport), out);
}

bool Camera::WorldToPixelOnRenderer(const Vector3& point, Renderer& renderer, Vector3* out) {
  PixelRect viewport;
  renderer.GetViewport(&viewport);
  return WorldToPixel(point, viewport, out);
}

bool Camera::PixelToWorldOnRenderer(float x, float y, Renderer& renderer, Vector3* out) {
  PixelRect viewport;
  renderer.GetViewport(&viewport);
  return PixelToWorld(x, y, viewport, out);
}

bool Camera::ProjectOntoViewPlane(const Vector3& point, const Vector3& planePoint, Vector3* out) const {
  Vector3 x;
  Vector3 y;
  Vector3 z;
  axes(&x, &y, &z);
  Plane plane;
  plane.Set(planePoint, z, false);
  // The projection line follows the view: parallel to z in orthographic projection, through the
  // eye in perspective. With the eye at the origin, the point (2, 0, -4) meets a plane at z = -2
  // in (1, 0, -2).
  const Vector3 line = mOrthographic ? z : point.minus(eye());
  return plane.IntersectLine(point, line, out);
}

bool Camera::MapToViewPlane(const Vector3& point, Vector3* out) const {
  Vector3 x;
  Vector3 y;
  Vector3 z;
  axes(&x, &y, &z);
  const Vector3 from = eye();
  // The near plane is used because the view height is measured on it, so dividing by half the
  // height below gives the view's own scale.
  const Vector3 centre = from.minus(z.times(mNear));
  Plane plane;
  plane.Set(centre, z, false);
  const Vector3 line = mOrthographic ? z : point.minus(from);
  Vector3 hit;
  // The x and y of -2 lie outside the -1..1 of the visible area, so the point reads as out of view
  // even if the result is ignored.
  if (!plane.IntersectLine(point, line, &hit)) {
    *out = {-2.0f, -2.0f, -2.0f};
    return false;
  }
  // Offsets are scaled by the half sizes: with height 10 and aspect 1, an offset of 5 along x
  // gives 1, the edge of the view. The third value is the unscaled distance along z, negative in
  // front of the eye.
  const Vector3 offset = hit.minus(centre);
  *out = {offset.dot(x) / (mViewHeight * mEffectiveAspect / 2.0f), offset.dot(y) / (mViewHeight / 2.0f),
          point.minus(from).dot(z)};
  return true;
}

// --- culling --------------------------------------------------------------------------------------------

bool Camera::IsSphereInView(const Vector3& centreFromEye, float radius) const {
  Vector3 x;
  Vector3 y;
  Vector3 z;
  axes(&x, &y, &z);
  // The camera looks along -z, so the sign is turned to make depth positive in front of the eye.
  // The centre must already be relative to the eye.
  const float depth = -centreFromEye.dot(z);
  // The radius widens the range at both ends, and touching counts as in view: with near 1 and
  // radius 2, a centre at depth -1 stays and one at -1.5 is culled.
  if (radius + depth < mNear || depth - radius > mFar) return false;
  float halfHeight = 0.0f;
  float halfWidth = 0.0f;
  if (mOrthographic) {
    halfHeight = mViewHeight / 2.0f;
    halfWidth = mViewHeight * mEffectiveAspect / 2.0f;
  } else {
    // A sphere can reach past the near plane while its centre lies behind the eye; a negative
    // depth would then give negative half sizes, so it counts as 0.
    const float e = depth > 0.0f ? depth : 0.0f;
    halfHeight = mTanHalfFov * e;
    // The view's half width is the aspect times the tangent, as in the projection.
    halfWidth = mEffectiveAspect * mTanHalfFov * e;
  }
  // The view's half size is taken at the depth of the centre: with a half tangent of 0.5 at depth
  // 10 it is 5, so a sphere of radius 1 whose centre is 5.5 off the axis stays in view.
  if (std::fabs(centreFromEye.dot(y)) - radius > halfHeight) return false;
  if (std::fabs(centreFromEye.dot(x)) - radius > halfWidth) return false;
  return true;
}

bool Camera::IsNodeInView(SpatialNode& node) const {
  // When in doubt the node counts as visible: nodes that are not meshes, text nodes and nodes
  // without a bounding sphere are not tested.
  if (!node.IsMeshNode() || node.IsTextNode()) return true;
  const BoundingSphere* sphere = node.GetBoundingSphere();
  if (sphere == nullptr) return true;
  return IsSphereInView(sphere->centre.minus(eye()), sphere->radius);
}

// --- frustum ---------------------------------------------------------------------------------------------

const BoundingBox* Camera::GetLocalBoundingBox() {
  // The box is in the camera's own coordinates, so moving the transform does not make it stale.
  if (mFrustumBoxStale) {
    float a = 0.0f;
    float b = 0.0f;
    if (mOrthographic) {
      a = mViewHeight * mEffectiveAspect / 2.0f;
      b = mViewHeight / 2.0f;
    } else {
      // In perspective the far rectangle is the widest part, so its half sizes cover the near one
      // too. With far 100, a half tangent of 0.5 and aspect 1 they are 50 each.
      b = mFar * mTanHalfFov;
      a = mFar * mEffectiveAspect * mTanHalfFov;
    }
    mFrustumBox.SetEmpty();
    // Two opposite corners are enough to span the volume from the near to the far plane.
    mFrustumBox.AddPoint(-a, -b, -mNear);
    mFrustumBox.AddPoint(a, b, -mFar);
    // These two points make the box also enclose a unit cube around the eye, so it is at least 1
    // wide on each axis.
    mFrustumBox.AddPoint(-0.5f, -0.5f, -0.5f);
    mFrustumBox.AddPoint(0.5f, 0.5f, 0.5f);
    mFrustumBoxStale = false;
  }
  return &mFrustumBox;
}

void Camera::Draw(RenderContext&, Renderer& renderer) {
  float nearHalfHeight = 0.0f;
  float nearHalfWidth = 0.0f;
  float farHalfHeight = 0.0f;
  float farHalfWidth = 0.0f;
  // Everything is drawn in local coordinates, looking along -z. An orthographic volume has the
  // same rectangle at both ends; in perspective the half sizes grow with the distance.
  if (mOrthographic) {
    nearHalfHeight = farHalfHeight = mViewHeight / 2.0f;
    nearHalfWidth = farHalfWidth = mViewHeight * mEffectiveAspect / 2.0f;
  } else {
    nearHalfHeight = mNear * mTanHalfFov;
    nearHalfWidth = nearHalfHeight * mEffectiveAspect;
    farHalfHeight = mFar * mTanHalfFov;
    farHalfWidth = farHalfHeight * mEffectiveAspect;
  }
  if (mShowTarget) {
    // The sum of half width and half height at the target distance, of which a tenth scales the
    // cross, so it keeps its proportion to the view. With a half tangent of 0.5, aspect 1 and
    // target 20, s is 20 and the scale 2.
    const float s = mOrthographic ? nearHalfWidth + nearHalfHeight
                                  : mTarget * (mEffectiveAspect * mTanHalfFov + mTanHalfFov);
    // The push and pop keep the cross's translation and scale from reaching the frustum lines
    // below.
    renderer.PushMatrix();
    renderer.Translate(0.0f, 0.0f, -mTarget);
    renderer.Scale(0.1f * s, 0.1f * s, 0.1f * s);
    DrawAxisCross(renderer);
    renderer.PopMatrix();
  }
  const float n = -mNear;
  const float f = -mFar;
  const Vector3 nearCorners[4] = {{-nearHalfWidth, -nearHalfHeight, n},
                                  {nearHalfWidth, -nearHalfHeight, n},
                                  {nearHalfWidth, nearHalfHeight, n},
                                  {-nearHalfWidth, nearHalfHeight, n}};
  const Vector3 farCorners[4] = {{-farHalfWidth, -farHalfHeight, f},
                                 {farHalfWidth, -farHalfHeight, f},
                                 {farHalfWidth, farHalfHeight, f},
                                 {-farHalfWidth, farHalfHeight, f}};
  for (const Vector3* corners : {nearCorners, farCorners}) {
    renderer.BeginLineLoop();
    for (int i = 0; i < 4; ++i) renderer.Vertex(corners[i].x, corners[i].y, corners[i].z);
    renderer.End();
  }
  renderer.BeginLines();
  // Corners with the same index correspond in both arrays, so each pair gives one side edge.
  for (int i = 0; i < 4; ++i) {
    renderer.Vertex(nearCorners[i].x, nearCorners[i].y, nearCorners[i].z);
    renderer.Vertex(farCorners[i].x, farCorners[i].y, farCorners[i].z);
  }
  renderer.End();
}

// --- record ----------------------------------------------------------------------------------------------

ResultCode Camera::WriteBody(BinaryStreamWriter& writer) {
  // The order and the size arguments form the record layout and must match the newest branch of
  // readBody. The half tangent and effective aspect are left out because reading derives them
  // again.
  ResultCode result = GroupNode::WriteBody(writer);
  if (Failed(result)) return result;
  result = writer.WriteSizedInt(8, static_cast<std::uint32_t>(mRenderMode));
  if (Failed(result)) return result;
  result = writeFloat(writer, mTransitionDuration);
  if (Failed(result)) return result;
  result = writer.WriteSizedInt(5, static_cast<std::uint32_t>(mAntialiasMode));
  if (Failed(result)) return result;
  result = writer.WriteSizedInt(4, static_cast<std::uint32_t>(mAntialiasQuality));
  if (Failed(result)) return result;
  // This order of the five numbers is the one ReadBody uses to take them apart by index.
  const float volume[5] = {mNear, mFar, mTarget, mViewHeight, mFieldOfView};
  result = writeFloats(writer, volume, 5);
  if (Failed(result)) return result;
  result = writer.WritePackedBools4(mOrthographic, mShowTarget, mRenderBoxSwitch, mDiscardOnLoad);
  if (Failed(result)) return result;
  result = writer.WriteSizedInt(5, static_cast<std::uint32_t>(mViewKind));
  if (Failed(result)) return result;
  result = mRenderContext.Write(writer);
  if (Failed(result)) return result;
  return mBackgroundColor.Write(writer);
}

namespace {

// What a camera body carries, read before anything is stored.
struct CameraBody {
  std::int32_t renderMode = 4;
  float transition = 0.0f;
  std::int32_t antialiasMode = 2;
  std::int32_t antialiasQuality = 1;
  // Near, far, target, view height and field of view; ReadBody replaces these defaults with the
  // camera's present values before reading.
  float volume[5] = {1.0f, 100.0f, 20.0f, 10.0f, 0.0f};
  bool orthographic = true;
  bool showTarget = true;
  bool renderBox = false;
  bool discardOnLoad = false;
  std::int32_t viewKind = 4;
  RenderContext context;
  RgbaColor background;
};

ResultCode readBody(BinaryStreamReader& reader, CameraBody* body) {
  ResultCode result = kOk;
  // Layouts from 1.0.828 on share this branch, and later additions have tests of their own. Since
  // the stream has no field names, reading a field that a version lacks would shift everything
  // after it.
  if (reader.IsVersionAtLeast(1, 0, 828)) {
    result = reader.ReadSizedInt(8, &body->renderMode);
    if (Failed(result)) return result;
    body->transition = 0.0f;
    if (reader.IsVersionAtLeast(1, 5, 121)) {
      result = readFloat(reader, &body->transition);
      if (Failed(result)) return result;
    }
    result = reader.ReadSizedInt(5, &body->antialiasMode);
    if (Failed(result)) return result;
    body->antialiasQuality = 1;
    if (reader.IsVersionAtLeast(1, 5, 123)) {
      result = reader.ReadSizedInt(4, &body->antialiasQuality);
      if (Failed(result)) return result;
    }
    result = readFloats(reader, body->volume, 5);
    if (Failed(result)) return result;
    // Records up to 1.5.107 pack three switches, later ones four; with three, discardOnLoad keeps
    // its default of false.
    result = reader.IsNotNewerThan(1, 5, 107)
                 ? reader.ReadPackedBools3(&body->orthographic, &body->showTarget, &body->renderBox)
                 : reader.ReadPackedBools4(&body->orthographic, &body->showTarget, &body->renderBox,
                                           &body->discardOnLoad);
    if (Failed(result)) return result;
    result = reader.ReadSizedInt(5, &body->viewKind);
    if (Failed(result)) return result;
    result = body->context.Read(reader, false);
    if (Failed(result)) return result;
    return body->background.Read(reader);
  }
  // Older layouts: no transition and no quality; the anti-aliasing mode
  // comes from the render context's third field.
  const bool hasMode = reader.IsVersionAtLeast(1, 0, 819);
  if (hasMode) {
    result = reader.ReadSizedInt(8, &body->renderMode);
    if (Failed(result)) return result;
    // In records older than 1.0.823 a stored mode 1 is taken as mode 4.
    if (reader.IsOlderThan(1, 0, 823) && body->renderMode == 1) body->renderMode = 4;
  }
  result = readFloats(reader, body->volume, 5);
  if (Failed(result)) return result;
  result = reader.ReadPackedBools3(&body->orthographic, &body->showTarget, &body->renderBox);
  if (Failed(result)) return result;
  result = reader.ReadSizedInt(5, &body->viewKind);
  if (Failed(result)) return result;
  result = body->context.Read(reader, true);
  if (Failed(result)) return result;
  result = body->background.Read(reader);
  if (Failed(result)) return result;
  body->transition = 0.0f;
  body->antialiasQuality = 1;
  // Both derivations need the render context, so they follow its reading: a set legacy byte gives
  // anti-aliasing mode 2, a clear one mode 1.
  body->antialiasMode = body->context.legacyAntialias != 0 ? 2 : 1;
  // Records before 1.0.819 hold no render mode, so drawing mode 1 becomes mode 4 and the other
  // drawing modes become mode 0.
  if (!hasMode) body->renderMode = body->context.drawingMode == 1 ? 4 : 0;
  return kOk;
}

}  // namespace

ResultCode Camera::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = GroupNode::ReadBody(reader);
  if (!Failed(result)) {
    CameraBody body;
    body.volume[0] = mNear;
    body.volume[1] = mFar;
    body.volume[2] = mTarget;
    body.volume[3] = mViewHeight;
    body.volume[4] = mFieldOfView;
    // The body goes into a local first, so a stream that breaks off leaves the camera's own fields
    // unchanged, although the group part has been read by then.
    result = readBody(reader, &body);
    if (!Failed(result)) {
      // Stored directly, without the universe refresh that SetRenderMode makes; a value out of
      // range is clamped, so 9 becomes 6.
      mRenderMode = clampedInt(body.renderMode, 0, kRenderModeCount - 1);
      setTransitionDuration(body.transition);
      setAntialiasMode(body.antialiasMode);
      setAntialiasQuality(body.antialiasQuality);
      // Must be set before applyLimitsAfterRead, which picks the near and height limits by
      // projection kind. SetOrthographic would adjust the old volume instead.
      mOrthographic = body.orthographic;
      mShowTarget = body.showTarget;
      mRenderBoxSwitch = body.renderBox;
      mDiscardOnLoad = body.discardOnLoad;
      mViewKind = body.viewKind;
      // Only these fields of the render context are streamed.
      mRenderContext.drawingMode = body.context.drawingMode;
      mRenderContext.renderFlags = body.context.renderFlags;
      mRenderContext.legacyAntialias = body.context.legacyAntialias;
      // Records up to 1.0.800 get this flag added to the ones they carry.
      if (reader.IsNotNewerThan(1, 0, 800)) mRenderContext.renderFlags |= 0x4u;
      mBackgroundColor = body.background;
      // One number that is not finite rejects all five, and the previous volume stays; the fields
      // stored above keep their new values.
      for (int i = 0; i < 5; ++i) {
        if (!std::isfinite(body.volume[i])) result = kReadFailed;
      }
      if (!Failed(result)) {
        mNear = body.volume[0];
        mFar = body.volume[1];
        mTarget = body.volume[2];
        mViewHeight = body.volume[3];
        mFieldOfView = body.volume[4];
        applyLimitsAfterRead();
      }
    }
  }
  // Called after a failure too, because the projection kind may already have changed.
  projectionChanged();
  return result;
}

void Camera::applyLimitsAfterRead() {
  // The order follows the dependencies: near is settled first, then far against near, the target
  // between them, the angle and its tangent, and at last the height, whose perspective limits
  // scale with near.
  const float lowest = mOrthographic ? 0.0f : minPerspectiveNear();
  if (mNear < lowest) mNear = lowest;
  // Beyond the cap the derived view height overflows to infinity, and the
  // camera would write a body that no reader takes back.
  if (mNear > kMaxDistance) mNear = kMaxDistance;
  if (mFar > kMaxDistance) mFar = kMaxDistance;
  // Near wins here: a record with near 50 and far 10 gets its far distance moved to 50 plus the
  // gap, whereas SetNearDistance would lower near.
  if (mFar < mNear + kMinNearFarGap) mFar = mNear + kMinNearFarGap;
  ClampFloat(&mTarget, mNear, mFar);
  ClampFloat(&mFieldOfView, kMinFieldOfView, kMaxFieldOfView);
  mTanHalfFov = std::tan(mFieldOfView / 2.0f);
  if (mOrthographic) {
    if (mViewHeight < kMinOrthoViewHeight) mViewHeight = kMinOrthoViewHeight;
  } else {
    ClampFloat(&mViewHeight, 2.0f * mNear * tanHalfDegree(), 2.0f * mNear * tan85Degrees());
  }
  // Comes after the angle has been limited, as the cap on the aspect is computed from it.
  updateEffectiveAspect();
}

ResultCode Camera::WriteLinks(BinaryStreamWriter& writer) {
  ResultCode result = GroupNode::WriteLinks(writer);
  if (Failed(result)) return result;
  ObjectBase* box = mRenderBox.target();
  // The flag tells ReadLinks whether a reference follows, so a camera without a box writes nothing
  // more.
  result = writer.WriteBool(box != nullptr);
  if (Failed(result) || box == nullptr) return result;
  return owner()->WriteObjectRef(writer, box);
}

ResultCode Camera::ReadLinks(BinaryStreamReader& reader) {
  ResultCode result = GroupNode::ReadLinks(reader);
  if (Failed(result)) return result;
  bool linked = false;
  result = reader.ReadBool(&linked);
  // Without a stored link the method ends here and leaves the present render box alone.
  if (Failed(result) || !linked) return result;
  ObjectBase* box = nullptr;
  result = owner()->ReadObjectRef(reader, kClassHelperBoxShape, &box);
  if (Failed(result)) return result;
  // The flag promised a box, so a null reference or another kind of object counts as a damaged
  // record and is not linked.
  if (box == nullptr || !box->IsKindOf(kClassHelperBoxShape)) return kReadFailed;
  // Linking does not touch the switch, so the value that ReadBody stored stays in force.
  SetRenderBox(box);
  return kOk;
}

}  // namespace kestrane
