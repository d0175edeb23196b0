// Paths: the queries a path behaviour makes every frame (point by curve
// parameter, point by control parameter, a move along the curve) on paths
// of 10^4 and 10^5 samples, the larger timed against the smaller (the
// counter is their ratio and must stay near 1, since no query walks the
// whole path); and the sample rebuild of 10^3 and 10^4 control points at
// level 4 against a bare loop of the same four-point arithmetic and lengths.
#include "bench/PairedTiming.h"
#include "scene/PathCurve.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace kestrane {
namespace {

constexpr int kQueriesPerCall = 2000;
constexpr int kQueryLevel = 3;

// A wavy open path of n control points.
std::unique_ptr<PathCurve> makePath(int controls, int level) {
  auto path = std::make_unique<PathCurve>();
  for (int i = 0; i < controls; ++i) {
    const float x = static_cast<float>(i);
    (void)path->AppendVertex({x, std::sin(0.3f * x), 0.2f * std::cos(0.7f * x)}, nullptr);
  }
  path->SetSubdivisionLevel(level);
  Vector3 p;
  path->GetPointAt(0.0f, &p);
  return path;
}

// Control points for about 10^4 and 10^5 samples at the query level.
constexpr int kSmallControls = 10000 / (1 << kQueryLevel) + 1;
constexpr int kLargeControls = 100000 / (1 << kQueryLevel) + 1;

PathCurve& queryPath(int controls) {
  static std::unique_ptr<PathCurve> small = makePath(kSmallControls, kQueryLevel);
  static std::unique_ptr<PathCurve> large = makePath(kLargeControls, kQueryLevel);
  return controls == kSmallControls ? *small : *large;
}

// Parameters spread over the path in a scrambled order.
float spread(int k) { return static_cast<float>((k * 7919) % kQueriesPerCall) / kQueriesPerCall; }

void pointsAt(PathCurve& path) {
  Vector3 p;
  for (int k = 0; k < kQueriesPerCall; ++k) {
    path.GetPointAt(spread(k), &p);
    benchmark::DoNotOptimize(p);
  }
}

void pointsAtControl(PathCurve& path) {
  const float controls = static_cast<float>(path.vertexCount() - 1);
  Vector3 p;
  for (int k = 0; k < kQueriesPerCall; ++k) {
    path.GetPointAtControlParameter(spread(k) * controls, &p);
    benchmark::DoNotOptimize(p);
  }
}

void moves(PathCurve& path) {
  const float controls = static_cast<float>(path.vertexCount() - 2);
  for (int k = 0; k < kQueriesPerCall; ++k) {
    benchmark::DoNotOptimize(path.MoveControlParameter(spread(k) * controls, 0.75f, (k & 1) == 0));
  }
}

template <void (*kQuery)(PathCurve&)>
void BM_PathQuery(benchmark::State& state) {
  PathCurve& path = queryPath(static_cast<int>(state.range(0)));
  for (auto _ : state) kQuery(path);
  state.counters["samples"] = path.sampleCount();
  state.SetItemsProcessed(state.iterations() * kQueriesPerCall);
}
BENCHMARK(BM_PathQuery<pointsAt>)->Name("BM_GetPointAt")->Arg(kSmallControls)->Arg(kLargeControls);
BENCHMARK(BM_PathQuery<pointsAtControl>)
    ->Name("BM_GetPointAtControlParameter")
    ->Arg(kSmallControls)
    ->Arg(kLargeControls);
BENCHMARK(BM_PathQuery<moves>)->Name("BM_MoveControlParameter")->Arg(kSmallControls)->Arg(kLargeControls);

// The 10^5-sample path against the 10^4-sample one, query by query.
template <void (*kQuery)(PathCurve&)>
void BM_PathQueryLargeAgainstSmall(benchmark::State& state) {
  PathCurve& small = queryPath(kSmallControls);
  PathCurve& large = queryPath(kLargeControls);
  bench::runInterleaved(
      state, [&] { kQuery(large); }, [&] { kQuery(small); }, "large_vs_small");
  state.SetItemsProcessed(state.iterations() * kQueriesPerCall);
}
BENCHMARK(BM_PathQueryLargeAgainstSmall<pointsAt>)->Name("BM_GetPointAt_LargeVsSmall")->UseManualTime();
BENCHMARK(BM_PathQueryLargeAgainstSmall<pointsAtControl>)
    ->Name("BM_GetPointAtControlParameter_LargeVsSmall")
    ->UseManualTime();
BENCHMARK(BM_PathQueryLargeAgainstSmall<moves>)->Name("BM_MoveControlParameter_LargeVsSmall")->UseManualTime();

// --- the sample rebuild ------------------------------------------------------------------

constexpr int kRebuildLevel = 4;

// The same rounds and lengths as the path's rebuild, over plain arrays.
struct BareRebuild {
  std::vector<Vector3> controls;
  std::vector<Vector3> samples;
  std::vector<Vector3> scratch;
  std::vector<float> lengths;
  std::vector<float> before;
  float total = 0.0f;

  static Vector3 mid(const Vector3& a, const Vector3& p, const Vector3& q, const Vector3& b) {
    return {-0.0625f * a.x + 0.5625f * p.x + 0.5625f * q.x + -0.0625f * b.x,
            -0.0625f * a.y + 0.5625f * p.y + 0.5625f * q.y + -0.0625f * b.y,
            -0.0625f * a.z + 0.5625f * p.z + 0.5625f * q.z + -0.0625f * b.z};
  }

  void run() {
    samples.assign(controls.begin(), controls.end());
    for (int round = 0; round < kRebuildLevel; ++round) {
      const int m = static_cast<int>(samples.size());
      scratch.resize(static_cast<std::size_t>(2 * m - 1));
      const Vector3* p = samples.data();
      Vector3* out = scratch.data();
      for (int j = 0; j < m; ++j) out[2 * j] = p[j];
      out[1] = mid(p[0], p[0], p[1], p[2]);
      for (int j = 1; j < m - 2; ++j) out[2 * j + 1] = mid(p[j - 1], p[j], p[j + 1], p[j + 2]);
      out[2 * (m - 2) + 1] = mid(p[m - 3], p[m - 2], p[m - 1], p[m - 1]);
      samples.swap(scratch);
    }
    const std::size_t count = samples.size();
    lengths.resize(count - 1);
    before.resize(count);
    float sum = 0.0f;
    before[0] = 0.0f;
    for (std::size_t i = 0; i + 1 < count; ++i) {
      const float length = samples[i + 1].minus(samples[i]).length();
      lengths[i] = length;
      sum += length;
      before[i + 1] = sum;
    }
    total = sum;
  }
};

void BM_RebuildSamples(benchmark::State& state) {
  const int controls = static_cast<int>(state.range(0));
  std::unique_ptr<PathCurve> path = makePath(controls, kRebuildLevel);
  BareRebuild bare;
  for (int i = 0; i < controls; ++i) {
    Vector3 p;
    path->GetVertexPosition(i, &p);
    bare.controls.push_back(p);
  }
  bare.run();
  bench::runInterleaved(
      state, [&] { path->RebuildSamples(kRebuildLevel); }, [&] { bare.run(); }, "ours_vs_bare");
  benchmark::DoNotOptimize(bare.total);
  state.counters["samples"] = path->sampleCount();
  state.SetItemsProcessed(state.iterations() * path->sampleCount());
}
BENCHMARK(BM_RebuildSamples)->Arg(1000)->Arg(10000)->UseManualTime();

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
