/*
 * Keeps a point light's falloff as a mode and a half distance, and derives the tenth distance and
 * the three attenuation coefficients from those two. Edits, copies and stream reads store the pair
 * first and then run recomputeAttenuation, so the derived fields agree with it. The property table
 * goes through the same setters as direct callers. Filling a renderer record hands over the
 * coefficients, while the icon and its bounds depend on the half distance alone. Streams carry
 * only the mode and one distance.
 */
#include "scene/PointLight.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"
#include "core/Vector3.h"
#include "render/HelperGeometry.h"
#include "render/Renderer.h"

#include <cmath>

namespace kestrane {

namespace {

// The cast is unchecked, so the accessors in kProperties must be handed a PointLight.
PointLight& asPoint(ObjectBase& object) { return static_cast<PointLight&>(object); }

std::int32_t clampedMode(std::int32_t mode) {
  return mode < PointLight::kAttenuationNone
             ? PointLight::kAttenuationNone
             : (mode > PointLight::kAttenuationLinear ? PointLight::kAttenuationLinear : mode);
}

}  // namespace

// Reads take the fields directly; writes use the setters, so clamping and recomputation apply. A
// write reports kOk even when the setter ignores the value. Set the mode before the tenth
// distance, because the mode decides how that distance is converted.
const PropertyDescriptor PointLight::kProperties[] = {
    {kPropertyAttenuationMode, ValueType::kInt, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setInt(asPoint(object).mAttenuationMode);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asPoint(object).SetAttenuationMode(value.asInt());
       return kOk;
     }},
    {kPropertyTenthDistance, ValueType::kFloat, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setFloat(asPoint(object).mTenthDistance);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asPoint(object).SetTenthDistance(value.asFloat());
       return kOk;
     }},
    {kPropertyHalfDistance, ValueType::kFloat, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setFloat(asPoint(object).mHalfDistance);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asPoint(object).SetHalfDistance(value.asFloat());
       return kOk;
     }},
};

// --- object operations ---------------------------------------------------------------------------

// Mode 0 needs nothing computed: the coefficients start as 1, 0, 0.
PointLight::PointLight() = default;

PointLight::~PointLight() = default;

bool PointLight::IsKindOf(ClassCode code) const { return code == kClassPointLight || Light::IsKindOf(code); }

const PropertyDescriptor* PointLight::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return Light::findProperty(id);
}

void PointLight::SubstituteFrom(ObjectBase& other) { substituteLight(other, kClassPointLight); }

void PointLight::copyLightFields(const Light& source) {
  Light::copyLightFields(source);
  // Another kind of light has no falloff to give, so this light keeps its own.
  if (!source.IsKindOf(kClassPointLight)) return;
  const PointLight& point = static_cast<const PointLight&>(source);
  mAttenuationMode = point.mAttenuationMode;
  mHalfDistance = point.mHalfDistance;
  recomputeAttenuation();
}

// --- attenuation ------------------------------------------------------------------------------------

void PointLight::recomputeAttenuation() {
  // The coefficients are reset first so that a change of mode leaves nothing behind from the old
  // one. Strength is 1 / (constant + linear d + quadratic d²).
  const float r = mHalfDistance;
  mConstant = 1.0f;
  mLinear = 0.0f;
  mQuadratic = 0.0f;
  switch (mAttenuationMode) {
    case kAttenuationQuadratic:
      // With r = 2 the tenth distance is 6 and the quadratic term 9 / 36 = 0.25: strength is 1/2
      // at 2 and 1/10 at 6.
      mTenthDistance = 3.0f * r;
      mQuadratic = 9.0f / (mTenthDistance * mTenthDistance);
      break;
    case kAttenuationLinear:
      // With r = 2 the tenth distance is 18 and the linear term 0.5: again 1/2 at 2 and 1/10 at
      // 18.
      mTenthDistance = 9.0f * r;
      mLinear = 9.0f / mTenthDistance;
      break;
    default:
      mTenthDistance = 0.0f;
      break;
  }
}

void PointLight::SetHalfDistance(float distance) {
  if (std::isnan(distance)) return;
  // Clamping comes before the comparison, so asking for 0 when the distance is already 0.1 counts
  // as no change.
  const float value = clampedFloat(distance, kMinHalfDistance, kMaxHalfDistance);
  if (FloatsEqual(value, mHalfDistance)) return;
  mHalfDistance = value;
  recomputeAttenuation();
  markIconStale();
  bumpChangeCounter();
}

void PointLight::SetAttenuationMode(std::int32_t mode) {
  const std::int32_t value = clampedMode(mode);
  if (value == mAttenuationMode) return;
  mAttenuationMode = value;
  // The half distance is kept and the tenth distance moves. The icon stays valid because it
  // doesn't depend on the mode.
  recomputeAttenuation();
  bumpChangeCounter();
}

void PointLight::SetTenthDistance(float distance) {
  if (mAttenuationMode == kAttenuationQuadratic) {
    SetHalfDistance(distance / 3.0f);
  } else if (mAttenuationMode == kAttenuationLinear) {
    SetHalfDistance(distance / 9.0f);
  }
}

// --- drawing and lighting --------------------------------------------------------------------------------

void PointLight::Draw(RenderContext&, Renderer& renderer) {
  const float r = mHalfDistance;
  renderer.SetColor(secondColor());
  renderer.PushMatrix();
  renderer.Rotate(90.0f, 1.0f, 0.0f, 0.0f);
  DrawWireSphere(renderer, 0.5f);
  // At 0.5 or less only the fixed sphere is drawn, which keeps a small light visible.
  if (r > 0.5f) {
    DrawWireSphere(renderer, r);
    renderer.BeginLines();
    renderer.Vertex(-r, 0.0f, 0.0f);
    renderer.Vertex(r, 0.0f, 0.0f);
    renderer.Vertex(0.0f, -r, 0.0f);
    renderer.Vertex(0.0f, r, 0.0f);
    renderer.Vertex(0.0f, 0.0f, -r);
    renderer.Vertex(0.0f, 0.0f, r);
    renderer.End();
  }
  renderer.PopMatrix();
}

void PointLight::RebuildIconBounds(BoundingBox* out) {
  // Matches the larger sphere that Draw produces: r = 0.1 gives 0.5, r = 3 gives 3.
  const float h = MaxFloat(mHalfDistance, 0.5f);
  out->Set(-h, -h, -h, h, h, h);
}

void PointLight::fillPointRecord(LightRecord* record) const {
  fillRecordColors(record);
  record->constantAttenuation = mConstant;
  record->linearAttenuation = mLinear;
  record->quadraticAttenuation = mQuadratic;
  record->position = worldPosition();
}

void PointLight::FillRendererLight(LightRecord* record) {
  record->directional = false;
  record->positional = true;
  record->spot = false;
  fillPointRecord(record);
}

// --- record ------------------------------------------------------------------------------------------------

ResultCode PointLight::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = Light::WriteBody(writer);
  if (Failed(result)) return result;
  result = writer.WriteSizedInt(3, static_cast<std::uint32_t>(mAttenuationMode));
  if (Failed(result)) return result;
  return writeFloat(writer, mHalfDistance);
}

ResultCode PointLight::ReadBody(BinaryStreamReader& reader) {
  auto read = [&]() -> ResultCode {
    // The mode must be read before the float, since older streams need it to convert the distance.
    ResultCode result = Light::ReadBody(reader);
    if (Failed(result)) return result;
    std::int32_t mode = 0;
    result = reader.ReadSizedInt(3, &mode);
    if (Failed(result)) return result;
    // The byte may hold anything up to 255; only 0..2 mean something.
    mAttenuationMode = clampedMode(mode);
    float value = 0.0f;
    result = readFloat(reader, &value);
    if (Failed(result)) return result;
    if (reader.IsOlderThan(3, 0, 18)) {
      // Older streams stored the tenth distance, or 3 r without attenuation.
      value /= mAttenuationMode == kAttenuationLinear ? 9.0f : 3.0f;
    }
    // A NaN leaves the half distance the light had before.
    if (!std::isnan(value)) mHalfDistance = clampedFloat(value, kMinHalfDistance, kMaxHalfDistance);
    return kOk;
  };
  const ResultCode result = read();
  // Runs after a failed read too: the mode may already have changed, and the coefficients must
  // follow it.
  recomputeAttenuation();
  markIconStale();
  bumpChangeCounter();
  return result;
}

}  // namespace kestrane
