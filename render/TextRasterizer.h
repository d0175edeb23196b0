// TextRasterizer: a text (Windows-1252 bytes) turned into a 1-bit raster
// through a font: rows bottom-up, each a whole number of 32-bit words, most
// significant bit first, 1 = ink, with the y origin at the font's descent.
// TextLine keeps its font and raster so that one line (statistics, loading
// line) can be re-rasterised cheaply; its raster only grows.
#pragma once

#include "core/ResultCode.h"
#include "scene/FontOutline.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrane {

// MulDiv: a x b / c rounded to the nearest integer (halves away from zero);
// -1 when c is 0 or the result does not fit an int.
int mulDiv(int a, int b, int c);

class TextRasterizer {
 public:
  // Rasters wider or higher than this are refused.
  static constexpr int kMaxSide = 16384;

  TextRasterizer() = default;
  virtual ~TextRasterizer();
  TextRasterizer(const TextRasterizer&) = delete;
  TextRasterizer& operator=(const TextRasterizer&) = delete;

  // kNothingDone for a null or empty text; kFailed when the font cannot be
  // made, the text cannot be measured or drawn, or the raster would pass
  // kMaxSide (no bits are left then). A text of no width gives no bits.
  virtual ResultCode Rasterize(const char* face, int style, int points, const char* text);
  // Indexes 0 to 5: Rasterize ("MS Sans Serif", 0, 8 points, text) through
  // this object's own Rasterize; any other index kUnknownCommand.
  ResultCode RasterizeWithFont(int fontIndex, const char* text);
  ResultCode InvokeRasterize(const char* face, int style, int points, const char* text);
  void FreeBits();
  // Turns the raster a quarter turn, clockwise or not, with its origin.
  void Rotate90(bool clockwise);

  [[nodiscard]] const std::uint8_t* bits() const { return mBits.get(); }
  [[nodiscard]] int width() const { return mWidth; }
  [[nodiscard]] int height() const { return mHeight; }
  [[nodiscard]] int xOrigin() const { return mXOrigin; }
  [[nodiscard]] int yOrigin() const { return mYOrigin; }
  [[nodiscard]] int ascent() const { return mAscent; }
  [[nodiscard]] int rowBytes() const { return platform::monochromeRowBytes(mWidth); }
  // Whether the pixel (column x, row y counted from the bottom) is ink.
  [[nodiscard]] bool ink(int x, int y) const;

 protected:
  // Measures the text with the font into width, height and origin.
  [[nodiscard]] bool measure(platform::Font& font, const char* text, int* outWidth, int* outHeight);
  // Clears the bits (rows of the current width) and draws the text into them.
  [[nodiscard]] bool draw(platform::Font& font, const char* text);

  std::unique_ptr<std::uint8_t[]> mBits;
  int mWidth = 0;
  int mHeight = 0;
  int mXOrigin = 0;
  int mYOrigin = 0;
  int mAscent = 0;
};

class TextLine : public TextRasterizer {
 public:
  ResultCode Rasterize(const char* face, int style, int points, const char* text) override {
    return Create(face, style, points, text);
  }

  // As Rasterize, keeping the font; kFailed when the line was already made or
  // the text is null.
  ResultCode Create(const char* face, int style, int points, const char* text);
  // kFailed before Create; kNothingDone for a null or empty text. Width and
  // height only grow to the new text's extent.
  ResultCode SetText(const char* text);
  void Free();

  [[nodiscard]] bool isCreated() const { return mFont.font() != nullptr; }
  [[nodiscard]] std::size_t bitsBytes() const { return mBitsBytes; }

 private:
  FontOutline mFont;
  std::size_t mBitsBytes = 0;
};

}  // namespace kestrane
