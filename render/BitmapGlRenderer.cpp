/*
 * Renders off-screen through a memory device and keeps a copy of the frame in main memory for
 * painting into a host surface. EndFrame can call Present, which reads the union update rectangle
 * back into mBitmap and sets mFrameReady; PaintToDC then works from mBitmap alone. Rectangles
 * count rows from the top, while GL and mBitmap count from the bottom, so the methods flip rows
 * with mHeight. Resize needs a successful Create, and both copying steps need mBitmap to match the
 * current size.
 */
#include "render/BitmapGlRenderer.h"

#include "core/ResultCode.h"
#include "render/GlPixelFormat.h"
#include "render/GlRendererCalls.h"

#include <cstring>

namespace kestrane {

namespace {

// Widening before the multiplication keeps large sizes from overflowing int: 40000 by 20000 needs
// 3200000000 bytes. Given a row number as height, the result is also the byte offset of that row.
std::size_t bitmapBytes(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

}  // namespace

BitmapGlRenderer::~BitmapGlRenderer() {
  if (mCreated) Release();
}

int BitmapGlRenderer::Create(int width, int height, GlRenderer* partner) {
  if (mCreated) Release();
  // 1. and 2. The memory device with its bitmap.
  mDevice = platform::CurrentRenderContextService().CreateMemoryDevice(width, height);
  if (!mDevice) {
    Release();
    return kFailed;
  }
  mWidth = width;
  mHeight = height;
  mBitmap.assign(bitmapBytes(width, height), 0);
  // 3.
  if (!SetupPixelFormat(mDevice.get(), false, false, kAccumEither)) {
    Release();
    return kFailed;
  }
  ShareLists(partner);
  if (!createContext()) {
    Release();
    return kFailed;
  }
  const int made = MakeCurrent();
  if (made != kOk) {
    Release();
    return made;
  }
  setSize(width, height);
  ResetUpdateRect();
  InitGLState();
  // Set last, so a failure at an earlier step leaves the object marked as not created, after
  // Release has run.
  mCreated = true;
  return kOk;
}

void BitmapGlRenderer::Release() {
  releaseContext();
  std::vector<std::uint8_t>().swap(mBitmap);
  mFrameReady = false;
  mCreated = false;
}

void BitmapGlRenderer::Clear(const PixelRect*, bool depthOnly) {
  // The region argument is ignored. In a target 100 high, a union rectangle from top 10 to bottom
  // 30 gives scissor y 70 and height 20.
  if (!mUnionRect.isEmpty()) {
    glCall(glScissor, mUnionRect.left, mHeight - mUnionRect.bottom, mUnionRect.width(), mUnionRect.height());
    if (depthOnly) {
      glCall(glClear, GLbitfield(GL_DEPTH_BUFFER_BIT));
    } else {
      // Dithering could alter the clear colour, so it is off during the colour clear.
      glCall(glDisable, GL_DITHER);
      glCall(glClear, GLbitfield(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
      glCall(glEnable, GL_DITHER);
    }
  }
  scissorToCurrentRect();
}

void BitmapGlRenderer::EndFrame(bool present) {
  glCall(glFinish);
  if (present) Present();
}

void BitmapGlRenderer::Finish() { glCall(glFinish); }

// OpenGL draws off-screen here, so the finished region is read into the
// bitmap that PaintToDC copies from (with Windows it drew into it directly).
void BitmapGlRenderer::copyUnionToBitmap() {
  if (mUnionRect.isEmpty() || !IsCurrent() || mBitmap.size() != bitmapBytes(mWidth, mHeight)) return;
  const int w = mUnionRect.width();
  const int h = mUnionRect.height();
  std::vector<std::uint8_t> block(bitmapBytes(w, h));
  const int bottomRow = mHeight - mUnionRect.bottom;  // rows counted from the bottom
  readBgra(mUnionRect.left, bottomRow, w, h, block.data());
  // The rows of block are w * 4 bytes apart but those of mBitmap mWidth * 4, so the copy goes row
  // by row. Both start at the bottom and need no flip.
  for (int row = 0; row < h; ++row) {
    std::memcpy(&mBitmap[bitmapBytes(mWidth, bottomRow + row) + static_cast<std::size_t>(mUnionRect.left) * 4],
                &block[bitmapBytes(w, row)], static_cast<std::size_t>(w) * 4);
  }
}

void BitmapGlRenderer::Present() {
  copyUnionToBitmap();
  mFrameReady = true;
}

void BitmapGlRenderer::SetClearColor(float r, float g, float b) { SetClearColorRgba(r, g, b, 0.0f); }

void BitmapGlRenderer::PaintToDC(PixelSurface* surface, const PixelRect& rect) {
  if (!mFrameReady || mUnionRect.isEmpty() || !surface || !surface->pixels || mWidth < 1 || mHeight < 1) return;
  if (surface->width < 1 || surface->height < 1 || surface->stride / 4 < surface->width) return;
  if (mBitmap.size() != bitmapBytes(mWidth, mHeight)) return;
  int destLeft = 0;
  int destTop = 0;
  int destWidth = 0;
  int destHeight = 0;
  if (rect.width() == mWidth && rect.height() == mHeight) {
    // 1. A copy of the union region.
    destLeft = rect.left + mUnionRect.left;
    destTop = rect.top + mUnionRect.top;
    destWidth = mUnionRect.width();
    destHeight = mUnionRect.height();
  } else {
    // 2. A stretch by the ratio of the rectangle to the target.
    const double sx = double(rect.width()) / mWidth;
    const double sy = double(rect.height()) / mHeight;
    destLeft = rect.left + static_cast<int>(sx * mUnionRect.left);
    destTop = rect.top + static_cast<int>(sy * mUnionRect.top);
    destWidth = static_cast<int>(sx * mUnionRect.width());
    destHeight = static_cast<int>(sy * mUnionRect.height());
  }
  if (destWidth < 1 || destHeight < 1) return;
  // Nearest source pixel for each destination pixel, clipped to the surface.
  for (int j = 0; j < destHeight; ++j) {
    const int y = destTop + j;
    if (y < 0 || y >= surface->height) continue;
    // j stays below destHeight, so the quotient stays below the union height. At equal sizes it is
    // simply j.
    const int sourceRow = mUnionRect.top + static_cast<int>(static_cast<long long>(j) * mUnionRect.height() / destHeight);
    const std::uint8_t* source = &mBitmap[bitmapBytes(mWidth, mHeight - 1 - sourceRow)];
    const int surfaceRow = surface->bottomUp ? surface->height - 1 - y : y;
    std::uint8_t* dest = surface->pixels + static_cast<std::ptrdiff_t>(surfaceRow) * surface->stride;
    for (int i = 0; i < destWidth; ++i) {
      const int x = destLeft + i;
      if (x < 0 || x >= surface->width) continue;
      const int sourceColumn =
          mUnionRect.left + static_cast<int>(static_cast<long long>(i) * mUnionRect.width() / destWidth);
      std::memcpy(dest + static_cast<std::ptrdiff_t>(x) * 4, source + static_cast<std::ptrdiff_t>(sourceColumn) * 4, 4);
    }
  }
}

bool BitmapGlRenderer::HitTest(int x, int y) {
  return x >= mUnionRect.left && x < mUnionRect.right && y >= mUnionRect.top && y < mUnionRect.bottom;
}

int BitmapGlRenderer::Resize(int width, int height) {
  if (!mCreated) return kFailed;
  if (width == mWidth && height == mHeight) return kNothingDone;
  // Reset before the resize, so PaintToDC draws nothing until the next Present, even if
  // ResizeSurface fails.
  mFrameReady = false;
  if (!mDevice->ResizeSurface(width, height)) return kFailed;
  mBitmap.assign(bitmapBytes(width, height), 0);
  setSize(width, height);
  ResetUpdateRect();
  FreeAccumBuffers();
  return kOk;
}

}  // namespace kestrane
