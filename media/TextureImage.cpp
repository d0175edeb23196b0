/*
 * Fills a picture from a file, an encoded block or ready pixels, and answers colour lookups on it
 * without a GL context. The three ways of filling end alike: pixels, size and format go in first,
 * then computeColors derives the average and first-texel colours from them, then the loaded flag
 * is set. The format code decides how many bytes a pixel takes and which channel each byte feeds,
 * both in those colours and in Sample. Beside the pixels stand four GL names with use counts,
 * which filling leaves alone and Reset forgets.
 */
#include "media/TextureImage.h"

#include "media/ImageDecoding.h"

#include <cmath>
#include <cstring>
#include <new>

namespace kestrane {

namespace {

constexpr float kByteScale = 0.003921569f;  // 1 / 255

// Accelerated names take slots 0 and 1, generic ones 2 and 3. A non-zero variant counts as 1, so
// the index stays within the four slots.
int nameIndex(bool accelerated, int variant) { return (accelerated ? 0 : 2) + (variant != 0 ? 1 : 0); }

const RgbaColor kWhite{1.0f, 1.0f, 1.0f, 1.0f};

// The colour of the bytes of one pixel in the format; false for a format
// without a colour rule (0, 1, 10 and unknown codes).
bool colorOf(const std::uint8_t* p, int format, RgbaColor* out) {
  // For a code without a rule out is left untouched, so a caller has to put its fallback colour
  // there first.
  switch (format) {
    case 2: *out = RgbaColor(p[0] * kByteScale, p[1] * kByteScale, p[2] * kByteScale, 1.0f); return true;
    case 3:
      *out = RgbaColor(p[0] * kByteScale, p[1] * kByteScale, p[2] * kByteScale, p[3] * kByteScale);
      return true;
    case 4: *out = RgbaColor(p[0] * kByteScale, 0.0f, 0.0f, 1.0f); return true;
    case 5: *out = RgbaColor(0.0f, p[0] * kByteScale, 0.0f, 1.0f); return true;
    case 6: *out = RgbaColor(0.0f, 0.0f, p[0] * kByteScale, 1.0f); return true;
    case 7: *out = RgbaColor(0.0f, 0.0f, 0.0f, p[0] * kByteScale); return true;
    case 8: *out = RgbaColor(p[0] * kByteScale, p[0] * kByteScale, p[0] * kByteScale, 1.0f); return true;
    case 9:
      *out = RgbaColor(p[0] * kByteScale, p[0] * kByteScale, p[0] * kByteScale, p[1] * kByteScale);
      return true;
    default: return false;
  }
}

// A coordinate wrapped (repeat) or clamped into [0, 1]; NaN and infinities
// count as 0 so that no index can leave the picture.
float wrapCoordinate(float t, bool repeat) {
  if (!std::isfinite(t)) return 0.0f;
  if (repeat) {
    // With repeat, 2.25 becomes 0.25, and -0.25 keeps its sign through the truncation and becomes
    // 0.75. Exactly 1 wraps to 0, whereas the clamped case below keeps it at 1.
    t -= std::trunc(t);
    if (t < 0.0f) t += 1.0f;
    if (t >= 1.0f) t = 0.0f;  // -tiny + 1 rounds to 1
    return t;
  }
  return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

// Needs a size of at least 1; Sample returns early for anything smaller.
int clampIndex(int i, int size) { return i < 0 ? 0 : (i >= size ? size - 1 : i); }

int nearestIndex(float t, int size) {
  // A clamped coordinate may be exactly 1, which belongs to the last texel: with size 4, 0.5 gives
  // index 2 and 1.0 gives 3 instead of 4.
  if (t >= 1.0f) return size - 1;
  return clampIndex(static_cast<int>(static_cast<float>(size) * t), size);
}

// Two neighbouring indexes along one axis. w1 is the share of i1; i0 gets the rest, 1 - w1.
struct Taps {
  int i0;
  int i1;
  float w1;
};

Taps bilinearTaps(float t, int size, bool repeat) {
  // Texel centres lie half a texel in, hence the 0.5. With size 4, t = 0.5 gives f = 1.5: texels 1
  // and 2, half each.
  const float f = static_cast<float>(size) * t - 0.5f;
  Taps taps{};
  if (f >= 0.0f) {
    taps.i0 = clampIndex(static_cast<int>(f), size);
    taps.w1 = f - static_cast<float>(taps.i0);
    if (taps.i0 >= size - 1) {
      // Past the last centre the neighbour is the first texel when repeating, otherwise the last
      // texel again, which leaves its colour unmixed.
      taps.i1 = repeat ? 0 : taps.i0;
    } else {
      taps.i1 = taps.i0 + 1;
    }
  } else {
    // Before the first centre: size 4 and t = 0 give f = -0.5, so repeat mixes texels 3 and 0 half
    // each, while clamping takes texel 0 twice.
    taps.i0 = repeat ? size - 1 : 0;
    taps.i1 = 0;
    taps.w1 = f + 1.0f;
  }
  taps.w1 = taps.w1 < 0.0f ? 0.0f : (taps.w1 > 1.0f ? 1.0f : taps.w1);
  return taps;
}

}  // namespace

TextureImage::~TextureImage() = default;

// --- filling -------------------------------------------------------------------------------

ResultCode TextureImage::LoadFile(const char* name, const char* path) {
  DecodedImage image;
  const ResultCode result = LoadImageFile(path, &image);
  // The decoder worked on a local image, so returning here leaves the previous picture whole.
  if (Failed(result)) return result;
  mPixels = std::move(image.pixels);
  mWidth = image.width;
  mHeight = image.height;
  mFormat = image.format;
  mLowestAlpha = image.lowestAlpha;
  mHighestAlpha = image.highestAlpha;
  SetName(name);
  // Must follow the pixel, size and format assignments, since it reads them all.
  computeColors();
  mLoaded = true;
  return result;
}

ResultCode TextureImage::LoadMemory(const char* name, std::int64_t length, const std::uint8_t* bytes,
                                    bool keepEncoded) {
  DecodedImage image;
  const ResultCode result = LoadImageMemory(length, bytes, &image);
  if (Failed(result)) return result;
  // The copy is made before any member changes, so a failed allocation can still return with the
  // old picture intact.
  std::unique_ptr<std::uint8_t[]> copy;
  if (keepEncoded && length > 0) {
    copy.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(length)]);
    if (copy == nullptr) return kFailed;
    std::memcpy(copy.get(), bytes, static_cast<std::size_t>(length));
  }
  mPixels = std::move(image.pixels);
  mWidth = image.width;
  mHeight = image.height;
  mFormat = image.format;
  mLowestAlpha = image.lowestAlpha;
  mHighestAlpha = image.highestAlpha;
  SetName(name);
  computeColors();
  if (copy != nullptr) {
    mEncoded = std::move(copy);
    mEncodedLength = length;
  }
  mLoaded = true;
  return result;
}

// The buffer must hold width * height pixels of the format: its size is not passed in, and
// computeColors reads that many at once.
void TextureImage::SetPixels(const char* name, std::unique_ptr<std::uint8_t[]> pixels, int width,
                             int height, int format, float lowestAlpha, float highestAlpha) {
  mPixels = std::move(pixels);
  mWidth = width;
  mHeight = height;
  mFormat = format;
  mLowestAlpha = lowestAlpha;
  mHighestAlpha = highestAlpha;
  SetName(name);
  computeColors();
  mLoaded = true;
}

bool TextureImage::GetEncodedData(std::int64_t* outLength, const std::uint8_t** outBytes) const {
  // On false neither output is written.
  if (mEncodedLength == 0 || mEncoded == nullptr) return false;
  *outLength = mEncodedLength;
  *outBytes = mEncoded.get();
  return true;
}

// Adds up each byte channel over the whole picture, then places the means by format the way
// colorOf places single bytes. White remains where there is nothing to average.
void TextureImage::computeColors() {
  const int bpp = BytesPerPixel(mFormat);
  const std::int64_t n = static_cast<std::int64_t>(mWidth) * mHeight;
  mAverageColor = kWhite;
  if (mPixels != nullptr && n > 0 && bpp > 0 && mFormat != 1 && mFormat != 10) {
    float sums[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const std::uint8_t* p = mPixels.get();
    for (std::int64_t i = 0; i < n; ++i, p += bpp) {
      // sums has four slots, so a format that gets here may have at most four bytes per pixel.
      for (int c = 0; c < bpp; ++c) sums[c] += static_cast<float>(p[c]);
    }
    // Divides by the pixel count and maps 0..255 to 0..1 in one factor: two pixels with bytes 255
    // and 0 sum to 255 and give about 0.5.
    const float scale = kByteScale / static_cast<float>(n);
    float m[4];
    for (int c = 0; c < 4; ++c) m[c] = sums[c] * scale;
    switch (mFormat) {
      case 2: mAverageColor = RgbaColor(m[0], m[1], m[2], 1.0f); break;
      case 3: mAverageColor = RgbaColor(m[0], m[1], m[2], m[3]); break;
      case 4: mAverageColor = RgbaColor(m[0], 0.0f, 0.0f, 1.0f); break;
      case 5: mAverageColor = RgbaColor(0.0f, m[0], 0.0f, 1.0f); break;
      case 6: mAverageColor = RgbaColor(0.0f, 0.0f, m[0], 1.0f); break;
      case 7: mAverageColor = RgbaColor(0.0f, 0.0f, 0.0f, m[0]); break;
      case 8: mAverageColor = RgbaColor(m[0], m[0], m[0], 1.0f); break;
      case 9: mAverageColor = RgbaColor(m[0], m[0], m[0], m[1]); break;
      default: break;
    }
  }
  // The first texel: formats 0 and 1 and no pixels give white, 10 keeps it.
  if (mPixels == nullptr || n <= 0 || mFormat == 0 || mFormat == 1) {
    mFirstTexelColor = kWhite;
  } else {
    (void)colorOf(mPixels.get(), mFormat, &mFirstTexelColor);
  }
}

// --- GL names ------------------------------------------------------------------------------

bool TextureImage::HasGlTexture(bool accelerated, int variant) const {
  return mGlNames[nameIndex(accelerated, variant)] != -1;
}

int TextureImage::GetGlTexture(bool accelerated, int variant) const {
  return mGlNames[nameIndex(accelerated, variant)];
}

// Stores the name only; the use count is kept separately through AddGlTextureUse.
void TextureImage::SetGlTexture(bool accelerated, int variant, int name) {
  mGlNames[nameIndex(accelerated, variant)] = name;
}

void TextureImage::AddGlTextureUse(bool accelerated, int variant) { ++mGlUses[nameIndex(accelerated, variant)]; }

// The caller should fetch the name with GetGlTexture before releasing, because the last release
// overwrites it with -1. A release with no uses also answers 0 but leaves the name as it is.
int TextureImage::ReleaseGlTextureUse(bool accelerated, int variant) {
  const int i = nameIndex(accelerated, variant);
  if (mGlUses[i] <= 0) return 0;
  if (--mGlUses[i] == 0) mGlNames[i] = -1;
  return mGlUses[i];
}

int TextureImage::glTextureUses(bool accelerated, int variant) const {
  return mGlUses[nameIndex(accelerated, variant)];
}

// --- sampling ------------------------------------------------------------------------------

bool TextureImage::pixelColor(int x, int y, RgbaColor* out) const {
  // Needs pixels and an x and y inside the picture. With width 4 and 3 bytes per pixel, (1, 2)
  // starts at byte (2 * 4 + 1) * 3 = 27. The product is formed in size_t so that large pictures do
  // not overflow int.
  const int bpp = BytesPerPixel(mFormat);
  const std::size_t offset = (static_cast<std::size_t>(y) * static_cast<std::size_t>(mWidth) +
                              static_cast<std::size_t>(x)) * static_cast<std::size_t>(bpp);
  return colorOf(mPixels.get() + offset, mFormat, out);
}

void TextureImage::Sample(float u, float v, bool repeatS, bool repeatT, bool bilinear, RgbaColor* out,
                          bool* outHasAlpha) const {
  *out = kWhite;
  *outHasAlpha = false;
  if (mPixels == nullptr || mWidth < 1 || mHeight < 1) return;
  // Only formats 2 to 9 have a colour rule. Others keep the white set above, with has-alpha false.
  if (mFormat < 2 || mFormat > 9) return;
  u = wrapCoordinate(u, repeatS);
  v = wrapCoordinate(v, repeatT);
  if (!bilinear) {
    (void)pixelColor(nearestIndex(u, mWidth), nearestIndex(v, mHeight), out);
  } else {
    const Taps x = bilinearTaps(u, mWidth, repeatS);
    const Taps y = bilinearTaps(v, mHeight, repeatT);
    RgbaColor p00, p10, p01, p11;
    (void)pixelColor(x.i0, y.i0, &p00);
    (void)pixelColor(x.i1, y.i0, &p10);
    (void)pixelColor(x.i0, y.i1, &p01);
    (void)pixelColor(x.i1, y.i1, &p11);
    const float wx = x.w1;
    const float wy = y.w1;
    // Blends along x in both rows, then between the rows. With wx = 0.25 and wy = 0.5, p00 counts
    // for 0.5 * 0.75 = 0.375.
    const auto mix = [&](float a00, float a10, float a01, float a11) {
      return (1.0f - wy) * ((1.0f - wx) * a00 + wx * a10) + wy * ((1.0f - wx) * a01 + wx * a11);
    };
    *out = RgbaColor(mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g),
                     mix(p00.b, p10.b, p01.b, p11.b), mix(p00.a, p10.a, p01.a, p11.a));
  }
  *outHasAlpha = mFormat == 3 || mFormat == 7 || mFormat == 9;
}

// --- reset ---------------------------------------------------------------------------------

void TextureImage::Reset() {
  mName.Clear();
  mLowestAlpha = 1.0f;
  mHighestAlpha = 1.0f;
  mAverageColor = kWhite;
  mFirstTexelColor = kWhite;
  // Names are forgotten here, not deleted, so users must have released theirs and passed them on
  // beforehand.
  for (int i = 0; i < 4; ++i) {
    mGlNames[i] = -1;
    mGlUses[i] = 0;
  }
  mEncodedLength = 0;
  mEncoded.reset();
  mPixels.reset();
  mWidth = 0;
  mHeight = 0;
  mFormat = 0;
  mLoaded = false;
}

}  // namespace kestrane
