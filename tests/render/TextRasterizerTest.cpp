/*
 * Tests turning text into one-bit bitmaps, from point size to font request, measured extent, drawn
 * pixels and quarter turns. A fake font service with fixed metrics and switchable failures is
 * installed globally by the fixture, so sizes and requests can be predicted exactly.
 * TextRasterizer makes a raster per call, while TextLine is created once, keeps its font and
 * redraws into a bitmap that only grows until it is freed. The last test leaves the fake out and
 * uses real fonts.
 */
#include "render/TextRasterizer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace kestrane {
namespace {

// Fonts whose glyphs are 6 pixels wide in a cell of ascent 8 and descent 3;
// each character draws a pattern of its own, so that raster positions can be
// told apart.
struct FakeFonts : platform::FontService {
  // Holds a plain pointer back to the service, so the service must outlive every font it hands
  // out; flags changed later still affect fonts already created.
  struct Font : platform::Font {
    explicit Font(FakeFonts* owner) : fonts(owner) {}
    void GetTextMetrics(platform::TextMetrics* out) const override { *out = {11, 8, 3}; }
    bool GetTextExtent(const char*, std::size_t length, int* w, int* h) override {
      if (fonts->failExtent) return false;
      *w = fonts->width >= 0 ? fonts->width : static_cast<int>(length) * 6;
      *h = 11;
      return true;
    }
    bool TextOut(const char* text, std::size_t length, std::uint8_t* bits, int width, int height,
                 int rowBytes) override {
      ++fonts->draws;
      if (fonts->failDraw) return false;
      for (std::size_t i = 0; i < length; ++i) {
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < 6; ++x) {
            const int px = static_cast<int>(i) * 6 + x;
            // Pixels past the right edge are clipped. As an example, "K" is 75, so at x = 0, y = 0
            // the sum is 75, divisible by 5, and the pixel is inked.
            if (px >= width || (x * 7 + y * 3 + static_cast<unsigned char>(text[i])) % 5 != 0) continue;
            // The leftmost pixel is the highest bit of its byte. Bits are only ever set, so
            // whatever the buffer held before shows through unless the caller cleared it.
            bits[static_cast<std::size_t>(y) * rowBytes + px / 8] |= static_cast<std::uint8_t>(0x80 >> (px % 8));
          }
        }
      }
      return true;
    }
    std::int64_t GetGlyphOutline(std::uint8_t, platform::GlyphMetrics*, void*, std::uint32_t) override {
      return -1;
    }
    std::string familyName() const override { return "Fake"; }
    std::string styleName() const override { return "Regular"; }
    FakeFonts* fonts;
  };

  std::unique_ptr<platform::Font> CreateFontIndirect(const platform::LogicalFont& description) override {
    // Logged before the failure check, so refused requests count too.
    asked.push_back(description);
    if (failCreate) return nullptr;
    return std::make_unique<Font>(this);
  }

  std::vector<platform::LogicalFont> asked;
  bool failCreate = false;
  bool failExtent = false;
  bool failDraw = false;
  // Negative means 6 pixels per character; 0 is a real width, not "unset".
  int width = -1;
  int draws = 0;
};

class TextRasterizerTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetFontService(&mFonts); }
  // The global pointer is dropped before mFonts is destroyed, so it never dangles between tests.
  void TearDown() override { platform::SetFontService(nullptr); }
  FakeFonts mFonts;
};

TEST(MulDivTest, RoundsHalvesAwayFromZero) {
  struct Row {
    int a, b, c, expected;
  };
  // 8 * 96 / 72 is 10.67 and gives 11, while 3 / 2 is an exact half and gives 2, or -2 when
  // negative. A zero divisor or a result beyond int gives -1. INT_MAX * 96 / 96 must survive, so
  // the product needs more than 32 bits.
  const Row rows[] = {{8, 96, 72, 11},  {9, 96, 72, 12},   {10, 96, 72, 13},      {12, 96, 72, 16},
                      {-8, 96, 72, -11}, {3, 1, 2, 2},      {-3, 1, 2, -2},        {3, 1, -2, -2},
                      {1, 1, 0, -1},     {INT_MAX, 2, 1, -1}, {INT_MAX, 96, 96, INT_MAX}, {0, 96, 72, 0}};
  for (const Row& row : rows) EXPECT_EQ(mulDiv(row.a, row.b, row.c), row.expected) << row.a << " " << row.b << " " << row.c;
}

TEST_F(TextRasterizerTest, EmptyTextsAndUnknownFontIndexes) {
  TextRasterizer raster;
  EXPECT_EQ(raster.Rasterize("Arial", 0, 10, nullptr), kNothingDone);
  EXPECT_EQ(raster.Rasterize("Arial", 0, 10, ""), kNothingDone);
  // Empty text has to return before any font is requested.
  EXPECT_TRUE(mFonts.asked.empty());
  EXPECT_EQ(raster.RasterizeWithFont(-1, "x"), kUnknownCommand);
  EXPECT_EQ(raster.RasterizeWithFont(6, "x"), kUnknownCommand);
  EXPECT_TRUE(mFonts.asked.empty());
}

TEST_F(TextRasterizerTest, EveryFontIndexIsEightPointMsSansSerif) {
  for (int index = 0; index <= 5; ++index) {
    TextRasterizer raster;
    ASSERT_EQ(raster.RasterizeWithFont(index, "ab"), kOk);
    // The fake outlives the loop's rasterizers, so its log grows by one request per index.
    ASSERT_EQ(mFonts.asked.size(), static_cast<std::size_t>(index + 1));
    const platform::LogicalFont& font = mFonts.asked.back();
    EXPECT_STREQ(font.faceName, "MS Sans Serif");
    EXPECT_EQ(font.height, -11) << "8 points at 96 pixels an inch";
    EXPECT_EQ(font.weight, platform::kFontWeightNormal);
    EXPECT_EQ(font.italic, 0);
    EXPECT_EQ(font.outPrecision, platform::kOutTrueTypePrecision);
    EXPECT_EQ(font.quality, platform::kProofQuality);
    EXPECT_EQ(font.pitchAndFamily, 54);
  }
}

TEST_F(TextRasterizerTest, StylesAskForWeightAndSlant) {
  // Style 9 comes out plain, so styles are matched as whole values: testing the low bit would have
  // made it italic.
  const int expected[][2] = {{0, 400}, {1, 400}, {2, 700}, {3, 700}, {9, 400}};
  for (const auto& row : expected) {
    TextRasterizer raster;
    ASSERT_EQ(raster.Rasterize("Arial", row[0], 12, "a"), kOk);
    EXPECT_EQ(mFonts.asked.back().weight, row[1]) << row[0];
    EXPECT_EQ(mFonts.asked.back().italic, (row[0] == 1 || row[0] == 3) ? 1 : 0) << row[0];
    // 12 points * 96 / 72 = 16, passed on as a negative height.
    EXPECT_EQ(mFonts.asked.back().height, -16);
  }
}

TEST_F(TextRasterizerTest, RasterTakesTheExtentAndTheDescentAsOrigin) {
  TextRasterizer raster;
  ASSERT_EQ(raster.Rasterize("Arial", 0, 8, "Kestrane"), kOk);
  // Eight characters of 6 pixels; the height is ascent 8 plus descent 3.
  EXPECT_EQ(raster.width(), 48);
  EXPECT_EQ(raster.height(), 11);
  EXPECT_EQ(raster.xOrigin(), 0);
  EXPECT_EQ(raster.yOrigin(), 3);
  EXPECT_EQ(raster.ascent(), 8);
  EXPECT_EQ(raster.rowBytes(), 8) << "48 pixels round up to two 32-bit words";
  ASSERT_NE(raster.bits(), nullptr);
}

TEST_F(TextRasterizerTest, RowBytesAreWholeWords) {
  // Widths round up to 32 bits: 33 pixels need two words, or 8 bytes, and 101 need four, or 16.
  const int rows[][2] = {{1, 4}, {8, 4}, {32, 4}, {33, 8}, {64, 8}, {65, 12}, {101, 16}};
  for (const auto& row : rows) EXPECT_EQ(platform::monochromeRowBytes(row[0]), row[1]) << row[0];
}

TEST_F(TextRasterizerTest, FailuresLeaveNoBits) {
  TextRasterizer raster;
  // Starting from a good raster shows that a later failure discards the old bits instead of
  // leaving them readable.
  ASSERT_EQ(raster.Rasterize("Arial", 0, 8, "abc"), kOk);
  mFonts.failDraw = true;
  EXPECT_EQ(raster.Rasterize("Arial", 0, 8, "abc"), kFailed);
  EXPECT_EQ(raster.bits(), nullptr);
  mFonts.failDraw = false;
  mFonts.failExtent = true;
  EXPECT_EQ(raster.Rasterize("Arial", 0, 8, "abc"), kFailed);
  mFonts.failExtent = false;
  mFonts.failCreate = true;
  EXPECT_EQ(raster.Rasterize("Arial", 0, 8, "abc"), kFailed);
  mFonts.failCreate = false;
  mFonts.width = TextRasterizer::kMaxSide + 1;
  EXPECT_EQ(raster.Rasterize("Arial", 0, 8, "abc"), kFailed) << "too wide";
  EXPECT_EQ(raster.bits(), nullptr);
  // An empty extent counts as success, so callers must check bits() for null even after kOk.
  mFonts.width = 0;
  EXPECT_EQ(raster.Rasterize("Arial", 0, 8, "abc"), kOk) << "no width: no bits";
  EXPECT_EQ(raster.bits(), nullptr);
  EXPECT_EQ(raster.Rasterize(std::string(32, 'F').c_str(), 0, 8, "abc"), kFailed) << "face too long";
  EXPECT_EQ(raster.Rasterize("Arial", 0, 100000, "abc"), kFailed) << "size beyond the cap";
}

TEST_F(TextRasterizerTest, QuarterTurnsMoveEveryPixelAndTheOrigin) {
  TextRasterizer original;
  ASSERT_EQ(original.Rasterize("Arial", 0, 8, "Kv7"), kOk);
  const int w = original.width();
  const int h = original.height();
  for (const bool clockwise : {true, false}) {
    TextRasterizer turned;
    ASSERT_EQ(turned.Rasterize("Arial", 0, 8, "Kv7"), kOk);
    turned.Rotate90(clockwise);
    ASSERT_EQ(turned.width(), h);
    ASSERT_EQ(turned.height(), w);
    EXPECT_EQ(turned.rowBytes(), platform::monochromeRowBytes(h));
    int ink = 0;
    for (int i = 0; i < h; ++i) {
      for (int j = 0; j < w; ++j) {
        if (clockwise) {
          // Rows count upward from the bottom, so a clockwise turn sends (x, y) to (y, w - 1 - x),
          // and a counter-clockwise one sends it to (h - 1 - y, x).
          EXPECT_EQ(turned.ink(i, w - 1 - j), original.ink(j, i));
        } else {
          EXPECT_EQ(turned.ink(i, j), original.ink(j, h - 1 - i));
        }
        ink += original.ink(j, i) ? 1 : 0;
      }
    }
    // Two blank bitmaps would match everywhere, so some ink must have been compared.
    EXPECT_GT(ink, 0);
    // The origin moves like a pixel. With w = 18 and h = 11, (0, 3) becomes (3, 17) clockwise and
    // (7, 0) counter-clockwise.
    EXPECT_EQ(turned.xOrigin(), clockwise ? 3 : h - 3 - 1);
    EXPECT_EQ(turned.yOrigin(), clockwise ? w - 1 : 0);
  }
}

TEST_F(TextRasterizerTest, TextLineGrowsButNeverShrinks) {
  TextLine line;
  EXPECT_EQ(line.SetText("abc"), kFailed) << "not created";
  // A refused Create leaves the line uncreated, so the next one can still succeed.
  EXPECT_EQ(line.Create("Arial", 0, 8, nullptr), kFailed);
  ASSERT_EQ(line.Create("Arial", 0, 8, "abcd"), kOk);
  EXPECT_EQ(line.Create("Arial", 0, 8, "abcd"), kFailed) << "already made";
  EXPECT_EQ(mFonts.asked.size(), 1u);
  EXPECT_EQ(line.width(), 24);
  const std::size_t bytes = line.bitsBytes();
  // 24 pixels fit one 4-byte word per row, over 11 rows.
  EXPECT_EQ(bytes, 4u * 11u);

  const std::uint8_t* before = line.bits();
  ASSERT_EQ(line.SetText("ab"), kOk);
  EXPECT_EQ(line.width(), 24) << "a shorter text keeps the larger bitmap";
  EXPECT_EQ(line.bits(), before);
  EXPECT_EQ(line.bitsBytes(), bytes);
  // "ab" covers columns 0 to 11. The fake never clears bits, so the rest is blank only if the
  // bitmap was wiped before drawing.
  for (int x = 12; x < 24; ++x) {
    for (int y = 0; y < line.height(); ++y) EXPECT_FALSE(line.ink(x, y)) << "the old text's pixels are cleared";
  }

  ASSERT_EQ(line.SetText("abcdefghij"), kOk);
  EXPECT_EQ(line.width(), 60);
  EXPECT_EQ(line.bitsBytes(), 8u * 11u);
  EXPECT_EQ(line.SetText(""), kNothingDone);
  EXPECT_EQ(mFonts.asked.size(), 1u) << "the kept font is used";

  // Freeing drops the bitmap and the created state, which is what lets Create run again.
  line.Free();
  EXPECT_FALSE(line.isCreated());
  EXPECT_EQ(line.bits(), nullptr);
  EXPECT_EQ(line.Create("Arial", 0, 8, "x"), kOk);
}

TEST_F(TextRasterizerTest, RasterizeWithFontMakesATextLineOnce) {
  TextLine line;
  EXPECT_EQ(line.RasterizeWithFont(2, "stats"), kOk);
  EXPECT_TRUE(line.isCreated());
  // The line already exists, so this is refused before a second font is requested.
  EXPECT_EQ(line.InvokeRasterize("Arial", 0, 8, "again"), kFailed);
  EXPECT_EQ(mFonts.asked.size(), 1u);
}

// The installed fonts, end to end.
TEST(TextRasterizerFontsTest, ADescenderReachesBelowTheOrigin) {
  TextRasterizer underscore;
  ASSERT_EQ(underscore.Rasterize("Arial", 0, 12, "g"), kOk);
  ASSERT_NE(underscore.bits(), nullptr);
  // The origin row is the descent, so adding the ascent gives the full height.
  EXPECT_EQ(underscore.height(), underscore.yOrigin() + underscore.ascent());
  bool below = false;
  bool above = false;
  for (int x = 0; x < underscore.width(); ++x) {
    for (int y = 0; y < underscore.height(); ++y) {
      if (!underscore.ink(x, y)) continue;
      // Rows below yOrigin lie under the baseline; a "g" must have ink on both sides of it.
      below = below || y < underscore.yOrigin();
      above = above || y >= underscore.yOrigin();
    }
  }
  EXPECT_TRUE(below);
  EXPECT_TRUE(above);
  TextRasterizer dash;
  ASSERT_EQ(dash.Rasterize("Arial", 0, 12, "-"), kOk);
  for (int x = 0; x < dash.width(); ++x) {
    for (int y = 0; y < dash.yOrigin(); ++y) EXPECT_FALSE(dash.ink(x, y)) << "a dash sits above the baseline";
  }
}

}  // namespace
}  // namespace kestrane
