// A 100k-triangle mesh of T2F_C4F_N3F_V3F records drawn at 640 x 480 on the
// image target, depth test on and one light: through GlRenderer's
// interleaved-array and draw operations, against bare glInterleavedArrays +
// glDrawArrays of the same records; and the read-back of a finished frame.
// Every frame ends in glFinish, so both sides count completed work. Counter
// x_bare: renderer time / bare time over frames run in alternation; goal 1.05.
#include "bench/PairedTiming.h"
#include "render/ImageGlRenderer.h"
#include "render/Renderer.h"

#include <benchmark/benchmark.h>
#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace bench = kestrane::bench;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kRings = 250;
constexpr int kSides = 200;
constexpr int kTriangles = kRings * kSides * 2;

// One GL_T2F_C4F_N3F_V3F record.
struct Record {
  float s, t;
  float r, g, b, a;
  float nx, ny, nz;
  float x, y, z;
};
static_assert(sizeof(Record) == 48, "the interleaved layout has no padding");

// A torus (radii 1 and 0.4) as separate triangles, three records each.
std::vector<Record> makeTorus() {
  constexpr double kPi = 3.14159265358979323846;
  constexpr double kMajor = 1.0;
  constexpr double kMinor = 0.4;
  auto corner = [](int ring, int side) {
    const double u = 2.0 * kPi * ring / kRings;
    const double v = 2.0 * kPi * side / kSides;
    const double nx = std::cos(v) * std::cos(u);
    const double ny = std::cos(v) * std::sin(u);
    const double nz = std::sin(v);
    Record rec;
    rec.s = static_cast<float>(ring) / kRings;
    rec.t = static_cast<float>(side) / kSides;
    rec.r = static_cast<float>(0.5 + 0.5 * std::cos(u));
    rec.g = static_cast<float>(0.5 + 0.5 * std::sin(v));
    rec.b = 0.6f;
    rec.a = 1.0f;
    rec.nx = static_cast<float>(nx);
    rec.ny = static_cast<float>(ny);
    rec.nz = static_cast<float>(nz);
    rec.x = static_cast<float>(kMajor * std::cos(u) + kMinor * nx);
    rec.y = static_cast<float>(kMajor * std::sin(u) + kMinor * ny);
    rec.z = static_cast<float>(kMinor * nz);
    return rec;
  };
  std::vector<Record> records;
  records.reserve(static_cast<std::size_t>(kTriangles) * 3);
  for (int ring = 0; ring < kRings; ++ring) {
    for (int side = 0; side < kSides; ++side) {
      const Record a = corner(ring, side);
      const Record b = corner(ring + 1, side);
      const Record c = corner(ring + 1, side + 1);
      const Record d = corner(ring, side + 1);
      records.insert(records.end(), {a, b, c, a, c, d});
    }
  }
  return records;
}

struct Scene {
  kestrane::ImageGlRenderer renderer;
  std::vector<Record> mesh;
  std::string failure;  // empty when the scene is ready
};

std::unique_ptr<Scene> sScene;

void rendererFrame(Scene& scene) {
  kestrane::Renderer& r = scene.renderer;
  r.Clear(nullptr, false);
  r.SetInterleavedArrays(kestrane::kInterleavedT2FC4FN3FV3F, scene.mesh.data(), 0);
  r.DrawTriangles(kTriangles);
  r.Finish();
}

void bareFrame(Scene& scene) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glInterleavedArrays(GL_T2F_C4F_N3F_V3F, 0, scene.mesh.data());
  glDrawArrays(GL_TRIANGLES, 0, kTriangles * 3);
  glFinish();
}

// The context, the mesh and the state both sides draw with, made once.
Scene& scene() {
  if (sScene) return *sScene;
  sScene = std::make_unique<Scene>();
  Scene& s = *sScene;
  s.failure = bench::openImageTarget(s.renderer, kWidth, kHeight);
  if (!s.failure.empty()) return s;
  s.mesh = makeTorus();
  kestrane::Renderer& r = s.renderer;
  r.SetClearColor(0.1f, 0.1f, 0.2f);
  r.EnableDepthTest();
  // An orthographic view looking down -z, the aspect ratio kept.
  r.SelectProjectionMatrix();
  r.LoadIdentity();
  r.Scale(0.65f * kHeight / kWidth, 0.65f, -0.65f);
  r.SelectModelviewMatrix();
  r.LoadIdentity();
  // The light is placed in eye space, before the model turns.
  bench::setOneLight(r);
  r.SetMaterial(kestrane::RgbaColor(0.2f, 0.2f, 0.2f, 1.0f), kestrane::RgbaColor(0.8f, 0.8f, 0.8f, 1.0f),
                kestrane::RgbaColor(0.4f, 0.4f, 0.4f, 1.0f), kestrane::RgbaColor(0.0f, 0.0f, 0.0f, 1.0f), 0.3f);
  r.Rotate(35.0f, 1.0f, 0.0f, 0.0f);
  // llvmpipe compiles its pipeline on the first draw of a state: keep that out of the timings.
  rendererFrame(s);
  bareFrame(s);
  return s;
}

void BM_BareInterleavedArrays(benchmark::State& state) {
  Scene& s = scene();
  if (!bench::ready(state, s.failure)) return;
  double seconds = 0.0;
  for (auto _ : state) seconds += bench::secondsOf(bareFrame, s);
  state.counters["triangles_per_s"] = static_cast<double>(state.iterations()) * kTriangles / seconds;
}
BENCHMARK(BM_BareInterleavedArrays)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration draws one bare frame and one renderer frame, in turns of
// which goes first; the reported time is the renderer's alone. x_bare is the
// median of the pairs' ratios, which a busy machine disturbs less than a
// ratio of sums.
void BM_GlRendererInterleavedArrays(benchmark::State& state) {
  Scene& s = scene();
  if (!bench::ready(state, s.failure)) return;
  const bench::PairedSeconds total = bench::runInterleaved(
      state, [&s] { rendererFrame(s); }, [&s] { bareFrame(s); }, "x_bare");
  const double triangles = static_cast<double>(state.iterations()) * kTriangles;
  state.counters["triangles_per_s"] = triangles / total.ours;
  state.counters["bare_triangles_per_s"] = triangles / total.baseline;
}
BENCHMARK(BM_GlRendererInterleavedArrays)->Unit(benchmark::kMillisecond)->UseManualTime();

// glReadPixels of a whole drawn frame in the B, G, R, A order of the host's surfaces.
void BM_FrameReadBack(benchmark::State& state) {
  Scene& s = scene();
  if (!bench::ready(state, s.failure)) return;
  rendererFrame(s);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  for (auto _ : state) {
    glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(pixels.size()));
  // The share of pixels the mesh covers, so that a frame that drew nothing shows.
  std::size_t covered = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    if (pixels[i] != pixels[0] || pixels[i + 1] != pixels[1] || pixels[i + 2] != pixels[2]) ++covered;
  }
  state.counters["covered"] = static_cast<double>(covered) / (kWidth * kHeight);
}
BENCHMARK(BM_FrameReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return kestrane::bench::runBenchmarks(argc, argv, [] { sScene.reset(); });
}
