/*
 * Tests the pixel container from copying and attaching through resizing to JPEG export. Most tests
 * fill a buffer from pattern() or a few hand-written bytes, call one operation and check the
 * bytes, the size and often the address, which shows whether memory was kept or replaced. Refused
 * calls must leave the buffer as it was. The export is checked twice: by reading the stream's
 * markers here, and by decoding it with command-line tools, where those tests are skipped if the
 * tools are absent.
 */
#include "render/ImageBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace kestrane {
namespace {

// Format codes as the tests pass them, not byte counts: kRgb goes with 3 bytes per pixel, kRgba
// with 4 and kLuminance with 1.
constexpr int kRgb = 2;
constexpr int kRgba = 3;
constexpr int kLuminance = 8;

// Tightly packed rows without padding. Channel 0 rises from left to right, channel 1 from row to
// row, and the others stay at 128.
std::vector<std::uint8_t> pattern(int width, int height, int channels) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * channels];
      for (int c = 0; c < channels; ++c) {
        // Smooth ramps that a JPEG keeps well.
        p[c] = static_cast<std::uint8_t>(c == 0 ? x * 255 / std::max(1, width - 1)
                                                : c == 1 ? y * 255 / std::max(1, height - 1) : 128);
      }
    }
  }
  return pixels;
}

// ---- Copies ---------------------------------------------------------------------

struct RefusedRow {
  const char* name;
  bool nullPixels;
  int width;
  int height;
  int format;
};

// GoogleTest finds this by its name and prints the row's name in place of its raw bytes.
void PrintTo(const RefusedRow& row, std::ostream* os) { *os << row.name; }

class ImageBufferRefusedTest : public ::testing::TestWithParam<RefusedRow> {};

TEST_P(ImageBufferRefusedTest, LeavesTheBufferAsItWas) {
  const RefusedRow& row = GetParam();
  ImageBuffer image;
  const std::vector<std::uint8_t> start = pattern(2, 2, 3);
  // A valid 2 x 2 image goes in first, so a refused call has something it could wrongly change.
  image.CopyPixels(start.data(), 2, 2, kRgb, false, false);
  const std::uint8_t* before = image.pixels();
  std::vector<std::uint8_t> source(64, 7);
  image.CopyPixels(row.nullPixels ? nullptr : source.data(), row.width, row.height, row.format, false, false);
  std::unique_ptr<std::uint8_t[]> attached(row.nullPixels ? nullptr : new std::uint8_t[64]);
  const std::uint8_t* attachedAddress = attached.get();
  image.AttachPixels(std::move(attached), row.width, row.height, row.format);
  // std::move by itself moves nothing; ownership passes only if AttachPixels takes the pointer. A
  // refusal must therefore leave the address here, and the caller still frees it.
  EXPECT_EQ(attached.get(), attachedAddress) << "refused pixels stay with the caller";
  EXPECT_EQ(image.pixels(), before);
  EXPECT_EQ(image.width(), 2);
  EXPECT_EQ(image.height(), 2);
  EXPECT_EQ(image.format(), kRgb);
  // Byte 3 is the red of the second pixel, 255 in this pattern, so the content is checked as well
  // as the address.
  EXPECT_EQ(image.pixels()[3], start[3]);
}

// The last row asks for 65536 * 65536 * 4 bytes, which is 2 to the power 34 and does not fit in 32
// bits. It must be refused before the copy, since the source has only 64 bytes.
INSTANTIATE_TEST_SUITE_P(
    Input, ImageBufferRefusedTest,
    ::testing::Values(RefusedRow{"null_pixels", true, 2, 2, kRgb}, RefusedRow{"zero_width", false, 0, 2, kRgb},
                      RefusedRow{"negative_height", false, 2, -1, kRgb}, RefusedRow{"format_0", false, 2, 2, 0},
                      RefusedRow{"format_1", false, 2, 2, 1}, RefusedRow{"format_11", false, 2, 2, 11},
                      RefusedRow{"format_unknown", false, 2, 2, 12},
                      RefusedRow{"beyond_the_cap", false, 65536, 65536, kRgba}),
    [](const ::testing::TestParamInfo<RefusedRow>& info) { return std::string(info.param.name); });

TEST(ImageBufferTest, ANewBufferIsEmpty) {
  ImageBuffer image;
  EXPECT_TRUE(image.isEmpty());
  EXPECT_EQ(image.width(), 0);
  EXPECT_EQ(image.height(), 0);
  EXPECT_EQ(image.format(), 0);
  EXPECT_FALSE(image.ownsPixels());
}

TEST(ImageBufferTest, PaddedRowsOfA101PixelFrameHold304Bytes) {
  const int width = 101;
  const int height = 3;
  const std::vector<std::uint8_t> frame = pattern(width, height, 3);
  for (const bool pad : {true, false}) {
    ImageBuffer image;
    image.CopyPixels(frame.data(), width, height, kRgb, false, pad);
    // 101 pixels of 3 bytes make 303, and the next multiple of four is 304. The source rows stay
    // 303 apart in both cases.
    const std::size_t row = pad ? 304 : 303;
    for (int y = 0; y < height; ++y) {
      EXPECT_EQ(std::memcmp(image.pixels() + y * row, frame.data() + y * 303, 303), 0) << y;
      if (pad) {
        EXPECT_EQ(image.pixels()[y * row + 303], 0) << "padding byte";
      }
    }
  }
}

TEST(ImageBufferTest, FlipTurnsBottomUpRowsTopDown) {
  const std::vector<std::uint8_t> frame = {1, 1, 1, 2, 2, 2,   // bottom row
                                           3, 3, 3, 4, 4, 4,   //
                                           5, 5, 5, 6, 6, 6};  // top row
  ImageBuffer image;
  // The first flag turns the row order around and the second pads. Pixels within a row keep their
  // order, as 5 before 6 shows.
  image.CopyPixels(frame.data(), 2, 3, kRgb, true, false);
  const std::vector<std::uint8_t> copy(image.pixels(), image.pixels() + 18);
  EXPECT_EQ(copy, (std::vector<std::uint8_t>{5, 5, 5, 6, 6, 6, 3, 3, 3, 4, 4, 4, 1, 1, 1, 2, 2, 2}));
  EXPECT_TRUE(image.ownsPixels());
}

TEST(ImageBufferTest, AnOwnedBufferIsReusedWhileItsCapacityHolds) {
  ImageBuffer image;
  const std::vector<std::uint8_t> big = pattern(4, 4, 4);
  image.CopyPixels(big.data(), 4, 4, kRgba, false, false);
  const std::uint8_t* first = image.pixels();
  const std::vector<std::uint8_t> rgb = pattern(4, 5, 3);
  // The first image took 4 * 4 * 4 = 64 bytes and this one needs 4 * 5 * 3 = 60, so the same
  // memory must serve.
  image.CopyPixels(rgb.data(), 4, 5, kRgb, false, false);  // 60 of 64 bytes
  EXPECT_EQ(image.pixels(), first);
  EXPECT_EQ(image.format(), kRgb);
  EXPECT_EQ(image.height(), 5);
  // Capacity counts by the stored size (60 bytes), not by the allocation.
  image.CopyPixels(big.data(), 4, 4, kRgba, false, false);
  // The address is not compared with the earlier one, because an allocator may hand the same block
  // out again. Only the content counts.
  EXPECT_NE(image.pixels(), nullptr);
  EXPECT_EQ(std::memcmp(image.pixels(), big.data(), big.size()), 0);
}

TEST(ImageBufferTest, AttachTakesOwnershipAndFreeZeroesEverything) {
  ImageBuffer image;
  std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[12]());
  std::uint8_t* address = pixels.get();
  image.AttachPixels(std::move(pixels), 2, 2, kRgb);
  // An accepted attach empties the caller's pointer, the opposite of the refused case above, and
  // the buffer uses the same memory without copying.
  EXPECT_EQ(pixels, nullptr);
  EXPECT_EQ(image.pixels(), address);
  EXPECT_TRUE(image.ownsPixels());
  image.Free();
  EXPECT_TRUE(image.isEmpty());
  EXPECT_EQ(image.width(), 0);
  EXPECT_EQ(image.height(), 0);
  EXPECT_EQ(image.format(), 0);
  EXPECT_FALSE(image.ownsPixels());
}

// ---- Resize ---------------------------------------------------------------------

TEST(ImageBufferTest, ResizeAnswers) {
  ImageBuffer empty;
  EXPECT_EQ(empty.Resize(4, 4, 0), kFailed);
  // The target size is judged before the buffer: a zero width gives kNotHandled even when there is
  // no image, while a usable size gives kFailed.
  EXPECT_EQ(empty.Resize(0, 4, 0), kNotHandled);
  ImageBuffer image;
  const std::vector<std::uint8_t> frame = pattern(4, 4, 3);
  image.CopyPixels(frame.data(), 4, 4, kRgb, false, false);
  const std::uint8_t* before = image.pixels();
  EXPECT_EQ(image.Resize(4, 4, 1), kOk);
  EXPECT_EQ(image.pixels(), before) << "no resampling for the same size";
  EXPECT_EQ(image.Resize(0, 2, 0), kNotHandled);
  EXPECT_EQ(image.Resize(2, -1, 0), kNotHandled);
  // 2 to the power 32 pixels are refused, and the width check after it shows that the image
  // survived.
  EXPECT_EQ(image.Resize(1 << 20, 1 << 12, 0), kFailed) << "beyond the cap";
  EXPECT_EQ(image.width(), 4);
}

TEST(ImageBufferTest, ResizeAveragesTheCoveredArea) {
  // Halving: each pixel is the mean of a 2 x 2 block.
  const std::vector<std::uint8_t> grey = {10, 20, 100, 200,  //
                                          30, 40, 0, 100};
  ImageBuffer image;
  image.CopyPixels(grey.data(), 4, 2, kLuminance, false, false);
  ASSERT_EQ(image.Resize(2, 1, 0), kOk);
  // (10 + 20 + 30 + 40) / 4 = 25, and (100 + 200 + 0 + 100) / 4 = 100 for the right block.
  EXPECT_EQ(image.pixels()[0], 25);
  EXPECT_EQ(image.pixels()[1], 100);

  // Three to two rows of three: the middle pixel is shared half and half.
  const std::vector<std::uint8_t> square = {0, 90, 180, 0, 90, 180, 0, 90, 180};
  image.CopyPixels(square.data(), 3, 3, kLuminance, false, false);
  ASSERT_EQ(image.Resize(2, 2, 0), kOk);
  EXPECT_EQ(image.pixels()[0], 30);   // (0 + 45) / 1.5
  EXPECT_EQ(image.pixels()[1], 150);  // (45 + 180) / 1.5

  // Another aspect ratio crops the source centrally first: the 2 x 1
  // middle of a 6 x 1 row.
  const std::vector<std::uint8_t> wide = {0, 0, 40, 80, 250, 250};
  image.CopyPixels(wide.data(), 6, 1, kLuminance, false, false);
  // The target is twice as wide as high, so a source of height 1 keeps 2 of its 6 columns. Two are
  // cut from each side, leaving 40 and 80, and the 250s must not leak in.
  ASSERT_EQ(image.Resize(2, 1, 0), kOk);
  EXPECT_EQ(image.pixels()[0], 40);
  EXPECT_EQ(image.pixels()[1], 80);

  // Enlarging repeats the pixels; each channel on its own.
  const std::vector<std::uint8_t> rgb = {255, 0, 10, 0, 255, 20};
  image.CopyPixels(rgb.data(), 2, 1, kRgb, false, false);
  ASSERT_EQ(image.Resize(4, 2, 0), kOk);
  EXPECT_EQ(image.width(), 4);
  EXPECT_EQ(image.height(), 2);
  const std::vector<std::uint8_t> out(image.pixels(), image.pixels() + 24);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{255, 0, 10, 255, 0, 10, 0, 255, 20, 0, 255, 20,
                                            255, 0, 10, 255, 0, 10, 0, 255, 20, 0, 255, 20}));
}

TEST(ImageBufferTest, SaveJpegFileWritesNothing) {
  ImageBuffer image;
  const std::vector<std::uint8_t> frame = pattern(4, 4, 3);
  image.CopyPixels(frame.data(), 4, 4, kRgb, false, false);
  // Missing, empty and wrongly ending names fail, and so do the two with a proper JPEG ending. The
  // access check afterwards confirms that no file was left at the lower-case path.
  for (const char* path : {static_cast<const char*>(nullptr), "", "a.png", "jpg", "/tmp/kestrane_never.jpg",
                           "/tmp/kestrane_never.JPG"}) {
    EXPECT_EQ(image.SaveJpegFile(path, 1), kFailed) << (path ? path : "null");
  }
  EXPECT_NE(access("/tmp/kestrane_never.jpg", F_OK), 0);
}

// ---- JPEG export ----------------------------------------------------------------

TEST(ImageBufferTest, EncodeJpegRefusesWhatItCannotRead) {
  // Both outputs start with something in them, so the checks can tell that a failure clears them
  // rather than leaving them alone.
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[1]);
  std::size_t count = 99;
  ImageBuffer empty;
  EXPECT_EQ(empty.EncodeJpeg(1, &bytes, &count), kFailed);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(count, 0u);

  // Rows are read as RGB: a one-byte format would be read past its end.
  ImageBuffer grey;
  const std::vector<std::uint8_t> frame(64, 100);
  grey.CopyPixels(frame.data(), 8, 8, kLuminance, false, false);
  EXPECT_EQ(grey.EncodeJpeg(1, &bytes, &count), kFailed);
}

TEST(ImageBufferTest, LibjpegErrorsAnswerMinusOne) {
  // Wider than libjpeg's 65500 pixels: its error exit must come back to us.
  ImageBuffer wide;
  const std::vector<std::uint8_t> frame(65501 * 3, 50);
  wide.CopyPixels(frame.data(), 65501, 1, kRgb, false, false);
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t count = 0;
  EXPECT_EQ(wide.EncodeJpeg(2, &bytes, &count), kFailed);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(count, 0u);
}

TEST(ImageBufferTest, EncodedStreamIsABaselineJpeg) {
  ImageBuffer image;
  const std::vector<std::uint8_t> frame = pattern(40, 30, 3);
  image.CopyPixels(frame.data(), 40, 30, kRgb, false, false);
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t count = 0;
  ASSERT_EQ(image.EncodeJpeg(1, &bytes, &count), kOk);
  // A start and an end marker alone take four bytes, so a real stream is longer. This also keeps
  // the index count - 2 in range.
  ASSERT_GT(count, 4u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);
  EXPECT_EQ(bytes[count - 2], 0xFF);
  EXPECT_EQ(bytes[count - 1], 0xD9);
  // Walk the markers up to the scan: one start-of-frame, and it is baseline.
  std::vector<int> frames;
  // Each step needs the marker's two bytes and its two length bytes, which is what at + 4 guards.
  for (std::size_t at = 2; at + 4 <= count && bytes[at] == 0xFF;) {
    const int marker = bytes[at + 1];
    // Markers C0 to CF start a frame, except C4 for Huffman tables, C8, which is reserved, and CC
    // for arithmetic coding. C0 itself is the baseline kind.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      frames.push_back(marker);
    }
    // Compressed data follows the scan header and has no segment lengths, so the walk cannot go on
    // past it.
    if (marker == 0xDA) break;
    // The length is stored high byte first and counts its own two bytes but not the marker. Bytes
    // 00 10 mean 16, so the walk moves on by 18.
    at += 2 + (static_cast<std::size_t>(bytes[at + 2]) << 8 | bytes[at + 3]);
  }
  EXPECT_EQ(frames, std::vector<int>{0xC0});
}

// Runs a command line; its standard output, or nothing when it failed.
bool runCommand(const std::string& command, std::string* output) {
  char path[] = "/tmp/kestrane_cmd_XXXXXX";
  // mkstemp replaces the X's with a unique name and creates the file. The descriptor is closed at
  // once because the shell opens the file by name.
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  close(fd);
  const int status = std::system((command + " > " + path + " 2>/dev/null").c_str());
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  *output = text.str();
  std::remove(path);
  return status == 0;
}

bool toolPresent(const char* name) {
  std::string ignored;
  // The shell's "command -v" exits with a non-zero status for an unknown name, so the status
  // answers the question and the printed path is dropped.
  return runCommand(std::string("command -v ") + name, &ignored);
}

class JpegToolsTest : public ::testing::TestWithParam<std::pair<int, int>> {
 protected:
  void SetUp() override {
    if (!toolPresent("djpeg") || !toolPresent("identify")) {
      // A skip in SetUp also skips the test body, but TearDown still runs. mDir is then empty and
      // there is no folder to remove.
      GTEST_SKIP() << "djpeg and identify come with scripts/bootstrap";
    }
    char dir[] = "/tmp/kestrane_jpeg_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
  }
  void TearDown() override {
    if (!mDir.empty()) std::system(("rm -rf " + mDir).c_str());
  }
  std::string mDir;
};

TEST_P(JpegToolsTest, DecodesAtTheLevelsQuality) {
  const auto [level, quality] = GetParam();
  const int width = 160;
  const int height = 120;
  const std::vector<std::uint8_t> frame = pattern(width, height, 3);
  ImageBuffer image;
  image.CopyPixels(frame.data(), width, height, kRgb, false, false);
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t count = 0;
  ASSERT_EQ(image.EncodeJpeg(level, &bytes, &count), kOk);
  const std::string jpeg = mDir + "/out.jpg";
  {
    // The enclosing block closes the stream before the tools run; otherwise its last bytes could
    // still sit in the buffer.
    std::ofstream out(jpeg, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.get()), static_cast<std::streamsize>(count));
  }

  std::string facts;
  ASSERT_TRUE(runCommand("identify -format '%w %h %Q %[interlace] %[colorspace]' " + jpeg, &facts));
  // "None" for the interlace means the image is not progressive. The quality is what identify
  // works out from the file, so it shows that the level was applied.
  EXPECT_EQ(facts, "160 120 " + std::to_string(quality) + " None sRGB");

  std::string ppm;
  ASSERT_TRUE(runCommand("djpeg -ppm " + jpeg, &ppm));
  const std::string header = "P6\n160 120\n255\n";
  ASSERT_EQ(ppm.compare(0, header.size(), header), 0) << ppm.substr(0, 20);
  // 160 * 120 * 3 = 57600 bytes must follow the header, so the loop below can index both arrays
  // alike.
  ASSERT_EQ(ppm.size(), header.size() + frame.size());
  double squared = 0.0;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const double d = static_cast<std::uint8_t>(ppm[header.size() + i]) - static_cast<double>(frame[i]);
    squared += d * d;
  }
  // The lower bound keeps a perfect match from dividing by zero. The limit of 35 dB allows a mean
  // squared error of about 20, which swapped rows or channels would far exceed.
  const double psnr = 10.0 * std::log10(255.0 * 255.0 / std::max(squared / frame.size(), 1e-9));
  EXPECT_GT(psnr, 35.0) << "rows in their stored order, read as RGB";
}

// Levels 0 to 3 map to 100, 95, 85 and 75. The values 4, 7 and -1 lie outside that range and must
// give 85, the same as level 2.
INSTANTIATE_TEST_SUITE_P(Levels, JpegToolsTest,
                         ::testing::Values(std::pair{0, 100}, std::pair{1, 95}, std::pair{2, 85}, std::pair{3, 75},
                                           std::pair{4, 85}, std::pair{7, 85}, std::pair{-1, 85}),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& info) {
                           // Named by position, not by level, because a minus sign is not allowed
                           // in a test name: level -1 runs as "level6".
                           return "level" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace kestrane
