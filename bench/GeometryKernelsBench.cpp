// Nanoseconds per operation of the geometry kernels that sit in the inner
// loops of picking, culling and ray tracing: Matrix4 compose, product and
// point transform, quaternion slerp, the box slab test and ray-triangle.
// Where GLM is installed the same operations run beside them as "Glm" rows,
// and each of our rows carries x_glm: our time over GLM's on the same inputs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include "core/BoundingBox.h"
#include "core/GeometryQueries.h"
#include "core/Matrix4.h"
#include "core/Quaternion.h"
#include "core/Ray.h"
#include "core/Rotation.h"
#include "core/Vector3.h"

#if __has_include(<glm/glm.hpp>)
#define KESTRANE_BENCH_GLM 1
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/intersect.hpp>
#endif

namespace kestrane {
namespace {

constexpr std::size_t kCount = 1024;  // inputs cycled through, to defeat constant folding

std::vector<float> randomFloats(std::size_t n, float lo, float hi, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> d(lo, hi);
  std::vector<float> values(n);
  for (float& v : values) v = d(random);
  return values;
}

std::vector<Ray> randomRays(unsigned seed) {
  const std::vector<float> f = randomFloats(kCount * 6, -3.0f, 3.0f, seed);
  std::vector<Ray> rays(kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    rays[i].set({f[6 * i], f[6 * i + 1], f[6 * i + 2]}, {f[6 * i + 3], f[6 * i + 4], f[6 * i + 5]}, 0.0f, 100.0f);
  }
  return rays;
}

// Each kernel set holds the inputs of one operation in both libraries' forms;
// ours(k) and theirs(k) (GLM) run the operation on input k and keep the result alive.

struct ComposeKernels {
  std::vector<float> f = randomFloats(kCount * 7, -2.0f, 2.0f, 1);
  std::vector<Rotation> rotations = std::vector<Rotation>(kCount);
  Matrix4 result;

  ComposeKernels() {
    for (std::size_t i = 0; i < kCount; ++i) {
      rotations[i].SetAxisAngle({f[7 * i], f[7 * i + 1], f[7 * i + 2]}, f[7 * i + 3]);
      rotations[i].UpdateMatrix();
    }
#ifdef KESTRANE_BENCH_GLM
    glmRotations.resize(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
      glmRotations[i] = glm::mat3_cast(
          glm::angleAxis(f[7 * i + 3], glm::normalize(glm::vec3(f[7 * i], f[7 * i + 1], f[7 * i + 2]))));
    }
#endif
  }

  void ours(std::size_t k) {
    result.Compose({f[7 * k + 4], f[7 * k + 5], f[7 * k + 6]}, rotations[k], {1.5f, 2.0f, 0.5f});
    benchmark::DoNotOptimize(result);
  }

#ifdef KESTRANE_BENCH_GLM
  std::vector<glm::mat3> glmRotations;
  glm::mat4 glmResult{1.0f};

  void theirs(std::size_t k) {
    const glm::mat3& r = glmRotations[k];
    const glm::vec3 s(1.5f, 2.0f, 0.5f);
    glmResult = glm::mat4(glm::vec4(r[0] * s.x, 0), glm::vec4(r[1] * s.y, 0), glm::vec4(r[2] * s.z, 0),
                          glm::vec4(f[7 * k + 4], f[7 * k + 5], f[7 * k + 6], 1));
    benchmark::DoNotOptimize(glmResult);
  }
#endif
};

struct ProductKernels {
  std::vector<Matrix4> matrices = std::vector<Matrix4>(kCount);
  Matrix4 result;

  ProductKernels() {
    const std::vector<float> f = randomFloats(kCount * 16, -1.0f, 1.0f, 2);
    for (std::size_t i = 0; i < kCount; ++i) {
      for (int e = 0; e < 16; ++e) matrices[i].m[e] = f[16 * i + e];
    }
#ifdef KESTRANE_BENCH_GLM
    glmMatrices.resize(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
      for (int e = 0; e < 16; ++e) glmMatrices[i][e / 4][e % 4] = f[16 * i + e];
    }
#endif
  }

  void ours(std::size_t k) {
    result.SetProduct(matrices[k], matrices[(k + 1) % kCount]);
    benchmark::DoNotOptimize(result);
  }

#ifdef KESTRANE_BENCH_GLM
  std::vector<glm::mat4> glmMatrices;
  glm::mat4 glmResult{1.0f};

  // Column vectors: the same "k first, then k + 1" order as ours.
  void theirs(std::size_t k) {
    glmResult = glmMatrices[(k + 1) % kCount] * glmMatrices[k];
    benchmark::DoNotOptimize(glmResult);
  }
#endif
};

struct TransformPointKernels {
  std::vector<float> f = randomFloats(kCount * 3, -10.0f, 10.0f, 3);
  Matrix4 matrix;
  Vector3 result;

  TransformPointKernels() { matrix.Compose({1, 2, 3}, Rotation(), {2, 2, 2}); }

  void ours(std::size_t k) {
    result.SetTransformedPoint({f[3 * k], f[3 * k + 1], f[3 * k + 2]}, matrix);
    benchmark::DoNotOptimize(result);
  }

#ifdef KESTRANE_BENCH_GLM
  glm::mat4 glmMatrix = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)), glm::vec3(2));
  glm::vec3 glmResult{0.0f};

  void theirs(std::size_t k) {
    glmResult = glm::vec3(glmMatrix * glm::vec4(f[3 * k], f[3 * k + 1], f[3 * k + 2], 1.0f));
    benchmark::DoNotOptimize(glmResult);
  }
#endif
};

struct SlerpKernels {
  std::vector<Quaternion> quaternions = std::vector<Quaternion>(kCount);
  Quaternion result;

  SlerpKernels() {
    const std::vector<float> f = randomFloats(kCount * 4, -2.0f, 2.0f, 4);
    for (std::size_t i = 0; i < kCount; ++i) {
      quaternions[i] = QuaternionFromAxisAngleXyz(f[4 * i], f[4 * i + 1], f[4 * i + 2], f[4 * i + 3]);
    }
#ifdef KESTRANE_BENCH_GLM
    glmQuaternions.resize(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
      glmQuaternions[i] =
          glm::angleAxis(f[4 * i + 3], glm::normalize(glm::vec3(f[4 * i], f[4 * i + 1], f[4 * i + 2])));
    }
#endif
  }

  void ours(std::size_t k) {
    result.SetSlerp(quaternions[k], quaternions[(k + 1) % kCount], 0.3f, true);
    benchmark::DoNotOptimize(result);
  }

#ifdef KESTRANE_BENCH_GLM
  std::vector<glm::quat> glmQuaternions;
  glm::quat glmResult{1.0f, 0.0f, 0.0f, 0.0f};

  void theirs(std::size_t k) {
    glmResult = glm::slerp(glmQuaternions[k], glmQuaternions[(k + 1) % kCount], 0.3f);
    benchmark::DoNotOptimize(glmResult);
  }
#endif
};

struct RayTriangleKernels {
  static constexpr unsigned kSeed = 6;
  std::vector<Ray> rays = randomRays(kSeed);
  const Vector3 a{-1, -1, 0};
  const Vector3 b{1, -1, 0};
  const Vector3 c{0, 1, 0};
  Vector2 uv;

  void ours(std::size_t k) {
    Ray& ray = rays[k];
    ray.nearest = 100.0f;  // a hit narrows the range; every call starts afresh
    const bool hit = IntersectRayTriangle(ray, a, b, c, &uv);
    benchmark::DoNotOptimize(hit);
    benchmark::DoNotOptimize(uv);
  }

#ifdef KESTRANE_BENCH_GLM
  // The same rays as origin and direction floats.
  std::vector<float> f = randomFloats(kCount * 6, -3.0f, 3.0f, kSeed);
  const glm::vec3 glmA{-1, -1, 0};
  const glm::vec3 glmB{1, -1, 0};
  const glm::vec3 glmC{0, 1, 0};
  glm::vec2 glmUv{0.0f};
  float glmT = 0.0f;

  void theirs(std::size_t k) {
    const std::size_t e = 6 * k;
    const bool hit = glm::intersectRayTriangle(glm::vec3(f[e], f[e + 1], f[e + 2]),
                                               glm::vec3(f[e + 3], f[e + 4], f[e + 5]), glmA, glmB, glmC,
                                               glmUv, glmT);
    benchmark::DoNotOptimize(hit);
    benchmark::DoNotOptimize(glmT);
  }
#endif
};

#ifdef KESTRANE_BENCH_GLM

// Nanoseconds per call of run(k) over a round of calls cycling through the inputs.
template <typename Run>
double nanosecondsPerCall(Run run) {
  constexpr std::size_t kCalls = std::size_t{1} << 14;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < kCalls; ++i) run(i % kCount);
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / static_cast<double>(kCalls);
}

// Our time over GLM's, from rounds that alternate between the two on the same
// inputs; the best round of each side counts, so that a moment of load on a
// shared machine lands on neither side alone.
template <typename Kernels>
double glmRatio(Kernels& kernels) {
  constexpr int kRounds = 31;
  double ours = std::numeric_limits<double>::infinity();
  double theirs = std::numeric_limits<double>::infinity();
  for (int round = 0; round < kRounds; ++round) {
    ours = std::min(ours, nanosecondsPerCall([&kernels](std::size_t k) { kernels.ours(k); }));
    theirs = std::min(theirs, nanosecondsPerCall([&kernels](std::size_t k) { kernels.theirs(k); }));
  }
  return ours / theirs;
}

#endif

template <typename Kernels>
void runOurs(benchmark::State& state) {
  Kernels kernels;
  std::size_t i = 0;
  for (auto _ : state) kernels.ours(i++ % kCount);
  state.SetItemsProcessed(state.iterations());
#ifdef KESTRANE_BENCH_GLM
  state.counters["x_glm"] = glmRatio(kernels);
#endif
}

void BM_Matrix4Compose(benchmark::State& state) { runOurs<ComposeKernels>(state); }
BENCHMARK(BM_Matrix4Compose);
void BM_Matrix4Product(benchmark::State& state) { runOurs<ProductKernels>(state); }
BENCHMARK(BM_Matrix4Product);
void BM_Matrix4TransformPoint(benchmark::State& state) { runOurs<TransformPointKernels>(state); }
BENCHMARK(BM_Matrix4TransformPoint);
void BM_QuaternionSlerp(benchmark::State& state) { runOurs<SlerpKernels>(state); }
BENCHMARK(BM_QuaternionSlerp);

// GLM has no box slab test to set beside it; the row reports its rate.
void BM_BoxRaySlab(benchmark::State& state) {
  const std::vector<Ray> rays = randomRays(5);
  BoundingBox box;
  box.Set(-1, -1, -1, 1, 1, 1);
  std::size_t i = 0;
  float tNear = 0;
  float tFar = 0;
  for (auto _ : state) {
    const bool hit = box.IntersectRay(rays[i++ % kCount], &tNear, &tFar, nullptr);
    benchmark::DoNotOptimize(hit);
    benchmark::DoNotOptimize(tFar);
  }
  state.counters["tests_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BoxRaySlab);

void BM_RayTriangle(benchmark::State& state) { runOurs<RayTriangleKernels>(state); }
BENCHMARK(BM_RayTriangle);

#ifdef KESTRANE_BENCH_GLM

template <typename Kernels>
void runGlm(benchmark::State& state) {
  Kernels kernels;
  std::size_t i = 0;
  for (auto _ : state) kernels.theirs(i++ % kCount);
  state.SetItemsProcessed(state.iterations());
}

void BM_GlmCompose(benchmark::State& state) { runGlm<ComposeKernels>(state); }
BENCHMARK(BM_GlmCompose);
void BM_GlmProduct(benchmark::State& state) { runGlm<ProductKernels>(state); }
BENCHMARK(BM_GlmProduct);
void BM_GlmTransformPoint(benchmark::State& state) { runGlm<TransformPointKernels>(state); }
BENCHMARK(BM_GlmTransformPoint);
void BM_GlmSlerp(benchmark::State& state) { runGlm<SlerpKernels>(state); }
BENCHMARK(BM_GlmSlerp);
void BM_GlmRayTriangle(benchmark::State& state) { runGlm<RayTriangleKernels>(state); }
BENCHMARK(BM_GlmRayTriangle);

#endif

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
