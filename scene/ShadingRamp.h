// ShadingRamp: the 128 x 1 RGB texture of three colour bands (dark, mid,
// bright) that a Material builds from its colours and the frame's lights for
// the banded draw mode, with the two band thresholds in texture coordinates
// and one GL texture name per kind of renderer (hardware-accelerated or
// not), whose deletion is handed to the owner universe.
#pragma once

#include "core/RgbaColor.h"

#include <cstdint>

namespace kestrane {

class Material;
class Renderer;
class Universe;
struct FrameLight;

class ShadingRamp {
 public:
  static constexpr int kTexels = 128;

  ShadingRamp() = default;
  ShadingRamp(const ShadingRamp&) = delete;
  ShadingRamp& operator=(const ShadingRamp&) = delete;

  // Rebuilds the texels from the material's colours and the lights when the
  // ramp is dirty; false when it was not.
  bool Build(const Material& material, const FrameLight* lights, int count);
  // Creates or refreshes the GL texture of the renderer's kind and binds it
  // with replace mode, repeat wrapping and nearest filtering.
  void Bind(Renderer& renderer);
  void Unbind(Renderer& renderer);
  // Each hands its GL name (when there is one) to the owner universe for
  // deletion and forgets it.
  void ReleaseAcceleratedTexture();
  void ReleaseSoftwareTexture();

  void setOwner(Universe* universe) { mOwner = universe; }
  // The texels must be rebuilt.
  void markDirty() { mDirty = true; }

  [[nodiscard]] const std::uint8_t* pixels() const { return mPixels; }
  [[nodiscard]] float lowThreshold() const { return mLow; }
  [[nodiscard]] float highThreshold() const { return mHigh; }
  [[nodiscard]] const RgbaColor& darkColor() const { return mDark; }
  [[nodiscard]] const RgbaColor& midColor() const { return mMid; }
  [[nodiscard]] const RgbaColor& brightColor() const { return mBright; }
  [[nodiscard]] bool isDirty() const { return mDirty; }
  [[nodiscard]] int acceleratedName() const { return mAcceleratedName; }
  [[nodiscard]] int softwareName() const { return mSoftwareName; }
  // How many times the texels were rebuilt; for tests and benchmarks.
  [[nodiscard]] int buildCount() const { return mBuilds; }

 private:
  void fill(int first, int last, const RgbaColor& color);

  std::uint8_t mPixels[kTexels * 3] = {};
  Universe* mOwner = nullptr;
  int mAcceleratedName = -1;
  int mSoftwareName = -1;
  float mLow = -1.0f;
  float mHigh = -1.0f;
  RgbaColor mDark;
  RgbaColor mMid;
  RgbaColor mBright;
  bool mDirty = true;
  bool mAcceleratedStale = true;
  bool mSoftwareStale = true;
  int mBuilds = 0;
};

}  // namespace kestrane
