/*
 * Checks that a text shape turns its string into a mesh whose counts can be predicted from the
 * font outlines, and that setters and stored records keep the same limits. The mesh tests flatten
 * a glyph on their own and compare its point count with what the shape reports. The record tests
 * build bytes for a chosen stream version, read them into a fresh shape and look at the defaults,
 * the clamping or the refusal that results. The last ones send kept outlines through a writer and
 * back, inside the body or as a separate part, and expect the same mesh again.
 */
#include "scene/TextShape.h"

#include "core/BinaryStream.h"
#include "render/RecordingRenderer.h"
#include "scene/Camera.h"
#include "scene/FontOutline.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/StreamBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace kestrane {
namespace {

// Points of each contour of a character's glyph after flattening and
// bridging, as the mesh build makes them.
std::vector<int> contourPoints(std::uint8_t character, float tolerance = 13.0f) {
  // EXPECT is used here because the ASSERT macros return without a value and so cannot stand in a
  // function that returns a vector.
  FontOutline font;
  EXPECT_EQ(font.CreateFont(nullptr, 0, 2048), kOk);
  OutlineContourSet glyph;
  font.GetGlyph(character, 1.0f / 2048.0f, &glyph);
  // The glyph is still flattened after the font is gone, so the contour set must hold its own
  // points.
  font.DeleteFont();
  OutlineContourSet flat;
  // Glyph coordinates were scaled by 1/2048, so the tolerance has to be scaled alike: 13 font
  // units become about 0.0063.
  EXPECT_EQ(glyph.Flatten(&flat, tolerance / 2048.0f), kOk);
  flat.MergeHoles();
  std::vector<int> points;
  for (int c = 0; c < flat.contourCount(); ++c) {
    // A hole merged into its outer contour can leave an empty contour behind. Skipping those makes
    // the vector's size the number of contours that really carry points.
    if (flat.CountPoints(c) > 0) points.push_back(flat.CountPoints(c));
  }
  return points;
}

// The three counts are read through the property interface. The tests call no build step between a
// setter and these reads, so the shape has to bring its mesh up to date by itself.
int meshVertices(TextShape& shape) { return shape.GetInt(kPropertyShapeVertexCount, 0); }
int meshTriangles(TextShape& shape) { return shape.GetInt(kPropertyTriangleCount, 0); }
int meshQuads(TextShape& shape) { return shape.GetInt(kPropertyQuadCount, 0); }

TEST(TextShapeTest, QualityMapsToTheCurveTolerance) {
  TextShape shape;
  EXPECT_FLOAT_EQ(shape.GetFloat(kPropertyTextQuality, 0), 0.75f);
  struct Row {
    float quality;
    float tolerance;
    float readBack;
  };
  // The rows and the 0.75 default fit tolerance = 0.5 + 200 x (1 - quality) squared: 0.75 gives
  // 13, 1 gives 0.5 and 0 gives 200.5. A quality of 2 is as far from 1 as 0 is, so it also gives
  // 200.5 and reads back as 0.
  for (const Row& row : {Row{1.0f, 0.5f, 1.0f}, Row{0.0f, 200.5f, 0.0f}, Row{2.0f, 200.5f, 0.0f}}) {
    ASSERT_EQ(shape.SetFloat(kPropertyTextQuality, 0, row.quality), kOk);
    EXPECT_FLOAT_EQ(shape.curveTolerance(), row.tolerance) << row.quality;
    EXPECT_NEAR(shape.GetFloat(kPropertyTextQuality, 0), row.readBack, 1e-6f) << row.quality;
  }
}

TEST(TextShapeTest, TheLetterOIsOneContourFlatAndExtruded) {
  const std::vector<int> points = contourPoints('O');
  ASSERT_EQ(points.size(), 1u) << "the hole is bridged into the outer contour";
  // A simple polygon of k points splits into k - 2 triangles. With k = 20 the flat letter has 20
  // vertices and 18 triangles; extruded it has 40 vertices, 36 triangles for the two faces and 20
  // side quads, one for each contour edge.
  const int k = points[0];
  TextShape shape;
  ASSERT_EQ(shape.SetText("O"), kOk);
  EXPECT_EQ(meshVertices(shape), k);
  EXPECT_EQ(meshTriangles(shape), k - 2);
  EXPECT_EQ(meshQuads(shape), 0);
  const BoundingBox flat = shape.GetBounds();
  EXPECT_EQ(flat.min.z, 0.0f);
  EXPECT_EQ(flat.max.z, 0.0f);

  shape.SetExtruded(true);
  EXPECT_EQ(meshVertices(shape), 2 * k);
  EXPECT_EQ(meshTriangles(shape), 2 * (k - 2));
  EXPECT_EQ(meshQuads(shape), k);
  // The back face repeats the front face in the same order, so vertex j + k lies straight behind
  // vertex j, at the default extrusion depth of 0.5.
  for (int j = 0; j < k; ++j) {
    Vector3 front;
    Vector3 back;
    shape.GetVertexPosition(j, &front);
    shape.GetVertexPosition(j + k, &back);
    EXPECT_EQ(back.x, front.x);
    EXPECT_EQ(back.y, front.y);
    EXPECT_FLOAT_EQ(front.z - back.z, 0.5f);
  }
  // Every triangle corner was filled in.
  for (int t = 0; t < shape.triangleCount(); ++t) {
    // A negative index would mark a corner that the triangulation left unset.
    for (int c = 0; c < 3; ++c) EXPECT_GE(shape.triangles()[t].v[c], 0);
  }
}

TEST(TextShapeTest, SpacesAdvanceAndGlyphsFollowThePen) {
  FontOutline font;
  ASSERT_EQ(font.CreateFont(nullptr, 0, 2048), kOk);
  OutlineContourSet space;
  OutlineContourSet a;
  font.GetGlyph(' ', 1.0f / 2048.0f, &space);
  font.GetGlyph('A', 1.0f / 2048.0f, &a);
  font.DeleteFont();
  // Without a real advance, the comparison of the spaced text with the lone B would prove nothing
  // about the pen.
  ASSERT_GT(space.advance().x, 0.0f);

  TextShape lone;
  ASSERT_EQ(lone.SetText("B"), kOk);
  TextShape spaced;
  ASSERT_EQ(spaced.SetText(" B"), kOk);
  TextShape pair;
  ASSERT_EQ(pair.SetText("AB"), kOk);
  const int b = meshVertices(lone);
  ASSERT_GT(b, 0);
  EXPECT_EQ(meshVertices(spaced), b) << "a space adds no vertices";
  // Vertices are stored glyph by glyph in text order, so the A fills the first aCount places and
  // the B starts right after them.
  const int aCount = meshVertices(pair) - b;
  ASSERT_GT(aCount, 0);
  for (int i = 0; i < b; ++i) {
    Vector3 alone;
    Vector3 afterSpace;
    Vector3 afterA;
    lone.GetVertexPosition(i, &alone);
    spaced.GetVertexPosition(i, &afterSpace);
    pair.GetVertexPosition(aCount + i, &afterA);
    EXPECT_FLOAT_EQ(afterSpace.x, alone.x + space.advance().x);
    // The B moves by exactly the advance of the A, so no kerning enters the position.
    EXPECT_FLOAT_EQ(afterA.x, alone.x + a.advance().x);
    EXPECT_FLOAT_EQ(afterA.y, alone.y);
  }
}

TEST(TextShapeTest, ScreenSettersKeepTheirRanges) {
  TextShape shape;
  EXPECT_EQ(shape.screenDepth(), -0.99f);
  shape.SetFloat(kPropertyTextScreenDepth, 0, 0.5f);
  EXPECT_EQ(shape.screenDepth(), 0.5f);
  // A depth out of range or not a number is dropped and the old value stays, while layer and
  // alignment below are clamped to the nearest legal value.
  shape.SetFloat(kPropertyTextScreenDepth, 0, 1.5f);
  EXPECT_EQ(shape.screenDepth(), 0.5f) << "refused";
  shape.SetFloat(kPropertyTextScreenDepth, 0, std::nanf(""));
  EXPECT_EQ(shape.screenDepth(), 0.5f);
  // The layer owns the depth: setting it overwrites the 0.5 from before, with 0.99 for layer 1 and
  // -0.99 for layer 0. Code that needs its own depth must therefore set it after the layer.
  shape.SetInt(kPropertyTextLayer, 0, 1);
  EXPECT_EQ(shape.screenDepth(), 0.99f);
  shape.SetInt(kPropertyTextLayer, 0, -1);
  EXPECT_EQ(shape.layer(), 0);
  EXPECT_EQ(shape.screenDepth(), -0.99f);
  shape.SetInt(kPropertyTextAlignment, 0, 5);
  EXPECT_EQ(shape.alignment(), 2);
  shape.SetInt(kPropertyTextAlignment, 0, -3);
  EXPECT_EQ(shape.alignment(), 0);
  // Page-sized values beyond the caps answer -1 and keep the old value.
  EXPECT_EQ(shape.SetInt(kPropertyTextPointSize, 0, 1001), kFailed);
  EXPECT_EQ(shape.SetInt(kPropertyTextPointSize, 0, 0), kFailed);
  EXPECT_EQ(shape.pointSize(), 8);
  const std::string tooLong(TextShape::kMaxTextLength + 1, 'x');
  EXPECT_EQ(shape.SetText(tooLong.c_str()), kFailed);
  EXPECT_EQ(shape.textLength(), 0);
  EXPECT_FALSE(shape.IsPropertyWritable(kPropertyTextFace));
  EXPECT_FALSE(shape.IsPropertyWritable(kPropertyTextScreenMode));
  EXPECT_TRUE(shape.IsPropertyWritable(kPropertyTextLayer));
}

TEST(TextShapeTest, AFrozenShapeGivenTheSameTextIsRebuilt) {
  TextShape shape;
  ASSERT_EQ(shape.SetText("I"), kOk);
  const int built = meshVertices(shape);
  ASSERT_GT(built, 0);
  shape.SetFrozen(true);
  // The mesh is emptied while frozen so that a rebuild would show: the count stays 0 until SetText
  // lifts the freeze.
  shape.ClearMesh();
  EXPECT_EQ(meshVertices(shape), 0) << "frozen: nothing rebuilds";
  ASSERT_EQ(shape.SetText("I"), kOk);
  EXPECT_FALSE(shape.isFrozen());
  EXPECT_EQ(meshVertices(shape), built);
  // Unfrozen, the same text changes nothing.
  const int revision = shape.buildRevision();
  // The revision is compared as well as the count, because a needless rebuild would give the same
  // number of vertices.
  ASSERT_EQ(shape.SetText("I"), kOk);
  EXPECT_EQ(meshVertices(shape), built);
  EXPECT_EQ(shape.buildRevision(), revision);
}

TEST(TextShapeTest, AByteAbove127IsAskedForByItsValue) {
  // Where plain char is signed, this byte reads as -55. It has to be widened through an unsigned
  // type to reach the font as 201.
  const std::vector<int> points = contourPoints(0xC9);  // E acute in Windows-1252
  int total = 0;
  // The glyph may keep several separate contours, so the mesh is compared with the sum of their
  // points.
  for (int k : points) total += k;
  ASSERT_GT(total, 0);
  TextShape shape;
  ASSERT_EQ(shape.SetText("\xC9"), kOk);
  EXPECT_EQ(meshVertices(shape), total);
}

TEST(TextShapeTest, AScreenTextWithoutHolderAnchorsAtTheOrigin) {
  TextShape shape;
  shape.SetScreenMode(true);
  Vector3 anchor = shape.GetScreenAnchor();
  EXPECT_EQ(anchor.x, 0.0f);
  EXPECT_EQ(anchor.y, 0.0f);
  EXPECT_EQ(anchor.z, 0.0f);
  // Unanchored, the position is mapped from 0..1 to -1..1: x = 2 x 0.25 - 1 = -0.5 and y = 2 x 1 -
  // 1 = 1. The z comes from the screen depth, still at its default.
  shape.SetAnchored(false);
  shape.SetScreenPosition({0.25f, 1.0f});
  anchor = shape.GetScreenAnchor();
  EXPECT_FLOAT_EQ(anchor.x, -0.5f);
  EXPECT_FLOAT_EQ(anchor.y, 1.0f);
  EXPECT_FLOAT_EQ(anchor.z, -0.99f);
  EXPECT_FALSE(shape.IsGenerated());
  // No camera in the render context: nothing is drawn.
  ASSERT_EQ(shape.SetText("Hi"), kOk);
  // The raster exists before any drawing, so the missing DrawBitmap call below comes from the
  // missing camera and not from missing pixels.
  EXPECT_NE(shape.raster(), nullptr);
  RecordingRenderer renderer;
  RenderContext context;
  shape.DrawOutline(nullptr, context, renderer);
  EXPECT_EQ(renderer.countOf("DrawBitmap"), 0);
}

// --- records --------------------------------------------------------------------------------------

struct TextFields {
  std::string face;
  std::string text = "A";
  std::uint8_t switches = 0x02;  // anchored
  float tolerance = 13.0f;
  float depth = -0.99f;
  float extrusion = 0.5f;
  std::uint8_t layer = 0;
  std::uint8_t alignment = 0;
};

// A text record of the given stream version without vertices or faces.
test::Bytes textRecord(int major, int minor, int build, const TextFields& f) {
  // Folds the version into one number that can be compared: 1.5.113 becomes 1005113. This orders
  // correctly as long as minor and build stay below 1000.
  const long version = major * 1000000L + minor * 1000L + build;
  test::RecordBuilder record;
  if (version <= 1000823L) {
    record.U8(0x00);
    test::VertexDataPlan vertices;
    vertices.dataBit = false;
    test::AppendVertexData(&record, vertices);
    record.U8(1);
  } else {
    test::ShapeBodyPlan plan;
    plan.vertices.dataBit = false;
    plan.faces.present = false;
    test::AppendShapeBody(&record, plan);
  }
  record.Text(f.face).U8(0).I32(12).Text(f.text).U8(f.switches).F32(f.tolerance).F32(f.depth);
  // Fields carry no tags, so each must be present in exactly the versions that read it; one too
  // many or too few shifts everything after it.
  if (version > 1000823L) record.F32(f.extrusion);
  record.F32(0.25f).F32(0.75f);
  if (version > 1000834L) record.U8(f.layer).F32(1.0f).F32(0.0f).F32(0.0f).F32(1.0f);
  if (version > 1005112L) record.U8(f.alignment);
  // This closing byte tells whether outlines follow. It has to stay last, since a later test
  // switches it on through bytes.back().
  if (version > 1000823L) record.U8(0);
  return record.Build();
}

TEST(TextShapeTest, OlderRecordsTakeTheirDefaults) {
  TextFields fields;
  // The same fields serve all the blocks below, so changes made in one carry over into the next.
  fields.tolerance = 40.0f;
  fields.depth = 0.3f;
  {
    TextShape shape;
    test::VersionedReader reader(textRecord(1, 0, 823, fields), 1, 0, 823);
    ASSERT_EQ(shape.ReadBody(reader), kOk);
    // The record holds 40, but this version takes the fixed 13 instead.
    EXPECT_EQ(shape.curveTolerance(), 13.0f);
    EXPECT_TRUE(shape.creaseOn());
    EXPECT_FALSE(shape.isFrozen());
    EXPECT_EQ(shape.extrusionDepth(), 0.5f);
    EXPECT_EQ(shape.layer(), 1) << "a positive depth is the back layer";
    // The record brought no vertices, so these were built from its text.
    EXPECT_GT(meshVertices(shape), 0);
  }
  {
    TextShape shape;
    test::VersionedReader reader(textRecord(1, 0, 834, fields), 1, 0, 834);
    ASSERT_EQ(shape.ReadBody(reader), kOk);
    EXPECT_EQ(shape.curveTolerance(), 40.0f);
    EXPECT_EQ(shape.layer(), 1);
    // There is no layer byte yet, so the sign of the depth picks the layer, and the layer then
    // replaces the stored 0.3 by 0.99.
    EXPECT_EQ(shape.screenDepth(), 0.99f);
    fields.depth = -0.2f;
    TextShape front;
    test::VersionedReader again(textRecord(1, 0, 834, fields), 1, 0, 834);
    ASSERT_EQ(front.ReadBody(again), kOk);
    EXPECT_EQ(front.layer(), 0);
    EXPECT_EQ(front.screenDepth(), -0.99f);
  }
  {
    fields.alignment = 2;
    TextShape shape;
    test::VersionedReader reader(textRecord(1, 5, 112, fields), 1, 5, 112);
    ASSERT_EQ(shape.ReadBody(reader), kOk);
    // Build 112 has no alignment byte, so the 2 in the fields is never written and the default
    // stays.
    EXPECT_EQ(shape.alignment(), 0);
    EXPECT_FALSE(shape.scaleWithView());
    TextShape newer;
    test::VersionedReader next(textRecord(1, 5, 113, fields), 1, 5, 113);
    ASSERT_EQ(newer.ReadBody(next), kOk);
    EXPECT_EQ(newer.alignment(), 2);
    // Both records hold the same switches, so this difference comes from the version alone.
    EXPECT_TRUE(newer.scaleWithView());
  }
}

TEST(TextShapeTest, RecordValuesTakeTheSettersRules) {
  struct Case {
    const char* name;
    TextFields fields;
    ResultCode result;
  };
  TextFields lowTolerance;
  lowTolerance.tolerance = 0.1f;
  TextFields badExtrusion;
  badExtrusion.extrusion = std::nanf("");
  TextFields badDepth;
  badDepth.depth = INFINITY;
  TextFields ranges;
  ranges.layer = 2;
  ranges.alignment = 3;
  // A finite depth beyond the range does not fail the read, because the layer sets the depth
  // afterwards. An infinite one does fail it.
  ranges.depth = 1.5f;
  TextFields longText;
  longText.text = std::string(TextShape::kMaxTextLength + 1, 'x');
  const Case cases[] = {{"tolerance below 0.5", lowTolerance, kOk},
                        {"non-finite extrusion", badExtrusion, kReadFailed},
                        {"non-finite depth", badDepth, kReadFailed},
                        {"out-of-range layer and alignment", ranges, kOk},
                        {"text over the cap", longText, kReadFailed}};
  for (const Case& c : cases) {
    TextShape shape;
    test::VersionedReader reader(textRecord(4, 5, 0, c.fields), 4, 5, 0);
    EXPECT_EQ(shape.ReadBody(reader), c.result) << c.name;
  }
  // The loop above checks results only; these two records are read again to see which values they
  // left: 0.1 raised to 0.5, layer 2 lowered to 1, alignment 3 lowered to 2.
  TextShape low;
  test::VersionedReader r1(textRecord(4, 5, 0, lowTolerance), 4, 5, 0);
  ASSERT_EQ(low.ReadBody(r1), kOk);
  EXPECT_EQ(low.curveTolerance(), 0.5f);
  TextShape clamped;
  test::VersionedReader r2(textRecord(4, 5, 0, ranges), 4, 5, 0);
  ASSERT_EQ(clamped.ReadBody(r2), kOk);
  EXPECT_EQ(clamped.layer(), 1);
  EXPECT_EQ(clamped.screenDepth(), 0.99f);
  EXPECT_EQ(clamped.alignment(), 2);
}

TEST(TextShapeTest, OutlinesTravelInlineAndAsPartTwo) {
  TextShape source;
  ASSERT_EQ(source.SetText("Ob"), kOk);
  source.SetExtruded(true);
  // Outlines are kept only on request; with this set, the body includes them.
  source.SetKeepOutlines(true);
  const int vertices = meshVertices(source);
  ASSERT_GT(vertices, 0);

  BinaryStreamWriter writer;
  test::prepareWriter(&writer);
  ASSERT_EQ(source.WriteBody(writer), kOk);
  EXPECT_TRUE(source.outlinesWritten());
  TextShape inlineCopy;
  test::VersionedReader reader(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(inlineCopy.ReadBody(reader), kOk);
  EXPECT_EQ(inlineCopy.glyphCount(), 2);
  EXPECT_EQ(meshVertices(inlineCopy), vertices);

  // With a part 2 the body carries the flag and the part the outlines.
  source.setPartFlags(static_cast<std::uint8_t>(source.partFlags() | (1u << 2)));
  BinaryStreamWriter body;
  test::prepareWriter(&body);
  ASSERT_EQ(source.WriteBody(body), kOk);
  BinaryStreamWriter part;
  test::prepareWriter(&part);
  bool raw = false;
  ASSERT_EQ(source.WritePartData(part, 2, &raw), kOk);
  TextShape split;
  // The reader needs the flag before ReadBody, just as the writer had it, and the glyphs arrive
  // only with ReadPartData.
  split.setPartFlags(static_cast<std::uint8_t>(split.partFlags() | (1u << 2)));
  test::VersionedReader bodyReader(body.bytes(), 4, 5, 0);
  ASSERT_EQ(split.ReadBody(bodyReader), kOk);
  EXPECT_EQ(split.glyphCount(), 0);
  test::VersionedReader partReader(part.bytes(), 4, 5, 0);
  ASSERT_EQ(split.ReadPartData(partReader, 2), kOk);
  EXPECT_EQ(split.glyphCount(), 2);
  EXPECT_EQ(meshVertices(split), vertices);
}

TEST(TextShapeTest, AGlyphCountBeyondTheBytesLeftIsRefused) {
  TextFields fields;
  test::Bytes bytes = textRecord(4, 5, 0, fields);
  // Works because version 4.5.0 ends with the outline flag. The count of 1000 that follows has no
  // glyph bytes behind it, so it must be refused by comparing it with what is left in the stream.
  bytes.back() = 1;  // outlines follow
  test::RecordBuilder tail;
  tail.I32(1000);
  for (std::uint8_t b : tail.Build()) bytes.push_back(b);
  TextShape shape;
  test::VersionedReader reader(bytes, 4, 5, 0);
  EXPECT_EQ(shape.ReadBody(reader), kReadFailed);
  EXPECT_EQ(shape.glyphCount(), 0);
}

}  // namespace
}  // namespace kestrane
