// BitmapGlRenderer: the render target of windowless pages (kind 5). It draws
// off-screen and keeps the finished frame in a pixel buffer that stands for
// the device-independent bitmap (B, G, R, A, bottom row first); PaintToDC
// copies or stretches the union update region of it into the host's surface.
// Only the union region is cleared, so pixels outside it keep the last frame.
#pragma once

#include "render/GlRenderer.h"

#include <cstdint>
#include <vector>

namespace kestrane {

class BitmapGlRenderer : public GlRenderer {
 public:
  BitmapGlRenderer() = default;
  ~BitmapGlRenderer() override;

  void PaintToDC(PixelSurface* surface, const PixelRect& rect) override;
  int GetKind() override { return kRendererKindBitmap; }
  void Clear(const PixelRect* region, bool depthOnly) override;
  void EndFrame(bool present) override;
  void Finish() override;
  // Marks the frame ready and takes the union region into the bitmap.
  void Present() override;
  void SetClearColor(float r, float g, float b) override;
  int Resize(int width, int height) override;
  // x, y in top-down pixels of the target: inside the union update rectangle.
  bool HitTest(int x, int y) override;

  int Create(int width, int height, GlRenderer* partner);
  void Release();
  bool isCreated() const { return mCreated; }
  bool frameReady() const { return mFrameReady; }
  const std::vector<std::uint8_t>& bitmap() const { return mBitmap; }

 private:
  void copyUnionToBitmap();

  std::vector<std::uint8_t> mBitmap;
  bool mFrameReady = false;
  bool mCreated = false;
};

}  // namespace kestrane
