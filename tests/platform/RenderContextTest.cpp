/*
 * Tests the render context services at three levels: the EGL service on a real offscreen display,
 * the null service with its scripted failures and log, and the slot that holds the current one. A
 * device is taken through a fixed order, pixel format first, then context, then MakeCurrent, and
 * the tests check that steps out of order or out of range are refused without losing the state
 * already reached. The EGL fixture skips its tests where no surfaceless display exists; the null
 * ones need none.
 */
#include "platform/RenderContext.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrane::platform {
namespace {

// Returns the number of the first RGBA format with 32 colour bits and at least 8 alpha bits that
// OpenGL can draw to a bitmap with, or 0 if there is none. Format numbers start at 1, so 0 can't
// be mistaken for one.
int firstBitmapFormat(const std::vector<PixelFormatInfo>& formats) {
  for (const PixelFormatInfo& f : formats) {
    if (f.rgba && f.supportsOpenGl && f.drawToBitmap && f.colorBits == 32 && f.alphaBits >= 8) {
      return f.number;
    }
  }
  return 0;
}

class RenderContextEglTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the bodies may assume a working
    // display.
    if (!EglRenderContextService().offscreenAvailable()) GTEST_SKIP() << "no surfaceless EGL here";
  }
  RenderContextServiceEgl& service() { return EglRenderContextService(); }
};

TEST_F(RenderContextEglTest, FormatsAreNumberedAndHaveNoAccumulation) {
  auto device = service().CreateMemoryDevice(16, 8);
  ASSERT_NE(device, nullptr);
  const std::vector<PixelFormatInfo> formats = device->DescribePixelFormats();
  ASSERT_FALSE(formats.empty());
  for (std::size_t i = 0; i < formats.size(); ++i) {
    EXPECT_EQ(formats[i].number, static_cast<int>(i) + 1);
    EXPECT_EQ(formats[i].accumBits, 0);
  }
  EXPECT_NE(firstBitmapFormat(formats), 0);
}

TEST_F(RenderContextEglTest, ContextBecomesCurrentAndReleases) {
  auto device = service().CreateMemoryDevice(16, 8);
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(device->CreateContext(nullptr)) << "no format set yet";
  const int format = firstBitmapFormat(device->DescribePixelFormats());
  ASSERT_TRUE(device->SetPixelFormat(format));
  EXPECT_EQ(device->GetPixelFormat(), format);
  EXPECT_TRUE(device->SetPixelFormat(format)) << "the same format again is accepted";
  // Picks a number that differs from the one already set: 2 when that is 1, otherwise 1.
  EXPECT_FALSE(device->SetPixelFormat(format == 1 ? 2 : 1)) << "a second format is refused";
  ASSERT_TRUE(device->CreateContext(nullptr));
  EXPECT_FALSE(device->IsCurrent());
  ASSERT_TRUE(device->MakeCurrent());
  EXPECT_TRUE(device->IsCurrent());
  EXPECT_EQ(device->surfaceWidth(), 16);
  EXPECT_EQ(device->surfaceHeight(), 8);
  EXPECT_TRUE(device->ResizeSurface(40, 30));
  EXPECT_TRUE(device->IsCurrent()) << "a resize keeps the context current";
  EXPECT_EQ(device->surfaceWidth(), 40);
  EXPECT_EQ(device->surfaceHeight(), 30);
  EXPECT_FALSE(device->ResizeSurface(0, 30));
  EXPECT_FALSE(device->ResizeSurface(RenderContextService::kMaxSurfaceSide + 1, 30));
  EXPECT_EQ(device->surfaceWidth(), 40) << "a refused resize keeps the old surface";
  EXPECT_TRUE(device->ReleaseCurrent());
  EXPECT_FALSE(device->IsCurrent());
  EXPECT_TRUE(device->ReleaseCurrent()) << "releasing a context that is not current succeeds";
}

TEST_F(RenderContextEglTest, SecondContextSharesWithPartner) {
  auto first = service().CreateMemoryDevice(4, 4);
  auto second = service().CreateMemoryDevice(4, 4);
  ASSERT_TRUE(first && second);
  const int format = firstBitmapFormat(first->DescribePixelFormats());
  ASSERT_TRUE(first->SetPixelFormat(format));
  ASSERT_TRUE(second->SetPixelFormat(format));
  ASSERT_TRUE(first->CreateContext(nullptr));
  ASSERT_TRUE(second->CreateContext(first.get()));
  EXPECT_FALSE(first->sharesLists());
  EXPECT_TRUE(second->sharesLists());
  ASSERT_TRUE(second->MakeCurrent());
  // Both contexts are used on this thread, and a thread has one current context at a time, so the
  // second displaces the first.
  EXPECT_FALSE(first->IsCurrent());
  first.reset();  // destroying a partner leaves the other context usable
  EXPECT_TRUE(second->IsCurrent());
  EXPECT_TRUE(second->ReleaseCurrent());
}

TEST_F(RenderContextEglTest, SizesOutsideTheLimitsGiveNoDevice) {
  // The first element is spelled std::pair to give the braced list its element type; the others
  // follow from it.
  for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-3, 4}, {RenderContextService::kMaxSurfaceSide + 1, 4}}) {
    EXPECT_EQ(service().CreateMemoryDevice(w, h), nullptr) << w << "x" << h;
  }
  EXPECT_EQ(service().OpenWindowDevice(0), nullptr);
}

TEST(RenderContextNull, ScriptedFailuresAndLog) {
  RenderContextServiceNull null;
  auto device = null.CreateMemoryDevice(2, 2);
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->DescribePixelFormats().size(), 1u);
  EXPECT_TRUE(device->SetPixelFormat(1));
  EXPECT_TRUE(device->CreateContext(nullptr));
  // The set holds method names, and a named method fails until its name is removed. The failed
  // call is still logged, which is why MakeCurrent appears twice in the expected log.
  null.failing.insert("MakeCurrent");
  EXPECT_FALSE(device->MakeCurrent());
  null.failing.clear();
  EXPECT_TRUE(device->MakeCurrent());
  EXPECT_TRUE(device->IsCurrent());
  device.reset();
  const std::vector<std::string> expected = {"CreateMemoryDevice 2x2", "DescribePixelFormats",
                                             "SetPixelFormat 1",       "CreateContext",
                                             "MakeCurrent",            "MakeCurrent"};
  // Only the first six entries are compared, so anything logged after the second MakeCurrent
  // doesn't matter here.
  EXPECT_EQ(std::vector<std::string>(null.log().begin(), null.log().begin() + 6), expected);
  null.failing.insert("CreateMemoryDevice");
  EXPECT_EQ(null.CreateMemoryDevice(2, 2), nullptr);
}

TEST(RenderContextNull, WindowKeepsItsFirstFormat) {
  RenderContextServiceNull null;
  // Makes a second format by copying the only one and renumbering it 2.
  null.formats.push_back(null.formats.front());
  null.formats.back().number = 2;
  auto first = null.OpenWindowDevice(42);
  ASSERT_TRUE(first->SetPixelFormat(2));
  // The format belongs to window 42 and not to the device, so it has to outlive this device and
  // show up in the next one.
  first.reset();
  auto second = null.OpenWindowDevice(42);
  EXPECT_EQ(second->GetPixelFormat(), 2) << "the window remembers its format";
  EXPECT_FALSE(second->SetPixelFormat(1));
  EXPECT_TRUE(second->CreateContext(nullptr)) << "the context is made on the window's format";
}

TEST(RenderContextService, InstalledServiceIsUsedAndNullRestoresEgl) {
  RenderContextServiceNull null;
  SetRenderContextService(&null);
  EXPECT_EQ(&CurrentRenderContextService(), &null);
  SetRenderContextService(nullptr);
  EXPECT_EQ(&CurrentRenderContextService(), &EglRenderContextService());
}

}  // namespace
}  // namespace kestrane::platform
