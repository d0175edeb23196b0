/*
 * Describes a light limited to a cone and keeps its angles, falloff and renderer exponent in
 * agreement. Falloff and spread angle are the source values: the setters and ReadBody derive the
 * exponent from them, and a requested exponent is first turned into a falloff. The inner angle is
 * limited by the spread angle, which therefore has to be set first. Drawing, icon bounds and the
 * renderer record read the stored values, and changed() runs after an edit has settled them.
 */
#include "scene/SpotLight.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"
#include "core/Vector3.h"
#include "render/HelperGeometry.h"
#include "render/Renderer.h"

#include <cmath>

namespace kestrane {

namespace {

constexpr double kPiDouble = 3.141592653589793;
// The half-strength angle at falloff 1, in radians.
constexpr double kNarrowestAngle = 0.103975425625185;

SpotLight& asSpot(ObjectBase& object) { return static_cast<SpotLight&>(object); }

// The cone's k = 1 - A / pi.
double coneFactor(float spread) { return 1.0 - static_cast<double>(spread) / kPiDouble; }

// Registers the float accessors of one spot property.
template <float SpotLight::*Field, void (SpotLight::*Setter)(float)>
constexpr PropertyDescriptor spotFloat(PropertyId id) {
  // Reads take the field directly, while writes go through the setter and answer kOk even when it
  // ignores the value, as it does for NaN.
  return {id, ValueType::kFloat, 0,
          [](ObjectBase& object, int, ValueVariant* out) {
            out->setFloat(asSpot(object).*Field);
            return kOk;
          },
          [](ObjectBase& object, int, const ValueVariant& value) {
            (asSpot(object).*Setter)(value.asFloat());
            return kOk;
          }};
}

}  // namespace

// Falloff and exponent are two views of one setting, so the later write wins. An exponent is
// converted at the spread in force, so a new spread belongs before it.
const PropertyDescriptor SpotLight::kProperties[] = {
    spotFloat<&SpotLight::mSpreadAngle, &SpotLight::SetSpreadAngle>(kPropertySpreadAngle),
    spotFloat<&SpotLight::mExponentValue, &SpotLight::SetExponentValue>(kPropertySpotExponent),
    spotFloat<&SpotLight::mFalloff, &SpotLight::SetFalloff>(kPropertySpotFalloff),
    spotFloat<&SpotLight::mInnerAngle, &SpotLight::SetInnerAngle>(kPropertyInnerAngle),
};

// --- object operations ---------------------------------------------------------------------------

SpotLight::SpotLight() { mExponentValue = exponentValueFor(mFalloff, mSpreadAngle); }

SpotLight::~SpotLight() = default;

bool SpotLight::IsKindOf(ClassCode code) const { return code == kClassSpotLight || PointLight::IsKindOf(code); }

const PropertyDescriptor* SpotLight::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return PointLight::findProperty(id);
}

void SpotLight::SubstituteFrom(ObjectBase& other) { substituteLight(other, kClassSpotLight); }

void SpotLight::copyLightFields(const Light& source) {
  PointLight::copyLightFields(source);
  if (!source.IsKindOf(kClassSpotLight)) return;
  const SpotLight& spot = static_cast<const SpotLight&>(source);
  mSpreadAngle = spot.mSpreadAngle;
  mInnerAngle = spot.mInnerAngle;
  mFalloff = spot.mFalloff;
  mExponentValue = spot.mExponentValue;
}

// --- cone ----------------------------------------------------------------------------------------------

float SpotLight::exponentValueFor(float falloff, float spread) {
  const double f = falloff;
  const double k = coneFactor(spread);
  // theta is the half-strength angle. For falloff 0.8 and a spread of pi/2, k is 0.5 and the
  // fraction is 0.2 / 3 = 0.067, so theta is about 0.202 and the result about 0.264. Falloff 1
  // makes the fraction 0, theta the narrowest angle and the result 1.
  const double theta = ((1.0 - f) / (5.0 * f * k + 1.0)) * (kPiDouble / 2.0 - kNarrowestAngle) + kNarrowestAngle;
  const double c = std::cos(theta);
  // At theta = pi/2 the cosine reaches 0 (or just below), where the value
  // tends to 0; the logarithm would give NaN or a division by zero.
  if (!(c > 0.0)) return 0.0f;
  const double l = std::log2(c);
  // A cosine of 1 has logarithm 0 and would divide by zero; the result grows without bound towards
  // it, so the top of the range is returned.
  if (!(l < 0.0)) return 1.0f;
  const double value = -1.0 / (128.0 * l);
  return static_cast<float>(value > 1.0 ? 1.0 : (value > 0.0 ? value : 0.0));
}

// Inverts exponentValueFor: t is the same fraction (1 - f) / (5 f k + 1), and solving it for f
// gives (1 - t) / (5 t k + 1). A value of 0.264 at spread pi/2 gives t = 0.067 and f = 0.933 /
// 1.167 = 0.8 again.
float SpotLight::falloffFor(float exponentValue, float spread) {
  const double v = clampedFloat(exponentValue, 0.0f, 1.0f);
  // v = 0 means no cosine power at all: the half-strength angle is pi/2.
  const double theta = v > 0.0 ? std::acos(std::pow(0.5, 1.0 / (128.0 * v))) : kPiDouble / 2.0;
  const double t = (theta - kNarrowestAngle) / (kPiDouble / 2.0 - kNarrowestAngle);
  const double denominator = 5.0 * t * coneFactor(spread) + 1.0;
  const double f = denominator > 0.0 ? (1.0 - t) / denominator : 0.0;
  return static_cast<float>(f > 1.0 ? 1.0 : (f > 0.0 ? f : 0.0));
}

void SpotLight::changed() {
  markIconStale();
  bumpChangeCounter();
}

void SpotLight::SetSpreadAngle(float angle) {
  if (std::isnan(angle)) return;
  const float value = clampedFloat(angle, 0.0f, kPi);
  if (FloatsEqual(value, mSpreadAngle)) return;
  mSpreadAngle = value;
  mExponentValue = exponentValueFor(mFalloff, mSpreadAngle);
  // The inner angle is only pulled down here: narrowing the default light to 1.0 cuts it from
  // about 1.41 to 1.0, and widening the spread again does not bring it back.
  if (mInnerAngle > mSpreadAngle) mInnerAngle = mSpreadAngle;
  changed();
}

void SpotLight::SetInnerAngle(float angle) {
  if (std::isnan(angle)) return;
  const float value = clampedFloat(angle, 0.0f, mSpreadAngle);
  if (FloatsEqual(value, mInnerAngle)) return;
  mInnerAngle = value;
  changed();
}

void SpotLight::SetFalloff(float falloff) {
  if (std::isnan(falloff)) return;
  const float value = clampedFloat(falloff, 0.0f, 1.0f);
  if (FloatsEqual(value, mFalloff)) return;
  mFalloff = value;
  mExponentValue = exponentValueFor(mFalloff, mSpreadAngle);
  changed();
}

void SpotLight::SetExponentValue(float value) {
  if (std::isnan(value)) return;
  // SetFalloff derives the exponent anew, so the stored value can differ from the request by
  // rounding. A later change of spread keeps the falloff, not this exponent.
  SetFalloff(falloffFor(value, mSpreadAngle));
}

// --- drawing and lighting ----------------------------------------------------------------------------------

void SpotLight::Draw(RenderContext&, Renderer& renderer) {
  const float r = halfDistance();
  // The spread is the full cone, hence the half angle. The slanted side is 0.2 r long: for r = 10
  // and a spread of pi/2, both c and h are about 1.41.
  const float c = 0.2f * r * std::sin(mSpreadAngle / 2.0f);
  const float h = 0.2f * r * std::cos(mSpreadAngle / 2.0f);
  renderer.PushMatrix();
  renderer.Translate(0.0f, 0.0f, -h);
  if (HasMarkedProperties()) {
    renderer.SetColor(1.0f, 0.5f, 0.0f, 1.0f);
  } else {
    renderer.SetColor(secondColor());
  }
  DrawWireCone(renderer, c, h, true);
  renderer.Translate(0.0f, 0.0f, h);
  renderer.PopMatrix();
  renderer.SetColor(secondColor());
  renderer.BeginLines();
  renderer.Vertex(0.0f, 0.0f, 0.0f);
  renderer.Vertex(0.0f, 0.0f, -r);
  renderer.End();
}

void SpotLight::RebuildIconBounds(BoundingBox* out) {
  // These sizes repeat those in Draw and must change with them. The origin and two opposite
  // corners span the cone; the long line to -r is not part of the box.
  const float r = halfDistance();
  const float c = 0.2f * r * std::sin(mSpreadAngle / 2.0f);
  const float h = 0.2f * r * std::cos(mSpreadAngle / 2.0f);
  out->SetEmpty();
  out->AddPoint(0.0f, 0.0f, 0.0f);
  out->AddPoint(c, c, -h);
  out->AddPoint(-c, -c, -h);
}

void SpotLight::FillRendererLight(LightRecord* record) {
  record->directional = false;
  record->positional = false;
  record->spot = true;
  fillPointRecord(record);
  record->direction = worldDirection();
  record->coneAngle = mSpreadAngle;
  record->exponent = mExponentValue;
}

// --- record ------------------------------------------------------------------------------------------------

ResultCode SpotLight::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = PointLight::WriteBody(writer);
  if (Failed(result)) return result;
  // The exponent value is not written, as ReadBody derives it from falloff and spread.
  const float values[3] = {mFalloff, mSpreadAngle, mInnerAngle};
  return writeFloats(writer, values, 3);
}

namespace {

// Reads and drops n 32-bit values.
ResultCode skipWords(BinaryStreamReader& reader, int n) {
  for (int i = 0; i < n; ++i) {
    std::uint32_t word = 0;
    const ResultCode result = reader.ReadInt32(&word);
    if (Failed(result)) return result;
  }
  return kOk;
}

}  // namespace

ResultCode SpotLight::ReadBody(BinaryStreamReader& reader) {
  float falloff = 0.0f;
  float inner = 0.0f;
  bool innerRead = false;
  // A lambda, so that each early return still reaches the code after it, which brings the fields
  // into agreement.
  auto read = [&]() -> ResultCode {
    ResultCode result = PointLight::ReadBody(reader);
    if (Failed(result)) return result;
    float spread = 0.0f;
    if (reader.IsNewerThan(3, 0, 32)) {
      result = readFloat(reader, &falloff);
      if (Failed(result)) return result;
      result = readFloat(reader, &spread);
      if (Failed(result)) return result;
      SetSpreadAngle(spread);
      if (reader.IsVersionAtLeast(3, 0, 55)) {
        result = readFloat(reader, &inner);
        if (Failed(result)) return result;
        innerRead = true;
      }
      return kOk;
    }
    const bool from18 = reader.IsVersionAtLeast(3, 0, 18);
    if (from18) {
      bool dropped = false;
      result = reader.ReadBool(&dropped);
      if (Failed(result)) return result;
    }
    float v = 0.0f;
    result = readFloat(reader, &v);
    if (Failed(result)) return result;
    result = readFloat(reader, &spread);
    if (Failed(result)) return result;
    // Stored first because falloffFor below converts at the spread in force.
    SetSpreadAngle(spread);
    if (!from18) {
      // Before 3.0.18 the value was the exponent value itself.
      falloff = std::isnan(v) ? 0.0f : falloffFor(v, mSpreadAngle);
      return kOk;
    }
    falloff = v;
    // Streams from 3.0.18 carry three more words here and from 3.0.19 seven; they are consumed so
    // that the reader stands at the end of this body.
    result = skipWords(reader, 3);
    if (Failed(result)) return result;
    if (reader.IsVersionAtLeast(3, 0, 19)) return skipWords(reader, 4);
    return kOk;
  };
  const ResultCode result = read();
  // Streams before 3.0.55 have no inner angle and end with 0. A value that was read is clamped
  // against the spread already set.
  mInnerAngle = 0.0f;
  if (innerRead && !Failed(result)) SetInnerAngle(inner);
  // Applied whatever the result, so that the exponent value always belongs
  // to the falloff and the spread.
  mFalloff = std::isnan(falloff) ? 0.0f : clampedFloat(falloff, 0.0f, 1.0f);
  mExponentValue = exponentValueFor(mFalloff, mSpreadAngle);
  changed();
  return result;
}

}  // namespace kestrane
