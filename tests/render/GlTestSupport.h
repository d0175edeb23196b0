// Helpers of the render tests that need OpenGL: whether off-screen contexts
// exist here, an X server for window tests (an Xvfb of our own when DISPLAY
// is unset), reading back the colour buffer, and pixel-region checks that
// save the actual image as a PPM file when they fail.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane::test {

// Skips the test when surfaceless EGL cannot give a context.
#define KESTRANE_REQUIRE_GL()                                                        \
  do {                                                                               \
    if (!::kestrane::test::offscreenGlAvailable()) GTEST_SKIP() << "no EGL context"; \
  } while (0)

bool offscreenGlAvailable();
// DISPLAY for window tests; false when there is none and no Xvfb to start.
bool ensureDisplay();

// RGBA bytes of the current context's colour buffer, bottom row first.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

Image readImage(int width, int height);
// Writes the image as a PPM file in the temporary folder and returns its path.
std::string saveImage(const Image& image, const std::string& name);

// Every pixel of [x0, x1) x [y0, y1) (bottom-up rows) is within tolerance of
// (r, g, b); on failure the image is saved and the path is in the message.
::testing::AssertionResult regionIs(const Image& image, int x0, int y0, int x1, int y1, int r, int g, int b,
                                    int tolerance = 1);

}  // namespace kestrane::test
