/*
 * Encodes images of random bytes and compares the result byte for byte with libjpeg's own memory
 * destination at the same settings. Equal bytes show that collecting the output in blocks neither
 * loses, repeats nor reorders anything. Two smaller tests fix the quality for each level and the
 * outputs of a failed call.
 */
#include "render/JpegWriter.h"

#include "render/ImageBuffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <jpeglib.h>

namespace kestrane {
namespace {

// libjpeg's own memory destination with the same settings, as the reference.
std::vector<std::uint8_t> bareLibjpeg(const std::uint8_t* rgb, int width, int height, int quality) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  // The error manager must be in place before jpeg_create_compress, which already reports through
  // it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; they also choose a quality, so
  // jpeg_set_quality has to follow.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb + static_cast<std::size_t>(info.next_scanline) * width * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // libjpeg allocates the buffer with malloc, and out and size are final only after
  // jpeg_finish_compress.
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

TEST(JpegWriterTest, QualityOfEachLevel) {
  const int rows[][2] = {{0, 100}, {1, 95}, {2, 85}, {3, 75}, {4, 85}, {7, 85}, {-5, 85}};
  for (const auto& row : rows) EXPECT_EQ(jpegQualityForLevel(row[0]), row[1]) << row[0];
}

TEST(JpegWriterTest, WithoutAnImageTheOutputsAreCleared) {
  JpegWriter writer;
  // Both outputs start filled, so the checks prove that the failed call cleared them.
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[4]);
  std::size_t count = 4;
  EXPECT_EQ(writer.EncodeToMemory(1, &bytes, &count), kFailed);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(count, 0u);
}

TEST(JpegWriterTest, BlocksOf4096BytesJoinIntoLibjpegsOwnOutput) {
  std::mt19937 random(5);
  std::size_t largest = 0;
  // Noise compresses badly, so these sizes give one to many blocks.
  for (const int side : {8, 24, 40, 64, 100, 160}) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(side) * side * 3);
    for (std::uint8_t& b : rgb) b = static_cast<std::uint8_t>(random());
    ImageBuffer image;
    image.CopyPixels(rgb.data(), side, side, 2, false, false);
    JpegWriter writer;
    writer.SetImage(&image);
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t count = 0;
    ASSERT_EQ(writer.EncodeToMemory(0, &bytes, &count), kOk);
    const std::vector<std::uint8_t> expected = bareLibjpeg(rgb.data(), side, side, 100);
    ASSERT_EQ(count, expected.size()) << side;
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.get(), bytes.get() + count), expected) << side;
    // Rounds up: with blocks of 4096 bytes, 4097 bytes give (4097 + 4095) / 4096 = 2 blocks, and
    // 4096 give 1.
    EXPECT_EQ(writer.lastBlockCount(), (count + kJpegBlockBytes - 1) / kJpegBlockBytes) << side;
    largest = std::max(largest, writer.lastBlockCount());
  }
  // Guards the choice of sizes: with fewer blocks, no full block between the first and the last
  // would have been joined.
  EXPECT_GE(largest, 3u);
}

}  // namespace
}  // namespace kestrane
