// Glyph outlines for the 3D text: FontOutline holds one font with the
// orientation of its outer contours and turns a glyph's native outline into
// an OutlineContourSet (ConvertGlyphOutline reads the native bytes); the set
// holds the 2D contours of one glyph as circular lists of OutlineNode,
// flattens their curves, bridges each hole into its outer contour and reads
// and writes the outline record. Caps on untrusted outlines are kOutline*.
#pragma once

#include "core/ResultCode.h"
#include "core/Vector3.h"
#include "platform/FontService.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;

// Node kinds; in the outline record the byte 6 ends a contour.
inline constexpr std::int32_t kOutlineNodeStart = 1;
inline constexpr std::int32_t kOutlineNodeLine = 2;
inline constexpr std::int32_t kOutlineNodeQuad = 3;
inline constexpr std::int32_t kOutlineNodeCubic = 4;
inline constexpr std::int32_t kOutlineNodeBridge = 5;
inline constexpr std::uint32_t kOutlineContourEnd = 6;

// Contour kinds.
inline constexpr std::int32_t kContourUnclassified = 0;
inline constexpr std::int32_t kContourOuter = 1;
inline constexpr std::int32_t kContourHole = 2;

// Orientation codes of a font's outer contours (y up).
inline constexpr std::int32_t kOrientationUnknown = 0;
inline constexpr std::int32_t kOrientationCounterClockwise = 1;
inline constexpr std::int32_t kOrientationClockwise = 2;

// Caps on outlines from a file or a font: contours per set, nodes per set
// (flattened curves included), the magnitude of a coordinate (the range of
// the native 16.16 form at scale 1) and the halvings of one curve.
inline constexpr std::int32_t kOutlineMaxContours = 4096;
inline constexpr std::size_t kOutlineMaxNodes = std::size_t{1} << 18;
inline constexpr float kOutlineMaxCoordinate = 65536.0f;
inline constexpr int kOutlineMaxFlattenDepth = 16;

// Only the end point is a polygon vertex.
struct OutlineNode {
  std::int32_t kind = 0;
  Vector2 control1;
  Vector2 control2;
  Vector2 end;
  OutlineNode* next = nullptr;
};

// A circular singly linked list: the tail's next is the head.
struct OutlineContour {
  std::int32_t kind = kContourUnclassified;
  OutlineNode* head = nullptr;
  OutlineNode* tail = nullptr;
};

class OutlineContourSet {
 public:
  OutlineContourSet() = default;
  OutlineContourSet(OutlineContourSet&&) noexcept = default;
  OutlineContourSet& operator=(OutlineContourSet&&) noexcept = default;
  OutlineContourSet(const OutlineContourSet&) = delete;
  OutlineContourSet& operator=(const OutlineContourSet&) = delete;

  // Drops every contour and node and makes count empty records; kFailed for a
  // count outside 0..kOutlineMaxContours (the set is then empty).
  ResultCode Allocate(std::int32_t count);
  // Starts a contour in the first record without nodes. When no record is
  // free there is no current contour, and the nodes that follow are ignored.
  void MoveTo(const Vector2& point);
  void LineTo(const Vector2& point);
  void QuadTo(const Vector2& control, const Vector2& end);
  void CubicTo(const Vector2& control1, const Vector2& control2, const Vector2& end);
  // Classifies contours of three or more nodes as outer or hole by the sign
  // of their area; shorter ones are emptied.
  void Finish();
  // Flattens every curve into line nodes of the target (cleared first) within
  // the tolerance (one not above 0.000001 counts as 1.0). kFailed, leaving the
  // target empty, for non-finite or out-of-range coordinates or when the
  // flattened outline would pass kOutlineMaxNodes.
  ResultCode Flatten(OutlineContourSet* target, float tolerance) const;
  // Joins every hole to an outer contour by two bridge nodes.
  void MergeHoles();
  // Nodes of a contour; 0 for an empty one or an index outside the set.
  [[nodiscard]] int CountPoints(std::int32_t contour) const;
  // kFailed for a node kind outside 1..4, kWriteFailed for a stream failure.
  ResultCode Write(BinaryStreamWriter& stream) const;
  // kReadFailed for a stream failure (the contours read so far are kept and
  // classified) and for counts or coordinates out of range or non-finite
  // (the set is emptied and the stream failed).
  [[nodiscard]] ResultCode Read(BinaryStreamReader& stream);
  void Clear();

  [[nodiscard]] std::int32_t contourCount() const { return static_cast<std::int32_t>(mContours.size()); }
  [[nodiscard]] const OutlineContour& contour(std::int32_t i) const { return mContours[static_cast<std::size_t>(i)]; }
  [[nodiscard]] std::int32_t currentContour() const { return mCurrent; }
  [[nodiscard]] const Vector2& advance() const { return mAdvance; }
  void setAdvance(const Vector2& advance) { mAdvance = advance; }
  [[nodiscard]] bool orientationFlag() const { return mOrientationFlag; }
  void setOrientationFlag(bool outerIsNonNegative) { mOrientationFlag = outerIsNonNegative; }
  // True once a node was refused because the set held kOutlineMaxNodes.
  [[nodiscard]] bool nodesExhausted() const { return mNodesExhausted; }

  // Twice the signed area of a contour's end-point polygon (y up: positive
  // when counter-clockwise).
  [[nodiscard]] static double signedArea(const OutlineContour& contour);

 private:
  OutlineNode* appendNode(std::int32_t kind, const Vector2& c1, const Vector2& c2, const Vector2& end);
  void flattenQuad(const Vector2& a, const Vector2& c, const Vector2& b, float tolerance, int depth);
  void flattenCubic(const Vector2& a, const Vector2& c1, const Vector2& c2, const Vector2& b,
                    float tolerance, int depth);
  [[nodiscard]] bool coordinatesValid() const;

  std::vector<OutlineContour> mContours;
  std::deque<OutlineNode> mNodes;  // every node of the set; addresses stay put
  std::int32_t mCurrent = -1;
  Vector2 mAdvance;
  bool mOrientationFlag = false;
  bool mNodesExhausted = false;
};

class FontOutline {
 public:
  // A font with the face (null or empty for the default face), style (1
  // italic, 2 bold, 3 bold italic, else normal) and em height in pixels.
  // kFailed when no font was made, for a face of more than 31 characters and
  // for a height outside 1..kMaxFontPixelHeight.
  ResultCode CreateFont(const char* face, int style, int pixelHeight);
  void DeleteFont();
  // The orientation code of a font's outer contours, from its letter I.
  [[nodiscard]] static std::int32_t DetectOrientation(platform::Font& font);
  // The glyph of a character at the scale; an empty set when the outline
  // cannot be had, an empty set with the advance for a blank character.
  void GetGlyph(std::uint8_t character, float scale, OutlineContourSet* out);

  [[nodiscard]] platform::Font* font() const { return mFont.get(); }
  [[nodiscard]] const platform::GlyphMetrics& glyphMetrics() const { return mGlyphMetrics; }
  void setGlyphMetrics(const platform::GlyphMetrics& metrics) { mGlyphMetrics = metrics; }
  [[nodiscard]] std::int32_t orientation() const { return mOrientation; }
  void setOrientation(std::int32_t code) { mOrientation = code; }
  [[nodiscard]] std::int32_t height() const { return mHeight; }

 private:
  std::unique_ptr<platform::Font> mFont;
  platform::GlyphMetrics mGlyphMetrics;
  std::int32_t mOrientation = kOrientationUnknown;
  std::int32_t mHeight = 0;
};

// Reads a native outline (polygon headers and curve records) into the set,
// every coordinate times the scale, with the holder's orientation and cell
// increments, and finishes it. kReadFailed, leaving the set empty, for a
// polygon or record that does not fit, an unknown record type, a spline with
// too few points, a coordinate out of range or more than kOutlineMaxContours.
ResultCode ConvertGlyphOutline(const FontOutline& holder, std::uint32_t size,
                               const std::uint8_t* buffer, float scale, OutlineContourSet* out);

}  // namespace kestrane
