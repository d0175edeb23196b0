// Per-frame cost of the mesh deformers (sine wave, bend, wave dent) on grids
// of about 10^4 and 10^5 vertices, each against a hand-written loop doing
// the same arithmetic over the same vertex records (the normals the
// deformers read are recomputed by hand there). The counter is the
// median ratio ours / bare loop; items are vertices, so the per-vertex time
// at both sizes can be compared.
#include "bench/PairedTiming.h"

#include "behaviours/BendModifier.h"
#include "behaviours/SineWaveModifier.h"
#include "behaviours/WaveModifier.h"
#include "core/BinaryStream.h"
#include "scene/MeshNode.h"
#include "scene/Shape.h"
#include "scene/Transform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace kestrane::bench {
namespace {

// Grid sides giving about 10^4 and 10^5 vertices.
constexpr int kSmall = 99;
constexpr int kLarge = 315;

struct Scene {
  Transform place;
  Shape shape;
  MeshNode node;
  std::vector<Vector3> rest;
  int n = 0;
  // The bare loops' own face and vertex normals.
  std::vector<Vector3> faceNormals;
  std::vector<Vector3> vertexNormals;
};

// What the deformers' brackets bring up to date after a position change,
// done by hand over the grid's layout: each quad's normal from its
// diagonals, each vertex's the normalised sum of its quads'.
void bareNormals(Scene& s) {
  const VertexRecord* v = s.shape.vertices();
  const int side = s.n + 1;
  std::fill(s.vertexNormals.begin(), s.vertexNormals.end(), Vector3{});
  for (int j = 0; j < s.n; ++j) {
    for (int i = 0; i < s.n; ++i) {
      const int a = j * side + i;
      const int corners[4] = {a, a + 1, a + side + 1, a + side};
      const Vector3 d1 = v[corners[2]].position().minus(v[corners[0]].position());
      const Vector3 d2 = v[corners[3]].position().minus(v[corners[1]].position());
      Vector3 f{d1.y * d2.z - d1.z * d2.y, d1.z * d2.x - d1.x * d2.z, d1.x * d2.y - d1.y * d2.x};
      f.Normalize();
      s.faceNormals[static_cast<std::size_t>(j * s.n + i)] = f;
      for (const int c : corners) s.vertexNormals[static_cast<std::size_t>(c)].Add(f);
    }
  }
  for (Vector3& normal : s.vertexNormals) normal.Normalize();
}

// An n x n grid of quads in the xy plane over -5..5, facing +z.
Scene& scene(int n) {
  static std::map<int, std::unique_ptr<Scene>> scenes;
  std::unique_ptr<Scene>& slot = scenes[n];
  if (slot) return *slot;
  slot = std::make_unique<Scene>();
  slot->n = n;
  slot->faceNormals.resize(static_cast<std::size_t>(n) * n);
  slot->vertexNormals.resize(static_cast<std::size_t>(n + 1) * (n + 1));
  Shape& shape = slot->shape;
  const int side = n + 1;
  shape.BeginChange(change::kRegenerate);
  (void)shape.InsertVertices(side * side, 0);
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      const float x = -5.0f + 10.0f * static_cast<float>(i) / static_cast<float>(n);
      const float y = -5.0f + 10.0f * static_cast<float>(j) / static_cast<float>(n);
      shape.SetVertexPosition(j * side + i, {x, y, 0.0f});
    }
  }
  (void)shape.AddQuadSlots(n * n);
  int q = 0;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const int a = j * side + i;
      shape.SetQuad(q++, a, a + 1, a + side + 1, a + side, false);
    }
  }
  shape.EndChange();
  slot->node.SetTransformAndGeometry(&slot->place, &shape);
  for (int i = 0; i < shape.vertexCount(); ++i) slot->rest.push_back(shape.vertices()[i].position());
  return *slot;
}

void restore(Scene& s) {
  VertexRecord* v = s.shape.vertices();
  for (std::size_t i = 0; i < s.rest.size(); ++i) v[i].setPosition(s.rest[i]);
}

void finish(benchmark::State& state, const Scene& s) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.rest.size()));
}

void BM_SineWave(benchmark::State& state) {
  Scene& s = scene(static_cast<int>(state.range(0)));
  SineWaveModifier sine;
  sine.SetTarget(&s.node);
  const float k = 6.2831855f / sine.wavelength();
  runInterleaved(
      state,
      [&] {
        restore(s);
        (void)sine.Evaluate();
      },
      [&] {
        restore(s);
        VertexRecord* v = s.shape.vertices();
        const int n = s.shape.vertexCount();
        bareNormals(s);
        for (int i = 0; i < n; ++i) {
          const Vector3& normal = s.vertexNormals[static_cast<std::size_t>(i)];
          const float h = std::sin(v[i].x * k) * sine.amplitude();
          v[i].x += h * normal.x;
          v[i].y += h * normal.y;
          v[i].z += h * normal.z;
        }
        benchmark::ClobberMemory();
      },
      "ours_per_bare");
  finish(state, s);
}
BENCHMARK(BM_SineWave)->Arg(kSmall)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_Bend(benchmark::State& state) {
  Scene& s = scene(static_cast<int>(state.range(0)));
  BendModifier bend;
  bend.SetGeometry(&s.shape, &s.place);
  bend.SetLength(4.0f);
  bend.SetAngle(1.0f);
  const float k = 1.0f / 4.0f;
  const float r = 4.0f;
  runInterleaved(
      state,
      [&] {
        restore(s);
        (void)bend.Evaluate();
      },
      [&] {
        restore(s);
        VertexRecord* v = s.shape.vertices();
        const int n = s.shape.vertexCount();
        const Pose& pose = bend.bendPose();
        for (int i = 0; i < n; ++i) {
          Vector3 q = v[i].position();
          pose.InverseTransformPointInPlace(&q);
          if (!(q.y > 0.0f)) continue;
          q.x -= r;
          float t = k * 4.0f;
          if (q.y < 4.0f) {
            t = q.y * k;
            q.y = 0.0f;
          } else {
            q.y -= 4.0f;
          }
          const float c = std::cos(t);
          const float sn = std::sin(t);
          Vector3 p;
          pose.TransformPoint({c * q.x + sn * q.y + r, -sn * q.x + c * q.y, q.z}, &p);
          v[i].setPosition(p);
        }
        benchmark::ClobberMemory();
      },
      "ours_per_bare");
  finish(state, s);
}
BENCHMARK(BM_Bend)->Arg(kSmall)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The dent at full phase under a ray straight down through the centre: the
// face search and the per-vertex axis distances, then the push.
void BM_WaveDent(benchmark::State& state) {
  Scene& s = scene(static_cast<int>(state.range(0)));
  WaveModifier wave;
  wave.SetTarget(&s.node);
  wave.setRay({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, -1.0f});
  // Full phase through the record's field, as a stream would give it.
  BinaryStreamWriter writer;
  writer.setVersion(4, 5, 0, 0);
  writer.setFormat(2);
  (void)wave.WriteBody(writer);
  std::vector<std::uint8_t> body = writer.bytes();
  const float one = 1.0f;
  std::memcpy(body.data() + body.size() - 7 * 4, &one, 4);
  MemoryStreamReader reader(body.data(), body.size());
  reader.setVersion(4, 5, 0, 0);
  reader.setFormat(2);
  (void)wave.ReadBody(reader);
  const float size = std::sqrt(200.0f);
  const float reach = size * wave.reach();
  const float depth = size * wave.depth();
  runInterleaved(
      state,
      [&] {
        restore(s);
        (void)wave.Evaluate();
      },
      [&] {
        restore(s);
        bareNormals(s);
        // The face centres against the ray, then the vertices against the axis.
        const int faces = s.shape.faceCount();
        float sum = 0.0f;
        for (int f = 0; f < faces; ++f) {
          const Vector3 c = s.shape.GetFaceCentre(f);
          const float front = s.faceNormals[static_cast<std::size_t>(f)].z;
          sum += front > 0.0f && std::hypot(c.x, c.y) < reach ? 1.0f : 0.0f;
        }
        benchmark::DoNotOptimize(sum);
        VertexRecord* v = s.shape.vertices();
        const int n = s.shape.vertexCount();
        for (int i = 0; i < n; ++i) {
          const float d = std::hypot(v[i].x, v[i].y);
          if (d >= reach || !(s.vertexNormals[static_cast<std::size_t>(i)].z > 0.0f)) continue;
          const float q = d / reach;
          v[i].z -= (std::cos(3.1415927f * q) + 1.0f) * 0.5f * depth;
          const float ripple = (std::sin(4.712389f * q) + 1.0f) * 0.5f * reach * 0.15f;
          if (d > 0.0f) {
            v[i].x += v[i].x / d * ripple;
            v[i].y += v[i].y / d * ripple;
          }
        }
        benchmark::ClobberMemory();
      },
      "ours_per_bare");
  finish(state, s);
}
BENCHMARK(BM_WaveDent)->Arg(kSmall)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrane::bench

BENCHMARK_MAIN();
