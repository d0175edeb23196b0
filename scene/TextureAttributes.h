// TextureAttributes: the block every Material holds by value that says how
// its texture is applied: on or off, the texture environment mode, wrapping,
// filtering, mipmapping, the environment flag, and a 2D texture transform
// (offset, rotation, scale) with its cached matrix. It applies itself to the
// renderer while the texture is bound, maps hit coordinates for the ray
// tracer, and reads and writes its part of the material record.
#pragma once

#include "core/Matrix3.h"
#include "core/PropertyId.h"
#include "core/ResultCode.h"
#include "core/ValueVariant.h"
#include "core/Vector3.h"

#include <cstdint>

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;
class Renderer;

// Property ids of the block (inside the material's range).
inline constexpr PropertyId kPropertyTextureEnabled = 20001500;
inline constexpr PropertyId kPropertyTextureMode = 20001501;
inline constexpr PropertyId kPropertyTextureRepeatS = 20001502;
inline constexpr PropertyId kPropertyTextureRepeatT = 20001503;
inline constexpr PropertyId kPropertyTextureEnvironment = 20001504;
inline constexpr PropertyId kPropertyTextureOffset = 20001505;
inline constexpr PropertyId kPropertyTextureRotation = 20001506;
inline constexpr PropertyId kPropertyTextureScale = 20001507;
inline constexpr PropertyId kPropertyTextureLinearFiltering = 20001508;
inline constexpr PropertyId kPropertyTextureMipmapping = 20001509;

class TextureAttributes {
 public:
  // Texture environment modes (the renderer's codes).
  static constexpr int kModulate = 0;
  static constexpr int kReplace = 1;
  static constexpr int kDecal = 2;
  // No scale component is nearer 0 than this.
  static constexpr float kMinScale = 0.01f;

  TextureAttributes() = default;
  TextureAttributes(const TextureAttributes&) = delete;
  TextureAttributes& operator=(const TextureAttributes&) = delete;

  // Every field; the transform goes stale and the counter is bumped.
  void CopyFrom(const TextureAttributes& other);

  // --- property protocol --------------------------------------------------------------
  [[nodiscard]] static bool ownsProperty(PropertyId id) {
    return id >= kPropertyTextureEnabled && id <= kPropertyTextureMipmapping;
  }
  // kInt, kVector2, kFloat or kBool inside the range; kNone outside it.
  [[nodiscard]] static ValueType PropertyType(PropertyId id);
  // Every id of the range.
  [[nodiscard]] static bool IsPropertyWritable(PropertyId id) { return ownsProperty(id); }
  // kOk when the id is the block's and of the accessor's type, kNothingDone
  // otherwise (the caller then handles the id itself). Setters store only a
  // changed value; the counter moves only then.
  ResultCode GetBool(PropertyId id, bool* out) const;
  ResultCode SetBool(PropertyId id, bool value);
  ResultCode GetInt(PropertyId id, std::int32_t* out) const;
  // The mode is clamped to [0, 2].
  ResultCode SetInt(PropertyId id, std::int32_t value);
  ResultCode GetFloat(PropertyId id, float* out) const;
  ResultCode SetFloat(PropertyId id, float value);
  ResultCode GetVector2(PropertyId id, Vector2* out) const;
  ResultCode SetVector2(PropertyId id, const Vector2& value);

  // --- drawing ----------------------------------------------------------------------------
  // Environment mode, wrapping, filtering for the variant (1 mipmapped), then
  // the texture matrix times offset, rotation and 1 / scale. The texture
  // matrix is expected to be the identity before the call.
  void Apply(Renderer& renderer, int variant) const;
  // After drawing: the texture matrix back to the identity.
  void Reset(Renderer& renderer) const;
  // For the ray tracer: the hit's texture coordinates through the cached
  // transform (rebuilt when stale), and the two derivative vectors (when
  // given) without the translation. outDerivatives takes two vectors.
  void TransformHitUv(const Vector2& uv, const Vector2* derivatives, Vector2* outUv,
                      Vector2* outDerivatives);

  // --- record ---------------------------------------------------------------------------
  ResultCode Write(BinaryStreamWriter& writer) const;
  // By the stream's version; fields read before a failure stay set.
  [[nodiscard]] ResultCode Read(BinaryStreamReader& reader);

  // --- fields -----------------------------------------------------------------------------
  [[nodiscard]] bool enabled() const { return mEnabled; }
  [[nodiscard]] int mode() const { return mMode; }
  [[nodiscard]] bool repeatS() const { return mRepeatS; }
  [[nodiscard]] bool repeatT() const { return mRepeatT; }
  [[nodiscard]] bool linearFiltering() const { return mLinearFiltering; }
  [[nodiscard]] bool environment() const { return mEnvironment; }
  [[nodiscard]] bool mipmapping() const { return mMipmapping; }
  [[nodiscard]] const Vector2& offset() const { return mOffset; }
  [[nodiscard]] float rotation() const { return mRotation; }
  [[nodiscard]] const Vector2& scale() const { return mScale; }
  [[nodiscard]] bool transformStale() const { return mTransformStale; }
  [[nodiscard]] const Matrix3& cachedTransform() const { return mTransform; }
  [[nodiscard]] std::int32_t changeCounter() const { return mChangeCounter; }

 private:
  void bump();
  // Each component of magnitude below kMinScale becomes kMinScale with its
  // sign (0 and NaN become +kMinScale).
  static float clampScaleComponent(float v);

  bool mEnabled = true;
  std::int32_t mMode = kModulate;
  bool mRepeatS = true;
  bool mRepeatT = true;
  bool mLinearFiltering = true;
  bool mEnvironment = false;
  bool mMipmapping = true;
  Vector2 mOffset{0.0f, 0.0f};
  float mRotation = 0.0f;
  Vector2 mScale{1.0f, 1.0f};
  Matrix3 mTransform;
  bool mTransformStale = true;
  std::int32_t mChangeCounter = 0;
};

}  // namespace kestrane
