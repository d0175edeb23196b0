// JPEG export of a rendered frame: ImageBuffer::EncodeJpeg (our 4096-byte
// block destination) against bare libjpeg with its own memory destination and
// the same settings, at 640 x 480 and 1280 x 720. The "ratio" counter is the
// median of the per-round ratios of our time over libjpeg's, the two taken in
// turns of which goes first (goal: at most 1.05).
#include "bench/PairedTiming.h"
#include "render/ImageBuffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include <jpeglib.h>

namespace {

// The level given to EncodeJpeg and the quality given to bare libjpeg must describe the same
// settings: BM_EncodeJpegRatio fails when the two sizes differ. Change them together.
constexpr int kLevel = 2;     // the export level of the page commands' default
constexpr int kQuality = 85;  // its quality

// Something like a rendered view: a sky gradient, shaded boxes and a little noise.
std::vector<std::uint8_t> frame(int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  // A fixed seed, so all three benchmarks encode the same picture at a given size.
  std::mt19937 random(1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows are packed without padding: at width 640, pixel (10, 2) starts at (2 * 640 + 10) * 3
      // = 3870.
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      int r = 90 + y * 100 / height;
      int g = 120 + y * 80 / height;
      int b = 200;
      // Integer division cuts the picture into cells of 97 x 71, and every third diagonal of cells
      // becomes a box. Pixel (200, 80) is in cell (2, 1), whose sum 3 qualifies, giving r = 180 -
      // 6 = 174 and g = 60 + 9 = 69.
      if ((x / 97 + y / 71) % 3 == 0) {
        r = 180 - x % 97;
        g = 60 + y % 71;
        b = 40;
      }
      // The cast comes before the subtraction because the generator's values are unsigned and
      // would wrap below zero. One value from -3 to 3 is used for all three channels.
      const int noise = static_cast<int>(random() % 7) - 3;
      // With the present constants the channels stay between 37 and 203; the clamp matters once a
      // colour is moved nearer to 0 or 255.
      p[0] = static_cast<std::uint8_t>(std::clamp(r + noise, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(g + noise, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(b + noise, 0, 255));
    }
  }
  return rgb;
}

std::size_t encodeBare(const std::vector<std::uint8_t>& rgb, int width, int height) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // Follows jpeg_set_defaults, which would otherwise put its own quality back. TRUE holds the
  // quantisation tables to the baseline range.
  jpeg_set_quality(&info, kQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + static_cast<std::size_t>(info.next_scanline) * width * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::free(out);
  // The library stores the final size during jpeg_finish_compress, so it remains valid after the
  // buffer is freed.
  return size;
}

std::size_t encodeOurs(const kestrane::ImageBuffer& image) {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t count = 0;
  // A failed encode stops the program, so its time and size cannot enter a result. The block is
  // released on return, as encodeBare frees its own.
  if (image.EncodeJpeg(kLevel, &bytes, &count) != kestrane::kOk) std::abort();
  benchmark::DoNotOptimize(bytes.get());
  return count;
}

void BM_ImageBufferEncodeJpeg(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const std::vector<std::uint8_t> rgb = frame(width, height);
  kestrane::ImageBuffer image;
  // The pixels are copied in once, ahead of the loop, so the timing covers encoding alone.
  image.CopyPixels(rgb.data(), width, height, 2, false, false);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = encodeOurs(image);
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
  // Throughput counts raw RGB input and not JPEG output: 640 * 480 * 3 = 921600 bytes an
  // iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(rgb.size()));
}

void BM_BareLibjpeg(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const std::vector<std::uint8_t> rgb = frame(width, height);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = encodeBare(rgb, width, height);
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(rgb.size()));
}

void BM_EncodeJpegRatio(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const std::vector<std::uint8_t> rgb = frame(width, height);
  kestrane::ImageBuffer image;
  image.CopyPixels(rgb.data(), width, height, 2, false, false);
  std::size_t ours = 0;
  std::size_t bare = 0;
  kestrane::bench::runInterleaved(
      state, [&] { ours = encodeOurs(image); }, [&] { bare = encodeBare(rgb, width, height); }, "ratio");
  // Equal byte counts are the check that both sides did the same job; the contents are not
  // compared. A mismatch marks the run as failed, since its ratio would mean nothing.
  if (ours != bare) state.SkipWithError("the two encoders disagree");
}

BENCHMARK(BM_ImageBufferEncodeJpeg)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibjpeg)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeJpegRatio)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
