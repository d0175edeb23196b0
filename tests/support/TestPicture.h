// TestPicture: a Texture of a given size and one colour whose opacity the
// test sets, for the tests, fuzzers and benchmarks of the nodes that show a
// texture (screen nodes). It draws its pixels through the renderer and counts
// its preparations and draws. Test, fuzz and benchmark code only.
#pragma once

#include "media/Texture.h"
#include "render/Renderer.h"

#include <cstdint>
#include <vector>

namespace kestrane::test {

class TestPicture : public Texture {
 public:
  TestPicture(int width, int height, std::uint8_t red = 255) : mWidth(width), mHeight(height) {
    mPixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u);
    for (std::size_t i = 0; i < mPixels.size(); i += 4) {
      mPixels[i] = red;
      mPixels[i + 3] = 255;
    }
  }

  [[nodiscard]] ClassCode TypeCode() const override { return kClassTexture; }
  [[nodiscard]] TypedObject* Self() override { return this; }

  [[nodiscard]] bool IsLoaded() override { return true; }
  [[nodiscard]] bool IsDownloading() override { return false; }
  [[nodiscard]] int GetLoadState() override { return 1; }
  int Prepare() override {
    ++prepares;
    return 1;
  }
  [[nodiscard]] bool IsReady() override { return true; }
  [[nodiscard]] int GetWidth() override { return mWidth; }
  [[nodiscard]] int GetHeight() override { return mHeight; }
  [[nodiscard]] int GetPixelFormat() override { return kPixelFormatRgba; }
  [[nodiscard]] float GetMinOpacity() override { return minOpacity; }
  [[nodiscard]] float GetMaxOpacity() override { return maxOpacity; }
  void GetAverageColor(bool, RgbaColor* out) override { *out = RgbaColor(); }
  void Sample(const Vector2&, bool, bool, bool, RgbaColor* out, bool* outHasAlpha) override {
    *out = RgbaColor();
    *outHasAlpha = false;
  }
  bool Bind(Renderer&, int) override { return false; }
  void Unbind(Renderer&, int) override {}
  void DrawPixels(Renderer& renderer, const Vector3& position) override {
    ++draws;
    drawnAt = position;
    (void)renderer.DrawPixels(mWidth, mHeight, mPixels.data(), kPixelFormatRgba, position);
  }

  float minOpacity = 1.0f;
  float maxOpacity = 1.0f;
  int prepares = 0;
  int draws = 0;
  Vector3 drawnAt{-9.0f, -9.0f, -9.0f};

 private:
  int mWidth;
  int mHeight;
  std::vector<std::uint8_t> mPixels;
};

}  // namespace kestrane::test
