/*
 * Connects a view to a universe, a camera and a render target, and drops derived state when one of
 * them changes. AttachUniverse comes first: it supplies the render manager, from which both window
 * and device-context targets are borrowed. The detach calls hand the target back through that same
 * manager, so they belong before Reset, which forgets it. SetCamera and Resize invalidate what was
 * made for the old camera or size: refinement passes, kept images, tracer settings. Picking shares
 * prepareContext, which fills the camera's own render context before the work is handed to the
 * manager's picker.
 */
#include "world/View.h"

#include "world/PickingCache.h"
#include "world/RenderManager.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"

#include "raytracer/RayTracer.h"
#include "render/BitmapGlRenderer.h"
#include "render/WindowGlRenderer.h"
#include "scene/Camera.h"
#include "scene/GroundGrid.h"
#include "scene/HelperBoxShape.h"
#include "scene/Material.h"
#include "scene/SpatialNode.h"
#include "host/WindowServices.h"
#include "format/ObjectFactory.h"
#include "core/BinaryStream.h"

#include "platform/MonotonicClock.h"

#include <new>

namespace kestrane {

// --- ViewImage -------------------------------------------------------------------------------------

bool ViewImage::ensure(int newWidth, int newHeight, int newBytesPerPixel) {
  if (newWidth < 1 || newHeight < 1 || newBytesPerPixel < 1) {
    free();
    return false;
  }
  // A block of the same shape is reused with its old pixels in it; only a new block starts at
  // zero.
  if (pixels != nullptr && width == newWidth && height == newHeight &&
      bytesPerPixel == newBytesPerPixel) {
    return true;
  }
  // Freed before allocating, so that old and new blocks never exist together and a failed
  // allocation leaves all sizes at 0.
  free();
  // Widened to 64 bits before multiplying: 40000 x 30000 x 4 is 4,800,000,000 bytes, more than a
  // 32-bit int holds.
  const std::int64_t bytes = std::int64_t{newWidth} * newHeight * newBytesPerPixel;
  pixels.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bytes)]());
  if (pixels == nullptr) return false;
  width = newWidth;
  height = newHeight;
  bytesPerPixel = newBytesPerPixel;
  return true;
}

void ViewImage::free() {
  pixels.reset();
  width = 0;
  height = 0;
  bytesPerPixel = 0;
}

// --- life and slots --------------------------------------------------------------------------------

View::View() = default;

// Defined here rather than in the header because destroying the owned ground grid needs the full
// GroundGrid type, which the header only declares.
View::~View() = default;

ClassCode View::TypeCode() const { return kClassView; }

bool View::IsKindOf(ClassCode code) const { return code == kClassView || ViewBase::IsKindOf(code); }

// Leaves the target, the binding and the ground grid as they are. Detach before calling this:
// releaseTarget can return a device only through mRenderManager, which is cleared here.
void View::Reset() {
  mUniverse = nullptr;
  mRegistry = nullptr;
  mRenderManager = nullptr;
  mCamera = nullptr;
  mActiveView = false;
  mOverlayHandler = nullptr;
  mShapeListA.Clear();
  mShapeListB.Clear();
  mShapeListC.Clear();
  mShapeListD.Clear();
  freeTextRasters();
  FreeImageBuffers();
  ViewBase::Reset();
}

bool View::IsActive() { return ViewBase::IsActive() && mTarget != nullptr; }

// The base call answers the state before it, so the target hears only of a real change from
// inactive to active; a second Activate in a row does not notify it again.
bool View::Activate() {
  const bool previous = ViewBase::Activate();
  if (!previous && mTarget != nullptr) mTarget->OnActivate();
  return previous;
}

bool View::Deactivate() {
  const bool previous = ViewBase::Deactivate();
  if (previous && mTarget != nullptr) mTarget->OnDeactivate();
  return previous;
}

ResultCode View::Write(BinaryStreamWriter& writer) {
  // The flags go first because Read needs them to know which records follow.
  const bool hasGrid = mGroundGrid != nullptr;
  const bool hasCamera = mCamera != nullptr;
  ResultCode result = writer.WritePackedBools2(hasGrid, hasCamera);
  if (result < 0) return result;
  if (hasGrid) {
    result = mGroundGrid->Write(writer);
    if (result < 0) return result;
  }
  // The binding names the camera; without one there is nothing to name.
  if (hasCamera && mRenderManager != nullptr) {
    result = mRenderManager->WriteViewCamera(writer, this);
    if (result < 0) return result;
  }
  return kOk;
}

ResultCode View::Read(BinaryStreamReader& reader) {
  bool hasGrid = false;
  bool hasCamera = false;
  ResultCode result = reader.ReadPackedBools2(&hasGrid, &hasCamera);
  if (result < 0) return result;
  if (hasGrid) {
    if (mGroundGrid != nullptr) {
      result = mGroundGrid->Read(reader);
    } else {
      // The grid record has to be consumed even when this view has no grid, or the camera binding
      // behind it would be read from the wrong position. It goes into a temporary that is thrown
      // away.
      GroundGrid dropped;
      result = dropped.Read(reader);
    }
    if (result < 0) return result;
  }
  if (hasCamera && mRenderManager != nullptr) {
    result = mRenderManager->ReadViewCamera(reader, this);
    if (result < 0) return result;
  }
  // A view that still has no camera, neither from the stream nor from before, falls back to the
  // manager's first one.
  if (mCamera == nullptr && mRenderManager != nullptr) mRenderManager->UseFirstCamera(this);
  return kOk;
}

int View::GetVisualItemCount() {
  RegistrySection* root = mRegistry != nullptr ? mRegistry->GetCurrentRoot() : nullptr;
  PointerArray* items = root != nullptr ? root->sectionList(kCategoryVisualItems) : nullptr;
  return items != nullptr ? items->count() : 0;
}

// Null also for an entry in range that is not a spatial node, so a caller looping up to
// GetVisualItemCount must test each result.
SpatialNode* View::GetVisualItem(int index) {
  RegistrySection* root = mRegistry != nullptr ? mRegistry->GetCurrentRoot() : nullptr;
  PointerArray* items = root != nullptr ? root->sectionList(kCategoryVisualItems) : nullptr;
  if (items == nullptr || index < 0 || index >= items->count()) return nullptr;
  auto* item = items->getAs<ObjectBase>(index);
  return item != nullptr && item->IsSpatialNode() ? static_cast<SpatialNode*>(item) : nullptr;
}

// --- binding and configuration ---------------------------------------------------------------------

void View::AttachUniverse(bool axisLabels, Universe* universe) {
  // A null universe leaves an earlier attachment untouched.
  if (universe == nullptr) return;
  mUniverse = universe;
  mRegistry = universe->registry();
  // The registry's root clock is preferred; the universe's own is asked for only when the registry
  // or its clock is missing.
  RootClockNode* clock = mRegistry != nullptr ? mRegistry->rootClock() : nullptr;
  BindClock(clock != nullptr ? clock : universe->GetRootClock());
  mRenderManager = universe->renderManager() != nullptr ? universe->renderManager()->asRenderManager()
                                                        : nullptr;
  mFramePeriod = kViewFramePeriod;
  // Drops the rasters of an earlier attachment, so that attaching again without axis labels leaves
  // none behind.
  freeTextRasters();
  if (axisLabels) {
    static const char* const kAxisNames[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
      mAxisLabels[i] = std::make_unique<TextRasterizer>();
      // A label that cannot be rasterized is dropped, so a null entry means no label for that
      // axis.
      if (mAxisLabels[i]->RasterizeWithFont(2, kAxisNames[i]) < 0) mAxisLabels[i].reset();
    }
  }
  // A blank line rather than an empty one: a line made from no text keeps no
  // font, and later texts could not be set.
  mStatisticsLine = std::make_unique<TextLine>();
  if (mStatisticsLine->RasterizeWithFont(4, " ") < 0) mStatisticsLine.reset();
  mLoadingLine = std::make_unique<TextLine>();
  if (mLoadingLine->RasterizeWithFont(5, " ") < 0) mLoadingLine.reset();
}

ResultCode View::AttachWindow(WindowServices* services, WindowHandle window, int width, int height,
                              bool defer, bool preferHardware) {
  // Stored before any target exists because CreateWindowTarget takes its arguments from these
  // fields, now or later.
  mWindowServices = services;
  mWindow = window;
  mWindowWidth = width;
  mWindowHeight = height;
  mDeferWindow = defer;
  mPreferHardware = preferHardware;
  // A deferred target is made by a later CreateWindowTarget.
  if (defer) return kOk;
  const ResultCode result = CreateWindowTarget();
  // With the window handle back at 0, a later CreateWindowTarget does nothing and answers kOk.
  if (result < 0) forgetWindow();
  return result;
}

ResultCode View::CreateWindowTarget() {
  // Makes repeated calls harmless: a target or binding that exists is kept, and without a window
  // there is nothing to make.
  if (mWindow == 0 || mTarget != nullptr || mBinding != kBindingNone) return kOk;
  if (mRenderManager != nullptr) {
    // Kept under its concrete type as well, since the manager takes a window device back through a
    // different call than a bitmap device; mTarget is the common pointer for drawing.
    mWindowDevice = mRenderManager->CreateWindowDevice(mWindow, mWindowWidth, mWindowHeight,
                                                       mPreferHardware);
    mTarget = mWindowDevice;
  }
  // The window and its size stay stored here, so a deferred view can try again; only AttachWindow
  // forgets them on failure.
  if (mTarget == nullptr) {
    mBinding = kBindingNone;
    return kFailed;
  }
  mBinding = kBindingWindow;
  mDeferWindow = false;
  Enable();
  return kOk;
}

ResultCode View::AttachDeviceContext(WindowServices* services, PixelSurface* /*deviceContext*/,
                                     int width, int height) {
  // A second target would orphan the first.
  if (mTarget != nullptr || mBinding != kBindingNone) return kOk;
  if (mRenderManager != nullptr) {
    mBitmapDevice = mRenderManager->CreateBitmapDevice(width, height);
    mTarget = mBitmapDevice;
  }
  // Services and binding are stored only after success, so a failed call leaves both as they were.
  if (mTarget == nullptr) return kFailed;
  mWindowServices = services;
  mBinding = kBindingDeviceContext;
  Enable();
  return kOk;
}

// Disables the view before its target goes away. With a deferred window no target exists yet, and
// forgetWindow then cancels the pending one.
void View::DetachWindow() {
  Disable();
  if (mBinding == kBindingWindow) releaseTarget();
  mBinding = kBindingNone;
  forgetWindow();
}

void View::DetachDeviceContext() {
  Disable();
  if (mBinding == kBindingDeviceContext) releaseTarget();
  mBinding = kBindingNone;
}

void View::releaseTarget() {
  if (mRenderManager != nullptr) {
    if (mWindowDevice != nullptr) mRenderManager->ReleaseWindowDevice(mWindowDevice);
    if (mBitmapDevice != nullptr) mRenderManager->ReleaseBitmapDevice(mBitmapDevice);
  }
  // All three are cleared together because mTarget points to the same object as one of the devices
  // and would dangle once that is given back.
  mWindowDevice = nullptr;
  mBitmapDevice = nullptr;
  mTarget = nullptr;
}

void View::forgetWindow() {
  mWindowServices = nullptr;
  mWindow = 0;
  mWindowWidth = 0;
  mWindowHeight = 0;
  mDeferWindow = false;
  mPreferHardware = false;
}

void View::SetCamera(Camera* camera) {
  mCamera = camera;
  // The passes gathered so far show the old camera's picture and cannot be continued with another.
  mAntialiasPasses = 0;
  if (camera == nullptr) return;
  // Starts from the new camera's own mode, and the negative start time below marks that no
  // transition is running.
  mRememberedMode = camera->renderMode();
  mTransitionStart = -1.0;
  if (mTarget != nullptr) mTarget->ResetUpdateRect();
  if (RayTracer* tracer = rayTracer()) tracer->SetCamera(camera);
  mSnapshotStale = true;
}

ResultCode View::Resize(int width, int height) {
  if (mTarget == nullptr) return kNothingDone;
  // The target's context must be current first, since OpenGL calls act on whichever context is
  // current.
  mTarget->MakeCurrent();
  const ResultCode result = mTarget->Resize(width, height);
  // Kept pixels have the old dimensions, so they go whatever the target answered.
  FreeImageBuffers();
  if (RayTracer* tracer = rayTracer()) tracer->SetImageSize(width, height);
  mSnapshotStale = true;
  return result;
}

void View::FreeImageBuffers() {
  mStoredImage.free();
  mTransitionImage.free();
  mSnapshot.free();
  mSnapshotStale = true;
}

// Gives 0 x 0 without a target; either pointer may be null when only one size is wanted.
void View::GetViewportSize(int* outWidth, int* outHeight) {
  const int width = mTarget != nullptr ? mTarget->GetWidth() : 0;
  const int height = mTarget != nullptr ? mTarget->GetHeight() : 0;
  if (outWidth != nullptr) *outWidth = width;
  if (outHeight != nullptr) *outHeight = height;
}

WindowHandle View::GetWindowHandle() { return mTarget != nullptr ? mTarget->GetWindowHandle() : 0; }

int View::CaptureMouse(bool on) {
  return mWindowServices != nullptr ? mWindowServices->CaptureMouse(on) : 0;
}

void View::SetBackgroundColor(float r, float g, float b) {
  if (mCamera != nullptr) mCamera->SetBackgroundColor(r, g, b);
}

void View::MarkActive() {
  mActiveView = true;
  // Only the exact base value counts as not set, so a host that chooses precisely that period has
  // it replaced too.
  if (mFramePeriod == kDefaultFramePeriod) mFramePeriod = kViewFramePeriod;
}

void View::MarkInactive() {
  mActiveView = false;
  if (mFramePeriod == kDefaultFramePeriod) mFramePeriod = kViewFramePeriod;
}

// The bits live in the camera's context, not in the view, so they do not carry over to a camera
// set later. Adding 0x4 to 0x1 gives 0x5.
void View::SetCameraRenderFlags(std::uint32_t bits) {
  if (mCamera == nullptr) return;
  mCamera->ResetRenderContext().renderFlags |= bits;
}

// Bits outside the mask keep their value: clearing 0x4 from 0x5 leaves 0x1.
void View::ClearCameraRenderFlags(std::uint32_t bits) {
  if (mCamera == nullptr) return;
  mCamera->ResetRenderContext().renderFlags &= ~bits;
}

void View::MarkCameraChanged() {
  if (mCamera != nullptr) mCamera->setRenderBoxSwitch(true);
}

// Takes ownership and destroys the previous grid; null removes it, and Write then records that
// there is none.
void View::setGroundGrid(std::unique_ptr<GroundGrid> grid) { mGroundGrid = std::move(grid); }

bool View::cursorPosition(int* outX, int* outY) {
  if (mWindowServices == nullptr) return false;
  // A negative answer from the services means failure.
  return mWindowServices->GetCursorPos(outX, outY) >= 0;
}

bool View::clientRect(ClientRect* outRect) {
  if (mWindowServices == nullptr || outRect == nullptr) return false;
  WindowRect rect;
  mWindowServices->GetClientRect(&rect);
  *outRect = {rect.left, rect.top, rect.right, rect.bottom};
  return true;
}

// --- picking ---------------------------------------------------------------------------------------

ResultCode View::Pick(bool frameFlag1, bool frameFlag2, int passKind, int x, int y, int width,
                      int height) {
  PickingCache* picker = mRenderManager != nullptr ? mRenderManager->GetPickingCache() : nullptr;
  // The camera test also guarantees that prepareContext below returns a context, which is
  // dereferenced without another check.
  if (mCamera == nullptr || picker == nullptr || mTarget == nullptr) return kFailed;
  RenderContext* context = prepareContext(frameFlag1, frameFlag2, passKind);
  if (mTarget->MakeCurrent() != kOk) return kFailed;
  return picker->Pick(*this, *context, x, y, width, height);
}

// The hits are held by the manager's picker, not by this view, so they reflect its latest pick;
// read them before another view of the same manager picks.
ObjectBase* View::GetNearestHit() {
  PickingCache* picker = mRenderManager != nullptr ? mRenderManager->GetPickingCache() : nullptr;
  return picker != nullptr ? picker->nearestHit() : nullptr;
}

// Points at the picker's own list: the caller must not free it or count on it beyond the next
// pick.
const PointerArray* View::GetHits() {
  PickingCache* picker = mRenderManager != nullptr ? mRenderManager->GetPickingCache() : nullptr;
  return picker != nullptr ? &picker->GetHits() : nullptr;
}

// --- shared helpers --------------------------------------------------------------------------------

RenderContext* View::prepareContext(bool frameFlag1, bool frameFlag2, int passKind) {
  if (mCamera == nullptr) return nullptr;
  // The context belongs to the camera, so the pointer returned must not outlive it, and each call
  // prepares the same camera's context anew.
  RenderContext& context = mCamera->ResetRenderContext();
  context.frameFlag1 = frameFlag1 ? 1 : 0;
  context.frameFlag2 = frameFlag2 ? 1 : 0;
  context.passKind = passKind;
  ObjectBase* material = mRenderManager != nullptr ? mRenderManager->defaultMaterial() : nullptr;
  // The manager hands out a plain ObjectBase, so its kind is checked before the cast; anything but
  // a material becomes null.
  context.defaultMaterial = material != nullptr && material->IsKindOf(kClassMaterial)
                                ? static_cast<Material*>(material)
                                : nullptr;
  return &context;
}

bool View::isUserCamera() const {
  // World cameras take the table indices up to kLastWorldTableIndex; the built-in ones lie above
  // it.
  return mCamera != nullptr && mCamera->tableIndex() <= Camera::kLastWorldTableIndex;
}

bool View::usesProgressiveAntialias() const {
  // isUserCamera has to stay first, as it also rules out a null camera for the calls after it.
  return isUserCamera() && mCamera->antialiasMode() == 3 && mCamera->antialiasQuality() > 0;
}

HelperBoxShape* View::renderBox() const {
  if (mCamera == nullptr) return nullptr;
  ObjectBase* box = mCamera->GetRenderBox();
  return box != nullptr && box->IsKindOf(kClassHelperBoxShape) ? static_cast<HelperBoxShape*>(box)
                                                                 : nullptr;
}

// Needs both a target and a camera; neither is checked here.
void View::setUpdateRectToBox(HelperBoxShape& box) {
  PixelRect viewport;
  mTarget->GetViewport(&viewport);
  // Projects the box and keeps the result inside it, which GetScreenRect then reads, so the two
  // calls cannot be swapped.
  box.ComputeScreenRect(viewport, *mCamera);
  int minX = -1;
  int maxX = -1;
  int minY = -1;
  int maxY = -1;
  box.GetScreenRect(&minX, &maxX, &minY, &maxY);
  // The order is minX, maxX, minY, maxY, not two corner points.
  mTarget->SetUpdateRect(minX, maxX, minY, maxY);
}

// Undoes the hiding done by SetUpLights, which shows the node only with render flag 0x20. The node
// is found as the first user of the box.
void View::restoreRenderBoxNode() {
  HelperBoxShape* box = renderBox();
  if (box == nullptr) return;
  ObjectBase* holder = box->userAt(0);
  if (holder != nullptr && holder->IsSpatialNode()) static_cast<SpatialNode*>(holder)->SetVisibleFlag(true);
}

// Looked up by view on each call rather than stored, so callers must accept null whenever the
// manager has no tracer for this view.
RayTracer* View::rayTracer() const {
  return mRenderManager != nullptr ? mRenderManager->GetRayTracer(this) : nullptr;
}

// Converts milliseconds to seconds: 1500 becomes 1.5.
double View::nowSeconds() { return static_cast<double>(platform::TimeGetTime()) * 0.001; }

// Leaves every overlay text pointer null, the same state as after a failed rasterization in
// AttachUniverse.
void View::freeTextRasters() {
  for (auto& label : mAxisLabels) label.reset();
  mCameraName.reset();
  mCameraNameRaster.reset();
  mStatisticsLine.reset();
  mLoadingLine.reset();
}

}  // namespace kestrane
