/*
 * Draws a line of text through a platform font into a one-bit raster, and can turn that raster by
 * a quarter. Both classes work in the same order: make the font, measure the text, set the size,
 * allocate zeroed bits, draw. The size has to be set before allocating and drawing, because
 * rowBytes derives the row length from mWidth. TextRasterizer drops its font after each text,
 * while TextLine holds on to font and raster so that SetText can draw again without making them
 * anew.
 */
#include "render/TextRasterizer.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace kestrane {

namespace {

// Screen resolution against the 72 points of an inch.
constexpr int kScreenDpi = 96;
constexpr int kPointsPerInch = 72;

// Returns null instead of throwing when memory runs out, so callers must test the result.
std::unique_ptr<std::uint8_t[]> zeroedBits(std::size_t bytes) {
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]());
}

// Leftmost pixel in the highest bit: x = 10 sets mask 0x20 in byte 1 of the row. It can set bits
// but not clear them, and checks no range, so the caller passes zeroed bits and valid coordinates.
void setInk(std::uint8_t* bits, int rowBytes, int x, int y) {
  std::uint8_t& byte = bits[static_cast<std::size_t>(y) * rowBytes + (x >> 3)];
  byte = static_cast<std::uint8_t>(byte | (0x80 >> (x & 7)));
}

}  // namespace

// Computes in 64 bits so that the product of two ints cannot overflow. For 8 points at 96 dpi,
// mulDiv(8, 96, 72) is (768 + 36) / 72, which truncates to 11 pixels.
int mulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = std::llabs(c) / 2;
  // Round half away from zero on the magnitude, then restore the sign.
  const bool negative = (product < 0) != (c < 0);
  const std::int64_t magnitude = (std::llabs(product) + half) / std::llabs(c);
  const std::int64_t result = negative ? -magnitude : magnitude;
  if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min()) {
    return -1;
  }
  return static_cast<int>(result);
}

TextRasterizer::~TextRasterizer() = default;

bool TextRasterizer::ink(int x, int y) const {
  if (mBits == nullptr || x < 0 || y < 0 || x >= mWidth || y >= mHeight) return false;
  return (mBits[static_cast<std::size_t>(y) * rowBytes() + (x >> 3)] & (0x80 >> (x & 7))) != 0;
}

// Origin and ascent are written before the size test, so they change even when the text is refused
// for its size. A side of exactly kMaxSide passes.
bool TextRasterizer::measure(platform::Font& font, const char* text, int* outWidth,
                             int* outHeight) {
  if (!font.GetTextExtent(text, std::strlen(text), outWidth, outHeight)) return false;
  platform::TextMetrics metrics;
  font.GetTextMetrics(&metrics);
  mXOrigin = 0;
  mYOrigin = metrics.descent;
  mAscent = metrics.ascent;
  return *outWidth <= kMaxSide && *outHeight <= kMaxSide;
}

// Needs mBits allocated for the current mWidth and mHeight. Clearing the whole raster first
// removes what an earlier, longer text left.
bool TextRasterizer::draw(platform::Font& font, const char* text) {
  const int row = rowBytes();
  std::memset(mBits.get(), 0, static_cast<std::size_t>(row) * mHeight);
  return font.TextOut(text, std::strlen(text), mBits.get(), mWidth, mHeight, row);
}

ResultCode TextRasterizer::Rasterize(const char* face, int style, int points, const char* text) {
  // Freed before any test, so that each early return, including the one for an empty text, leaves
  // no old raster behind.
  FreeBits();
  if (text == nullptr || text[0] == '\0') return kNothingDone;
  FontOutline font;
  if (font.CreateFont(face, style, mulDiv(points, kScreenDpi, kPointsPerInch)) != kOk) {
    return kFailed;
  }
  int width = 0;
  int height = 0;
  if (!measure(*font.font(), text, &width, &height)) return kFailed;
  mWidth = width;
  mHeight = height;
  if (width > 0 && height > 0) {
    mBits = zeroedBits(static_cast<std::size_t>(rowBytes()) * height);
    if (mBits == nullptr || !draw(*font.font(), text)) {
      FreeBits();
      return kFailed;
    }
  }
  return kOk;
}

ResultCode TextRasterizer::RasterizeWithFont(int fontIndex, const char* text) {
  if (fontIndex < 0 || fontIndex > 5) return kUnknownCommand;
  // The call is virtual: on a TextLine it ends in Create, which fails if the line already exists.
  return Rasterize("MS Sans Serif", 0, 8, text);
}

ResultCode TextRasterizer::InvokeRasterize(const char* face, int style, int points,
                                           const char* text) {
  return Rasterize(face, style, points, text);
}

// Leaves width and height as they are; ink answers false without bits.
void TextRasterizer::FreeBits() { mBits.reset(); }

// Clockwise, pixel (x, y) moves to (y, w - 1 - x); otherwise to (h - 1 - y, x). In a raster 3 wide
// and 2 high, the bottom left pixel (0, 0) goes to (0, 2) or to (1, 0).
void TextRasterizer::Rotate90(bool clockwise) {
  if (mBits == nullptr) return;
  const int w = mWidth;
  const int h = mHeight;
  const int newRow = platform::monochromeRowBytes(h);
  std::unique_ptr<std::uint8_t[]> turned = zeroedBits(static_cast<std::size_t>(newRow) * w);
  // Without memory the raster and its origin stay unturned.
  if (turned == nullptr) return;
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      if (clockwise) {
        if (ink(j, i)) setInk(turned.get(), newRow, i, w - 1 - j);
      } else {
        if (ink(j, h - 1 - i)) setInk(turned.get(), newRow, i, j);
      }
    }
  }
  // The origin moves as the pixel (0, mYOrigin) would. The x origin is set first because it needs
  // the old y origin.
  if (clockwise) {
    mXOrigin = mYOrigin;
    mYOrigin = w - 1;
  } else {
    mXOrigin = h - mYOrigin - 1;
    mYOrigin = 0;
  }
  // Bits and size are replaced after the loops, since ink reads the old ones during the turn.
  mBits = std::move(turned);
  mWidth = h;
  mHeight = w;
}

// ---- TextLine -------------------------------------------------------------------

ResultCode TextLine::Create(const char* face, int style, int points, const char* text) {
  if (isCreated() || mBits != nullptr || text == nullptr) return kFailed;
  if (text[0] == '\0') return kNothingDone;
  if (mFont.CreateFont(face, style, mulDiv(points, kScreenDpi, kPointsPerInch)) != kOk) return kFailed;
  int width = 0;
  int height = 0;
  if (!measure(*mFont.font(), text, &width, &height)) {
    // Deletes the font too, so that isCreated is false again and Create can be retried.
    Free();
    return kFailed;
  }
  mWidth = width;
  mHeight = height;
  if (width > 0 && height > 0) {
    mBitsBytes = static_cast<std::size_t>(rowBytes()) * height;
    mBits = zeroedBits(mBitsBytes);
    if (mBits == nullptr || !draw(*mFont.font(), text)) {
      Free();
      return kFailed;
    }
  }
  return kOk;
}

ResultCode TextLine::SetText(const char* text) {
  if (!isCreated()) return kFailed;
  if (text == nullptr || text[0] == '\0') return kNothingDone;
  int width = 0;
  int height = 0;
  if (!measure(*mFont.font(), text, &width, &height)) return kFailed;
  // Each side grows on its own: a 100 x 12 raster and an 80 x 14 text give 100 x 14. The null test
  // covers a line whose first text had no size and so got no bits.
  if (width > mWidth || height > mHeight || mBits == nullptr) {
    const int grownWidth = width > mWidth ? width : mWidth;
    const int grownHeight = height > mHeight ? height : mHeight;
    if (grownWidth <= 0 || grownHeight <= 0) return kOk;
    const std::size_t bytes =
        static_cast<std::size_t>(platform::monochromeRowBytes(grownWidth)) * grownHeight;
    std::unique_ptr<std::uint8_t[]> grown = zeroedBits(bytes);
    // The old raster and size are still in place here, since nothing is replaced until the new
    // block exists.
    if (grown == nullptr) return kFailed;
    mBits = std::move(grown);
    mBitsBytes = bytes;
    mWidth = grownWidth;
    mHeight = grownHeight;
  }
  return draw(*mFont.font(), text) ? kOk : kFailed;
}

// Returns the line to a state in which Create is accepted again.
void TextLine::Free() {
  mFont.DeleteFont();
  FreeBits();
  mBitsBytes = 0;
  mWidth = 0;
  mHeight = 0;
}

}  // namespace kestrane
