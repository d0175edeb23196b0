// Material: the shared attribute that mesh nodes, selectable groups,
// particle systems and paths draw with. It holds the OpenGL lighting colours
// (normally derived from one base colour by the colour model, or set one by
// one while explicit colours are on), transparency, shininess and its
// roughness, the line settings the draw modes read, the ray tracer's
// parameters, an optional Texture with the TextureAttributes block, and a
// ShadingRamp made on first use. Streamed as record 4100/4101.
#pragma once

#include "core/RgbaColor.h"
#include "scene/AttributeBase.h"
#include "scene/ShadingRamp.h"
#include "scene/TextureAttributes.h"

#include <cstdint>
#include <memory>

namespace kestrane {

class Renderer;
class Texture;
class Universe;
struct FrameLight;

// Property ids of the material.
inline constexpr PropertyId kPropertyMaterialAmbient = 20001000;
inline constexpr PropertyId kPropertyMaterialUnused1 = 20001001;
inline constexpr PropertyId kPropertyMaterialSpecular = 20001002;
inline constexpr PropertyId kPropertyMaterialEmission = 20001003;
inline constexpr PropertyId kPropertyMaterialShininess = 20001004;
inline constexpr PropertyId kPropertyMaterialEmissiveFraction = 20001006;
inline constexpr PropertyId kPropertyMaterialTransparency = 20001007;
inline constexpr PropertyId kPropertyMaterialUnused8 = 20001008;
inline constexpr PropertyId kPropertyMaterialColorModel = 20001009;
inline constexpr PropertyId kPropertyMaterialExplicitColors = 20001010;
inline constexpr PropertyId kPropertyMaterialDarkBandAngle = 20001011;
inline constexpr PropertyId kPropertyMaterialLineColor = 20001012;
inline constexpr PropertyId kPropertyMaterialLineWidth = 20001013;
inline constexpr PropertyId kPropertyMaterialOffsetFactor = 20001014;
inline constexpr PropertyId kPropertyMaterialBandSwitch = 20001015;
inline constexpr PropertyId kPropertyMaterialSilhouette = 20001016;
inline constexpr PropertyId kPropertyMaterialRoundedEnds = 20001017;
inline constexpr PropertyId kPropertyMaterialReflectivity = 20001018;
inline constexpr PropertyId kPropertyMaterialSwitchC = 20001019;
inline constexpr PropertyId kPropertyMaterialConstant20 = 20001020;
inline constexpr PropertyId kPropertyMaterialConstant21 = 20001021;
inline constexpr PropertyId kPropertyMaterialConstant22 = 20001022;
inline constexpr PropertyId kPropertyMaterialRoughness = 20001023;
inline constexpr PropertyId kPropertyMaterialGlossy = 20001024;
inline constexpr PropertyId kPropertyMaterialReferenceColor = 20001025;
inline constexpr PropertyId kPropertyMaterialGlossySamples = 20001026;
inline constexpr PropertyId kPropertyMaterialGlossyWeight = 20001027;
inline constexpr PropertyId kPropertyMaterialShadingVariant = 20001028;

// The shininess of a roughness and back (each clamps its input to [0, 1]);
// inverse to each other within float precision over (0, 1].
[[nodiscard]] float shininessOfRoughness(float roughness);
[[nodiscard]] float roughnessOfShininess(float shininess);

class Material : public AttributeBase {
 public:
  // Internal colour-model codes; each is also the draw mode its users take.
  static constexpr int kModelPlain = 1;
  static constexpr int kModelShaded = 2;
  static constexpr int kModelBanded = 3;
  static constexpr int kModelLines = 5;

  Material();
  ~Material() override;

  // --- object operations -----------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassMaterial; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  // Users let go (the last first), the texture is left, the ramp's GL names
  // are handed to the universe and the ramp deleted; then the base detach.
  void Detach() override;
  [[nodiscard]] bool IsSubstitutable() const override { return true; }
  // The base copy, then every stored field and the texture block; a texture
  // of the other is taken only when this one has none.
  void CopyFrom(const ObjectBase& other) override;
  // Drops the dynamic properties, then as CopyFrom without the texture.
  void SubstituteFrom(ObjectBase& other) override;
  [[nodiscard]] bool HasStoredName() const override { return !mInternal; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 4100; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 4101; }

  // --- property protocol ----------------------------------------------------------------
  // 20001000..20001003 only while explicit colours are on under colour
  // model 2 or 3; 20001004 and 20001020..20001022 never.
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;
  [[nodiscard]] bool SecondPropertyTest(PropertyId id) const override;

  // --- colours and parameters ------------------------------------------------------------
  // The diffuse colour while explicit colours are on, else the base colour.
  [[nodiscard]] RgbaColor GetMainColor() const;
  // RGB only; the diffuse colour (explicit) or the base colour (derived
  // colours follow). Answers kOk, or kNothingDone when nothing changed.
  ResultCode SetMainColor(const RgbaColor& color);
  // The name is then not stored.
  void SetInternal(bool internal);
  // Simple derivation for colour models 2 and 3, the factor derivation for 1 and 5.
  void UpdateDerivedColors();
  void DeriveColorsFromFactor();
  // The shading ramp, when there is one, is rebuilt before its next use.
  void InvalidateShadingRamp();

  // Each setter clamps as the property table says and stores only a change.
  ResultCode SetShininess(float shininess);
  ResultCode SetRoughness(float roughness);
  ResultCode SetEmissiveFraction(float fraction);
  ResultCode SetTransparency(float transparency);
  // Public codes 0..3 (clamped): internal 2, 3, 1, 5.
  ResultCode SetColorModel(int publicCode);
  [[nodiscard]] int GetPublicColorModel() const;
  ResultCode SetExplicitColors(bool on);
  // RGB of the ambient (0), specular (2) or emission (3) colour, only while
  // explicit colours are on.
  ResultCode SetLightingColor(PropertyId id, const RgbaColor& color);
  ResultCode SetDarkBandAngle(float angle);
  ResultCode SetLineColor(const RgbaColor& color);
  ResultCode SetLineWidth(float width);
  ResultCode SetOffsetFactor(float factor);
  ResultCode SetBandSwitch(bool on);
  // Roughness, shininess, glossy switch and sample level from a reflectivity
  // (clamped to [0, 1]); no counter bump, no derived colours.
  void SetReflectivity(float reflectivity);
  [[nodiscard]] float GetReflectivity() const;

  // --- drawing ---------------------------------------------------------------------------
  // The lighting colours when lighting is on (the diffuse alpha from the
  // transparency), then the current colour: the main colour with that alpha.
  void Apply(Renderer& renderer, float transparency) const;
  // Prepares and binds the texture with the block's renderer state; answers
  // the bound flag (false without a texture that is ready).
  bool BindTexture(Renderer& renderer);
  void UnbindTexture(Renderer& renderer);
  void BindShadingRamp(Renderer& renderer);
  void UnbindShadingRamp(Renderer& renderer);
  // (0, 0) without a ramp.
  void GetShadingRampThresholds(float* outLow, float* outHigh) const;
  // Creates the ramp when needed and rebuilds it for the lights when dirty.
  void UpdateShadingRamp(const FrameLight* lights, int count);
  void ReleaseAcceleratedRampTexture();
  void ReleaseSoftwareRampTexture();
  // The main colour at the transparency, combined with the texture's
  // average colour by the block's mode when a texture is set and enabled.
  void GetSurfaceColor(bool prepare, float transparency, RgbaColor* out) const;
  [[nodiscard]] float GetMaxTransparency(float transparency) const;
  [[nodiscard]] float GetMinTransparency(float transparency) const;
  // A new value whenever the material, its block or its texture changed
  // since the last call.
  int GetRevision();
  // Nothing when a texture is set already.
  void AttachTexture(Texture* texture);
  // Nothing without a texture; leaves the texture's users unless it is
  // going away anyway.
  void DetachTexture(Texture* texture, bool goingAway);

  // --- record ----------------------------------------------------------------------------
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Every layout from before 1.0.819 on; the setters' limits are applied to
  // what was read.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // A bool (a texture is set), then the texture as an ObjectRef.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  // The texture must be of class 126.
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- fields ----------------------------------------------------------------------------
  [[nodiscard]] int shadingVariant() const { return mShadingVariant; }
  [[nodiscard]] int colorModel() const { return mColorModel; }
  [[nodiscard]] bool glossyReflection() const { return mGlossy; }
  [[nodiscard]] bool explicitColors() const { return mExplicit; }
  [[nodiscard]] const RgbaColor& baseColor() const { return mBase; }
  [[nodiscard]] const RgbaColor& referenceColor() const { return mReference; }
  [[nodiscard]] float emissiveFraction() const { return mEmissive; }
  [[nodiscard]] const RgbaColor& ambientColor() const { return mAmbient; }
  [[nodiscard]] const RgbaColor& diffuseColor() const { return mDiffuse; }
  [[nodiscard]] const RgbaColor& specularColor() const { return mSpecular; }
  [[nodiscard]] const RgbaColor& emissionColor() const { return mEmission; }
  [[nodiscard]] float roughness() const { return mRoughness; }
  [[nodiscard]] float shininess() const { return mShininess; }
  [[nodiscard]] float transparency() const { return mTransparency; }
  [[nodiscard]] bool bandSwitch() const { return mBandSwitch; }
  [[nodiscard]] float darkBandAngle() const { return mDarkBandAngle; }
  [[nodiscard]] const RgbaColor& lineColor() const { return mLineColor; }
  [[nodiscard]] float lineWidth() const { return mLineWidth; }
  [[nodiscard]] float offsetFactor() const { return mOffsetFactor; }
  [[nodiscard]] bool silhouette() const { return mSilhouette; }
  [[nodiscard]] bool roundedEnds() const { return mRoundedEnds; }
  [[nodiscard]] float glossyWeight() const { return mGlossyWeight; }
  [[nodiscard]] int glossySamples() const { return mGlossySamples; }
  [[nodiscard]] bool switchC() const { return mSwitchC; }
  [[nodiscard]] TextureAttributes& textureAttributes() { return mTextureAttributes; }
  [[nodiscard]] const TextureAttributes& textureAttributes() const { return mTextureAttributes; }
  [[nodiscard]] Texture* texture() const { return mTexture; }
  // A texture is set and the block is enabled.
  [[nodiscard]] bool hasUsableTexture() const;
  [[nodiscard]] ShadingRamp* shadingRamp() const { return mRamp.get(); }
  [[nodiscard]] bool isInternal() const { return mInternal; }
  // Run-time state, never streamed: the render manager takes a registered
  // material with this flag as the world's default material.
  void setDefault(bool on) { mDefault = on; }
  [[nodiscard]] bool isDefault() const { return mDefault; }
  [[nodiscard]] bool isTextureBound() const { return mTextureBound; }
  [[nodiscard]] std::int32_t changeCounter() const { return mChangeCounter; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  void bumpCounter();
  // Derived colours recomputed unless explicit, ramp stale, counter bumped.
  void colorsChanged();
  // The simple derivation of colour models 2 and 3.
  void deriveSimpleColors();
  // Base colour and emissive fraction from the diffuse and emission colours.
  void deriveBaseFromLightingColors();
  // The texture's mipmapped variant for image textures with mipmapping on.
  [[nodiscard]] int textureVariant() const;
  void copyFields(const Material& other);
  void leaveTexture();
  [[nodiscard]] Universe* universe() const;
  // The limits of the setters applied to the fields a stream gave.
  void applyLimitsAfterRead();
  ResultCode readBodyBefore819(BinaryStreamReader& reader);
  ResultCode readBodyBefore839(BinaryStreamReader& reader);
  ResultCode readBodyCurrent(BinaryStreamReader& reader);

  std::int32_t mShadingVariant = 1;
  std::int32_t mColorModel = kModelShaded;
  bool mGlossy = false;
  bool mExplicit = false;
  RgbaColor mBase{1.0f, 200.0f / 255.0f, 0.0f, 1.0f};
  RgbaColor mReference{1.0f, 200.0f / 255.0f, 0.0f, 1.0f};
  float mEmissive = 0.0f;
  RgbaColor mAmbient;
  RgbaColor mDiffuse;
  RgbaColor mSpecular;
  RgbaColor mEmission;
  float mRoughness = 0.5f;
  float mShininess = 0.019875709f;
  float mTransparency = 0.0f;
  bool mBandSwitch = false;
  float mDarkBandAngle = 1.5707964f;
  RgbaColor mLineColor{0.0f, 0.0f, 0.0f, 1.0f};
  float mLineWidth = 1.0f;
  float mOffsetFactor = 0.0f;
  bool mSilhouette = true;
  bool mRoundedEnds = true;
  float mGlossyWeight = 0.3f;
  std::int32_t mGlossySamples = 0;
  bool mSwitchC = true;
  TextureAttributes mTextureAttributes;
  Texture* mTexture = nullptr;  // not owned; this material is in its users
  std::unique_ptr<ShadingRamp> mRamp;
  bool mInternal = false;
  bool mDefault = false;
  bool mTextureBound = false;
  std::int32_t mChangeCounter = 0;
  std::int32_t mRevision = 0;
  std::int32_t mSeenChangeCounter = 0;
  std::int32_t mSeenAttributeCounter = 0;
  std::int32_t mSeenTextureCounter = 0;
};

}  // namespace kestrane
