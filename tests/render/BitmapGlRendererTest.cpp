/*
 * Checks how the off-screen bitmap renderer limits clearing, painting and hit testing to the union
 * of its current and previous update rectangles. The fixture leaves a red 10 x 10 square on a blue
 * 40 x 30 target; the tests then read it back through OpenGL or paint it into a host surface in
 * memory. OpenGL rows count from the bottom and host rows from the top, so the square is rows 5 to
 * 14 in the first and 15 to 24 in the second.
 */
#include "render/BitmapGlRenderer.h"

#include "core/ResultCode.h"
#include "tests/render/GlTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

namespace kestrane {
namespace {

// A host surface of B, G, R, A pixels filled with one marker value.
struct HostSurface {
  HostSurface(int w, int h, std::uint8_t fill) : bytes(static_cast<std::size_t>(w) * h * 4, fill) {
    // Points into this object's own buffer, so a copied HostSurface would still refer to the
    // pixels of the original.
    surface.pixels = bytes.data();
    surface.width = w;
    surface.height = h;
    surface.stride = w * 4;
  }
  const std::uint8_t* at(int x, int y) const { return &bytes[(static_cast<std::size_t>(y) * surface.width + x) * 4]; }
  // Whether the top-down pixel holds the colour (B, G, R).
  bool is(int x, int y, int b, int g, int r) const {
    // Tolerates one step of rounding per channel and leaves alpha out of the comparison.
    const std::uint8_t* p = at(x, y);
    return std::abs(p[0] - b) <= 1 && std::abs(p[1] - g) <= 1 && std::abs(p[2] - r) <= 1;
  }
  std::vector<std::uint8_t> bytes;
  PixelSurface surface;
};

class BitmapGlRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KESTRANE_REQUIRE_GL();
    ASSERT_EQ(r.Create(40, 30, nullptr), kOk);
    // The whole target blue, then the next frame's update rectangle only.
    r.SetClearColor(0.0f, 0.0f, 1.0f);
    r.Clear(nullptr, false);
    r.SetUpdateRect(10, 19, 5, 14);  // bottom-up rows 5..14: top-down 15..24
    // The union includes the previous rectangle, which was the whole target before the first call.
    // Repeating the call makes both equal, and the union shrinks to the square.
    r.SetUpdateRect(10, 19, 5, 14);
    r.SetClearColor(1.0f, 0.0f, 0.0f);
    r.Clear(nullptr, false);
  }
  BitmapGlRenderer r;
};

TEST_F(BitmapGlRendererTest, ClearsOnlyTheUnionRectangle) {
  EXPECT_EQ(r.GetKind(), kRendererKindBitmap);
  const test::Image image = test::readImage(40, 30);
  EXPECT_TRUE(test::regionIs(image, 10, 5, 20, 15, 255, 0, 0));
  EXPECT_TRUE(test::regionIs(image, 0, 0, 40, 5, 0, 0, 255));
  EXPECT_TRUE(test::regionIs(image, 0, 15, 40, 30, 0, 0, 255));
  EXPECT_TRUE(test::regionIs(image, 20, 5, 40, 15, 0, 0, 255));
  GLint box[4];
  glGetIntegerv(GL_SCISSOR_BOX, box);
  EXPECT_EQ(box[0], 10);
  EXPECT_EQ(box[1], 5);
  EXPECT_EQ(box[2], 10);
  EXPECT_EQ(box[3], 10);
}

TEST_F(BitmapGlRendererTest, EmptyUnionClearsNothingAndClosesTheScissor) {
  // Columns 100 to 120 lie beyond the 40-pixel width, so the rectangle clips to nothing. After one
  // call the union would still hold the fixture's square; the second empties it.
  r.SetUpdateRect(100, 120, 0, 5);
  r.SetUpdateRect(100, 120, 0, 5);
  PixelRect rect;
  r.GetUpdateRect(&rect);
  ASSERT_TRUE(rect.isEmpty());
  r.SetClearColor(0.0f, 1.0f, 0.0f);
  r.Clear(nullptr, false);
  const test::Image image = test::readImage(40, 30);
  EXPECT_TRUE(test::regionIs(image, 10, 5, 20, 15, 255, 0, 0));
  GLint box[4];
  glGetIntegerv(GL_SCISSOR_BOX, box);
  EXPECT_EQ(box[2], 0);
  EXPECT_EQ(box[3], 0);
}

TEST_F(BitmapGlRendererTest, PaintCopiesTheUnionRegionOnlyAfterPresent) {
  // A painted red pixel has 0 in its blue byte, so finding the marker 7 there shows that the pixel
  // was not touched.
  HostSurface host(40, 30, 7);
  r.PaintToDC(&host.surface, {0, 0, 40, 30});
  EXPECT_EQ(host.at(12, 20)[0], 7) << "nothing before the frame is ready";
  r.EndFrame(true);
  EXPECT_TRUE(r.frameReady());
  r.PaintToDC(&host.surface, {0, 0, 40, 30});
  EXPECT_TRUE(host.is(10, 15, 0, 0, 255));
  EXPECT_TRUE(host.is(19, 24, 0, 0, 255));
  EXPECT_EQ(host.at(9, 15)[0], 7) << "outside the union region";
  EXPECT_EQ(host.at(10, 14)[0], 7);
  EXPECT_EQ(host.at(20, 24)[0], 7);
}

TEST_F(BitmapGlRendererTest, PaintStretchesByTheRectangleRatio) {
  r.EndFrame(true);
  HostSurface host(100, 80, 7);
  r.PaintToDC(&host.surface, {10, 10, 90, 70});  // twice the target
  // The union {10, 15, 20, 25} becomes {30, 40, 50, 60}.
  EXPECT_TRUE(host.is(30, 40, 0, 0, 255));
  EXPECT_TRUE(host.is(49, 59, 0, 0, 255));
  EXPECT_EQ(host.at(29, 40)[0], 7);
  EXPECT_EQ(host.at(30, 39)[0], 7);
  EXPECT_EQ(host.at(50, 59)[0], 7);
  EXPECT_EQ(host.at(49, 60)[0], 7);
}

TEST_F(BitmapGlRendererTest, PaintClipsToTheHostSurface) {
  r.EndFrame(true);
  HostSurface host(8, 8, 7);
  // The rectangle is 40 x 30, so nothing is scaled: left is -8 + 10 = 2 and top is -14 + 15 = 1.
  // The 8 x 8 surface cuts the rest off after (7, 7).
  r.PaintToDC(&host.surface, {-8, -14, 32, 16});  // the region lands at (2, 1) .. (12, 11)
  EXPECT_TRUE(host.is(2, 1, 0, 0, 255));
  EXPECT_TRUE(host.is(7, 7, 0, 0, 255));
  EXPECT_EQ(host.at(1, 1)[0], 7);
}

TEST_F(BitmapGlRendererTest, HitTestUsesTheUnionRectangle) {
  // Points are top-down, and the right and bottom edges are exclusive: 19 and 24 are inside, 20
  // and 25 outside.
  EXPECT_TRUE(r.HitTest(10, 15));
  EXPECT_TRUE(r.HitTest(19, 24));
  EXPECT_FALSE(r.HitTest(20, 24));
  EXPECT_FALSE(r.HitTest(10, 25));
  EXPECT_FALSE(r.HitTest(9, 20));
}

TEST_F(BitmapGlRendererTest, ResizeClearsTheReadyFrame) {
  r.EndFrame(true);
  EXPECT_EQ(r.Resize(40, 30), kNothingDone);
  EXPECT_TRUE(r.frameReady());
  EXPECT_EQ(r.Resize(50, 20), kOk);
  EXPECT_FALSE(r.frameReady());
  EXPECT_EQ(r.GetWidth(), 50);
  HostSurface host(50, 20, 7);
  r.PaintToDC(&host.surface, {0, 0, 50, 20});
  EXPECT_EQ(host.at(0, 0)[0], 7) << "nothing before the first Present after a resize";
  EXPECT_EQ(r.Resize(0, 0), kFailed);
  EXPECT_EQ(r.GetWidth(), 50) << "the old surface stays";
  r.SetClearColor(0.0f, 1.0f, 0.0f);
  // Fills all 50 x 20 pixels, so the fixture's small update rectangle no longer limits clears
  // after the resize.
  r.Clear(nullptr, false);
  const test::Image image = test::readImage(50, 20);
  EXPECT_TRUE(test::regionIs(image, 0, 0, 50, 20, 0, 255, 0));
  EXPECT_EQ(image.at(3, 3)[3], 0) << "the bitmap target clears with alpha 0";
}

}  // namespace
}  // namespace kestrane
