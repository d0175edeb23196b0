// The derived data of a polygon mesh: face and vertex normals, the edge list
// and the sharp edges with crease normals, on grids of about 250 000 and
// 1 000 000 triangles. Each row runs at both sizes and reports the fitted
// complexity (it must stay linear) and triangles per second. Beside them,
// the cost of a BeginChange/EndChange pair that finds nothing to do.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

#include "scene/Shape.h"

namespace kestrane {
namespace {

// An n x n grid of quads split into 2 n^2 triangles, on a gentle wave so that
// the normals differ from face to face.
std::unique_ptr<Shape> makeGrid(int n) {
  auto shape = std::make_unique<Shape>();
  const int side = n + 1;
  shape->BeginChange(change::kRegenerate);
  (void)shape->InsertVertices(side * side, 0);
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      const float x = static_cast<float>(i) / static_cast<float>(n);
      const float y = static_cast<float>(j) / static_cast<float>(n);
      shape->SetVertexPosition(j * side + i, {x, y, 0.05f * std::sin(20.0f * x) * std::cos(17.0f * y)});
    }
  }
  (void)shape->AddTriangleSlots(2 * n * n);
  int t = 0;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const int a = j * side + i;
      const int b = a + 1;
      const int c = a + side + 1;
      const int d = a + side;
      const int corners[2][3] = {{a, b, c}, {a, c, d}};
      for (const auto& triangle : corners) {
        for (int k = 0; k < 3; ++k) shape->SetTriangleCorner(t, k, triangle[k]);
        ++t;
      }
    }
  }
  shape->EndChange();
  return shape;
}

// Grid sides giving about 250 000 and 1 000 000 triangles.
constexpr int kSmall = 354;
constexpr int kLarge = 707;

Shape& grid(int n) {
  static std::map<int, std::unique_ptr<Shape>> grids;
  std::unique_ptr<Shape>& slot = grids[n];
  if (!slot) slot = makeGrid(n);
  return *slot;
}

// Marks the derived data stale (as a topology change does) and reads it back.
void runDerived(benchmark::State& state, std::uint32_t readWord) {
  Shape& shape = grid(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    shape.BeginChange(change::kTopology | change::kSetPositions);
    shape.EndChange();
    shape.BeginChange(readWord);
    shape.EndChange();
    benchmark::DoNotOptimize(shape.edges());
  }
  state.SetComplexityN(shape.triangleCount());
  state.SetItemsProcessed(state.iterations() * shape.triangleCount());
}

void BM_FaceAndVertexNormals(benchmark::State& state) {
  runDerived(state, change::kFaceNormals | change::kVertexNormals);
}
BENCHMARK(BM_FaceAndVertexNormals)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_Edges(benchmark::State& state) { runDerived(state, change::kEdges); }
BENCHMARK(BM_Edges)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_NormalsAndEdges(benchmark::State& state) {
  runDerived(state, change::kFaceNormals | change::kVertexNormals | change::kEdgeIndices);
}
BENCHMARK(BM_NormalsAndEdges)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Crease smoothing: sharp edges at a small angle, then the corner normals.
void BM_CreaseNormals(benchmark::State& state) {
  Shape& shape = grid(static_cast<int>(state.range(0)));
  shape.SetCreaseOn(true);
  shape.SetCreaseAngle(0.02f);
  runDerived(state, change::kCornerNormals | change::kVertexNormals);
  shape.SetCreaseOn(false);
}
BENCHMARK(BM_CreaseNormals)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// One vertex shared by every triangle (the centre of a fan), the worst case
// of the edge lookup: still linear.
void BM_EdgesOfAFan(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  static std::map<int, std::unique_ptr<Shape>> fans;
  std::unique_ptr<Shape>& slot = fans[n];
  if (!slot) {
    slot = std::make_unique<Shape>();
    slot->BeginChange(change::kRegenerate);
    (void)slot->InsertVertices(n + 2, 0);
    for (int i = 0; i <= n; ++i) {
      const float angle = 6.0f * static_cast<float>(i) / static_cast<float>(n);
      slot->SetVertexPosition(i + 1, {std::cos(angle), std::sin(angle), 0.0f});
    }
    (void)slot->AddTriangleSlots(n);
    for (int t = 0; t < n; ++t) {
      slot->SetTriangleCorner(t, 0, 0);
      slot->SetTriangleCorner(t, 1, t + 1);
      slot->SetTriangleCorner(t, 2, t + 2);
    }
    slot->EndChange();
  }
  Shape& shape = *slot;
  for (auto _ : state) {
    shape.BeginChange(change::kTopology);
    shape.EndChange();
    shape.BeginChange(change::kEdges);
    shape.EndChange();
  }
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EdgesOfAFan)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// A bracket that changes nothing on a mesh whose derived data is current.
void BM_EmptyBracket(benchmark::State& state) {
  Shape& shape = grid(kSmall);
  const auto word = static_cast<std::uint32_t>(state.range(0));
  shape.BeginChange(word);
  shape.EndChange();
  for (auto _ : state) {
    shape.BeginChange(word);
    benchmark::ClobberMemory();
    shape.EndChange();
  }
}
BENCHMARK(BM_EmptyBracket)->Arg(change::kPositions)->Arg(change::kDraw)->Arg(change::kReadBits);

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
