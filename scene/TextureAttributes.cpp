/*
 * Keeps a material's texture settings as plain fields and serves them three ways: by property id,
 * to the renderer, and to or from a binary stream. Setters, CopyFrom and Read fill the fields and
 * move the change counter; a new offset, rotation or scale also marks the cached matrix stale, and
 * TransformHitUv rebuilds it on its next call. Apply bypasses that matrix and sends offset,
 * rotation and scale to the renderer itself, so the two paths have to stay in step. Apply and
 * Reset belong on either side of a draw.
 */
#include "scene/TextureAttributes.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"
#include "render/Renderer.h"

#include <cmath>

namespace kestrane {

namespace {

// mRotation is in radians but Apply hands the renderer degrees: 1.5708 becomes about 90.
constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace

void TextureAttributes::bump() {
  // Adding as unsigned makes the counter wrap from 2147483647 to -2147483648 instead of
  // overflowing, so compare counters for equality, not for order.
  mChangeCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(mChangeCounter) + 1u);
}

float TextureAttributes::clampScaleComponent(float v) {
  // NaN needs its own test because the magnitude comparison below is false for it and would let it
  // through.
  if (std::isnan(v)) return kMinScale;
  // -0.004 becomes -0.01, which keeps a mirrored texture mirrored; -0 is not below 0 and becomes
  // +0.01.
  if (std::fabs(v) < kMinScale) return v < 0.0f ? -kMinScale : kMinScale;
  return v;
}

// The counter is not taken from the source: this object's own one advances, so its observers see a
// change even if the values were equal.
void TextureAttributes::CopyFrom(const TextureAttributes& other) {
  mEnabled = other.mEnabled;
  mMode = other.mMode;
  mRepeatS = other.mRepeatS;
  mRepeatT = other.mRepeatT;
  mLinearFiltering = other.mLinearFiltering;
  mEnvironment = other.mEnvironment;
  mMipmapping = other.mMipmapping;
  mOffset = other.mOffset;
  mRotation = other.mRotation;
  mScale = other.mScale;
  mTransform = other.mTransform;
  mTransformStale = true;
  bump();
}

// --- property protocol --------------------------------------------------------------------

ValueType TextureAttributes::PropertyType(PropertyId id) {
  // This test has to come first, since the default case below calls whatever id is left a bool.
  if (!ownsProperty(id)) return ValueType::kNone;
  switch (id) {
    case kPropertyTextureMode:
      return ValueType::kInt;
    case kPropertyTextureOffset:
    case kPropertyTextureScale:
      return ValueType::kVector2;
    case kPropertyTextureRotation:
      return ValueType::kFloat;
    default:
      return ValueType::kBool;
  }
}

// For an id that isn't one of these flags, out is left untouched.
ResultCode TextureAttributes::GetBool(PropertyId id, bool* out) const {
  switch (id) {
    case kPropertyTextureEnabled: *out = mEnabled; return kOk;
    case kPropertyTextureRepeatS: *out = mRepeatS; return kOk;
    case kPropertyTextureRepeatT: *out = mRepeatT; return kOk;
    case kPropertyTextureEnvironment: *out = mEnvironment; return kOk;
    case kPropertyTextureLinearFiltering: *out = mLinearFiltering; return kOk;
    case kPropertyTextureMipmapping: *out = mMipmapping; return kOk;
    default: return kNothingDone;
  }
}

ResultCode TextureAttributes::SetBool(PropertyId id, bool value) {
  bool* field = nullptr;
  switch (id) {
    case kPropertyTextureEnabled: field = &mEnabled; break;
    case kPropertyTextureRepeatS: field = &mRepeatS; break;
    case kPropertyTextureRepeatT: field = &mRepeatT; break;
    case kPropertyTextureEnvironment: field = &mEnvironment; break;
    case kPropertyTextureLinearFiltering: field = &mLinearFiltering; break;
    case kPropertyTextureMipmapping: field = &mMipmapping; break;
    default: return kNothingDone;
  }
  // None of the flags enters the matrix, so a change moves the counter without marking the
  // transform stale.
  if (*field != value) {
    *field = value;
    bump();
  }
  return kOk;
}

ResultCode TextureAttributes::GetInt(PropertyId id, std::int32_t* out) const {
  if (id != kPropertyTextureMode) return kNothingDone;
  *out = mMode;
  return kOk;
}

ResultCode TextureAttributes::SetInt(PropertyId id, std::int32_t value) {
  if (id != kPropertyTextureMode) return kNothingDone;
  // Clamping precedes the comparison, so 7 becomes 2 and counts as no change when the mode is
  // already 2.
  const std::int32_t mode = value < kModulate ? kModulate : (value > kDecal ? kDecal : value);
  if (mode != mMode) {
    mMode = mode;
    bump();
  }
  return kOk;
}

ResultCode TextureAttributes::GetFloat(PropertyId id, float* out) const {
  if (id != kPropertyTextureRotation) return kNothingDone;
  *out = mRotation;
  return kOk;
}

ResultCode TextureAttributes::SetFloat(PropertyId id, float value) {
  if (id != kPropertyTextureRotation) return kNothingDone;
  if (!FloatsEqual(value, mRotation)) {
    mRotation = value;
    mTransformStale = true;
    bump();
  }
  return kOk;
}

ResultCode TextureAttributes::GetVector2(PropertyId id, Vector2* out) const {
  if (id == kPropertyTextureOffset) {
    *out = mOffset;
  } else if (id == kPropertyTextureScale) {
    *out = mScale;
  } else {
    return kNothingDone;
  }
  return kOk;
}

ResultCode TextureAttributes::SetVector2(PropertyId id, const Vector2& value) {
  Vector2* field = nullptr;
  Vector2 stored = value;
  if (id == kPropertyTextureOffset) {
    field = &mOffset;
  } else if (id == kPropertyTextureScale) {
    field = &mScale;
    // Clamped before the comparison and the store, which keeps the 1 / scale divisions in Apply
    // and TransformHitUv away from zero.
    stored = {clampScaleComponent(value.x), clampScaleComponent(value.y)};
  } else {
    return kNothingDone;
  }
  if (!field->Equals(stored)) {
    *field = stored;
    mTransformStale = true;
    bump();
  }
  return kOk;
}

// --- drawing --------------------------------------------------------------------------------

void TextureAttributes::Apply(Renderer& renderer, int variant) const {
  const bool mipmaps = variant != 0;
  renderer.SetTextureEnvMode(mMode);
  renderer.SetTextureWrap(mRepeatS, mRepeatT);
  if (mLinearFiltering) {
    renderer.SetLinearFiltering(mipmaps);
  } else {
    renderer.SetNearestFiltering(mipmaps);
  }
  renderer.SelectTextureMatrix();
  renderer.Translate(mOffset.x, mOffset.y, 0.0f);
  renderer.Rotate(static_cast<float>(mRotation * kDegreesPerRadian), 0.0f, 0.0f, 1.0f);
  // The scale is a size, so its reciprocal goes to the matrix: a scale of 2 multiplies coordinates
  // by 0.5. The clamp holds the factor's magnitude to about 100.
  renderer.Scale(1.0f / mScale.x, 1.0f / mScale.y, 1.0f);
  renderer.SelectModelviewMatrix();
}

void TextureAttributes::Reset(Renderer& renderer) const {
  renderer.SelectTextureMatrix();
  renderer.LoadIdentity();
  renderer.SelectModelviewMatrix();
}

void TextureAttributes::TransformHitUv(const Vector2& uv, const Vector2* derivatives, Vector2* outUv,
                                       Vector2* outDerivatives) {
  // The rebuild happens here and not in the setters, so several edits in a row cost one rebuild.
  // It does not move the change counter.
  if (mTransformStale) {
    mTransform.SetTextureTransform2D(mOffset.x, mOffset.y, mRotation, 1.0f / mScale.x, 1.0f / mScale.y);
    mTransformStale = false;
  }
  const Matrix3& m = mTransform;
  if (outUv != nullptr) outUv->SetTransformed(uv, m);
  if (derivatives != nullptr && outDerivatives != nullptr) {
    for (int k = 0; k < 2; ++k) {
      // Derivatives are differences between coordinates, so only the 2x2 part of the matrix
      // applies and the offset drops out. Copying the vector first lets the output array be the
      // input array.
      const Vector2 d = derivatives[k];
      outDerivatives[k] = {m[0] * d.x + m[3] * d.y, m[1] * d.x + m[4] * d.y};
    }
  }
}

// --- record -----------------------------------------------------------------------------------

ResultCode TextureAttributes::Write(BinaryStreamWriter& writer) const {
  // The order and sizes must mirror the newest branch of Read. After the first failure the
  // remaining writes are skipped and that code is returned.
  ResultCode result = writer.WriteBool(mEnabled);
  if (!Failed(result)) result = writer.WriteSizedInt(3, static_cast<std::uint32_t>(mMode));
  if (!Failed(result)) result = writer.WriteBool(mRepeatS);
  if (!Failed(result)) result = writer.WriteBool(mRepeatT);
  if (!Failed(result)) result = writer.WritePackedBools2(mLinearFiltering, mMipmapping);
  if (!Failed(result)) result = writer.WriteBool(mEnvironment);
  if (!Failed(result)) result = mOffset.Write(writer);
  if (!Failed(result)) result = writeFloat(writer, mRotation);
  if (!Failed(result)) result = mScale.Write(writer);
  return result;
}

ResultCode TextureAttributes::Read(BinaryStreamReader& reader) {
  // Bumped before anything is read, so a read that fails halfway still shows as a change. A new
  // mode bumps again, so one Read can move the counter by two.
  bump();
  const bool upTo800 = reader.IsNotNewerThan(1, 0, 800);
  const bool upTo804 = reader.IsNotNewerThan(1, 0, 804);
  ResultCode result = reader.ReadBool(&mEnabled);
  if (Failed(result)) return result;
  std::uint32_t mode = 0;
  result = reader.ReadSizedInt(3, &mode);
  if (Failed(result)) return result;
  // A mode outside the three the renderer knows keeps the previous one.
  if (mode <= static_cast<std::uint32_t>(kDecal) && static_cast<std::int32_t>(mode) != mMode) {
    mMode = static_cast<std::int32_t>(mode);
    bump();
  }
  result = reader.ReadBool(&mRepeatS);
  if (!Failed(result)) result = reader.ReadBool(&mRepeatT);
  if (Failed(result)) return result;
  // Three layouts: up to 1.0.804 and then before 3.0.14 a lone filtering flag, afterwards
  // filtering and mipmapping packed together. In the first two mMipmapping keeps its present
  // value.
  if (upTo804) {
    result = reader.ReadBool(&mLinearFiltering);
    // The stored flag is still read to keep the stream position right, but its value is replaced.
    if (upTo800) mLinearFiltering = true;
  } else if (reader.IsOlderThan(3, 0, 14)) {
    result = reader.ReadBool(&mLinearFiltering);
  } else {
    result = reader.ReadPackedBools2(&mLinearFiltering, &mMipmapping);
  }
  if (!Failed(result)) result = reader.ReadBool(&mEnvironment);
  if (Failed(result)) return result;
  // Read into locals, so a failure inside one of these leaves the matching field as it was.
  Vector2 offset;
  float rotation = 0.0f;
  Vector2 scale;
  result = offset.Read(reader);
  if (Failed(result)) return result;
  mOffset = offset;
  // Set as soon as the offset is stored: if the rotation or scale then fails to read, the matrix
  // still gets rebuilt for the new offset.
  mTransformStale = true;
  result = readFloat(reader, &rotation);
  if (Failed(result)) return result;
  mRotation = rotation;
  result = scale.Read(reader);
  if (Failed(result)) return result;
  if (upTo804) {
    // Old streams stored the repeat factors as their reciprocals.
    if (scale.x != 0.0f) scale.x = 1.0f / scale.x;
    // A stored 4 becomes 0.25. A stored 0 skips the division and is raised to 0.01 by the clamp
    // below.
    if (scale.y != 0.0f) scale.y = 1.0f / scale.y;
  }
  mScale = {clampScaleComponent(scale.x), clampScaleComponent(scale.y)};
  return kOk;
}

}  // namespace kestrane
