// PickingGlRenderer: the 1 x 1 off-screen target used only for OpenGL
// selection (kind 6). It reports the pick size as its size, refuses textures
// and resizing, issues the selection-name calls, and hands out the 32-bit
// selection names as handles from its own table, so that no pointer is ever
// truncated into a name.
#pragma once

#include "render/GlRenderer.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kestrane {

class PickingGlRenderer : public GlRenderer {
 public:
  PickingGlRenderer() = default;
  ~PickingGlRenderer() override;

  int GetKind() override { return kRendererKindPicking; }
  void Clear(const PixelRect* region, bool depthOnly) override;
  void EndFrame(bool present) override;
  void Finish() override;
  void Present() override;
  int CreateTexture(int width, int height, const unsigned char* pixels, int format, int bytesPerPixel,
                    bool mipmaps) override;
  int CreateTexture2(int width, int height, const unsigned char* pixels, int format, int bytesPerPixel,
                     bool mipmaps) override;
  int CreateBgrTexture(int width, int height, const unsigned char* pixels) override;
  int CreateBgrTexture2(int width, int height, const unsigned char* pixels) override;
  void BindTexture(int name) override;
  int GetWidth() override { return mPickWidth; }
  int GetHeight() override { return mPickHeight; }
  void GetViewport(PixelRect* outRect) override;
  int Resize(int width, int height) override;
  void LoadName(unsigned int name) override;
  void PushName(unsigned int name) override;
  void PopName() override;

  int Create(GlRenderer* partner);
  void Release();
  bool isCreated() const { return mCreated; }

  void SetPickSize(int width, int height);
  // glSelectBuffer over the caller's buffer, selection mode, an empty name stack.
  void BeginSelection(int bufferSize, std::uint32_t* buffer);
  // Back to rendering: the number of hit records (-1 when the buffer overflowed).
  int EndSelection();
  // gluPickMatrix, then the mirrored stack entry is read back from OpenGL.
  void LoadPickMatrix(double x, double y, double width, double height, const int viewport[4]);

  // The selection name of an object, the same one every time it is asked for
  // until clearNames; names start at 1.
  std::uint32_t nameForObject(const void* object);
  // The object of a name, or null for a name this table did not give.
  const void* objectForName(std::uint32_t name) const;
  void clearNames();

 private:
  int mPickWidth = 1;
  int mPickHeight = 1;
  bool mCreated = false;
  std::vector<const void*> mNamedObjects;
  std::unordered_map<const void*, std::uint32_t> mNames;
};

}  // namespace kestrane
