/*
 * Draws through an off-screen GL renderer and checks pixels, sizes, shared display lists and what
 * is left after a failed creation. Create leaves the new context current and readImage takes only
 * a size, so the order in which renderers are created and switched matters. The last test swaps
 * the platform's context service for one that fails on request and needs no GL.
 */
#include "render/ImageGlRenderer.h"

#include "core/ResultCode.h"
#include "tests/render/GlTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

namespace kestrane {
namespace {

void drawQuad(Renderer& r, float x0, float y0, float x1, float y1, const RgbaColor& color) {
  r.SetColor(color);
  r.BeginQuads();
  r.Vertex(x0, y0, 0.0f);
  r.Vertex(x1, y0, 0.0f);
  r.Vertex(x1, y1, 0.0f);
  r.Vertex(x0, y1, 0.0f);
  r.End();
}

TEST(ImageGlRenderer, DrawsIntoItsImage) {
  KESTRANE_REQUIRE_GL();
  ImageGlRenderer r;
  ASSERT_EQ(r.Create(64, 48, nullptr, nullptr), kOk);
  EXPECT_EQ(r.GetKind(), kRendererKindImage);
  EXPECT_TRUE(r.isCreated());
  r.SetClearColor(0.0f, 0.0f, 1.0f);
  r.Clear(nullptr, false);
  drawQuad(r, -0.5f, -0.5f, 0.5f, 0.5f, RgbaColor(1.0f, 0.0f, 0.0f, 1.0f));
  r.EndFrame(true);
  const test::Image image = test::readImage(64, 48);
  // The quad's -0.5 to 0.5 covers half of each axis: pixels 16 to 48 of 64 across and 12 to 36 of
  // 48 up. The region stays one pixel inside, so rounding at the edges cannot matter.
  EXPECT_TRUE(test::regionIs(image, 17, 13, 47, 35, 255, 0, 0));
  EXPECT_TRUE(test::regionIs(image, 0, 0, 64, 10, 0, 0, 255));
  EXPECT_TRUE(test::regionIs(image, 0, 0, 14, 48, 0, 0, 255));
  EXPECT_EQ(image.at(0, 0)[3], 0) << "the image target clears with alpha 0";
}

TEST(ImageGlRenderer, ResizeReplacesTheSurface) {
  KESTRANE_REQUIRE_GL();
  ImageGlRenderer r;
  ASSERT_EQ(r.Create(32, 32, nullptr, nullptr), kOk);
  ASSERT_EQ(r.Resize(80, 20), kOk);
  EXPECT_EQ(r.GetWidth(), 80);
  EXPECT_EQ(r.GetHeight(), 20);
  // GL returns x, y, width and height, so entries 2 and 3 show whether Resize also set the
  // viewport.
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 80);
  EXPECT_EQ(viewport[3], 20);
  EXPECT_EQ(r.Resize(80, 20), kOk) << "no answer for an unchanged size";
  EXPECT_EQ(r.Resize(0, 20), kFailed);
  EXPECT_EQ(r.GetWidth(), 80) << "a failed resize keeps the size";
  r.SetClearColor(0.0f, 1.0f, 0.0f);
  r.Clear(nullptr, false);
  EXPECT_TRUE(test::regionIs(test::readImage(80, 20), 0, 0, 80, 20, 0, 255, 0));
}

TEST(ImageGlRenderer, SharesListsWithTheGenericPartner) {
  KESTRANE_REQUIRE_GL();
  ImageGlRenderer first;
  ASSERT_EQ(first.Create(16, 16, nullptr, nullptr), kOk);
  const unsigned int list = first.CreateDisplayList();
  first.BeginDisplayList(list, false);
  drawQuad(first, -1.0f, -1.0f, 1.0f, 1.0f, RgbaColor(1.0f, 1.0f, 0.0f, 1.0f));
  first.EndDisplayList();
  ImageGlRenderer second;
  ASSERT_EQ(second.Create(16, 16, nullptr, &first), kOk);
  EXPECT_TRUE(second.device()->sharesLists());
  ImageGlRenderer alone;
  ASSERT_EQ(alone.Create(16, 16, &first, nullptr), kOk);
  EXPECT_FALSE(alone.device()->sharesLists()) << "the accelerated partner is not used";
  // Creating the third renderer made its context current, so without this switch the list would be
  // called in a context that does not share it.
  ASSERT_EQ(second.MakeCurrent(), kOk);
  second.Clear(nullptr, false);
  second.CallDisplayList(list);
  EXPECT_TRUE(test::regionIs(test::readImage(16, 16), 0, 0, 16, 16, 255, 255, 0));
}

TEST(ImageGlRenderer, FailedCreationKeepsNothing) {
  platform::RenderContextServiceNull null;
  platform::SetRenderContextService(&null);
  struct Row {
    const char* failing;
    int expected;
  };
  for (const Row& row : {Row{"CreateMemoryDevice", kFailed}, Row{"SetPixelFormat", kFailed},
                         Row{"CreateContext", kFailed}, Row{"MakeCurrent", kFailed}}) {
    SCOPED_TRACE(row.failing);
    // The assignment replaces the whole set, so each row fails exactly one step of the creation.
    null.failing = {row.failing};
    ImageGlRenderer r;
    EXPECT_EQ(r.Create(8, 8, nullptr, nullptr), row.expected);
    EXPECT_FALSE(r.isCreated());
    EXPECT_EQ(r.device(), nullptr);
  }
  null.failing.clear();
  ImageGlRenderer r;
  EXPECT_EQ(r.Create(8, 8, nullptr, nullptr), kOk);
  // The service is a local, so the global pointer to it must be taken back before the test
  // returns.
  platform::SetRenderContextService(nullptr);
}

}  // namespace
}  // namespace kestrane
