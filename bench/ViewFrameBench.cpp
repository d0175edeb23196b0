// One frame of a world of about 10^5 triangles (a rippled grid in one mesh
// node, shaded mode, no lights) at 640 x 480 on the image target, drawn
// through the whole view (View::PaintWindow: frame set-up, the scene passes,
// the overlays with every overlay bit off) against the draw mode of the
// same mesh alone (clear, camera matrices, the mesh's draw). The camera's
// anti-aliasing mode 1 leaves out the smoothed-line pass. Both end in
// Finish; the two alternate which goes first. Counter x_draw_modes: the
// median of the per-frame ratios view / draw modes (goal 1.1).
#include "world/RenderManager.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "world/View.h"
#include "platform/RenderContext.h"
#include "render/ImageGlRenderer.h"
#include "scene/Camera.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/SettingsGroup.h"
#include "scene/Shape.h"
#include "scene/Transform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kestrane;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kCells = 224;  // 2 x 224 x 224 = 100,352 triangles
constexpr int kTriangles = 2 * kCells * kCells;

// A view on a target the benchmark lends.
class BenchView : public View {
 public:
  void lend(Renderer* target) {
    mTarget = target;
    if (target != nullptr) {
      Enable();
    } else {
      Disable();
    }
  }
};

struct World {
  std::unique_ptr<Universe> universe;
  RenderManager* manager = nullptr;
  ImageGlRenderer* device = nullptr;
  Camera* camera = nullptr;
  MeshNode* mesh = nullptr;
  BenchView view;
  std::string failure;

  ~World() {
    if (universe == nullptr) return;
    universe->UnregisterView(&view);
    view.lend(nullptr);
    view.Reset();
    if (device != nullptr) manager->ReleaseImageDevice(device);
    universe->Teardown();
  }
};

std::unique_ptr<World> sWorld;

Transform* addTransform(Universe& universe, const Vector3& position) {
  auto* transform = static_cast<Transform*>(universe.CreateAttribute(kClassTransform));
  transform->SetPosition(position);
  universe.AddAttribute(transform);
  return transform;
}

// The grid over [-1, 1]^2 with a ripple, two triangles a cell.
void buildGrid(Shape* shape) {
  const int n = kCells;
  shape->BeginChange(change::kRegenerate);
  (void)shape->InsertVertices((n + 1) * (n + 1), 0);
  for (int y = 0; y <= n; ++y) {
    for (int x = 0; x <= n; ++x) {
      const float u = -1.0f + 2.0f * static_cast<float>(x) / n;
      const float v = -1.0f + 2.0f * static_cast<float>(y) / n;
      shape->SetVertexPosition(y * (n + 1) + x, {u, v, 0.05f * std::sin(8.0f * u) * std::cos(8.0f * v)});
    }
  }
  (void)shape->AddTriangleSlots(kTriangles);
  int t = 0;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const int a = y * (n + 1) + x;
      const int b = a + 1;
      const int c = a + n + 1;
      const int d = c + 1;
      const int corners[2][3] = {{a, b, d}, {a, d, c}};
      for (const auto& tri : corners) {
        for (int k = 0; k < 3; ++k) shape->SetTriangleCorner(t, k, tri[k]);
        ++t;
      }
    }
  }
  shape->EndChange();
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
  if (!platform::EglRenderContextService().offscreenAvailable()) {
    w.failure = "no OpenGL context: surfaceless EGL with desktop OpenGL is not available";
    return w;
  }
  w.universe = std::make_unique<Universe>(false, false);
  if (w.universe->Initialize() != kOk || w.universe->renderManager() == nullptr ||
      w.universe->renderManager()->asRenderManager() == nullptr) {
    w.failure = "the universe has no render manager";
    return w;
  }
  Universe& u = *w.universe;
  w.manager = u.renderManager()->asRenderManager();
  auto* group = static_cast<SettingsGroup*>(u.CreateVisual(kClassSettingsGroup));
  u.registry()->AddRoot(group);

  auto* shape = static_cast<Shape*>(u.CreateResource(kClassShape));
  buildGrid(shape);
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

  w.device = w.manager->CreateImageDevice(kWidth, kHeight);
  if (w.device == nullptr) {
    w.failure = "no OpenGL context: the 640 x 480 image target could not be created";
    return w;
  }
  w.view.AttachUniverse(false, &u);
  w.view.lend(w.device);
  u.RegisterView(&w.view);
  w.manager->SetViewCamera(&w.view, w.camera);
  w.view.MarkActive();
  w.device->MakeCurrent();
  // The first frames build the arrays and let llvmpipe compile its
  // pipelines: they stay out of the timings.
  viewFrame(w);
  drawModeFrame(w);
  viewFrame(w);
  return w;
}

double secondsOf(void (*frame)(World&), World& w) {
  const auto start = std::chrono::steady_clock::now();
  frame(w);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DrawModesAlone(benchmark::State& state) {
  World& w = world();
  if (!w.failure.empty()) {
    state.SkipWithError(w.failure.c_str());
    return;
  }
  for (auto _ : state) state.SetIterationTime(secondsOf(drawModeFrame, w));
  state.counters["triangles"] = kTriangles;
}
BENCHMARK(BM_DrawModesAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

// Each iteration draws one frame of each kind, in turns of which goes
// first; the reported time is the view's alone.
void BM_ViewFrame(benchmark::State& state) {
  World& w = world();
  if (!w.failure.empty()) {
    state.SkipWithError(w.failure.c_str());
    return;
  }
  std::vector<double> ratios;
  bool modesFirst = true;
  for (auto _ : state) {
    double modes = modesFirst ? secondsOf(drawModeFrame, w) : 0.0;
    const double seconds = secondsOf(viewFrame, w);
    if (!modesFirst) modes = secondsOf(drawModeFrame, w);
    modesFirst = !modesFirst;
    ratios.push_back(seconds / modes);
    state.SetIterationTime(seconds);
  }
  std::sort(ratios.begin(), ratios.end());
  const std::size_t half = ratios.size() / 2;
  state.counters["x_draw_modes"] =
      ratios.empty() ? 0.0 : (ratios.size() % 2 ? ratios[half] : (ratios[half - 1] + ratios[half]) / 2.0);
  state.counters["triangles"] = kTriangles;
}
BENCHMARK(BM_ViewFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(4.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sWorld.reset();
  return 0;
}
