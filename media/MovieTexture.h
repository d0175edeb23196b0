// MovieTexture: a texture showing the current frame of a media player
// (class code 128, tags 20902/20903): a GIF player for animated GIFs, the
// movie player for QuickTime, AVI, MPEG and Flash video. The movie comes
// embedded in the stream or, named by its source or URL, through the page
// layer's download queue: names resolve as image texture names do (http and
// https always, file: only for a file: stream) and the file the browser
// hands back is opened. A frame is uploaded only when the player has a new
// one.
#pragma once

#include "media/Texture.h"
#include "host/DownloadListener.h"
#include "core/OwnString.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane {

class MediaPlayer;

inline constexpr ClassCode kClassMovieTextureClass = 128;

inline constexpr PropertyId kPropertyMovieSource = 10210000;
inline constexpr PropertyId kPropertyMovieWidth = 10210002;
inline constexpr PropertyId kPropertyMovieHeight = 10210003;
inline constexpr PropertyId kPropertyMovieDuration = 10210004;
inline constexpr PropertyId kPropertyMovieHasPart2 = 10210005;
inline constexpr PropertyId kPropertyMovieLoadClass = 10210006;
inline constexpr PropertyId kPropertyMovieFromUrl = 10210007;
inline constexpr PropertyId kPropertyMovieUrl = 10210008;

class MovieTexture : public Texture, public DownloadListener {
 public:
  static constexpr int kIdle = 0;
  static constexpr int kDownloading = 2;

  MovieTexture();
  ~MovieTexture() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override {
    return code == kClassMovieTextureClass || Texture::IsKindOf(code);
  }
  [[nodiscard]] ClassCode TypeCode() const override { return kClassMovieTextureClass; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20902; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 20903; }
  void Detach() override;

  // --- Texture ---------------------------------------------------------------------------
  [[nodiscard]] bool IsLoaded() override { return mPlayer != nullptr; }
  [[nodiscard]] bool IsDownloading() override;
  [[nodiscard]] int GetLoadState() override;
  int Prepare() override;
  [[nodiscard]] bool IsReady() override;
  [[nodiscard]] int GetWidth() override;
  [[nodiscard]] int GetHeight() override;
  [[nodiscard]] int GetPixelFormat() override { return 2; }
  [[nodiscard]] float GetMinOpacity() override { return 1.0f; }
  [[nodiscard]] float GetMaxOpacity() override { return 1.0f; }
  void GetAverageColor(bool prepare, RgbaColor* out) override;
  void Sample(const Vector2& uv, bool repeatS, bool repeatT, bool bilinear, RgbaColor* out,
              bool* outHasAlpha) override;
  bool Bind(Renderer& renderer, int variant) override;
  void Unbind(Renderer& renderer, int variant) override;
  void DrawPixels(Renderer& renderer, const Vector3& position) override;
  void Unload() override;

  // --- DownloadListener ------------------------------------------------------------------
  void OnProgress(float) override {}
  void OnLocalFile(const FilePath& path) override;
  void OnFinished(int state) override;
  void ReleaseLink(ObjectLink* link) override;
  void HoldLink(ObjectBase*) override {}

  // --- properties ------------------------------------------------------------------------
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;
  [[nodiscard]] bool SecondPropertyTest(PropertyId id) const override;
  [[nodiscard]] ValueType PropertyType(PropertyId id) const override;

  // --- stream ----------------------------------------------------------------------------
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WritePartData(BinaryStreamWriter& writer, int part, bool* outStoreRaw) override;
  [[nodiscard]] ResultCode ReadPartData(BinaryStreamReader& reader, int part) override;

  // --- media -----------------------------------------------------------------------------
  void StartMedia();
  void StopMedia();
  void PauseMedia();
  void ResumeMedia();
  // The kind of the name's extension (whole, any case) into the texture:
  // kOk, or kFailed leaving the kind as it was.
  ResultCode MediaKindFromExtension(const char* name);
  // Unload, keep the kind, and open the bytes (a GIF player first for kind
  // 9, else the movie player); the open's code.
  ResultCode OpenMemory(const std::uint8_t* bytes, std::int32_t length);

  void setFromUrl(bool on);
  void setUrl(const char* url);
  [[nodiscard]] bool fromUrl() const { return mFromUrl; }
  [[nodiscard]] const char* url() const { return mUrl.text(); }
  [[nodiscard]] int mediaKind() const { return mKind; }
  void setMediaKind(int kind) { mKind = kind; }
  [[nodiscard]] int downloadState() const { return mDownloadState; }
  [[nodiscard]] const char* resolvedUrl() const { return mResolvedUrl.text(); }
  [[nodiscard]] MediaPlayer* player() const { return mPlayer.get(); }
  void setBaseUrl(const char* url) { mBaseUrl.Assign(url); }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  [[nodiscard]] Universe* universe() const;
  int startDownload();
  ResultCode openPath(const char* path);
  void destroyPlayer();
  void releaseNames(bool accelerated);
  [[nodiscard]] ResultCode readEmbedded(BinaryStreamReader& reader, bool withExtension);
  ResultCode writeEmbedded(BinaryStreamWriter& writer);

  std::unique_ptr<MediaPlayer> mPlayer;
  OwnString mUrl;
  int mKind = 0;
  bool mFromUrl = false;
  int mDownloadState = kIdle;
  OwnString mResolvedUrl;
  OwnString mBaseUrl;
  // The embedded bytes, kept so that a written stream carries them again.
  std::vector<std::uint8_t> mEmbedded;
  // The frame serial of the last upload per name record (accelerated, plain).
  std::uint32_t mUploaded[2] = {0, 0};
};

}  // namespace kestrane
