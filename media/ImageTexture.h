// ImageTexture: a texture showing a picture named by a file name, a URL or
// embedded in the stream (class code 127, tags 20900/20901). Pictures are
// shared through the universe's image cache; GL names are taken from the
// image per renderer kind and variant with use counts. Every picture that
// is not embedded arrives through the page layer's download queue: the
// name resolves like a relative URL against the URL of the stream that
// carried the texture (http and https always, file: only for a file:
// stream), and the local file the browser hands back is decoded under the
// resolved URL's name. Embedded pictures come raw (Paeth filter and zlib) or
// as a kept JPEG file, optionally as a placeholder of at most 4 x 4 pixels
// until a progressive stream's later block brings part 2.
#pragma once

#include "media/Texture.h"
#include "host/DownloadListener.h"
#include "core/OwnString.h"

#include <cstddef>
#include <cstdint>

namespace kestrane {

class TextureImage;

inline constexpr ClassCode kClassImageTextureClass = 127;

inline constexpr PropertyId kPropertyImageSource = 10200000;
inline constexpr PropertyId kPropertyImageWidth = 10200002;
inline constexpr PropertyId kPropertyImageHeight = 10200003;
inline constexpr PropertyId kPropertyImageHasPart2 = 10200012;
inline constexpr PropertyId kPropertyImageLoadClass = 10200014;
inline constexpr PropertyId kPropertyImageFormat = 10200015;
inline constexpr PropertyId kPropertyImageFromUrl = 10200016;
inline constexpr PropertyId kPropertyImageUrl = 10200017;
inline constexpr PropertyId kPropertyImageAverageColor = 10200018;
inline constexpr PropertyId kPropertyImageTransparency = 10200019;
inline constexpr PropertyId kPropertyImageStored = 10200020;

class ImageTexture : public Texture, public DownloadListener {
 public:
  // The name prefix of a progressive stream's placeholder in the cache.
  static constexpr const char* kPlaceholderPrefix = "__KVATempLowResImage__";
  // Embedded pictures: sides of 1..kMaxSide pixels.
  static constexpr int kMaxSide = 2048;
  // Download states besides the final ones.
  static constexpr int kIdle = 0;
  static constexpr int kDownloading = 2;

  ImageTexture();
  ~ImageTexture() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override {
    return code == kClassImageTextureClass || Texture::IsKindOf(code);
  }
  [[nodiscard]] ClassCode TypeCode() const override { return kClassImageTextureClass; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20900; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 20901; }
  // Unload, the URL freed, then the texture detach.
  void Detach() override;

  // --- Texture ---------------------------------------------------------------------------
  [[nodiscard]] bool IsLoaded() override;
  [[nodiscard]] bool IsDownloading() override;
  [[nodiscard]] int GetLoadState() override;
  int Prepare() override;
  [[nodiscard]] bool IsReady() override;
  [[nodiscard]] int GetWidth() override;
  [[nodiscard]] int GetHeight() override;
  [[nodiscard]] int GetPixelFormat() override;
  [[nodiscard]] float GetMinOpacity() override;
  [[nodiscard]] float GetMaxOpacity() override;
  void GetAverageColor(bool prepare, RgbaColor* out) override;
  void Sample(const Vector2& uv, bool repeatS, bool repeatT, bool bilinear, RgbaColor* out,
              bool* outHasAlpha) override;
  bool Bind(Renderer& renderer, int variant) override;
  void Unbind(Renderer& renderer, int variant) override;
  void ReleaseAcceleratedTextures() override;
  void ReleaseSoftwareTextures() override;
  void DrawPixels(Renderer& renderer, const Vector3& position) override;
  void Unload() override;

  // --- DownloadListener ------------------------------------------------------------------
  void OnProgress(float fraction) override;
  void OnLocalFile(const FilePath& path) override;
  void OnFinished(int state) override;
  void ReleaseLink(ObjectLink* link) override;
  void HoldLink(ObjectBase* object) override;

  // --- properties ------------------------------------------------------------------------
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;
  [[nodiscard]] bool SecondPropertyTest(PropertyId id) const override;
  [[nodiscard]] bool PropertyIdMatches(PropertyId a, PropertyId b) const override;
  [[nodiscard]] ValueType PropertyType(PropertyId id) const override;

  // --- stream ----------------------------------------------------------------------------
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WritePartData(BinaryStreamWriter& writer, int part, bool* outStoreRaw) override;
  [[nodiscard]] ResultCode ReadPartData(BinaryStreamReader& reader, int part) override;

  // --- our own ---------------------------------------------------------------------------
  void setFromUrl(bool on);
  // From URL and different: stored (and the source), unloaded, dirty, and
  // prepared at once in an interactive universe.
  void setUrl(const char* url);
  void setStored(bool on);
  [[nodiscard]] bool fromUrl() const { return mFromUrl; }
  [[nodiscard]] const char* url() const { return mUrl.text(); }
  [[nodiscard]] bool stored() const { return mStored; }
  [[nodiscard]] int downloadState() const { return mDownloadState; }
  [[nodiscard]] const char* resolvedUrl() const { return mResolvedUrl.text(); }
  [[nodiscard]] TextureImage* image() const { return mImage; }
  // The URL of the stream that carried the texture (the base of its names).
  void setBaseUrl(const char* url) { mBaseUrl.Assign(url); }
  [[nodiscard]] const char* baseUrl() const { return mBaseUrl.text(); }
  // The compression buffer of n raw bytes: trunc(n x 1.01f + 12) in double.
  [[nodiscard]] static std::size_t RawBufferSize(std::int64_t n);
  // The picture name resolved against the base: an absolute http, https
  // or (for a file: base only) file: URL into *out; kFailed for every other
  // scheme, an empty name or a relative name without a usable base.
  [[nodiscard]] static ResultCode ResolvePictureUrl(const char* name, const char* base, OwnString* out);

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  [[nodiscard]] Universe* universe() const;
  int startDownload();
  void releaseNames(bool accelerated);
  void releaseImage();
  [[nodiscard]] ResultCode readImagePart(BinaryStreamReader& reader);
  [[nodiscard]] ResultCode readEmbeddedImage(BinaryStreamReader& reader);
  [[nodiscard]] ResultCode readPlaceholder(BinaryStreamReader& reader, bool oldForm, bool fourBytes);
  ResultCode writeImagePart(BinaryStreamWriter& writer);
  ResultCode writeEmbeddedImage(BinaryStreamWriter& writer);
  ResultCode writePlaceholder(BinaryStreamWriter& writer);

  TextureImage* mImage = nullptr;  // one use of the cached image
  bool mFromUrl = false;
  OwnString mUrl;
  bool mStored = true;
  int mDownloadState = kIdle;
  OwnString mResolvedUrl;
  OwnString mBaseUrl;
  // The image part's values, kept for the later part 2.
  int mPartFormat = 0;
  float mPartLowest = 1.0f;
  float mPartHighest = 1.0f;
};

}  // namespace kestrane
