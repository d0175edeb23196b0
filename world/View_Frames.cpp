// View: the frames — the engine clock's redraw, the window paint, one frame,
// the anti-aliased frame and the cross-fade transitions.
#include "world/View.h"

#include "world/RenderManager.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"

#include "raytracer/RayTracer.h"
#include "render/FramePixels.h"
#include "scene/Camera.h"
#include "scene/HelperBoxShape.h"
#include "host/WindowServices.h"

#include <cmath>

namespace kestrane {

namespace {

// The sub-pixel sample positions of the OpenGL Programming Guide's jitter
// tables.
constexpr float kJitter3[3][2] = {
    {0.5033922635f, 0.8317967229f}, {0.7806016275f, 0.2504380877f}, {0.2261828938f, 0.4131553612f}};
constexpr float kJitter4[4][2] = {{0.375f, 0.25f}, {0.125f, 0.75f}, {0.875f, 0.25f}, {0.625f, 0.75f}};
constexpr float kJitter8[8][2] = {{0.5625f, 0.4375f}, {0.0625f, 0.9375f}, {0.3125f, 0.6875f},
                                  {0.6875f, 0.8125f}, {0.8125f, 0.1875f}, {0.9375f, 0.5625f},
                                  {0.4375f, 0.0625f}, {0.1875f, 0.3125f}};

WindowRect toWindowRect(const PixelRect& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

}  // namespace

// Quality 1 gives 3 passes and 3 gives 8; any other value, 0 and negatives included, gives 4.
// These counts must stay ones that jitterTable knows, because RenderAntialiased indexes the table
// without a null test.
int View::PassesForQuality(int quality) {
  if (quality == 1) return 3;
  if (quality == 3) return 8;
  return 4;
}

const float (*View::jitterTable(int passes))[2] {
  switch (passes) {
    case 3:
      return kJitter3;
    case 4:
      return kJitter4;
    case 8:
      return kJitter8;
    default:
      return nullptr;
  }
}

// --- the engine clock's redraw ---------------------------------------------------------------------

ResultCode View::Render(bool frameFlag1, bool frameFlag2, bool erase) {
  // A device-context view draws its frame right here, while a window view just works out which
  // rectangle to invalidate and leaves the drawing to PaintWindow.
  if (!IsActive()) return kNothingDone;
  RenderContext* context = prepareContext(frameFlag1, frameFlag2, 0);
  if (context == nullptr) return kNothingDone;

  if (mBinding == kBindingDeviceContext) {
    if (mTarget->MakeCurrent() == kOk) RenderOnce(*context, nullptr, true);
    PixelRect rect;
    mTarget->GetUpdateRect(&rect);
    if (mWindowServices != nullptr) {
      // One pixel is added on each side: an update rectangle of (10, 10, 50, 40) is invalidated as
      // (9, 9, 51, 41).
      const WindowRect grown{rect.left - 1, rect.top - 1, rect.right + 1, rect.bottom + 1};
      mWindowServices->InvalidateRect(&grown, erase);
    }
    return kOk;
  }
  if (mBinding != kBindingWindow) return kNothingDone;

  // A window view draws in its paint message; here only the region is set.
  HelperBoxShape* box = mCamera->renderBoxSwitch() ? renderBox() : nullptr;
  if (box != nullptr) {
    // The camera's projection and view matrix are loaded just for setUpdateRectToBox. The pop has
    // to match the push, or the projection stack would grow with each redraw.
    if (mTarget->MakeCurrent() == kOk) {
      mCamera->PushProjection(*mTarget, true);
      mTarget->LoadIdentity();
      mCamera->ApplyViewMatrix(*mTarget);
      setUpdateRectToBox(*box);
      mCamera->PopProjection(*mTarget);
    }
  } else if (usesProgressiveAntialias() &&
             mAntialiasPasses >= PassesForQuality(mCamera->antialiasQuality())) {
    // The picture is complete: the current rectangle becomes empty, so only
    // the previous one is still painted.
    mTarget->SetUpdateRect(-1, -1, -1, -1);
  } else {
    mTarget->ResetUpdateRect();
  }
  PixelRect rect;
  // With a render box, frameFlag1 or the statistics flag widens the invalid region from the update
  // rectangle to the whole target.
  if (box != nullptr && (frameFlag1 || (context->renderFlags & kRenderFlagStatistics) != 0)) {
    rect = {0, 0, mTarget->GetWidth(), mTarget->GetHeight()};
  } else {
    mTarget->GetUpdateRect(&rect);
  }
  if (isUserCamera() && mCamera->renderMode() == kRenderModeRayTraced) {
    RayTraceStep(*context, nullptr, !IsImageView(), 0);
  }
  if (mWindowServices != nullptr) {
    const WindowRect invalid = toWindowRect(rect);
    mWindowServices->InvalidateRect(&invalid, erase);
  }
  return kOk;
}

// --- the window paint ------------------------------------------------------------------------------

void View::PaintWindow(bool frameFlag1, bool frameFlag2, const PixelRect* region) {
  // One of three ways is taken, tested in this order: ray tracing, one progressive anti-aliasing
  // step, or direct drawing with a possible cross-fade. The order matters, since the first two
  // return before the transition state is looked at.
  if (!IsActive()) return;
  RenderContext* context = prepareContext(frameFlag1, frameFlag2, 0);
  if (context == nullptr) return;
  if (mTarget->MakeCurrent() != kOk) return;

  if (isUserCamera() && mCamera->renderMode() == kRenderModeRayTraced) {
    PaintRayTraced(*context, region);
    return;
  }
  // The render mode must equal the remembered one, so a mode change first goes through the direct
  // path below. Once that path has updated mRememberedMode, later paints can refine again.
  if (!clockAdaptsRate() && usesProgressiveAntialias() && mCamera->renderMode() == mRememberedMode) {
    mRebuildDepth = true;
    RenderAntialiased(*context, mCamera->antialiasQuality(), true, true);
    return;
  }

  // Direct drawing, with a cross-fade when the render mode changed.
  const double now = nowSeconds();
  // A direct frame ends any refinement in progress. With the count at 0, the next progressive step
  // runs pass 0, which loads the accumulation afresh instead of adding to old content.
  mAntialiasPasses = 0;
  mRebuildDepth = true;
  const float duration = mCamera->transitionDuration();
  // The old mode has to be one that RenderOnce can draw again, because StartTransition renders it
  // anew; leaving ray-traced mode therefore switches without a fade.
  const bool changed = mCamera->renderMode() != mRememberedMode && duration > 0.0f &&
                       mTarget->GetWidth() > 0 && mTarget->GetHeight() > 0 &&
                       mRememberedMode != kRenderModeRayTraced;
  // A negative start time means that no fade is running; -1.0 is the value stored for it.
  const bool running = mTransitionStart >= 0.0;
  if (!running) {
    if (changed) {
      StartTransition(*context, region, now);
    } else {
      mRememberedMode = mCamera->renderMode();
      mTransitionStart = -1.0;
      RenderOnce(*context, region, true);
    }
    return;
  }
  // With a start at 10.0 and a duration of 0.5, a paint at 10.2 blends and one at 10.5 ends the
  // fade. It also ends when the camera returns to the remembered mode, when an image is missing or
  // when the time lies before the start.
  if (changed && !mStoredImage.isEmpty() && !mTransitionImage.isEmpty() && mTransitionStart <= now &&
      now - mTransitionStart < static_cast<double>(duration)) {
    BlendTransition(*context, region, now);
  } else {
    EndTransition(*context, region);
  }
}

void View::PaintDeviceContext(PixelSurface* deviceContext, const PixelRect& rect) {
  if (IsActive()) mTarget->PaintToDC(deviceContext, rect);
}

// Tells whether further frames would still change the picture: during a fade, for a user camera in
// ray-traced mode, and while progressive passes remain. At quality 3 that last case holds until 8
// passes are counted.
bool View::IsRefining() {
  if (mCamera == nullptr) return false;
  if (mTransitionStart >= 0.0) return true;
  if (!isUserCamera()) return false;
  if (mCamera->renderMode() == kRenderModeRayTraced) return true;
  if (mCamera->antialiasMode() != 3 || mCamera->antialiasQuality() <= 0) return false;
  return mStoredImage.isEmpty() || mAntialiasPasses < PassesForQuality(mCamera->antialiasQuality());
}

// The adaptive setting comes from the universe's engine clock, the running state from this view's
// own clock node. When both hold, PaintWindow draws directly instead of refining over several
// paints.
bool View::clockAdaptsRate() const {
  if (mUniverse == nullptr || mUniverse->engineClock() == nullptr) return false;
  return mUniverse->engineClock()->adaptiveFrameRate() && mClockNode != nullptr &&
         mClockNode->isRunning();
}

// --- one frame -------------------------------------------------------------------------------------

void View::RenderOnce(RenderContext& context, const PixelRect* region, bool present) {
  if (mTarget == nullptr || mCamera == nullptr) return;
  // A context with a nonzero passKind is drawn but not presented, whatever the caller asked for,
  // and mPresentedMode then keeps its value.
  present = present && context.passKind == 0;
  BeginFrame(context);
  SetUpLights(context);
  mTarget->Clear(region, false);
  DrawScene(context);
  finishScene(context);
  mTarget->EndFrame(present);
  endFrame(present);
}

// Undoes what SetUpLights set up, so it must run once per SetUpLights call. RenderAntialiased
// calls it after the averaged picture is returned, so whatever OnObjectChanged draws is not
// repeated in the jittered passes.
void View::finishScene(RenderContext& context) {
  mTarget->PopMatrix();  // the push of SetUpLights
  ReleaseLights(context);
  restoreRenderBoxNode();
  if (context.noOverlay == 0) OnObjectChanged(context);
}

// Takes off the projection still on the stack since BeginFrame, or the one that the last jittered
// pass put in its place.
void View::endFrame(bool presented) {
  mCamera->PopProjection(*mTarget);
  if (mRenderManager != nullptr) mRenderManager->SetPickView(nullptr);
  if (presented) mPresentedMode = mCamera->renderMode();
}

// --- anti-aliasing ---------------------------------------------------------------------------------

void View::RenderAntialiased(RenderContext& context, int quality, bool progressive, bool present) {
  if (mTarget == nullptr || mCamera == nullptr) return;
  const int passes = PassesForQuality(quality);
  const float(*jitter)[2] = jitterTable(passes);

  // 1. Which passes run now.
  int first = 0;
  int last = -1;
  // A complete picture is shown again without drawing the scene. Otherwise the whole set runs in
  // this call, for example passes 0 to 7 at quality 3.
  if (!progressive) {
    if (mAntialiasPasses >= passes && !mStoredImage.isEmpty()) {
      redisplayStoredImage(passes, present);
      return;
    }
    ensureStoredImage();
    mAntialiasPasses = 0;
    last = passes - 1;
  } else if (!mStoredImage.isEmpty()) {
    if (mAntialiasPasses >= passes || mAntialiasPasses < 0) {
      redisplayStoredImage(passes, present);
      return;
    }
    // Progressive mode adds a single pass per call, and the count of finished passes is also the
    // index of the next one: after passes 0 and 1 the count is 2, so pass 2 runs.
    first = last = mAntialiasPasses;
  } else {
    // Without a stored image the refinement starts over at pass 0. The image is allocated now, so
    // that following calls take the branch above and continue.
    ensureStoredImage();
    mAntialiasPasses = 0;
    last = 0;
  }

  // 2. Set-up: the smoothed-line passes stay off while the passes blur.
  const int oldMode = mCamera->antialiasMode();
  const bool modeChanged = oldMode != 2;
  // The camera's own mode is put back at the end. Any new early return between here and there
  // would leave the camera changed.
  if (modeChanged) mCamera->setAntialiasMode(2);
  mCamera->SetJitterEnabled(true);
  BeginFrame(context);
  SetUpLights(context);

  // 3. The jittered passes into the accumulation.
  const float weight = 1.0f / static_cast<float>(passes);
  for (int pass = first; pass <= last; ++pass) {
    // Replaces the current projection with a newly jittered one, keeping the stack depth constant.
    // Subtracting 0.5 centres the offsets on the pixel: the first of four samples, (0.375, 0.25),
    // becomes (-0.125, -0.25).
    mCamera->PopProjection(*mTarget);
    mCamera->SetJitterOffset(jitter[pass][0] - 0.5f, jitter[pass][1] - 0.5f);
    mCamera->PushProjection(*mTarget, true);
    mTarget->Clear(nullptr, false);
    DrawScene(context);
    mTarget->EndFrame(false);
    // Loading overwrites what an earlier picture left in the accumulation; the later passes add to
    // it.
    if (pass == 0) {
      mTarget->AccumLoad(weight);
    } else {
      mTarget->AccumAdd(weight);
    }
    ++mAntialiasPasses;
  }

  // 4. Progressive: the average of the passes done so far.
  mTarget->AccumReturn(progressive ? static_cast<float>(passes) / static_cast<float>(mAntialiasPasses)
                                   : 1.0f);

  // 5. and 6.
  finishScene(context);
  mTarget->EndFrame(false);
  // The finished picture is read back before it is presented, and after finishScene, so
  // redisplayStoredImage can show it without drawing the scene again.
  if (mAntialiasPasses == passes) {
    mTarget->Finish();
    readTarget(&mStoredImage, 3);
  }

  // 7.
  const bool presented = present && context.passKind == 0;
  mTarget->EndFrame(presented);
  endFrame(presented);
  // Without this reset, later frames from RenderOnce would inherit the last pass's sub-pixel
  // shift.
  mCamera->SetJitterOffset(0.0f, 0.0f);
  mCamera->SetJitterEnabled(false);
  if (modeChanged && oldMode >= 0 && oldMode <= 3) mCamera->setAntialiasMode(oldMode);
}

void View::redisplayStoredImage(int passes, bool present) {
  if (mAntialiasPasses < passes) return;
  BeginOverlay();
  drawImage(mStoredImage);
  EndOverlay();
  mTarget->EndFrame(present);
  if (present) mPresentedMode = mCamera->renderMode();
}

void View::ensureStoredImage() {
  if (mTarget == nullptr) return;
  mStoredImage.ensure(mTarget->GetWidth(), mTarget->GetHeight(), 3);
}

// --- transitions -----------------------------------------------------------------------------------

void View::StartTransition(RenderContext& context, const PixelRect* region, double now) {
  // The first paint of a fade still shows the old mode. mRememberedMode is left alone, which lets
  // the following paints see the change and go on blending.
  const int currentMode = mCamera->renderMode();
  const int oldMode = mRememberedMode;
  mTransitionStart = now;
  const int width = mTarget->GetWidth();
  const int height = mTarget->GetHeight();
  if (mStoredImage.isEmpty()) mStoredImage.ensure(width, height, 3);
  if (mTransitionImage.isEmpty()) mTransitionImage.ensure(width, height, 4);
  // The old frame, kept to fade from.
  mCamera->SetRenderMode(oldMode);
  // Rendered without presenting, so the pixels can be read back first; Present below then shows
  // the same frame.
  RenderOnce(context, region, false);
  mTarget->Finish();
  readTarget(&mStoredImage, 3);
  mCamera->SetRenderMode(currentMode);
  mTarget->Present();
  mPresentedMode = oldMode;
}

void View::BlendTransition(RenderContext& context, const PixelRect* region, double now) {
  // The new mode is drawn anew for each blended paint, so it may keep moving during the fade,
  // while the old picture stays the still one from StartTransition.
  RenderOnce(context, region, false);
  mTarget->Finish();
  readTarget(&mTransitionImage, 4);
  const std::uint8_t alpha = transitionAlpha(now - mTransitionStart, mCamera->transitionDuration());
  if (!mTransitionImage.isEmpty()) {
    const std::int64_t count = std::int64_t{mTransitionImage.width} * mTransitionImage.height;
    std::uint8_t* pixel = mTransitionImage.pixels.get();
    // Sets the fourth byte of each pixel, at offsets 3, 7, 11 and so on, giving the whole new
    // picture one opacity.
    for (std::int64_t i = 0; i < count; ++i) pixel[i * 4 + 3] = alpha;
  }
  BeginOverlay();
  mTarget->EnableBlending();
  // The old picture goes down first and replaces the frame just rendered; the new one is then
  // blended over it. Swapping the two draws would hide the fade.
  FramePixels::setBlendFunction(*mTarget, FramePixels::kBlendReplace);
  drawImage(mStoredImage);
  FramePixels::setBlendFunction(*mTarget, FramePixels::kBlendAlphaOver);
  drawImage(mTransitionImage);
  mTarget->DisableBlending();
  EndOverlay();
  mTarget->Present();
  mPresentedMode = mCamera->renderMode();
}

void View::EndTransition(RenderContext& context, const PixelRect* region) {
  // Updating the remembered mode first makes the next paint see no change, so no new fade starts.
  mRememberedMode = mCamera->renderMode();
  mTransitionStart = -1.0;
  RenderOnce(context, region, true);
}

std::uint8_t View::transitionAlpha(double elapsed, float duration) {
  // Written as negated comparisons so that a NaN gives 0 as well. Halfway, 0.25 of 0.5 seconds,
  // the result is 127.5, cut to 127.
  if (!(duration > 0.0f) || !(elapsed > 0.0)) return 0;
  const double alpha = elapsed / static_cast<double>(duration) * 255.0;
  return alpha >= 255.0 ? 255 : static_cast<std::uint8_t>(alpha);
}

// --- pixels ----------------------------------------------------------------------------------------

bool View::readTarget(ViewImage* image, int bytesPerPixel) {
  if (mTarget == nullptr) return false;
  if (!image->ensure(mTarget->GetWidth(), mTarget->GetHeight(), bytesPerPixel)) return false;
  return FramePixels::readColorBuffer(*mTarget, image->width, image->height, bytesPerPixel,
                                      image->pixels.get());
}

void View::drawImage(const ViewImage& image) {
  if (mTarget == nullptr || image.isEmpty()) return;
  mTarget->DrawPixels(image.width, image.height, image.pixels.get(),
                      image.bytesPerPixel == 4 ? kPixelFormatRgba : kPixelFormatRgb,
                      Vector3(-1.0f, -1.0f, 0.0f));
}

}  // namespace kestrane
