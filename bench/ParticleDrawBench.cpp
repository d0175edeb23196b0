// Particle systems of 5000 live particles each, held by a test animator,
// drawn on the image target (llvmpipe): 2 systems (10^4 particles) and 20
// (10^5). BM_ParticleDraw/<systems> reports per_particle_ns and x_bare, the
// median ratio against the same per-particle GL calls made bare (colour,
// push, translate, rotate, scale, glDrawElements, pop), both filled; the
// row of 20 also reports x_scaling, its per-particle time over that of the
// row of 2, and allocs/frame counts this program's heap allocations in a
// frame of ours. BM_TextMeshBuild builds the mesh of 10 and of 100
// extruded characters; the row of 100 reports x_scaling, its per-character
// time over that of the row of 10.
#include "bench/PairedTiming.h"
#include "render/ImageGlRenderer.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/ParticleSystem.h"
#include "scene/TextShape.h"
#include "scene/Transform.h"

#include <benchmark/benchmark.h>
#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

std::size_t sAllocations = 0;

}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
  ++sAllocations;
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace kestrane;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kPerSystem = 5000;

class BenchAnimator : public ParticleAnimatorLink {
 public:
  BenchAnimator() : records(kPerSystem) {
    for (int i = 0; i < kPerSystem; ++i) {
      Particle& p = records[static_cast<std::size_t>(i)];
      p.live = true;
      p.position = {std::sin(0.01f * static_cast<float>(i)), std::cos(0.013f * static_cast<float>(i)), 0.0f};
      p.spinAxis = {0.0f, 0.0f, 1.0f};
      p.angle = static_cast<float>(i % 360);
      p.colour = RgbaColor(0.9f, 0.5f, 0.2f, 1.0f);
    }
  }
  Particle* particles() override { return records.data(); }
  int capacity() const override { return static_cast<int>(records.size()); }
  bool reallocationPending() const override { return false; }
  void setReadBack(bool on) override { readBackFlag = on; }
  bool readBack() const override { return readBackFlag; }
  int CheckCapacity() override { return capacity(); }
  int GetObstacleCount() const override { return 0; }
  SpatialNode* GetObstacle(int) override { return nullptr; }
  bool IsActive() const override { return true; }
  void SetActive(bool) override {}

  std::vector<Particle> records;
  bool readBackFlag = false;
};

struct System {
  ParticleSystem geometry;
  BenchAnimator animator;
  MeshNode node;
  Transform transform;
  System() {
    geometry.SetShapeKind(2);
    geometry.setAnimator(&animator);
    node.SetTransform(&transform);
    node.SetGeometry(&geometry);
  }
  ~System() {
    node.ReleaseGeometry();
    node.SetTransform(nullptr);
  }
};

struct Scene {
  ImageGlRenderer renderer;
  Camera camera;
  Transform eye;
  RenderContext context;
  std::vector<std::unique_ptr<System>> systems;
  std::string failure;
  ~Scene() { camera.SetTransform(nullptr); }
};

std::unique_ptr<Scene> sScene;

void oursFrame(Scene& s, int count) {
  s.renderer.Clear(nullptr, false);
  for (int i = 0; i < count; ++i) {
    System& system = *s.systems[static_cast<std::size_t>(i)];
    system.transform.PushMatrix(s.renderer);
    system.geometry.DrawOutline(&system.node, s.context, s.renderer);
    system.transform.PopMatrix(s.renderer);
  }
  s.renderer.Finish();
}

void bareFrame(Scene& s, int count) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  for (int i = 0; i < count; ++i) {
    System& system = *s.systems[static_cast<std::size_t>(i)];
    const ParticleSystem& g = system.geometry;
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glVertexPointer(3, GL_FLOAT, ParticleSystem::kShapeStride, g.shapeVertices());
    for (const Particle& p : system.animator.records) {
      if (!p.live) continue;
      glColor4f(p.colour.r, p.colour.g, p.colour.b, p.colour.a);
      glPushMatrix();
      glTranslatef(p.position.x, p.position.y, p.position.z);
      glRotatef(p.angle, p.spinAxis.x, p.spinAxis.y, p.spinAxis.z);
      glScalef(p.size, p.size, p.size);
      glDrawElements(GL_TRIANGLES, g.shapeTriangleCount() * 3, GL_UNSIGNED_INT, g.shapeIndices());
      glPopMatrix();
    }
  }
  glFinish();
}

Scene& scene() {
  if (sScene) return *sScene;
  sScene = std::make_unique<Scene>();
  Scene& s = *sScene;
  s.failure = bench::openImageTarget(s.renderer, kWidth, kHeight);
  if (!s.failure.empty()) return s;
  for (int i = 0; i < 20; ++i) s.systems.push_back(std::make_unique<System>());
  s.eye.SetPosition({0.0f, 0.0f, 5.0f});
  s.camera.SetTransform(&s.eye);
  s.camera.setViewIndex(0);
  // Shaded: the particles are filled (the camera's default mode 4 draws
  // them as lines, which is other work than the bare loop's).
  s.camera.SetRenderMode(2);
  s.context.camera = &s.camera;
  Renderer& r = s.renderer;
  s.camera.PushProjection(r, true);
  r.LoadIdentity();
  s.camera.ApplyViewMatrix(r);
  // Every mesh exists before the first timed frame, so the bare loop
  // never draws an empty one.
  for (auto& system : s.systems) system->geometry.BuildShapes();
  oursFrame(s, 2);  // warms llvmpipe
  GLint polygonMode[2] = {};
  glGetIntegerv(GL_POLYGON_MODE, polygonMode);
  if (polygonMode[0] != GL_FILL) s.failure = "the particles are not drawn filled, as the bare loop draws them";
  bareFrame(s, 2);
  return s;
}

void BM_ParticleDraw(benchmark::State& state) {
  Scene& s = scene();
  if (!bench::ready(state, s.failure)) return;
  const int count = static_cast<int>(state.range(0));
  std::size_t allocations = 0;
  const bench::PairedSeconds total = bench::runInterleaved(
      state,
      [&s, count, &allocations] {
        const std::size_t before = sAllocations;
        oursFrame(s, count);
        allocations += sAllocations - before;
      },
      [&s, count] { bareFrame(s, count); }, "x_bare");
  const double particles = static_cast<double>(state.iterations()) * count * kPerSystem;
  const double perParticle = total.ours * 1e9 / particles;
  state.counters["per_particle_ns"] = perParticle;
  state.counters["allocs/frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  static double smallerRow = 0.0;
  if (count == 2) smallerRow = perParticle;
  if (count == 20 && smallerRow > 0.0) state.counters["x_scaling"] = perParticle / smallerRow;
}
BENCHMARK(BM_ParticleDraw)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_TextMeshBuild(benchmark::State& state) {
  const int characters = static_cast<int>(state.range(0));
  std::string text;
  for (int i = 0; i < characters; ++i) text.push_back(static_cast<char>('A' + i % 26));
  TextShape shape;
  shape.SetExtruded(true);
  (void)shape.SetText(text.c_str());
  shape.Rebuild();  // the glyph outlines come from the font once, untimed
  double total = 0.0;
  for (auto _ : state) {
    const double seconds = bench::secondsOf([&shape] { shape.Rebuild(); });
    benchmark::DoNotOptimize(shape.vertexCount());
    total += seconds;
    state.SetIterationTime(seconds);
  }
  const double perChar = total / (static_cast<double>(state.iterations()) * characters);
  state.counters["per_char_us"] = perChar * 1e6;
  static double shorterRow = 0.0;
  if (characters == 10) shorterRow = perChar;
  if (characters == 100 && shorterRow > 0.0) state.counters["x_scaling"] = perChar / shorterRow;
}
BENCHMARK(BM_TextMeshBuild)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  return kestrane::bench::runBenchmarks(argc, argv, [] { sScene.reset(); });
}
