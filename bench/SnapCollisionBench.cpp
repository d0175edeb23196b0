// Cost of the placement searches of a drag step: FindBestSnap among 10^2
// and 10^3 candidate boxes (8 corners and 6 faces each), Collides against
// 10^2 and 10^3 obstacles, and a subtree-index step with one member moving
// in groups of 10^3 and 10^4. "allocs/op" counts this program's heap
// allocations per step after the first: the steps make none.
#include "behaviours/AnchorPointSet.h"
#include "behaviours/CollisionContext.h"
#include "behaviours/SnapContext.h"
#include "behaviours/SubtreeIndex.h"
#include "scene/BoxShape.h"
#include "scene/GroupComponent.h"
#include "scene/MeshNode.h"
#include "scene/SettingsGroup.h"
#include "scene/ShapeGroup.h"
#include "scene/Transform.h"
#include "scene/VertexGeometry.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"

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

class BoxWorld {
 public:
  BoxWorld() {
    universe.Initialize();
    root = static_cast<SettingsGroup*>(universe.CreateVisual(kClassSettingsGroup));
    source = universe.registry()->AddRoot(root);
    universe.registry()->setCurrentIndex(source);
    auto* component = static_cast<GroupComponent*>(universe.CreateResource(kClassGroupComponent));
    universe.AddResourceAt(component, source);
    root->attachComponent(component);
    shape = universe.CreateResource(kClassBoxShape);
    universe.AddResourceAt(shape, source);
    static_cast<VertexGeometry*>(shape)->Rebuild();
  }
  ~BoxWorld() { universe.Teardown(); }

  SpatialNode* addObject(ShapeGroup* group, const Vector3& position, bool movable) {
    auto* place = static_cast<Transform*>(universe.CreateAttribute(kClassTransform));
    place->SetPosition(position);
    universe.AddAttributeAt(place, source);
    auto* mesh = static_cast<MeshNode*>(universe.CreateVisual(kClassMeshNode));
    mesh->SetTransform(place);
    mesh->SetGeometry(static_cast<VertexGeometry*>(shape));
    universe.AddVisualAt(mesh, source);
    group->AppendChild(mesh, nullptr);
    if (movable) mesh->SetMovableObject(true);
    return mesh;
  }
  ShapeGroup* addGroup() {
    auto* place = static_cast<Transform*>(universe.CreateAttribute(kClassTransform));
    universe.AddAttributeAt(place, source);
    auto* component = static_cast<GroupComponent*>(universe.CreateResource(kClassGroupComponent));
    universe.AddResourceAt(component, source);
    auto* group = static_cast<ShapeGroup*>(universe.CreateVisual(kClassShapeGroup));
    group->SetTransform(place);
    group->attachComponent(component);
    universe.AddVisualAt(group, source);
    root->AppendChild(group, nullptr);
    return group;
  }
  static Vector3 gridAt(int i) {
    return {static_cast<float>(3 + i % 10 * 3), static_cast<float>(i / 10 % 10 * 3), static_cast<float>(i / 100 * 3)};
  }
  static void addEntry(SpatialNode* node, bool target, int nature, int face) {
    AnchorPointSet& set = *AnchorPointSetOf(node);
    int index = -1;
    set.AddSnapEntry(target, &index);
    const PropertyId base = kPropertyEntryBase + 100 * set.numberOf(index);
    set.SetInt(base + 1, 0, nature);
    if (face >= 0) set.SetInt(base + 2, 0, face);
  }

  Universe universe{false, false};
  SettingsGroup* root = nullptr;
  int source = 0;
  ObjectBase* shape = nullptr;
};

template <typename Step>
void countAllocations(benchmark::State& state, Step step) {
  step();
  constexpr int kCounted = 8;
  const std::size_t before = sAllocations;
  for (int i = 0; i < kCounted; ++i) step();
  state.counters["allocs/op"] = static_cast<double>(sAllocations - before) / kCounted;
}

void BM_FindBestSnap(benchmark::State& state) {
  BoxWorld world;
  const int n = static_cast<int>(state.range(0));
  SpatialNode* moving = world.addObject(world.root, {3.3f, 0.2f, 0.1f}, true);
  BoxWorld::addEntry(moving, false, 1, -1);
  BoxWorld::addEntry(moving, false, 12, 3);
  std::vector<SpatialNode*> candidates;
  for (int i = 0; i < n; ++i) {
    SpatialNode* box = world.addObject(world.root, BoxWorld::gridAt(i), true);
    BoxWorld::addEntry(box, true, 1, -1);
    for (int face = 0; face < 6; ++face) BoxWorld::addEntry(box, true, 12, face);
    candidates.push_back(box);
  }
  RefreshAnchorPoints(candidates);
  SnapContext context;
  context.SetMovingObject(moving);
  context.SetCandidates(candidates);
  auto step = [&] {
    context.FindBestSnap({}, false);
    benchmark::DoNotOptimize(context.matches().size());
  };
  countAllocations(state, step);
  for (auto _ : state) step();
  state.SetComplexityN(n);
}
BENCHMARK(BM_FindBestSnap)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->Complexity();

void BM_Collides(benchmark::State& state) {
  BoxWorld world;
  const int n = static_cast<int>(state.range(0));
  SpatialNode* moving = world.addObject(world.root, {-5.0f, 0.0f, 0.0f}, true);
  std::vector<SpatialNode*> obstacles;
  for (int i = 0; i < n; ++i) obstacles.push_back(world.addObject(world.root, BoxWorld::gridAt(i), true));
  CollisionContext context;
  context.AddObject(moving);
  context.SetObstacles(obstacles);
  const std::vector<Vector3> positions{moving->transform()->GetPosition()};
  float dx = 0.0f;
  auto step = [&] {
    dx = dx > 1.0f ? 0.0f : dx + 0.01f;
    context.PlaceHullsMoved(positions, {dx, 0.0f, 0.0f});
    benchmark::DoNotOptimize(context.Collides());
  };
  countAllocations(state, step);
  for (auto _ : state) step();
  state.SetComplexityN(n);
}
BENCHMARK(BM_Collides)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->Complexity();

void BM_SubtreeIndexStep(benchmark::State& state) {
  BoxWorld world;
  const int n = static_cast<int>(state.range(0));
  ShapeGroup* group = world.addGroup();
  std::vector<SpatialNode*> members;
  for (int i = 0; i < n; ++i) members.push_back(world.addObject(group, BoxWorld::gridAt(i), false));
  auto* index = static_cast<SubtreeIndex*>(world.universe.CreateNode(kClassSubtreeIndex));
  index->SetTarget(group);
  world.universe.AddNode(index, true);
  Transform* moving = members[static_cast<std::size_t>(n / 2)]->transform();
  float x = 0.0f;
  auto step = [&] {
    x = x > 1.0f ? 0.0f : x + 0.01f;
    moving->SetPosition({x, 0.0f, 0.0f});
    benchmark::DoNotOptimize(index->Evaluate());
  };
  countAllocations(state, step);
  for (auto _ : state) step();
  state.SetComplexityN(n);
}
BENCHMARK(BM_SubtreeIndexStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Complexity();

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
