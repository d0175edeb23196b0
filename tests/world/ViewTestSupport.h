// Helpers of the view tests: a universe with a real render manager and one
// empty world section (WorldSection), a placed camera, a view whose target the test lends,
// a RecordingRenderer with a size, window services that record what they
// are asked to invalidate, and an overlay handler that draws a square in
// eye space so that anti-aliasing can be seen without a world.
#pragma once

#include "world/RenderManager.h"
#include "world/Universe.h"
#include "world/UniverseMembers.h"
#include "world/UniverseRegistry.h"
#include "world/View.h"
#include "host/WindowServices.h"
#include "platform/MonotonicClock.h"
#include "render/RecordingRenderer.h"
#include "scene/Camera.h"
#include "scene/Transform.h"
#include "tests/world/WorldTestObjects.h"

#include <memory>
#include <vector>

namespace kestrane::test {

// A RecordingRenderer of a fixed size: the size, viewport and update
// rectangle queries answer it (and are still recorded).
class SizedRecorder : public RecordingRenderer {
 public:
  SizedRecorder(int width, int height) : mWidth(width), mHeight(height) {}
  int GetWidth() override;
  int GetHeight() override;
  void GetViewport(PixelRect* outRect) override;
  void GetUpdateRect(PixelRect* outRect) override;
  int Resize(int width, int height) override;

 private:
  int mWidth;
  int mHeight;
};

// A view whose target, binding and pass count the test sets.
class TestView : public View {
 public:
  // Enables the view on the target (null: none) with the binding.
  void useTarget(Renderer* target, int binding) {
    mTarget = target;
    mBinding = binding;
    if (target != nullptr) {
      Enable();
    } else {
      Disable();
    }
  }
  void setAntialiasPasses(int passes) { mAntialiasPasses = passes; }
  void setServices(WindowServices* services) { mWindowServices = services; }
  void setRememberedMode(int mode) { mRememberedMode = mode; }
};

// Window services that keep every rectangle they are asked to invalidate.
class RecordingServices : public WindowServices {
 public:
  int CaptureMouse(bool on) override {
    captures.push_back(on);
    return 1;
  }
  void InvalidateRect(const WindowRect* rect, bool redrawNow) override {
    invalidated.push_back(rect != nullptr ? *rect : WindowRect{-9, -9, -9, -9});
    redrawNowFlags.push_back(redrawNow);
  }
  void GetClientRect(WindowRect* outRect) override { *outRect = {0, 0, 40, 30}; }
  ResultCode GetCursorPos(int* outX, int* outY) override {
    *outX = 7;
    *outY = 9;
    return kOk;
  }
  bool IsCursorInside() override { return true; }

  std::vector<WindowRect> invalidated;
  std::vector<bool> redrawNowFlags;
  std::vector<bool> captures;
};

// Draws, in eye space under the camera's projection, a square that covers
// every pixel column left of edge (pixels) of a target of the size (with
// rows, every pixel row below it), for an orthographic camera of view
// height 2 on a square target. Its colour follows the camera's render mode:
// red in mode 4, blue otherwise.
class SquareOverlay : public OverlayHandler {
 public:
  void drawOverlay(RenderContext& context, Renderer& target) override;

  int targetWidth = 64;
  float edge = 10.5f;
  bool rows = false;
  int calls = 0;
};

// Makes the real render manager for the universe.
class ViewMemberFactory : public UniverseMemberFactory {
 public:
  std::unique_ptr<RenderManagerInterface> createRenderManager(Universe& universe,
                                                              OverlayHandler* handler) override;
};

// A universe with a render manager, a camera placed at the origin looking
// along -z (user camera, orthographic, view height 2) and a view attached
// to the universe and showing the camera. The millisecond clock is manual.
class ViewWorld {
 public:
  explicit ViewWorld(bool withSection = true);
  ~ViewWorld();

  RenderManager& renderManager() { return *manager; }
  // Lends the target to the view and gives the camera to it again (the
  // update rectangle is reset on the target).
  void bind(Renderer* target, int binding);

  platform::ManualClock clock{100000};
  ViewMemberFactory factory;
  std::unique_ptr<Universe> universe;
  RenderManager* manager = nullptr;
  WorldSection* section = nullptr;  // the universe deletes it
  Transform transform;
  Camera camera;
  TestView view;
  SquareOverlay overlay;
};

}  // namespace kestrane::test
