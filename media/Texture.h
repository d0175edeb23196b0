// Texture: the abstract base of the pictures that materials and screen nodes
// put on surfaces (class code 126, a resource). Only the operations that
// materials, mesh nodes and screen nodes call are declared here; the image,
// movie and text textures implement them. The materials that use a texture
// are in its UserList. Also here: TextureUser, the notice through which a
// holder that is not a material hears that the texture goes away.
#pragma once

#include "core/RgbaColor.h"
#include "core/Vector3.h"
#include "scene/ResourceBase.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kestrane {

class Renderer;
class Texture;

inline constexpr ClassCode kClassTexture = 126;

// A holder of a texture that is not a material (the screen node). The texture
// tells it when it is deleted; the holder then forgets the texture without
// touching it again.
class TextureUser {
 public:
  virtual ~TextureUser() = default;
  virtual void OnTextureDeleted(Texture* texture) = 0;
};

class Texture : public ResourceBase {
 public:
  Texture() = default;
  ~Texture() override { Texture::Detach(); }

  // The holders with a notice hear that the texture goes and leave its users.
  void Detach() override {
    std::vector<std::pair<ObjectBase*, TextureUser*>> notices = std::move(mNotices);
    mNotices.clear();
    for (auto& [holder, notice] : notices) {
      const int index = findUser(holder);
      if (index >= 0) (void)RemoveUserAt(index);
      notice->OnTextureDeleted(this);
    }
    ResourceBase::Detach();
  }

  [[nodiscard]] bool IsKindOf(ClassCode code) const override {
    return code == kClassTexture || ResourceBase::IsKindOf(code);
  }

  // The content exists and was loaded.
  [[nodiscard]] virtual bool IsLoaded() { return false; }
  // A download is under way and no content exists yet.
  [[nodiscard]] virtual bool IsDownloading() { return false; }
  // 2 pending, 1 loaded, 0 nothing.
  [[nodiscard]] virtual int GetLoadState() { return 0; }
  // Loads or refreshes the content when it is dirty; answers whether the
  // content exists (or a download code).
  virtual int Prepare() = 0;
  // Drawable content exists.
  [[nodiscard]] virtual bool IsReady() = 0;
  // The pixel format code of the content.
  [[nodiscard]] virtual int GetPixelFormat() = 0;
  // The content's size in pixels.
  [[nodiscard]] virtual int GetWidth() { return 0; }
  [[nodiscard]] virtual int GetHeight() { return 0; }
  // Lowest and highest alpha of the content, 0..1.
  [[nodiscard]] virtual float GetMinOpacity() = 0;
  [[nodiscard]] virtual float GetMaxOpacity() = 0;
  // The average colour, preparing the content first when asked.
  virtual void GetAverageColor(bool prepare, RgbaColor* out) = 0;
  // One texel lookup; *outHasAlpha tells whether the colour's alpha counts.
  virtual void Sample(const Vector2&, bool, bool, bool, RgbaColor* out, bool* outHasAlpha) {
    *out = RgbaColor();
    *outHasAlpha = false;
  }
  // Binds a GL texture of the variant (1 mipmapped) for drawing; answers success.
  virtual bool Bind(Renderer& renderer, int variant) = 0;
  virtual void Unbind(Renderer& renderer, int variant) = 0;
  // Sets the renderer's current colour for the texture.
  virtual void ApplyColor(Renderer&) {}
  // Draws the content as an image at a position in normalised device
  // coordinates.
  virtual void DrawPixels(Renderer&, const Vector3&) {}

  // The holder joins the users list; its notice hears of the deletion.
  void AddTextureUser(ObjectBase* holder, TextureUser* notice) {
    if (holder == nullptr || findUser(holder) >= 0) return;
    if (AddUser(holder, nullptr) != kOk) return;
    if (notice != nullptr) mNotices.emplace_back(holder, notice);
  }
  // The holder leaves the users list and its notice is forgotten.
  void RemoveTextureUser(ObjectBase* holder) {
    const int index = findUser(holder);
    if (index >= 0) (void)RemoveUserAt(index);
    for (auto it = mNotices.begin(); it != mNotices.end(); ++it) {
      if (it->first != holder) continue;
      mNotices.erase(it);
      return;
    }
  }

  // Bumped by every change; materials watch it.
  [[nodiscard]] std::int32_t changeCounter() const { return mChangeCounter; }

 protected:
  void bumpChangeCounter() {
    mChangeCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(mChangeCounter) + 1u);
  }

 private:
  std::int32_t mChangeCounter = 0;
  std::vector<std::pair<ObjectBase*, TextureUser*>> mNotices;
};

}  // namespace kestrane
