// View: the view's side of ray tracing (render mode 6) — advancing or
// restarting its tracer, the OpenGL snapshot that seeds a trace, and the
// frame drawn in the world render mode while no traced picture may be shown.
#include "world/View.h"

#include "world/RenderManager.h"
#include "world/TriggerManager.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"

#include "raytracer/RayTracer.h"
#include "render/ImageBuffer.h"
#include "scene/Camera.h"
#include "scene/SettingsGroup.h"

#include <algorithm>

namespace kestrane {

namespace {

// The current section's settings, or null.
const RayTracingSettings* sectionSettings(UniverseRegistry* registry) {
  RegistrySection* root = registry != nullptr ? registry->GetCurrentRoot() : nullptr;
  ObjectBase* group = root != nullptr ? root->sectionGroup() : nullptr;
  if (group == nullptr || !group->IsKindOf(kClassSettingsGroup)) return nullptr;
  return &static_cast<SettingsGroup*>(group)->rayTracingSettings();
}

}  // namespace

// --- the section's tracing settings ----------------------------------------------------------------

int View::worldTimeSlice() const {
  const RayTracingSettings* settings = sectionSettings(mRegistry);
  return settings != nullptr ? settings->timeSlice : RayTracingSettings().timeSlice;
}

bool View::worldShowsChangedObjects() const {
  const RayTracingSettings* settings = sectionSettings(mRegistry);
  return settings != nullptr ? settings->showChangedObjects : RayTracingSettings().showChangedObjects;
}

bool View::worldShowsProgressBar() const {
  const RayTracingSettings* settings = sectionSettings(mRegistry);
  return settings != nullptr ? settings->progressBar : RayTracingSettings().progressBar;
}

bool View::objectsBeingDragged() const {
  TriggerManagerInterface* triggers = mUniverse != nullptr ? mUniverse->triggerManager() : nullptr;
  TriggerManager* manager = triggers != nullptr ? triggers->asTriggerManager() : nullptr;
  return manager != nullptr && manager->AnyManipulated();
}

int View::traceBudget(int budgetMs) const {
  if (budgetMs > 0) return budgetMs;
  // A redraw's slice is held short whatever the world asks, so that a
  // stream cannot block the thread; image requests pass their own budget.
  return std::min(worldTimeSlice(), kInteractiveTraceBudgetMs);
}

// --- the tracer step -------------------------------------------------------------------------------

void View::RayTraceStep(RenderContext& context, const PixelRect* region, bool checkChanges, int budgetMs) {
  if (mTarget == nullptr || mCamera == nullptr) return;
  RayTracer* tracer = rayTracer();
  if (tracer == nullptr) {
    if (mRenderManager == nullptr) return;
    tracer = mRenderManager->GetOrCreateRayTracer(this);
    if (tracer == nullptr) return;
    tracer->Bind(mTarget->GetWidth(), mTarget->GetHeight(), mCamera);
  }
  if (checkChanges && objectsBeingDragged()) return;
  std::uint8_t reason = 0;
  if (tracer->DetectChanges(&reason) && reason != 0) mSnapshotStale = true;
  if (tracer->state() == kTracerFinished) return;
  budgetMs = traceBudget(budgetMs);

  if (tracer->state() >= 0) {
    if (tracer->GetProgress() < 1.0f) {
      tracer->Continue(budgetMs);
      ++mRayTracePasses;
    }
    return;
  }
  // Idle or halted: a new trace, seeded with a fresh snapshot when changes
  // are watched.
  if (checkChanges && (mSnapshot.isEmpty() || mSnapshotStale)) TakeSnapshot(context, region, true);
  tracer->Reset();
  const bool seeded = checkChanges && !mSnapshotStale && !mSnapshot.isEmpty();
  tracer->Begin(budgetMs, seeded ? mSnapshot.pixels.get() : nullptr);
  mRebuildDepth = true;
  mRayTracePasses = 1;
}

// --- frames in the world render mode ---------------------------------------------------------------

bool View::renderInWorldMode(RenderContext& context, const PixelRect* region, int worldMode, int restoreMode) {
  if (mCamera->renderMode() != worldMode) mCamera->SetRenderMode(worldMode);
  mAntialiasPasses = 0;
  const int oldAntialias = mCamera->antialiasMode();
  const bool antialiasChanged = oldAntialias != 0;
  if (antialiasChanged) mCamera->setAntialiasMode(0);
  mTarget->MakeCurrent();
  const bool current = mTarget->IsCurrent();
  if (current) RenderOnce(context, region, false);
  if (antialiasChanged && oldAntialias >= 0 && oldAntialias <= 3) mCamera->setAntialiasMode(oldAntialias);
  if (mCamera->renderMode() != restoreMode) mCamera->SetRenderMode(restoreMode);
  return current;
}

int View::TakeSnapshot(RenderContext& context, const PixelRect* region, bool render) {
  if (mTarget == nullptr || mCamera == nullptr) return 0;
  if (!mSnapshot.ensure(mTarget->GetWidth(), mTarget->GetHeight(), 3)) return 0;
  if (render) {
    const int worldMode = worldRenderMode();
    // Only what the tracer renders as surfaces, and no helpers or overlays.
    context.noOverlay = 1;
    const bool current = renderInWorldMode(context, region, worldMode, mCamera->renderMode());
    context.noOverlay = 0;
    if (!current || worldMode == kRenderModeRayTraced) return 0;
  }
  mTarget->Finish();
  if (!readTarget(&mSnapshot, 3)) return 0;
  mSnapshotStale = false;
  return 1;
}

int View::RenderFallback(RenderContext& context, const PixelRect* region) {
  if (mTarget == nullptr || mCamera == nullptr) return 0;
  const int worldMode = worldRenderMode();
  if (worldMode == kRenderModeRayTraced) return 0;
  return renderInWorldMode(context, region, worldMode, kRenderModeRayTraced) ? 1 : 0;
}

// --- the window paint ------------------------------------------------------------------------------

void View::PaintRayTraced(RenderContext& context, const PixelRect* region) {
  if (!IsActive() || mTarget == nullptr || mCamera == nullptr) return;
  RayTracer* tracer = rayTracer();
  if (tracer == nullptr) return;
  const bool showChanged = worldShowsChangedObjects();
  const bool progressBar = worldShowsProgressBar();
  const bool tracedLast = mPresentedMode == kRenderModeRayTraced;
  const ImageBuffer& picture = tracer->image();

  if (picture.isEmpty() || !tracedLast || (!showChanged && !tracer->imageDisplayable())) {
    if (mSnapshot.isEmpty() || mSnapshotStale || !tracedLast || objectsBeingDragged() || showChanged ||
        tracer->state() < 0) {
      RenderFallback(context, region);
      TakeSnapshot(context, region, false);  // the frame just drawn becomes the snapshot
    } else {
      mTarget->MakeCurrent();
      BeginOverlay();
      drawImage(mSnapshot);
      EndOverlay();
    }
  } else {
    mTarget->MakeCurrent();
    BeginOverlay();
    // Rows of three or four bytes only, so that the copy stays inside the picture.
    if (picture.format() == kPixelFormatRgb || picture.format() == kPixelFormatRgba) {
      mTarget->DrawPixels(picture.width(), picture.height(), picture.pixels(), picture.format(),
                          Vector3(-1.0f, -1.0f, 0.0f));
    }
    EndOverlay();
    const int state = tracer->state();
    const bool primaryDone = state == kTracerFinished || state > kTracerStagePrimary;
    if (!objectsBeingDragged() && primaryDone) TakeSnapshot(context, region, false);
  }
  if (progressBar) DrawProgressBar(true);
  mTarget->Present();
  mPresentedMode = kRenderModeRayTraced;
}

}  // namespace kestrane
