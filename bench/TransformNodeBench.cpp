// One evaluation step of the nodes that drive transforms, at 10^3 and 10^4
// of each: every transform node receives two position and two orientation
// contributions and applies their blend; every movable-object node takes one
// Euler step against the root clock (with its world-frame matrices). The
// step is set against a bare loop that does the same blend and the same
// integration on plain arrays and writes the transforms directly ("ratio", ours / bare, to stay within 1.3).
// "ns/node" must stay within 1.2 x between the sizes, and "allocs/step",
// counted by this program's own operator new, at 0.
#include "bench/PairedTiming.h"
#include "core/Matrix3.h"
#include "core/Quaternion.h"
#include "core/Rotation.h"
#include "scene/MeshNode.h"
#include "scene/MovableObjectNode.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

std::size_t sAllocations = 0;

}  // namespace

// Kept out of line, so that the compiler pairs new and delete expressions
// with these functions rather than with the malloc and free inside them.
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

namespace kestrane {
namespace {

constexpr float kStep = 0.01f;

Rotation aboutY(float angle) {
  Rotation rotation;
  rotation.SetAxisAngle({0.0f, 1.0f, 0.0f}, angle);
  return rotation;
}

// n transform nodes on their own transforms and n movable objects (mesh
// nodes on their own transforms) with their movable-object nodes, none of
// them in the update graph, so that only the nodes' own work is timed.
struct DriveWorld {
  explicit DriveWorld(int n) : count(n) {
    (void)universe.Initialize();
    clock = universe.GetRootClock();
    clock->setRunning(true);
    for (int i = 0; i < n; ++i) {
      auto* driven = static_cast<Transform*>(universe.CreateAttribute(kClassTransform));
      auto* node = static_cast<TransformNode*>(universe.CreateNode(kClassTransformNode));
      node->Attach(driven, 2000);
      node->captureSnapshotIfNone();
      drivenTransforms.push_back(driven);
      transformNodes.push_back(node);

      auto* moved = static_cast<Transform*>(universe.CreateAttribute(kClassTransform));
      auto* object = static_cast<MeshNode*>(universe.CreateVisual(kClassMeshNode));
      object->SetTransform(moved);
      auto* motion = static_cast<MovableObjectNode*>(universe.CreateNode(kClassMovableObjectNode));
      motion->Attach(object);
      motion->setConstantAcceleration({0.0f, -10.0f, 0.0f});
      motion->OnActivated();
      movedTransforms.push_back(moved);
      objects.push_back(object);
      movableNodes.push_back(motion);

      bare.push_back({});
    }
  }
  ~DriveWorld() {
    for (std::size_t i = 0; i < transformNodes.size(); ++i) {
      delete transformNodes[i];
      delete movableNodes[i];
      objects[i]->SetTransform(nullptr);
      delete objects[i];
      delete drivenTransforms[i];
      delete movedTransforms[i];
    }
    universe.Teardown();
  }
  DriveWorld(const DriveWorld&) = delete;
  DriveWorld& operator=(const DriveWorld&) = delete;

  void advance() {
    ++steps;
    clock->SetTime(static_cast<float>(steps % 50) * kStep);
    if (steps % 50 == 0) {
      // The clock wraps back: one skipped step, as a looping clock gives.
      clock->SetTime(0.0f);
    }
    const float s = static_cast<float>(steps % 100);
    a = {s, 0.0f, 0.0f};
    b = {s + 1.0f, 0.0f, 0.0f};
    ra = aboutY(0.01f * s);
    rb = aboutY(0.01f * s + 0.1f);
  }

  // The player's step.
  void step() {
    advance();
    for (TransformNode* node : transformNodes) {
      node->AddPosition(a, 1.0f);
      node->AddPosition(b, 3.0f);
      node->AddOrientation(ra, 1.0f);
      node->AddOrientation(rb, 1.0f);
      (void)node->Evaluate();
    }
    for (MovableObjectNode* node : movableNodes) (void)node->Evaluate();
  }

  // The same blend and integration by hand.
  void bareStep() {
    advance();
    const float t = clock->value();
    const Vector3 acceleration(0.0f, -10.0f, 0.0f);
    for (std::size_t i = 0; i < drivenTransforms.size(); ++i) {
      Vector3 position = a;
      position.Add(b.minus(a).times(3.0f / 4.0f));
      Quaternion q;
      q.SetSlerp(ra.quaternion(), rb.quaternion(), 0.5f, true);
      Rotation orientation;
      orientation.SetQuaternion(q);
      drivenTransforms[i]->SetPosition(position);
      drivenTransforms[i]->SetOrientation(orientation);
    }
    for (std::size_t i = 0; i < movedTransforms.size(); ++i) {
      Motion& m = bare[i];
      const float dt = t - m.last;
      if (dt > 0.0f && dt < 1.0f) {
        const Matrix3& r = movedTransforms[i]->rotation().matrix();
        Matrix3 rt;
        rt.SetTranspose(r);
        for (int k = 0; k < 2; ++k) {
          m.world[k] = r;
          m.world[k].PostMultiply(m.body[k]);
          m.world[k].PostMultiply(rt);
        }
        movedTransforms[i]->SetPosition(movedTransforms[i]->GetPosition().plus(m.velocity.times(dt)));
        m.velocity = m.velocity.plus(acceleration.times(dt));
      }
      m.last = t;
    }
  }

  struct Motion {
    Vector3 velocity;
    float last = 0.0f;
    Matrix3 body[2];
    Matrix3 world[2];
  };

  int count;
  Universe universe{false, false};
  RootClockNode* clock = nullptr;
  std::vector<Transform*> drivenTransforms;
  std::vector<TransformNode*> transformNodes;
  std::vector<Transform*> movedTransforms;
  std::vector<MeshNode*> objects;
  std::vector<MovableObjectNode*> movableNodes;
  std::vector<Motion> bare;
  int steps = 0;
  Vector3 a;
  Vector3 b;
  Rotation ra;
  Rotation rb;
};

void BM_DriveStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DriveWorld world(n);
  world.step();  // the snapshots and records settle
  // Counted apart from the timing, whose bookkeeping allocates.
  constexpr int kCountedSteps = 20;
  const std::size_t before = sAllocations;
  for (int i = 0; i < kCountedSteps; ++i) world.step();
  const std::size_t allocations = sAllocations - before;
  const bench::PairedSeconds total =
      bench::runInterleaved(state, [&] { world.step(); }, [&] { world.bareStep(); }, "ratio");
  const auto steps = static_cast<double>(state.iterations());
  state.counters["allocs/step"] = static_cast<double>(allocations) / kCountedSteps;
  state.counters["ns/node"] = total.ours * 1e9 / steps / (2.0 * n);
}
BENCHMARK(BM_DriveStep)->Arg(1000)->Arg(10000)->UseManualTime();

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
