// The view on real OpenGL (EGL surfaceless, llvmpipe): targets from the
// render manager, the anti-aliasing accumulation (the float fallback here,
// there is no accumulation buffer), transitions and the update rectangle.
#include "world/View.h"

#include "world/RenderManager.h"
#include "render/BitmapGlRenderer.h"
#include "render/ImageBuffer.h"
#include "render/ImageGlRenderer.h"
#include "tests/render/GlTestSupport.h"
#include "tests/world/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kestrane::test {
namespace {

constexpr int kSize = 64;
constexpr int kRow = 32;

// A view bound to a device context of kSize x kSize through the render
// manager, active, with the square overlay of the support header.
struct GlViewFixture : ::testing::Test {
  void SetUp() override {
    KESTRANE_REQUIRE_GL();
    ASSERT_EQ(world.view.AttachDeviceContext(&services, nullptr, kSize, kSize), kOk);
    world.view.SetCamera(&world.camera);
    world.view.MarkActive();
  }
  void TearDown() override { world.view.DetachDeviceContext(); }

  // Red of the stored image's pixel (x, kRow), and its blue.
  int storedChannel(int x, int channel) const {
    const ViewImage& image = world.view.storedImage();
    return image.pixels[(static_cast<std::size_t>(kRow) * image.width + x) * 3 + channel];
  }

  ViewWorld world;
  RecordingServices services;
};

TEST_F(GlViewFixture, DeviceContextTargetComesFromTheRenderManagerAndGoesBack) {
  EXPECT_EQ(world.view.binding(), View::kBindingDeviceContext);
  EXPECT_TRUE(world.view.IsActive());
  ASSERT_NE(world.view.target(), nullptr);
  EXPECT_EQ(world.view.target()->GetKind(), kRendererKindBitmap);
  auto devices = [&] {
    return world.manager->softwareDevices().count() + world.manager->acceleratedDevices().count();
  };
  const int withTarget = devices();
  EXPECT_GE(withTarget, 1);
  // A second attach keeps the first target.
  Renderer* first = world.view.target();
  EXPECT_EQ(world.view.AttachDeviceContext(&services, nullptr, 8, 8), kOk);
  EXPECT_EQ(world.view.target(), first);
  world.view.DetachDeviceContext();
  EXPECT_EQ(world.view.target(), nullptr);
  EXPECT_FALSE(world.view.IsActive());
  EXPECT_EQ(devices(), withTarget - 1);
}

TEST_F(GlViewFixture, QualityZeroShowsTheBackgroundAndTheSquare) {
  world.camera.SetBackgroundColor(0.2f, 0.4f, 0.6f);
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int format = 0;
  ASSERT_EQ(world.view.RenderToImage(false, true, false, 0, &pixels, &width, &height, &format), kOk);
  ASSERT_EQ(width, kSize);
  ASSERT_EQ(height, kSize);
  EXPECT_EQ(format, 2);
  EXPECT_GT(world.overlay.calls, 0);
  const std::uint8_t* square = pixels + (kRow * kSize + 5) * 3;
  EXPECT_EQ(square[0], 0);
  EXPECT_EQ(square[2], 255);
  const std::uint8_t* background = pixels + (kRow * kSize + 40) * 3;
  EXPECT_NEAR(background[0], 51, 1);
  EXPECT_NEAR(background[1], 102, 1);
  EXPECT_NEAR(background[2], 153, 1);
  // Without anti-aliasing the edge column is either in or out.
  const int edge = storedChannel(10, 2);
  EXPECT_TRUE(edge == 255 || edge == 153) << edge;
}

struct EdgeRow {
  int quality;
  int low;
  int high;  // the edge column lies in one of the two, within 3
};

class GlViewQualityTest : public GlViewFixture, public ::testing::WithParamInterface<EdgeRow> {};

TEST_P(GlViewQualityTest, JitteredPassesAverageTheEdge) {
  const EdgeRow row = GetParam();
  ASSERT_EQ(world.view.RenderToImage(false, true, false, row.quality, nullptr, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(storedChannel(9, 2), 255);
  EXPECT_EQ(storedChannel(11, 2), 0);
  const int edge = storedChannel(10, 2);
  EXPECT_TRUE(std::abs(edge - row.low) <= 3 || std::abs(edge - row.high) <= 3)
      << "quality " << row.quality << ": " << edge;
}

INSTANTIATE_TEST_SUITE_P(Qualities, GlViewQualityTest,
                         ::testing::Values(EdgeRow{1, 85, 170}, EdgeRow{2, 128, 128}, EdgeRow{3, 128, 128}),
                         [](const ::testing::TestParamInfo<EdgeRow>& info) {
                           return "Quality" + std::to_string(info.param.quality);
                         });

TEST_F(GlViewFixture, ProgressiveFrameIsTheAverageOfThePassesDone) {
  world.camera.setAntialiasMode(3);
  world.camera.setAntialiasQuality(3);  // 8 passes
  world.view.PaintWindow(false, true, nullptr);
  Image one = readImage(kSize, kSize);
  const int afterOne = one.at(10, kRow)[2];
  EXPECT_TRUE(afterOne <= 1 || afterOne >= 254) << afterOne;
  world.view.PaintWindow(false, true, nullptr);
  Image two = readImage(kSize, kSize);
  // The first two samples of the table lie on both sides of the edge.
  EXPECT_NEAR(two.at(10, kRow)[2], 128, 3);
  EXPECT_EQ(two.at(9, kRow)[2], 255);
  EXPECT_EQ(two.at(11, kRow)[2], 0);
  for (int paint = 3; paint <= 8; ++paint) world.view.PaintWindow(false, true, nullptr);
  EXPECT_NEAR(storedChannel(10, 2), 128, 3);
  // The redisplay copies the stored image.
  world.view.PaintWindow(false, true, nullptr);
  Image again = readImage(kSize, kSize);
  EXPECT_EQ(again.at(10, kRow)[2], storedChannel(10, 2));
}

TEST_F(GlViewFixture, ImageBufferRowsAreTopDown) {
  world.overlay.rows = true;  // the square covers the lower rows
  ImageBuffer buffer;
  ASSERT_EQ(world.view.RenderToImageBuffer(false, true, false, 0, &buffer), kOk);
  ASSERT_EQ(buffer.width(), kSize);
  ASSERT_EQ(buffer.height(), kSize);
  const std::uint8_t* top = buffer.pixels();
  const std::uint8_t* bottom = buffer.pixels() + static_cast<std::size_t>(kSize - 1) * kSize * 3;
  EXPECT_EQ(top[2], 0);
  EXPECT_EQ(bottom[2], 255);
  // The view's own image stays bottom-up.
  EXPECT_EQ(world.view.storedImage().pixels[2], 255);
}

TEST_F(GlViewFixture, TransitionShowsTheNewFrameAtAlpha63AfterAQuarter) {
  world.camera.SetRenderMode(4);  // red square
  world.view.SetCamera(&world.camera);
  world.camera.setTransitionDuration(1.0f);
  world.view.PaintWindow(false, true, nullptr);
  world.camera.SetRenderMode(2);  // blue square
  world.view.PaintWindow(false, true, nullptr);
  Image old = readImage(kSize, kSize);
  EXPECT_EQ(old.at(5, kRow)[0], 255);  // the old frame is shown
  world.clock.Advance(250);
  world.view.PaintWindow(false, true, nullptr);
  Image blended = readImage(kSize, kSize);
  EXPECT_NEAR(blended.at(5, kRow)[0], 192, 2);
  EXPECT_NEAR(blended.at(5, kRow)[2], 63, 2);
  EXPECT_EQ(world.view.transitionImage().pixels[3], 63);
  world.clock.Advance(1000);
  world.view.PaintWindow(false, true, nullptr);
  Image done = readImage(kSize, kSize);
  EXPECT_EQ(done.at(5, kRow)[0], 0);
  EXPECT_EQ(done.at(5, kRow)[2], 255);
}

TEST(GlViewWindowTest, CompleteProgressiveImageInvalidatesThePreviousRectThenNothing) {
  KESTRANE_REQUIRE_GL();
  ViewWorld world;
  RecordingServices services;
  ImageGlRenderer* device = world.manager->CreateImageDevice(32, 24);
  ASSERT_NE(device, nullptr);
  world.bind(device, View::kBindingWindow);  // the update rectangle is the whole target
  world.view.setServices(&services);
  world.camera.setAntialiasMode(3);
  world.camera.setAntialiasQuality(2);
  world.view.setAntialiasPasses(4);
  world.view.Render(false, false, false);
  world.view.Render(false, false, false);
  ASSERT_EQ(services.invalidated.size(), 2u);
  EXPECT_EQ(services.invalidated[0].left, 0);
  EXPECT_EQ(services.invalidated[0].top, 0);
  EXPECT_EQ(services.invalidated[0].right, 32);
  EXPECT_EQ(services.invalidated[0].bottom, 24);
  const WindowRect& second = services.invalidated[1];
  EXPECT_TRUE(second.right <= second.left || second.bottom <= second.top);
  world.view.useTarget(nullptr, View::kBindingNone);
  world.manager->ReleaseImageDevice(device);
}

}  // namespace
}  // namespace kestrane::test
