// PointLight: a light at its transform's origin shining in every direction,
// with an attenuation mode (none, quadratic or linear) given by the half
// distance r at which it falls to half strength, the derived tenth distance
// and the GL attenuation coefficients. Its icon is a wire sphere.
#pragma once

#include "scene/Light.h"

#include <cstdint>

namespace kestrane {

// Property ids of the point light.
inline constexpr PropertyId kPropertyAttenuationMode = 30101003;
inline constexpr PropertyId kPropertyTenthDistance = 30101004;
inline constexpr PropertyId kPropertyHalfDistance = 30101005;

class PointLight : public Light {
 public:
  enum AttenuationMode : std::int32_t {
    kAttenuationNone = 0,
    kAttenuationQuadratic = 1,
    kAttenuationLinear = 2,
  };
  static constexpr float kMinHalfDistance = 0.1f;
  // Keeps the tenth distance (9 r at most) finite.
  static constexpr float kMaxHalfDistance = 1e37f;

  PointLight();
  ~PointLight() override;

  // --- object operations -----------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassPointLight; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 3004; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 3005; }
  // Drops the dynamic properties, then copies the node, light and point fields.
  void SubstituteFrom(ObjectBase& other) override;

  // --- family operations -------------------------------------------------------------------
  // A wire sphere of radius 0.5, and one of radius r with three axis lines
  // when r is larger, in the second colour.
  void Draw(RenderContext& context, Renderer& renderer) override;
  // The position and the attenuation.
  void FillRendererLight(LightRecord* record) override;

  // --- record ----------------------------------------------------------------------------------
  // The light body, the attenuation mode (sized, maximum 3) and the half distance.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Before 3.0.18 the float is the tenth distance (modes 1 and 2) or three
  // times the half distance (mode 0). A mode above 2 is read as 2.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // --- attenuation ------------------------------------------------------------------------------
  // Below kMinHalfDistance the minimum, above kMaxHalfDistance the maximum,
  // NaN and an unchanged value nothing; otherwise the tenth distance and the
  // coefficients follow, the icon goes stale and the counter moves.
  virtual void SetHalfDistance(float distance);
  // Clamped to [0, 2]; an unchanged mode does nothing.
  void SetAttenuationMode(std::int32_t mode);
  // Ignored in mode 0; sets the half distance d / 3 (mode 1) or d / 9 (mode 2).
  void SetTenthDistance(float distance);

  [[nodiscard]] std::int32_t attenuationMode() const { return mAttenuationMode; }
  [[nodiscard]] float halfDistance() const { return mHalfDistance; }
  [[nodiscard]] float tenthDistance() const { return mTenthDistance; }
  [[nodiscard]] float constantAttenuation() const { return mConstant; }
  [[nodiscard]] float linearAttenuation() const { return mLinear; }
  [[nodiscard]] float quadraticAttenuation() const { return mQuadratic; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;
  void RebuildIconBounds(BoundingBox* out) override;
  void copyLightFields(const Light& source) override;
  // The position, attenuation and colours; the kind flags are the caller's.
  void fillPointRecord(LightRecord* record) const;

 private:
  static const PropertyDescriptor kProperties[];

  void recomputeAttenuation();

  std::int32_t mAttenuationMode = kAttenuationNone;
  float mHalfDistance = 3.0f;
  float mTenthDistance = 0.0f;
  float mConstant = 1.0f;
  float mLinear = 0.0f;
  float mQuadratic = 0.0f;
};

}  // namespace kestrane
