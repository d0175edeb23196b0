/*
 * Turns a logical font record into a FreeType face at a fixed pixel size, and serves text widths,
 * 1-bit drawing and native-layout outlines from it. CreateFontIndirect checks the record, asks
 * State::match for a font file, opens and sizes the face, then hands it to a FreeTypeFont. Every
 * text byte goes through Windows1252ToUnicode and the face's Unicode charmap. Fonts share State
 * with the service, so the FreeType library outlives the faces opened from it. State's match
 * cache, each font's caches and the face's single glyph slot are used without locks, so calls must
 * not overlap across threads.
 */
#include "platform/FontService.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

namespace kestrane::platform {

namespace {

constexpr std::uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// A native outline larger than this is not handed out.
constexpr std::size_t kMaxOutlineBytes = 4u << 20;

void logOnce(bool* logged, const char* text) {
  // The flag belongs to the caller. The ones used here sit in State, so a message appears once per
  // service rather than once per process.
  if (*logged) return;
  *logged = true;
  std::fprintf(stderr, "fonts: %s\n", text);
}

// Gives fontconfig its names in UTF-8, since the record's bytes are Windows-1252. Reads up to the
// terminator, so the caller must have made sure there is one. Three-byte sequences are enough
// because table entries are 16-bit: code point 0x20AC becomes E2 82 AC.
std::string toUtf8(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    const std::uint32_t c = Windows1252ToUnicode(static_cast<std::uint8_t>(*p));
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Folds A to Z only, without the locale; other bytes, UTF-8 sequences included, must match
// exactly.
bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// Windows faces and the installed faces that share their metrics, else their look.
struct FaceAlias {
  const char* windowsFace;
  const char* liberation;
  // Must not be null: match builds a string from it without a check.
  const char* dejaVu;
};
constexpr FaceAlias kFaceAliases[] = {
    {"Arial", "Liberation Sans", "DejaVu Sans"},
    {"Helvetica", "Liberation Sans", "DejaVu Sans"},
    {"MS Sans Serif", "Liberation Sans", "DejaVu Sans"},
    {"Microsoft Sans Serif", "Liberation Sans", "DejaVu Sans"},
    {"Tahoma", "Liberation Sans", "DejaVu Sans"},
    {"Verdana", nullptr, "DejaVu Sans"},
    {"Arial Narrow", "Liberation Sans Narrow", "DejaVu Sans Condensed"},
    {"Times New Roman", "Liberation Serif", "DejaVu Serif"},
    {"Times", "Liberation Serif", "DejaVu Serif"},
    {"MS Serif", "Liberation Serif", "DejaVu Serif"},
    {"Georgia", "Liberation Serif", "DejaVu Serif"},
    {"Courier New", "Liberation Mono", "DejaVu Sans Mono"},
    {"Courier", "Liberation Mono", "DejaVu Sans Mono"},
    {"Lucida Console", "Liberation Mono", "DejaVu Sans Mono"},
};

// What match caches: the strings are copies, so they stay valid after the fontconfig pattern they
// came from is destroyed.
struct FaceFile {
  std::string path;
  // Position of the face inside its file, which matters for collections that hold several.
  int index = 0;
  std::string family;
  std::string style;
};

// FreeType counts 64 units to a pixel and the native layout 65536, hence the factor 1024: 96 units
// (1.5 pixels) become 98304. The product is formed in 64 bits so that the range test comes before
// narrowing. On overflow ok is cleared and never set again, which lets a caller convert many
// values and test once.
std::int32_t fixedFrom26Dot6(FT_Pos v, bool* ok) {
  const std::int64_t fixed = static_cast<std::int64_t>(v) * 1024;
  if (fixed > std::numeric_limits<std::int32_t>::max() ||
      fixed < std::numeric_limits<std::int32_t>::min()) {
    *ok = false;
    return 0;
  }
  return static_cast<std::int32_t>(fixed);
}

// Low byte first whatever the host's byte order, as the native layout needs.
void appendU16(std::vector<std::uint8_t>* out, std::uint16_t v) {
  out->push_back(static_cast<std::uint8_t>(v));
  out->push_back(static_cast<std::uint8_t>(v >> 8));
}

void appendU32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Overwrites four bytes already appended, for a size known only once the data after it is written.
void patchU32(std::vector<std::uint8_t>* out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct FixedPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Writes a FreeType outline in the native layout: one polygon per contour,
// starting on an on-curve point, runs of lines in one record, each run of
// conic points with the on-curve point that ends it in one quadratic record,
// consecutive cubic segments in one cubic record. The closing line back to the
// start is implicit, as in the native form.
bool encodeNativeOutline(const FT_Outline& outline, std::vector<std::uint8_t>* out) {
  out->clear();
  bool ok = true;
  int first = 0;
  for (int c = 0; c < outline.n_contours; ++c) {
    // FreeType stores the index of each contour's last point, so a contour begins one past the end
    // of the one before. The test below rejects indices that go backwards or past the points.
    const int last = outline.contours[c];
    if (last < first || last >= outline.n_points) return false;
    const int n = last - first + 1;

    struct Item {
      FixedPoint p;
      int tag;  // FT_CURVE_TAG_ON, _CONIC or _CUBIC
    };
    std::vector<Item> items(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const FT_Vector& v = outline.points[first + i];
      items[static_cast<std::size_t>(i)] = {{fixedFrom26Dot6(v.x, &ok), fixedFrom26Dot6(v.y, &ok)},
                                             FT_CURVE_TAG(outline.tags[first + i])};
    }
    if (!ok) return false;

    // The start point (the first on-curve point, else the midpoint of the
    // last and first conic points) and the points after it, ending with it.
    FixedPoint start;
    std::vector<Item> seq;
    seq.reserve(static_cast<std::size_t>(n) + 1);
    // A contour may begin on a control point, but the polygon header needs a point on the curve,
    // so the contour is rotated to its first such point. With n = 4 and onIndex = 1 the points
    // follow in the order 2, 3, 0.
    int onIndex = -1;
    for (int i = 0; i < n && onIndex < 0; ++i) {
      if (items[static_cast<std::size_t>(i)].tag == FT_CURVE_TAG_ON) onIndex = i;
    }
    if (onIndex >= 0) {
      start = items[static_cast<std::size_t>(onIndex)].p;
      for (int i = 1; i < n; ++i) seq.push_back(items[static_cast<std::size_t>((onIndex + i) % n)]);
    } else if (items[0].tag == FT_CURVE_TAG_CONIC &&
               items[static_cast<std::size_t>(n - 1)].tag == FT_CURVE_TAG_CONIC) {
      // Between two conic control points TrueType implies an on-curve point halfway. With no
      // on-curve point in the contour, the one between the last and first points serves as start.
      // The sum is taken in 64 bits because two 32-bit coordinates can overflow.
      const FixedPoint a = items[static_cast<std::size_t>(n - 1)].p;
      const FixedPoint b = items[0].p;
      start = {static_cast<std::int32_t>((static_cast<std::int64_t>(a.x) + b.x) / 2),
               static_cast<std::int32_t>((static_cast<std::int64_t>(a.y) + b.y) / 2)};
      for (int i = 0; i < n; ++i) seq.push_back(items[static_cast<std::size_t>(i)]);
    } else {
      return false;
    }
    // Repeating the start as the final point gives a curve that closes the contour its end point.
    // When the contour closes with a straight line instead, the loop below leaves this point out.
    seq.push_back({start, FT_CURVE_TAG_ON});

    const std::size_t polygonStart = out->size();
    // Placeholder for the polygon's byte count, patched after its last record is closed.
    appendU32(out, 0);
    appendU32(out, kPolygonTypeTrueType);
    appendU32(out, static_cast<std::uint32_t>(start.x));
    appendU32(out, static_cast<std::uint32_t>(start.y));

    std::size_t recordStart = 0;
    std::uint16_t recordType = 0;
    std::uint32_t recordPoints = 0;
    // Writes the point count into the open record's header, as it is not known when the header is
    // appended. Type 0 means no record is open, so calling it twice is harmless.
    auto closeRecord = [&]() {
      if (recordType != 0) {
        (*out)[recordStart + 2] = static_cast<std::uint8_t>(recordPoints);
        (*out)[recordStart + 3] = static_cast<std::uint8_t>(recordPoints >> 8);
      }
      recordType = 0;
      recordPoints = 0;
    };
    auto openRecord = [&](std::uint16_t type) {
      // Continues a record of the same type, but starts a new one near the limit of the 16-bit
      // count. The gap up to 0xFFFF leaves room for the three points a cubic segment adds after
      // this test.
      if (recordType == type && recordPoints < 0xFFF0) return;
      closeRecord();
      recordStart = out->size();
      recordType = type;
      appendU16(out, type);
      appendU16(out, 0);
    };
    auto addPoint = [&](const FixedPoint& p) {
      appendU32(out, static_cast<std::uint32_t>(p.x));
      appendU32(out, static_cast<std::uint32_t>(p.y));
      ++recordPoints;
    };

    const std::size_t count = seq.size();
    std::size_t i = 0;
    while (i < count) {
      const Item& item = seq[i];
      if (item.tag == FT_CURVE_TAG_ON) {
        if (i + 1 == count) break;  // the implicit closing line
        openRecord(kCurveLine);
        addPoint(item.p);
        ++i;
      } else if (item.tag == FT_CURVE_TAG_CONIC) {
        // k stops at the on-curve point that ends the run. For control, control, on, one record of
        // three points is written; the on-curve point implied between the two controls stays
        // implied, as the native form expects.
        std::size_t k = i;
        while (k < count && seq[k].tag == FT_CURVE_TAG_CONIC) ++k;
        if (k >= count || seq[k].tag != FT_CURVE_TAG_ON) return false;
        // Closing first keeps two neighbouring curve runs apart. If they shared a record, the
        // on-curve point ending the first would be read as another control point.
        closeRecord();
        openRecord(kCurveQuadSpline);
        for (std::size_t j = i; j <= k; ++j) addPoint(seq[j].p);
        closeRecord();
        i = k + 1;
      } else {
        // A cubic segment is exactly two control points and an end point. With that fixed length,
        // segments can share a record without becoming ambiguous.
        if (i + 2 >= count || seq[i + 1].tag != FT_CURVE_TAG_CUBIC ||
            seq[i + 2].tag != FT_CURVE_TAG_ON) {
          return false;
        }
        openRecord(kCurveCubicSpline);
        addPoint(seq[i].p);
        addPoint(seq[i + 1].p);
        addPoint(seq[i + 2].p);
        i += 3;
      }
      if (out->size() > kMaxOutlineBytes) return false;
    }
    closeRecord();
    // The count includes the header, so a reader can step from one polygon to the next by adding
    // it.
    patchU32(out, polygonStart, static_cast<std::uint32_t>(out->size() - polygonStart));
    first = last + 1;
  }
  return true;
}

}  // namespace

std::uint32_t Windows1252ToUnicode(std::uint8_t byte) {
  // Only 0x80 to 0x9F differ from Unicode; the other bytes are their own code points.
  if (byte >= 0x80 && byte < 0xA0) return kWindows1252High[byte - 0x80];
  return byte;
}

// ---- FreeType library and fontconfig ------------------------------------------

struct FontServiceFreeType::State {
  FT_Library library = nullptr;
  FcConfig* config = nullptr;
  bool loggedHeight = false;
  bool loggedNoFace = false;
  // Keyed by the requested name as spelled, bold and italic. Failed lookups are not stored and are
  // tried again.
  std::map<std::tuple<std::string, bool, bool>, FaceFile> matches;

  // Either library may fail to start without an exception: a null config makes every matchOne
  // fail, and a null library makes CreateFontIndirect return null.
  State() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
    config = FcInitLoadConfigAndFonts();
  }
  ~State() {
    if (config != nullptr) FcConfigDestroy(config);
    if (library != nullptr) FT_Done_FreeType(library);
  }

  // The face fontconfig gives for the family; accepted only when its family
  // is the one asked for, unless anyFamily.
  bool matchOne(const std::string& family, bool bold, bool italic, bool anyFamily, FaceFile* out) {
    if (config == nullptr) return false;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must come before FcFontMatch: the first applies the user's configuration
    // rules, the second fills in the properties left unset.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Fontconfig returns its nearest font even when the family is not installed, so a result alone
    // does not prove that the requested face exists. That is why the names are compared below.
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return false;

    bool accepted = false;
    FcChar8* file = nullptr;
    FcBool scalable = FcFalse;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr &&
        FcPatternGetBool(match, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable) {
      FcChar8* name = nullptr;
      // A font can list several family names, for instance in different languages, and a match on
      // one of them is enough.
      for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (anyFamily || sameName(reinterpret_cast<const char*>(name), family)) {
          accepted = true;
          break;
        }
      }
      if (accepted) {
        // These strings belong to the match pattern and must be copied before it is destroyed.
        out->path = reinterpret_cast<const char*>(file);
        int index = 0;
        out->index = FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch ? index : 0;
        FcChar8* first = nullptr;
        out->family = FcPatternGetString(match, FC_FAMILY, 0, &first) == FcResultMatch
                          ? reinterpret_cast<const char*>(first)
                          : family;
        FcChar8* style = nullptr;
        out->style = FcPatternGetString(match, FC_STYLE, 0, &style) == FcResultMatch
                         ? reinterpret_cast<const char*>(style)
                         : "";
      }
    }
    FcPatternDestroy(match);
    return accepted;
  }

  bool match(const std::string& requested, bool bold, bool italic, FaceFile* out) {
    const auto key = std::make_tuple(requested, bold, italic);
    const auto found = matches.find(key);
    if (found != matches.end()) {
      *out = found->second;
      return true;
    }
    std::vector<std::string> candidates{requested};
    for (const FaceAlias& alias : kFaceAliases) {
      if (sameName(requested, alias.windowsFace)) {
        if (alias.liberation != nullptr) candidates.emplace_back(alias.liberation);
        candidates.emplace_back(alias.dejaVu);
        break;
      }
    }
    candidates.emplace_back("Liberation Sans");
    candidates.emplace_back("DejaVu Sans");
    bool found1 = false;
    for (const std::string& candidate : candidates) {
      if (matchOne(candidate, bold, italic, false, out)) {
        found1 = true;
        break;
      }
    }
    if (!found1) found1 = matchOne(requested, bold, italic, true, out);
    if (found1) matches.emplace(key, *out);
    return found1;
  }
};

// ---- One face at one size ------------------------------------------------------

namespace {

// Owns the face, which must already have its Unicode charmap selected and its pixel size set,
// because the constructor reads the size metrics. Measuring and drawing use monochrome hinting,
// outlines none, so their advances can differ.
class FreeTypeFont final : public Font {
 public:
  FreeTypeFont(std::shared_ptr<FontServiceFreeType::State> state, FT_Face face, std::string family,
               std::string style)
      : mState(std::move(state)), mFace(face), mFamily(std::move(family)), mStyle(std::move(style)) {
    // -1 marks an advance not loaded yet; 0 is a valid width.
    mAdvances.fill(-1);
    const FT_Size_Metrics& size = mFace->size->metrics;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(mFace, FT_SFNT_OS2));
    const std::int64_t em = mFace->units_per_EM;
    if (os2 != nullptr && em > 0 && (os2->usWinAscent != 0 || os2->usWinDescent != 0)) {
      // GDI takes the cell from the Windows ascent and descent.
      mMetrics.ascent = static_cast<std::int32_t>((os2->usWinAscent * static_cast<std::int64_t>(size.y_ppem) + em / 2) / em);
      mMetrics.descent = static_cast<std::int32_t>((os2->usWinDescent * static_cast<std::int64_t>(size.y_ppem) + em / 2) / em);
    } else {
      // FreeType's own metrics are in 1/64 pixel and rounded up here. Its descender is negative
      // below the baseline, hence the sign change.
      mMetrics.ascent = static_cast<std::int32_t>((size.ascender + 63) >> 6);
      mMetrics.descent = static_cast<std::int32_t>((-size.descender + 63) >> 6);
    }
    mMetrics.height = mMetrics.ascent + mMetrics.descent;
  }
  // The destructor body runs before mState is released, so the library still exists when the face
  // is freed.
  ~FreeTypeFont() override { FT_Done_Face(mFace); }
  FreeTypeFont(const FreeTypeFont&) = delete;
  FreeTypeFont& operator=(const FreeTypeFont&) = delete;

  void GetTextMetrics(TextMetrics* out) const override { *out = mMetrics; }

  bool GetTextExtent(const char* text, std::size_t length, int* outWidth, int* outHeight) override {
    *outWidth = 0;
    *outHeight = 0;
    std::int64_t width = 0;
    for (std::size_t i = 0; i < length; ++i) {
      const int advance = advanceOf(static_cast<std::uint8_t>(text[i]));
      if (advance < 0) return false;
      width += advance;
      // Advances are never negative here, so testing after each addition catches the first
      // overflow. On failure both outputs stay 0.
      if (width > std::numeric_limits<int>::max()) return false;
    }
    *outWidth = static_cast<int>(width);
    *outHeight = mMetrics.height;
    return true;
  }

  // A glyph that fails to load ends the call with false, and the characters before it stay drawn.
  // Characters starting at or beyond the right edge are not loaded.
  bool TextOut(const char* text, std::size_t length, std::uint8_t* bits, int width, int height,
               int rowBytes) override {
    if (bits == nullptr || width <= 0 || height <= 0 || rowBytes < (width + 7) / 8) return false;
    std::int64_t pen = 0;
    for (std::size_t i = 0; i < length && pen < width; ++i) {
      const std::uint8_t byte = static_cast<std::uint8_t>(text[i]);
      if (FT_Load_Glyph(mFace, glyphIndexOf(byte), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
        return false;
      }
      const FT_GlyphSlot slot = mFace->glyph;
      const FT_Bitmap& bitmap = slot->bitmap;
      if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        const std::int64_t left = pen + slot->bitmap_left;
        // bitmap_top counts upwards from the baseline, which lies ascent rows below the cell's
        // top. With ascent 14 and bitmap_top 12 the glyph starts at row 2, which in a raster 17
        // high is stored as row 14 from the bottom.
        const std::int64_t top = static_cast<std::int64_t>(mMetrics.ascent) - slot->bitmap_top;
        for (unsigned int r = 0; r < bitmap.rows; ++r) {
          const std::int64_t row = top + r;  // top-down
          if (row < 0 || row >= height) continue;
          // With a negative pitch the rows lie bottom first in memory, so the source row is
          // counted from the other end.
          const unsigned char* src =
              bitmap.pitch >= 0 ? bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch
                                : bitmap.buffer + static_cast<std::ptrdiff_t>(bitmap.rows - 1 - r) * -bitmap.pitch;
          std::uint8_t* dst = bits + static_cast<std::size_t>(height - 1 - row) * static_cast<std::size_t>(rowBytes);
          for (unsigned int c = 0; c < bitmap.width; ++c) {
            if ((src[c >> 3] & (0x80 >> (c & 7))) == 0) continue;
            const std::int64_t x = left + c;
            if (x < 0 || x >= width) continue;
            // OR keeps ink already there, so overlapping glyphs do not erase each other.
            dst[x >> 3] = static_cast<std::uint8_t>(dst[x >> 3] | (0x80 >> (x & 7)));
          }
        }
      }
      pen += roundedAdvance(slot->advance.x);
    }
    return true;
  }

  std::int64_t GetGlyphOutline(std::uint8_t character, GlyphMetrics* outMetrics, void* buffer,
                               std::uint32_t bufferSize) override {
    // A failure leaves outMetrics untouched, whereas a buffer that is too small returns -1 with
    // the metrics filled in.
    if (!loadOutline(character)) return -1;
    *outMetrics = mOutlineMetrics;
    const std::size_t size = mOutlineBytes.size();
    if (buffer == nullptr || bufferSize == 0) return static_cast<std::int64_t>(size);
    if (bufferSize < size) return -1;
    if (size != 0) std::memcpy(buffer, mOutlineBytes.data(), size);
    return static_cast<std::int64_t>(size);
  }

  std::string familyName() const override { return mFamily; }
  std::string styleName() const override { return mStyle; }

 private:
  // Nearest whole pixel from 1/64 units: 95 gives 1 and 96 gives 2.
  static int roundedAdvance(FT_Pos advance) { return static_cast<int>((advance + 32) >> 6); }

  FT_UInt glyphIndexOf(std::uint8_t byte) const {
    // Returns 0 for a character the face lacks. Text then shows the face's missing-glyph shape,
    // while loadOutline treats it as a failure.
    return FT_Get_Char_Index(mFace, Windows1252ToUnicode(byte));
  }

  int advanceOf(std::uint8_t byte) {
    int& cached = mAdvances[byte];
    if (cached < 0) {
      if (FT_Load_Glyph(mFace, glyphIndexOf(byte), FT_LOAD_TARGET_MONO) != 0) return -1;
      cached = std::max(0, roundedAdvance(mFace->glyph->advance.x));
    }
    return cached;
  }

  // The unhinted outline of a character into mOutlineBytes (kept for the
  // size query that precedes every fetch).
  bool loadOutline(std::uint8_t character) {
    // Failures are remembered too, since the character is recorded before loading and
    // mOutlineValid is set only at the end.
    if (mOutlineCharacter == character) return mOutlineValid;
    mOutlineCharacter = character;
    mOutlineValid = false;
    mOutlineBytes.clear();
    mOutlineMetrics = GlyphMetrics();
    const FT_UInt index = glyphIndexOf(character);
    if (index == 0) return false;
    if (FT_Load_Glyph(mFace, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
    const FT_GlyphSlot slot = mFace->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    const FT_Outline& outline = slot->outline;
    if (outline.n_contours > 0 && !encodeNativeOutline(outline, &mOutlineBytes)) {
      mOutlineBytes.clear();
      return false;
    }
    FT_BBox box{};
    FT_Outline_Get_CBox(&outline, &box);
    const std::int64_t advance = (slot->advance.x + 32) >> 6;
    mOutlineMetrics.cellIncX = static_cast<std::int16_t>(std::clamp<std::int64_t>(advance, INT16_MIN, INT16_MAX));
    mOutlineMetrics.cellIncY = 0;
    if (outline.n_contours > 0) {
      // Rounds outwards to whole pixels: xMin -10 and xMax 130 give -1 and 3, a width of 4. The
      // control box includes off-curve points, so it can exceed the visible ink.
      const std::int64_t x0 = box.xMin >> 6;
      const std::int64_t y1 = (box.yMax + 63) >> 6;
      mOutlineMetrics.blackBoxX = static_cast<std::uint32_t>(std::max<std::int64_t>(1, ((box.xMax + 63) >> 6) - x0));
      mOutlineMetrics.blackBoxY = static_cast<std::uint32_t>(std::max<std::int64_t>(1, y1 - (box.yMin >> 6)));
      mOutlineMetrics.glyphOriginX = static_cast<std::int32_t>(x0);
      mOutlineMetrics.glyphOriginY = static_cast<std::int32_t>(y1);
    } else {
      // A blank glyph such as a space still reports a 1 by 1 box, along with its advance and a
      // byte size of 0.
      mOutlineMetrics.blackBoxX = 1;
      mOutlineMetrics.blackBoxY = 1;
    }
    mOutlineValid = true;
    return true;
  }

  // Keeps the FreeType library alive for this face even if the service is destroyed first.
  std::shared_ptr<FontServiceFreeType::State> mState;
  FT_Face mFace;
  std::string mFamily;
  std::string mStyle;
  TextMetrics mMetrics;
  std::array<int, 256> mAdvances{};
  int mOutlineCharacter = -1;
  bool mOutlineValid = false;
  std::vector<std::uint8_t> mOutlineBytes;
  GlyphMetrics mOutlineMetrics;
};

}  // namespace

// ---- The service ------------------------------------------------------------------

FontServiceFreeType::FontServiceFreeType() : mState(std::make_shared<State>()) {}

FontServiceFreeType::~FontServiceFreeType() = default;

std::unique_ptr<Font> FontServiceFreeType::CreateFontIndirect(const LogicalFont& description) {
  // Must come first, as toUtf8 reads the name up to its terminator.
  if (std::memchr(description.faceName, '\0', kFaceNameCapacity) == nullptr) return nullptr;
  // Checking the range before the sign is flipped also keeps the negation below from overflowing.
  if (description.height >= 0 || description.height < -kMaxFontPixelHeight) {
    logOnce(&mState->loggedHeight, "only character heights of 1 to 4096 pixels are offered");
    return nullptr;
  }
  if (mState->library == nullptr) return nullptr;
  const int pixelHeight = -description.height;
  const bool bold = description.weight >= 600;
  const bool italic = description.italic != 0;
  // A logical font without a face name takes the system's usual sans face.
  const std::string face = description.faceName[0] != '\0' ? toUtf8(description.faceName) : "Arial";

  FaceFile file;
  if (!mState->match(face, bold, italic, &file)) {
    logOnce(&mState->loggedNoFace, "fontconfig offers no scalable face");
    return nullptr;
  }
  FT_Face ftFace = nullptr;
  if (FT_New_Face(mState->library, file.path.c_str(), file.index, &ftFace) != 0) return nullptr;
  // The charmap must be Unicode because glyphIndexOf looks up code points. Until a FreeTypeFont
  // takes the face over, each failure has to free it here.
  if (!FT_IS_SCALABLE(ftFace) || FT_Select_Charmap(ftFace, FT_ENCODING_UNICODE) != 0 ||
      FT_Set_Pixel_Sizes(ftFace, 0, static_cast<FT_UInt>(pixelHeight)) != 0) {
    FT_Done_Face(ftFace);
    return nullptr;
  }
  return std::make_unique<FreeTypeFont>(mState, ftFace, file.family, file.style);
}

// Uses the same lookup and cache as CreateFontIndirect, including Arial for a null or empty name,
// but does not open the file.
std::string FontServiceFreeType::matchFile(const char* family, bool bold, bool italic,
                                           int* outFaceIndex) {
  FaceFile file;
  *outFaceIndex = 0;
  if (!mState->match(family != nullptr && family[0] != '\0' ? toUtf8(family) : "Arial", bold,
                     italic, &file)) {
    return std::string();
  }
  *outFaceIndex = file.index;
  return file.path;
}

namespace {
// Not owned; null stands for the built-in service.
FontService* sCurrentFontService = nullptr;
}  // namespace

FontServiceFreeType& FreeTypeFontService() {
  // Built on first use, so fontconfig's setup is not paid for while another service is installed.
  static FontServiceFreeType service;
  return service;
}

FontService& CurrentFontService() {
  return sCurrentFontService != nullptr ? *sCurrentFontService : FreeTypeFontService();
}

// The installed service must outlive its use here; pass null before destroying it. Fonts already
// created are not affected by the switch.
void SetFontService(FontService* service) { sCurrentFontService = service; }

}  // namespace kestrane::platform
