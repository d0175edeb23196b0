/*
 * Checks the helper drawing functions mostly by what they send to a renderer. A RecordingRenderer
 * keeps each call with its arguments; primitives() turns that list into groups of vertices, and
 * expectBalanced() checks that matrix and Begin/End calls pair up. The tests then compare counts,
 * positions and call order, so they need no GL context. The last test draws through
 * ImageGlRenderer instead and reads real pixels back, which also covers how depth and matrices
 * work together.
 */
#include "render/HelperGeometry.h"

#include "render/ImageGlRenderer.h"
#include "render/RecordingRenderer.h"
#include "render/TextRasterizer.h"
#include "tests/render/GlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kestrane {
namespace {

// One Begin group: begin holds the full call name, such as "BeginLines", so a test can tell the
// kind of primitive.
struct Primitive {
  std::string begin;
  std::vector<Vector3> vertices;
};

// The Begin ... End groups of a recording, with their vertices.
std::vector<Primitive> primitives(const RecordingRenderer& r) {
  std::vector<Primitive> out;
  for (const RecordedCall& call : r.calls()) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that takes every kind of Begin.
    if (call.name.rfind("Begin", 0) == 0) {
      out.push_back({call.name, {}});
    } else if (call.name == "Vertex" && !out.empty()) {
      // Vertices that come before the first Begin are skipped. The group stays current after its
      // End, so pair this with expectBalanced where stray vertices matter.
      EXPECT_EQ(call.arguments.size(), 3u) << "vertices by value";
      out.back().vertices.emplace_back(static_cast<float>(call.arguments[0]), static_cast<float>(call.arguments[1]),
                                       static_cast<float>(call.arguments[2]));
    }
  }
  return out;
}

// Matrix pushes and pops balance, and every Begin has its End.
void expectBalanced(const RecordingRenderer& r) {
  int depth = 0;
  int open = 0;
  for (const RecordedCall& call : r.calls()) {
    if (call.name == "PushMatrix") ++depth;
    if (call.name == "PopMatrix") --depth;
    if (call.name.rfind("Begin", 0) == 0) ++open;
    if (call.name == "End") --open;
    // Checked after every call, not just at the end: a pop before its push would still sum to
    // zero. The upper limit of 1 on open also rules out nested Begins.
    EXPECT_GE(depth, 0);
    EXPECT_GE(open, 0);
    EXPECT_LE(open, 1);
  }
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(open, 0);
}

TEST(HelperGeometryTest, OverlayDepthOfEachLayer) {
  // Layer 0 lies near the far end of the depth range and 1 to 3 step towards the near end at -1.
  // Numbers outside 0 to 3, negative ones included, land on -1.
  const std::pair<int, float> rows[] = {{0, 0.9995f}, {1, -0.998f}, {2, -0.999f}, {3, -0.9995f},
                                        {4, -1.0f},   {7, -1.0f},   {-1, -1.0f}};
  for (const auto& [layer, depth] : rows) EXPECT_FLOAT_EQ(OverlayDepth(layer), depth) << layer;
}

TEST(HelperGeometryTest, CircleSegmentsAreWholeQuarters) {
  // Each row is segments asked for and vertices drawn, two per segment. 50 is cut to 48, or 12 per
  // quarter, giving 96 vertices; anything below 4, even -7, becomes 4 segments and 8 vertices.
  const std::pair<int, std::size_t> rows[] = {{48, 96}, {50, 96}, {3, 8}, {2, 8}, {0, 8}, {-7, 8}, {8, 16}};
  for (const auto& [segments, vertices] : rows) {
    RecordingRenderer r;
    DrawCircle(r, 2.0f, segments);
    const std::vector<Primitive> drawn = primitives(r);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].begin, "BeginLines");
    ASSERT_EQ(drawn[0].vertices.size(), vertices) << segments;
    for (const Vector3& v : drawn[0].vertices) {
      EXPECT_NEAR(std::hypot(v.x, v.y), 2.0f, 1e-5f);
      EXPECT_EQ(v.z, 0.0f);
    }
    // A closed outline: every vertex ends two segments.
    for (const Vector3& v : drawn[0].vertices) {
      int seen = 0;
      // The count includes the vertex itself, so 2 means exactly one other segment end lies on the
      // same point. A gap would give 1.
      for (const Vector3& w : drawn[0].vertices) seen += v.IsNear(w, 1e-5f) ? 1 : 0;
      EXPECT_EQ(seen, 2);
    }
    expectBalanced(r);
  }
}

TEST(HelperGeometryTest, ArcSegmentsAndEnds) {
  struct Row {
    float a0, a1;
    int segments;
    std::size_t expected;
  };
  // A segment count of 0 asks for an automatic one. Half a turn gives 24, about 7.6 per radian, so
  // the 2 radians from 1 to -1 give 15. Tiny and zero sweeps still get one segment, and the huge
  // sweep stops at kArcMaxAutoSegments. An explicit count is used as it is.
  const Row rows[] = {{0.0f, kPi, 0, 24},   {0.0f, 0.01f, 0, 1}, {1.0f, -1.0f, 0, 15},
                      {0.0f, kPi, 5, 5},   {0.0f, 0.0f, 0, 1},  {0.0f, 1e30f, 0, kArcMaxAutoSegments},
                      {0.0f, 1e30f, 3, 3}};
  for (const Row& row : rows) {
    RecordingRenderer r;
    DrawArc(r, 3.0f, row.a0, row.a1, row.segments);
    const std::vector<Primitive> drawn = primitives(r);
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].vertices.size(), 2 * row.expected) << row.a1;
    // The end points are skipped for 1e30: neighbouring floats there lie much further apart than a
    // full turn, so the position on the circle means nothing.
    if (row.a1 < 10.0f) {
      EXPECT_NEAR(drawn[0].vertices.front().x, 3.0f * std::cos(row.a0), 1e-5f);
      EXPECT_NEAR(drawn[0].vertices.front().y, 3.0f * std::sin(row.a0), 1e-5f);
      EXPECT_NEAR(drawn[0].vertices.back().x, 3.0f * std::cos(row.a1), 1e-5f);
      EXPECT_NEAR(drawn[0].vertices.back().y, 3.0f * std::sin(row.a1), 1e-5f);
    }
  }
}

TEST(HelperGeometryTest, ArcRefusesNonFiniteAngles) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The pairs cover NaN, one infinite end and two infinite ends. Each is tried with an automatic
  // and an explicit count, since the explicit one needs no sweep to choose its segments.
  for (const auto& [a0, a1] : {std::pair{nan, 1.0f}, std::pair{0.0f, inf}, std::pair{-inf, inf}}) {
    RecordingRenderer r;
    DrawArc(r, 1.0f, a0, a1, 0);
    DrawArc(r, 1.0f, a0, a1, 12);
    EXPECT_TRUE(r.calls().empty());
  }
}

TEST(HelperGeometryTest, HelixRisesOneUnitInOneTurn) {
  RecordingRenderer r;
  DrawHelix(r, 1.0f, 0);
  DrawHelix(r, 1.0f, -2);
  EXPECT_TRUE(r.calls().empty());
  DrawHelix(r, 2.0f, 4);
  const std::vector<Primitive> drawn = primitives(r);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].begin, "BeginLineStrip");
  // Four segments need five points on a strip. Point 1 is a quarter turn on, at y = 2; point 2 is
  // half way up, at z = 0.5; point 4 is back above the start at z = 1.
  ASSERT_EQ(drawn[0].vertices.size(), 5u);
  EXPECT_NEAR(drawn[0].vertices[1].y, 2.0f, 1e-6f);
  EXPECT_FLOAT_EQ(drawn[0].vertices[2].z, 0.5f);
  EXPECT_NEAR(drawn[0].vertices[4].x, 2.0f, 1e-6f);
  EXPECT_FLOAT_EQ(drawn[0].vertices[4].z, 1.0f);
}

TEST(HelperGeometryTest, SelectionBoxOfTheUnitBox) {
  for (const bool highlighted : {false, true}) {
    RecordingRenderer r;
    // A width different from the 2 used for the box makes the restore visible. Clearing afterwards
    // leaves only the helper's own calls, so the indexes below start at its first one.
    r.SetLineWidth(3.0f);
    r.clearCalls();
    BoundingBox box;
    box.Set(0, 0, 0, 1, 1, 1);
    DrawSelectionBox(r, &box, highlighted);
    const std::vector<std::string> names = r.callNames();
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(names[0], "GetLineWidth");
    EXPECT_EQ(names[1], "SetLineWidth");
    EXPECT_EQ(r.calls()[1].arguments, std::vector<double>{2.0});
    EXPECT_EQ(names[2], "SetColor");
    const std::vector<double> color = highlighted ? std::vector<double>{1, 1, 0, 1} : std::vector<double>{1, 0.5, 0, 1};
    EXPECT_EQ(r.calls()[2].arguments, color);
    EXPECT_EQ(names.back(), "SetLineWidth");
    EXPECT_EQ(r.calls().back().arguments, std::vector<double>{3.0}) << "the width is restored";

    const std::vector<Primitive> drawn = primitives(r);
    ASSERT_EQ(drawn.size(), 1u);
    // Eight corners with three edges each give 24 lines of two vertices.
    ASSERT_EQ(drawn[0].vertices.size(), 48u) << "24 lines";
    for (std::size_t i = 0; i < 48; i += 2) {
      const Vector3& from = drawn[0].vertices[i];
      const Vector3& to = drawn[0].vertices[i + 1];
      for (int axis = 0; axis < 3; ++axis) {
        // The unit box is drawn 0.01 larger on each side, so every coordinate of a line's start is
        // either -0.01 or 1.01.
        EXPECT_TRUE(std::fabs(from[axis] + 0.01f) < 1e-6f || std::fabs(from[axis] - 1.01f) < 1e-6f)
            << "corner of the grown box";
      }
      const Vector3 d = to.minus(from);
      // A grown edge is 1.02 long and each line covers a fifth of it: 1.02 * 0.2 = 0.204.
      EXPECT_NEAR(d.length(), 0.204f, 1e-5f);
      // Along one edge, into the box.
      const Vector3 centre(0.5f, 0.5f, 0.5f);
      EXPECT_LT(to.minus(centre).length(), from.minus(centre).length());
    }
  }
}

TEST(HelperGeometryTest, SelectionBoxOfNothingDrawsNothing) {
  RecordingRenderer r;
  BoundingBox empty;
  DrawSelectionBox(r, &empty, true);
  DrawSelectionBox(r, nullptr, false);
  EXPECT_TRUE(r.calls().empty()) << "the line width is not even asked";
}

TEST(HelperGeometryTest, OverlayRectangleOnItsLayer) {
  struct Row {
    int layer;
    float fill;
    float outline;
  };
  // The outline lies 0.0001 nearer than the fill so that the fill cannot hide it: -0.998 becomes
  // -0.9981. Layer 5 is already at -1, the near limit, so both share that depth.
  const Row rows[] = {{1, -0.998f, -0.9981f}, {0, 0.9995f, 0.9994f}, {5, -1.0f, -1.0f}, {3, -0.9995f, -0.9996f}};
  for (const Row& row : rows) {
    RecordingRenderer r;
    DrawOverlayRectangle(r, -0.5f, -0.25f, 0.5f, 0.75f, row.layer, true, true, RgbaColor(1, 0, 0, 1),
                         RgbaColor(0, 0, 1, 0.5f));
    expectBalanced(r);
    const std::vector<std::string> names = r.callNames();
    // Both matrices are saved and replaced by the identity before anything is drawn, which makes
    // the corner arguments device coordinates.
    const std::vector<std::string> head(names.begin(), names.begin() + 6);
    EXPECT_EQ(head, (std::vector<std::string>{"SelectProjectionMatrix", "PushMatrix", "LoadIdentity",
                                              "SelectModelviewMatrix", "PushMatrix", "LoadIdentity"}));
    // The pops undo the pushes in reverse, each on its own stack, and the modelview matrix is left
    // selected for the caller.
    const std::vector<std::string> tail(names.end() - 4, names.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"PopMatrix", "SelectProjectionMatrix", "PopMatrix",
                                              "SelectModelviewMatrix"}));
    EXPECT_EQ(r.countOf("SetPolygonMode"), 1);
    const std::vector<Primitive> drawn = primitives(r);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].begin, "BeginTriangleFan");
    EXPECT_EQ(drawn[1].begin, "BeginLineLoop");
    for (const Vector3& v : drawn[0].vertices) EXPECT_FLOAT_EQ(v.z, row.fill) << row.layer;
    for (const Vector3& v : drawn[1].vertices) EXPECT_FLOAT_EQ(v.z, row.outline) << row.layer;
    // The third fan vertex is the corner opposite the first, so it carries the maximum x and y.
    EXPECT_FLOAT_EQ(drawn[0].vertices[2].x, 0.5f);
    EXPECT_FLOAT_EQ(drawn[0].vertices[2].y, 0.75f);
  }
}

TEST(HelperGeometryTest, TextBitmapNeedsBits) {
  RecordingRenderer r;
  // Neither a null bitmap nor a rasterizer that has not run yet may reach the renderer.
  DrawTextBitmap(r, nullptr, 0, 0, 0);
  TextRasterizer none;
  DrawTextBitmapOnLayer(r, &none, 0.1f, 0.2f, 2);
  EXPECT_TRUE(r.calls().empty());
  TextRasterizer text;
  ASSERT_EQ(text.Rasterize("Arial", 0, 10, "Hi"), kOk);
  DrawTextBitmapOnLayer(r, &text, 0.1f, 0.2f, 2);
  ASSERT_EQ(r.calls().size(), 1u);
  EXPECT_EQ(r.calls()[0].name, "DrawBitmap");
  const std::vector<double>& a = r.calls()[0].arguments;
  ASSERT_EQ(a.size(), 8u);
  EXPECT_EQ(a[0], text.width());
  EXPECT_EQ(a[1], text.height());
  EXPECT_EQ(a[2], 0.0);
  EXPECT_EQ(a[3], text.yOrigin());
  EXPECT_EQ(a[4], 1.0) << "the bits";
  EXPECT_FLOAT_EQ(static_cast<float>(a[5]), 0.1f);
  // The last argument is the depth of layer 2, the same value as in the layer table above.
  EXPECT_FLOAT_EQ(static_cast<float>(a[7]), -0.999f);
}

TEST(HelperGeometryTest, GizmosBalanceTheirMatricesAndPrimitives) {
  // One recorder serves all the helpers, so each clearCalls keeps the counts of one group out of
  // the next.
  RecordingRenderer r;
  DrawWireSphere(r, 1.5f);
  expectBalanced(r);
  EXPECT_EQ(r.countOf("BeginLines"), 7) << "seven circles";
  // Each circle has 48 segments of two vertices.
  EXPECT_EQ(r.countOf("Vertex"), 7 * 96);
  r.clearCalls();
  DrawWireCone(r, 1.0f, 2.0f, true);
  DrawWireCone(r, 1.0f, 2.0f, false);
  const std::vector<Primitive> cones = primitives(r);
  ASSERT_EQ(cones.size(), 4u);
  // Each cone records two groups, a base and its side lines, so 1 and 3 are the sides. With the
  // flag set there are 4 lines, without it 8.
  EXPECT_EQ(cones[1].vertices.size(), 8u);
  EXPECT_EQ(cones[3].vertices.size(), 16u);
  for (std::size_t i = 0; i < cones[3].vertices.size(); i += 2) {
    EXPECT_FLOAT_EQ(cones[3].vertices[i].z, 2.0f) << "from the apex";
    EXPECT_NEAR(std::hypot(cones[3].vertices[i + 1].x, cones[3].vertices[i + 1].y), 1.0f, 1e-6f);
  }
  r.clearCalls();
  DrawAxisTripod(r, 2.0f, 0.3f, true);
  expectBalanced(r);
  EXPECT_EQ(r.countOf("PushMatrix"), 3);
  EXPECT_EQ(r.countOf("BeginLineLoop"), 3) << "three arrow heads";
  r.clearCalls();
  DrawArrowHead(r, Vector3(1, 2, 3), Vector3(0, 0, 1), 0.5f, 1.0f);
  expectBalanced(r);
  ASSERT_EQ(r.countOf("Rotate"), 1);
  for (const RecordedCall& call : r.calls()) {
    if (call.name != "Rotate") continue;
    EXPECT_NEAR(call.arguments[0], 90.0, 1e-3) << "y turned onto z";
    // The axis of a turn from y to z is their cross product, which lies along x. Its sign is left
    // open.
    EXPECT_NEAR(std::fabs(call.arguments[1]), 1.0, 1e-5);
  }
  r.clearCalls();
  DrawWireCube(r, 2.0f);
  DrawWirePyramid(r, 2.0f);
  DrawSolidUnitCube(r);
  DrawAxisCross(r);
  expectBalanced(r);
  const std::vector<Primitive> solids = primitives(r);
  // The wire cube and pyramid make the first five groups, the solid cube two and the axis cross
  // one. A fan of 8 vertices has 6 triangles, or three faces, so two fans from opposite corners
  // cover the cube.
  ASSERT_EQ(solids.size(), 8u);
  EXPECT_EQ(solids[5].begin, "BeginTriangleFan");
  EXPECT_EQ(solids[5].vertices.size(), 8u);
  EXPECT_FLOAT_EQ(solids[5].vertices[0].x, 0.5f) << "the first fan is centred on (0.5, 0.5, 0.5)";
  EXPECT_FLOAT_EQ(solids[6].vertices[0].x, -0.5f);
  EXPECT_EQ(solids[7].vertices.size(), 6u);
}

// ---- On llvmpipe ------------------------------------------------------------------

TEST(HelperGeometryGlTest, OverlayRectangleAndCircleOnAnImageTarget) {
  KESTRANE_REQUIRE_GL();
  ImageGlRenderer r;
  ASSERT_EQ(r.Create(64, 64, nullptr, nullptr), kOk);
  r.SetClearColor(0.0f, 0.0f, 0.0f);
  r.Clear(nullptr, false);
  // A scene matrix that the overlay must not use.
  r.SelectProjectionMatrix();
  r.LoadIdentity();
  // If the overlay used this scale, its rectangle would shrink to a few pixels near the centre and
  // the red region below would fail.
  r.Scale(0.1f, 0.1f, 0.1f);
  r.SelectModelviewMatrix();
  r.LoadIdentity();
  // Device -0.5 to 0 maps to pixels 16 to 32 through (x + 1) * 32. The check below stays two
  // pixels inside that.
  DrawOverlayRectangle(r, -0.5f, -0.5f, 0.0f, 0.0f, 1, false, true, RgbaColor(), RgbaColor(1, 0, 0, 1));
  // Through the centres of pixel column 48.
  DrawOverlayLine(r, 0.515625f, -1.0f, 0.515625f, 1.0f, 2, RgbaColor(0, 1, 0, 1));
  // The overlay calls put the scaled projection back, so it must be reset before the circle or its
  // radius would be a tenth.
  r.SelectProjectionMatrix();
  r.LoadIdentity();
  r.SelectModelviewMatrix();
  r.SetColor(0.0f, 0.0f, 1.0f, 1.0f);
  DrawCircle(r, 0.75f, 48);
  r.EndFrame(true);
  const test::Image image = test::readImage(64, 64);
  EXPECT_TRUE(test::regionIs(image, 18, 18, 30, 30, 255, 0, 0)) << "the rectangle in device coordinates";
  EXPECT_TRUE(test::regionIs(image, 33, 33, 44, 44, 0, 0, 0));
  // The circle also passes this column, near row 14: 32 - sqrt(24 * 24 - 16.5 * 16.5). It is drawn
  // later but at depth 0, so the line on layer 2 must stay in front.
  EXPECT_TRUE(test::regionIs(image, 48, 10, 49, 20, 0, 255, 0)) << "the vertical line";
  // The circle crosses the y axis at 0.75: pixel row 56 from the bottom.
  int blue = 0;
  // Height 0.75 falls exactly on the border between rows 55 and 56, so a few rows are searched and
  // one blue pixel is enough.
  for (int y = 54; y <= 57; ++y) blue += image.at(32, y)[2] > 128 ? 1 : 0;
  EXPECT_GE(blue, 1);
  EXPECT_TRUE(test::regionIs(image, 30, 40, 34, 50, 0, 0, 0)) << "inside the ring";
}

}  // namespace
}  // namespace kestrane
