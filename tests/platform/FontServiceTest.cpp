/*
 * Checks the font service against fonts installed on the machine, with FreeType itself as the
 * reference. A logical font is matched to a file by family and style, and the Font that results
 * gives metrics, one-bit text rasters and glyph outlines in the Windows memory layout. The two
 * fixtures open the very file the service matched, so that pixels and points can be compared one
 * by one. The expected names and metrics hold where the Liberation and DejaVu families are
 * installed.
 */
#include "platform/FontService.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>
#include <vector>

namespace kestrane::platform {
namespace {

// The height is negated because a negative value asks for the size of the em in pixels; the
// service refuses zero and the positive height tried below. The copy stops one byte short of the
// capacity, so the name relies on LogicalFont's own initialisation for its last byte.
LogicalFont logicalFont(const char* face, int pixelHeight, bool bold = false, bool italic = false) {
  LogicalFont description;
  description.height = -pixelHeight;
  description.weight = bold ? kFontWeightBold : kFontWeightNormal;
  description.italic = italic ? 1 : 0;
  std::strncpy(description.faceName, face, kFaceNameCapacity - 1);
  return description;
}

// Builds the value byte by byte, low byte first, so it needs no alignment and does not depend on
// the host's byte order. Each byte is widened before its shift, since a top byte of 0x80 or more
// would overflow a signed int.
std::uint32_t loadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

TEST(FontServiceTest, Windows1252Bytes) {
  struct Row {
    std::uint8_t byte;
    std::uint32_t unicode;
  };
  // Bytes below 0x80 and from 0xA0 up keep their value. Those in between are remapped, such as
  // 0x80 to the euro sign U+20AC, except for unassigned ones such as 0x81 and 0x8D, which also
  // keep theirs.
  const Row rows[] = {{0x00, 0x0000}, {0x41, 0x0041}, {0x7F, 0x007F}, {0x80, 0x20AC}, {0x81, 0x0081},
                      {0x8A, 0x0160}, {0x8D, 0x008D}, {0x91, 0x2018}, {0x99, 0x2122}, {0x9F, 0x0178},
                      {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}};
  for (const Row& row : rows) EXPECT_EQ(Windows1252ToUnicode(row.byte), row.unicode) << int(row.byte);
}

// The first three fields are what is asked for; family and style are what the opened font must
// report.
struct MatchRow {
  const char* face;
  bool bold;
  bool italic;
  const char* family;
  const char* style;
};

// GoogleTest finds this by the argument's namespace and uses it to name the row in its output;
// without it the row would be printed as raw bytes.
void PrintTo(const MatchRow& row, std::ostream* os) { *os << row.face; }

class FontMatchTest : public ::testing::TestWithParam<MatchRow> {};

TEST_P(FontMatchTest, FindsTheFaceByFamily) {
  const MatchRow& row = GetParam();
  std::unique_ptr<Font> font = FreeTypeFontService().CreateFontIndirect(logicalFont(row.face, 20, row.bold, row.italic));
  ASSERT_NE(font, nullptr);
  // The font reports the family of the file that was opened, so a substitution is visible here:
  // asking for Arial answers Liberation Sans.
  EXPECT_EQ(font->familyName(), row.family);
  EXPECT_EQ(font->styleName(), row.style);
}

// The rows cover exact names, a name in other case, families replaced by a counterpart, and the
// fallback to Liberation Sans for empty or unknown names. Test names may not hold spaces or
// slashes and must be unique, so they are built from the row's index and not from the face.
INSTANTIATE_TEST_SUITE_P(
    Faces, FontMatchTest,
    ::testing::Values(MatchRow{"Arial", false, false, "Liberation Sans", "Regular"},
                      MatchRow{"arial", true, false, "Liberation Sans", "Bold"},
                      MatchRow{"Arial", true, true, "Liberation Sans", "Bold Italic"},
                      MatchRow{"Times New Roman", false, true, "Liberation Serif", "Italic"},
                      MatchRow{"Courier New", false, false, "Liberation Mono", "Regular"},
                      MatchRow{"MS Sans Serif", false, false, "Liberation Sans", "Regular"},
                      MatchRow{"DejaVu Sans", false, false, "DejaVu Sans", "Book"},
                      MatchRow{"Verdana", false, false, "DejaVu Sans", "Book"},
                      MatchRow{"", false, false, "Liberation Sans", "Regular"},
                      MatchRow{"No Such Face", false, false, "Liberation Sans", "Regular"},
                      // A path is a family name like any other: it names no face.
                      MatchRow{"/usr/share/fonts/truetype/x.ttf", false, false, "Liberation Sans", "Regular"}),
    [](const ::testing::TestParamInfo<MatchRow>& info) { return "row" + std::to_string(info.index); });

TEST(FontServiceTest, RefusesFacesWithoutTerminatorAndUnsupportedHeights) {
  LogicalFont unterminated = logicalFont("Arial", 20);
  // Fills the whole array, the terminator included, so a reader that looked for the end of the
  // name would run past it.
  std::memset(unterminated.faceName, 'A', kFaceNameCapacity);
  EXPECT_EQ(FreeTypeFontService().CreateFontIndirect(unterminated), nullptr);
  for (const int height : {0, 12, -(kMaxFontPixelHeight + 1)}) {
    LogicalFont description = logicalFont("Arial", 20);
    description.height = height;
    EXPECT_EQ(FreeTypeFontService().CreateFontIndirect(description), nullptr) << height;
  }
  // The limit itself is accepted, which pins the refusal above to one pixel more.
  EXPECT_NE(FreeTypeFontService().CreateFontIndirect(logicalFont("Arial", kMaxFontPixelHeight)), nullptr);
}

TEST(FontServiceTest, CellOfLiberationSansIsTheArialCell) {
  // Arial's Windows ascent and descent are 1854 and 434 of a 2048 em.
  std::unique_ptr<Font> font = FreeTypeFontService().CreateFontIndirect(logicalFont("Arial", 2048));
  ASSERT_NE(font, nullptr);
  TextMetrics metrics;
  font->GetTextMetrics(&metrics);
  // At 2048 pixels to an em of 2048 units, one unit is one pixel, so the font's own numbers come
  // out unscaled. The height is their sum, 1854 + 434 = 2288.
  EXPECT_EQ(metrics.ascent, 1854);
  EXPECT_EQ(metrics.descent, 434);
  EXPECT_EQ(metrics.height, 2288);
}

TEST(FontServiceTest, InstalledServiceIsUsedUntilReset) {
  struct NoFonts : FontService {
    std::unique_ptr<Font> CreateFontIndirect(const LogicalFont&) override { return nullptr; }
  } none;
  SetFontService(&none);
  EXPECT_EQ(&CurrentFontService(), &none);
  // The installed service is a local object, so it has to be taken out before the test returns.
  // Null brings back the FreeType service.
  SetFontService(nullptr);
  EXPECT_EQ(&CurrentFontService(), &FreeTypeFontService());
}

// The same face opened by FreeType itself, for reference renderings.
class FreeTypeReference : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FT_Init_FreeType(&mLibrary), 0);
    int index = 0;
    // Asks the service for its own match, so both sides use the same file and the same face within
    // it. A different font would make each comparison meaningless.
    const std::string path = FreeTypeFontService().matchFile("Arial", false, false, &index);
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(FT_New_Face(mLibrary, path.c_str(), index, &mFace), 0);
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped halfway, hence the null checks. The face goes first,
    // because closing the library frees its faces too.
    if (mFace != nullptr) FT_Done_Face(mFace);
    if (mLibrary != nullptr) FT_Done_FreeType(mLibrary);
  }

  FT_Library mLibrary = nullptr;
  FT_Face mFace = nullptr;
};

TEST_F(FreeTypeReference, TextRasterIsFreeTypesMonochromeRendering) {
  constexpr int kPixels = 15;
  // "Kestrane, 3D & jóy €5" in Windows-1252.
  const char text[] = "Kestrane, 3D & j\xF3y \x80" "5";
  // The literal is split before the 5 because a hex escape takes every hex digit that follows, and
  // \x805 would be one character too large for a char. Both other escapes end at a letter that is
  // no hex digit or at the split.
  const std::size_t length = std::strlen(text);
  std::unique_ptr<Font> font = FreeTypeFontService().CreateFontIndirect(logicalFont("Arial", kPixels));
  ASSERT_NE(font, nullptr);
  int width = 0;
  int height = 0;
  ASSERT_TRUE(font->GetTextExtent(text, length, &width, &height));
  TextMetrics metrics;
  font->GetTextMetrics(&metrics);
  EXPECT_EQ(height, metrics.height);

  // Reference: FreeType's own monochrome glyph bitmaps, placed on the pen
  // position and baseline in top-down rows.
  ASSERT_EQ(FT_Set_Pixel_Sizes(mFace, 0, kPixels), 0);
  std::vector<std::vector<bool>> expected(static_cast<std::size_t>(height), std::vector<bool>(static_cast<std::size_t>(width)));
  // One code point for each byte of the text, with 0xF3 unchanged and byte 0x80 as U+20AC. The
  // length check below keeps the two lists in step.
  const std::uint32_t unicode[] = {'K', 'e', 's', 't', 'r', 'a', 'n', 'e', ',', ' ', '3', 'D', ' ', '&',
                                   ' ', 'j', 0xF3, 'y', ' ', 0x20AC, '5'};
  ASSERT_EQ(std::size(unicode), length);
  int pen = 0;
  for (const std::uint32_t c : unicode) {
    // The mono target selects hinting meant for one-bit output as well as the one-bit rendering;
    // hinting for grey levels would give other shapes.
    ASSERT_EQ(FT_Load_Char(mFace, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
    const FT_Bitmap& bitmap = mFace->glyph->bitmap;
    ASSERT_EQ(bitmap.pixel_mode, FT_PIXEL_MODE_MONO);
    for (unsigned int r = 0; r < bitmap.rows; ++r) {
      for (unsigned int col = 0; col < bitmap.width; ++col) {
        // The leftmost pixel is the highest bit of its byte: column 9 is bit 0x40 of byte 1.
        if ((bitmap.buffer[r * bitmap.pitch + col / 8] & (0x80 >> (col % 8))) == 0) continue;
        const int x = pen + mFace->glyph->bitmap_left + static_cast<int>(col);
        // bitmap_top counts upwards from the baseline, and the baseline lies ascent rows below the
        // top. With an ascent of 14 and a top of 11, the glyph's first row is text row 3.
        const int y = metrics.ascent - mFace->glyph->bitmap_top + static_cast<int>(r);
        // Ink may hang over the edges of the text's extent, and the raster has no room for it, so
        // the reference drops it too.
        if (x >= 0 && x < width && y >= 0 && y < height) expected[y][x] = true;
      }
    }
    // Advances are in 64ths of a pixel and are rounded for each glyph: 540 gives 572 >> 6 = 8, and
    // 544 gives 576 >> 6 = 9. Rounding just the total could end on another width.
    pen += static_cast<int>((mFace->glyph->advance.x + 32) >> 6);
  }
  EXPECT_EQ(pen, width) << "the extent is the sum of the advances";

  const int rowBytes = monochromeRowBytes(width);
  EXPECT_EQ(rowBytes % 4, 0);
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(rowBytes) * height, 0);
  ASSERT_TRUE(font->TextOut(text, length, bits.data(), width, height, rowBytes));
  int ink = 0;
  for (int y = 0; y < height; ++y) {
    // Rows are bottom-up: the top text row is the last row of the raster.
    const std::uint8_t* row = bits.data() + static_cast<std::size_t>(height - 1 - y) * rowBytes;
    // Runs over the padding as well, because bits past the width must stay clear up to the end of
    // the four-byte row.
    for (int x = 0; x < rowBytes * 8; ++x) {
      const bool set = (row[x / 8] & (0x80 >> (x % 8))) != 0;
      if (x >= width) {
        EXPECT_FALSE(set) << "padding bit " << x << " of text row " << y;
        continue;
      }
      EXPECT_EQ(set, expected[y][x]) << "pixel " << x << ", text row " << y;
      ink += set ? 1 : 0;
    }
  }
  // Guards against a comparison that passes because both sides are blank.
  EXPECT_GT(ink, 100);
}

TEST_F(FreeTypeReference, TextOutClipsToTheRaster) {
  std::unique_ptr<Font> font = FreeTypeFontService().CreateFontIndirect(logicalFont("Arial", 30));
  ASSERT_NE(font, nullptr);
  // An 8 x 10 raster of 4-byte rows between guard words: the text is far
  // wider, and its cell higher.
  std::vector<std::uint8_t> buffer(4 + 4 * 10 + 4, 0);
  // Four guard bytes lie before the 40 bytes of the raster and four after it; a write outside the
  // raster changes one of them.
  std::uint8_t* bits = buffer.data() + 4;
  ASSERT_TRUE(font->TextOut("WWW", 3, bits, 8, 10, 4));
  int ink = 0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(buffer[static_cast<std::size_t>(i)], 0);
    EXPECT_EQ(buffer[buffer.size() - 1 - static_cast<std::size_t>(i)], 0);
  }
  for (int row = 0; row < 10; ++row) {
    // Eight pixels fill just the first byte of a row, so the other three are padding and stay zero
    // even though the text is far wider.
    for (int b = 1; b < 4; ++b) EXPECT_EQ(bits[row * 4 + b], 0) << "row " << row;
    ink += bits[row * 4] != 0 ? 1 : 0;
  }
  EXPECT_GT(ink, 0);
  std::vector<std::uint8_t> one(4, 0);
  // 40 pixels need five bytes, but the row length given is four. The call has to refuse, since
  // rows would otherwise overlap or run past the buffer.
  EXPECT_FALSE(font->TextOut("W", 1, one.data(), 40, 1, 4)) << "rows shorter than the width";
}

// Replaces the base SetUp to open another face, while the base TearDown still releases the library
// and the face. At 2048 pixels one font unit is one pixel, so unhinted points fall on whole pixels
// and no rounding blurs the comparison.
class DejaVuOutline : public FreeTypeReference {
 protected:
  void SetUp() override {
    ASSERT_EQ(FT_Init_FreeType(&mLibrary), 0);
    int index = 0;
    const std::string path = FreeTypeFontService().matchFile("DejaVu Sans", false, false, &index);
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(FT_New_Face(mLibrary, path.c_str(), index, &mFace), 0);
    ASSERT_EQ(FT_Set_Pixel_Sizes(mFace, 0, 2048), 0);
    mFont = FreeTypeFontService().CreateFontIndirect(logicalFont("DejaVu Sans", 2048));
    ASSERT_NE(mFont, nullptr);
  }
  std::unique_ptr<Font> mFont;
};

TEST_F(DejaVuOutline, NativeLayoutHoldsTheUnhintedPointsInOrder) {
  for (const char c : {'O', 'g', 'I', '&'}) {
    GlyphMetrics metrics;
    // The first call, with no buffer, asks for the size in bytes; the second fills a buffer of
    // that size and answers the same number.
    const std::int64_t size = mFont->GetGlyphOutline(static_cast<std::uint8_t>(c), &metrics, nullptr, 0);
    ASSERT_GT(size, 0) << c;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    ASSERT_EQ(mFont->GetGlyphOutline(static_cast<std::uint8_t>(c), &metrics, bytes.data(),
                                     static_cast<std::uint32_t>(size)),
              size);
    // A buffer one byte short is refused as a whole, not filled in part.
    EXPECT_EQ(mFont->GetGlyphOutline(static_cast<std::uint8_t>(c), &metrics, bytes.data(),
                                     static_cast<std::uint32_t>(size - 1)),
              -1)
        << "a buffer too small";

    // Hinting would move the points, and the service gives the outline as it was designed, so the
    // reference is loaded without it.
    ASSERT_EQ(FT_Load_Char(mFace, static_cast<FT_ULong>(c), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    const FT_Outline& outline = mFace->glyph->outline;
    EXPECT_EQ(metrics.cellIncX, (mFace->glyph->advance.x + 32) >> 6) << c;
    EXPECT_EQ(metrics.cellIncY, 0);

    std::size_t offset = 0;
    int first = 0;
    for (int contour = 0; contour < outline.n_contours; ++contour) {
      // FreeType stores the index of each contour's last point, so a contour starts right after
      // the one before it ends.
      const int last = outline.contours[contour];
      const int n = last - first + 1;
      ASSERT_LE(offset + kPolygonHeaderBytes, bytes.size()) << c;
      const std::uint8_t* polygon = bytes.data() + offset;
      // The first four bytes of a polygon give its whole length, header included. That length
      // bounds the walk over its records and leads to the next polygon.
      const std::uint32_t cb = loadU32(polygon);
      ASSERT_LE(offset + cb, bytes.size());
      EXPECT_EQ(loadU32(polygon + 4), kPolygonTypeTrueType);
      // TrueType outlines of these glyphs start on an on-curve point.
      ASSERT_EQ(FT_CURVE_TAG(outline.tags[first]), FT_CURVE_TAG_ON);
      // FreeType counts in 64ths of a pixel and the native layout in 65536ths, which makes the
      // factor 1024: one pixel is 64 on one side and 65536 on the other.
      EXPECT_EQ(static_cast<std::int32_t>(loadU32(polygon + 8)), outline.points[first].x * 1024);
      EXPECT_EQ(static_cast<std::int32_t>(loadU32(polygon + 12)), outline.points[first].y * 1024);

      // The record points, in order, are the contour's points after the start
      // (a curve that closes the contour ends on the start point again).
      std::vector<std::pair<std::int32_t, std::int32_t>> points;
      // Each record is a two-byte type and a two-byte point count, followed by that many points.
      // The position moves on by the record's full size, so records of different lengths can
      // follow each other.
      for (std::size_t pos = kPolygonHeaderBytes; pos < cb;) {
        const std::uint16_t type = static_cast<std::uint16_t>(polygon[pos] | (polygon[pos + 1] << 8));
        const std::uint16_t count = static_cast<std::uint16_t>(polygon[pos + 2] | (polygon[pos + 3] << 8));
        EXPECT_TRUE(type == kCurveLine || type == kCurveQuadSpline) << type;
        for (std::uint16_t i = 0; i < count; ++i) {
          const std::uint8_t* p = polygon + pos + kCurveHeaderBytes + i * kOutlinePointBytes;
          points.emplace_back(static_cast<std::int32_t>(loadU32(p)), static_cast<std::int32_t>(loadU32(p + 4)));
        }
        pos += kCurveHeaderBytes + count * kOutlinePointBytes;
      }
      ASSERT_GE(points.size(), static_cast<std::size_t>(n - 1));
      for (int i = 1; i < n; ++i) {
        // The start point is in the polygon header and not in the records, so point i of the
        // contour is record point i - 1.
        EXPECT_EQ(points[static_cast<std::size_t>(i - 1)].first, outline.points[first + i].x * 1024) << c << i;
        EXPECT_EQ(points[static_cast<std::size_t>(i - 1)].second, outline.points[first + i].y * 1024) << c << i;
      }
      // The records hold n points when the last one returns to the start, and n - 1 when the
      // closing line is left implied. A square of four on-curve points closed by a line lists
      // three.
      if (points.size() == static_cast<std::size_t>(n)) {
        EXPECT_EQ(points.back().first, outline.points[first].x * 1024);
      } else {
        EXPECT_EQ(points.size(), static_cast<std::size_t>(n - 1));
      }
      offset += cb;
      first = last + 1;
    }
    // The polygons must fill the buffer exactly, with no bytes left after the last contour.
    EXPECT_EQ(offset, bytes.size()) << c << ": one polygon a contour";
  }
}

TEST_F(DejaVuOutline, BlankAndMissingCharacters) {
  GlyphMetrics metrics;
  // Zero and -1 mean different things: a space exists and has an advance but no outline, while a
  // character the font cannot supply is a failure.
  EXPECT_EQ(mFont->GetGlyphOutline(' ', &metrics, nullptr, 0), 0);
  EXPECT_EQ(metrics.cellIncX, 651) << "DejaVu Sans spaces by 651 of 2048";
  EXPECT_EQ(mFont->GetGlyphOutline(0x81, &metrics, nullptr, 0), -1) << "an unassigned byte";
  EXPECT_EQ(mFont->GetGlyphOutline(0, &metrics, nullptr, 0), -1);
}

}  // namespace
}  // namespace kestrane::platform
