#include "render/ImageBuffer.h"

#include "render/JpegWriter.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace kestrane {

namespace {

bool acceptedFormat(int format) {
  return format != 0 && format != 1 && format != 11 && imageBytesPerPixel(format) > 0;
}

// Row bytes of width pixels, padded to whole 32-bit words on request; -1 when
// the block of height such rows would pass ImageBuffer::kMaxBytes.
std::int64_t rowBytesFor(int width, int height, int format, bool pad) {
  std::int64_t row = static_cast<std::int64_t>(width) * imageBytesPerPixel(format);
  if (pad) row = (row + 3) & ~std::int64_t{3};
  if (row <= 0 || row > ImageBuffer::kMaxBytes / height) return -1;
  return row;
}

// Source spans of each target pixel along one axis: every target pixel
// covers source / target source pixels, the partly covered ones by their share.
struct Span {
  int first = 0;
  std::vector<double> weights;
};

std::vector<Span> areaSpans(int source, int target) {
  std::vector<Span> spans(static_cast<std::size_t>(target));
  const double scale = static_cast<double>(source) / target;
  for (int i = 0; i < target; ++i) {
    const double lo = i * scale;
    const double hi = (i + 1) * scale;
    Span& span = spans[static_cast<std::size_t>(i)];
    span.first = std::min(static_cast<int>(lo), source - 1);
    const int last = std::min(static_cast<int>(std::ceil(hi)) - 1, source - 1);
    for (int s = span.first; s <= std::max(last, span.first); ++s) {
      const double cover = std::min<double>(hi, s + 1) - std::max<double>(lo, s);
      span.weights.push_back(std::max(cover, 0.0) / scale);
    }
  }
  return spans;
}

// Area-averaging resampler of packed rows (one byte per channel).
void resampleAreaAverage(const std::uint8_t* source, int sourceWidth, int sourceHeight,
                         int channels, std::uint8_t* target, int targetWidth, int targetHeight) {
  const std::vector<Span> columns = areaSpans(sourceWidth, targetWidth);
  const std::vector<Span> rows = areaSpans(sourceHeight, targetHeight);
  const std::size_t sourceRow = static_cast<std::size_t>(sourceWidth) * channels;
  const std::size_t targetRow = static_cast<std::size_t>(targetWidth) * channels;
  std::vector<double> horizontal(static_cast<std::size_t>(sourceHeight) * targetRow);
  for (int y = 0; y < sourceHeight; ++y) {
    const std::uint8_t* in = source + static_cast<std::size_t>(y) * sourceRow;
    double* out = horizontal.data() + static_cast<std::size_t>(y) * targetRow;
    for (int x = 0; x < targetWidth; ++x) {
      const Span& span = columns[static_cast<std::size_t>(x)];
      for (int c = 0; c < channels; ++c) {
        double sum = 0.0;
        for (std::size_t k = 0; k < span.weights.size(); ++k) {
          sum += span.weights[k] * in[(static_cast<std::size_t>(span.first) + k) * channels + c];
        }
        out[static_cast<std::size_t>(x) * channels + c] = sum;
      }
    }
  }
  for (int y = 0; y < targetHeight; ++y) {
    const Span& span = rows[static_cast<std::size_t>(y)];
    std::uint8_t* out = target + static_cast<std::size_t>(y) * targetRow;
    for (std::size_t i = 0; i < targetRow; ++i) {
      double sum = 0.0;
      for (std::size_t k = 0; k < span.weights.size(); ++k) {
        sum += span.weights[k] * horizontal[(static_cast<std::size_t>(span.first) + k) * targetRow + i];
      }
      out[i] = static_cast<std::uint8_t>(std::clamp(sum + 0.5, 0.0, 255.0));
    }
  }
}

}  // namespace

int imageBytesPerPixel(int format) {
  switch (format) {
    case 1:
    case 2:
    case 10: return 3;
    case 3: return 4;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: return 1;
    case 9: return 2;
    default: return -1;
  }
}

ImageBuffer::~ImageBuffer() = default;

void ImageBuffer::Free() {
  mPixels.reset();
  mWidth = 0;
  mHeight = 0;
  mFormat = 0;
  mOwnsPixels = false;
}

void ImageBuffer::AttachPixels(std::unique_ptr<std::uint8_t[]>&& pixels, int width, int height,
                               int format) {
  if (pixels == nullptr || width <= 0 || height <= 0 || !acceptedFormat(format) ||
      rowBytesFor(width, height, format, false) < 0) {
    return;
  }
  mPixels = std::move(pixels);
  mWidth = width;
  mHeight = height;
  mFormat = format;
  mOwnsPixels = true;
}

void ImageBuffer::CopyPixels(const std::uint8_t* pixels, int width, int height, int format,
                             bool flipRows, bool padRows) {
  if (pixels == nullptr || width <= 0 || height <= 0 || !acceptedFormat(format)) return;
  const std::int64_t rowBytes = rowBytesFor(width, height, format, padRows);
  if (rowBytes < 0) return;
  const std::int64_t needed = rowBytes * height;
  const std::int64_t capacity =
      mPixels != nullptr && mOwnsPixels
          ? static_cast<std::int64_t>(imageBytesPerPixel(mFormat)) * mWidth * mHeight
          : 0;
  if (capacity < needed) {
    std::unique_ptr<std::uint8_t[]> fresh(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(needed)]);
    if (fresh == nullptr) return;
    mPixels = std::move(fresh);
    mOwnsPixels = true;
  }
  mWidth = width;
  mHeight = height;
  mFormat = format;
  // Source rows are packed; padding bytes of the copy are zero.
  const std::size_t sourceRow = static_cast<std::size_t>(width) * imageBytesPerPixel(format);
  const std::size_t row = static_cast<std::size_t>(rowBytes);
  for (int r = 0; r < height; ++r) {
    const int to = flipRows ? height - 1 - r : r;
    std::uint8_t* out = mPixels.get() + static_cast<std::size_t>(to) * row;
    std::memcpy(out, pixels + static_cast<std::size_t>(r) * sourceRow, sourceRow);
    if (row > sourceRow) std::memset(out + sourceRow, 0, row - sourceRow);
  }
}

ResultCode ImageBuffer::Resize(int width, int height, int option) {
  (void)option;
  if (width == mWidth && height == mHeight) return kOk;
  if (width < 1 || height < 1) return kNotHandled;
  if (mPixels == nullptr) return kFailed;
  const std::int64_t row = rowBytesFor(width, height, mFormat, false);
  if (row < 0) return kFailed;
  // The horizontal pass keeps one double a channel of every source row.
  if (static_cast<std::int64_t>(mHeight) * row > kMaxBytes / static_cast<std::int64_t>(sizeof(double))) {
    return kFailed;
  }
  std::unique_ptr<std::uint8_t[]> resized(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(row * height)]);
  if (resized == nullptr) return kFailed;
  resampleAreaAverage(mPixels.get(), mWidth, mHeight, imageBytesPerPixel(mFormat), resized.get(),
                      width, height);
  mPixels = std::move(resized);
  mOwnsPixels = true;
  mWidth = width;
  mHeight = height;
  return kOk;
}

ResultCode ImageBuffer::EncodeJpeg(int level, std::unique_ptr<std::uint8_t[]>* outBytes,
                                   std::size_t* outCount) const {
  JpegWriter writer;
  writer.SetImage(this);
  return writer.EncodeToMemory(level, outBytes, outCount);
}

ResultCode ImageBuffer::SaveJpegFile(const char* path, int level) const {
  (void)level;
  if (path == nullptr) return kFailed;
  const std::size_t length = std::strlen(path);
  if (length < 4 || strncasecmp(path + length - 4, ".jpg", 4) != 0) return kFailed;
  // The file encoder of this player writes nothing.
  return kFailed;
}

}  // namespace kestrane
