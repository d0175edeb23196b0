// Fonts in place of GDI fonts. A FontService makes a Font from a logical font
// record (the fields of a LOGFONT); a Font measures text bytes (Windows-1252),
// draws them as a 1-bit raster and hands out glyph outlines in the native
// TrueType outline layout (polygon headers and curve records, 16.16 fixed
// point, y up). FontServiceFreeType matches faces by family through fontconfig
// and renders with FreeType. Standard types only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kestrane::platform {

// The face field of a logical font holds 31 characters and the terminator.
inline constexpr int kFaceNameCapacity = 32;
// Larger character heights are refused (a 2048-pixel em is the largest in use).
inline constexpr int kMaxFontPixelHeight = 4096;

inline constexpr std::int32_t kFontWeightNormal = 400;
inline constexpr std::int32_t kFontWeightBold = 700;
inline constexpr std::uint8_t kOutTrueTypePrecision = 4;
inline constexpr std::uint8_t kClipDefaultPrecision = 0;
inline constexpr std::uint8_t kProofQuality = 2;

// The fields of a LOGFONTA. height < 0 asks for a character (em) height of
// -height pixels; cell heights (height >= 0) are not offered here.
struct LogicalFont {
  std::int32_t height = 0;
  std::int32_t width = 0;
  std::int32_t escapement = 0;
  std::int32_t orientation = 0;
  std::int32_t weight = 0;
  std::uint8_t italic = 0;
  std::uint8_t underline = 0;
  std::uint8_t strikeOut = 0;
  std::uint8_t charSet = 0;
  std::uint8_t outPrecision = 0;
  std::uint8_t clipPrecision = 0;
  std::uint8_t quality = 0;
  std::uint8_t pitchAndFamily = 0;
  char faceName[kFaceNameCapacity] = {};
};

// What the text raster needs of a TEXTMETRIC, in pixels.
struct TextMetrics {
  std::int32_t height = 0;  // ascent + descent
  std::int32_t ascent = 0;
  std::int32_t descent = 0;
};

// The fields of a GLYPHMETRICS, in pixels.
struct GlyphMetrics {
  std::uint32_t blackBoxX = 0;
  std::uint32_t blackBoxY = 0;
  std::int32_t glyphOriginX = 0;
  std::int32_t glyphOriginY = 0;
  std::int16_t cellIncX = 0;
  std::int16_t cellIncY = 0;
};

// The native outline layout: a polygon header (cb: bytes of the polygon with
// its header, dwType, start point) followed by curve records (wType, point
// count, points) up to cb. A point is two 16.16 fixed-point numbers.
inline constexpr std::uint32_t kPolygonTypeTrueType = 24;
inline constexpr std::uint16_t kCurveLine = 1;
inline constexpr std::uint16_t kCurveQuadSpline = 2;
inline constexpr std::uint16_t kCurveCubicSpline = 3;
inline constexpr std::size_t kPolygonHeaderBytes = 16;
inline constexpr std::size_t kCurveHeaderBytes = 4;
inline constexpr std::size_t kOutlinePointBytes = 8;

// Bytes of one row of a 1-bit raster: whole 32-bit words.
constexpr int monochromeRowBytes(int width) { return ((width + 7) / 8 + 3) & ~3; }

// The Unicode code point of a Windows-1252 byte; the five unassigned bytes
// map to the C1 control of the same number, as Windows does.
std::uint32_t Windows1252ToUnicode(std::uint8_t byte);

class Font {
 public:
  virtual ~Font() = default;

  virtual void GetTextMetrics(TextMetrics* out) const = 0;
  // GetTextExtentPoint32: the sum of the characters' advances by the cell
  // height. False when a character cannot be loaded.
  virtual bool GetTextExtent(const char* text, std::size_t length, int* outWidth,
                             int* outHeight) = 0;
  // TextOut at (0, 0) into a 1-bit raster of rows bottom-up, rowBytes each,
  // most significant bit first: ink bits are set, nothing is cleared, and ink
  // outside the raster is clipped. The cell's top is the raster's top row.
  virtual bool TextOut(const char* text, std::size_t length, std::uint8_t* bits, int width,
                       int height, int rowBytes) = 0;
  // GetGlyphOutline with the native format and the identity matrix: the
  // outline's byte size with a null buffer, else the bytes written; 0 for a
  // blank character (metrics still filled); -1 when the character has no
  // glyph, cannot be loaded, or the buffer is too small.
  virtual std::int64_t GetGlyphOutline(std::uint8_t character, GlyphMetrics* outMetrics,
                                       void* buffer, std::uint32_t bufferSize) = 0;

  // The family of the face that was matched, for diagnostics and tests.
  virtual std::string familyName() const = 0;
  virtual std::string styleName() const = 0;
};

class FontService {
 public:
  virtual ~FontService() = default;
  // CreateFontIndirectA: null when no face can be had, when the face name has
  // no terminator within its field, or for an unsupported height.
  virtual std::unique_ptr<Font> CreateFontIndirect(const LogicalFont& description) = 0;
};

// Faces by family name through fontconfig, never by path. Faces that are not
// installed fall back to a metric-compatible Liberation face ("Arial" ->
// "Liberation Sans"), then to DejaVu. Text is hinted for monochrome output;
// outlines are unhinted at the font's pixel size.
class FontServiceFreeType final : public FontService {
 public:
  FontServiceFreeType();
  ~FontServiceFreeType() override;
  FontServiceFreeType(const FontServiceFreeType&) = delete;
  FontServiceFreeType& operator=(const FontServiceFreeType&) = delete;

  std::unique_ptr<Font> CreateFontIndirect(const LogicalFont& description) override;

  // The file that fontconfig gives for a family and style, after the
  // fallbacks; empty when none. For tests that open the same face themselves.
  std::string matchFile(const char* family, bool bold, bool italic, int* outFaceIndex);

  struct State;

 private:
  std::shared_ptr<State> mState;
};

// The service in use; null restores the FreeType service. The caller keeps
// ownership of what it installs.
FontService& CurrentFontService();
void SetFontService(FontService* service);
FontServiceFreeType& FreeTypeFontService();

}  // namespace kestrane::platform
