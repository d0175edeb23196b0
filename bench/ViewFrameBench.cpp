// One frame of a world of about 10^5 triangles (a rippled grid in one mesh
// node, shaded mode, no lights) at 640 x 480 on the image target, drawn
// through the whole view (View::PaintWindow: frame set-up, the scene passes,
// the overlays with every overlay bit off) against the draw mode of the
// same mesh alone (clear, camera matrices, the mesh's draw). The camera's
// anti-aliasing mode 1 leaves out the smoothed-line pass. Both end in
// Finish; the two alternate which goes first. Counter x_draw_modes: the
// median of the per-frame ratios view / draw modes (goal 1.1).
#include "bench/PairedTiming.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/Transform.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace kestrane;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kCells = 224;  // 2 x 224 x 224 = 100,352 triangles
constexpr int kTriangles = 2 * kCells * kCells;

struct World : bench::ViewWorld {
  MeshNode* mesh = nullptr;
};

std::unique_ptr<World> sWorld;

Transform* addTransform(Universe& universe, const Vector3& position) {
  auto* transform = static_cast<Transform*>(universe.CreateAttribute(kClassTransform));
  transform->SetPosition(position);
  universe.AddAttribute(transform);
  return transform;
}

void viewFrame(World& w) {
  w.view.PaintWindow(false, false, nullptr);
  w.device->Finish();
}

// What the view's passes come to for this world: the draw mode of the mesh
// between the camera's matrices.
void drawModeFrame(World& w) {
  Renderer& r = *w.device;
  RenderContext& context = w.camera->ResetRenderContext();
  r.Clear(nullptr, false);
  w.camera->PushProjection(r, true);
  r.LoadIdentity();
  w.camera->ApplyViewMatrix(r);
  w.mesh->transform()->PushMatrix(r);
  w.mesh->Draw(context, r);
  w.mesh->transform()->PopMatrix(r);
  w.camera->PopProjection(r);
  r.Finish();
}

World& world() {
  if (sWorld) return *sWorld;
  sWorld = std::make_unique<World>();
  World& w = *sWorld;
  if (!w.open()) return w;
  Universe& u = *w.universe;

  auto* shape = static_cast<Shape*>(u.CreateResource(kClassShape));
  bench::buildRippledGrid(shape, kCells);
  u.AddResourceAt(shape, 0);
  auto* material = static_cast<Material*>(u.CreateAttribute(kClassMaterial));
  material->SetColor(kPropertyMaterialMainColor, 0, RgbaColor(0.8f, 0.6f, 0.3f));
  u.AddAttribute(material);
  w.mesh = static_cast<MeshNode*>(u.CreateVisual(kClassMeshNode));
  w.mesh->SetTransformAndGeometry(addTransform(u, {0.0f, 0.0f, 0.0f}), shape);
  w.mesh->SetMaterial(material, false);
  u.AddVisual(w.mesh);

  w.camera = static_cast<Camera*>(u.CreateVisual(kClassCamera));
  w.camera->SetTransform(addTransform(u, {0.0f, 0.0f, 5.0f}));
  w.camera->SetViewHeight(2.2f);
  w.camera->SetRenderMode(2);
  // No smoothed-line pass: that pass draws the mesh a second time (its
  // edges), which is drawing, not view overhead.
  w.camera->setAntialiasMode(1);
  u.AddVisual(w.camera);

  if (!w.attachView(kWidth, kHeight)) return w;
  w.view.MarkActive();
  w.device->MakeCurrent();
  // The first frames build the arrays and let llvmpipe compile its
  // pipelines: they stay out of the timings.
  viewFrame(w);
  drawModeFrame(w);
  viewFrame(w);
  return w;
}

void BM_DrawModesAlone(benchmark::State& state) {
  World& w = world();
  if (!bench::ready(state, w.failure)) return;
  for (auto _ : state) state.SetIterationTime(bench::secondsOf(drawModeFrame, w));
  state.counters["triangles"] = kTriangles;
}
BENCHMARK(BM_DrawModesAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

// Each iteration draws one frame of each kind, in turns of which goes
// first; the reported time is the view's alone.
void BM_ViewFrame(benchmark::State& state) {
  World& w = world();
  if (!bench::ready(state, w.failure)) return;
  bench::runInterleaved(state, [&w] { viewFrame(w); }, [&w] { drawModeFrame(w); }, "x_draw_modes");
  state.counters["triangles"] = kTriangles;
}
BENCHMARK(BM_ViewFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(4.0);

}  // namespace

int main(int argc, char** argv) {
  return kestrane::bench::runBenchmarks(argc, argv, [] { sWorld.reset(); });
}
