/*
 * Runs WindowGlRenderer on a real X window for the normal path, and on a null context service told
 * which calls to fail for the error paths. The fixture owns a 64 by 48 window, and the renderers
 * are locals of the test bodies, so they are gone before TearDown destroys the window. The
 * null-service test installs a pointer to a local and must put nullptr back before that local
 * dies.
 */
#include "render/WindowGlRenderer.h"

#include "core/ResultCode.h"
#include "tests/render/GlTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace kestrane {
namespace {

class WindowGlRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves mWindow at 0, and GoogleTest still runs TearDown after it.
    if (!test::ensureDisplay()) GTEST_SKIP() << "no X server and no Xvfb";
    mWindow = platform::EglRenderContextService().createWindow(64, 48);
    ASSERT_NE(mWindow, 0u);
  }
  void TearDown() override { platform::EglRenderContextService().destroyWindow(mWindow); }
  platform::NativeWindow mWindow = 0;
};

TEST_F(WindowGlRendererTest, AttachesClearsAndSwaps) {
  WindowGlRenderer r;
  ASSERT_EQ(r.Attach(mWindow, 64, 48, true, 2, nullptr, nullptr), kOk);
  EXPECT_EQ(r.GetKind(), kRendererKindWindow);
  EXPECT_EQ(r.GetWindowHandle(), mWindow);
  EXPECT_EQ(r.GetWidth(), 64);
  r.SetClearColor(0.0f, 1.0f, 0.0f);
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_FLOAT_EQ(clear[3], 1.0f) << "the window target clears with alpha 1";
  r.Clear(nullptr, false);
  EXPECT_TRUE(test::regionIs(test::readImage(64, 48), 0, 0, 64, 48, 0, 255, 0));
  r.EndFrame(true);
  EXPECT_EQ(r.Resize(64, 48), kNothingDone);
  EXPECT_EQ(r.Resize(32, 16), kOk);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 32);
  EXPECT_EQ(viewport[3], 16);
}

TEST_F(WindowGlRendererTest, WindowKeepsItsFormatAcrossAttaches) {
  {
    // The inner scope destroys the first renderer while the window lives on, so the second attach
    // meets a window that already has a pixel format.
    WindowGlRenderer first;
    ASSERT_EQ(first.Attach(mWindow, 64, 48, false, 2, nullptr, nullptr), kOk);
  }
  WindowGlRenderer second;
  EXPECT_EQ(second.Attach(mWindow, 64, 48, false, 2, nullptr, nullptr), kOk);
  second.Release();
  EXPECT_FALSE(second.isCreated());
  EXPECT_EQ(second.GetWindowHandle(), 0u);
}

TEST(WindowGlRendererNull, AttachRetriesWithoutThePreferenceAndFallsBackOnTheWindowFormat) {
  platform::RenderContextServiceNull null;
  platform::SetRenderContextService(&null);
  WindowGlRenderer r;
  null.failing = {"OpenWindowDevice"};
  EXPECT_EQ(r.Attach(42, 10, 10, true, 2, nullptr, nullptr), kFailed);
  EXPECT_EQ(r.GetWindowHandle(), 0u);

  null.failing = {"SetPixelFormat"};
  null.log().clear();
  EXPECT_EQ(r.Attach(42, 10, 10, true, 2, nullptr, nullptr), kFailed) << "both tries fail";
  // One describe call is logged per try: first with the preference, then without it.
  EXPECT_EQ(std::count(null.log().begin(), null.log().end(), "DescribePixelFormats"), 2);
  EXPECT_EQ(r.Attach(42, 10, 10, false, 2, nullptr, nullptr), kFailed) << "the window has no format yet";

  null.windowFormats[42] = 1;  // set by an earlier attach
  EXPECT_EQ(r.Attach(42, 10, 10, false, 2, nullptr, nullptr), kOk);
  EXPECT_TRUE(r.isCreated());
  r.Release();

  null.failing = {"MakeCurrent"};
  null.log().clear();
  EXPECT_EQ(r.Attach(42, 10, 10, false, 2, nullptr, nullptr), kFailed);
  EXPECT_FALSE(r.isCreated());
  EXPECT_EQ(r.device(), nullptr);
  // The context already exists when MakeCurrent fails, so Attach has to delete it again.
  EXPECT_NE(std::find(null.log().begin(), null.log().end(), "DeleteContext"), null.log().end());
  platform::SetRenderContextService(nullptr);
}

}  // namespace
}  // namespace kestrane
