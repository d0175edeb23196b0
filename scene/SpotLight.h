// SpotLight: a point light limited to a cone about its -z axis: the spread
// angle (the full cone), the inner angle, and the falloff from which the
// exponent value handed to the renderer is derived (and back). Its icon is
// a small cone at the origin and a line of the half distance's length.
#pragma once

#include "scene/PointLight.h"

namespace kestrane {

// Property ids of the spot light.
inline constexpr PropertyId kPropertySpreadAngle = 30102000;
inline constexpr PropertyId kPropertySpotExponent = 30102001;
inline constexpr PropertyId kPropertySpotFalloff = 30102002;
inline constexpr PropertyId kPropertyInnerAngle = 30102011;

class SpotLight : public PointLight {
 public:
  SpotLight();
  ~SpotLight() override;

  // --- object operations -----------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassSpotLight; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 3000; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 3001; }
  // Drops the dynamic properties, then copies the node, light, point and spot fields.
  void SubstituteFrom(ObjectBase& other) override;

  // --- family operations -------------------------------------------------------------------
  // The cone, orange while the light has marked properties, and the line
  // to (0, 0, -r) in the second colour.
  void Draw(RenderContext& context, Renderer& renderer) override;
  // Position, direction, attenuation, the spread angle and the exponent value.
  void FillRendererLight(LightRecord* record) override;

  // --- record ----------------------------------------------------------------------------------
  // The point-light body, then falloff, spread angle and inner angle.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Every layout from the first on (3.0.18, 3.0.19, 3.0.32 and 3.0.55
  // switch fields). The falloff read (0 when none was) is applied even when
  // the record stops early; the inner angle is then 0.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // --- cone ---------------------------------------------------------------------------------------
  // Each ignores NaN and an unchanged value; otherwise it stores the clamped
  // value, bumps the counter and makes the icon stale.
  // [0, pi]; the exponent value follows and the inner angle is pulled down to it.
  void SetSpreadAngle(float angle);
  // [0, spread angle].
  void SetInnerAngle(float angle);
  // [0, 1]; the exponent value follows.
  void SetFalloff(float falloff);
  // [0, 1]; sets the falloff that gives this value at the current spread.
  void SetExponentValue(float value);

  [[nodiscard]] float spreadAngle() const { return mSpreadAngle; }
  [[nodiscard]] float innerAngle() const { return mInnerAngle; }
  [[nodiscard]] float falloff() const { return mFalloff; }
  [[nodiscard]] float exponentValue() const { return mExponentValue; }

  // The mapping between falloff f and exponent value v at spread angle A:
  // the angle off the axis at which the spot's cosine power (GL exponent
  // 128 v) falls to one half moves from about 6 degrees (f = 1) to 90
  // degrees (f = 0), later for wide cones.
  [[nodiscard]] static float exponentValueFor(float falloff, float spread);
  [[nodiscard]] static float falloffFor(float exponentValue, float spread);

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;
  void RebuildIconBounds(BoundingBox* out) override;
  void copyLightFields(const Light& source) override;

 private:
  static const PropertyDescriptor kProperties[];

  void changed();

  float mSpreadAngle = 1.5707964f;
  float mInnerAngle = 0.9f * 1.5707964f;
  float mFalloff = 0.8f;
  float mExponentValue = 0.0f;
};

}  // namespace kestrane
