/*
 * Gives view tests a universe, a camera and a view wired together, plus a renderer that answers a
 * chosen size and an overlay that draws one flat square. ViewWorld's constructor sets up
 * everything except the target, which bind lends later. The square's colour follows the camera's
 * render mode, so the drawn pixels show which mode was in force.
 */
#include "tests/world/ViewTestSupport.h"

namespace kestrane::test {

int SizedRecorder::GetWidth() {
  // The base is called for its record alone; its result is dropped in favour of the fixed size.
  RecordingRenderer::GetWidth();
  return mWidth;
}

int SizedRecorder::GetHeight() {
  RecordingRenderer::GetHeight();
  return mHeight;
}

void SizedRecorder::GetViewport(PixelRect* outRect) {
  RecordingRenderer::GetViewport(outRect);
  *outRect = {0, 0, mWidth, mHeight};
}

void SizedRecorder::GetUpdateRect(PixelRect* outRect) {
  RecordingRenderer::GetUpdateRect(outRect);
  *outRect = {0, 0, mWidth, mHeight};
}

int SizedRecorder::Resize(int width, int height) {
  RecordingRenderer::Resize(width, height);
  mWidth = width;
  mHeight = height;
  return kOk;
}

void SquareOverlay::drawOverlay(RenderContext& context, Renderer& target) {
  ++calls;
  const bool red = context.camera != nullptr && context.camera->renderMode() == 4;
  // Turns pixels into eye space, where the target spans -1 to 1: edge 10.5 on width 64 gives 10.5
  // / 32 - 1 = -0.671875.
  const float e = edge / (static_cast<float>(targetWidth) / 2.0f) - 1.0f;
  target.SelectModelviewMatrix();
  target.PushMatrix();
  target.LoadIdentity();
  target.DisableLighting();
  target.SetColor(red ? 1.0f : 0.0f, 0.0f, red ? 0.0f : 1.0f, 1.0f);
  target.BeginQuads();
  // The remaining sides sit at 2 or -2, outside the visible range, so just one edge crosses the
  // target.
  const float right = rows ? 2.0f : e;
  const float top = rows ? e : 2.0f;
  target.Vertex(-2.0f, -2.0f, -5.0f);
  target.Vertex(right, -2.0f, -5.0f);
  target.Vertex(right, top, -5.0f);
  target.Vertex(-2.0f, top, -5.0f);
  target.End();
  target.PopMatrix();
}

std::unique_ptr<RenderManagerInterface> ViewMemberFactory::createRenderManager(
    Universe& universe, OverlayHandler* handler) {
  auto manager = std::make_unique<RenderManager>();
  manager->Initialize(&universe, handler);
  return manager;
}

ViewWorld::ViewWorld(bool withSection) {
  platform::SetMonotonicClock(&clock);
  universe = std::make_unique<Universe>(false, false);
  universe->setMemberFactory(&factory);
  universe->Initialize(nullptr, &overlay);
  manager = universe->renderManager()->asRenderManager();
  if (withSection) {
    section = new WorldSection();
    universe->registry()->AddRoot(section);
  }
  camera.SetTransform(&transform);
  camera.SetTableIndex(5);
  camera.SetOrthographic(true);
  camera.SetNearDistance(0.5f);
  camera.SetFarDistance(10.0f);
  camera.SetViewHeight(2.0f);
  camera.SetBackgroundColor(0.0f, 0.0f, 0.0f);
  camera.SetRenderMode(2);
  view.AttachUniverse(false, universe.get());
  view.SetOverlayHandler(&overlay);
  view.SetCamera(&camera);
}

ViewWorld::~ViewWorld() {
  // The view gives up its target before the universe goes. The clock pointer is cleared at the end
  // because the clock member dies right after this body.
  view.useTarget(nullptr, View::kBindingNone);
  view.DetachWindow();
  view.DetachDeviceContext();
  view.Reset();
  camera.SetTransform(nullptr);
  universe->Teardown();
  universe.reset();
  platform::SetMonotonicClock(nullptr);
}

void ViewWorld::bind(Renderer* target, int binding) {
  view.useTarget(target, binding);
  view.SetCamera(&camera);
}

}  // namespace kestrane::test
