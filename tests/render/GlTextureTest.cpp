/*
 * Checks the size and raster helpers behind textures without a GL context. The size search takes a
 * callback that says whether a size is accepted, so a lambda with an area limit plays the driver
 * here. The raster tests feed packed one-bit rows to widenBitmapRaster and compare the bytes, then
 * check that input it cannot read gives an empty result.
 */
#include "render/GlTexture.h"

#include <gtest/gtest.h>

#include <utility>

namespace kestrane {
namespace {

TEST(GlTexture, PowerOfTwoSizes) {
  const std::pair<int, int> rows[] = {{1, 1}, {2, 2}, {3, 4}, {200, 256}, {256, 256}, {257, 512}, {300, 512}};
  for (auto [n, expected] : rows) EXPECT_EQ(powerOfTwoAtLeast(n, 1 << 20), expected) << n;
  // The limit wins over the request: 2000 would need 2048, but 1024 is the most allowed.
  EXPECT_EQ(powerOfTwoAtLeast(2000, 1024), 1024);
  EXPECT_EQ(powerOfTwoAtLeast(0x7fffffff, 0x7fffffff), 0x7fffffff) << "no overflow near the top";
}

struct SearchCase {
  const char* name;
  // An area limit of 0 refuses every size the search can ask for.
  int width, height, maxSize, largestAccepted;  // accepted: w * h <= largestAccepted
  int expectedWidth, expectedHeight;
  bool found;
};

class TextureSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(TextureSearchTest, FindsTheAcceptedSize) {
  const SearchCase& c = GetParam();
  std::vector<std::pair<int, int>> asked;
  const TextureSize size = searchTextureSize(c.width, c.height, c.maxSize, [&](int w, int h) {
    asked.emplace_back(w, h);
    // Widened before the product, so large sizes cannot overflow int.
    return static_cast<long long>(w) * h <= c.largestAccepted;
  });
  EXPECT_EQ(size.found, c.found);
  if (c.found) {
    EXPECT_EQ(size.width, c.expectedWidth);
    EXPECT_EQ(size.height, c.expectedHeight);
  }
}

// In the refused square, 256 x 256 is 65536 and above the limit of 32768; halving the height gives
// 256 x 128, exactly the limit.
const SearchCase kSearchCases[] = {
    {"Grows300x200To512x256", 300, 200, 4096, 1 << 30, 512, 256, true},
    {"ForcedMaximumLimitsTheWidth", 2000, 10, 1024, 1 << 30, 1024, 16, true},
    {"RefusedSquareHalvesHeightFirst", 256, 256, 4096, 256 * 128, 256, 128, true},
    {"RefusedWideHalvesWidth", 512, 128, 4096, 256 * 128, 256, 128, true},
    {"NothingAcceptedFails", 64, 64, 4096, 0, 0, 0, false},
    {"ZeroSizeFails", 0, 64, 4096, 1 << 30, 0, 0, false},
    {"NegativeSizeFails", 64, -1, 4096, 1 << 30, 0, 0, false},
    {"ExactPowersStay", 64, 32, 4096, 1 << 30, 64, 32, true},
};

INSTANTIATE_TEST_SUITE_P(Sizes, TextureSearchTest, ::testing::ValuesIn(kSearchCases),
                         [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST(GlTexture, BitmapRasterWidensToBytes) {
  // 10 x 2, rows padded to 4 bytes, most significant bit first.
  const std::uint8_t bits[8] = {
      0b10100000, 0b01000000, 0, 0,  // row 0: pixels 0, 2 and 9 set
      0b11111111, 0b11000000, 0, 0,  // row 1: all ten set
  };
  // Ten bits need two bytes, padded to four per row, so two rows take eight.
  ASSERT_EQ(bitmapRasterBytes(10, 2), 8u);
  const std::vector<std::uint8_t> bytes = widenBitmapRaster(bits, sizeof bits, 10, 2);
  const std::vector<std::uint8_t> expected = {255, 0, 255, 0, 0, 0, 0, 0, 0, 255,
                                              255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(bytes, expected);
}

TEST(GlTexture, ShortOrEmptyRasterIsRefused) {
  const std::uint8_t bits[4] = {};
  // Four bytes are given where 10 x 2 needs eight.
  EXPECT_TRUE(widenBitmapRaster(bits, sizeof bits, 10, 2).empty()) << "a raster shorter than its size";
  EXPECT_TRUE(widenBitmapRaster(nullptr, 8, 10, 2).empty());
  EXPECT_TRUE(widenBitmapRaster(bits, sizeof bits, 0, 1).empty());
  EXPECT_EQ(bitmapRasterBytes(-1, 4), 0u);
}

}  // namespace
}  // namespace kestrane
