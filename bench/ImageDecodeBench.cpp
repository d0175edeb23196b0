// Picture decoding: a 1024 x 1024 JPEG through LoadImageMemory and a PNG
// through LoadImageFile, each against the bare library decoding the same
// bytes into RGB rows in this program (counter "ratio", goal within 1.15),
// and the resampling of the decoded picture to 512 x 512.
#include "bench/PairedTiming.h"
#include "media/ImageDecoding.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace kestrane::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Both encoders, the bare decoders' input and the resampling share this side. A row is 1024 * 3 =
// 3072 bytes with no padding, which every row address in this program relies on.
constexpr int kSide = 1024;

// A picture with detail, so that neither codec has it easy.
Bytes rgbPicture() {
  Bytes rgb(static_cast<std::size_t>(kSide) * kSide * 3);
  // A fixed seed gives the same picture on every run, so times from separate runs are measured on
  // the same bytes.
  unsigned x = 12345;
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    x = x * 214013u + 2531011u;
    // i / 3 is the pixel and % kSide its column, so the ramp climbs from 0 to 255 along each row,
    // alike in the three channels. Bits 16 to 20 of x add 0 to 31 to each byte. The cast keeps the
    // low eight bits: 255 + 31 = 286 is stored as 30.
    rgb[i] = static_cast<std::uint8_t>(((i / 3) % kSide) / 4 + ((x >> 16) & 31));
  }
  return rgb;
}

Bytes encodeJpeg(const Bytes& rgb) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  // The error manager has to be in place before jpeg_create_compress, which already reports its
  // failures through it. The standard one ends the process on a fatal error, so no return codes
  // are tested below.
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer and size 0, the library allocates and grows the memory itself, and
  // leaves it to the caller to free.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = kSide;
  info.image_height = kSide;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults are derived from in_color_space, so that is set first; the quality comes after,
  // because the defaults would overwrite it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // next_scanline is advanced by the write call, so it serves as loop counter and row index: row
    // 2 starts at byte 6144. The cast only satisfies the library's non-const row type.
    JSAMPROW row = const_cast<std::uint8_t*>(rgb.data()) + static_cast<std::size_t>(info.next_scanline) * kSide * 3;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  // buffer and size are final only after jpeg_finish_compress has flushed the last block.
  // Destroying the compressor does not release the buffer, hence the separate free once the copy
  // is made.
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

std::string writePng(const Bytes& rgb) {
  // A writable array, since mkstemp replaces the X's in place; afterwards it holds the path that
  // is returned.
  char name[] = "/tmp/kestrane-bench-XXXXXX";
  const int fd = mkstemp(name);
  std::FILE* file = fdopen(fd, "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kSide; ++y) png_write_row(png, rgb.data() + static_cast<std::size_t>(y) * kSide * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closes the descriptor along with the stream and flushes it, so the file is complete before any
  // reader opens the path.
  std::fclose(file);
  return name;
}

// The bare decoders: rows in the order the library delivers them.
void bareJpeg(const Bytes& bytes, Bytes* out) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // Set between the header, which picks a default output format, and the start of decompression,
  // which fixes it.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  // The output size is known only once decompression has started. Later rounds pass the same
  // vector at the same size, so this allocates just once.
  out->resize(static_cast<std::size_t>(info.output_width) * info.output_height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out->data() + static_cast<std::size_t>(info.output_scanline) * info.output_width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
}

void barePng(const std::string& path, Bytes* out) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  // Three bytes a pixel holds because writePng stores 8-bit RGB and no conversion is requested
  // here; another PNG type would need another row size.
  out->resize(static_cast<std::size_t>(w) * h * 3);
  // The row pointers are taken after the resize, which may move the storage they point into.
  std::vector<png_bytep> rows(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = out->data() + static_cast<std::size_t>(y) * w * 3;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
}

void BM_JpegDecodeRatio(benchmark::State& state) {
  const Bytes jpeg = encodeJpeg(rgbPicture());
  Bytes bare;
  runInterleaved(
      state,
      [&] {
        // Declared inside the lambda, so each round starts with an empty image and also pays for
        // releasing it.
        DecodedImage image;
        if (LoadImageMemory(static_cast<std::int64_t>(jpeg.size()), jpeg.data(), &image) != kOk) {
          state.SkipWithError("the JPEG did not decode");
        }
        benchmark::DoNotOptimize(image.pixels.get());
      },
      [&] {
        bareJpeg(jpeg, &bare);
        benchmark::DoNotOptimize(bare.data());
      },
      "ratio");
}

void BM_PngDecodeRatio(benchmark::State& state) {
  // The file is written once, before any round; both sides then open the same path, so file
  // reading counts on each.
  const std::string path = writePng(rgbPicture());
  Bytes bare;
  runInterleaved(
      state,
      [&] {
        DecodedImage image;
        if (LoadImageFile(path.c_str(), &image) != kOk) state.SkipWithError("the PNG did not decode");
        benchmark::DoNotOptimize(image.pixels.get());
      },
      [&] {
        barePng(path, &bare);
        benchmark::DoNotOptimize(bare.data());
      },
      "ratio");
  std::remove(path.c_str());
}

void BM_ResampleTo512(benchmark::State& state) {
  const Bytes rgb = rgbPicture();
  for (auto _ : state) {
    std::unique_ptr<std::uint8_t[]> out;
    if (ResampleImage(rgb.data(), kSide, kSide, 2, false, &out, 512, 512) != kOk) {
      state.SkipWithError("resampling failed");
    }
    benchmark::DoNotOptimize(out.get());
  }
}

// With manual time the library reports what it is handed per iteration instead of timing the loop.
// The resampling has no partner to alternate with and uses the ordinary clock.
BENCHMARK(BM_JpegDecodeRatio)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeRatio)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleTo512)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrane::bench

BENCHMARK_MAIN();
