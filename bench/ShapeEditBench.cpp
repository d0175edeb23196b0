// Mesh editing and ray queries of a shape: Simplify of flat 100 x 100 and
// 300 x 300 quad grids (the larger must stay within 1.2 x of nine times the
// smaller: the removals are linear in the mesh), and closest hits face by
// face on a shape of about 10^3 faces against a bare loop of the triangle
// test over the same faces, read through the same corner indexes and vertex
// records (the shape's query must stay within 1.2 x).
#include "bench/PairedTiming.h"
#include "core/GeometryQueries.h"
#include "scene/SphereShape.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace kestrane {
namespace {

// A flat n x n grid of quads (the grid primitive keeps its counts far lower).
std::unique_ptr<Shape> flatGrid(int n) {
  auto grid = std::make_unique<Shape>();
  const int side = n + 1;
  grid->BeginChange(change::kRegenerate);
  (void)grid->InsertVertices(side * side, 0);
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      grid->SetVertexPosition(j * side + i, {static_cast<float>(i), static_cast<float>(j), 0.0f});
    }
  }
  (void)grid->AddQuadSlots(n * n);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const int a = j * side + i;
      grid->SetQuad(j * n + i, a, a + 1, a + side + 1, a + side, false);
    }
  }
  grid->EndChange();
  grid->BeginChange(change::kReadBits);
  grid->EndChange();
  return grid;
}

double simplifySeconds(int n) {
  std::unique_ptr<Shape> grid = flatGrid(n);
  return bench::secondsOf([&] { benchmark::DoNotOptimize(grid->Simplify(nullptr, 0.1f, 1.0f)); });
}

void BM_SimplifyScaling(benchmark::State& state) {
  std::vector<double> ratios;
  double small = 0.0;
  double large = 0.0;
  for (auto _ : state) {
    small = simplifySeconds(100);
    large = simplifySeconds(300);
    ratios.push_back(large / (9.0 * small));
    state.SetIterationTime(large);
  }
  state.counters["large_over_9x_small"] = bench::medianOf(ratios);
  state.counters["ms_100"] = 1e3 * small;
  state.counters["ms_300"] = 1e3 * large;
}
BENCHMARK(BM_SimplifyScaling)->UseManualTime()->Unit(benchmark::kMillisecond);

// 32 slices x 32 stacks: 64 triangles and 960 quads.
void BM_ClosestHitFaceByFace(benchmark::State& state) {
  SphereShape sphere;
  sphere.setSlices(32);
  sphere.setStacks(32);
  sphere.Refresh();
  sphere.BeginChange(change::kReadBits);
  sphere.EndChange();
  // The bare loop reads the same corner indexes and vertex records.
  const VertexRecord* records = sphere.vertices();
  const TriangleCorners* triangleCorners = sphere.triangles();
  const QuadCorners* quadCorners = sphere.quads();
  const int triangles = sphere.triangleCount();
  const int quads = sphere.quadCount();
  std::vector<Ray> rays;
  for (int i = 0; i < 64; ++i) {
    Ray ray;
    const float x = -0.8f + 0.025f * static_cast<float>(i);
    ray.set({x, 0.3f, 5.0f}, {0.0f, 0.0f, -1.0f}, 0.0f, 100.0f);
    ray.type = kRayTypeNoBackFaceRejection;
    rays.push_back(ray);
  }
  int hits = 0;
  auto ours = [&] {
    for (Ray ray : rays) {
      RayHit hit;
      hits += sphere.IntersectAllFaces(ray, true, &hit, nullptr) ? 1 : 0;
    }
  };
  auto bare = [&] {
    for (Ray ray : rays) {
      Vector2 uv;
      bool found = false;
      for (int t = 0; t < triangles; ++t) {
        const auto& c = triangleCorners[t].v;
        found = IntersectRayTriangle(ray, records[c[0]].position(), records[c[1]].position(), records[c[2]].position(),
                                     &uv) || found;
      }
      for (int q = 0; q < quads; ++q) {
        const auto& c = quadCorners[q].v;
        const Vector3 a = records[c[0]].position();
        found = IntersectRayTriangle(ray, a, records[c[1]].position(), records[c[2]].position(), &uv) || found;
        found = IntersectRayTriangle(ray, a, records[c[2]].position(), records[c[3]].position(), &uv) || found;
      }
      hits += found ? 1 : 0;
    }
  };
  bench::runInterleaved(state, ours, bare, "ours_over_bare");
  benchmark::DoNotOptimize(hits);
  state.counters["faces"] = static_cast<double>(sphere.faceCount());
}
BENCHMARK(BM_ClosestHitFaceByFace)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
