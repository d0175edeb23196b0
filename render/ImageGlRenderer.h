// ImageGlRenderer: the resizable off-screen target (kind 2) whose pixels its
// user reads back with glReadPixels for generated images and printing.
#pragma once

#include "render/GlRenderer.h"

namespace kestrane {

class ImageGlRenderer : public GlRenderer {
 public:
  ImageGlRenderer() = default;
  ~ImageGlRenderer() override;

  int GetKind() override { return kRendererKindImage; }
  void Clear(const PixelRect* region, bool depthOnly) override;
  void EndFrame(bool present) override;
  void Finish() override;
  void Present() override;
  void SetClearColor(float r, float g, float b) override;
  // The result of the bitmap making; there is no answer for an unchanged size.
  int Resize(int width, int height) override;

  // Only the generic partner is used for sharing.
  int Create(int width, int height, GlRenderer* acceleratedPartner, GlRenderer* genericPartner);
  void Release();
  bool isCreated() const { return mCreated; }
  // A surface of the size for the device: 7, or -1 (the old one stays).
  int MakeBitmap(int width, int height);

 private:
  bool mCreated = false;
};

}  // namespace kestrane
