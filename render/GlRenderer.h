// GlRenderer: the Renderer on OpenGL 1.1 and GLU through a platform
// RenderContext. It caches every switch it exposes (a repeated request makes
// no OpenGL call), mirrors the three matrix stacks (modelview 8, projection 5,
// texture 2 entries) and loads whole matrices, keeps a material cache, and
// falls back to float images when there is no usable accumulation buffer.
// Abstract: the targets (Window, Bitmap, Picking, ImageGlRenderer) derive.
#pragma once

#include "core/Matrix4.h"
#include "core/RgbaColor.h"
#include "platform/RenderContext.h"
#include "render/GlPixelFormat.h"
#include "render/Renderer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane {

// RendererCaps bits.
inline constexpr unsigned kCapsSeparateSpecular = 0x01;
inline constexpr unsigned kCapsEdgeClamp = 0x02;
inline constexpr unsigned kCapsMultitexture = 0x04;
inline constexpr unsigned kCapsMultisample = 0x08;
inline constexpr unsigned kCapsCubeMap = 0x10;
inline constexpr unsigned kCaps3dTexture = 0x20;
inline constexpr unsigned kCapsBgra = 0x40;

// The remembered matrix modes, as the OpenGL query enums of their matrices.
inline constexpr int kModelviewMatrixQuery = 0x0BA6;
inline constexpr int kProjectionMatrixQuery = 0x0BA7;
inline constexpr int kTextureMatrixQuery = 0x0BA8;

class GlRenderer : public Renderer {
 public:
  GlRenderer();
  ~GlRenderer() override;
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  // ---- Context and target ----
  bool IsCurrent() override;
  int MakeCurrent() override;
  int ReleaseCurrent() override;
  int GetKind() override;

  // ---- Update region ----
  void SetUpdateRect(int x0, int x1, int y0, int y1) override;
  void ResetUpdateRect() override;
  void GetUpdateRect(PixelRect* outRect) override;
  bool IsHardwareAccelerated() override;

  // ---- Frame (Clear, EndFrame, Finish and Present stay with the targets) ----
  void SetClearColor(float r, float g, float b) override;

  // ---- Lighting and shading switches ----
  void EnableLighting() override;
  void DisableLighting() override;
  bool IsLightingEnabled() override;
  void EnableTwoSidedLighting() override;
  void DisableTwoSidedLighting() override;
  void EnableSmoothShading() override;
  void DisableSmoothShading() override;
  bool IsSmoothShading() override;

  // ---- Points and lines ----
  void SetPointSize(float size) override;
  float GetPointSize() override;
  void SetLineWidth(float width) override;
  float GetLineWidth() override;
  void EnableLineSmoothing(bool nicest) override;
  void DisableLineSmoothing() override;
  bool IsLineSmoothingEnabled() override;
  void EnablePointSmoothing(bool nicest) override;
  void DisablePointSmoothing() override;
  bool IsPointSmoothingEnabled() override;

  // ---- Blending, culling and polygons ----
  void EnableBlending() override;
  void DisableBlending() override;
  bool IsBlendingEnabled() override;
  void EnableBackFaceCulling() override;
  void DisableBackFaceCulling() override;
  bool IsBackFaceCullingEnabled() override;
  void SetPolygonMode(int mode) override;

  // ---- Raster position, bitmaps and pixel blocks ----
  void SetRasterPosition(float x, float y, float z) override;
  bool DrawBitmap(int width, int height, float xOrigin, float yOrigin, const unsigned char* bits,
                  const Vector3& position) override;
  bool DrawPixels(int width, int height, const void* pixels, int format, const Vector3& position) override;

  // ---- Immediate-mode primitives ----
  void BeginLineLoop() override;
  void BeginLineStrip() override;
  void BeginLines() override;
  void BeginPoints() override;
  void BeginTriangles() override;
  void BeginTriangleFan() override;
  void BeginTriangles2() override;
  void BeginQuads() override;
  void BeginQuadStrip() override;
  void SetColor(const RgbaColor& color) override;
  void SetColor(float r, float g, float b, float a) override;
  void Normal(const float* normal) override;
  void TexCoord(const float* uv) override;
  void Vertex(const float* position) override;
  void Vertex(float x, float y, float z) override;
  void End() override;

  // ---- Vertex arrays ----
  void DrawLineStrip(const float* points, int count) override;
  void SetVertexArray(const float* positions, int stride) override;
  void SetColorVertexArrays(const unsigned char* colors, const float* positions, int stride) override;
  void SetTexCoordVertexArrays(const float* texCoords, const float* positions, int stride) override;
  void SetTexCoordColorVertexArrays(const float* texCoords, const unsigned char* colors,
                                    const float* positions, int stride) override;
  void SetInterleavedArrays(int format, const void* data, int stride) override;
  void DrawIndexedPoints(int count, const std::uint32_t* indices) override;
  void DrawIndexedLines(int count, const std::uint32_t* indices) override;
  void DrawIndexedTriangles(int count, const std::uint32_t* indices) override;
  void DrawPoints(int count) override;
  void DrawLines(int count) override;
  void DrawTriangles(int count) override;
  void DrawQuads(int count) override;

  // ---- Display lists ----
  unsigned int CreateDisplayList() override;
  void DeleteDisplayList(unsigned int list) override;
  unsigned int CreateDisplayList2() override;
  void DeleteDisplayList2(unsigned int list) override;
  void BeginDisplayList(unsigned int list, bool execute) override;
  void EndDisplayList() override;
  void CallDisplayList(unsigned int list) override;

  // ---- Lights and materials ----
  int GetMaxLights() override;
  void SetLight(int index, const LightRecord& light) override;
  void EnableLight(int index) override;
  void DisableLight(int index) override;
  void SetMaterial(const RgbaColor& ambient, const RgbaColor& diffuse, const RgbaColor& specular,
                   const RgbaColor& emission, float shininess) override;
  void EnableColorMaterial() override;
  void DisableColorMaterial() override;
  bool IsColorMaterialEnabled() override;

  // ---- Textures ----
  // pixels: width x height pixels of the code, one unsigned byte a component;
  // kPixelFormatBitmap: one bit a pixel, rows padded to 4 bytes.
  int CreateTexture(int width, int height, const unsigned char* pixels, int format, int bytesPerPixel,
                    bool mipmaps) override;
  void DeleteTexture(int name) override;
  int CreateTexture2(int width, int height, const unsigned char* pixels, int format, int bytesPerPixel,
                     bool mipmaps) override;
  void DeleteTexture2(int name) override;
  void UpdateTexture(int name, int width, int height, const unsigned char* pixels, int format) override;
  int CreateBgrTexture(int width, int height, const unsigned char* pixels) override;
  int CreateBgrTexture2(int width, int height, const unsigned char* pixels) override;
  void UpdateBgrTexture(int name, int width, int height, const unsigned char* pixels) override;
  void BindTexture(int name) override;
  void UnbindTexture(int ignored) override;
  bool IsTextureBound() override;
  void SetTextureEnvMode(int code) override;
  void SetTextureWrap(bool repeatS, bool repeatT) override;
  void SetLinearFiltering(bool mipmaps) override;
  void SetNearestFiltering(bool mipmaps) override;
  void SetTextureBorderColor(float r, float g, float b, float a) override;
  void EnableSphereMapping() override;
  void DisableSphereMapping() override;

  // ---- Matrices ----
  // Push answers kFailed, and changes nothing, when the stack is full; Pop
  // when only the bottom entry is left.
  void SelectModelviewMatrix() override;
  void SelectProjectionMatrix() override;
  void SelectTextureMatrix() override;
  int PushMatrix() override;
  int PopMatrix() override;
  void LoadIdentity() override;
  void Scale(const Vector3& factors) override;
  void Scale(float x, float y, float z) override;
  void Rotate(float degrees, const Vector3& axis) override;
  void Rotate(float degrees, float x, float y, float z) override;
  void Translate(const Vector3& offset) override;
  void Translate(float x, float y, float z) override;
  void MultiplyMatrix(const Matrix4& matrix) override;

  // ---- Size (Resize stays with the targets) ----
  int GetWidth() override;
  int GetHeight() override;
  void GetViewport(PixelRect* outRect) override;

  // ---- Colour and depth writes, depth and scissor tests ----
  void EnableColorWrite() override;
  void DisableColorWrite() override;
  bool IsColorWriteEnabled() override;
  void EnableDepthWrite() override;
  void DisableDepthWrite() override;
  bool IsDepthWriteEnabled() override;
  void SetDepthFunc(int code) override;
  void EnableDepthTest() override;
  void DisableDepthTest() override;
  bool IsDepthTestEnabled() override;
  void EnableScissorTest() override;
  void DisableScissorTest() override;
  bool IsScissorTestEnabled() override;

  // ---- Accumulation ----
  void AccumLoad(float factor) override;
  void AccumAdd(float factor) override;
  void AccumReturn(float factor) override;

  // ---- Selection names (the picking target issues them) ----
  void LoadName(unsigned int name) override;
  void PushName(unsigned int name) override;
  void PopName() override;

  // ---- Line stipple ----
  void SetLineStipple(int factor, unsigned short pattern) override;

  // ---- Beside the interface, for the targets ----
  // Chooses and sets the device's pixel format; accumRequirement as in
  // choosePixelFormat. Sets the hardware-accelerated byte.
  bool SetupPixelFormat(platform::RenderContext* device, bool windowed, bool preferHardware,
                        int accumRequirement);
  // The renderer whose lists and textures the context will share. EGL shares
  // only at creation, so the targets call this before creating the context;
  // a refused share is ignored and the context has lists of its own.
  void ShareLists(GlRenderer* other);
  // The initial state; the context must be current.
  void InitGLState();
  void FreeAccumBuffers();
  void SetClearColorRgba(float r, float g, float b, float a);

  // ---- Our own, for the targets and for tests ----
  static void countGlCall() { ++sGlCallCount; }
  static std::uint64_t glCallCount() { return sGlCallCount; }
  unsigned caps() const { return mCaps; }
  float glVersion() const { return mGlVersion; }
  bool accumBufferUsable() const { return mAccumUsable; }
  bool hasAccumImages() const { return !mAccumA.empty(); }
  const RgbaColor& clearColor() const { return mClearColor; }
  int matrixMode() const { return mMatrixMode; }
  // Depth of the stack of a mode (-1 before the stacks are reset).
  int matrixDepth(int modeQuery) const;
  // The top of the selected stack; identity before any selection.
  const Matrix4& currentMatrix() const;
  // Lowers the largest texture side below the implementation's maximum; 0 lifts it.
  void setTextureSizeLimit(int limit) { mTextureSizeLimit = limit; }
  platform::RenderContext* device() const { return mDevice.get(); }
  // Counts matrix pushes and pops that were refused.
  int refusedMatrixOperations() const { return mRefusedMatrixOps; }

 protected:
  // Creates the context on the device, sharing with the ShareLists partner.
  bool createContext();
  // Release of the target's binding: not current, palette, context, device, images.
  void releaseContext();
  // glViewport and the stored size.
  void setSize(int width, int height);
  // Reads a block of the colour buffer, bottom row first, 4 bytes a pixel B, G, R, A.
  void readBgra(int x, int y, int width, int height, std::uint8_t* out);
  // Clears the whole target, then scissors to the current update rectangle.
  void clearWholeTarget(bool depthOnly);
  // Scissors to the current update rectangle, or shut when it is empty.
  void scissorToCurrentRect();
  // Reads OpenGL's matrix of the selected mode into the mirrored top entry.
  void readBackCurrentMatrix();

  std::unique_ptr<platform::RenderContext> mDevice;
  int mWidth = -1;
  int mHeight = -1;
  PixelRect mCurrentRect;
  PixelRect mPreviousRect;
  PixelRect mUnionRect;

 private:
  enum Switch {
    kLighting,
    kTwoSidedLighting,
    kSmoothShading,
    kLineSmoothing,
    kPointSmoothing,
    kBlending,
    kBackFaceCulling,
    kColorWrite,
    kDepthWrite,
    kDepthTest,
    kScissorTest,
    kSwitchCount
  };

  void setCapability(Switch which, unsigned int capability, bool on);
  void colorMask();
  void selectMatrix(int modeQuery);
  void loadCurrent();
  void placeRaster(bool bitmap, int width, int height, float xOrigin, float yOrigin, const void* pixels,
                   int format, const Vector3& position, bool* outDrawn);
  int createTextureImpl(int width, int height, const unsigned char* pixels, int format, int bytesPerPixel,
                        bool mipmaps);

  static inline std::uint64_t sGlCallCount = 0;

  unsigned mCaps = 0;
  float mGlVersion = 0.0f;
  std::vector<float> mAccumA;
  std::vector<float> mAccumB;
  bool mAccumUsable = false;
  std::vector<PaletteEntry> mPalette;  // a palette-based format's palette, else empty
  GlRenderer* mSharePartner = nullptr;

  bool mSwitches[kSwitchCount] = {};
  float mLineWidth = 1.0f;
  float mPointSize = 1.0f;
  int mTextureBindCount = 0;
  int mMaxLights = 0;
  RgbaColor mClearColor;
  RgbaColor mAmbient{0.2f, 0.2f, 0.2f, 1.0f};
  RgbaColor mDiffuse{0.8f, 0.8f, 0.8f, 1.0f};
  RgbaColor mSpecular{0.0f, 0.0f, 0.0f, 1.0f};
  RgbaColor mEmission{0.0f, 0.0f, 0.0f, 1.0f};
  float mShininess = 0.0f;
  bool mColorMaterial = false;
  bool mMaterialStale = true;
  bool mHardwareAccelerated = true;
  int mTextureSizeLimit = 0;
  int mRefusedMatrixOps = 0;
  bool mViewportStale = false;  // a resize while another context was current

  Matrix4 mModelview[8];
  Matrix4 mProjection[5];
  Matrix4 mTexture[2];
  std::int16_t mModelviewDepth = -1;
  std::int16_t mProjectionDepth = -1;
  std::int16_t mTextureDepth = -1;
  Matrix4* mCurrent = nullptr;
  int mMatrixMode = -1;
  Matrix4 mScratch;
};

}  // namespace kestrane
