/*
 * Turns a material and a list of lights into a one-row RGB strip of three flat bands (dark, mid,
 * bright) and hands it to the renderer as a texture. Build must run first, as it fills the shared
 * pixel buffer and marks both texture copies stale; Bind then creates or refreshes the copy for
 * the renderer in use. The hardware and software copies have their own name and stale flag, so
 * either can be released and recreated from the same pixels.
 */
#include "scene/ShadingRamp.h"

#include "render/FrameLight.h"
#include "render/Renderer.h"
#include "scene/Material.h"
#include "world/Universe.h"

#include <cmath>

namespace kestrane {

namespace {

// trunc toward zero of a float that may be NaN or out of range: NaN gives 0,
// everything else is held to [lo, hi] first.
int truncClamped(float v, int lo, int hi) {
  // NaN would fail both comparisons below and reach the cast, which is undefined for it.
  if (!(v == v)) return 0;
  if (v <= static_cast<float>(lo)) return lo;
  if (v >= static_cast<float>(hi)) return hi;
  return static_cast<int>(v);
}

std::uint8_t toByte(float c) {
  const float v = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
  return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

RgbaColor clampedLightColor(const float rgb[3]) { return RgbaColor(rgb[0], rgb[1], rgb[2], 1.0f); }

// Component-wise product of a light's colour and a material colour, added
// to the band; every step is clamped by the colour operations.
void addProduct(RgbaColor* band, const RgbaColor& light, const RgbaColor& material) {
  RgbaColor product = light;
  product.MultiplyComponents(material);
  // Zero alpha keeps the product from adding to the band's own alpha.
  product.SetAlpha(0.0f);
  band->Add(product);
}

}  // namespace

void ShadingRamp::fill(int first, int last, const RgbaColor& color) {
  if (first < 0) first = 0;
  if (last > kTexels - 1) last = kTexels - 1;
  const std::uint8_t r = toByte(color.r);
  const std::uint8_t g = toByte(color.g);
  const std::uint8_t b = toByte(color.b);
  for (int i = first; i <= last; ++i) {
    mPixels[i * 3] = r;
    mPixels[i * 3 + 1] = g;
    mPixels[i * 3 + 2] = b;
  }
}

// Does nothing and returns false unless the ramp is dirty, so changed lights alone don't cause a
// rebuild. With null lights all three bands keep the plain emission colour.
bool ShadingRamp::Build(const Material& material, const FrameLight* lights, int count) {
  if (!mDirty) return false;
  mDark = material.emissionColor();
  mMid = mDark;
  mBright = mDark;
  for (int i = 0; lights != nullptr && i < count; ++i) {
    const FrameLight& light = lights[i];
    const RgbaColor ambient = clampedLightColor(light.ambient);
    const RgbaColor diffuse = clampedLightColor(light.diffuse);
    const RgbaColor specular = clampedLightColor(light.specular);
    addProduct(&mDark, ambient, material.ambientColor());
    addProduct(&mMid, ambient, material.ambientColor());
    addProduct(&mBright, ambient, material.ambientColor());
    addProduct(&mMid, diffuse, material.diffuseColor());
    addProduct(&mBright, diffuse, material.diffuseColor());
    addProduct(&mBright, specular, material.specularColor());
  }
  // The dark-band angle is unclamped and may be anything a stream or a page
  // gave, so the band sizes are held inside the ramp.
  const int l = truncClamped(std::cos(material.darkBandAngle()) * 0.5f * 128.0f, -64, 64);
  const int m = truncClamped((1.0f - material.shininess()) * 128.0f * 0.05f, 0, 6);
  // First mid texel: an angle of 0 gives l = 64 and n = 0, so no dark band; a cosine of -1 gives n
  // = 128, dark throughout until the bright fill.
  const int n = 64 - l;
  const int o = 127 - m;
  fill(0, n - 1, mDark);
  if (n < o) fill(n, o - 1, mMid);
  // Filled last so that it overwrites a dark band reaching this far. Shininess 0.5 gives 3.2, so m
  // = 3 and texels 124 to 127 are bright.
  fill(127 - m, 127, mBright);
  mLow = static_cast<float>(n) / 128.0f;
  mHigh = static_cast<float>(o) / 128.0f;
  mAcceleratedStale = true;
  mSoftwareStale = true;
  mDirty = false;
  ++mBuilds;
  return true;
}

void ShadingRamp::Bind(Renderer& renderer) {
  const bool accelerated = renderer.IsHardwareAccelerated();
  int& name = accelerated ? mAcceleratedName : mSoftwareName;
  bool& stale = accelerated ? mAcceleratedStale : mSoftwareStale;
  if (name == -1) {
    name = accelerated ? renderer.CreateTexture(kTexels, 1, mPixels, kPixelFormatRgb, 3, false)
                       : renderer.CreateTexture2(kTexels, 1, mPixels, kPixelFormatRgb, 3, false);
    // Any negative result is stored as -1, so the next Bind tries to create the texture again.
    if (name < 0) name = -1;
  } else if (stale) {
    renderer.UpdateTexture(name, kTexels, 1, mPixels, kPixelFormatRgb);
  }
  // Clears only the flag of the copy in use; the other stays stale until its own renderer binds.
  stale = false;
  if (name != -1) renderer.BindTexture(name);
  renderer.SetTextureEnvMode(1);
  renderer.SetTextureWrap(true, true);
  renderer.SetNearestFiltering(false);
}

void ShadingRamp::Unbind(Renderer& renderer) {
  const int name = renderer.IsHardwareAccelerated() ? mAcceleratedName : mSoftwareName;
  if (name != -1) renderer.UnbindTexture(name);
}

// The deletion is queued with the owner, not done here. The pixels stay, so the next Bind can
// recreate the texture without a Build.
void ShadingRamp::ReleaseAcceleratedTexture() {
  if (mAcceleratedName == -1) return;
  if (mOwner != nullptr) mOwner->QueueTextureDeletion(mAcceleratedName);
  mAcceleratedName = -1;
  mAcceleratedStale = true;
}

void ShadingRamp::ReleaseSoftwareTexture() {
  if (mSoftwareName == -1) return;
  if (mOwner != nullptr) mOwner->QueueSoftwareTextureDeletion(mSoftwareName);
  mSoftwareName = -1;
  mSoftwareStale = true;
}

}  // namespace kestrane
