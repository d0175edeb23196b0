/*
 * Tests glyph outlines from their source to their stored form. Contours are built by hand,
 * converted from native glyph bytes, read from records or taken from an installed font, then
 * classified, flattened into lines and merged with their holes. A contour is a ring of nodes
 * reached from its head, and a record without a head is free, so the helpers walk rings and count
 * the records in use. Order matters in the pipeline: Finish classifies contours before MergeHoles
 * joins them, and a merged set can no longer be written. Refused input is expected to leave the
 * set empty, except for a cut-off record, which keeps the contours already read.
 */
#include "scene/FontOutline.h"

#include "core/BinaryStream.h"
#include "tests/scene/NativeOutlineBuilder.h"
#include "tests/support/StreamBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace kestrane {
namespace {

using test::Bytes;
using test::NativeOutlineBuilder;
using test::RecordBuilder;
using Point = NativeOutlineBuilder::Point;

// The end points of a contour from its head.
std::vector<Vector2> endPoints(const OutlineContour& contour) {
  std::vector<Vector2> points;
  const OutlineNode* node = contour.head;
  if (node == nullptr) return points;
  // The nodes form a ring with no null at the end, so the walk stops when it is back at the head.
  // Testing after the step lets the head itself be visited.
  do {
    points.push_back(node->end);
    node = node->next;
  } while (node != contour.head);
  return points;
}

// Lists the node kinds in ring order: 1 is the start point, 2 a line, 3 a quadratic and 4 a cubic.
// MergeHoles adds kOutlineNodeBridge to these.
std::vector<int> kinds(const OutlineContour& contour) {
  std::vector<int> out;
  const OutlineNode* node = contour.head;
  if (node == nullptr) return out;
  do {
    out.push_back(node->kind);
    node = node->next;
  } while (node != contour.head);
  return out;
}

// Finish and MergeHoles empty records without shrinking the set, so contourCount alone would count
// freed ones too.
int usedContours(const OutlineContourSet& set) {
  int n = 0;
  for (int i = 0; i < set.contourCount(); ++i) n += set.contour(i).head != nullptr ? 1 : 0;
  return n;
}

// A square from (x0, y0) of side s, counter-clockwise when ccw (y up).
void addSquare(OutlineContourSet* set, float x0, float y0, float s, bool ccw) {
  // Three lines are enough, as the ring closes from the last corner to the first. A square
  // therefore counts as 4 points.
  set->MoveTo({x0, y0});
  if (ccw) {
    set->LineTo({x0 + s, y0});
    set->LineTo({x0 + s, y0 + s});
    set->LineTo({x0, y0 + s});
  } else {
    set->LineTo({x0, y0 + s});
    set->LineTo({x0 + s, y0 + s});
    set->LineTo({x0 + s, y0});
  }
}

// Gives a holder with just the two inputs the conversion tests vary: the orientation, which
// decides the flag of the set, and the cell increment, which becomes the advance after scaling.
FontOutline holderWith(std::int32_t orientation, std::int16_t cellIncX) {
  FontOutline holder;
  holder.setOrientation(orientation);
  platform::GlyphMetrics metrics;
  metrics.cellIncX = cellIncX;
  holder.setGlyphMetrics(metrics);
  return holder;
}

// ---- Building contours ------------------------------------------------------------

TEST(OutlineContourSetTest, PointsWithinAMillionthAreEqual) {
  OutlineContourSet set;
  ASSERT_EQ(set.Allocate(1), kOk);
  set.MoveTo({0, 0});
  set.LineTo({1, 0});
  // Both points differ from an existing one by less than 0.000001 in each coordinate, so neither
  // adds a node. The count of 3 below comes from (0, 0), (1, 0) and (1, 1).
  set.LineTo({1.0000005f, 0.0000005f});  // the tail again
  set.LineTo({0.0000009f, 0});           // the head again
  set.LineTo({1, 1});
  EXPECT_EQ(set.CountPoints(0), 3);
  set.QuadTo({1, 1}, {1, 1});  // end on the tail and on its control: nothing
  EXPECT_EQ(set.CountPoints(0), 3);
  // The first argument is the control point and the second the end. The end alone is not enough to
  // drop a curve; the control point has to coincide as well.
  set.QuadTo({5, 5}, {1, 1});  // a loop back to the tail still bends
  EXPECT_EQ(set.CountPoints(0), 4);
  // The same rule applies at the head: with both controls and the end on (0, 0) nothing is added,
  // but one control at (2, 2) is enough to keep the curve.
  set.CubicTo({0, 0}, {0, 0}, {0, 0});
  EXPECT_EQ(set.CountPoints(0), 4);
  set.CubicTo({0, 0}, {2, 2}, {0, 0});
  EXPECT_EQ(set.CountPoints(0), 5);
  // The ring is already closed while the contour is being built, before any call to Finish.
  EXPECT_EQ(set.contour(0).tail->next, set.contour(0).head);
}

TEST(OutlineContourSetTest, ExtraContoursWithoutAFreeRecordAreIgnored) {
  OutlineContourSet set;
  ASSERT_EQ(set.Allocate(1), kOk);
  set.setOrientationFlag(true);
  addSquare(&set, 0, 0, 1, true);
  // The only record is taken, so there is no current contour and the three segments that follow
  // have nowhere to go. They must not be appended to the square.
  set.MoveTo({5, 5});
  EXPECT_EQ(set.currentContour(), -1);
  set.LineTo({6, 5});
  set.QuadTo({7, 7}, {6, 6});
  set.CubicTo({1, 2}, {3, 4}, {5, 7});
  EXPECT_EQ(set.CountPoints(0), 4);
  set.Finish();
  EXPECT_EQ(set.contour(0).kind, kContourOuter);
  // An index outside the set counts as zero points instead of being an error.
  EXPECT_EQ(set.CountPoints(-1), 0);
  EXPECT_EQ(set.CountPoints(1), 0);
}

TEST(OutlineContourSetTest, FinishClassifiesByAreaAndDropsShortContours) {
  for (const bool flag : {true, false}) {
    OutlineContourSet set;
    ASSERT_EQ(set.Allocate(3), kOk);
    // The flag says which winding is the outer one. With true the counter-clockwise square is
    // outer and the clockwise one a hole; with false the two swap.
    set.setOrientationFlag(flag);
    addSquare(&set, 0, 0, 10, true);
    addSquare(&set, 2, 2, 3, false);
    set.MoveTo({20, 20});
    // One start and one line make two nodes, too few to enclose an area.
    set.LineTo({21, 20});
    set.Finish();
    EXPECT_EQ(set.contour(0).kind, flag ? kContourOuter : kContourHole);
    EXPECT_EQ(set.contour(1).kind, flag ? kContourHole : kContourOuter);
    EXPECT_EQ(set.contour(2).head, nullptr) << "two nodes are no contour";
    EXPECT_EQ(set.contour(2).kind, kContourUnclassified);
    // A freed record is free for the next contour.
    set.MoveTo({30, 30});
    EXPECT_EQ(set.currentContour(), 2);
  }
}

TEST(OutlineContourSetTest, AllocateRefusesCountsOutOfRange) {
  OutlineContourSet set;
  EXPECT_EQ(set.Allocate(-1), kFailed);
  // The limit itself is allowed, and one more is refused. The count still being 0 afterwards shows
  // that a refusal allocates nothing.
  EXPECT_EQ(set.Allocate(kOutlineMaxContours + 1), kFailed);
  EXPECT_EQ(set.contourCount(), 0);
  EXPECT_EQ(set.Allocate(kOutlineMaxContours), kOk);
  EXPECT_EQ(set.contourCount(), kOutlineMaxContours);
}

// ---- Native outlines ----------------------------------------------------------------

TEST(ConvertGlyphOutlineTest, LinesQuadraticAndCubicRecords) {
  const Bytes bytes = NativeOutlineBuilder()
                          .Polygon({0, 0})
                          .Lines({{100, 0}, {100, 100}})
                          // Two control points with the implied midpoint between them.
                          .QuadSpline({{80, 140}, {20, 140}, {0, 100}})
                          .Polygon({200, 0})
                          .Lines({{300, 0}})
                          // Two cubic segments in one record: both are kept.
                          .CubicSpline({{310, 30}, {310, 60}, {300, 90}, {280, 120}, {240, 120}, {200, 90}})
                          .Build();
  // With counter-clockwise as the outer direction the flag is set, and the first polygon, which
  // runs that way, has to come out as outer.
  const FontOutline holder = holderWith(kOrientationCounterClockwise, 350);
  OutlineContourSet set;
  ASSERT_EQ(ConvertGlyphOutline(holder, static_cast<std::uint32_t>(bytes.size()), bytes.data(), 0.5f, &set), kOk);
  ASSERT_EQ(set.contourCount(), 2);
  EXPECT_TRUE(set.orientationFlag());
  // The cell increment 350 times the scale 0.5; the scale applies to the advance as well as to the
  // points.
  EXPECT_FLOAT_EQ(set.advance().x, 175.0f);
  EXPECT_FLOAT_EQ(set.advance().y, 0.0f);

  const OutlineContour& first = set.contour(0);
  EXPECT_EQ(kinds(first), (std::vector<int>{1, 2, 2, 3, 3}));
  // Three steps from the head pass the start and two lines and reach the first quadratic.
  const OutlineNode* q1 = first.head->next->next->next;
  EXPECT_FLOAT_EQ(q1->control1.x, 40.0f);
  EXPECT_FLOAT_EQ(q1->control1.y, 70.0f);
  // The controls (80, 140) and (20, 140) have the midpoint (50, 140), which is (25, 70) after
  // scaling by 0.5. The first curve ends there and the second starts there.
  EXPECT_FLOAT_EQ(q1->end.x, 25.0f) << "midpoint of the two control points";
  EXPECT_FLOAT_EQ(q1->end.y, 70.0f);
  EXPECT_FLOAT_EQ(q1->next->control1.x, 10.0f);
  EXPECT_FLOAT_EQ(q1->next->end.x, 0.0f);
  EXPECT_FLOAT_EQ(q1->next->end.y, 50.0f);
  EXPECT_EQ(first.kind, kContourOuter);

  const OutlineContour& second = set.contour(1);
  // Six points make two triples of two controls and an end, hence two nodes of kind 4. The tail
  // holds the second triple, halved.
  EXPECT_EQ(kinds(second), (std::vector<int>{1, 2, 4, 4}));
  const OutlineNode* c2 = second.tail;
  EXPECT_FLOAT_EQ(c2->control1.x, 140.0f);
  EXPECT_FLOAT_EQ(c2->control2.x, 120.0f);
  EXPECT_FLOAT_EQ(c2->end.x, 100.0f);
  EXPECT_FLOAT_EQ(c2->end.y, 45.0f);
}

TEST(ConvertGlyphOutlineTest, ACubicRecordLeavesAPartialTripleOut) {
  // The first three of the four points form one cubic ending at (20, 20). The leftover (10, 30) is
  // skipped, and the line record after it must still be found at the right place.
  const Bytes bytes = NativeOutlineBuilder()
                          .Polygon({0, 0})
                          .CubicSpline({{10, 0}, {20, 10}, {20, 20}, {10, 30}})
                          .Lines({{0, 20}})
                          .Build();
  OutlineContourSet set;
  ASSERT_EQ(ConvertGlyphOutline(FontOutline(), static_cast<std::uint32_t>(bytes.size()), bytes.data(), 1.0f, &set), kOk);
  EXPECT_EQ(kinds(set.contour(0)), (std::vector<int>{1, 4, 2}));
}

TEST(ConvertGlyphOutlineTest, ABlankOutlineGivesNoContours) {
  OutlineContourSet set;
  // Zero bytes with a null pointer is a valid blank glyph, such as a space: no contours, but an
  // advance of 600 * 0.5 = 300.
  EXPECT_EQ(ConvertGlyphOutline(holderWith(0, 600), 0, nullptr, 0.5f, &set), kOk);
  EXPECT_EQ(set.contourCount(), 0);
  EXPECT_FLOAT_EQ(set.advance().x, 300.0f);
}

// One broken native outline. The bytes are built inside the test instead of being stored in the
// row, and scale matters only where the scaled result is what breaks.
struct MalformedRow {
  const char* name;
  std::function<Bytes()> build;
  float scale = 1.0f;
};

// GoogleTest finds this by argument type and prints the name in its messages instead of the raw
// bytes of the struct.
void PrintTo(const MalformedRow& row, std::ostream* os) { *os << row.name; }

class ConvertGlyphOutlineMalformedTest : public ::testing::TestWithParam<MalformedRow> {};

TEST_P(ConvertGlyphOutlineMalformedTest, IsRefusedBeforeFlattening) {
  const Bytes bytes = GetParam().build();
  OutlineContourSet set;
  EXPECT_EQ(ConvertGlyphOutline(holderWith(0, 100), static_cast<std::uint32_t>(bytes.size()), bytes.data(),
                                GetParam().scale, &set),
            kReadFailed);
  EXPECT_EQ(set.contourCount(), 0);
  // The holder has an increment of 100, so a zero advance shows that a refusal leaves the set
  // untouched or clears it again.
  EXPECT_FLOAT_EQ(set.advance().x, 0.0f);
}

// Each polygon is just a header with its start point, which makes the number of polygons the one
// thing that is excessive.
Bytes manyPolygons(int n) {
  NativeOutlineBuilder b;
  for (int i = 0; i < n; ++i) b.Polygon({0, 0});
  return b.Build();
}

// Each row breaks one rule of the native layout: polygon sizes smaller than the 16-byte header or
// larger than the buffer, records that overrun their polygon or are cut short, and point counts
// too small for the curve type. In the coordinate row 30000 by itself is not the problem; the
// scale 4 turns it into 120000. The row names become test names, so they must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Native, ConvertGlyphOutlineMalformedTest,
    ::testing::Values(
        MalformedRow{"polygon_size_below_header", [] { return NativeOutlineBuilder().Polygon({0, 0}).PolygonSize(8).Build(); }},
        MalformedRow{"polygon_size_zero", [] { return NativeOutlineBuilder().Polygon({0, 0}).PolygonSize(0).Build(); }},
        MalformedRow{"polygon_past_buffer",
                     [] { return NativeOutlineBuilder().Polygon({0, 0}).Lines({{1, 1}}).PolygonSize(64).Build(); }},
        MalformedRow{"record_past_polygon",
                     [] { return NativeOutlineBuilder().Polygon({0, 0}).RawCurve(1, 3, {{1, 1}}).Build(); }},
        MalformedRow{"record_header_cut", [] { return NativeOutlineBuilder().Polygon({0, 0}).RawBytes({1, 0}).Build(); }},
        MalformedRow{"record_without_points",
                     [] { return NativeOutlineBuilder().Polygon({0, 0}).RawCurve(1, 0, {}).Build(); }},
        MalformedRow{"quadratic_of_one_point",
                     [] { return NativeOutlineBuilder().Polygon({0, 0}).QuadSpline({{1, 1}}).Build(); }},
        MalformedRow{"cubic_of_two_points",
                     [] { return NativeOutlineBuilder().Polygon({0, 0}).CubicSpline({{1, 1}, {2, 2}}).Build(); }},
        MalformedRow{"unknown_record_type",
                     [] { return NativeOutlineBuilder().Polygon({0, 0}).RawCurve(7, 1, {{1, 1}}).Build(); }},
        MalformedRow{"coordinate_out_of_range",
                     [] { return NativeOutlineBuilder().Polygon({0, 0}).Lines({{30000, 0}, {0, 1}}).Build(); },
                     4.0f},
        MalformedRow{"non_finite_scale",
                     [] { return NativeOutlineBuilder().Polygon({0, 0}).Lines({{1, 0}, {0, 1}}).Build(); },
                     std::numeric_limits<float>::infinity()},
        MalformedRow{"too_many_polygons", [] { return manyPolygons(kOutlineMaxContours + 1); }}),
    [](const ::testing::TestParamInfo<MalformedRow>& info) { return std::string(info.param.name); });

TEST(ConvertGlyphOutlineTest, ATailShorterThanAHeaderIsIgnored) {
  Bytes bytes = NativeOutlineBuilder().Polygon({0, 0}).Lines({{1, 0}, {1, 1}}).Build();
  // A polygon header takes 16 bytes, so 15 extra bytes cannot hold one. They are skipped as
  // padding, where a full header with bad contents would be refused.
  bytes.insert(bytes.end(), 15, 0xEE);
  OutlineContourSet set;
  ASSERT_EQ(ConvertGlyphOutline(FontOutline(), static_cast<std::uint32_t>(bytes.size()), bytes.data(), 1.0f, &set), kOk);
  EXPECT_EQ(set.contourCount(), 1);
  EXPECT_EQ(set.CountPoints(0), 3);
}

// ---- Flattening ---------------------------------------------------------------------

OutlineContourSet quadraticArch(float height) {
  OutlineContourSet set;
  // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
  // function that returns something.
  EXPECT_EQ(set.Allocate(1), kOk);
  set.MoveTo({0, 0});
  set.QuadTo({50, height}, {100, 0});
  // The third node brings the contour up to the size Finish keeps, and its end at y = -10 lies off
  // the curve, so the tests can tell it from the split points.
  set.LineTo({50, -10});
  set.Finish();
  return set;
}

TEST(OutlineContourSetTest, FlattenedPointsLieOnTheCurve) {
  const OutlineContourSet source = quadraticArch(100);
  OutlineContourSet flat;
  ASSERT_EQ(source.Flatten(&flat, 0.25f), kOk);
  EXPECT_EQ(flat.contour(0).kind, source.contour(0).kind);
  const std::vector<Vector2> points = endPoints(flat.contour(0));
  ASSERT_GT(points.size(), 8u);
  // B(t) = (100 t, 200 t (1 - t)): every split point lies on it.
  auto curveY = [](float x) { return 200.0f * (x / 100.0f) * (1.0f - x / 100.0f); };
  // Skips the start point and the last point, (50, -10), which belongs to the line and not to the
  // curve.
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    EXPECT_NEAR(points[i].y, curveY(points[i].x), 1e-3f) << i;
  }
  // The curve between two neighbours stays within the tolerance of their chord.
  for (std::size_t i = 0; i + 2 < points.size(); ++i) {
    // Since x grows linearly with t, the curve can be evaluated directly at an x between the two
    // neighbours. Seven inner positions are checked for each chord.
    const Vector2 a = points[i];
    const Vector2 b = points[i + 1];
    const float length = std::hypot(b.x - a.x, b.y - a.y);
    for (int k = 1; k < 8; ++k) {
      const float x = a.x + (b.x - a.x) * k / 8.0f;
      const float y = curveY(x);
      // The cross product of the chord and the offset, divided by the chord length, is the
      // distance from the line through a and b.
      const float distance = std::fabs((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x)) / length;
      EXPECT_LE(distance, 0.25f) << i;
    }
  }
  EXPECT_FLOAT_EQ(points.back().y, -10.0f);
}

TEST(OutlineContourSetTest, AToleranceNotAboveAMillionthCountsAsOne) {
  const OutlineContourSet source = quadraticArch(100);
  OutlineContourSet one;
  ASSERT_EQ(source.Flatten(&one, 1.0f), kOk);
  // 0.000001 itself still counts as too small, and NaN must take the same path although it fails
  // every ordered comparison.
  for (const float tolerance : {0.0f, -3.0f, 0.000001f, std::numeric_limits<float>::quiet_NaN()}) {
    OutlineContourSet flat;
    ASSERT_EQ(source.Flatten(&flat, tolerance), kOk);
    EXPECT_EQ(flat.CountPoints(0), one.CountPoints(0)) << tolerance;
  }
  OutlineContourSet fine;
  // Just above the limit the value is used as given, which shows as a finer split than with 1.
  ASSERT_EQ(source.Flatten(&fine, 0.0000011f), kOk);
  EXPECT_GT(fine.CountPoints(0), one.CountPoints(0));
}

TEST(OutlineContourSetTest, FlatteningStopsAtItsDepthLimit) {
  // Far beyond what the tolerance can reach: every curve stops at 2^16 pieces.
  OutlineContourSet source;
  ASSERT_EQ(source.Allocate(1), kOk);
  source.MoveTo({0, 0});
  source.CubicTo({-60000, 60000}, {60000, 60000}, {1, 0});
  source.LineTo({0.5f, -1});
  source.Finish();
  OutlineContourSet flat;
  ASSERT_EQ(source.Flatten(&flat, 0.0000011f), kOk);
  // The start point and the closing line add 2 to the pieces of the curve, of which halving to the
  // full depth gives at most 2^16 = 65536. The lower bound below rules out a curve that is hardly
  // split at all.
  EXPECT_LE(flat.CountPoints(0), 2 + (1 << kOutlineMaxFlattenDepth));
  EXPECT_GT(flat.CountPoints(0), 1000);
}

TEST(OutlineContourSetTest, FlattenRefusesWhatWouldPassTheNodeCap) {
  OutlineContourSet source;
  ASSERT_EQ(source.Allocate(1), kOk);
  source.MoveTo({0, 0});
  // Eight tall arches side by side. Each one alone is limited by the depth, up to 65536 pieces,
  // but eight of them can reach 524288, so the total needs its own limit.
  for (int i = 1; i <= 8; ++i) source.QuadTo({i * 1000.0f - 500.0f, 60000}, {i * 1000.0f, 0});
  source.Finish();
  OutlineContourSet flat;
  EXPECT_EQ(source.Flatten(&flat, 0.0000011f), kFailed);
  // A failed Flatten leaves no partial result in the target.
  EXPECT_EQ(flat.contourCount(), 0);
}

TEST(OutlineContourSetTest, FlattenRefusesNonFiniteCoordinates) {
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          kOutlineMaxCoordinate * 2.0f}) {
    OutlineContourSet source;
    ASSERT_EQ(source.Allocate(1), kOk);
    source.MoveTo({0, 0});
    source.LineTo({10, 0});
    // Only the control point is bad, so checking the end points alone would not notice it.
    // Building accepts the value and Flatten is what refuses it.
    source.QuadTo({bad, 5}, {0, 10});
    OutlineContourSet flat;
    EXPECT_EQ(source.Flatten(&flat, 0.5f), kFailed) << bad;
    EXPECT_EQ(flat.contourCount(), 0);
  }
}

TEST(OutlineContourSetTest, AClosedQuadraticIsFlattenedWithoutEndlessSplitting) {
  // Start and end on one point: the chord has no length.
  OutlineContourSet source;
  ASSERT_EQ(source.Allocate(1), kOk);
  source.MoveTo({0, 0});
  source.LineTo({10, 0});
  // The curve leaves (10, 0) towards (20, 20) and returns. With a chord of length 0, a distance
  // divided by that length would be undefined, so flatness has to be judged in another way and the
  // splitting must still end.
  source.QuadTo({20, 20}, {10, 0});
  OutlineContourSet flat;
  ASSERT_EQ(source.Flatten(&flat, 0.5f), kOk);
  EXPECT_LT(flat.CountPoints(0), 200);
}

// ---- Hole bridging ------------------------------------------------------------------

TEST(OutlineContourSetTest, AHoleIsBridgedIntoItsOuterContourAtTheNearestPoints) {
  OutlineContourSet set;
  ASSERT_EQ(set.Allocate(2), kOk);
  set.setOrientationFlag(true);
  addSquare(&set, 0, 0, 10, true);
  addSquare(&set, 6, 6, 2, false);
  set.Finish();
  const double outerArea = OutlineContourSet::signedArea(set.contour(0));
  const double holeArea = OutlineContourSet::signedArea(set.contour(1));
  set.MergeHoles();
  ASSERT_EQ(usedContours(set), 1);
  EXPECT_EQ(set.contour(1).kind, kContourUnclassified);
  const OutlineContour& merged = set.contour(0);
  // The bridge runs to the hole and back, so the two corners it joins each appear twice: 4 + 4
  // points plus 2 copies.
  EXPECT_EQ(set.CountPoints(0), 4 + 4 + 2);
  EXPECT_EQ(merged.tail->next, merged.head);
  // The hole winds the other way, so its area has the opposite sign and the sum is what remains.
  // The two passes along the bridge cancel and add nothing.
  EXPECT_DOUBLE_EQ(OutlineContourSet::signedArea(merged), outerArea + holeArea);
  // Outer (10, 10) and hole (8, 8) are the nearest pair.
  const std::vector<int> k = kinds(merged);
  const std::vector<Vector2> p = endPoints(merged);
  int bridges = 0;
  for (std::size_t i = 0; i < k.size(); ++i) {
    if (k[i] != kOutlineNodeBridge) continue;
    ++bridges;
    EXPECT_TRUE((p[i].x == 10 && p[i].y == 10) || (p[i].x == 8 && p[i].y == 8)) << p[i].x << "," << p[i].y;
  }
  // One bridge node leads to the hole and one back to the outer contour. The positions alone do
  // not prove this, as the loop would also pass with no bridge at all.
  EXPECT_EQ(bridges, 2);
}

TEST(OutlineContourSetTest, EachHoleJoinsTheOuterContourThatSurroundsIt) {
  OutlineContourSet set;
  ASSERT_EQ(set.Allocate(4), kOk);
  set.setOrientationFlag(true);
  addSquare(&set, 0, 0, 10, true);    // left outer
  addSquare(&set, 20, 0, 10, true);   // right outer
  // The hole of the right square comes first in the set, so pairing holes with outer contours by
  // position would join it to the left one.
  addSquare(&set, 22, 2, 2, false);   // hole of the right one, head (22, 2)
  addSquare(&set, 2, 2, 2, false);    // hole of the left one
  set.Finish();
  set.MergeHoles();
  EXPECT_EQ(usedContours(set), 2);
  EXPECT_EQ(set.CountPoints(0), 10);
  EXPECT_EQ(set.CountPoints(1), 10);
  for (int c = 0; c < 2; ++c) {
    for (const Vector2& p : endPoints(set.contour(c))) {
      // The left square and its hole lie at x up to 10, the right pair at 20 and above, so the x
      // of a point tells which pair it came from.
      EXPECT_EQ(p.x >= 20, c == 1) << "a point of the other glyph half joined contour " << c;
    }
  }
}

TEST(OutlineContourSetTest, AHoleWithoutOuterContourStays) {
  OutlineContourSet set;
  ASSERT_EQ(set.Allocate(1), kOk);
  set.setOrientationFlag(true);
  // Clockwise with the flag set makes this a hole, and there is no outer contour to take it.
  // Merging must leave its 4 points alone.
  addSquare(&set, 0, 0, 1, false);
  set.Finish();
  ASSERT_EQ(set.contour(0).kind, kContourHole);
  set.MergeHoles();
  EXPECT_EQ(set.CountPoints(0), 4);
}

// ---- Outline record -----------------------------------------------------------------

TEST(OutlineContourSetTest, RecordBytesOfEveryNodeKind) {
  OutlineContourSet set;
  ASSERT_EQ(set.Allocate(2), kOk);
  set.setAdvance({0.5f, 0.0f});
  set.setOrientationFlag(true);
  set.MoveTo({0, 0});
  set.LineTo({1, 0});
  set.QuadTo({1, 1}, {0, 1});
  // The set is written without a call to Finish, so the stored form does not depend on the
  // classification.
  set.CubicTo({-1, 1}, {-1, 0.5f}, {-0.5f, 0});
  BinaryStreamWriter writer;
  ASSERT_EQ(set.Write(writer), kOk);
  // The layout is the count, the advance, the orientation flag and then the nodes. A node is its
  // kind byte followed by its control points and its end, and 6 closes a contour. An empty contour
  // is just that closing byte, which keeps the number of contours equal to the count.
  const Bytes expected = RecordBuilder()
                             .I32(2)
                             .F32(0.5f)
                             .F32(0.0f)
                             .U8(1)  // orientation flag
                             .U8(1).F32(0).F32(0)
                             .U8(2).F32(1).F32(0)
                             .U8(3).F32(1).F32(1).F32(0).F32(1)
                             .U8(4).F32(-1).F32(1).F32(-1).F32(0.5f).F32(-0.5f).F32(0)
                             .U8(6)
                             .U8(6)  // the empty second contour
                             .Build();
  EXPECT_EQ(writer.bytes(), expected);

  MemoryStreamReader reader(expected.data(), expected.size());
  OutlineContourSet back;
  ASSERT_EQ(back.Read(reader), kOk);
  EXPECT_EQ(back.contourCount(), 2);
  EXPECT_TRUE(back.orientationFlag());
  EXPECT_FLOAT_EQ(back.advance().x, 0.5f);
  EXPECT_EQ(kinds(back.contour(0)), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_FLOAT_EQ(back.contour(0).tail->control2.y, 0.5f);
  // The class is not part of the record. Reading works it out again from the winding and the
  // stored flag.
  EXPECT_EQ(back.contour(0).kind, kContourOuter);
  EXPECT_EQ(back.contour(1).head, nullptr);
  // Nothing may be left over, since whatever follows in a stream would otherwise be read from the
  // wrong place.
  EXPECT_EQ(reader.Remaining(), 0);
}

TEST(OutlineContourSetTest, WritingABridgeNodeFails) {
  OutlineContourSet set;
  ASSERT_EQ(set.Allocate(2), kOk);
  set.setOrientationFlag(true);
  addSquare(&set, 0, 0, 10, true);
  addSquare(&set, 2, 2, 2, false);
  set.Finish();
  set.MergeHoles();
  BinaryStreamWriter writer;
  // The record has no form for a bridge node, so a set has to be written before its holes are
  // merged.
  EXPECT_EQ(set.Write(writer), kFailed);
}

struct RecordRow {
  const char* name;
  Bytes bytes;
  // A failed read may still leave contours behind, so the result and the contents are checked
  // separately.
  ResultCode expected;
  int contours;           // records after reading
  std::vector<int> nodes;  // CountPoints of each
};

void PrintTo(const RecordRow& row, std::ostream* os) { *os << row.name; }

class OutlineRecordReadTest : public ::testing::TestWithParam<RecordRow> {};

TEST_P(OutlineRecordReadTest, Reads) {
  const RecordRow& row = GetParam();
  MemoryStreamReader reader(row.bytes.data(), row.bytes.size());
  OutlineContourSet set;
  EXPECT_EQ(set.Read(reader), row.expected);
  ASSERT_EQ(set.contourCount(), row.contours);
  for (int i = 0; i < row.contours; ++i) EXPECT_EQ(set.CountPoints(i), row.nodes[static_cast<std::size_t>(i)]) << i;
}

// Starts a record with the given count, the advance (1, 0) and a cleared flag: 4 + 8 + 1 = 13
// bytes. The count is not tied to what follows, which lets rows state a wrong one.
RecordBuilder head(std::int32_t count) { return RecordBuilder().I32(count).F32(1).F32(0).U8(0); }

// Adds a start and two lines, 9 bytes each and 27 in all, without a closing byte, so the caller
// chooses how the contour ends. Different x values keep two triangles apart.
RecordBuilder triangle(RecordBuilder b, float x) {
  return b.U8(1).F32(x).F32(0).U8(2).F32(x + 1).F32(0).U8(2).F32(x).F32(1);
}

// Truncation and bad values differ. The cut at 60 bytes comes after 13 + 27 + 1 for the first
// contour and two nodes of the second, so the first keeps its 3 points and the second, too short,
// is dropped. A NaN or oversized coordinate discards everything, including the nodes read before
// it. The row beyond the cap supplies a byte for every contour, so the check of the count against
// the remaining bytes cannot be what refuses it.
INSTANTIATE_TEST_SUITE_P(
    Record, OutlineRecordReadTest,
    ::testing::Values(
        RecordRow{"empty_record", head(0).Build(), kOk, 0, {}},
        RecordRow{"kind_zero_ends_a_contour", triangle(head(2), 0).U8(0).U8(6).Build(), kOk, 2, {3, 0}},
        RecordRow{"kind_five_ends_a_contour", triangle(head(1), 0).U8(5).Build(), kOk, 1, {3}},
        RecordRow{"truncated_keeps_what_was_read", triangle(triangle(head(2), 0).U8(6), 5).Truncate(60).Build(),
                  kReadFailed, 2, {3, 0}},
        RecordRow{"truncated_head", head(1).Truncate(6).Build(), kReadFailed, 0, {}},
        RecordRow{"negative_count", head(-1).Build(), kReadFailed, 0, {}},
        RecordRow{"count_beyond_the_bytes", head(100).U8(6).Build(), kReadFailed, 0, {}},
        RecordRow{"count_beyond_the_cap", head(kOutlineMaxContours + 1).Raw(Bytes(kOutlineMaxContours + 1, 6)).Build(),
                  kReadFailed, 0, {}},
        RecordRow{"nan_coordinate",
                  triangle(head(1), 0).U8(2).U32(0x7FC00000).F32(0).U8(6).Build(), kReadFailed, 0, {}},
        RecordRow{"coordinate_out_of_range",
                  triangle(head(1), 0).U8(2).F32(1e9f).F32(0).U8(6).Build(), kReadFailed, 0, {}},
        RecordRow{"infinite_advance",
                  RecordBuilder().I32(0).U32(0x7F800000).F32(0).U8(0).Build(), kReadFailed, 0, {}},
        RecordRow{"more_starts_than_contours",
                  triangle(triangle(head(1), 0), 5).U8(6).Build(), kOk, 1, {3}},
        RecordRow{"two_node_contour_dropped",
                  head(1).U8(1).F32(0).F32(0).U8(2).F32(1).F32(0).U8(6).Build(), kOk, 1, {0}}),
    [](const ::testing::TestParamInfo<RecordRow>& info) { return std::string(info.param.name); });

TEST(OutlineContourSetTest, ARefusedRecordFailsTheStream) {
  const Bytes bytes = head(-5).Build();
  MemoryStreamReader reader(bytes.data(), bytes.size());
  OutlineContourSet set;
  EXPECT_EQ(set.Read(reader), kReadFailed);
  // The bytes have not run out, yet the stream itself is marked as failed, so a caller that checks
  // only the reader also notices the refusal.
  EXPECT_EQ(reader.status(), kReadFailed);
}

// ---- Fonts ----------------------------------------------------------------------

TEST(FontOutlineTest, AFaceNameLongerThanItsFieldIsRefused) {
  FontOutline font;
  // The field holds 32 characters including the terminator, so 31 is the longest name. A longer
  // one is refused and not shortened, and no font is created.
  EXPECT_EQ(font.CreateFont(std::string(32, 'A').c_str(), 0, 20), kFailed);
  EXPECT_EQ(font.font(), nullptr);
  EXPECT_EQ(font.CreateFont(std::string(31, 'A').c_str(), 0, 20), kOk) << "31 characters fit (a fallback face)";
  EXPECT_EQ(font.height(), 20);
}

TEST(FontOutlineTest, HeightsOutOfRangeAreRefused) {
  FontOutline font;
  // The smallest int is in the list because its negation does not fit in an int, so code that
  // takes the absolute value first would overflow.
  for (const int height : {0, -11, platform::kMaxFontPixelHeight + 1, std::numeric_limits<int>::min()}) {
    EXPECT_EQ(font.CreateFont("DejaVu Sans", 0, height), kFailed) << height;
  }
}

class DejaVuOutlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The height 2048 pairs with the scale 1/2048 used below, which gives glyph coordinates in
    // units of the font height.
    ASSERT_EQ(mFont.CreateFont("DejaVu Sans", 0, 2048), kOk);
    // Creating a font can succeed with a fallback face, so the family name is compared. Skipping
    // in SetUp also keeps the test body from running.
    if (mFont.font()->familyName() != "DejaVu Sans") GTEST_SKIP() << "DejaVu Sans is not installed";
  }
  FontOutline mFont;
};

TEST_F(DejaVuOutlineTest, TrueTypeOuterContoursRunClockwise) {
  EXPECT_EQ(FontOutline::DetectOrientation(*mFont.font()), kOrientationClockwise);
}

TEST_F(DejaVuOutlineTest, LetterOIsOneOuterContourAndOneHoleBridgedIntoOne) {
  OutlineContourSet glyph;
  mFont.GetGlyph('O', 1.0f / 2048.0f, &glyph);
  EXPECT_EQ(mFont.orientation(), kOrientationClockwise);
  ASSERT_EQ(usedContours(glyph), 2);
  std::vector<int> classes;
  for (int i = 0; i < glyph.contourCount(); ++i) classes.push_back(glyph.contour(i).kind);
  // The order of the contours inside the font is not assumed. Sorting leaves one outer contour and
  // one hole to compare.
  std::sort(classes.begin(), classes.end());
  EXPECT_EQ(classes, (std::vector<int>{kContourOuter, kContourHole}));
  EXPECT_GT(glyph.advance().x, 0.5f);
  EXPECT_LT(glyph.advance().x, 1.0f);

  OutlineContourSet flat;
  ASSERT_EQ(glyph.Flatten(&flat, 13.0f / 2048.0f), kOk);
  const int outer = flat.CountPoints(0);
  const int hole = flat.CountPoints(1);
  EXPECT_GT(outer, 8);
  EXPECT_GT(hole, 8);
  // Merging comes after flattening, so the nearest points are looked for among many short lines
  // instead of a few curve ends.
  flat.MergeHoles();
  ASSERT_EQ(usedContours(flat), 1);
  int merged = 0;
  // Which record survives depends on the order in the font, so the points of all records are added
  // up; freed ones count zero.
  for (int i = 0; i < flat.contourCount(); ++i) merged += flat.CountPoints(i);
  EXPECT_EQ(merged, outer + hole + 2);
}

TEST_F(DejaVuOutlineTest, LetterIIsOneRectangle) {
  OutlineContourSet glyph;
  mFont.GetGlyph('I', 1.0f, &glyph);
  ASSERT_EQ(glyph.contourCount(), 1);
  // Four nodes draw the rectangle: the start and three lines, with the fourth side closed by the
  // ring.
  EXPECT_EQ(kinds(glyph.contour(0)), (std::vector<int>{1, 2, 2, 2}));
  EXPECT_EQ(glyph.contour(0).kind, kContourOuter);
}

TEST_F(DejaVuOutlineTest, ASpaceHasOnlyItsAdvanceAndAnUnassignedByteNothing) {
  OutlineContourSet glyph;
  mFont.GetGlyph(' ', 0.5f, &glyph);
  EXPECT_EQ(glyph.contourCount(), 0);
  EXPECT_FLOAT_EQ(glyph.advance().x, mFont.glyphMetrics().cellIncX * 0.5f);
  EXPECT_GT(glyph.advance().x, 0.0f);
  // Windows-1252 assigns no character to 0x81. The same set is passed again, so the zero advance
  // also shows that the value left by the space is replaced.
  mFont.GetGlyph(0x81, 0.5f, &glyph);
  EXPECT_EQ(glyph.contourCount(), 0);
  EXPECT_FLOAT_EQ(glyph.advance().x, 0.0f);
}

TEST_F(DejaVuOutlineTest, WindowsBytesReachTheirGlyphs) {
  // 0x80 is the euro sign in Windows-1252, 0xE9 e with acute.
  for (const std::uint8_t byte : {std::uint8_t{0x80}, std::uint8_t{0xE9}}) {
    OutlineContourSet glyph;
    mFont.GetGlyph(byte, 1.0f / 2048.0f, &glyph);
    EXPECT_GE(usedContours(glyph), 1) << int(byte);
  }
}

TEST_F(DejaVuOutlineTest, GlyphRecordsRoundTrip) {
  OutlineContourSet glyph;
  mFont.GetGlyph('&', 1.0f / 2048.0f, &glyph);
  ASSERT_GE(usedContours(glyph), 1);
  BinaryStreamWriter writer;
  ASSERT_EQ(glyph.Write(writer), kOk);
  // The reader works on the writer's buffer, so the writer has to stay unchanged while it is being
  // read.
  MemoryStreamReader reader(writer.data(), static_cast<std::size_t>(writer.size()));
  OutlineContourSet back;
  ASSERT_EQ(back.Read(reader), kOk);
  ASSERT_EQ(back.contourCount(), glyph.contourCount());
  for (int i = 0; i < glyph.contourCount(); ++i) {
    EXPECT_EQ(kinds(back.contour(i)), kinds(glyph.contour(i)));
    // The classes are not stored, so equal values here mean that reading reaches the same verdict
    // from the points and the flag.
    EXPECT_EQ(back.contour(i).kind, glyph.contour(i).kind);
  }
}

}  // namespace
}  // namespace kestrane
