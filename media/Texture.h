// Texture: the abstract base of the pictures that materials and screen nodes
// put on surfaces (class code 126, a resource): four GL name records (per
// renderer kind and variant), the dirty flag of its lazy load, a change
// counter and the source file name. The image, movie and text textures
// implement the content. Also here: TextureUser, the notice through which a
// holder that is not a material hears that the texture goes away.
#pragma once

#include "core/OwnString.h"
#include "core/PointerArray.h"
#include "core/RgbaColor.h"
#include "core/Vector3.h"
#include "scene/ResourceBase.h"

#include <cstdint>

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
  Texture();
  // Detaches (unloading the content first).
  ~Texture() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override {
    return code == kClassTexture || ResourceBase::IsKindOf(code);
  }
  // Unloads; every user is told that the texture goes (materials through
  // Material::DetachTexture, other holders through their TextureUser notice)
  // and leaves the users list, last first; the source is freed; then the
  // resource detach; the counter is bumped.
  void Detach() override;

  // --- the content -------------------------------------------------------------------------

  // The content exists and was loaded.
  [[nodiscard]] virtual bool IsLoaded() = 0;
  // A download is under way and no content exists yet.
  [[nodiscard]] virtual bool IsDownloading() = 0;
  // 2 pending (dirty, or downloading from a URL), 1 loaded, 0 nothing.
  [[nodiscard]] virtual int GetLoadState() = 0;
  // Loads or refreshes the content when it is dirty; answers whether the
  // content exists (or a download code).
  virtual int Prepare() = 0;
  // Drawable content exists.
  [[nodiscard]] virtual bool IsReady() = 0;
  [[nodiscard]] virtual int GetWidth() = 0;
  [[nodiscard]] virtual int GetHeight() = 0;
  // The origin of the content's raster in pixels (a text raster: 0 and the
  // font's descent).
  [[nodiscard]] virtual int GetRasterXOrigin() { return 0; }
  [[nodiscard]] virtual int GetRasterYOrigin() { return 0; }
  // The pixel format code of the content.
  [[nodiscard]] virtual int GetPixelFormat() = 0;
  // Lowest and highest alpha of the content, 0..1.
  [[nodiscard]] virtual float GetMinOpacity() = 0;
  [[nodiscard]] virtual float GetMaxOpacity() = 0;
  // The average colour, preparing the content first when asked.
  virtual void GetAverageColor(bool prepare, RgbaColor* out) = 0;
  // One texel lookup; *outHasAlpha tells whether the colour's alpha counts.
  virtual void Sample(const Vector2& uv, bool repeatS, bool repeatT, bool bilinear, RgbaColor* out,
                      bool* outHasAlpha) = 0;
  // Binds a GL texture of the variant (1 mipmapped) for drawing; answers success.
  virtual bool Bind(Renderer& renderer, int variant) = 0;
  virtual void Unbind(Renderer& renderer, int variant) = 0;
  // Both accelerated (generic) names go to the universe's deletion queue of
  // that kind and become -1.
  virtual void ReleaseAcceleratedTextures();
  virtual void ReleaseSoftwareTextures();
  // Sets the renderer's current colour for the texture.
  virtual void ApplyColor(Renderer& renderer);
  // Draws the content as an image at a position in normalised device
  // coordinates (the render context is not used, so none is passed).
  virtual void DrawPixels(Renderer& renderer, const Vector3& position);
  // Drops the content and everything made from it: the GL names of each kind
  // that has one set.
  virtual void Unload();

  // --- the source and the GL name records --------------------------------------------------

  // A different text replaces the source by a copy (null clears it) and bumps
  // the counter.
  void SetSource(const char* text);
  // SetSource, Unload, dirty.
  void SetSourceAndReload(const char* text);
  [[nodiscard]] const char* source() const { return mSource.text(); }
  // variant 0 plain, 1 mipmapped; -1 for none.
  [[nodiscard]] int GetGlName(bool accelerated, int variant) const;
  void SetGlName(bool accelerated, int variant, int name);
  // The accelerated names when one is set, then the generic ones when one is.
  void ReleaseAllTextures();
  // The part of a text after its last '/', ':' or '\\' (null for none).
  static const char* fileNamePart(const char* text);

  // --- holders that are not materials ------------------------------------------------------

  // The holder joins the users list; its notice hears of the deletion.
  void AddTextureUser(ObjectBase* holder, TextureUser* notice);
  // The holder leaves the users list and its notice is forgotten.
  void RemoveTextureUser(ObjectBase* holder);

  // --- stream ------------------------------------------------------------------------------

  // The ObjectBase body, then the source as a text (streams up to 1.5.115
  // carry it in format 1 only).
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Bumps the counter first; only the file-name part of the text read
  // becomes the source.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // Bumped by every change; materials watch it.
  [[nodiscard]] std::int32_t changeCounter() const { return mChangeCounter; }
  [[nodiscard]] bool isDirty() const { return mDirty; }
  void setDirty(bool dirty) { mDirty = dirty; }

 protected:
  void bumpChangeCounter() {
    mChangeCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(mChangeCounter) + 1u);
  }
  [[nodiscard]] bool hasAcceleratedName() const { return mGlNames[0] != -1 || mGlNames[1] != -1; }
  [[nodiscard]] bool hasSoftwareName() const { return mGlNames[2] != -1 || mGlNames[3] != -1; }

 private:
  struct Notice {
    ObjectBase* holder;
    TextureUser* notice;
  };
  [[nodiscard]] TextureUser* noticeOf(const ObjectBase* holder) const;

  std::int32_t mGlNames[4] = {-1, -1, -1, -1};  // accelerated 0/1, generic 0/1
  bool mDirty = true;
  std::int32_t mChangeCounter = 0;
  OwnString mSource;
  PointerArray mNotices;  // heap Notice records, one per non-material holder
};

}  // namespace kestrane
