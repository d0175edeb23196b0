/*
 * Turns picture files and encoded bytes into pixel buffers and reshapes buffers that are already
 * decoded. LoadImageFile and LoadImageMemory decode into a local image, scan the alpha of format 3
 * and hand the result over only on success, so a failed load leaves the caller's image as it was.
 * Resampling crops centrally, then averages in two passes, columns first and rows second, through
 * a float buffer. The two Paeth functions work in place on packed rows and undo each other only
 * when given the same width, height and pixel size.
 */
#include "media/ImageDecoding.h"

#include "platform/PictureDecoder.h"
#include "platform/PngDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace kestrane {

namespace {

// The alpha range is not carried over: out keeps the values it had, so a caller that reuses an
// image must reset them itself.
void takePixels(platform::DecodedPixels& decoded, DecodedImage* out) {
  out->pixels = std::move(decoded.pixels);
  out->width = decoded.width;
  out->height = decoded.height;
  out->format = decoded.format;
}

void alphaPostPass(DecodedImage* out) {
  // The scan reads the fourth byte of each four-byte pixel, so it may only run on format 3; other
  // formats keep the range already in out.
  if (out->format != 3) return;
  ScanAlphaRange(out->pixels.get(), static_cast<std::int64_t>(out->width) * out->height, &out->lowestAlpha,
                 &out->highestAlpha);
}

// Source spans of each target pixel along one axis: every target pixel
// covers source / target source pixels, the partly covered ones by their share.
struct Span {
  int first = 0;
  int count = 0;
  int weightAt = 0;  // index of the first weight in the shared weight list
};

// Example for 3 source pixels and 2 targets: scale is 1.5, target 0 covers 0 to 1.5 and gets
// pixels 0 and 1 with weights 0.667 and 0.333, target 1 gets pixels 1 and 2 with 0.333 and 0.667.
// The weights of one span add up to about 1, so brightness is kept. When enlarging, a span may lie
// inside a single source pixel, which then has weight 1.
void areaSpans(int source, int target, std::vector<Span>* spans, std::vector<float>* weights) {
  spans->assign(static_cast<std::size_t>(target), Span{});
  weights->clear();
  const double scale = static_cast<double>(source) / target;
  for (int i = 0; i < target; ++i) {
    const double lo = i * scale;
    const double hi = (i + 1) * scale;
    Span& span = (*spans)[static_cast<std::size_t>(i)];
    span.first = std::min(static_cast<int>(lo), source - 1);
    // The end of the span is exclusive, hence ceil minus 1. The clamps keep rounding in hi from
    // reaching past the last source pixel and give each span at least one pixel.
    const int last = std::max(std::min(static_cast<int>(std::ceil(hi)) - 1, source - 1), span.first);
    span.weightAt = static_cast<int>(weights->size());
    for (int s = span.first; s <= last; ++s) {
      const double cover = std::min<double>(hi, s + 1) - std::max<double>(lo, s);
      weights->push_back(static_cast<float>(std::max(cover, 0.0) / scale));
    }
    span.count = last - span.first + 1;
  }
}

std::int64_t rowBytes(int width, int bpp, bool padded) {
  std::int64_t row = static_cast<std::int64_t>(width) * bpp;
  // Rounds up to a multiple of 4: 5 pixels of 3 bytes are 15 bytes and take 16.
  if (padded) row = (row + 3) & ~std::int64_t{3};
  return row;
}

// With the estimate a + b - c, the three distances reduce to these differences. For a = 10, b =
// 20, c = 15 they are 5, 5 and 0, so c is chosen. Ties go to a, then b; encoder and decoder must
// break them alike or the bytes no longer match.
inline int paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

bool filterSizeOk(const std::uint8_t* pixels, int width, int height, int bpp) {
  return pixels != nullptr && width > 0 && height > 0 && bpp > 0;
}

}  // namespace

// --- decoding ------------------------------------------------------------------------------

ResultCode DecodePngFile(const char* path, DecodedImage* out) {
  out->lowestAlpha = 1.0f;
  out->highestAlpha = 1.0f;
  platform::DecodedPixels decoded;
  const int result = platform::DecodePngFile(path, &decoded);
  if (result != platform::kPictureOk) return result;
  takePixels(decoded, out);
  return kOk;
}

ResultCode LoadImageFile(const char* path, DecodedImage* out) {
  DecodedImage image;
  ResultCode result = DecodePngFile(path, &image);
  // Only kFailed leads to the second decoder. A picture that is too large, or a PNG that libpng
  // rejects, keeps its own code and ends below.
  if (result == kFailed) {
    platform::DecodedPixels decoded;
    result = platform::DecodePictureFile(path, &decoded);
    if (result != platform::kPictureOk) return result;
    takePixels(decoded, &image);
    image.lowestAlpha = 1.0f;
    image.highestAlpha = 1.0f;
  }
  if (Failed(result)) return result;
  alphaPostPass(&image);
  *out = std::move(image);
  return kOk;
}

ResultCode LoadImageMemory(std::int64_t length, const std::uint8_t* bytes, DecodedImage* out) {
  if (bytes == nullptr || length <= 0) return kReadFailed;
  platform::DecodedPixels decoded;
  const int result = platform::DecodePictureMemory(bytes, static_cast<std::size_t>(length), &decoded);
  if (result != platform::kPictureOk) return result;
  DecodedImage image;
  takePixels(decoded, &image);
  alphaPostPass(&image);
  *out = std::move(image);
  return kOk;
}

void ScanAlphaRange(const std::uint8_t* pixels, std::int64_t count, float* outLowest, float* outHighest) {
  // Integer extremes first: one compare a pixel, one division at the end.
  int lowest = 255;
  // The extremes start crossed, so the first pixel sets both of them.
  int highest = 0;
  if (pixels != nullptr) {
    for (std::int64_t i = 0; i < count; ++i) {
      const int a = pixels[i * 4 + 3];
      lowest = std::min(lowest, a);
      highest = std::max(highest, a);
    }
  }
  *outLowest = static_cast<float>(lowest) / 255.0f;
  *outHighest = static_cast<float>(highest) / 255.0f;
}

// --- resampling ----------------------------------------------------------------------------

CropRect ResampleCrop(int width, int height, int newWidth, int newHeight) {
  // Sizes below 1 get the whole source back, which also keeps the divisions below from dividing by
  // zero.
  CropRect crop{0, 0, width, height};
  if (width < 1 || height < 1 || newWidth < 1 || newHeight < 1) return crop;
  const float r = static_cast<float>(newWidth) / static_cast<float>(newHeight);
  if (static_cast<float>(width) / static_cast<float>(height) > r) {
    // The source is too wide, so the sides go: 400 x 300 to a square gives r = 1, width 300 and x
    // = 50. The lower clamp keeps one column for extreme ratios.
    crop.width = std::clamp(static_cast<int>(r * static_cast<float>(height)), 1, width);
    crop.x = (width - crop.width) / 2;
  } else {
    // Here the full width stays and rows are cut: 300 x 400 to 200 x 100 gives r = 2, height 150
    // and y = 125.
    crop.height = std::clamp(static_cast<int>(static_cast<float>(width) / r), 1, height);
    crop.y = (height - crop.height) / 2;
  }
  return crop;
}

ResultCode ResampleImage(const std::uint8_t* pixels, int width, int height, int format, bool rowsPadded,
                         std::unique_ptr<std::uint8_t[]>* outPixels, int newWidth, int newHeight) {
  const int bpp = BytesPerPixel(format);
  if (pixels == nullptr || bpp < 1 || width < 1 || height < 1 || newWidth < 1 || newHeight < 1) return kFailed;
  constexpr std::int64_t kMaxSide = 1 << 15;
  if (width > kMaxSide || height > kMaxSide || newWidth > kMaxSide || newHeight > kMaxSide) return kFailed;
  const std::int64_t sourceRow = rowBytes(width, bpp, rowsPadded);
  const std::int64_t targetRow = rowBytes(newWidth, bpp, rowsPadded);
  const std::int64_t targetBytes = targetRow * newHeight;
  const CropRect crop = ResampleCrop(width, height, newWidth, newHeight);
  const std::int64_t packedRow = static_cast<std::int64_t>(newWidth) * bpp;
  // The second limit counts floats, not bytes: 2^28 of them already take 1 GiB in the horizontal
  // buffer.
  if (targetBytes > (std::int64_t{1} << 30) || packedRow * crop.height > (std::int64_t{1} << 28)) return kFailed;

  std::unique_ptr<std::uint8_t[]> target(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(targetBytes)]);
  if (target == nullptr) return kFailed;
  std::vector<Span> columns;
  std::vector<Span> rows;
  std::vector<float> columnWeights;
  std::vector<float> rowWeights;
  std::vector<float> horizontal;
  // The vectors report lack of memory by throwing; it is turned into kFailed here, as for the
  // nothrow allocation above.
  try {
    areaSpans(crop.width, newWidth, &columns, &columnWeights);
    areaSpans(crop.height, newHeight, &rows, &rowWeights);
    horizontal.resize(static_cast<std::size_t>(packedRow) * static_cast<std::size_t>(crop.height));
  } catch (const std::bad_alloc&) {
    return kFailed;
  }
  // Horizontal pass over the crop's rows, then the vertical one.
  for (int y = 0; y < crop.height; ++y) {
    // The step between rows is the padded source row, while the horizontal buffer is always
    // packed.
    const std::uint8_t* in = pixels + static_cast<std::size_t>(crop.y + y) * static_cast<std::size_t>(sourceRow) +
                             static_cast<std::size_t>(crop.x) * bpp;
    float* out = horizontal.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(packedRow);
    for (int x = 0; x < newWidth; ++x) {
      const Span& span = columns[static_cast<std::size_t>(x)];
      const float* w = columnWeights.data() + span.weightAt;
      const std::uint8_t* p = in + static_cast<std::size_t>(span.first) * bpp;
      for (int c = 0; c < bpp; ++c) {
        float sum = 0.0f;
        for (int k = 0; k < span.count; ++k) sum += w[k] * static_cast<float>(p[k * bpp + c]);
        out[static_cast<std::size_t>(x) * bpp + c] = sum;
      }
    }
  }
  // Each target row is a weighted sum of the horizontal buffer's rows, span.count of them starting
  // at span.first. Channels need no separate loop here, since i runs over all bytes of the packed
  // row.
  for (int y = 0; y < newHeight; ++y) {
    const Span& span = rows[static_cast<std::size_t>(y)];
    const float* w = rowWeights.data() + span.weightAt;
    std::uint8_t* out = target.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(targetRow);
    const float* base = horizontal.data() + static_cast<std::size_t>(span.first) * static_cast<std::size_t>(packedRow);
    for (std::int64_t i = 0; i < packedRow; ++i) {
      float sum = 0.0f;
      for (int k = 0; k < span.count; ++k) sum += w[k] * base[static_cast<std::size_t>(k) * packedRow + i];
      // Adding 0.5 makes the cast round to nearest: 127.6 becomes 128.
      out[i] = static_cast<std::uint8_t>(std::clamp(sum + 0.5f, 0.0f, 255.0f));
    }
    // Padding bytes are zeroed, because the buffer was allocated without initial values.
    for (std::int64_t i = packedRow; i < targetRow; ++i) out[i] = 0;
  }
  *outPixels = std::move(target);
  return kOk;
}

// --- Paeth filter --------------------------------------------------------------------------

void PaethFilterEncode(std::uint8_t* pixels, int width, int height, int bytesPerPixel) {
  if (!filterSizeOk(pixels, width, height, bytesPerPixel)) return;
  const std::size_t row = static_cast<std::size_t>(width) * bytesPerPixel;
  const std::size_t bpp = static_cast<std::size_t>(bytesPerPixel);
  // From the last byte back: every predictor reads bytes not yet filtered.
  for (int y = height - 1; y >= 0; --y) {
    std::uint8_t* line = pixels + static_cast<std::size_t>(y) * row;
    const std::uint8_t* above = y > 0 ? line - row : nullptr;
    // The test comes before the decrement, so j runs from row - 1 down to 0 without the unsigned
    // index wrapping.
    for (std::size_t j = row; j-- > 0;) {
      const int a = j >= bpp ? line[j - bpp] : 0;
      const int b = above != nullptr ? above[j] : 0;
      const int c = above != nullptr && j >= bpp ? above[j - bpp] : 0;
      // The difference wraps modulo 256: 5 with the prediction 250 is stored as 11, and decoding
      // gives 11 + 250 = 261, which is 5 again.
      line[j] = static_cast<std::uint8_t>(line[j] - paeth(a, b, c));
    }
  }
}

void PaethFilterDecode(std::uint8_t* pixels, int width, int height, int bytesPerPixel) {
  if (!filterSizeOk(pixels, width, height, bytesPerPixel)) return;
  const std::size_t row = static_cast<std::size_t>(width) * bytesPerPixel;
  const std::size_t bpp = static_cast<std::size_t>(bytesPerPixel);
  // Runs forward, the reverse of encoding, because each prediction needs the left and above bytes
  // already restored.
  for (int y = 0; y < height; ++y) {
    std::uint8_t* line = pixels + static_cast<std::size_t>(y) * row;
    const std::uint8_t* above = y > 0 ? line - row : nullptr;
    for (std::size_t j = 0; j < row; ++j) {
      const int a = j >= bpp ? line[j - bpp] : 0;
      const int b = above != nullptr ? above[j] : 0;
      const int c = above != nullptr && j >= bpp ? above[j - bpp] : 0;
      line[j] = static_cast<std::uint8_t>(line[j] + paeth(a, b, c));
    }
  }
}

}  // namespace kestrane
