/*
 * Holds the state shared by lights and turns it into the colours and direction the renderer takes,
 * with the directional light and its wire icon at the end. Property writes go through the public
 * setters, which ignore an unchanged value and otherwise move the change counter. Copying from
 * another light and reading a record fill the same fields, and both mark the icon box stale, to be
 * rebuilt when it is next asked for. The colours are scaled by the intensity on request, so
 * nothing scaled is stored.
 */
#include "scene/Light.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"
#include "core/Vector3.h"
#include "render/HelperGeometry.h"
#include "render/Renderer.h"
#include "scene/Transform.h"

#include <cmath>

namespace kestrane {

namespace {

Light& asLight(ObjectBase& object) { return static_cast<Light&>(object); }

ResultCode getColor(const RgbaColor& color, ValueVariant* out) {
  out->setColor(color);
  return kOk;
}

float clamped01(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }

}  // namespace

// Getters read the fields and setters call the Set methods, so a property write gets the same
// limits and change counting as a direct call. A write answers kOk even when the value was
// ignored, such as a NaN intensity.
const PropertyDescriptor Light::kProperties[] = {
    {kPropertyLightOn, ValueType::kBool, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setBool(asLight(object).mOn);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asLight(object).SetOn(value.asBool());
       return kOk;
     }},
    {kPropertyLightFirstColor, ValueType::kColor, 0,
     [](ObjectBase& object, int, ValueVariant* out) { return getColor(asLight(object).mFirstColor, out); },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asLight(object).SetFirstColor(value.asColor());
       return kOk;
     }},
    {kPropertyLightSecondColor, ValueType::kColor, 0,
     [](ObjectBase& object, int, ValueVariant* out) { return getColor(asLight(object).mSecondColor, out); },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asLight(object).SetSecondColor(value.asColor());
       return kOk;
     }},
    {kPropertyLightThirdColor, ValueType::kColor, 0,
     [](ObjectBase& object, int, ValueVariant* out) { return getColor(asLight(object).mThirdColor, out); },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asLight(object).SetThirdColor(value.asColor());
       return kOk;
     }},
    {kPropertyLightIntensity, ValueType::kFloat, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setFloat(asLight(object).mIntensity);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asLight(object).SetIntensity(value.asFloat());
       return kOk;
     }},
    {kPropertyLightAmbientFactor, ValueType::kFloat, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setFloat(asLight(object).mAmbientFactor);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asLight(object).SetAmbientFactor(value.asFloat());
       return kOk;
     }},
};

// --- object operations ---------------------------------------------------------------------------

Light::Light() = default;

Light::~Light() = default;

bool Light::IsKindOf(ClassCode code) const { return code == kClassLight || GroupNode::IsKindOf(code); }

const PropertyDescriptor* Light::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return GroupNode::findProperty(id);
}

void Light::bumpChangeCounter() {
  MarkChanged();
  // The sum is made unsigned so that it wraps, 2147483647 going on to -2147483648, where a signed
  // overflow would be undefined. Compare counters for equality, not for order.
  mChangeCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(mChangeCounter) + 1u);
}

void Light::copyLightFields(const Light& source) {
  // Values are taken over directly, without the setters' limits, and the counter moves once even
  // if nothing differs.
  mFirstColor = source.mFirstColor;
  mSecondColor = source.mSecondColor;
  mThirdColor = source.mThirdColor;
  mIntensity = source.mIntensity;
  mAmbientFactor = source.mAmbientFactor;
  mOn = source.mOn;
  mStored = false;
  markIconStale();
  bumpChangeCounter();
}

void Light::substituteLight(ObjectBase& other, ClassCode code) {
  if (&other == this || !other.IsKindOf(code)) return;
  const Light& source = static_cast<const Light&>(other);
  DropDynamicProperties();
  SubstituteNodeFrom(source);
  // The call is virtual, so a kind that overrides copyLightFields has its own fields copied too.
  copyLightFields(source);
}

// --- family operations -----------------------------------------------------------------------------

void Light::CopyFromWithTransform(const SpatialNode& source, Transform* transform) {
  GroupNode::CopyFromWithTransform(source, transform);
  if (&source == this || !source.IsLight()) return;
  // IsLight does not tell the kind: the source may be another sort of light, so an override of
  // copyLightFields has to check before casting further down.
  copyLightFields(static_cast<const Light&>(source));
}

const BoundingBox* Light::GetLocalBoundingBox() {
  if (mIconStale) {
    RebuildIconBounds(&mIconBox);
    mIconStale = false;
  }
  return &mIconBox;
}

void Light::SetNodeFlagBit5(bool on) {
  if (((nodeFlags() & kFlagBit5) != 0) == on) return;
  GroupNode::SetNodeFlagBit5(on);
  bumpChangeCounter();
}

// --- settings ------------------------------------------------------------------------------------------

void Light::setColor(RgbaColor* field, const RgbaColor& color) {
  RgbaColor value = color;
  // Clamping a copy before the comparison means a colour that differs from the field only by its
  // out-of-range excess counts as unchanged.
  value.Clamp();
  if (value.Equals(*field)) return;
  *field = value;
  bumpChangeCounter();
}

void Light::SetFirstColor(const RgbaColor& color) { setColor(&mFirstColor, color); }
void Light::SetSecondColor(const RgbaColor& color) { setColor(&mSecondColor, color); }
void Light::SetThirdColor(const RgbaColor& color) { setColor(&mThirdColor, color); }

void Light::SetIntensity(float intensity) {
  // NaN has to be caught here, as the negative test below would let it through to the field;
  // -infinity goes on and becomes 0.
  if (std::isnan(intensity) || intensity == INFINITY) return;
  const float value = intensity < 0.0f ? 0.0f : intensity;
  if (FloatsEqual(value, mIntensity)) return;
  mIntensity = value;
  bumpChangeCounter();
}

void Light::SetAmbientFactor(float factor) {
  if (std::isnan(factor) || factor == INFINITY) return;
  const float value = factor < 0.0f ? 0.0f : factor;
  if (FloatsEqual(value, mAmbientFactor)) return;
  mAmbientFactor = value;
  bumpChangeCounter();
}

void Light::SetOn(bool on) {
  if (on == mOn) return;
  mOn = on;
  bumpChangeCounter();
}

// --- lighting ---------------------------------------------------------------------------------------------

void Light::getScaledColor(const RgbaColor& color, float factor, bool clamp, RgbaColor* out) const {
  // Written field by field: RgbaColor's setters would clamp what the
  // renderer is meant to receive unclamped.
  out->r = color.r * factor;
  out->g = color.g * factor;
  out->b = color.b * factor;
  // Alpha is not scaled, and it is kept to [0, 1] even when clamp is false.
  out->a = clamped01(color.a);
  if (clamp) {
    out->r = clamped01(out->r);
    out->g = clamped01(out->g);
    out->b = clamped01(out->b);
  }
}

void Light::GetAmbientColor(RgbaColor* out, bool clamp) const {
  // A white first colour with factor 0.2 and intensity 3 gives 0.6 per component; a white second
  // colour then gives a diffuse 3, or 1 when clamped.
  getScaledColor(mFirstColor, mAmbientFactor * mIntensity, clamp, out);
}

void Light::GetDiffuseColor(RgbaColor* out, bool clamp) const {
  getScaledColor(mSecondColor, mIntensity, clamp, out);
}

void Light::GetSpecularColor(RgbaColor* out, bool clamp) const {
  getScaledColor(mThirdColor, mIntensity, clamp, out);
}

void Light::fillRecordColors(LightRecord* record) const {
  GetAmbientColor(&record->ambient, false);
  GetDiffuseColor(&record->diffuse, false);
  GetSpecularColor(&record->specular, false);
}

Vector3 Light::worldPosition() const {
  Vector3 position;
  if (transform() != nullptr) transform()->MapPoint(Vector3(0.0f, 0.0f, 0.0f), &position);
  return position;
}

Vector3 Light::worldDirection() const {
  Vector3 direction(0.0f, 0.0f, -1.0f);
  if (transform() != nullptr) transform()->TransformDirection(&direction);
  return direction;
}

// --- record ----------------------------------------------------------------------------------------------------

ResultCode Light::WriteBody(BinaryStreamWriter& writer) {
  // The order here is the one ReadBody expects; a failure stops the writing at once and leaves
  // what was written before it.
  ResultCode result = GroupNode::WriteBody(writer);
  if (Failed(result)) return result;
  result = writer.WritePackedBools2(mStored, mOn);
  if (Failed(result)) return result;
  result = mFirstColor.Write(writer);
  if (Failed(result)) return result;
  result = mSecondColor.Write(writer);
  if (Failed(result)) return result;
  result = mThirdColor.Write(writer);
  if (Failed(result)) return result;
  result = writeFloat(writer, mIntensity);
  if (Failed(result)) return result;
  return writeFloat(writer, mAmbientFactor);
}

ResultCode Light::ReadBody(BinaryStreamReader& reader) {
  // The reading sits in a lambda so that each early return still reaches the stale mark and the
  // counter below: fields may already have changed before a failure.
  auto read = [&]() -> ResultCode {
    ResultCode result = GroupNode::ReadBody(reader);
    if (Failed(result)) return result;
    bool stored = false;
    bool on = true;
    result = reader.ReadPackedBools2(&stored, &on);
    if (Failed(result)) return result;
    mStored = stored && !reader.IsNotNewerThan(1, 5, 107);
    mOn = on;
    RgbaColor color;
    result = color.Read(reader);
    if (Failed(result)) return result;
    mFirstColor = color;
    result = color.Read(reader);
    if (Failed(result)) return result;
    mSecondColor = color;
    result = color.Read(reader);
    if (Failed(result)) return result;
    mThirdColor = color;
    float value = 0.0f;
    result = readFloat(reader, &value);
    if (Failed(result)) return result;
    // A NaN or +infinity from the stream is ignored by the setter, leaving the intensity the light
    // had before.
    SetIntensity(value);
    if (reader.IsOlderThan(3, 0, 18)) {
      // The first colour carried its own strength: its largest component
      // becomes the factor and the colour is normalised by it.
      const float m = MaxFloat(MaxFloat(mFirstColor.r, mFirstColor.g), mFirstColor.b);
      // For (0.5, 0.25, 0) m is 0.5, the colour becomes (1, 0.5, 0) and the factor 0.5, whose
      // product is the old colour again.
      if (m > 0.0f) {
        mFirstColor.Set(mFirstColor.r / m, mFirstColor.g / m, mFirstColor.b / m, 1.0f);
      } else {
        // Black has no positive component to divide by; the second colour stands in, and a factor
        // of 0 set below keeps the ambient colour black.
        mFirstColor = mSecondColor;
        mFirstColor.SetAlpha(1.0f);
      }
      SetAmbientFactor(m);
      // Records this old hold no ambient factor, so reading one would take bytes that belong to
      // whatever follows.
      return kOk;
    }
    result = readFloat(reader, &value);
    if (Failed(result)) return result;
    SetAmbientFactor(value);
    return kOk;
  };
  const ResultCode result = read();
  markIconStale();
  bumpChangeCounter();
  return result;
}

// --- DirectionalLight ------------------------------------------------------------------------------------------

DirectionalLight::DirectionalLight() = default;

DirectionalLight::~DirectionalLight() = default;

bool DirectionalLight::IsKindOf(ClassCode code) const {
  return code == kClassDirectionalLight || Light::IsKindOf(code);
}

void DirectionalLight::SubstituteFrom(ObjectBase& other) { substituteLight(other, kClassDirectionalLight); }

void DirectionalLight::Draw(RenderContext&, Renderer& renderer) {
  static constexpr float kCorners[4][2] = {{0.5f, 0.5f}, {-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
  renderer.SetColor(secondColor());
  renderer.BeginLineLoop();
  // Doubling the corners gives a square from -1 to 1, while the shafts below start at the
  // undoubled corners, halfway out.
  for (const auto& corner : kCorners) renderer.Vertex(2.0f * corner[0], 2.0f * corner[1], 0.0f);
  renderer.End();
  renderer.BeginLines();
  for (const auto& corner : kCorners) {
    renderer.Vertex(corner[0], corner[1], 0.0f);
    renderer.Vertex(corner[0], corner[1], -1.0f);
  }
  renderer.End();
  for (const auto& corner : kCorners) {
    // Each arrow head gets its own matrix, so the moves do not add up. The turn about x lays the
    // pyramid's y axis along z, which makes the 0.2 scale its extent along the shaft.
    renderer.PushMatrix();
    renderer.Translate(corner[0], corner[1], -1.1f);
    renderer.Rotate(-90.0f, 1.0f, 0.0f, 0.0f);
    renderer.Scale(0.1f, 0.2f, 0.1f);
    DrawWirePyramid(renderer, 1.0f);
    renderer.PopMatrix();
  }
}

void DirectionalLight::FillRendererLight(LightRecord* record) {
  // All three kind flags are written, since the record may still hold those of another light.
  record->directional = true;
  record->positional = false;
  record->spot = false;
  fillRecordColors(record);
  record->direction = worldDirection();
}

void DirectionalLight::RebuildIconBounds(BoundingBox* out) {
  out->SetEmpty();
  // The three points span (-1, -1, -1.2) to (1, 1, 0). They follow the measures in Draw, 1 for the
  // square and 0.1 beyond the heads' offset of -1.1, and must be changed along with them.
  out->AddPoint(1.0f, 1.0f, -1.2f);
  out->AddPoint(-1.0f, -1.0f, -1.2f);
  out->AddPoint(0.0f, 0.0f, 0.0f);
}

}  // namespace kestrane
