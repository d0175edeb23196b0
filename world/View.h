// View: one camera's picture of the world on one render target (kind 219,
// kClassView of world/Universe.h).
// It binds a target lent by the render manager to a host window or to a
// device context, and draws frames: camera and lights, the scene passes and
// overlays, jittered multi-pass anti-aliasing with accumulation (at once or
// spread over successive paints), timed cross-fades between render modes,
// ray-traced display, rendering into memory, printing and picking.
// Also here: OverlayHandler, ViewImage (the view's own pixel blocks) and
// PrintImage (the 24-bit picture of printing).
#pragma once

#include "core/PointerArray.h"
#include "render/FrameLight.h"
#include "render/Renderer.h"
#include "render/TextRasterizer.h"
#include "world/ViewBase.h"

#include <cstdint>
#include <memory>

namespace kestrane {

class BitmapGlRenderer;
class Camera;
class GroundGrid;
class HelperBoxShape;
class ImageBuffer;
class ObjectBase;
class RayTracer;
class RenderContext;
class RenderManager;
class SpatialNode;
class Universe;
class UniverseRegistry;
class WindowGlRenderer;
class WindowServices;

// The host object that draws on top of the scene of the active view while
// frame flag 2 is set; set by the render manager when it registers a view.
class OverlayHandler {
 public:
  virtual ~OverlayHandler() = default;
  virtual void drawOverlay(RenderContext& context, Renderer& target) = 0;
};

// A block of packed pixel rows (3 or 4 bytes a pixel, bottom-up as OpenGL
// reads them). Allocation failure leaves it empty instead of throwing.
struct ViewImage {
  std::unique_ptr<std::uint8_t[]> pixels;
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;

  [[nodiscard]] bool isEmpty() const { return pixels == nullptr; }
  [[nodiscard]] std::int64_t byteCount() const {
    return std::int64_t{width} * height * bytesPerPixel;
  }
  // Keeps a block of that size, making one when missing or of another size;
  // false (and empty) when the size is not positive or memory runs out.
  bool ensure(int width, int height, int bytesPerPixel);
  void free();
};

// A 24-bit device-independent picture as printing makes it: B, G, R rows
// bottom-up, each padded with zero bytes to a multiple of 4 bytes.
struct PrintImage {
  std::unique_ptr<std::uint8_t[]> bits;
  int width = 0;
  int height = 0;
  int rowBytes = 0;
};

class View : public ViewBase {
 public:
  // Binding kinds.
  static constexpr int kBindingNone = 0;
  static constexpr int kBindingWindow = 3;
  static constexpr int kBindingDeviceContext = 5;
  // The period a View sets, and the one MarkActive gives a view whose host
  // has not set its own.
  static constexpr float kViewFramePeriod = 0.05f;
  static constexpr int kStreamType = 30000;
  static constexpr int kMaxAntialiasPasses = 8;
  // Render mode of ray tracing; the render-flag bit of the statistics line.
  static constexpr int kRenderModeRayTraced = 6;
  static constexpr std::uint32_t kRenderFlagRenderBox = 0x20;
  static constexpr std::uint32_t kRenderFlagStatistics = 0x4000000;
  // The time slice of the tracer step of RenderToImage.
  static constexpr int kImageTraceBudgetMs = 30000;
  // Format code of RenderToImage's pixels: RGB rows bottom-up.
  static constexpr int kImageFormatRgb = 2;

  View();
  ~View() override;

  // --- slots -------------------------------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  // kClassView (219).
  [[nodiscard]] ClassCode TypeCode() const override;
  [[nodiscard]] TypedObject* Self() override { return this; }
  // Clears universe, registry, render manager, camera, the active-view flag,
  // overlay handler and shape lists; frees the text rasters and the images;
  // forgets the clock node.
  void Reset() override;
  // The base test and a render target present.
  [[nodiscard]] bool IsActive() override;
  // Also tell the target (OnActivate / OnDeactivate) on a change; answer the
  // previous state.
  bool Activate() override;
  bool Deactivate() override;
  [[nodiscard]] int GetStreamType() const override { return kStreamType; }
  // Two packed flags (a ground grid exists, a camera is bound), the grid
  // record, then the render manager's camera binding.
  ResultCode Write(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode Read(BinaryStreamReader& reader) override;
  // One redraw from the engine clock: a device-context view draws and
  // invalidates; a window view only sets its update region and invalidates.
  ResultCode Render(bool frameFlag1, bool frameFlag2, bool erase) override;
  [[nodiscard]] virtual bool IsImageView() const { return false; }
  // RenderToImage, then its pixels copied into the buffer with the rows
  // top-down and packed.
  virtual ResultCode RenderToImageBuffer(bool frameFlag1, bool frameFlag2, bool force, int quality,
                                         ImageBuffer* buffer);
  // The overlays of a frame (defined with the scene passes).
  virtual void OnObjectChanged(RenderContext& context);
  // The visual items of the registry's current root group; 0 and null
  // without one.
  [[nodiscard]] virtual int GetVisualItemCount();
  [[nodiscard]] virtual SpatialNode* GetVisualItem(int index);

  // --- binding and configuration -----------------------------------------------------------------
  // Binds clock, universe, registry and render manager; frame period 0.05;
  // makes the axis labels when asked, then the statistics and loading lines.
  void AttachUniverse(bool axisLabels, Universe* universe);
  // A window target of the size (now unless deferred); kFailed when the
  // render manager cannot make it, the parameters then forgotten.
  ResultCode AttachWindow(WindowServices* services, WindowHandle window, int width, int height,
                          bool defer, bool preferHardware);
  // kOk without a window, or when a target or binding exists already.
  ResultCode CreateWindowTarget();
  // A device-context target of the size: a bitmap target that draws into
  // its own memory; the device context given (the host's pixel surface,
  // may be null) is not kept: PaintDeviceContext names the surface each
  // time. kFailed when the render manager cannot make the target.
  ResultCode AttachDeviceContext(WindowServices* services, PixelSurface* deviceContext, int width,
                                 int height);
  void DetachWindow();
  void DetachDeviceContext();
  // Anti-aliasing passes 0; with a camera, no transition, the update
  // rectangle reset, the tracer told and the snapshot stale.
  void SetCamera(Camera* camera);
  // kNothingDone without a target; otherwise the target's answer.
  ResultCode Resize(int width, int height);
  void FreeImageBuffers();
  void GetViewportSize(int* outWidth, int* outHeight);
  [[nodiscard]] WindowHandle GetWindowHandle();
  // The window services' answer; 0 without services.
  int CaptureMouse(bool on);
  void SetBackgroundColor(float r, float g, float b);
  void ResetRefinement() override { mAntialiasPasses = 0; }
  void SetOverlayHandler(OverlayHandler* handler) { mOverlayHandler = handler; }
  // The active-view flag. The frame period becomes 0.05 s only while it
  // still has the base value: a period the host set stays.
  void MarkActive();
  void MarkInactive();
  // OR or clear bits of the camera's render-flag word.
  void SetCameraRenderFlags(std::uint32_t bits);
  void ClearCameraRenderFlags(std::uint32_t bits);
  // Switches the camera's render box on.
  void MarkCameraChanged();

  // --- frames and painting -----------------------------------------------------------------------
  // The plug-in window's paint.
  void PaintWindow(bool frameFlag1, bool frameFlag2, const PixelRect* region);
  // The windowless paint: the target's frame copied onto the host surface.
  void PaintDeviceContext(PixelSurface* deviceContext, const PixelRect& rect);
  // Renders (RenderToImage without force), makes the padded BGR bottom-up
  // rows of a 24-bit picture and stretches it onto (0, 0, width, height) of
  // the surface. The render result, or kFailed when the copy fails.
  ResultCode PrintToDeviceContext(bool frameFlag1, bool frameFlag2, PixelSurface* deviceContext,
                                  int width, int height, int quality);
  // The view's picture in memory: RGB rows bottom-up (format 2), owned by
  // the view (or its tracer) until the next frame. Quality 0 always renders;
  // above 0 a complete anti-aliased image is reused unless forced.
  ResultCode RenderToImage(bool frameFlag1, bool frameFlag2, bool force, int quality,
                           const std::uint8_t** outPixels, int* outWidth, int* outHeight,
                           int* outFormat);
  // The picture of RenderToImage's pixels (format 2 or 3); false for another
  // format, no pixels or no memory.
  static bool makePrintImage(const std::uint8_t* pixels, int width, int height, int format,
                             PrintImage* out);
  // Stretches the picture onto (0, 0, width, height) of the surface, clipped
  // to it, nearest pixel; false (nothing drawn) for a bad surface or size.
  static bool stretchPrintImage(const PrintImage& image, PixelSurface* surface, int width,
                                int height);
  // While true the engine clock redraws the active view on every tick.
  [[nodiscard]] bool IsRefining() override;

  // --- picking -----------------------------------------------------------------------------------
  // Hands view, context and area to the render manager's picker; kFailed
  // without camera, picker or target.
  ResultCode Pick(bool frameFlag1, bool frameFlag2, int passKind, int x, int y, int width,
                  int height);
  // The object of the nearest hit with exactly one name, or null.
  [[nodiscard]] ObjectBase* GetNearestHit();
  // The picker's hit list (ObjectBase pointers); null without a picker.
  [[nodiscard]] const PointerArray* GetHits();

  // --- one frame ---------------------------------------------------------------------------------
  void RenderOnce(RenderContext& context, const PixelRect* region, bool present);
  void RenderAntialiased(RenderContext& context, int quality, bool progressive, bool present);
  void StartTransition(RenderContext& context, const PixelRect* region, double now);
  void BlendTransition(RenderContext& context, const PixelRect* region, double now);
  void EndTransition(RenderContext& context, const PixelRect* region);
  // The alpha of the new frame after elapsed of duration seconds:
  // trunc(elapsed / duration x 255), held to 0..255.
  [[nodiscard]] static std::uint8_t transitionAlpha(double elapsed, float duration);
  // Quality 1: 3 passes, quality 3: 8, any other 4.
  [[nodiscard]] static int PassesForQuality(int quality);
  // The sub-pixel positions (x, y in 0..1) of the passes of a pass count
  // (3, 4 or 8); null for another count.
  [[nodiscard]] static const float (*jitterTable(int passes))[2];

  // --- scene passes and overlays ---
  // Render-flag bits of the camera's context that the passes and overlays read.
  static constexpr std::uint32_t kRenderFlagLights = 0x1;
  static constexpr std::uint32_t kRenderFlagCameras = 0x2;
  static constexpr std::uint32_t kRenderFlagAxes = 0x4;
  static constexpr std::uint32_t kRenderFlagOnlyMarked = 0x40;
  static constexpr std::uint32_t kRenderFlagSelectionBoxes = 0x10000;
  static constexpr std::uint32_t kRenderFlagGeometry = 0x40000;
  static constexpr std::uint32_t kRenderFlagCameraLabel = 0x1000000;
  static constexpr std::uint32_t kRenderFlagGroundGrid = 0x2000000;
  static constexpr std::uint32_t kRenderFlagLoading = 0x8000000;
  // Item categories of ClassifyItem.
  static constexpr int kItemNothing = 0;
  static constexpr int kItemOpaque = 1;
  static constexpr int kItemBlended = 2;
  static constexpr int kItemInvisible = 3;
  static constexpr int kItemWithoutGeometry = 4;
  // Kinds of DrawShapeList and DrawStyledLines.
  static constexpr int kListOther = 0;
  static constexpr int kListSkipSurface = 1;
  static constexpr int kListSurfaces = 2;
  static constexpr int kListLines = 3;
  // Lights below this intensity are left out of a frame.
  static constexpr float kMinLightIntensity = 0.0001f;
  // The longest time slice of a tracer step from a redraw: a stream's time
  // slice setting must not hold the thread longer.
  static constexpr int kInteractiveTraceBudgetMs = 1000;

  // The two rectangles of the progress bar (x0, y0, x1, y1 in normalised
  // device coordinates): the background and the part done.
  struct ProgressBarLayout {
    float background[4] = {};
    float done[4] = {};
    bool hasDone = false;
  };

  // The statistics line of a frame: its text, grade and colour.
  struct StatisticsText {
    char text[192] = {};
    const char* grade = "__";
    bool graded = false;
    RgbaColor color;
  };

  // Frame set-up (the target current): pick view, camera matrices, the
  // update rectangle of a device-context view with a render box, clear
  // colour and contrast colour from the background.
  void BeginFrame(RenderContext& context);
  // Pushes the model-view matrix, collects and applies the lights; the
  // render box's node is visible only with render flag 0x20.
  void SetUpLights(RenderContext& context);
  void ReleaseLights(RenderContext& context);
  // At most FrameLight::kMaxPerView lights of the render manager, in its
  // order, that are on and bright enough; the context gets the total, the
  // array and the count used.
  void CollectLights(RenderContext& context);
  // The collected lights handed to the target (drawing passes in camera
  // modes 0 and 2 only).
  void ApplyLights(RenderContext& context);
  // The frame record of a light seen from the camera (null: world axes).
  static void MakeLightRecord(class Light& light, Camera* camera, FrameLight* out);
  // All scene passes of one frame, for a world of exactly one section.
  void DrawScene(RenderContext& context);
  // The state of pixel copies and overlays: no scissor, depth or dithering,
  // flat shading, identity matrices, raster position (-1, -1); and back.
  void BeginOverlay();
  void EndOverlay();

  // --- item decisions ---
  [[nodiscard]] bool NeedsLighting(SpatialNode& item, class Material* material, int worldMode);
  // The contrast material for marked items of mode 4 with helpers shown,
  // else the item's own material or the default one (null when neither).
  [[nodiscard]] Material* MaterialFor(SpatialNode& item, bool marked, bool showHelpers);
  [[nodiscard]] bool IsDrawable(RenderContext& context, SpatialNode& item, bool marked, bool showHelpers);
  // kItemNothing .. kItemWithoutGeometry.
  [[nodiscard]] int ClassifyItem(Renderer& target, SpatialNode& item, Material* material);
  [[nodiscard]] bool NeedsSmoothLinePass(SpatialNode& item, Material* material);
  [[nodiscard]] bool IsLitTranslucent(Material* material, float transparency);
  [[nodiscard]] bool WantsSmoothLines(SpatialNode& item, int kind);

  // --- standard path ---
  // Draws the opaque items and marks what was drawn; answers whether
  // blended items wait.
  bool DrawOpaque(RenderContext& context);
  // The drawn blended items, far to near (equal distances in list order).
  void DrawBlended(RenderContext& context);

  // --- styled path (render mode 5) ---
  // Sorts the items (the current root's, or those of the list) into the
  // four shape lists.
  void ClassifyStyled(RenderContext& context, const PointerArray* items);
  void DrawStyled(RenderContext& context);
  void DrawShapeList(RenderContext& context, const PointerArray& list, int kind);
  void DrawStyledLines(RenderContext& context, const PointerArray& list, int kind);

  // --- depth, helpers, progress ---
  // The opaque surfaces into the depth buffer only, without material.
  void DrawDepthOnly(RenderContext& context);
  // The update graph's interaction target and its gizmo.
  void DrawHelpers(RenderContext& context);
  // The tracer's progress while it runs; nothing on views under 60 pixels high.
  void DrawProgressBar(bool blended);
  // The bar on a target of the size; false when the target is too low for one.
  static bool progressBarLayout(int width, int height, float progress, ProgressBarLayout* out);
  // The statistics line of the frame as it would be drawn.
  void composeStatistics(const RenderContext& context, StatisticsText* out) const;
  // The text of the camera label: a user camera's name, a built-in camera's
  // kind; empty for none.
  [[nodiscard]] const char* cameraLabelText() const;
  [[nodiscard]] const PointerArray& shapeList(int index) const;

  // --- ray-traced display ---
  // Advances or restarts the view's tracer; a budget of 0 takes the world's
  // time slice, at most kInteractiveTraceBudgetMs.
  void RayTraceStep(RenderContext& context, const PixelRect* region, bool checkChanges, int budgetMs);
  // The time slice of a tracer step asked for budgetMs (0: the world's,
  // held to kInteractiveTraceBudgetMs).
  [[nodiscard]] int traceBudget(int budgetMs) const;
  // The window paint of a ray-tracing view.
  void PaintRayTraced(RenderContext& context, const PixelRect* region);
  // The frame (rendered first in the world render mode with render) read
  // back as the snapshot: 1, or 0 when nothing was read back.
  int TakeSnapshot(RenderContext& context, const PixelRect* region, bool render);
  // A frame in the world render mode in place of the traced one; 0 when the
  // world render mode is 6 itself.
  int RenderFallback(RenderContext& context, const PixelRect* region);
  [[nodiscard]] const ViewImage& snapshot() const { return mSnapshot; }
  [[nodiscard]] bool snapshotStale() const { return mSnapshotStale; }
  [[nodiscard]] int rayTracePasses() const { return mRayTracePasses; }
  [[nodiscard]] bool rebuildsDepth() const { return mRebuildDepth; }

 private:
  struct BlendEntry {
    float distance;
    SpatialNode* item;
  };
  [[nodiscard]] bool showsHelpers(const RenderContext& context) const;
  [[nodiscard]] int worldRenderMode() const;
  // The current section's tracing settings (the defaults without one):
  // time slice in milliseconds, changed objects over the traced picture,
  // progress bar.
  [[nodiscard]] int worldTimeSlice() const;
  [[nodiscard]] bool worldShowsChangedObjects() const;
  [[nodiscard]] bool worldShowsProgressBar() const;
  [[nodiscard]] bool hasActiveRenderBox() const;
  [[nodiscard]] int lightCountOfManager() const;
  // The item's matrix bracket, with the raster-text projection inside it.
  void beginItem(SpatialNode& item);
  void endItem(SpatialNode& item);
  // Lighting per NeedsLighting around the material and the draw.
  void drawLit(RenderContext& context, SpatialNode& item, Material* material, float transparency,
               int worldMode);
  void drawSmoothLinePass(RenderContext& context);
  // The entries of list B rebuilt far to near from the candidates.
  void sortBlended();
  bool addBlendCandidate(SpatialNode* item);
  void drawStatisticsLine(const RenderContext& context);
  void drawCameraLabel();
  void drawAxisTripod();
  void drawLoadingLine();
  void drawRubberBand(RenderContext& context);
  // One frame (no present) with the camera in the world render mode and
  // AntialiasMode 0, then the camera in restoreMode; false when the target
  // could not be made current.
  bool renderInWorldMode(RenderContext& context, const PixelRect* region, int worldMode, int restoreMode);
  // The trigger manager's test for objects being dragged.
  [[nodiscard]] bool objectsBeingDragged() const;

  std::unique_ptr<BlendEntry[]> mBlendEntries;
  int mBlendCount = 0;
  int mBlendCapacity = 0;

 public:
  // --- end scene passes and overlays ---

  // --- fields ------------------------------------------------------------------------------------
  [[nodiscard]] Universe* universe() const { return mUniverse; }
  [[nodiscard]] RenderManager* renderManager() const { return mRenderManager; }
  [[nodiscard]] Camera* camera() const { return mCamera; }
  [[nodiscard]] Renderer* target() const { return mTarget; }
  [[nodiscard]] int binding() const { return mBinding; }
  [[nodiscard]] WindowServices* windowServices() const { return mWindowServices; }
  [[nodiscard]] bool isActiveView() const override { return mActiveView; }
  [[nodiscard]] float loadingProgress() const { return mLoadingProgress; }
  void setLoadingProgress(float progress) { mLoadingProgress = progress; }
  [[nodiscard]] int antialiasPasses() const { return mAntialiasPasses; }
  [[nodiscard]] const ViewImage& storedImage() const { return mStoredImage; }
  [[nodiscard]] const ViewImage& transitionImage() const { return mTransitionImage; }
  [[nodiscard]] int presentedMode() const { return mPresentedMode; }
  [[nodiscard]] int rememberedMode() const { return mRememberedMode; }
  [[nodiscard]] double transitionStart() const { return mTransitionStart; }
  [[nodiscard]] GroundGrid* groundGrid() const { return mGroundGrid.get(); }
  void setGroundGrid(std::unique_ptr<GroundGrid> grid);
  // The window services' cursor and client rectangle (FrameViewInterface).
  bool cursorPosition(int* outX, int* outY) override;
  bool clientRect(ClientRect* outRect) override;

 protected:
  // The camera's context made ready for a frame: frame flags, pass kind 0
  // and the render manager's default material; null without a camera.
  RenderContext* prepareContext(bool frameFlag1, bool frameFlag2, int passKind);
  // A camera of the world rather than one of the four built-in ones.
  [[nodiscard]] bool isUserCamera() const;
  // The anti-aliasing of a user camera with mode 3 and a quality above 0.
  [[nodiscard]] bool usesProgressiveAntialias() const;
  // The camera's render box, or null.
  [[nodiscard]] HelperBoxShape* renderBox() const;
  // The target's update rectangle set to the box's rectangle on the screen,
  // under the camera's matrices already applied.
  void setUpdateRectToBox(HelperBoxShape& box);
  // With a render box: the box's owning node visible again after the passes.
  void restoreRenderBoxNode();
  // The view's tracer (kept by the render manager), or null.
  [[nodiscard]] RayTracer* rayTracer() const;
  // The engine clock adapts its rate while the root clock runs.
  [[nodiscard]] bool clockAdaptsRate() const;
  // The end of the scene of a frame: the lights' matrix and the lights
  // released, the render box's node restored, the overlays unless suppressed.
  void finishScene(RenderContext& context);
  // After the frame's EndFrame: the projection popped, no pick view, the
  // presented mode remembered.
  void endFrame(bool presented);
  // The stored image copied to the target, once that many passes are done.
  void redisplayStoredImage(int passes, bool present);
  void ensureStoredImage();
  // The whole target read into the block (RGB or RGBA); false when the
  // block cannot be had.
  bool readTarget(ViewImage* image, int bytesPerPixel);
  void drawImage(const ViewImage& image);
  // Seconds of the multimedia timer.
  [[nodiscard]] static double nowSeconds();
  void releaseTarget();
  // The window kept for a target, its size and services, forgotten.
  void forgetWindow();
  void freeTextRasters();

  Universe* mUniverse = nullptr;
  UniverseRegistry* mRegistry = nullptr;
  RenderManager* mRenderManager = nullptr;
  Camera* mCamera = nullptr;
  WindowServices* mWindowServices = nullptr;
  int mBinding = kBindingNone;
  Renderer* mTarget = nullptr;  // lent by the render manager
  // The target as the render manager made it, to give it back.
  WindowGlRenderer* mWindowDevice = nullptr;
  BitmapGlRenderer* mBitmapDevice = nullptr;
  // Kept for a deferred window target.
  WindowHandle mWindow = 0;
  int mWindowWidth = 0;
  int mWindowHeight = 0;
  bool mDeferWindow = false;
  bool mPreferHardware = false;
  // Ray-traced display.
  int mRayTracePasses = 0;
  ViewImage mSnapshot;  // RGB bottom-up
  bool mSnapshotStale = true;
  bool mRebuildDepth = false;
  bool mActiveView = false;
  float mLoadingProgress = 0.0f;
  FrameLight mLights[FrameLight::kMaxPerView];
  int mLightCount = 0;
  // Transitions.
  int mPresentedMode = -1;
  int mRememberedMode = -1;
  double mTransitionStart = -1.0;
  ViewImage mStoredImage;      // RGB: the anti-aliased result, or the old frame
  ViewImage mTransitionImage;  // RGBA: the new frame fading in
  // Reused by the scene passes.
  PointerArray mShapeListA;
  PointerArray mShapeListB;
  PointerArray mShapeListC;
  PointerArray mShapeListD;
  int mAntialiasPasses = 0;
  OverlayHandler* mOverlayHandler = nullptr;  // not owned
  std::unique_ptr<GroundGrid> mGroundGrid;
  // Overlay text rasters: the axis labels, the camera name and its raster,
  // the statistics and loading lines.
  std::unique_ptr<TextRasterizer> mAxisLabels[3];
  std::unique_ptr<char[]> mCameraName;
  std::unique_ptr<TextRasterizer> mCameraNameRaster;
  std::unique_ptr<TextLine> mStatisticsLine;
  std::unique_ptr<TextLine> mLoadingLine;
};

}  // namespace kestrane
