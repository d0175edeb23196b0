// View: pictures in memory — rendering into the view's own image, into an
// ImageBuffer, and printing as a 24-bit picture stretched onto the host's
// surface.
#include "world/View.h"

#include "world/RenderManager.h"

#include "raytracer/RayTracer.h"
#include "render/ImageBuffer.h"
#include "media/ImageDecoding.h"
#include "scene/Camera.h"

#include <new>

namespace kestrane {

// The pixels handed out still belong to the view's stored image or to the ray tracer, so a caller
// must use or copy them before the view renders again.
ResultCode View::RenderToImage(bool frameFlag1, bool frameFlag2, bool force, int quality,
                               const std::uint8_t** outPixels, int* outWidth, int* outHeight,
                               int* outFormat) {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int format = 0;
  ResultCode result = kFailed;
  RenderContext* context = mTarget != nullptr ? prepareContext(frameFlag1, frameFlag2, 0) : nullptr;
  if (context != nullptr && !(isUserCamera() && mCamera->renderMode() == kRenderModeRayTraced)) {
    // Enough passes for the asked quality let the stored picture serve again: 8 finished passes
    // also satisfy quality 1, which needs 3, but 4 passes do not satisfy quality 3.
    const bool reuse = !force && quality > 0 && mAntialiasPasses >= PassesForQuality(quality) &&
                       !mStoredImage.isEmpty();
    bool ready = reuse;
    if (!reuse && mTarget->MakeCurrent() == kOk) {
      mTarget->ResetUpdateRect();
      // With the old count left in place, RenderAntialiased could take the stored picture for
      // complete and redisplay it, even when force is set.
      mAntialiasPasses = 0;
      if (quality > 0) {
        RenderAntialiased(*context, quality, false, false);
        ready = mAntialiasPasses >= PassesForQuality(quality);
      } else {
        // A plain frame overwrites the stored image while the pass count stays 0, so it is not
        // mistaken later for a finished anti-aliased picture.
        RenderOnce(*context, nullptr, false);
        readTarget(&mStoredImage, 3);
        ready = true;
      }
      mTarget->ReleaseCurrent();
    }
    // The sizes are the stored image's own, so a caller never reads past it.
    if (ready && !mStoredImage.isEmpty()) {
      pixels = mStoredImage.pixels.get();
      width = mStoredImage.width;
      height = mStoredImage.height;
      format = kImageFormatRgb;
      result = kOk;
    }
  } else if (context != nullptr) {
    // The trace gets a time budget here, unlike the step in Render, which passes 0. If the tracer
    // has not reached an accepted state afterwards, the result stays kFailed.
    RayTraceStep(*context, nullptr, false, kImageTraceBudgetMs);
    RayTracer* tracer = rayTracer();
    if (tracer != nullptr && (tracer->state() == kTracerFinished || tracer->state() > 7) &&
        !tracer->image().isEmpty()) {
      pixels = tracer->image().pixels();
      width = tracer->image().width();
      height = tracer->image().height();
      format = tracer->image().format();
      result = kOk;
    }
  }
  // The outputs are written on failure too, as null and zeros, and a caller may pass null for
  // those it does not need.
  if (outPixels != nullptr) *outPixels = pixels;
  if (outWidth != nullptr) *outWidth = width;
  if (outHeight != nullptr) *outHeight = height;
  if (outFormat != nullptr) *outFormat = format;
  return result;
}

ResultCode View::RenderToImageBuffer(bool frameFlag1, bool frameFlag2, bool force, int quality,
                                     ImageBuffer* buffer) {
  if (buffer == nullptr) return kFailed;
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int format = 0;
  const ResultCode result =
      RenderToImage(frameFlag1, frameFlag2, force, quality, &pixels, &width, &height, &format);
  // Stops before the copy, so after a failed render the buffer keeps its former content.
  if (result < 0) return result;
  buffer->CopyPixels(pixels, width, height, format, true, false);
  // A copy the buffer refused is no picture.
  return buffer->isEmpty() ? kFailed : result;
}

// --- printing --------------------------------------------------------------------------------------

bool View::makePrintImage(const std::uint8_t* pixels, int width, int height, int format,
                          PrintImage* out) {
  // Turns tightly packed RGB or RGBA rows into 24-bit rows in blue, green, red order and drops any
  // alpha. On failure, out is left untouched.
  if (out == nullptr || pixels == nullptr || width < 1 || height < 1) return false;
  const int sourceBytes = BytesPerPixel(format);
  if (format != kPixelFormatRgb && format != kPixelFormatRgba) return false;
  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16, a width of
  // 4 needs 12 and takes 12. The 64-bit arithmetic keeps a large picture from overflowing before
  // the size test.
  const std::int64_t rowBytes = (std::int64_t{width} * 3 + 3) / 4 * 4;
  const std::int64_t total = rowBytes * height;
  if (total > ImageBuffer::kMaxBytes) return false;
  // The trailing parentheses zero the memory, so the padding bytes, which the loop does not write,
  // are 0.
  std::unique_ptr<std::uint8_t[]> bits(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(total)]());
  if (bits == nullptr) return false;
  // Rows stay bottom-up, as a device-independent picture keeps them.
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* source = pixels + std::int64_t{y} * width * sourceBytes;
    std::uint8_t* row = bits.get() + rowBytes * y;
    for (int x = 0; x < width; ++x) {
      row[x * 3 + 0] = source[x * sourceBytes + 2];
      row[x * 3 + 1] = source[x * sourceBytes + 1];
      row[x * 3 + 2] = source[x * sourceBytes + 0];
    }
  }
  out->bits = std::move(bits);
  out->width = width;
  out->height = height;
  out->rowBytes = static_cast<int>(rowBytes);
  return true;
}

bool View::stretchPrintImage(const PrintImage& image, PixelSurface* surface, int width, int height) {
  if (image.bits == nullptr || image.width < 1 || image.height < 1) return false;
  // The surface holds 4 bytes per pixel, so its stride must cover width * 4 bytes; a negative
  // stride fails this test too.
  if (surface == nullptr || surface->pixels == nullptr || surface->width < 1 || surface->height < 1 ||
      surface->stride / 4 < surface->width || width < 1 || height < 1) {
    return false;
  }
  // Nearest source pixel for each destination pixel of (0, 0, width,
  // height), clipped to the surface; destination rows counted from the top.
  const int rows = height < surface->height ? height : surface->height;
  // Clipping limits just the loops. The scale below still uses the full requested size, so a print
  // larger than the surface is cropped, not shrunk.
  const int columns = width < surface->width ? width : surface->width;
  for (int y = 0; y < rows; ++y) {
    // For an image 100 rows high printed 200 high, y = 199 gives 99 from the top, which is row 0
    // in the bottom-up bits. As y stays below height, the result stays below the image height.
    const int sourceFromTop = static_cast<int>(std::int64_t{y} * image.height / height);
    const std::uint8_t* source = image.bits.get() + std::int64_t{image.height - 1 - sourceFromTop} * image.rowBytes;
    const int surfaceRow = surface->bottomUp ? surface->height - 1 - y : y;
    std::uint8_t* dest = surface->pixels + std::int64_t{surfaceRow} * surface->stride;
    for (int x = 0; x < columns; ++x) {
      const int sourceColumn = static_cast<int>(std::int64_t{x} * image.width / width);
      dest[x * 4 + 0] = source[sourceColumn * 3 + 0];
      dest[x * 4 + 1] = source[sourceColumn * 3 + 1];
      dest[x * 4 + 2] = source[sourceColumn * 3 + 2];
      // The 24-bit source has no alpha, so the pixels are written fully opaque.
      dest[x * 4 + 3] = 0xFF;
    }
  }
  return true;
}

ResultCode View::PrintToDeviceContext(bool frameFlag1, bool frameFlag2, PixelSurface* deviceContext,
                                      int width, int height, int quality) {
  const std::uint8_t* pixels = nullptr;
  int imageWidth = 0;
  int imageHeight = 0;
  int format = 0;
  // force is false, so printing can reuse a finished anti-aliased picture instead of rendering it
  // again.
  const ResultCode result = RenderToImage(frameFlag1, frameFlag2, false, quality, &pixels,
                                          &imageWidth, &imageHeight, &format);
  if (result < 0) return result;
  PrintImage image;
  if (!makePrintImage(pixels, imageWidth, imageHeight, format, &image)) return kFailed;
  if (!stretchPrintImage(image, deviceContext, width, height)) return kFailed;
  return result;
}

}  // namespace kestrane
