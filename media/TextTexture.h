// TextTexture: a texture showing a text drawn in a system font (class code
// 129, tags 20904/20905): a one-bit raster, rows padded to 4 bytes, bright
// where ink is, uploaded as a luminance texture of its own. Rasters larger
// than 2048 pixels a side are refused.
#pragma once

#include "media/Texture.h"
#include "core/OwnString.h"
#include "core/RgbaColor.h"

#include <memory>

namespace kestrane {

class TextRasterizer;

inline constexpr ClassCode kClassTextTextureClass = 129;

inline constexpr PropertyId kPropertyTextText = 10220000;
inline constexpr PropertyId kPropertyTextFont = 10220001;
inline constexpr PropertyId kPropertyTextPoints = 10220002;
inline constexpr PropertyId kPropertyTextTextureStyle = 10220003;
inline constexpr PropertyId kPropertyTextColor = 10220004;

class TextTexture : public Texture {
 public:
  static constexpr int kMaxSide = 2048;
  static constexpr int kMaxStyle = 4;

  TextTexture();
  ~TextTexture() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override {
    return code == kClassTextTextureClass || Texture::IsKindOf(code);
  }
  [[nodiscard]] ClassCode TypeCode() const override { return kClassTextTextureClass; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20904; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 20905; }
  void Detach() override;

  // --- Texture ---------------------------------------------------------------------------
  [[nodiscard]] bool IsLoaded() override { return mRaster != nullptr; }
  [[nodiscard]] bool IsDownloading() override { return false; }
  [[nodiscard]] int GetLoadState() override;
  int Prepare() override;
  [[nodiscard]] bool IsReady() override { return mRaster != nullptr; }
  [[nodiscard]] int GetWidth() override;
  [[nodiscard]] int GetHeight() override;
  [[nodiscard]] int GetRasterXOrigin() override { return 0; }
  [[nodiscard]] int GetRasterYOrigin() override;
  [[nodiscard]] int GetPixelFormat() override { return 8; }
  [[nodiscard]] float GetMinOpacity() override { return 1.0f; }
  [[nodiscard]] float GetMaxOpacity() override { return 1.0f; }
  void GetAverageColor(bool prepare, RgbaColor* out) override;
  void Sample(const Vector2& uv, bool repeatS, bool repeatT, bool bilinear, RgbaColor* out,
              bool* outHasAlpha) override;
  bool Bind(Renderer& renderer, int variant) override;
  void Unbind(Renderer& renderer, int variant) override;
  void ApplyColor(Renderer& renderer) override;
  void DrawPixels(Renderer& renderer, const Vector3& position) override;
  void Unload() override;

  // --- properties ------------------------------------------------------------------------
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;
  [[nodiscard]] bool SecondPropertyTest(PropertyId id) const override;
  [[nodiscard]] ValueType PropertyType(PropertyId id) const override;

  // --- stream ----------------------------------------------------------------------------
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // --- our own ---------------------------------------------------------------------------
  // Unload, then source, text, font, style, size and colour from the other,
  // and the raster built at once.
  void CopyText(const TextTexture& other);
  void setText(const char* text);
  void setFontName(const char* face);
  void setPointSize(int points);
  // Clamped to 0..4.
  void setStyle(int style);
  void setTextColor(const RgbaColor& color);
  [[nodiscard]] const char* text() const { return mText.text(); }
  [[nodiscard]] const char* fontName() const { return mFont.text(); }
  [[nodiscard]] int pointSize() const { return mPoints; }
  [[nodiscard]] int style() const { return mStyle; }
  [[nodiscard]] const RgbaColor& textColor() const { return mColor; }
  [[nodiscard]] const TextRasterizer* raster() const { return mRaster.get(); }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];
  // kOk with a raster; kFailed (no raster) when it cannot be made or passes kMaxSide.
  ResultCode buildRaster();

  OwnString mText;
  OwnString mFont;
  int mStyle = 0;
  int mPoints = 8;
  RgbaColor mColor{1.0f, 1.0f, 1.0f, 1.0f};
  std::unique_ptr<TextRasterizer> mRaster;
};

}  // namespace kestrane
