// Light: the abstract base of the scene's lights, visual nodes placed by
// their Transform. It holds the three colours, the intensity, the ambient
// factor, the on and stored flags and a settings change counter, turns itself
// into the renderer's LightRecord and keeps the local box of its wire icon.
// Also here: DirectionalLight, the light that shines along its -z axis.
// PointLight and SpotLight have pairs of their own.
#pragma once

#include "core/BoundingBox.h"
#include "core/RgbaColor.h"
#include "render/Renderer.h"
#include "scene/SpatialNode.h"

#include <cstdint>

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;

inline constexpr ClassCode kClassLight = 42;
inline constexpr ClassCode kClassSpotLight = 43;
inline constexpr ClassCode kClassPointLight = 45;
inline constexpr ClassCode kClassDirectionalLight = 46;

// Property ids of every light.
inline constexpr PropertyId kPropertyLightOn = 30100000;
inline constexpr PropertyId kPropertyLightFirstColor = 30100002;
inline constexpr PropertyId kPropertyLightSecondColor = 30100003;
inline constexpr PropertyId kPropertyLightThirdColor = 30100004;
inline constexpr PropertyId kPropertyLightIntensity = 30100005;
inline constexpr PropertyId kPropertyLightAmbientFactor = 30100006;

class Light : public GroupNode {
 public:
  Light();
  ~Light() override;

  // --- object operations -----------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;

  // --- family operations -------------------------------------------------------------------
  // Also copies the light fields when the source is a light.
  void CopyFromWithTransform(const SpatialNode& source, Transform* transform) override;
  [[nodiscard]] bool IsLight() const override { return true; }
  // The icon box, rebuilt first when it is stale.
  [[nodiscard]] const BoundingBox* GetLocalBoundingBox() override;
  // Bumps the change counter only when the bit changes.
  void SetNodeFlagBit5(bool on) override;

  // --- record ----------------------------------------------------------------------------------
  // The node body, the stored and on flags as two packed bools, the three
  // colours, the intensity and the ambient factor.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Up to 1.5.107 the stored bit is ignored; before 3.0.18 the ambient
  // factor is derived from the first colour. The setters' limits apply to
  // what was read, and values read before a failure stay set.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // --- lighting ------------------------------------------------------------------------------
  // Writes the kind flags, the colours (unclamped) and the world-space fields
  // the kind has; fields of other kinds keep what the record held.
  virtual void FillRendererLight(LightRecord* record) = 0;
  // First colour x ambient factor x intensity, second colour x intensity,
  // third colour x intensity; alpha the colour's own. With clamp the RGB
  // components are kept to [0, 1], otherwise they may exceed 1.
  void GetAmbientColor(RgbaColor* out, bool clamp) const;
  void GetDiffuseColor(RgbaColor* out, bool clamp) const;
  void GetSpecularColor(RgbaColor* out, bool clamp) const;

  // --- settings ---------------------------------------------------------------------------------
  // Each does nothing for an unchanged value (and for NaN), otherwise stores
  // the value and bumps the change counter. Intensity and ambient factor
  // take negative values as 0 and ignore +infinity.
  void SetFirstColor(const RgbaColor& color);
  void SetSecondColor(const RgbaColor& color);
  void SetThirdColor(const RgbaColor& color);
  void SetIntensity(float intensity);
  void SetAmbientFactor(float factor);
  void SetOn(bool on);

  // --- fields -------------------------------------------------------------------------------------
  [[nodiscard]] const RgbaColor& firstColor() const { return mFirstColor; }
  [[nodiscard]] const RgbaColor& secondColor() const { return mSecondColor; }
  [[nodiscard]] const RgbaColor& thirdColor() const { return mThirdColor; }
  [[nodiscard]] float intensity() const { return mIntensity; }
  [[nodiscard]] float ambientFactor() const { return mAmbientFactor; }
  [[nodiscard]] bool isOn() const { return mOn; }
  // A merge download deletes a light that has it set; copies clear it.
  [[nodiscard]] bool isStored() const { return mStored; }
  void setStored(bool stored) { mStored = stored; }
  // Moves with every change of the light's settings; the drawing caches
  // that depend on lights compare it with the value they were built with.
  [[nodiscard]] std::int32_t changeCounter() const { return mChangeCounter; }
  [[nodiscard]] bool iconStale() const { return mIconStale; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;
  // Recomputes the icon box into *out.
  virtual void RebuildIconBounds(BoundingBox* out) = 0;
  // Takes the source's fields of this class and its bases; the stored flag
  // is cleared. Overrides call their base first.
  virtual void copyLightFields(const Light& source);
  // Drops the dynamic properties and takes the node state and light fields
  // of a source that is of the class `code`.
  void substituteLight(ObjectBase& other, ClassCode code);
  void bumpChangeCounter();
  void markIconStale() { mIconStale = true; }
  // The transform's origin and its -z axis as a direction, in world space
  // (the origin and (0, 0, -1) without a transform).
  [[nodiscard]] Vector3 worldPosition() const;
  [[nodiscard]] Vector3 worldDirection() const;
  // The colours from the getters, unclamped.
  void fillRecordColors(LightRecord* record) const;

 private:
  static const PropertyDescriptor kProperties[];

  void setColor(RgbaColor* field, const RgbaColor& color);
  void getScaledColor(const RgbaColor& color, float factor, bool clamp, RgbaColor* out) const;

  RgbaColor mFirstColor{1.0f, 1.0f, 1.0f, 1.0f};
  RgbaColor mSecondColor{1.0f, 1.0f, 1.0f, 1.0f};
  RgbaColor mThirdColor{1.0f, 1.0f, 1.0f, 1.0f};
  float mIntensity = 1.0f;
  float mAmbientFactor = 0.2f;
  bool mOn = true;
  bool mStored = false;
  std::int32_t mChangeCounter = 0;
  BoundingBox mIconBox;
  bool mIconStale = true;
};

class DirectionalLight : public Light {
 public:
  DirectionalLight();
  ~DirectionalLight() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassDirectionalLight; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 3006; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 3007; }
  // Drops the dynamic properties, then copies the node and light fields.
  void SubstituteFrom(ObjectBase& other) override;

  // A square of side 2 in the xy plane with four arrows along -z, in the
  // second colour.
  void Draw(RenderContext& context, Renderer& renderer) override;
  // The direction only.
  void FillRendererLight(LightRecord* record) override;

 protected:
  void RebuildIconBounds(BoundingBox* out) override;
};

}  // namespace kestrane
