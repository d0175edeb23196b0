// WindowGlRenderer: the render target that draws double-buffered into a
// window the host owns (kind 3), through the rendering-context layer's window
// devices (EGL on X11 here). Clears the whole target and scissors drawing to
// the update rectangle; Present swaps the buffers.
#pragma once

#include "render/GlRenderer.h"

namespace kestrane {

class WindowGlRenderer : public GlRenderer {
 public:
  WindowGlRenderer() = default;
  ~WindowGlRenderer() override;

  WindowHandle GetWindowHandle() override { return mWindow; }
  int GetKind() override { return kRendererKindWindow; }
  void Clear(const PixelRect* region, bool depthOnly) override;
  void EndFrame(bool present) override;
  void Finish() override;
  void Present() override;
  void SetClearColor(float r, float g, float b) override;
  int Resize(int width, int height) override;

  // Binds the target to the window: 7, or a negative code with nothing kept.
  // The context shares with the accelerated partner when the chosen format is
  // accelerated, else with the generic one (either may be null).
  int Attach(WindowHandle window, int width, int height, bool preferHardware, int accumRequirement,
             GlRenderer* acceleratedPartner, GlRenderer* genericPartner);
  void Release();
  bool isCreated() const { return mCreated; }

 private:
  WindowHandle mWindow = 0;
  bool mCreated = false;
};

}  // namespace kestrane
