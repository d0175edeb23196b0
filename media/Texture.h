// Texture: the abstract base of the pictures that materials put on surfaces
// (class code 126, a resource). Only the operations that materials and mesh
// nodes call are declared here; the image, movie and text textures implement
// them. The materials that use a texture are in its UserList.
#pragma once

#include "core/RgbaColor.h"
#include "scene/ResourceBase.h"

#include <cstdint>

namespace kestrane {

class Renderer;

inline constexpr ClassCode kClassTexture = 126;

class Texture : public ResourceBase {
 public:
  Texture() = default;
  ~Texture() override = default;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override {
    return code == kClassTexture || ResourceBase::IsKindOf(code);
  }

  // Loads or refreshes the content when it is dirty; answers whether the
  // content exists (or a download code).
  virtual int Prepare() = 0;
  // Drawable content exists.
  [[nodiscard]] virtual bool IsReady() = 0;
  // The pixel format code of the content.
  [[nodiscard]] virtual int GetPixelFormat() = 0;
  // Lowest and highest alpha of the content, 0..1.
  [[nodiscard]] virtual float GetMinOpacity() = 0;
  [[nodiscard]] virtual float GetMaxOpacity() = 0;
  // The average colour, preparing the content first when asked.
  virtual void GetAverageColor(bool prepare, RgbaColor* out) = 0;
  // Binds a GL texture of the variant (1 mipmapped) for drawing; answers success.
  virtual bool Bind(Renderer& renderer, int variant) = 0;
  virtual void Unbind(Renderer& renderer, int variant) = 0;

  // Bumped by every change; materials watch it.
  [[nodiscard]] std::int32_t changeCounter() const { return mChangeCounter; }

 protected:
  void bumpChangeCounter() {
    mChangeCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(mChangeCounter) + 1u);
  }

 private:
  std::int32_t mChangeCounter = 0;
};

}  // namespace kestrane
