// The mesh kd-tree against the face-by-face test on a tessellated sphere:
// closest-hit rays a second through each, and the tree's build time at two
// sizes (the larger one's build should stay near n log n of the smaller).
#include "core/Ray.h"
#include "raytracer/KdTree.h"
#include "scene/Shape.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace kestrane {
namespace {

// A UV sphere of slices x stacks cells, all triangles, two-sided.
std::unique_ptr<Shape> makeSphere(int slices, int stacks) {
  auto shape = std::make_unique<Shape>();
  // The vertex and triangle edits below all happen between this call and EndChange.
  shape->BeginChange(change::kRegenerate);
  // One more ring than stacks, but no extra column at the seam: 64 slices and 32 stacks give 33 *
  // 64 = 2112 vertices. At each pole a whole ring falls together in one point, apart from
  // rounding.
  const int vertices = (stacks + 1) * slices;
  (void)shape->InsertVertices(vertices, 0);
  for (int s = 0; s <= stacks; ++s) {
    const float theta = 3.14159265f * static_cast<float>(s) / static_cast<float>(stacks);
    for (int k = 0; k < slices; ++k) {
      const float phi = 6.2831853f * static_cast<float>(k) / static_cast<float>(slices);
      shape->SetVertexPosition(s * slices + k,
                               {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)});
    }
  }
  (void)shape->AddTriangleSlots(2 * slices * stacks);
  int t = 0;
  for (int s = 0; s < stacks; ++s) {
    for (int k = 0; k < slices; ++k) {
      const int a = s * slices + k;
      // The last column wraps to the first: with 64 slices, k = 63 takes its neighbour from column
      // 0.
      const int b = s * slices + (k + 1) % slices;
      const int c = a + slices;
      const int d = b + slices;
      // Both triangles share the diagonal from a to d. In the first stack a and b coincide, and in
      // the last c and d, so one triangle of each such cell has practically no area.
      const int first[3] = {a, c, d};
      const int second[3] = {a, d, b};
      for (int j = 0; j < 3; ++j) {
        shape->SetTriangleCorner(t, j, first[j]);
        shape->SetTriangleCorner(t + 1, j, second[j]);
      }
      t += 2;
    }
  }
  shape->EndChange();
  shape->setSingleSided(false);
  return shape;
}

std::vector<Ray> cameraRays(int n) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(-1.2f, 1.2f);
  std::vector<Ray> rays(static_cast<std::size_t>(n));
  // Slopes reach 0.36 each way, while from z = 4 the unit sphere is touched at about 0.26, so the
  // set contains hits as well as misses.
  for (Ray& ray : rays) ray.set({0.0f, 0.0f, 4.0f}, {u(rng) * 0.3f, u(rng) * 0.3f, -1.0f}, 0.0f, 100.0f);
  return rays;
}

void BM_TreeClosest(benchmark::State& state) {
  const auto shape = makeSphere(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)) / 2);
  KdTree tree;
  tree.ResetForMesh(shape.get());
  // Built before the loop, so only the queries are timed.
  if (tree.BuildFromMesh(KdTreeBuildParams(), nullptr) != kOk) state.SkipWithError("build");
  const std::vector<Ray> rays = cameraRays(256);
  std::int64_t hits = 0;
  for (auto _ : state) {
    for (const Ray& r : rays) {
      // Each query works on a copy, so nothing it writes into the ray carries over to the next
      // iteration.
      Ray ray = r;
      // Added up over all iterations, so the counter grows with the iteration count and is no hit
      // total for one pass.
      hits += tree.IntersectClosestCulled(ray, nullptr) ? 1 : 0;
    }
  }
  state.counters["rays/s"] = benchmark::Counter(static_cast<double>(state.iterations() * rays.size()),
                                                benchmark::Counter::kIsRate);
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["triangles"] = shape->triangleCount();
}

void BM_BruteForceClosest(benchmark::State& state) {
  const auto shape = makeSphere(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)) / 2);
  // Fewer rays, since each is tested against all faces. With the same seed they are the first 16
  // of the tree's 256, and the rate per second evens out the differing counts.
  const std::vector<Ray> rays = cameraRays(16);
  std::int64_t hits = 0;
  for (auto _ : state) {
    for (const Ray& r : rays) {
      Ray ray = r;
      hits += shape->IntersectAllFaces(ray, true, nullptr, nullptr) ? 1 : 0;
    }
  }
  state.counters["rays/s"] = benchmark::Counter(static_cast<double>(state.iterations() * rays.size()),
                                                benchmark::Counter::kIsRate);
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["triangles"] = shape->triangleCount();
}

void BM_TreeBuild(benchmark::State& state) {
  const auto shape = makeSphere(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)) / 2);
  for (auto _ : state) {
    // A new tree each time, so the loop includes releasing the old one.
    KdTree tree;
    tree.ResetForMesh(shape.get());
    benchmark::DoNotOptimize(tree.BuildFromMesh(KdTreeBuildParams(), nullptr));
  }
  state.counters["triangles"] = shape->triangleCount();
}

// 64 gives 2 * 64 * 32 = 4096 triangles and 224 gives 50176. That is 12.25 times as many, so an n
// log n build should take about 16 times as long.
BENCHMARK(BM_TreeClosest)->Arg(64)->Arg(224);
BENCHMARK(BM_BruteForceClosest)->Arg(64)->Arg(224);
BENCHMARK(BM_TreeBuild)->Arg(64)->Arg(224)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
