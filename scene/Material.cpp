/*
 * Implements a surface material: its colours, finish, texture link, shading ramp and stream
 * record. In normal mode mBase and mEmissive are the source and the four lighting colours are
 * computed from them; in explicit mode the lighting colours are the source, and leaving that mode
 * folds them back. Setters clamp, compare, store, then mark the ramp dirty and move the change
 * counter, which GetRevision merges with the texture's counters. Generic property access goes
 * through a static table into the same setters. Reading fills fields first and derives colours
 * last, while the texture link is written and read separately.
 */
#include "scene/Material.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"
#include "media/Texture.h"
#include "render/Renderer.h"
#include "scene/MeshNode.h"
#include "scene/SelectableGroup.h"
#include "world/Universe.h"

#include <cmath>

namespace kestrane {

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr ClassCode kClassImageTextureCode = 127;

// [0, 1], NaN to 0.
float clamp01(float v) {
  // The negated comparison is deliberate: a NaN fails v >= 0, so it leaves here as 0. Written as v
  // < 0, the test would let NaN through to the second line and out.
  if (!(v >= 0.0f)) return 0.0f;
  return v > 1.0f ? 1.0f : v;
}

// Same pattern as clamp01: NaN comes out as lo, so a stored value is within the range whatever the
// input.
float clampRange(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

// Scales the three colour channels without clamping them and sets alpha to 1, because opacity is
// kept apart in mTransparency.
RgbaColor scaledRgb(const RgbaColor& c, float s) { return RgbaColor(c.r * s, c.g * s, c.b * s, 1.0f); }

// Index 0 is red, 1 is green and any other index reads blue.
float channel(const RgbaColor& c, int k) { return k == 0 ? c.r : (k == 1 ? c.g : c.b); }

// GetMaxTransparency and GetMinTransparency use this to decide whether the texture's opacity range
// matters at all.
bool pixelFormatHasAlpha(int format) {
  return format == kPixelFormatRgba || format == kPixelFormatAlpha || format == kPixelFormatLuminanceAlpha;
}

// Unchecked downcast. It holds because the table rows using it are handed out by
// Material::findProperty, so the object passed to them has to be a Material.
Material& asMaterial(ObjectBase& object) { return static_cast<Material&>(object); }

// Internal colour-model code of a public code (clamped to 0..3), and back.
constexpr int kInternalOfPublic[4] = {Material::kModelShaded, Material::kModelBanded, Material::kModelPlain,
                                      Material::kModelLines};

// Must stay the mirror of kInternalOfPublic: a model added to one needs an entry in the other. The
// default covers the shaded model and any unlisted value.
int publicOfInternal(int internal) {
  switch (internal) {
    case Material::kModelBanded: return 1;
    case Material::kModelPlain: return 2;
    case Material::kModelLines: return 3;
    default: return 0;
  }
}

// Takes the code unsigned so that a raw value from a stream can be tested before it is narrowed to
// the signed field.
bool isKnownModel(std::uint32_t code) {
  return code == static_cast<std::uint32_t>(Material::kModelPlain) ||
         code == static_cast<std::uint32_t>(Material::kModelShaded) ||
         code == static_cast<std::uint32_t>(Material::kModelBanded) ||
         code == static_cast<std::uint32_t>(Material::kModelLines);
}

ResultCode changed(bool c) { return c ? kOk : kNothingDone; }

}  // namespace

// --- roughness and shininess -------------------------------------------------------------------

float shininessOfRoughness(float roughness) {
  // Out-of-range and NaN roughness is clamped before use, which keeps the angle below between
  // about 0.089 and half pi.
  const float f = clamp01(roughness);
  // The factor 0.9433963 is 1 / 1.06, undoing the 1.06 in roughnessOfShininess. The cosine is
  // clamped because at f = 1 rounding can push it just below zero, where the logarithm would be
  // NaN.
  const float d = clamp01(std::cos((1.0f - (1.0f - f) * 0.9433963f) * kHalfPi));
  // A cosine of 1 (or 0) has no finite logarithm quotient worth keeping.
  if (d <= 0.0f || d >= 1.0f) return 0.0f;
  // Roughness 0.5 gives an angle of about 0.83, a cosine of about 0.675 and a result near 0.02.
  // Roughness 0 would give about 1.97, so the clamp brings it to 1.
  return clamp01(-1.0f / (128.0f * std::log(d)));
}

// Inverse of shininessOfRoughness apart from the clamped ends: roughness 0 maps to shininess 1,
// but shininess 1 maps back to about 0.024. Zero, negative and NaN input count as fully rough,
// which also avoids the division by zero below.
float roughnessOfShininess(float shininess) {
  if (!(shininess > 0.0f)) return 1.0f;
  const float s = shininess > 1.0f ? 1.0f : shininess;
  const float r = std::exp(-1.0f / (128.0f * s));
  float v = std::acos(r) / kHalfPi;
  if (v > 1.0f) v = 1.0f;
  // For shininess 1, r is about 0.992 and v about 0.079, so this yields 1 - 0.921 * 1.06, or
  // roughly 0.024. For small v the expression would drop below zero without the clamp.
  return clamp01(1.0f - (1.0f - v) * 1.06f);
}

// --- construction -------------------------------------------------------------------------------

Material::Material() {
  // Starts from the block's present counter, so its initial value is not taken for a change by the
  // first GetRevision call.
  mSeenAttributeCounter = mTextureAttributes.changeCounter();
  UpdateDerivedColors();
}

// The links to users and texture must be cut here, while the material's own members still exist; a
// base destructor could no longer reach them.
Material::~Material() { Material::Detach(); }

bool Material::IsKindOf(ClassCode code) const {
  return code == kClassMaterial || AttributeBase::IsKindOf(code);
}

// Null while the material has no owner, so callers have to test the result.
Universe* Material::universe() const { return owner() != nullptr ? owner()->asUniverse() : nullptr; }

void Material::bumpCounter() {
  // The addition is done unsigned because signed overflow is undefined. Wrapping does no harm,
  // since GetRevision compares counters only for equality.
  mChangeCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(mChangeCounter) + 1u);
}

// Without a ramp there is nothing to mark: UpdateShadingRamp creates one on demand and builds it
// from the current colours.
void Material::InvalidateShadingRamp() {
  if (mRamp) mRamp->markDirty();
}

// Common tail of the setters that feed the colour derivation. Explicit colours are left alone
// here, otherwise a change of shininess would overwrite the lighting colours the user has set. The
// counter moves in both modes.
void Material::colorsChanged() {
  if (!mExplicit) UpdateDerivedColors();
  InvalidateShadingRamp();
  bumpCounter();
}

// --- colour derivations ------------------------------------------------------------------------

void Material::deriveSimpleColors() {
  // Splits mBase between reflected and emitted light. With mBase (0.8, 0.4, 0.2) and mEmissive
  // 0.25, ambient and diffuse become (0.6, 0.3, 0.15) and emission (0.2, 0.1, 0.05), which add up
  // to mBase again. deriveBaseFromLightingColors relies on that sum.
  const float e = mEmissive;
  const float s = mShininess;
  mAmbient = scaledRgb(mBase, 1.0f - e);
  mDiffuse = mAmbient;
  mSpecular = RgbaColor(s, s, s, 1.0f);
  mEmission = scaledRgb(mBase, e);
}

// Derivation for the plain and line models, driven by roughness instead of shininess. Call it with
// mExplicit false: GetSurfaceColor starts from GetMainColor, which would otherwise return
// mDiffuse, the very colour being rewritten here.
void Material::DeriveColorsFromFactor() {
  const float a = mRoughness;
  const float e = mEmissive;
  // Weight of the white part of the highlight: 1 at roughness 0, about 0.004 at 0.5 and 0 at 1.
  const float c = std::pow(1.0f - a, 8.0f);
  mAmbient = scaledRgb(mBase, 1.0f - e);
  // Diffuse fades out as the surface gets smoother. Roughness 1 gives the full mBase * (1 - e),
  // roughness 0.5 about 0.39 of it, and roughness 0 gives black.
  mDiffuse = scaledRgb(mBase, (1.0f - std::pow(1.0f - a, 32.0f)) * (0.3f + 0.7f * a * a * a) * (1.0f - e));
  RgbaColor specular;
  // Takes the surface colour with the texture's average mixed in, so a textured material gets a
  // tinted highlight. False is passed on as the prepare flag of the texture query.
  GetSurfaceColor(false, mTransparency, &specular);
  specular.SetAlpha(1.0f);
  // Smooth falloff from 1 at roughness 0 through 0.5 at 0.5 to 0 at 1. At the two ends the
  // specular colour is therefore plain white and black.
  const float b = 1.0f - 3.0f * a * a + 2.0f * a * a * a;
  specular = scaledRgb(specular, (1.0f - c) * b);
  // Adds the white share on top of the tinted one. The two weights (1 - c) * b and c * b sum to b,
  // so the highlight shifts from tinted to white without gaining overall weight.
  specular.Add(RgbaColor(c * b, c * b, c * b, 0.0f));
  specular.SetAlpha(1.0f);
  mSpecular = specular;
  mEmission = scaledRgb(mBase, e);
}

// Overwrites all four lighting colours, so callers first make sure that explicit mode is off.
void Material::UpdateDerivedColors() {
  if (mColorModel == kModelShaded || mColorModel == kModelBanded) {
    deriveSimpleColors();
  } else {
    DeriveColorsFromFactor();
  }
}

// Reverse of deriveSimpleColors: recovers mBase and mEmissive from mDiffuse and mEmission. It must
// run before the lighting colours are derived again, since that overwrites its input. Ambient and
// specular do not take part, so whatever was special about them is lost.
void Material::deriveBaseFromLightingColors() {
  const RgbaColor& d = mDiffuse;
  const RgbaColor& x = mEmission;
  int chosen = 0;
  for (int k = 1; k < 3; ++k) {
    const float dk = channel(d, k);
    const float xk = channel(x, k);
    const float dc = channel(d, chosen);
    const float xc = channel(x, chosen);
    if (dk > dc || dk > xc || xk > dc || xk > xc) chosen = k;
  }
  const float dv = channel(d, chosen);
  const float xv = channel(x, chosen);
  // Diffuse and emission are both practically black in the chosen channel, so the ratio below
  // would divide by about zero. The diffuse colour is then taken over as the base with no
  // emission.
  if (dv + xv < 0.0001f) {
    mEmissive = 0.0f;
    mBase = RgbaColor(d.r, d.g, d.b, 1.0f);
    return;
  }
  // Emission's share of the total. Diffuse 0.6 with emission 0.2 gives p = 0.25, the mEmissive
  // that deriveSimpleColors would have started from.
  const float p = xv / (dv + xv);
  mEmissive = clamp01(p);
  // Divides by the larger of the two shares, so the divisor is at least 0.5 for non-negative
  // colours. With p = 0.25 the diffuse 0.6 is divided by 0.75, giving back 0.8; with p = 1 the
  // emission colour is used and the zero share is avoided.
  mBase = p < 0.5f ? scaledRgb(d, 1.0f / (1.0f - p)) : scaledRgb(x, 1.0f / p);
}

// --- colours and parameters ---------------------------------------------------------------------

RgbaColor Material::GetMainColor() const { return mExplicit ? mDiffuse : mBase; }

// Writes whichever colour GetMainColor reads in the current mode. The incoming alpha is dropped
// and replaced by 1; use SetTransparency for opacity. In explicit mode only the diffuse colour
// changes and ambient keeps its value.
ResultCode Material::SetMainColor(const RgbaColor& color) {
  RgbaColor& target = mExplicit ? mDiffuse : mBase;
  const RgbaColor next(color.r, color.g, color.b, 1.0f);
  if (next.Equals(target)) return kNothingDone;
  target = next;
  colorsChanged();
  return kOk;
}

// Reports the change through MarkChanged and leaves the change counter alone, so GetRevision does
// not move for this flag.
void Material::SetInternal(bool internal) {
  MarkChanged();
  mInternal = internal;
}

// Shininess and roughness describe the same finish, so setting one recomputes the other. Input is
// clamped to [0, 1] before the comparison, which makes 1.5 on a material already at 1 a no-op.
ResultCode Material::SetShininess(float shininess) {
  const float s = clamp01(shininess);
  if (FloatsEqual(s, mShininess)) return kNothingDone;
  mShininess = s;
  mRoughness = roughnessOfShininess(s);
  colorsChanged();
  return kOk;
}

// Counterpart of SetShininess: here roughness is the given value and shininess follows. Both
// setters have to keep the pair in step, because the shaded and banded derivation reads one and
// the plain and line derivation reads the other.
ResultCode Material::SetRoughness(float roughness) {
  const float f = clamp01(roughness);
  if (FloatsEqual(f, mRoughness)) return kNothingDone;
  mRoughness = f;
  mShininess = shininessOfRoughness(f);
  colorsChanged();
  return kOk;
}

// Has no effect in explicit mode, where the emission colour is stored directly and no fraction is
// applied to mBase.
ResultCode Material::SetEmissiveFraction(float fraction) {
  if (mExplicit) return kNothingDone;
  const float e = clamp01(fraction);
  if (FloatsEqual(e, mEmissive)) return kNothingDone;
  mEmissive = e;
  colorsChanged();
  return kOk;
}

// Touches neither the lighting colours nor the ramp: drawing receives its transparency as an
// argument and turns it into alpha there.
ResultCode Material::SetTransparency(float transparency) {
  const float t = clamp01(transparency);
  if (FloatsEqual(t, mTransparency)) return kNothingDone;
  mTransparency = t;
  bumpCounter();
  return kOk;
}

int Material::GetPublicColorModel() const { return publicOfInternal(mColorModel); }

// Public codes outside 0..3 are clamped, so -1 selects shaded and 7 selects lines. The clamp also
// keeps the table lookup within bounds.
ResultCode Material::SetColorModel(int publicCode) {
  const int code = publicCode < 0 ? 0 : (publicCode > 3 ? 3 : publicCode);
  const int internal = kInternalOfPublic[code];
  if (internal == mColorModel) return kNothingDone;
  mColorModel = internal;
  // Plain and line models do not support explicit colours, so these are folded into mBase and
  // mEmissive. The order matters: the fold reads the old colours, and mExplicit must be false
  // before the new ones are derived, because GetMainColor depends on it.
  if ((internal == kModelPlain || internal == kModelLines) && mExplicit) {
    deriveBaseFromLightingColors();
    mExplicit = false;
    UpdateDerivedColors();
  }
  // Done after the model and colours are final, so whoever is refreshed finds the new state. A
  // material without a universe skips this step.
  if (Universe* u = universe()) u->RefreshMaterialUsers(this);
  bumpCounter();
  return kOk;
}

// Together with SetColorModel and ReadBody this keeps the rule that mExplicit is true only for the
// shaded and banded models.
ResultCode Material::SetExplicitColors(bool on) {
  if (mColorModel != kModelShaded && mColorModel != kModelBanded) return kNothingDone;
  if (on == mExplicit) return kNothingDone;
  // Switching off folds the colours back and derives them anew, so a separately set ambient or
  // specular colour is lost. Switching on keeps the present colours as starting values, but
  // GetMainColor then reads mDiffuse: with base 0.8 and emissive fraction 0.25 it goes from 0.8 to
  // 0.6.
  if (!on) {
    deriveBaseFromLightingColors();
    mExplicit = false;
    deriveSimpleColors();
    InvalidateShadingRamp();
  } else {
    mExplicit = true;
  }
  bumpCounter();
  return kOk;
}

// Accepts ambient, specular and emission in explicit mode only; otherwise the next derivation
// would overwrite them. Diffuse is not handled here because SetMainColor writes it in that mode.
ResultCode Material::SetLightingColor(PropertyId id, const RgbaColor& color) {
  if (!mExplicit) return kNothingDone;
  RgbaColor* target = nullptr;
  switch (id) {
    case kPropertyMaterialAmbient: target = &mAmbient; break;
    case kPropertyMaterialSpecular: target = &mSpecular; break;
    case kPropertyMaterialEmission: target = &mEmission; break;
    default: return kNothingDone;
  }
  // The stored alpha is kept, so an input that differs only in alpha counts as no change.
  const RgbaColor next(color.r, color.g, color.b, target->a);
  if (next.Equals(*target)) return kNothingDone;
  *target = next;
  InvalidateShadingRamp();
  bumpCounter();
  return kOk;
}

// The angle is stored as given, without a range limit. The ramp is marked dirty so that the new
// angle reaches it on the next build.
ResultCode Material::SetDarkBandAngle(float angle) {
  if (FloatsEqual(angle, mDarkBandAngle)) return kNothingDone;
  mDarkBandAngle = angle;
  InvalidateShadingRamp();
  bumpCounter();
  return kOk;
}

// Unlike the main and lighting colours, the line colour keeps the alpha passed in.
ResultCode Material::SetLineColor(const RgbaColor& color) {
  if (color.Equals(mLineColor)) return kNothingDone;
  mLineColor = color;
  bumpCounter();
  return kOk;
}

// The limits 0 and 20 are repeated in applyLimitsAfterRead; change them in both places, or a
// loaded width could differ from one that can be set.
ResultCode Material::SetLineWidth(float width) {
  const float w = clampRange(width, 0.0f, 20.0f);
  if (FloatsEqual(w, mLineWidth)) return kNothingDone;
  mLineWidth = w;
  bumpCounter();
  return kOk;
}

ResultCode Material::SetOffsetFactor(float factor) {
  const float o = clamp01(factor);
  if (FloatsEqual(o, mOffsetFactor)) return kNothingDone;
  mOffsetFactor = o;
  bumpCounter();
  return kOk;
}

ResultCode Material::SetBandSwitch(bool on) {
  if (on == mBandSwitch) return kNothingDone;
  mBandSwitch = on;
  InvalidateShadingRamp();
  bumpCounter();
  return kOk;
}

void Material::SetReflectivity(float reflectivity) {
  // Clamped first: a negative value would give a NaN roughness, one above 1
  // a negative one.
  const float a = clamp01(reflectivity);
  // Maps reflectivity 1 to roughness 0, 0.25 to 0.25 and 0 to 0.5, so the result stays in the
  // lower half of the roughness range. GetReflectivity undoes exactly this half.
  mRoughness = clamp01((1.0f - std::sqrt(a)) / 2.0f);
  mShininess = shininessOfRoughness(mRoughness);
  // Depends on mTransparency and mGlossyWeight as they are at this moment, so both must be set and
  // within limits before the call; readBodyCurrent arranges that. The roughness test is strict:
  // reflectivity has to be below 0.25 for the flag to be set.
  mGlossy = mTransparency <= 0.0f && mRoughness > 0.25f && mGlossyWeight > 0.0f;
  // Steps by reflectivity: 0.95 gives 4 samples, 0.6 gives 2, 0.1 gives 1 and 0.05 or less gives
  // none. Neither the counter nor the lighting colours are touched by this method; after a read,
  // ReadBody takes care of both.
  mGlossySamples = a > 0.9f ? 4 : (a > 0.5f ? 2 : (a > 0.05f ? 1 : 0));
}

// The expression equals (1 - 2r) squared: roughness 0.25 gives 0.25 and roughness 0 gives 1. From
// 0.5 upward the square would rise again, so those values report 0.
float Material::GetReflectivity() const {
  const float r = mRoughness;
  return r < 0.5f ? 1.0f - 4.0f * r * (1.0f - r) : 0.0f;
}

// --- property table ------------------------------------------------------------------------------

namespace {

// Rows of the texture block's ids: the block answers them.
template <PropertyId kId>
ResultCode blockGetBool(ObjectBase& o, int, ValueVariant* out) {
  bool v = false;
  // The id is a template argument so that each row can hold a plain function pointer with the id
  // built in. The output is written only when the block answers kOk.
  const ResultCode r = asMaterial(o).textureAttributes().GetBool(kId, &v);
  if (r == kOk) out->setBool(v);
  return r;
}
template <PropertyId kId>
ResultCode blockSetBool(ObjectBase& o, int, const ValueVariant& v) {
  return asMaterial(o).textureAttributes().SetBool(kId, v.asBool());
}
template <PropertyId kId>
constexpr PropertyDescriptor blockBoolRow() {
  return {kId, ValueType::kBool, 0, &blockGetBool<kId>, &blockSetBool<kId>};
}

// Rows of constant values that ignore writes.
ResultCode ignoreWrite(ObjectBase&, int, const ValueVariant&) { return kNothingDone; }

}  // namespace

// Each row holds id, value type, flags, getter and setter. The lambdas capture nothing, so they
// convert to plain function pointers, and as part of a static member's initializer they may use
// private fields. Setters go through the Set methods where these exist, so clamping and change
// tracking match direct calls.
const PropertyDescriptor Material::kProperties[] = {
    {kPropertyMaterialAmbient, ValueType::kColor, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setColor(asMaterial(o).mAmbient);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       return asMaterial(o).SetLightingColor(kPropertyMaterialAmbient, v.asColor());
     }},
    {kPropertyMaterialSpecular, ValueType::kColor, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setColor(asMaterial(o).mSpecular);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       return asMaterial(o).SetLightingColor(kPropertyMaterialSpecular, v.asColor());
     }},
    {kPropertyMaterialEmission, ValueType::kColor, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setColor(asMaterial(o).mEmission);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       return asMaterial(o).SetLightingColor(kPropertyMaterialEmission, v.asColor());
     }},
    {kPropertyMaterialShininess, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asMaterial(o).mShininess);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) { return asMaterial(o).SetShininess(v.asFloat()); }},
    {kPropertyMaterialMainColor, ValueType::kColor, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setColor(asMaterial(o).GetMainColor());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) { return asMaterial(o).SetMainColor(v.asColor()); }},
    {kPropertyMaterialEmissiveFraction, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asMaterial(o).mEmissive);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) { return asMaterial(o).SetEmissiveFraction(v.asFloat()); }},
    {kPropertyMaterialTransparency, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asMaterial(o).mTransparency);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) { return asMaterial(o).SetTransparency(v.asFloat()); }},
    {kPropertyMaterialColorModel, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asMaterial(o).GetPublicColorModel());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) { return asMaterial(o).SetColorModel(v.asInt()); }},
    {kPropertyMaterialExplicitColors, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asMaterial(o).mExplicit);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) { return asMaterial(o).SetExplicitColors(v.asBool()); }},
    {kPropertyMaterialDarkBandAngle, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asMaterial(o).mDarkBandAngle);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) { return asMaterial(o).SetDarkBandAngle(v.asFloat()); }},
    {kPropertyMaterialLineColor, ValueType::kColor, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setColor(asMaterial(o).mLineColor);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) { return asMaterial(o).SetLineColor(v.asColor()); }},
    {kPropertyMaterialLineWidth, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asMaterial(o).mLineWidth);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) { return asMaterial(o).SetLineWidth(v.asFloat()); }},
    {kPropertyMaterialOffsetFactor, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asMaterial(o).mOffsetFactor);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) { return asMaterial(o).SetOffsetFactor(v.asFloat()); }},
    {kPropertyMaterialBandSwitch, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asMaterial(o).mBandSwitch);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) { return asMaterial(o).SetBandSwitch(v.asBool()); }},
    // The next three are stored without a counter bump.
    {kPropertyMaterialSilhouette, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asMaterial(o).mSilhouette);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       Material& m = asMaterial(o);
       // The comparison must come before the assignment, or the result would always say that
       // nothing changed.
       const bool c = m.mSilhouette != v.asBool();
       m.mSilhouette = v.asBool();
       return changed(c);
     }},
    {kPropertyMaterialRoundedEnds, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asMaterial(o).mRoundedEnds);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       Material& m = asMaterial(o);
       const bool c = m.mRoundedEnds != v.asBool();
       m.mRoundedEnds = v.asBool();
       return changed(c);
     }},
    {kPropertyMaterialReflectivity, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asMaterial(o).GetReflectivity());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asMaterial(o).SetReflectivity(v.asFloat());
       return kOk;
     }},
    {kPropertyMaterialSwitchC, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asMaterial(o).mSwitchC);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       Material& m = asMaterial(o);
       const bool c = m.mSwitchC != v.asBool();
       m.mSwitchC = v.asBool();
       return changed(c);
     }},
    {kPropertyMaterialConstant20, ValueType::kFloat, kPropertyComputed,
     [](ObjectBase&, int, ValueVariant* out) {
       out->setFloat(1000000000.0f);
       return kOk;
     },
     &ignoreWrite},
    {kPropertyMaterialConstant21, ValueType::kFloat, kPropertyComputed,
     [](ObjectBase&, int, ValueVariant* out) {
       out->setFloat(1.0f);
       return kOk;
     },
     &ignoreWrite},
    {kPropertyMaterialConstant22, ValueType::kBool, kPropertyComputed,
     [](ObjectBase&, int, ValueVariant* out) {
       out->setBool(false);
       return kOk;
     },
     &ignoreWrite},
    {kPropertyMaterialRoughness, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asMaterial(o).mRoughness);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) { return asMaterial(o).SetRoughness(v.asFloat()); }},
    {kPropertyMaterialGlossy, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asMaterial(o).mGlossy);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       Material& m = asMaterial(o);
       if (m.mGlossy == v.asBool()) return kNothingDone;
       m.mGlossy = v.asBool();
       m.bumpCounter();
       return kOk;
     }},
    {kPropertyMaterialReferenceColor, ValueType::kColor, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setColor(asMaterial(o).mReference);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       Material& m = asMaterial(o);
       const RgbaColor c = v.asColor();
       // Only the colour channels are replaced; the reference colour keeps its own alpha.
       const RgbaColor next(c.r, c.g, c.b, m.mReference.a);
       if (next.Equals(m.mReference)) return kNothingDone;
       m.mReference = next;
       m.bumpCounter();
       return kOk;
     }},
    {kPropertyMaterialGlossySamples, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asMaterial(o).mGlossySamples);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       Material& m = asMaterial(o);
       // Negative counts become 0. There is no upper limit, here or after a read.
       const std::int32_t n = v.asInt() < 0 ? 0 : v.asInt();
       if (n == m.mGlossySamples) return kNothingDone;
       m.mGlossySamples = n;
       m.bumpCounter();
       return kOk;
     }},
    {kPropertyMaterialGlossyWeight, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asMaterial(o).mGlossyWeight);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       Material& m = asMaterial(o);
       const float w = clamp01(v.asFloat());
       if (FloatsEqual(w, m.mGlossyWeight)) return kNothingDone;
       m.mGlossyWeight = w;
       m.bumpCounter();
       return kOk;
     }},
    {kPropertyMaterialShadingVariant, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asMaterial(o).mShadingVariant);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       Material& m = asMaterial(o);
       // Limited to 1..3, the same range that the reading code enforces.
       const std::int32_t n = v.asInt() < 1 ? 1 : (v.asInt() > 3 ? 3 : v.asInt());
       if (n == m.mShadingVariant) return kNothingDone;
       m.mShadingVariant = n;
       m.bumpCounter();
       return kOk;
     }},
    // The texture attribute block.
    blockBoolRow<kPropertyTextureEnabled>(),
    {kPropertyTextureMode, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       std::int32_t v = 0;
       // The texture rows forward to the block, which keeps its own change counter. That is why no
       // bump is needed here: GetRevision watches the block's counter as well.
       const ResultCode r = asMaterial(o).mTextureAttributes.GetInt(kPropertyTextureMode, &v);
       out->setInt(v);
       return r;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       return asMaterial(o).mTextureAttributes.SetInt(kPropertyTextureMode, v.asInt());
     }},
    blockBoolRow<kPropertyTextureRepeatS>(),
    blockBoolRow<kPropertyTextureRepeatT>(),
    blockBoolRow<kPropertyTextureEnvironment>(),
    {kPropertyTextureOffset, ValueType::kVector2, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       Vector2 v;
       const ResultCode r = asMaterial(o).mTextureAttributes.GetVector2(kPropertyTextureOffset, &v);
       out->SetVector2(v);
       return r;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       return asMaterial(o).mTextureAttributes.SetVector2(kPropertyTextureOffset, v.asVector2());
     }},
    {kPropertyTextureRotation, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       float v = 0.0f;
       const ResultCode r = asMaterial(o).mTextureAttributes.GetFloat(kPropertyTextureRotation, &v);
       out->setFloat(v);
       return r;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       return asMaterial(o).mTextureAttributes.SetFloat(kPropertyTextureRotation, v.asFloat());
     }},
    {kPropertyTextureScale, ValueType::kVector2, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       Vector2 v;
       const ResultCode r = asMaterial(o).mTextureAttributes.GetVector2(kPropertyTextureScale, &v);
       out->SetVector2(v);
       return r;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       return asMaterial(o).mTextureAttributes.SetVector2(kPropertyTextureScale, v.asVector2());
     }},
    blockBoolRow<kPropertyTextureLinearFiltering>(),
    blockBoolRow<kPropertyTextureMipmapping>(),
};

// The material's own table is searched first, so a row here wins over one with the same id in the
// base class.
const PropertyDescriptor* Material::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return AttributeBase::findProperty(id);
}

// The tests run from narrow to wide: the exceptions must come before the general material range,
// which would otherwise answer true for them. The range tests depend on the numeric order of the
// ids, so a new id has to be placed with that in mind.
bool Material::IsPropertyWritable(PropertyId id) const {
  if (id >= kPropertyMaterialAmbient && id <= kPropertyMaterialEmission) {
    // Mirrors the conditions of SetLightingColor and SetExplicitColors: the lighting colours are
    // open to writing only while they are the source and not a derived result.
    return mExplicit && (mColorModel == kModelShaded || mColorModel == kModelBanded);
  }
  if (id == kPropertyMaterialShininess) return false;
  if (id >= kPropertyMaterialConstant20 && id <= kPropertyMaterialConstant22) return false;
  if (id >= kPropertyMaterialAmbient && id <= kPropertyMaterialShadingVariant) return true;
  if (TextureAttributes::ownsProperty(id)) return TextureAttributes::IsPropertyWritable(id);
  return AttributeBase::IsPropertyWritable(id);
}

bool Material::SecondPropertyTest(PropertyId id) const { return IsPropertyWritable(id); }

// --- drawing -------------------------------------------------------------------------------------

void Material::Apply(Renderer& renderer, float transparency) const {
  // Uses the transparency passed in and not mTransparency, so the caller decides the effective
  // value for this draw. Values outside [0, 1] are clamped through the alpha.
  const float alpha = clamp01(1.0f - transparency);
  if (renderer.IsLightingEnabled()) {
    // Works on a copy because the stored diffuse colour keeps alpha 1. Of the four lighting
    // colours only diffuse carries the opacity.
    RgbaColor diffuse = mDiffuse;
    diffuse.SetAlpha(alpha);
    renderer.SetMaterial(mAmbient, diffuse, mSpecular, mEmission, mShininess);
  }
  // The plain colour is set with lighting on as well, so the renderer holds a matching colour in
  // both cases.
  RgbaColor color = GetMainColor();
  color.SetAlpha(alpha);
  renderer.SetColor(color);
}

bool Material::hasUsableTexture() const { return mTexture != nullptr && mTextureAttributes.enabled(); }

// Variant 1 stands for an image texture with mipmapping on, 0 for everything else including no
// texture. Binding and unbinding both derive the variant here.
int Material::textureVariant() const {
  return mTexture != nullptr && mTexture->IsKindOf(kClassImageTextureCode) && mTextureAttributes.mipmapping()
             ? 1
             : 0;
}

bool Material::BindTexture(Renderer& renderer) {
  // A second call while bound changes nothing and reports true, so UnbindTexture must run before
  // the texture can be bound afresh.
  if (mTexture == nullptr || mTextureBound) return mTextureBound;
  mTexture->Prepare();
  // A texture that is still not ready after Prepare is no error: the call returns false and a
  // later call tries again.
  if (!mTexture->IsReady()) return mTextureBound;
  const int variant = textureVariant();
  mTextureBound = mTexture->Bind(renderer, variant);
  // The attributes are applied only once the bind has succeeded, so a failed bind leaves nothing
  // for UnbindTexture to reset.
  if (mTextureBound) mTextureAttributes.Apply(renderer, variant);
  return mTextureBound;
}

void Material::UnbindTexture(Renderer& renderer) {
  if (mTexture != nullptr && mTextureBound) {
    // Reverse order of BindTexture: the attributes are reset while the texture is still bound.
    mTextureAttributes.Reset(renderer);
    mTexture->Unbind(renderer, textureVariant());
  }
  mTextureBound = false;
}

void Material::BindShadingRamp(Renderer& renderer) {
  if (mRamp) mRamp->Bind(renderer);
}

void Material::UnbindShadingRamp(Renderer& renderer) {
  if (mRamp) mRamp->Unbind(renderer);
}

// Both thresholds are 0 until UpdateShadingRamp has created a ramp.
void Material::GetShadingRampThresholds(float* outLow, float* outHigh) const {
  *outLow = mRamp ? mRamp->lowThreshold() : 0.0f;
  *outHigh = mRamp ? mRamp->highThreshold() : 0.0f;
}

void Material::UpdateShadingRamp(const FrameLight* lights, int count) {
  // The ramp is created on first use, so materials that are never asked for one do not carry it.
  // Its owner is set at that moment from the universe, which may be null.
  if (!mRamp) {
    mRamp = std::make_unique<ShadingRamp>();
    mRamp->setOwner(universe());
  }
  mRamp->Build(*this, lights, count);
}

void Material::ReleaseAcceleratedRampTexture() {
  if (mRamp) mRamp->ReleaseAcceleratedTexture();
}

void Material::ReleaseSoftwareRampTexture() {
  if (mRamp) mRamp->ReleaseSoftwareTexture();
}

// Computes one colour standing for the whole surface: the main colour combined with the texture's
// average according to the texture mode. Without an enabled texture it is just the main colour
// with the given transparency as alpha.
void Material::GetSurfaceColor(bool prepare, float transparency, RgbaColor* out) const {
  RgbaColor color = GetMainColor();
  color.SetAlpha(clamp01(1.0f - transparency));
  if (hasUsableTexture()) {
    RgbaColor t(1.0f, 1.0f, 1.0f, 1.0f);
    // White is preset so that the texture starts from a neutral value when modulating.
    mTexture->GetAverageColor(prepare, &t);
    switch (mTextureAttributes.mode()) {
      case TextureAttributes::kModulate:
        color.MultiplyComponents(t);
        break;
      case TextureAttributes::kReplace:
        // An RGBA texture replaces alpha too. With other formats only the colour is replaced and
        // the alpha from the transparency argument stays.
        if (mTexture->GetPixelFormat() == kPixelFormatRgba) {
          color = t;
        } else {
          color.SetRgb(t.r, t.g, t.b);
        }
        break;
      default: {
        // Blends by the texture's alpha and keeps the material's own alpha. With ta = 0.25 the
        // result is three quarters main colour and one quarter texture colour.
        const float ta = t.a;
        color.SetRgb(color.r * (1.0f - ta) + t.r * ta, color.g * (1.0f - ta) + t.g * ta,
                     color.b * (1.0f - ta) + t.b * ta);
        break;
      }
    }
  }
  *out = color;
}

// Highest transparency found anywhere on the surface, taken from the least opaque spot of the
// texture. A texture that is off, not ready or without alpha leaves the given value unchanged.
float Material::GetMaxTransparency(float transparency) const {
  if (!hasUsableTexture() || !mTexture->IsReady() || !pixelFormatHasAlpha(mTexture->GetPixelFormat())) {
    return transparency;
  }
  if (mTextureAttributes.mode() == TextureAttributes::kReplace) return 1.0f - mTexture->GetMinOpacity();
  if (mTextureAttributes.mode() == TextureAttributes::kModulate) {
    // Opacities multiply: a minimum texture opacity of 0.4 with transparency 0.5 gives 1 - 0.4 *
    // 0.5 = 0.8.
    return 1.0f - mTexture->GetMinOpacity() * (1.0f - transparency);
  }
  return transparency;
}

// Counterpart of GetMaxTransparency using the most opaque spot. With maximum opacity 1 and
// transparency 0.5, modulating gives 0.5, while replacing gives 0 because the material's own
// transparency no longer counts.
float Material::GetMinTransparency(float transparency) const {
  if (!hasUsableTexture() || !mTexture->IsReady() || !pixelFormatHasAlpha(mTexture->GetPixelFormat())) {
    return transparency;
  }
  if (mTextureAttributes.mode() == TextureAttributes::kReplace) return 1.0f - mTexture->GetMaxOpacity();
  if (mTextureAttributes.mode() == TextureAttributes::kModulate) {
    return 1.0f - mTexture->GetMaxOpacity() * (1.0f - transparency);
  }
  return transparency;
}

// Merges three change counters into one number that callers can compare. The counters are polled
// here, so several changes between two calls advance the revision by one step, and the call itself
// updates the remembered values.
int Material::GetRevision() {
  const std::int32_t textureCounter = mTexture != nullptr ? mTexture->changeCounter() : 0;
  if (mChangeCounter == mSeenChangeCounter && mTextureAttributes.changeCounter() == mSeenAttributeCounter &&
      textureCounter == mSeenTextureCounter) {
    return mRevision;
  }
  mSeenChangeCounter = mChangeCounter;
  mSeenAttributeCounter = mTextureAttributes.changeCounter();
  mSeenTextureCounter = textureCounter;
  mRevision = static_cast<std::int32_t>(static_cast<std::uint32_t>(mRevision) + 1u);
  return mRevision;
}

// --- texture -------------------------------------------------------------------------------------

void Material::AttachTexture(Texture* texture) {
  // Does not replace an existing texture: detach the old one first. A null texture is ignored as
  // well.
  if (mTexture != nullptr || texture == nullptr) return;
  texture->AddUser(this, nullptr);
  mTexture = texture;
  bumpCounter();
}

// The flag goingAway means the texture's side already handles the link, so its user list is not
// touched from here. The texture argument plays no part because a material holds one texture at
// most.
void Material::DetachTexture(Texture* texture, bool goingAway) {
  if (mTexture == nullptr) return;
  (void)texture;
  if (!goingAway) leaveTexture();
  mTexture = nullptr;
  mTextureBound = false;
  bumpCounter();
}

// Removes this material from the texture's user list but leaves mTexture set; callers overwrite
// the pointer afterwards. Calling it when the entry is already gone is harmless.
void Material::leaveTexture() {
  if (mTexture == nullptr) return;
  const int index = mTexture->findUser(this);
  if (index >= 0) mTexture->RemoveUserAt(index);
}

// --- life ----------------------------------------------------------------------------------------

void Material::Detach() {
  // Runs backwards because entries disappear from the list during the loop. Going forward, each
  // removal would shift the next user into the slot just passed and skip it.
  for (int i = userCount() - 1; i >= 0; --i) {
    ObjectBase* user = userAt(i);
    if (user == nullptr) continue;
    if (user->IsKindOf(kClassMeshNode)) {
      // True tells the user that the material is breaking the link itself; the entry in this list
      // is removed further down.
      static_cast<MeshNode*>(user)->SetMaterial(nullptr, true);
    } else if (user->IsKindOf(kClassSelectableGroup)) {
      static_cast<SelectableGroup*>(user)->SetMaterial(nullptr, true);
    }
    // The position is looked up again instead of using i, since the list may have changed while
    // the user was being told.
    const int index = findUser(user);
    if (index >= 0) RemoveUserAt(index);
  }
  leaveTexture();
  mTexture = nullptr;
  mTextureBound = false;
  if (mRamp) {
    // Both kinds of ramp texture are released before the ramp object is destroyed, while it can
    // still be asked to do so.
    mRamp->ReleaseAcceleratedTexture();
    mRamp->ReleaseSoftwareTexture();
    mRamp.reset();
  }
  bumpCounter();
  // The revision is moved directly as well, so a holder of the old number sees a difference. The
  // base class goes last, after the material's own links are gone.
  mRevision = static_cast<std::int32_t>(static_cast<std::uint32_t>(mRevision) + 1u);
  AttributeBase::Detach();
}

// Copies the stored values directly and not through setters, so explicit and derived colours
// arrive exactly as they were. A new field must be added here too. The texture pointer, ramp and
// counters are left out: the first is up to the caller, the others belong to each material.
void Material::copyFields(const Material& other) {
  mShadingVariant = other.mShadingVariant;
  mColorModel = other.mColorModel;
  mGlossy = other.mGlossy;
  mExplicit = other.mExplicit;
  mBase = other.mBase;
  mReference = other.mReference;
  mEmissive = other.mEmissive;
  mAmbient = other.mAmbient;
  mDiffuse = other.mDiffuse;
  mSpecular = other.mSpecular;
  mEmission = other.mEmission;
  mRoughness = other.mRoughness;
  mShininess = other.mShininess;
  mTransparency = other.mTransparency;
  mBandSwitch = other.mBandSwitch;
  mDarkBandAngle = other.mDarkBandAngle;
  mLineColor = other.mLineColor;
  mLineWidth = other.mLineWidth;
  mOffsetFactor = other.mOffsetFactor;
  mSilhouette = other.mSilhouette;
  mRoundedEnds = other.mRoundedEnds;
  mGlossyWeight = other.mGlossyWeight;
  mGlossySamples = other.mGlossySamples;
  mSwitchC = other.mSwitchC;
  mInternal = other.mInternal;
  mTextureAttributes.CopyFrom(other.mTextureAttributes);
  // The copy builds its own ramp from its own colours.
  InvalidateShadingRamp();
  bumpCounter();
}

void Material::CopyFrom(const ObjectBase& other) {
  AttributeBase::CopyFrom(other);
  // The base part has already been copied at this point, so a source that is not a material still
  // passes on its common attributes.
  if (!other.IsKindOf(kClassMaterial) || &other == this) return;
  const Material& source = static_cast<const Material&>(other);
  copyFields(source);
  // The texture is shared, not duplicated, and this material registers as another user of it. A
  // texture already present here is kept, even if the source has a different one.
  if (source.mTexture != nullptr && mTexture == nullptr) {
    source.mTexture->AddUser(this, nullptr);
    mTexture = source.mTexture;
    // Needed because the counter comparison in GetRevision cannot see which texture is attached:
    // another texture may happen to have the same counter value.
    mRevision = static_cast<std::int32_t>(static_cast<std::uint32_t>(mRevision) + 1u);
  }
}

// Takes over the values of another material in place. Unlike CopyFrom it drops the dynamic
// properties first and leaves this material's texture link as it is.
void Material::SubstituteFrom(ObjectBase& other) {
  DropDynamicProperties();
  AttributeBase::CopyFrom(other);
  if (!other.IsKindOf(kClassMaterial) || &other == this) return;
  copyFields(static_cast<const Material&>(other));
}

// --- record --------------------------------------------------------------------------------------

ResultCode Material::WriteBody(BinaryStreamWriter& writer) {
  // The order, widths and conditions here must match what readBodyCurrent expects of the newest
  // streams. After the first failure the remaining writes are skipped and that result is returned.
  ResultCode result = AttributeBase::WriteBody(writer);
  if (!Failed(result)) result = writer.WriteSizedInt(8, static_cast<std::uint32_t>(mColorModel));
  if (!Failed(result)) result = writer.WriteSizedInt(4, static_cast<std::uint32_t>(mShadingVariant));
  if (!Failed(result)) {
    result = writer.WritePackedBools6(mInternal, mExplicit, mRoundedEnds, mSilhouette, mSwitchC, mGlossy);
  }
  if (Failed(result)) return result;
  // Only the source colours of the current mode are written; in normal mode ReadBody derives the
  // rest. The flag itself has gone out just before, so the reader knows which form follows.
  if (mExplicit) {
    result = mAmbient.Write(writer);
    if (!Failed(result)) result = mDiffuse.Write(writer);
    if (!Failed(result)) result = mSpecular.Write(writer);
    if (!Failed(result)) result = mEmission.Write(writer);
  } else {
    result = mBase.Write(writer);
    if (!Failed(result)) result = writeFloat(writer, mEmissive);
  }
  if (!Failed(result)) result = mReference.Write(writer);
  // Shininess is not written, because the reader recomputes it from roughness.
  if (!Failed(result)) result = writeFloat(writer, mRoughness);
  if (!Failed(result)) result = writeFloat(writer, mGlossyWeight);
  if (!Failed(result)) result = writer.WriteInt32(mGlossySamples);
  if (!Failed(result)) result = writeFloat(writer, mTransparency);
  if (!Failed(result)) result = writeFloat(writer, mDarkBandAngle);
  if (!Failed(result)) result = mLineColor.Write(writer);
  if (!Failed(result)) result = writeFloat(writer, mLineWidth);
  if (!Failed(result)) result = writeFloat(writer, mOffsetFactor);
  if (!Failed(result)) result = mTextureAttributes.Write(writer);
  return result;
}

// Repeats the limits of the setters, since the readers store many values straight into the fields.
// ReadBody calls it after failures too, so a partly read material stays within its ranges.
void Material::applyLimitsAfterRead() {
  if (!isKnownModel(static_cast<std::uint32_t>(mColorModel))) mColorModel = kModelShaded;
  mShadingVariant = mShadingVariant < 1 ? 1 : (mShadingVariant > 3 ? 3 : mShadingVariant);
  mEmissive = clamp01(mEmissive);
  mRoughness = clamp01(mRoughness);
  mShininess = clamp01(mShininess);
  mTransparency = clamp01(mTransparency);
  mLineWidth = clampRange(mLineWidth, 0.0f, 20.0f);
  mOffsetFactor = clamp01(mOffsetFactor);
  mGlossyWeight = clamp01(mGlossyWeight);
  if (mGlossySamples < 0) mGlossySamples = 0;
  // Opacity lives in mTransparency. The readers for older streams take it from the diffuse alpha,
  // so they must do that before this runs.
  mBase.SetAlpha(1.0f);
  mDiffuse.SetAlpha(1.0f);
}

namespace {

// Reads a sized colour-model code; a code no model has becomes the shaded model.
ResultCode readColorModel(BinaryStreamReader& reader, std::int32_t* out) {
  // The code is checked while still unsigned, so a large value cannot turn into a negative number
  // first.
  std::uint32_t code = 0;
  const ResultCode result = reader.ReadSizedInt(8, &code);
  if (Failed(result)) return result;
  *out = isKnownModel(code) ? static_cast<std::int32_t>(code) : Material::kModelShaded;
  return kOk;
}

ResultCode readFourColors(BinaryStreamReader& reader, RgbaColor* a, RgbaColor* d, RgbaColor* s, RgbaColor* e) {
  ResultCode result = a->Read(reader);
  if (!Failed(result)) result = d->Read(reader);
  if (!Failed(result)) result = s->Read(reader);
  if (!Failed(result)) result = e->Read(reader);
  return result;
}

}  // namespace

// Oldest layout: four lighting colours and a shininess, with no colour model or explicit flag.
// Since the result is not explicit, ReadBody later derives the four colours again from mBase and
// mEmissive; the stored ambient and specular colours do not survive.
ResultCode Material::readBodyBefore819(BinaryStreamReader& reader) {
  ResultCode result = AttributeBase::ReadBody(reader);
  if (!Failed(result)) result = readFourColors(reader, &mAmbient, &mDiffuse, &mSpecular, &mEmission);
  if (!Failed(result)) result = readFloat(reader, &mShininess);
  if (!Failed(result)) result = reader.ReadBool(&mInternal);
  if (Failed(result)) return result;
  mColorModel = kModelShaded;
  mExplicit = false;
  mShininess = clamp01(mShininess);
  mRoughness = roughnessOfShininess(mShininess);
  // Needs the diffuse and emission colours from the stream, so it must run before ReadBody derives
  // new ones.
  deriveBaseFromLightingColors();
  mReference = mBase;
  // These streams keep opacity in the diffuse alpha: 0.3 becomes transparency 0.7. The alpha may
  // be reset to 1 only after this line.
  mTransparency = clamp01(1.0f - mDiffuse.a);
  mDiffuse.SetAlpha(1.0f);
  return mTextureAttributes.Read(reader);
}

// This layout adds the colour model and line settings. All four colours are present whether or not
// the material is explicit, because the flag comes after them in the stream.
ResultCode Material::readBodyBefore839(BinaryStreamReader& reader) {
  ResultCode result = AttributeBase::ReadBody(reader);
  if (!Failed(result)) result = readColorModel(reader, &mColorModel);
  if (!Failed(result)) result = readFourColors(reader, &mAmbient, &mDiffuse, &mSpecular, &mEmission);
  if (!Failed(result)) result = readFloat(reader, &mShininess);
  if (!Failed(result)) result = readFloat(reader, &mDarkBandAngle);
  if (!Failed(result)) result = mLineColor.Read(reader);
  if (!Failed(result)) result = readFloat(reader, &mLineWidth);
  if (!Failed(result)) result = readFloat(reader, &mOffsetFactor);
  if (!Failed(result)) result = reader.ReadPackedBools2(&mInternal, &mExplicit);
  if (Failed(result)) return result;
  mShininess = clamp01(mShininess);
  mRoughness = roughnessOfShininess(mShininess);
  // Explicit colours are kept as read; otherwise mBase and mEmissive are recovered from them.
  if (!mExplicit) deriveBaseFromLightingColors();
  mReference = mExplicit ? mDiffuse : mBase;
  mTransparency = clamp01(1.0f - mDiffuse.a);
  mDiffuse.SetAlpha(1.0f);
  return mTextureAttributes.Read(reader);
}

ResultCode Material::readBodyCurrent(BinaryStreamReader& reader) {
  // A reflectivity of streams 3.0.15 to 3.0.33 is applied at the end, even
  // when a later field fails.
  float reflectivity = -1.0f;
  // The destructor runs on every return from this method, which covers the early exits. A negative
  // value means that there is nothing to apply.
  struct ApplyReflectivity {
    Material* material;
    float* value;
    ~ApplyReflectivity() {
      if (*value >= 0.0f) material->SetReflectivity(*value);
    }
  } applyAtEnd{this, &reflectivity};

  ResultCode result = AttributeBase::ReadBody(reader);
  if (!Failed(result)) result = readColorModel(reader, &mColorModel);
  if (!Failed(result) && reader.IsVersionAtLeast(3, 0, 35)) {
    std::uint32_t variant = 0;
    result = reader.ReadSizedInt(4, &variant);
    // Compared while unsigned, so oversized values become 3 instead of turning negative and ending
    // up as 1.
    mShadingVariant = variant < 1 ? 1 : (variant > 3 ? 3 : static_cast<std::int32_t>(variant));
  }
  if (Failed(result)) return result;

  bool ignored = false;
  // The flag group grew over time, so the tests go from the oldest limit upward and the first
  // match decides how many flags are read. Reading the wrong number would shift everything after
  // it. Flags absent from an older stream keep the value they had before.
  if (reader.IsNotNewerThan(1, 5, 117)) {
    result = reader.ReadPackedBools2(&mInternal, &mExplicit);
  } else if (reader.IsNotNewerThan(3, 0, 14)) {
    result = reader.ReadPackedBools4(&mInternal, &mExplicit, &mRoundedEnds, &mSilhouette);
  } else if (reader.IsNotNewerThan(3, 0, 15)) {
    result = reader.ReadPackedBools5(&mInternal, &mExplicit, &mRoundedEnds, &mSilhouette, &mSwitchC);
  } else if (reader.IsNotNewerThan(3, 0, 33)) {
    // The sixth flag of these streams is read only to keep the position right. From 3.0.50 on the
    // sixth place holds mGlossy instead.
    result = reader.ReadPackedBools6(&mInternal, &mExplicit, &mRoundedEnds, &mSilhouette, &mSwitchC, &ignored);
  } else if (reader.IsNotNewerThan(3, 0, 49)) {
    result = reader.ReadPackedBools7(&mInternal, &mExplicit, &mRoundedEnds, &mSilhouette, &mSwitchC, &ignored,
                                     &mGlossy);
  } else {
    result = reader.ReadPackedBools6(&mInternal, &mExplicit, &mRoundedEnds, &mSilhouette, &mSwitchC, &mGlossy);
  }
  if (Failed(result)) return result;

  // Same choice as in WriteBody, depending on the flag read just above.
  if (mExplicit) {
    result = readFourColors(reader, &mAmbient, &mDiffuse, &mSpecular, &mEmission);
  } else {
    result = mBase.Read(reader);
    if (!Failed(result)) result = readFloat(reader, &mEmissive);
  }
  if (Failed(result)) return result;
  if (reader.IsVersionAtLeast(3, 0, 34)) {
    result = mReference.Read(reader);
    if (Failed(result)) return result;
  } else {
    // Older streams have no reference colour, so the main colour of the current mode stands in.
    mReference = mExplicit ? mDiffuse : mBase;
  }

  float value = 0.0f;
  result = readFloat(reader, &value);
  if (Failed(result)) return result;
  // The same float changed meaning: shininess before 3.0.34, roughness from then on. The other one
  // of the pair is computed in each case.
  if (reader.IsOlderThan(3, 0, 34)) {
    mShininess = clamp01(value);
    mRoughness = roughnessOfShininess(mShininess);
  } else {
    mRoughness = clamp01(value);
    mShininess = shininessOfRoughness(mRoughness);
  }
  if (reader.IsVersionAtLeast(3, 0, 15)) {
    result = readFloat(reader, &value);
    if (Failed(result)) return result;
    // The next float is also shared: a glossy weight followed by a sample count in streams newer
    // than 3.0.33, a reflectivity in 3.0.15 to 3.0.33. NaN is mapped to -1, which counts as no
    // reflectivity.
    if (reader.IsNewerThan(3, 0, 33)) {
      mGlossyWeight = value;
      result = reader.ReadInt32(&mGlossySamples);
    } else {
      reflectivity = std::isnan(value) ? -1.0f : value;
    }
    if (Failed(result)) return result;
  }
  if (reader.IsVersionAtLeast(3, 0, 16) && reader.IsOlderThan(3, 0, 35)) {
    // Streams 3.0.16 to 3.0.34 carry two integers that are not used; they are read to reach the
    // next field.
    std::int32_t dropped[2] = {0, 0};
    result = reader.ReadInt32(&dropped[0]);
    if (!Failed(result)) result = reader.ReadInt32(&dropped[1]);
    if (Failed(result)) return result;
  }
  result = readFloat(reader, &mTransparency);
  if (!Failed(result)) result = readFloat(reader, &mDarkBandAngle);
  if (!Failed(result)) result = mLineColor.Read(reader);
  if (!Failed(result)) result = readFloat(reader, &mLineWidth);
  if (!Failed(result)) result = readFloat(reader, &mOffsetFactor);
  if (Failed(result)) return result;
  // The reflectivity goes before the texture block, as the stream orders it.
  if (reflectivity >= 0.0f) {
    // SetReflectivity looks at the transparency and the glossy weight, so these are brought into
    // range first. Setting the value back to -1 afterwards keeps the guard's destructor from
    // applying it a second time.
    applyLimitsAfterRead();
    SetReflectivity(reflectivity);
    reflectivity = -1.0f;
  }
  return mTextureAttributes.Read(reader);
}

ResultCode Material::ReadBody(BinaryStreamReader& reader) {
  // Moved before reading, because even a failed read may have changed fields that users of the
  // revision need to notice.
  bumpCounter();
  ResultCode result = kOk;
  if (reader.IsOlderThan(1, 0, 819)) {
    result = readBodyBefore819(reader);
  } else if (reader.IsOlderThan(1, 0, 839)) {
    result = readBodyBefore839(reader);
  } else {
    result = readBodyCurrent(reader);
  }
  // Limits and ramp are handled before the failure check, so they apply to a partly read material
  // as well.
  applyLimitsAfterRead();
  InvalidateShadingRamp();
  if (Failed(result)) return result;
  // Restores the rule that explicit colours go with the shaded and banded models only. The fold
  // has to come before the derivation below, which overwrites the colours it reads.
  if (mExplicit && mColorModel != kModelShaded && mColorModel != kModelBanded) {
    deriveBaseFromLightingColors();
    mExplicit = false;
  }
  // The derived colours are not in the stream in normal mode, or were only raw material in older
  // ones, so they are computed here once all fields are final.
  if (!mExplicit) UpdateDerivedColors();
  return kOk;
}

// Writes a flag and, if there is a texture, a reference to it made by the owner. A material with a
// texture but no owner cannot form that reference and fails, after the flag has already been
// written.
ResultCode Material::WriteLinks(BinaryStreamWriter& writer) {
  ResultCode result = writer.WriteBool(mTexture != nullptr);
  if (Failed(result) || mTexture == nullptr) return result;
  if (owner() == nullptr) return kFailed;
  return owner()->WriteObjectRef(writer, mTexture);
}

ResultCode Material::ReadLinks(BinaryStreamReader& reader) {
  bool hasTexture = false;
  ResultCode result = reader.ReadBool(&hasTexture);
  // A stream without a texture leaves a texture already attached to this material in place.
  if (Failed(result) || !hasTexture) return result;
  if (owner() == nullptr) return kReadFailed;
  ObjectBase* object = nullptr;
  result = owner()->ReadObjectRef(reader, kClassTexture, &object);
  if (Failed(result)) return result;
  // Reading the same texture again must not register this material as its user a second time.
  if (object == mTexture) return kOk;
  // Has to run before mTexture is overwritten, since it finds the old texture through that
  // pointer.
  leaveTexture();
  Texture* texture = static_cast<Texture*>(object);
  texture->AddUser(this, nullptr);
  mTexture = texture;
  mTextureBound = false;
  // Moves the revision directly, as the new texture's counter may equal that of the old one and
  // GetRevision would then see no change.
  mRevision = static_cast<std::int32_t>(static_cast<std::uint32_t>(mRevision) + 1u);
  return kOk;
}

}  // namespace kestrane
