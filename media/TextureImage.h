// TextureImage: one decoded picture shared by name among the textures that
// show it, reference counted (the creator holds the first use); the render
// manager's image cache hands it out by name. It keeps the pixels (tight
// rows, bottom row first), size and pixel format, the alpha range, the
// average and first-texel colours, the GL texture names made from it per
// renderer kind and variant with their use counts, and optionally the
// encoded file it came from. The image never deletes GL names itself: the
// user that releases the last use hands the name to the universe.
#pragma once

#include "core/OwnString.h"
#include "core/RefCounted.h"
#include "core/ResultCode.h"
#include "core/RgbaColor.h"

#include <cstdint>
#include <memory>

namespace kestrane {

class TextureImage : public RefCounted {
 public:
  TextureImage() = default;

  // LoadImageFile; on success the name, both colours and the loaded flag
  // are set. On failure nothing changes.
  ResultCode LoadFile(const char* name, const char* path);
  // LoadImageMemory; on success as LoadFile, and with keepEncoded a copy of
  // the bytes is kept. On failure nothing changes.
  ResultCode LoadMemory(const char* name, std::int64_t length, const std::uint8_t* bytes,
                        bool keepEncoded);
  // Takes the pixels unchanged (packed rows in the format), sets the name,
  // computes both colours, sets loaded.
  void SetPixels(const char* name, std::unique_ptr<std::uint8_t[]> pixels, int width, int height,
                 int format, float lowestAlpha, float highestAlpha);
  // True with both values when an encoded copy exists.
  bool GetEncodedData(std::int64_t* outLength, const std::uint8_t** outBytes) const;
  // Frees the old name and keeps a copy (null clears it).
  void SetName(const char* name) { mName.Assign(name); }

  // --- GL names, per (accelerated, variant) ------------------------------------------------
  [[nodiscard]] bool HasGlTexture(bool accelerated, int variant) const;
  // -1 when none.
  [[nodiscard]] int GetGlTexture(bool accelerated, int variant) const;
  void SetGlTexture(bool accelerated, int variant, int name);
  void AddGlTextureUse(bool accelerated, int variant);
  // Answers the new count; from 1 to 0 the stored name becomes -1, and the
  // caller hands the name to the universe.
  int ReleaseGlTextureUse(bool accelerated, int variant);
  [[nodiscard]] int glTextureUses(bool accelerated, int variant) const;

  // One texel lookup: wrapped with repeat, clamped otherwise; indexes stay
  // inside the picture for any u and v (non-finite ones count as 0).
  // Without pixels: white, has-alpha false.
  void Sample(float u, float v, bool repeatS, bool repeatT, bool bilinear, RgbaColor* out,
              bool* outHasAlpha) const;

  // Back to the state after construction, pixels and encoded copy freed.
  virtual void Reset();

  [[nodiscard]] const char* name() const { return mName.text(); }
  [[nodiscard]] const std::uint8_t* pixels() const { return mPixels.get(); }
  [[nodiscard]] std::uint8_t* pixels() { return mPixels.get(); }
  [[nodiscard]] int width() const { return mWidth; }
  [[nodiscard]] int height() const { return mHeight; }
  [[nodiscard]] int format() const { return mFormat; }
  [[nodiscard]] bool isLoaded() const { return mLoaded; }
  [[nodiscard]] float lowestAlpha() const { return mLowestAlpha; }
  [[nodiscard]] float highestAlpha() const { return mHighestAlpha; }
  [[nodiscard]] const RgbaColor& averageColor() const { return mAverageColor; }
  [[nodiscard]] const RgbaColor& firstTexelColor() const { return mFirstTexelColor; }

 protected:
  ~TextureImage() override;
  // The last release resets the image before it is deleted.
  void OnFinalRelease() override { Reset(); }

 private:
  void computeColors();
  // The colour of one pixel in the format; false for formats without one.
  bool pixelColor(int x, int y, RgbaColor* out) const;

  std::unique_ptr<std::uint8_t[]> mPixels;
  int mWidth = 0;
  int mHeight = 0;
  int mFormat = 0;
  bool mLoaded = false;
  OwnString mName;
  float mLowestAlpha = 1.0f;
  float mHighestAlpha = 1.0f;
  RgbaColor mAverageColor{1.0f, 1.0f, 1.0f, 1.0f};
  RgbaColor mFirstTexelColor{1.0f, 1.0f, 1.0f, 1.0f};
  std::int32_t mGlNames[4] = {-1, -1, -1, -1};
  std::int32_t mGlUses[4] = {0, 0, 0, 0};
  std::int64_t mEncodedLength = 0;
  std::unique_ptr<std::uint8_t[]> mEncoded;
};

}  // namespace kestrane
