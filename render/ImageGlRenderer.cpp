/*
 * Runs a GL context on a memory device. Create must go in order: the pixel format precedes the
 * context, list sharing is set up before the context is made, and the context is current before GL
 * state is initialised. A failing step releases what was built, and mCreated turns true only at
 * the end.
 */
#include "render/ImageGlRenderer.h"

#include "core/ResultCode.h"
#include "render/GlPixelFormat.h"
#include "render/GlRendererCalls.h"

namespace kestrane {

ImageGlRenderer::~ImageGlRenderer() {
  if (mCreated) Release();
}

int ImageGlRenderer::MakeBitmap(int width, int height) {
  if (!mDevice) return kFailed;
  return mDevice->ResizeSurface(width, height) ? kOk : kFailed;
}

int ImageGlRenderer::Create(int width, int height, GlRenderer*, GlRenderer* genericPartner) {
  if (mCreated) Release();
  mDevice = platform::CurrentRenderContextService().CreateMemoryDevice(width, height);
  if (!mDevice || !SetupPixelFormat(mDevice.get(), false, false, kAccumEither)) {
    Release();
    return kFailed;
  }
  ShareLists(genericPartner);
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
  mCreated = true;
  return kOk;
}

void ImageGlRenderer::Release() {
  releaseContext();
  mCreated = false;
}

void ImageGlRenderer::Clear(const PixelRect*, bool depthOnly) { clearWholeTarget(depthOnly); }
void ImageGlRenderer::EndFrame(bool) { glCall(glFlush); }
void ImageGlRenderer::Finish() { glCall(glFinish); }
void ImageGlRenderer::Present() {}
// Alpha is zero, so cleared areas read back with no coverage.
void ImageGlRenderer::SetClearColor(float r, float g, float b) { SetClearColorRgba(r, g, b, 0.0f); }

int ImageGlRenderer::Resize(int width, int height) {
  const int made = MakeBitmap(width, height);
  // The recorded size follows the surface only on success, while the accumulation buffers are
  // dropped either way.
  if (made == kOk) {
    setSize(width, height);
    ResetUpdateRect();
  }
  FreeAccumBuffers();
  return made;
}

}  // namespace kestrane
