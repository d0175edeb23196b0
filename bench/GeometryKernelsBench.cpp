// Nanoseconds per operation of the geometry kernels that sit in the inner
// loops of picking, culling and ray tracing: Matrix4 compose, product and
// point transform, quaternion slerp, the box slab test and ray-triangle.
// Where GLM is installed the same operations run beside them as "Glm".
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "core/BoundingBox.h"
#include "core/GeometryQueries.h"
#include "core/Matrix4.h"
#include "core/Quaternion.h"
#include "core/Rotation.h"
#include "core/Vector3.h"
#include "core/Ray.h"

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

void BM_Matrix4Compose(benchmark::State& state) {
  const std::vector<float> f = randomFloats(kCount * 7, -2.0f, 2.0f, 1);
  std::vector<Rotation> rotations(kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    rotations[i].SetAxisAngle({f[7 * i], f[7 * i + 1], f[7 * i + 2]}, f[7 * i + 3]);
    rotations[i].UpdateMatrix();
  }
  Matrix4 m;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t k = i++ % kCount;
    m.Compose({f[7 * k + 4], f[7 * k + 5], f[7 * k + 6]}, rotations[k], {1.5f, 2.0f, 0.5f});
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Matrix4Compose);

void BM_Matrix4Product(benchmark::State& state) {
  const std::vector<float> f = randomFloats(kCount * 16, -1.0f, 1.0f, 2);
  std::vector<Matrix4> matrices(kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    for (int e = 0; e < 16; ++e) matrices[i].m[e] = f[16 * i + e];
  }
  Matrix4 r;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t k = i++ % kCount;
    r.SetProduct(matrices[k], matrices[(k + 1) % kCount]);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Matrix4Product);

void BM_Matrix4TransformPoint(benchmark::State& state) {
  const std::vector<float> f = randomFloats(kCount * 3, -10.0f, 10.0f, 3);
  Matrix4 m;
  m.Compose({1, 2, 3}, Rotation(), {2, 2, 2});
  Vector3 p;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t k = i++ % kCount;
    p.SetTransformedPoint({f[3 * k], f[3 * k + 1], f[3 * k + 2]}, m);
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Matrix4TransformPoint);

void BM_QuaternionSlerp(benchmark::State& state) {
  const std::vector<float> f = randomFloats(kCount * 4, -2.0f, 2.0f, 4);
  std::vector<Quaternion> q(kCount);
  for (std::size_t i = 0; i < kCount; ++i) q[i] = QuaternionFromAxisAngleXyz(f[4 * i], f[4 * i + 1], f[4 * i + 2], f[4 * i + 3]);
  Quaternion r;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t k = i++ % kCount;
    r.SetSlerp(q[k], q[(k + 1) % kCount], 0.3f, true);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuaternionSlerp);

std::vector<Ray> randomRays(unsigned seed) {
  const std::vector<float> f = randomFloats(kCount * 6, -3.0f, 3.0f, seed);
  std::vector<Ray> rays(kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    rays[i].set({f[6 * i], f[6 * i + 1], f[6 * i + 2]}, {f[6 * i + 3], f[6 * i + 4], f[6 * i + 5]}, 0.0f, 100.0f);
  }
  return rays;
}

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
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BoxRaySlab);

void BM_RayTriangle(benchmark::State& state) {
  std::vector<Ray> rays = randomRays(6);
  const Vector3 a{-1, -1, 0};
  const Vector3 b{1, -1, 0};
  const Vector3 c{0, 1, 0};
  std::size_t i = 0;
  Vector2 uv;
  for (auto _ : state) {
    Ray& ray = rays[i++ % kCount];
    ray.nearest = 100.0f;
    const bool hit = IntersectRayTriangle(ray, a, b, c, &uv);
    benchmark::DoNotOptimize(hit);
    benchmark::DoNotOptimize(uv);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RayTriangle);

#ifdef KESTRANE_BENCH_GLM

void BM_GlmCompose(benchmark::State& state) {
  const std::vector<float> f = randomFloats(kCount * 7, -2.0f, 2.0f, 1);
  std::vector<glm::mat3> rotations(kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    rotations[i] = glm::mat3_cast(
        glm::angleAxis(f[7 * i + 3], glm::normalize(glm::vec3(f[7 * i], f[7 * i + 1], f[7 * i + 2]))));
  }
  glm::mat4 m;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t k = i++ % kCount;
    const glm::mat3& r = rotations[k];
    const glm::vec3 s(1.5f, 2.0f, 0.5f);
    m = glm::mat4(glm::vec4(r[0] * s.x, 0), glm::vec4(r[1] * s.y, 0), glm::vec4(r[2] * s.z, 0),
                  glm::vec4(f[7 * k + 4], f[7 * k + 5], f[7 * k + 6], 1));
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlmCompose);

void BM_GlmProduct(benchmark::State& state) {
  const std::vector<float> f = randomFloats(kCount * 16, -1.0f, 1.0f, 2);
  std::vector<glm::mat4> matrices(kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    for (int e = 0; e < 16; ++e) matrices[i][e / 4][e % 4] = f[16 * i + e];
  }
  glm::mat4 r;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t k = i++ % kCount;
    r = matrices[(k + 1) % kCount] * matrices[k];
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlmProduct);

void BM_GlmTransformPoint(benchmark::State& state) {
  const std::vector<float> f = randomFloats(kCount * 3, -10.0f, 10.0f, 3);
  const glm::mat4 m = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)), glm::vec3(2));
  glm::vec3 p;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t k = i++ % kCount;
    p = glm::vec3(m * glm::vec4(f[3 * k], f[3 * k + 1], f[3 * k + 2], 1.0f));
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlmTransformPoint);

void BM_GlmSlerp(benchmark::State& state) {
  const std::vector<float> f = randomFloats(kCount * 4, -2.0f, 2.0f, 4);
  std::vector<glm::quat> q(kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    q[i] = glm::angleAxis(f[4 * i + 3], glm::normalize(glm::vec3(f[4 * i], f[4 * i + 1], f[4 * i + 2])));
  }
  glm::quat r;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t k = i++ % kCount;
    r = glm::slerp(q[k], q[(k + 1) % kCount], 0.3f);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlmSlerp);

void BM_GlmRayTriangle(benchmark::State& state) {
  const std::vector<float> f = randomFloats(kCount * 6, -3.0f, 3.0f, 6);
  const glm::vec3 a(-1, -1, 0);
  const glm::vec3 b(1, -1, 0);
  const glm::vec3 c(0, 1, 0);
  std::size_t i = 0;
  glm::vec2 uv;
  float t = 0;
  for (auto _ : state) {
    const std::size_t k = 6 * (i++ % kCount);
    const bool hit = glm::intersectRayTriangle(glm::vec3(f[k], f[k + 1], f[k + 2]),
                                               glm::vec3(f[k + 3], f[k + 4], f[k + 5]), a, b, c, uv, t);
    benchmark::DoNotOptimize(hit);
    benchmark::DoNotOptimize(t);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlmRayTriangle);

#endif

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
