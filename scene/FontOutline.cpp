/*
 * Converts font glyphs into contours of lines and curves, flattens the curves, bridges holes into
 * their outer contours and stores outlines in a stream. FontOutline fetches the raw glyph data and
 * ConvertGlyphOutline decodes it into an OutlineContourSet through MoveTo, LineTo, QuadTo and
 * CubicTo, after which Finish tells outer contours from holes. Each contour is a circular list of
 * nodes owned by the set, so its closing edge is implied. The order is build, Finish, Flatten,
 * then MergeHoles: neither Flatten nor Write carries the bridge nodes that MergeHoles adds. A node
 * limit bounds the work, and passing it sets a flag the callers check.
 */
#include "scene/FontOutline.h"

#include "core/BinaryStream.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace kestrane {

namespace {

constexpr float kPointTolerance = 0.000001f;
// Pair and edge tests one MergeHoles call may make; past it every remaining
// choice takes the best candidate found so far.
constexpr std::int64_t kMergeWorkBudget = std::int64_t{1} << 24;

bool near(const Vector2& a, const Vector2& b) { return a.IsNear(b, kPointTolerance); }

Vector2 midpoint(const Vector2& a, const Vector2& b) {
  return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
}

// Rejects NaN and infinities as well as large values, which keeps the later products finite.
bool coordinateValid(float v) { return std::isfinite(v) && std::fabs(v) <= kOutlineMaxCoordinate; }

bool pointValid(const Vector2& p) { return coordinateValid(p.x) && coordinateValid(p.y); }

// max(|dx|, |dy|) + min(|dx|, |dy|) / 2.
float approximateDistance(const Vector2& a, const Vector2& b) {
  const float dx = std::fabs(b.x - a.x);
  const float dy = std::fabs(b.y - a.y);
  return std::max(dx, dy) + std::min(dx, dy) * 0.5f;
}

// The distance of control point c from the chord a-b over an approximate
// chord length must be at most the tolerance. A closed chord is flat when the
// control point lies within the tolerance of its ends.
bool isFlat(const Vector2& a, const Vector2& c, const Vector2& b, float tolerance) {
  // The length is the longer side plus half the shorter, avoiding a square root. For a = (0, 0), b
  // = (4, 0) and c = (2, 1) it is 4 and the cross product is 4, so the distance is 1.
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const float ax = std::fabs(dx);
  const float ay = std::fabs(dy);
  const float length = ax + ay - std::min(ax, ay) * 0.5f;
  if (!(length > 0.0f)) return approximateDistance(a, c) <= tolerance;
  const float cross = std::fabs(dx * (c.y - a.y) - dy * (c.x - a.x));
  return cross / length <= tolerance;
}

// The signed value of point p against the line through p1 and p2.
float lineSide(const Vector2& p1, const Vector2& p2, const Vector2& p) {
  // Zero on the line and negative to the left of p1 towards p2: for (0, 0), (4, 0) and the point
  // (2, 1) it gives -4. Callers use only the sign.
  return (p1.y * p2.x - p1.x * p2.y) + (p2.y - p1.y) * p.x + (p1.x - p2.x) * p.y;
}

// Meant for a point already known to lie on the line, so one axis is enough to decide. An axis on
// which the segment has no length is skipped.
bool withinExtent(const Vector2& p1, const Vector2& p2, const Vector2& p) {
  if (p1.x != p2.x && p.x >= std::min(p1.x, p2.x) && p.x <= std::max(p1.x, p2.x)) return true;
  if (p1.y != p2.y && p.y >= std::min(p1.y, p2.y) && p.y <= std::max(p1.y, p2.y)) return true;
  return false;
}

// Zero counts with the negatives here, so callers deal with zero values first.
bool sameSign(float a, float b) { return (a > 0.0f) == (b > 0.0f); }

// Whether segment p1-p2 crosses segment p3-p4.
bool segmentsCross(const Vector2& p1, const Vector2& p2, const Vector2& p3, const Vector2& p4) {
  // Touching counts as crossing. For (0, 0)-(4, 0) against (2, -1)-(2, 1) the sides are 4 and -4,
  // then -4 and 4, so each segment straddles the other.
  const float a = lineSide(p1, p2, p3);
  const float b = lineSide(p1, p2, p4);
  if (a == 0.0f && withinExtent(p1, p2, p3)) return true;
  if (a != 0.0f && b != 0.0f && sameSign(a, b)) return false;
  if (b == 0.0f && withinExtent(p1, p2, p4)) return true;
  const float c = lineSide(p3, p4, p1);
  const float d = lineSide(p3, p4, p2);
  if (c == 0.0f) return true;
  if (d != 0.0f && sameSign(c, d)) return false;
  return true;
}

// Tests the straight edges between node ends, the closing one included, and ignores control
// points, so curves should be flattened first. Each edge costs one unit of the budget; when that
// is spent the answer is false and the caller accepts its candidate.
bool segmentCrossesContour(const Vector2& p1, const Vector2& p2, const OutlineContour& contour,
                           std::int64_t* budget) {
  const OutlineNode* node = contour.head;
  if (node == nullptr) return false;
  do {
    if (--*budget < 0) return false;
    if (segmentsCross(p1, p2, node->end, node->next->end)) return true;
    node = node->next;
  } while (node != contour.head);
  return false;
}

// Coordinates are stored as their bit pattern, so they come back exactly as written.
std::int32_t floatBits(float v) { return std::bit_cast<std::int32_t>(v); }

ResultCode writePoint(BinaryStreamWriter& stream, const Vector2& p) {
  stream.WriteInt32(floatBits(p.x));
  return stream.WriteInt32(floatBits(p.y));
}

// A point of the record; false (and no point) for a read failure.
bool readPoint(BinaryStreamReader& stream, Vector2* out) {
  std::int32_t x = 0;
  std::int32_t y = 0;
  stream.ReadInt32(&x);
  if (stream.ReadInt32(&y) != kOk) return false;
  *out = {std::bit_cast<float>(x), std::bit_cast<float>(y)};
  return true;
}

// Assembles the value byte by byte, lowest first, so neither alignment nor the byte order of the
// machine matters: 1, 2, 0, 0 gives 513.
std::uint32_t loadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t loadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

// ---- Building contours ----------------------------------------------------------

ResultCode OutlineContourSet::Allocate(std::int32_t count) {
  // Empties the set before checking the count, so a refused count leaves no contours. The advance
  // and the orientation flag are kept.
  mContours.clear();
  mNodes.clear();
  mCurrent = -1;
  mNodesExhausted = false;
  if (count < 0 || count > kOutlineMaxContours) return kFailed;
  mContours.resize(static_cast<std::size_t>(count));
  return kOk;
}

OutlineNode* OutlineContourSet::appendNode(std::int32_t kind, const Vector2& c1, const Vector2& c2,
                                           const Vector2& end) {
  // Contours and nodes hold plain pointers to these nodes, so mNodes must not move its elements
  // when it grows. Past the limit the flag stays set until Allocate or Clear.
  if (mNodes.size() >= kOutlineMaxNodes) {
    mNodesExhausted = true;
    return nullptr;
  }
  OutlineNode& node = mNodes.emplace_back();
  node.kind = kind;
  node.control1 = c1;
  node.control2 = c2;
  node.end = end;
  return &node;
}

// Takes the first contour without a head. When none is free mCurrent stays -1, and the segments
// that follow are dropped.
void OutlineContourSet::MoveTo(const Vector2& point) {
  mCurrent = -1;
  for (std::size_t i = 0; i < mContours.size(); ++i) {
    if (mContours[i].head != nullptr) continue;
    OutlineNode* node = appendNode(kOutlineNodeStart, Vector2(), Vector2(), point);
    if (node == nullptr) return;
    // One node already forms a closed ring, which lets the walks below run without a null test on
    // next.
    node->next = node;
    mContours[i] = {kContourUnclassified, node, node};
    mCurrent = static_cast<std::int32_t>(i);
    return;
  }
}

void OutlineContourSet::LineTo(const Vector2& point) {
  if (mCurrent < 0) return;
  OutlineContour& contour = mContours[static_cast<std::size_t>(mCurrent)];
  // A line back to the start is implied by the ring: a square drawn with a fourth line to its
  // first corner keeps four nodes. Repeated points would only add empty edges.
  if (near(point, contour.head->end) || near(point, contour.tail->end)) return;
  OutlineNode* node = appendNode(kOutlineNodeLine, Vector2(), Vector2(), point);
  if (node == nullptr) return;
  // The new node points to the head before the old tail points to it, so the ring is closed again
  // after each append. QuadTo and CubicTo link the same way.
  node->next = contour.head;
  contour.tail->next = node;
  contour.tail = node;
}

void OutlineContourSet::QuadTo(const Vector2& control, const Vector2& end) {
  if (mCurrent < 0) return;
  OutlineContour& contour = mContours[static_cast<std::size_t>(mCurrent)];
  // Unlike a line, a curve that returns to the start is kept, since its control point gives it
  // shape; it is dropped only when that point coincides too.
  if ((near(end, contour.head->end) || near(end, contour.tail->end)) && near(end, control)) return;
  OutlineNode* node = appendNode(kOutlineNodeQuad, control, Vector2(), end);
  if (node == nullptr) return;
  node->next = contour.head;
  contour.tail->next = node;
  contour.tail = node;
}

void OutlineContourSet::CubicTo(const Vector2& control1, const Vector2& control2,
                                const Vector2& end) {
  if (mCurrent < 0) return;
  OutlineContour& contour = mContours[static_cast<std::size_t>(mCurrent)];
  if ((near(end, contour.head->end) || near(end, contour.tail->end)) && near(end, control1) &&
      near(end, control2)) {
    return;
  }
  OutlineNode* node = appendNode(kOutlineNodeCubic, control1, control2, end);
  if (node == nullptr) return;
  node->next = contour.head;
  contour.tail->next = node;
  contour.tail = node;
}

// Sums the cross products of neighbouring node ends, which is twice the area: a counterclockwise
// unit square, with y upwards, gives 2. Control points do not count, and callers need only the
// sign.
double OutlineContourSet::signedArea(const OutlineContour& contour) {
  const OutlineNode* node = contour.head;
  if (node == nullptr) return 0.0;
  double sum = 0.0;
  do {
    const Vector2& p = node->end;
    const Vector2& q = node->next->end;
    sum += static_cast<double>(p.x) * q.y - static_cast<double>(p.y) * q.x;
    node = node->next;
  } while (node != contour.head);
  return sum;
}

// A contour is outer when its direction matches the flag: counterclockwise with the flag set,
// clockwise without it. Contours with fewer than three nodes enclose nothing and are emptied, but
// keep their place in the list.
void OutlineContourSet::Finish() {
  for (std::size_t i = 0; i < mContours.size(); ++i) {
    OutlineContour& contour = mContours[i];
    if (contour.head == nullptr) continue;
    if (CountPoints(static_cast<std::int32_t>(i)) > 2) {
      contour.kind = ((signedArea(contour) >= 0.0) == mOrientationFlag) ? kContourOuter : kContourHole;
    } else {
      contour = OutlineContour();
    }
  }
}

// Counts nodes, not control points, so a start and one curve count as 2. A bad index or an empty
// contour gives 0.
int OutlineContourSet::CountPoints(std::int32_t index) const {
  if (index < 0 || index >= contourCount()) return 0;
  const OutlineContour& contour = mContours[static_cast<std::size_t>(index)];
  const OutlineNode* node = contour.head;
  if (node == nullptr) return 0;
  int count = 0;
  do {
    ++count;
    node = node->next;
  } while (node != contour.head);
  return count;
}

// The orientation flag outlives the call; Flatten, Read and ConvertGlyphOutline each set it anew.
void OutlineContourSet::Clear() {
  mContours.clear();
  mNodes.clear();
  mCurrent = -1;
  mAdvance = Vector2();
  mNodesExhausted = false;
}

// ---- Flattening -----------------------------------------------------------------

bool OutlineContourSet::coordinatesValid() const {
  for (const OutlineNode& node : mNodes) {
    if (!pointValid(node.end) || !pointValid(node.control1) || !pointValid(node.control2)) {
      return false;
    }
  }
  return true;
}

void OutlineContourSet::flattenQuad(const Vector2& a, const Vector2& c, const Vector2& b,
                                    float tolerance, int depth) {
  // Splits the curve at its middle until a piece is flat or the depth limit is reached. For (0,
  // 0), (2, 4), (4, 0) the split point is (2, 2). Only the end of a piece is added, since its
  // start is already there, and the first half goes first to keep the points in order.
  if (mNodesExhausted) return;
  if (depth >= kOutlineMaxFlattenDepth || isFlat(a, c, b, tolerance)) {
    LineTo(b);
    return;
  }
  const Vector2 left = midpoint(a, c);
  const Vector2 right = midpoint(c, b);
  const Vector2 m = midpoint(left, right);
  flattenQuad(a, left, m, tolerance, depth + 1);
  flattenQuad(m, right, b, tolerance, depth + 1);
}

void OutlineContourSet::flattenCubic(const Vector2& a, const Vector2& c1, const Vector2& c2,
                                     const Vector2& b, float tolerance, int depth) {
  if (mNodesExhausted) return;
  // Both control points must be near the chord, as an S-shaped curve can have one of them close.
  // For (0, 0), (0, 4), (4, 4), (4, 0) the split point is (2, 3).
  if (depth >= kOutlineMaxFlattenDepth ||
      (isFlat(a, c1, b, tolerance) && isFlat(a, c2, b, tolerance))) {
    LineTo(b);
    return;
  }
  const Vector2 ab = midpoint(a, c1);
  const Vector2 bc = midpoint(c1, c2);
  const Vector2 cd = midpoint(c2, b);
  const Vector2 abc = midpoint(ab, bc);
  const Vector2 bcd = midpoint(bc, cd);
  const Vector2 m = midpoint(abc, bcd);
  flattenCubic(a, ab, abc, m, tolerance, depth + 1);
  flattenCubic(m, bcd, cd, b, tolerance, depth + 1);
}

ResultCode OutlineContourSet::Flatten(OutlineContourSet* target, float tolerance) const {
  // The target is cleared while the source is still to be read, so the two must differ.
  if (target == nullptr || target == this) return kFailed;
  target->Clear();
  // Written as a negated comparison so that NaN also falls back to 1.
  if (!(tolerance > 0.000001f)) tolerance = 1.0f;
  if (!coordinatesValid() || !pointValid(mAdvance)) return kFailed;
  if (target->Allocate(contourCount()) != kOk) return kFailed;
  target->mAdvance = mAdvance;
  target->mOrientationFlag = mOrientationFlag;

  for (const OutlineContour& contour : mContours) {
    const OutlineNode* node = contour.head;
    if (node == nullptr) continue;
    Vector2 previous = node->end;
    bool walking = true;
    do {
      switch (node->kind) {
        case kOutlineNodeStart:
          target->MoveTo(node->end);
          if (target->mCurrent >= 0) {
            // The kind is carried over, so the flattened set can go to MergeHoles without another
            // Finish.
            target->mContours[static_cast<std::size_t>(target->mCurrent)].kind = contour.kind;
          }
          break;
        case kOutlineNodeLine:
          target->LineTo(node->end);
          break;
        case kOutlineNodeQuad:
          target->flattenQuad(previous, node->control1, node->end, tolerance, 0);
          break;
        case kOutlineNodeCubic:
          target->flattenCubic(previous, node->control1, node->control2, node->end, tolerance, 0);
          break;
        default:
          // Other kinds, such as bridges, end the walk of this contour; holes are therefore merged
          // after flattening.
          walking = false;
          break;
      }
      // Taken from the source, because the target may have dropped the point as a near duplicate.
      previous = node->end;
      node = node->next;
    } while (walking && node != contour.head && !target->mNodesExhausted);
    // A partly flattened glyph is not handed out: the contours go, while the advance stays so text
    // spacing still works.
    if (target->mNodesExhausted) {
      const Vector2 advance = target->mAdvance;
      target->Clear();
      target->mAdvance = advance;
      return kFailed;
    }
  }
  return kOk;
}

// ---- Hole bridging --------------------------------------------------------------

void OutlineContourSet::MergeHoles() {
  // Shared by the whole call, so the time stays bounded however many holes there are.
  std::int64_t budget = kMergeWorkBudget;
  for (OutlineContour& hole : mContours) {
    if (hole.kind != kContourHole || hole.head == nullptr) continue;

    // The outer contour: the first whose head the hole's head sees without
    // crossing another outer contour; the last remaining one without the test.
    int remaining = 0;
    for (const OutlineContour& c : mContours) {
      if (c.kind == kContourOuter && c.head != nullptr) ++remaining;
    }
    OutlineContour* outer = nullptr;
    for (OutlineContour& candidate : mContours) {
      if (candidate.kind != kContourOuter || candidate.head == nullptr) continue;
      if (remaining == 1) {
        outer = &candidate;
        break;
      }
      bool crosses = false;
      for (const OutlineContour& other : mContours) {
        if (&other == &candidate || other.kind != kContourOuter || other.head == nullptr) continue;
        if (segmentCrossesContour(hole.head->end, candidate.head->end, other, &budget)) {
          crosses = true;
          break;
        }
      }
      if (!crosses) {
        outer = &candidate;
        break;
      }
      --remaining;
    }
    if (outer == nullptr) continue;

    // The nearest pair of a hole node and an outer node that is not a bridge
    // and does not lead to one.
    OutlineNode* bestHole = hole.head;
    // The two heads are the fallback pair, used when no other pair is nearer or the budget runs
    // out.
    OutlineNode* bestOuter = outer->head;
    float best = approximateDistance(bestHole->end, bestOuter->end);
    OutlineNode* h = hole.head;
    do {
      OutlineNode* o = outer->head;
      do {
        if (--budget < 0) break;
        // Earlier bridges are left alone, so a second hole is joined at another edge of the ring
        // and does not split an existing bridge.
        if (o->kind != kOutlineNodeBridge && o->next->kind != kOutlineNodeBridge) {
          const float d = approximateDistance(h->end, o->end);
          // Strictly nearer, so the first of several equal pairs wins.
          if (d < best) {
            best = d;
            bestHole = h;
            bestOuter = o;
          }
        }
        o = o->next;
      } while (o != outer->head);
      h = h->next;
    } while (h != hole.head && budget >= 0);

    // Splice: O, H', the hole from H's successor round to H, O', O's old successor.
    OutlineNode* holeBridge = appendNode(kOutlineNodeBridge, Vector2(), Vector2(), bestHole->end);
    OutlineNode* outerBridge = appendNode(kOutlineNodeBridge, Vector2(), Vector2(), bestOuter->end);
    // Both bridges are obtained before any link changes, so running out of nodes here leaves this
    // pair of rings intact.
    if (holeBridge == nullptr || outerBridge == nullptr) return;
    // Each old successor is saved into a bridge before it is overwritten. An outer ring and a hole
    // of 4 nodes each become one ring of 10, with the two bridges repeating the points at the
    // joint.
    outerBridge->next = bestOuter->next;
    bestOuter->next = holeBridge;
    holeBridge->next = bestHole->next;
    bestHole->next = outerBridge;
    // The nodes now belong to the outer ring, so the hole's entry is emptied to keep them from
    // being drawn twice.
    hole = OutlineContour();
  }
  // A splice at the old tail puts nodes behind it; moving the tail on restores the rule that its
  // next is the head, which appending relies on.
  for (OutlineContour& contour : mContours) {
    if (contour.kind != kContourOuter || contour.head == nullptr) continue;
    while (contour.tail->next != contour.head) contour.tail = contour.tail->next;
  }
}

// ---- Outline record -------------------------------------------------------------

ResultCode OutlineContourSet::Write(BinaryStreamWriter& stream) const {
  stream.WriteInt32(contourCount());
  stream.WriteInt32(floatBits(mAdvance.x));
  stream.WriteInt32(floatBits(mAdvance.y));
  stream.WriteBool(mOrientationFlag);
  for (const OutlineContour& contour : mContours) {
    const OutlineNode* node = contour.head;
    if (node != nullptr) {
      do {
        // A bridge or unknown kind stops the record with kFailed after part of it is written, so
        // an outline has to be written before its holes are merged.
        if (node->kind < kOutlineNodeStart || node->kind > kOutlineNodeCubic) return kFailed;
        stream.WriteSizedInt(7, static_cast<std::uint32_t>(node->kind));
        // Only the control points a kind uses are written: none for a start or line, one for a
        // quad, two for a cubic. Read must skip the same ones.
        if (node->kind >= kOutlineNodeQuad) writePoint(stream, node->control1);
        if (node->kind == kOutlineNodeCubic) writePoint(stream, node->control2);
        writePoint(stream, node->end);
        node = node->next;
      } while (node != contour.head);
    }
    // An empty contour is just this mark, so the number of marks still equals the count at the
    // front. Outer or hole is not stored; Read derives it through Finish.
    stream.WriteSizedInt(7, kOutlineContourEnd);
  }
  return stream.status();
}

ResultCode OutlineContourSet::Read(BinaryStreamReader& stream) {
  Clear();
  std::int32_t count = 0;
  Vector2 advance;
  bool flag = false;
  stream.ReadInt32(&count);
  readPoint(stream, &advance);
  stream.ReadBool(&flag);
  if (stream.status() != kOk) return kReadFailed;
  // Every contour takes at least its end byte.
  if (count < 0 || count > kOutlineMaxContours || count > stream.Remaining() || !pointValid(advance)) {
    stream.markFailed();
    return kReadFailed;
  }
  Allocate(count);
  mAdvance = advance;
  mOrientationFlag = flag;

  for (std::int32_t i = 0; i < count; ++i) {
    for (;;) {
      std::uint32_t kind = 0;
      if (stream.ReadSizedInt(7, &kind) != kOk) break;
      // Anything outside the node kinds ends the contour, as kOutlineContourEnd does.
      if (kind < static_cast<std::uint32_t>(kOutlineNodeStart) ||
          kind > static_cast<std::uint32_t>(kOutlineNodeCubic)) {
        break;
      }
      Vector2 c1;
      Vector2 c2;
      Vector2 end;
      if (kind >= static_cast<std::uint32_t>(kOutlineNodeQuad) && !readPoint(stream, &c1)) break;
      if (kind == static_cast<std::uint32_t>(kOutlineNodeCubic) && !readPoint(stream, &c2)) break;
      if (!readPoint(stream, &end)) break;
      if (!pointValid(c1) || !pointValid(c2) || !pointValid(end)) {
        Clear();
        stream.markFailed();
        return kReadFailed;
      }
      // Replays the nodes through the drawing methods, so linking, near duplicates and the node
      // limit are handled as for a glyph.
      switch (kind) {
        case kOutlineNodeStart: MoveTo(end); break;
        case kOutlineNodeLine: LineTo(end); break;
        case kOutlineNodeQuad: QuadTo(c1, end); break;
        default: CubicTo(c1, c2, end); break;
      }
      if (mNodesExhausted) {
        Clear();
        stream.markFailed();
        return kReadFailed;
      }
    }
    if (stream.status() != kOk) break;
  }
  // Runs after a failed read as well, so the contours read up to then are classified; the returned
  // status tells the two cases apart.
  Finish();
  return stream.status();
}

// ---- Fonts ----------------------------------------------------------------------

ResultCode FontOutline::CreateFont(const char* face, int style, int pixelHeight) {
  // The old font is released first, so any failure below leaves the holder without a font, with
  // height 0 and the orientation unknown.
  mFont.reset();
  mOrientation = kOrientationUnknown;
  mHeight = 0;
  if (pixelHeight < 1 || pixelHeight > platform::kMaxFontPixelHeight) return kFailed;
  platform::LogicalFont description;
  // As in a Windows logical font, a negative height asks for the height of the characters, not of
  // the cell.
  description.height = -pixelHeight;
  description.weight = platform::kFontWeightNormal;
  description.outPrecision = platform::kOutTrueTypePrecision;
  description.clipPrecision = platform::kClipDefaultPrecision;
  description.quality = platform::kProofQuality;
  description.pitchAndFamily = 54;
  if (face != nullptr) {
    // The face field holds 31 characters; a longer name would name another face.
    const std::size_t length = strnlen(face, platform::kFaceNameCapacity);
    if (length >= static_cast<std::size_t>(platform::kFaceNameCapacity)) return kFailed;
    std::memcpy(description.faceName, face, length);
  }
  // Style 1 is italic, 2 bold and 3 both; other values give the plain face.
  if (style == 2 || style == 3) description.weight = platform::kFontWeightBold;
  if (style == 1 || style == 3) description.italic = 1;
  mFont = platform::CurrentFontService().CreateFontIndirect(description);
  if (mFont == nullptr) return kFailed;
  mHeight = pixelHeight;
  return kOk;
}

void FontOutline::DeleteFont() {
  mFont.reset();
  mOrientation = kOrientationUnknown;
  mHeight = 0;
}

std::int32_t FontOutline::DetectOrientation(platform::Font& font) {
  // The code of the letter I, which has no hole, so its first contour is an outer one and its
  // direction shows how the font draws outer contours.
  constexpr std::uint8_t kLetterI = 73;
  platform::GlyphMetrics metrics;
  // Without a buffer the call only reports the size; the second call fetches the data.
  const std::int64_t size = font.GetGlyphOutline(kLetterI, &metrics, nullptr, 0);
  if (size <= 0 || size > std::int64_t{1} << 24) return kOrientationUnknown;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size) + 32);
  const std::int64_t got = font.GetGlyphOutline(kLetterI, &metrics, buffer.data(),
                                                static_cast<std::uint32_t>(size));
  if (got <= 0) return kOrientationUnknown;
  // Carries the metrics the conversion needs. Only the signed area is used afterwards, so the
  // kinds set under the probe's own orientation do not matter.
  FontOutline probe;
  probe.mGlyphMetrics = metrics;
  OutlineContourSet set;
  if (ConvertGlyphOutline(probe, static_cast<std::uint32_t>(got), buffer.data(), 1.0f, &set) != kOk) {
    return kOrientationUnknown;
  }
  for (std::int32_t i = 0; i < set.contourCount(); ++i) {
    if (set.contour(i).head == nullptr) continue;
    return OutlineContourSet::signedArea(set.contour(i)) >= 0.0 ? kOrientationCounterClockwise
                                                                : kOrientationClockwise;
  }
  return kOrientationUnknown;
}

void FontOutline::GetGlyph(std::uint8_t character, float scale, OutlineContourSet* out) {
  out->Clear();
  if (mFont == nullptr) return;
  // Detected at the first glyph and kept for the font; while it stays unknown, the next glyph
  // tries again.
  if (mOrientation == kOrientationUnknown) mOrientation = DetectOrientation(*mFont);
  platform::GlyphMetrics metrics;
  const std::int64_t size = mFont->GetGlyphOutline(character, &metrics, nullptr, 0);
  if (size < 0 || size > std::int64_t{1} << 24) return;
  mGlyphMetrics = metrics;
  // A glyph without an outline, such as a space, still moves the text on, so only the advance is
  // set.
  if (size == 0) {
    out->setAdvance({metrics.cellIncX * scale, metrics.cellIncY * scale});
    return;
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size) + 32);
  const std::int64_t got =
      mFont->GetGlyphOutline(character, &metrics, buffer.data(), static_cast<std::uint32_t>(size));
  if (got <= 0) return;
  // Stored before the conversion, which takes the advance from the holder's metrics.
  mGlyphMetrics = metrics;
  (void)ConvertGlyphOutline(*this, static_cast<std::uint32_t>(got), buffer.data(), scale, out);
}

ResultCode ConvertGlyphOutline(const FontOutline& holder, std::uint32_t size,
                               const std::uint8_t* buffer, float scale, OutlineContourSet* out) {
  out->Clear();
  if (buffer == nullptr && size != 0) return kReadFailed;
  if (!std::isfinite(scale)) return kReadFailed;

  // Count the polygons; a tail shorter than a header is not a polygon.
  std::int32_t polygons = 0;
  // A first pass, since MoveTo needs the contours allocated beforehand. Each length must cover its
  // header and fit the remaining bytes, so the offset moves on and the unsigned difference cannot
  // wrap.
  for (std::uint32_t offset = 0; size - offset >= platform::kPolygonHeaderBytes;) {
    const std::uint32_t cb = loadU32(buffer + offset);
    if (cb < platform::kPolygonHeaderBytes || cb > size - offset || polygons >= kOutlineMaxContours) {
      return kReadFailed;
    }
    ++polygons;
    offset += cb;
  }
  out->Allocate(polygons);
  out->setOrientationFlag(holder.orientation() == kOrientationCounterClockwise);

  bool valid = true;
  auto pointAt = [&](const std::uint8_t* p) {
    // Coordinates are signed 16.16 fixed-point numbers: a raw 98304 is 1.5, and with scale 2 it
    // becomes 3. A point out of range clears valid, which the loops below test.
    const double x = static_cast<std::int32_t>(loadU32(p)) / 65536.0 * scale;
    const double y = static_cast<std::int32_t>(loadU32(p + 4)) / 65536.0 * scale;
    const Vector2 point(static_cast<float>(x), static_cast<float>(y));
    if (!pointValid(point)) valid = false;
    return point;
  };

  std::uint32_t offset = 0;
  for (std::int32_t polygon = 0; polygon < polygons && valid; ++polygon) {
    const std::uint8_t* header = buffer + offset;
    const std::uint32_t cb = loadU32(header);
    out->MoveTo(pointAt(header + 8));
    std::uint32_t pos = static_cast<std::uint32_t>(platform::kPolygonHeaderBytes);
    while (pos < cb && valid) {
      if (cb - pos < platform::kCurveHeaderBytes) {
        valid = false;
        break;
      }
      const std::uint16_t type = loadU16(header + pos);
      const std::uint32_t points = loadU16(header + pos + 2);
      const std::uint32_t bytes =
          static_cast<std::uint32_t>(platform::kCurveHeaderBytes + points * platform::kOutlinePointBytes);
      // Checked before any point is read, so the reads stay inside the polygon's own bytes.
      if (points == 0 || bytes > cb - pos) {
        valid = false;
        break;
      }
      const std::uint8_t* p = header + pos + platform::kCurveHeaderBytes;
      auto point = [&](std::uint32_t i) { return pointAt(p + i * platform::kOutlinePointBytes); };
      if (type == platform::kCurveLine) {
        for (std::uint32_t i = 0; i < points; ++i) out->LineTo(point(i));
      } else if (type == platform::kCurveQuadSpline) {
        if (points < 2) {
          valid = false;
          break;
        }
        // Between two control points lies the implied on-curve midpoint.
        Vector2 control = point(0);
        // Three points P0, P1, P2 give two curves: control P0 ending midway between P0 and P1,
        // then control P1 ending at P2.
        Vector2 next = point(1);
        for (std::uint32_t i = 2; i < points; ++i) {
          out->QuadTo(control, midpoint(control, next));
          control = next;
          next = point(i);
        }
        out->QuadTo(control, next);
      } else if (type == platform::kCurveCubicSpline) {
        if (points < 3) {
          valid = false;
          break;
        }
        // Points come in threes, two controls and an end, so 6 points give two curves.
        for (std::uint32_t i = 0; i + 3 <= points; i += 3) {
          out->CubicTo(point(i), point(i + 1), point(i + 2));
        }
      } else {
        valid = false;
        break;
      }
      pos += bytes;
    }
    offset += cb;
  }
  // A bad record or too many nodes empties the set, so callers never see half a glyph.
  if (!valid || out->nodesExhausted()) {
    out->Clear();
    return kReadFailed;
  }
  const platform::GlyphMetrics& metrics = holder.glyphMetrics();
  out->setAdvance({metrics.cellIncX * scale, metrics.cellIncY * scale});
  if (!pointValid(out->advance())) {
    out->Clear();
    return kReadFailed;
  }
  // Comes last, because the direction of a contour is known only once its points are in place.
  out->Finish();
  return kOk;
}

}  // namespace kestrane
