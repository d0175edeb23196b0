/*
 * Checks how a rendered picture reaches a printed page. View::makePrintImage turns RGB or RGBA
 * pixels into padded BGR rows, and View::stretchPrintImage scales those rows onto a surface with
 * four bytes per pixel. The first tests call these two steps directly on small images whose
 * colours encode their position, so a swapped channel or row shows up as a wrong number. The last
 * two go through a whole view, which needs a bound target and a camera before it can deliver
 * anything.
 */
#include "world/View.h"

#include "render/ImageBuffer.h"
#include "tests/world/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kestrane::test {
namespace {

// An RGB image whose pixel (x, y) is (x, y, 200), rows bottom-up.
std::vector<std::uint8_t> gradient(int width, int height) {
  // The coordinates are stored in single bytes, so they stay distinct only up to 256 pixels a
  // side. The widest image here is 101.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 200;
    }
  }
  return pixels;
}

TEST(ViewPrintTest, RowsAreBgrPaddedToFourBytes) {
  // Each entry is a width and the row size expected for it, 3 bytes per pixel rounded up to a
  // multiple of 4. Width 5 needs 15 bytes and gets 16, while width 4 needs exactly 12 and gets no
  // padding.
  const int table[][2] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {101, 304}};
  for (const auto& row : table) {
    const int width = row[0];
    const std::vector<std::uint8_t> pixels = gradient(width, 2);
    PrintImage image;
    ASSERT_TRUE(View::makePrintImage(pixels.data(), width, 2, 2, &image)) << width;
    EXPECT_EQ(image.rowBytes, row[1]) << width;
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, 2);
    for (int y = 0; y < 2; ++y) {
      const std::uint8_t* line = image.bits.get() + static_cast<std::ptrdiff_t>(y) * image.rowBytes;
      for (int x = 0; x < width; ++x) {
        EXPECT_EQ(line[x * 3 + 0], 200);
        EXPECT_EQ(line[x * 3 + 1], y);
        EXPECT_EQ(line[x * 3 + 2], x);
      }
      // The padding must be zero, not leftover memory.
      for (int pad = width * 3; pad < image.rowBytes; ++pad) EXPECT_EQ(line[pad], 0) << width;
    }
  }
}

TEST(ViewPrintTest, RgbaSourcesDropAlphaAndOtherFormatsAreRefused) {
  const std::uint8_t rgba[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  PrintImage image;
  ASSERT_TRUE(View::makePrintImage(rgba, 2, 1, 3, &image));
  EXPECT_EQ(image.rowBytes, 8);
  const std::uint8_t expected[6] = {30, 20, 10, 70, 60, 50};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(image.bits[i], expected[i]);
  // Formats 2 (three bytes per pixel) and 3 (four bytes) are accepted above. Format 8, null pixels
  // and a zero width must each be refused.
  EXPECT_FALSE(View::makePrintImage(rgba, 2, 1, 8, &image));
  EXPECT_FALSE(View::makePrintImage(nullptr, 2, 1, 2, &image));
  EXPECT_FALSE(View::makePrintImage(rgba, 0, 1, 2, &image));
}

// A pixel buffer with the PixelSurface that describes it. The surface points into the vector, so a
// copied Surface would still refer to the pixels of the original.
struct Surface {
  Surface(int width, int height, bool bottomUp)
      : pixels(static_cast<std::size_t>(width) * height * 4, 0x11) {
    surface = {pixels.data(), width, height, width * 4, bottomUp};
  }
  // B, G, R, A of (x, y), y counted from the top.
  const std::uint8_t* at(int x, int y) const {
    // In a bottom-up surface of height 5, y = 0 is stored in row 4.
    const int row = surface.bottomUp ? surface.height - 1 - y : y;
    return &pixels[(static_cast<std::size_t>(row) * surface.width + x) * 4];
  }
  std::vector<std::uint8_t> pixels;
  PixelSurface surface;
};

TEST(ViewPrintTest, StretchFillsTheRectangleNearestPixelTopDown) {
  // 2 x 2 image: bottom row (x, 0), top row (x, 1).
  const std::vector<std::uint8_t> pixels = gradient(2, 2);
  PrintImage image;
  ASSERT_TRUE(View::makePrintImage(pixels.data(), 2, 2, 2, &image));
  for (bool bottomUp : {false, true}) {
    // The target is larger than the 4 x 4 rectangle, leaving columns 4 and 5 and row 4 to show any
    // write outside it.
    Surface target(6, 5, bottomUp);
    ASSERT_TRUE(View::stretchPrintImage(image, &target.surface, 4, 4));
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        const std::uint8_t* p = target.at(x, y);
        EXPECT_EQ(p[2], x / 2) << x << "," << y;      // red: the source column
        EXPECT_EQ(p[1], y < 2 ? 1 : 0) << x << "," << y;  // green: the source row, top first
        EXPECT_EQ(p[0], 200);
        EXPECT_EQ(p[3], 0xFF);
      }
    }
    // Outside the rectangle nothing changed.
    EXPECT_EQ(target.at(4, 0)[0], 0x11);
    EXPECT_EQ(target.at(0, 4)[0], 0x11);
  }
}

TEST(ViewPrintTest, StretchIsClippedToTheSurfaceAndRefusesBadInput) {
  const std::vector<std::uint8_t> pixels = gradient(3, 3);
  PrintImage image;
  ASSERT_TRUE(View::makePrintImage(pixels.data(), 3, 3, 2, &image));
  Surface small(2, 2, false);
  // Clipping must not change the scale. Pixel (1, 1) of a 300-wide stretch falls at 1 * 3 / 300,
  // which is source column 0; fitting the image to the 2 x 2 surface would give column 1.
  EXPECT_TRUE(View::stretchPrintImage(image, &small.surface, 300, 300));
  EXPECT_EQ(small.at(1, 1)[2], 0);  // the first hundredth of the source
  EXPECT_FALSE(View::stretchPrintImage(image, nullptr, 2, 2));
  EXPECT_FALSE(View::stretchPrintImage(image, &small.surface, 0, 2));
  Surface narrow(4, 2, false);
  narrow.surface.stride = 8;  // fewer bytes than the width needs
  EXPECT_FALSE(View::stretchPrintImage(image, &narrow.surface, 2, 2));
  PrintImage empty;
  EXPECT_FALSE(View::stretchPrintImage(empty, &small.surface, 2, 2));
}

TEST(ViewPrintTest, PrintRendersAndStretchesOntoTheDeviceContext) {
  ViewWorld world;
  // A width of 101 makes 303 bytes per row, so the stored image needs padding on its way to the
  // page.
  SizedRecorder target(101, 20);
  world.bind(&target, View::kBindingDeviceContext);
  Surface page(50, 40, false);
  EXPECT_EQ(world.view.PrintToDeviceContext(false, false, &page.surface, 50, 40, 0), kOk);
  EXPECT_EQ(target.countOf("Clear"), 1);
  // The recorder has no pixels: the stored image is black.
  EXPECT_EQ(page.at(49, 39)[0], 0);
  // The page starts as 0x11 throughout, so an opaque last pixel proves that the stretch reached
  // the far corner.
  EXPECT_EQ(page.at(49, 39)[3], 0xFF);
  EXPECT_EQ(world.view.PrintToDeviceContext(false, false, nullptr, 50, 40, 0), kFailed);
  world.view.SetCamera(nullptr);
  EXPECT_EQ(world.view.PrintToDeviceContext(false, false, &page.surface, 50, 40, 0), kFailed);
}

TEST(ViewPrintTest, ImageBufferGetsThePictureOrNothing) {
  ViewWorld world;
  SizedRecorder target(12, 10);
  world.bind(&target, View::kBindingDeviceContext);
  EXPECT_EQ(world.view.RenderToImageBuffer(false, false, true, 0, nullptr), kFailed);
  ImageBuffer buffer;
  ASSERT_EQ(world.view.RenderToImageBuffer(false, false, true, 0, &buffer), kOk);
  EXPECT_EQ(buffer.width(), 12);
  EXPECT_EQ(buffer.height(), 10);
  EXPECT_EQ(buffer.format(), 2);
  world.view.SetCamera(nullptr);
  ImageBuffer none;
  EXPECT_EQ(world.view.RenderToImageBuffer(false, false, true, 0, &none), kFailed);
  // A failed call must leave the caller's buffer empty.
  EXPECT_TRUE(none.isEmpty());
}

}  // namespace
}  // namespace kestrane::test
