/*
 * Exercises a renderer that finds which object lies under a point by running OpenGL's selection
 * mode. The fixture creates a fresh renderer for each test. A pass runs from BeginSelection with
 * the caller's buffer, through matrix, name-stack and quad calls, to EndSelection, which returns
 * the hit count. Names read from the hit records then lead back to object pointers.
 */
#include "render/PickingGlRenderer.h"

#include "core/ResultCode.h"
#include "tests/render/GlTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

namespace kestrane {
namespace {

// With x0 < x1 and y0 < y1 the corners run counter-clockwise, which is OpenGL's default front
// face.
void drawQuad(Renderer& r, float x0, float y0, float x1, float y1, float z) {
  r.BeginQuads();
  r.Vertex(x0, y0, z);
  r.Vertex(x1, y0, z);
  r.Vertex(x1, y1, z);
  r.Vertex(x0, y1, z);
  r.End();
}

class PickingGlRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KESTRANE_REQUIRE_GL();
    ASSERT_EQ(r.Create(nullptr), kOk);
  }
  PickingGlRenderer r;
};

TEST_F(PickingGlRendererTest, ReportsThePickSizeAndRefusesTextures) {
  EXPECT_EQ(r.GetKind(), kRendererKindPicking);
  EXPECT_EQ(r.GetWidth(), 1);
  r.SetPickSize(4, 3);
  EXPECT_EQ(r.GetWidth(), 4);
  EXPECT_EQ(r.GetHeight(), 3);
  PixelRect viewport;
  r.GetViewport(&viewport);
  EXPECT_EQ(viewport.right, 4);
  EXPECT_EQ(viewport.bottom, 3);
  const unsigned char pixels[4 * 4 * 3] = {};
  EXPECT_EQ(r.CreateTexture(4, 4, pixels, kPixelFormatRgb, 3, false), -1);
  EXPECT_EQ(r.CreateTexture2(4, 4, pixels, kPixelFormatRgb, 3, true), -1);
  EXPECT_EQ(r.CreateBgrTexture(4, 4, pixels), -1);
  EXPECT_EQ(r.CreateBgrTexture2(4, 4, pixels), -1);
  r.BindTexture(1);
  EXPECT_FALSE(r.IsTextureBound());
  EXPECT_EQ(r.Resize(10, 10), kFailed);
  r.SetClearColor(0.25f, 0.5f, 1.0f);
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_FLOAT_EQ(clear[0], 0.25f);
  EXPECT_FLOAT_EQ(clear[3], 0.0f) << "the picking target clears with alpha 0";
}

TEST_F(PickingGlRendererTest, SelectsTheQuadUnderThePickPoint) {
  int left = 0;
  int right = 0;
  const std::uint32_t leftName = r.nameForObject(&left);
  const std::uint32_t rightName = r.nameForObject(&right);
  EXPECT_NE(leftName, rightName);
  EXPECT_EQ(r.nameForObject(&left), leftName) << "one name per object";
  std::uint32_t buffer[64] = {};
  const int viewport[4] = {0, 0, 100, 100};
  for (const auto& [x, expected] : {std::pair{25.0, leftName}, std::pair{75.0, rightName}}) {
    r.BeginSelection(64, buffer);
    r.SelectProjectionMatrix();
    r.LoadIdentity();
    // The 4 by 4 region around x = 25 spans pixels 23 to 27, or -0.54 to -0.46 across the
    // viewport's -1 to 1 range, so it touches the left quad alone; x = 75 mirrors this on the
    // right.
    r.LoadPickMatrix(x, 50.0, 4.0, 4.0, viewport);
    GLfloat actual[16];
    // The renderer keeps its own copy of the matrix, so OpenGL's is read back to prove that the
    // two agree.
    glGetFloatv(GL_PROJECTION_MATRIX, actual);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(r.currentMatrix().m[i], actual[i]) << "mirror " << i;
    r.SelectModelviewMatrix();
    r.LoadIdentity();
    // OpenGL rejects a load on an empty stack, so an entry has to exist first.
    r.PushName(0);  // LoadName replaces the top of the name stack
    r.LoadName(leftName);
    drawQuad(r, -1.0f, -1.0f, -0.1f, 1.0f, 0.0f);
    r.LoadName(rightName);
    drawQuad(r, 0.1f, -1.0f, 1.0f, 1.0f, 0.5f);
    ASSERT_EQ(r.EndSelection(), 1);
    EXPECT_EQ(buffer[0], 1u) << "one name on the stack";
    // An OpenGL hit record holds the name count, the minimum and maximum depth, then the names,
    // which puts the first name at index 3.
    EXPECT_EQ(buffer[3], expected);
    EXPECT_EQ(r.objectForName(buffer[3]), expected == leftName ? static_cast<const void*>(&left) : &right);
  }
  EXPECT_EQ(r.objectForName(0), nullptr);
  EXPECT_EQ(r.objectForName(999), nullptr);
  r.clearNames();
  EXPECT_EQ(r.objectForName(leftName), nullptr);
}

TEST_F(PickingGlRendererTest, NameStackNests) {
  std::uint32_t buffer[64] = {};
  r.BeginSelection(64, buffer);
  r.PushName(5);
  r.PushName(6);
  drawQuad(r, -1.0f, -1.0f, 1.0f, 1.0f, 0.0f);
  // Changing the stack after a hit closes the record with the names as they stood, 5 then 6,
  // outermost first.
  r.PopName();
  ASSERT_EQ(r.EndSelection(), 1);
  EXPECT_EQ(buffer[0], 2u);
  EXPECT_EQ(buffer[3], 5u);
  EXPECT_EQ(buffer[4], 6u);
}

}  // namespace
}  // namespace kestrane
