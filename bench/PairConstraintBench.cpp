// Per-frame cost of pair constraints: one update step of worlds of 10^3 and
// 10^4 objects, each held by a BasicPairConstraint with all locks at an
// offset from one moving reference, against a hand-written loop doing the
// same matrix, quaternion and scale products into the same transforms
// ("ratio" = ours / the loop, per step). "allocs/op" counts this program's
// heap allocations per step: the steady state makes none.
#include "bench/PairedTiming.h"
#include "behaviours/BasicPairConstraint.h"
#include "world/EngineClock.h"
#include "world/UpdateGraph.h"
#include "scene/GroupComponent.h"
#include "scene/MeshNode.h"
#include "scene/SettingsGroup.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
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

namespace kestrane {
namespace {

// One section whose root holds the reference and n held objects.
class HeldWorld {
 public:
  explicit HeldWorld(int n) {
    universe.Initialize();
    auto* root = static_cast<SettingsGroup*>(universe.CreateVisual(kClassSettingsGroup));
    const int source = universe.registry()->AddRoot(root);
    universe.registry()->setCurrentIndex(source);
    root->SetTransform(addTransform(source, {0.0f, 0.0f, 0.0f}));
    auto* component = static_cast<GroupComponent*>(universe.CreateResource(kClassGroupComponent));
    universe.AddResourceAt(component, source);
    root->attachComponent(component);
    reference = addObject(root, source, {0.0f, 0.0f, 0.0f});
    Rotation turn;
    turn.SetAxisAngle({0.0f, 1.0f, 0.0f}, 0.3f);
    reference->SetOrientation(turn);
    reference->SetScale({1.5f, 1.0f, 2.0f});
    for (int i = 0; i < n; ++i) {
      Transform* held = addObject(root, source, {static_cast<float>(i % 100), static_cast<float>(i / 100), 1.0f});
      TransformNode* node = universe.FindOrCreateTransformNode(held, BasicPairConstraint::kEvaluationOrder, true);
      auto* pair = static_cast<BasicPairConstraint*>(universe.CreateNode(kClassBasicPairConstraint));
      pair->SetObjects(reference, node, true);
      universe.AddNode(pair, true);
      helds.push_back(held);
      pairs.push_back(pair);
      offsets.push_back(pair->positionOffset());
      orientations.push_back(pair->orientationOffset());
      scales.push_back(pair->scaleOffset());
    }
    graph = static_cast<EngineClock*>(universe.engineClock())->updateGraph();
    graph->Evaluate();
  }
  // The constraints let go of the reference first to last, so that each
  // finds itself at the front of its list: the teardown alone would walk
  // the reference's whole list for every one.
  ~HeldWorld() {
    for (BasicPairConstraint* pair : pairs) pair->Detach();
    universe.Teardown();
  }

  // The reference moves a little, so that every constraint has work.
  void moveReference() {
    mPhase = -mPhase;
    reference->Translate({mPhase, 0.0f, 0.0f});
  }
  void step() {
    moveReference();
    graph->Evaluate();
  }
  // The same products written by hand.
  void handStep() {
    moveReference();
    const Vector3& s = reference->GetScale();
    const Rotation& r = reference->rotation();
    for (std::size_t i = 0; i < helds.size(); ++i) {
      Vector3 position;
      reference->MapPoint(offsets[i], &position);
      Rotation orientation;
      orientation.SetProduct(r, orientations[i]);
      Vector3 scale = s;
      scale.MultiplyComponents(scales[i]);
      helds[i]->SetPosition(position);
      helds[i]->SetOrientation(orientation);
      helds[i]->SetScale(scale);
    }
  }

  Universe universe{false, false};
  Transform* reference = nullptr;
  std::vector<Transform*> helds;
  std::vector<BasicPairConstraint*> pairs;
  std::vector<Vector3> offsets;
  std::vector<Rotation> orientations;
  std::vector<Vector3> scales;
  UpdateGraph* graph = nullptr;

 private:
  Transform* addTransform(int source, const Vector3& position) {
    auto* place = static_cast<Transform*>(universe.CreateAttribute(kClassTransform));
    place->SetPosition(position);
    universe.AddAttributeAt(place, source);
    return place;
  }
  Transform* addObject(SettingsGroup* root, int source, const Vector3& position) {
    Transform* place = addTransform(source, position);
    auto* mesh = static_cast<MeshNode*>(universe.CreateVisual(kClassMeshNode));
    mesh->SetTransform(place);
    universe.AddVisualAt(mesh, source);
    root->AppendChild(mesh, nullptr);
    return place;
  }

  float mPhase = 0.001f;
};

void BM_PairConstraintStep(benchmark::State& state) {
  HeldWorld world(static_cast<int>(state.range(0)));
  world.step();
  world.step();
  // Counted apart from the timed pairs, whose harness keeps a list.
  constexpr int kCountedSteps = 4;
  const std::size_t before = sAllocations;
  for (int i = 0; i < kCountedSteps; ++i) world.step();
  state.counters["allocs/op"] = static_cast<double>(sAllocations - before) / kCountedSteps;
  const bench::PairedSeconds total = bench::runInterleaved(
      state, [&] { world.step(); }, [&] { world.handStep(); }, "ratio");
  const double steps = static_cast<double>(state.iterations());
  if (steps > 0) {
    state.counters["ns/constraint"] = total.ours * 1e9 / steps / static_cast<double>(state.range(0));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PairConstraintStep)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Complexity();

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
