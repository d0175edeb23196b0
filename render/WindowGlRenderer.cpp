/*
 * Binds a GL context to a window the host owns and keeps the two together until release. Attach
 * goes through device, pixel format, shared lists, context, making it current and GL state in that
 * order, since each step builds on the one before; mCreated is set once all have succeeded. Resize
 * refuses work until then, and Release undoes the binding, so a later Attach can start afresh.
 */
#include "render/WindowGlRenderer.h"

#include "core/ResultCode.h"
#include "render/GlRendererCalls.h"

namespace kestrane {

WindowGlRenderer::~WindowGlRenderer() {
  if (mCreated) Release();
}

int WindowGlRenderer::Attach(WindowHandle window, int width, int height, bool preferHardware,
                             int accumRequirement, GlRenderer* acceleratedPartner, GlRenderer* genericPartner) {
  if (mCreated) Release();
  // 1. The window's device.
  mDevice = platform::CurrentRenderContextService().OpenWindowDevice(window);
  // mWindow is not set yet and no context exists, so this exit has nothing to undo.
  if (!mDevice) return kFailed;
  mWindow = window;
  // 2. The pixel format; without the preference a failure goes on with the
  // format the window already has.
  bool formatSet = SetupPixelFormat(mDevice.get(), true, preferHardware, accumRequirement);
  if (!formatSet && preferHardware) {
    formatSet = SetupPixelFormat(mDevice.get(), true, false, accumRequirement);
    if (!formatSet) {
      releaseContext();
      mWindow = 0;
      return kFailed;
    }
  }
  // 3. and 4. The context, sharing with the partner of its kind.
  ShareLists(IsHardwareAccelerated() ? acceleratedPartner : genericPartner);
  if (!createContext()) {
    releaseContext();
    mWindow = 0;
    return kFailed;
  }
  // 5.
  const int made = MakeCurrent();
  if (made != kOk) {
    releaseContext();
    mWindow = 0;
    return made;
  }
  // 6.
  InitGLState();
  mCreated = true;
  // Resize returns kFailed while mCreated is false, so the flag is set first. A zero or negative
  // size leaves the renderer attached without a size.
  if (width > 0 && height > 0) Resize(width, height);
  return kOk;
}

void WindowGlRenderer::Release() {
  releaseContext();
  mWindow = 0;
  mCreated = false;
}

void WindowGlRenderer::Clear(const PixelRect*, bool depthOnly) { clearWholeTarget(depthOnly); }

void WindowGlRenderer::EndFrame(bool present) {
  if (present) {
    Present();
  } else {
    glCall(glFlush);
  }
}

void WindowGlRenderer::Finish() { glCall(glFinish); }

void WindowGlRenderer::Present() {
  if (mDevice) mDevice->SwapBuffers();
}

void WindowGlRenderer::SetClearColor(float r, float g, float b) { SetClearColorRgba(r, g, b, 1.0f); }

int WindowGlRenderer::Resize(int width, int height) {
  if (!mCreated) return kFailed;
  if (width == mWidth && height == mHeight) return kNothingDone;
  setSize(width, height);
  ResetUpdateRect();
  FreeAccumBuffers();
  return kOk;
}

}  // namespace kestrane
