// A mesh node of about 10^6 triangles (a rippled grid) drawn lit in the
// shaded draw mode at 640 x 480 on the image target, against a bare
// glInterleavedArrays + glDrawArrays of the same records with the same GL
// state (the call the draw mode makes). Every frame ends in glFinish.
// Counters: x_bare, the median of the per-frame ratios draw mode / bare
// (goal 1.1); x_indexed, the same against a bare glDrawElements over the
// index array 0, 1, 2, ... (the index fetch is extra work on that side, so
// it is reported apart); prepares, how many times the arrays were built while
// the frames ran (goal 0: once per change, not per frame).
// BM_ShadedRebuildAfterChange times one array build after a change.
#include "bench/PairedTiming.h"
#include "render/ImageGlRenderer.h"
#include "render/MeshDrawMode.h"
#include "render/Renderer.h"
#include "render/ShadedDrawMode.h"
#include "scene/Camera.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/Shape.h"
#include "scene/Transform.h"

#include <benchmark/benchmark.h>
#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace kestrane;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kCells = 708;  // 2 x 708 x 708 = 1,002,528 triangles
constexpr int kTriangles = 2 * kCells * kCells;

struct Scene {
  ImageGlRenderer renderer;
  Shape shape;
  Transform transform;
  Transform eye;
  Material material;
  MeshNode node;
  Camera camera;
  RenderContext context;
  ShadedDrawMode mode;
  std::vector<std::uint32_t> indices;  // 0 .. 3T - 1 for the indexed bare side
  std::string failure;

  ~Scene() {
    node.ReleaseGeometry();
    node.SetMaterial(nullptr, false);
    node.SetTransform(nullptr);
    camera.SetTransform(nullptr);
  }
};

std::unique_ptr<Scene> sScene;

void modeFrame(Scene& s) {
  s.renderer.Clear(nullptr, false);
  s.mode.PrepareAndDraw(s.node, s.context, s.renderer);
  s.renderer.Finish();
}

void bareFrame(Scene& s) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glInterleavedArrays(GL_N3F_V3F, s.mode.stride(), s.mode.records());
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(kTriangles) * 3);
  glFinish();
}

void bareIndexedFrame(Scene& s) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glInterleavedArrays(GL_N3F_V3F, s.mode.stride(), s.mode.records());
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(s.indices.size()), GL_UNSIGNED_INT, s.indices.data());
  glFinish();
}

Scene& scene() {
  if (sScene) return *sScene;
  sScene = std::make_unique<Scene>();
  Scene& s = *sScene;
  s.failure = bench::openImageTarget(s.renderer, kWidth, kHeight);
  if (!s.failure.empty()) return s;
  bench::buildRippledGrid(&s.shape, kCells);
  s.shape.SetSmoothingMode(Shape::kSmoothingFaceted);
  s.node.SetTransform(&s.transform);
  s.node.SetGeometry(&s.shape);
  s.node.SetMaterial(&s.material, false);
  s.material.SetColor(kPropertyMaterialMainColor, 0, RgbaColor(0.8f, 0.6f, 0.3f));
  s.eye.SetPosition({0.0f, 0.0f, 5.0f});
  s.camera.SetTransform(&s.eye);
  s.camera.SetViewHeight(2.2f);
  s.camera.setViewIndex(0);
  s.context.camera = &s.camera;
  s.node.SetViewRepresentation(0, &s.mode);
  s.indices.resize(static_cast<std::size_t>(kTriangles) * 3);
  std::iota(s.indices.begin(), s.indices.end(), 0u);

  Renderer& r = s.renderer;
  r.SetClearColor(0.1f, 0.1f, 0.2f);
  r.EnableDepthTest();
  r.DisableColorMaterial();  // the arrays carry no colours: both sides draw without it
  s.camera.PushProjection(r, true);
  r.LoadIdentity();
  s.camera.ApplyViewMatrix(r);
  bench::setOneLight(r);
  s.transform.PushMatrix(r);
  // The first frame builds the arrays and lets llvmpipe compile its
  // pipeline: both stay out of the timings.
  modeFrame(s);
  bareFrame(s);
  bareIndexedFrame(s);
  return s;
}

void BM_BareDrawArrays(benchmark::State& state) {
  Scene& s = scene();
  if (!bench::ready(state, s.failure)) return;
  double seconds = 0.0;
  for (auto _ : state) seconds += bench::secondsOf(bareFrame, s);
  state.counters["triangles_per_s"] = static_cast<double>(state.iterations()) * kTriangles / seconds;
}
BENCHMARK(BM_BareDrawArrays)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareDrawElements(benchmark::State& state) {
  Scene& s = scene();
  if (!bench::ready(state, s.failure)) return;
  double seconds = 0.0;
  for (auto _ : state) seconds += bench::secondsOf(bareIndexedFrame, s);
  state.counters["triangles_per_s"] = static_cast<double>(state.iterations()) * kTriangles / seconds;
}
BENCHMARK(BM_BareDrawElements)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration draws one bare frame and one draw-mode frame, in turns of
// which goes first; the reported time is the draw mode's alone.
void BM_ShadedDrawMode(benchmark::State& state) {
  Scene& s = scene();
  if (!bench::ready(state, s.failure)) return;
  const int preparesBefore = s.mode.rebuildCount();
  const bench::PairedSeconds total =
      bench::runInterleaved(state, [&s] { modeFrame(s); }, [&s] { bareFrame(s); }, "x_bare");
  state.counters["triangles_per_s"] = static_cast<double>(state.iterations()) * kTriangles / total.ours;
  state.counters["prepares"] = s.mode.rebuildCount() - preparesBefore;
}
BENCHMARK(BM_ShadedDrawMode)->Unit(benchmark::kMillisecond)->UseManualTime();

// The draw mode against the indexed bare draw, in the same interleaved turns.
void BM_ShadedDrawModeVsIndexed(benchmark::State& state) {
  Scene& s = scene();
  if (!bench::ready(state, s.failure)) return;
  bench::runInterleaved(state, [&s] { modeFrame(s); }, [&s] { bareIndexedFrame(s); }, "x_indexed");
}
BENCHMARK(BM_ShadedDrawModeVsIndexed)->Unit(benchmark::kMillisecond)->UseManualTime();

// A change (one vertex moved) and the next prepare, which builds the
// arrays once.
void BM_ShadedRebuildAfterChange(benchmark::State& state) {
  Scene& s = scene();
  if (!bench::ready(state, s.failure)) return;
  const int preparesBefore = s.mode.rebuildCount();
  float z = 0.0f;
  for (auto _ : state) {
    state.PauseTiming();
    z = z > 0.0f ? 0.0f : 0.01f;
    s.shape.SetVertexPosition(0, {-1.0f, -1.0f, z});
    s.shape.BeginChange(change::kSetPositions);
    s.shape.EndChange();
    state.ResumeTiming();
    s.mode.Prepare(s.node, s.context, s.renderer);
  }
  state.counters["prepares_per_change"] =
      static_cast<double>(s.mode.rebuildCount() - preparesBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ShadedRebuildAfterChange)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
