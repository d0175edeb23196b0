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
#include <map>
#include <new>
#include <vector>

namespace {

// Measures one step each of a snap search, a collision test and a subtree-index evaluation, on
// scenes of boxes that BoxWorld puts into a universe. Each benchmark fetches its setup through
// cached, passes a step lambda to countAllocations, and then times the same lambda in the
// benchmark loop. The replaced global operator new feeds sAllocations, which is read only as a
// difference around the counted steps, so building the scene does not enter the figure.
std::size_t sAllocations = 0;

}  // namespace

// Replaces the global operator, so allocations made by engine code during a step are counted along
// with those written here. A size of 0 asks for 1 byte because malloc(0) may return null, which
// would otherwise be taken for running out of memory.
[[gnu::noinline]] void* operator new(std::size_t size) {
  ++sAllocations;
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// Goes through the scalar form, so an array allocation is counted exactly once.
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
// Memory comes from malloc above, so each form of delete has to end in free.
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
    // AddRoot yields the index that the later Add...At calls pass on, so the root has to be
    // registered before anything else is added.
    source = universe.registry()->AddRoot(root);
    universe.registry()->setCurrentIndex(source);
    auto* component = static_cast<GroupComponent*>(universe.CreateResource(kClassGroupComponent));
    universe.AddResourceAt(component, source);
    root->attachComponent(component);
    shape = universe.CreateResource(kClassBoxShape);
    universe.AddResourceAt(shape, source);
    // Built once here, because addObject points each mesh at this one shape and builds no geometry
    // of its own.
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
  // Lays boxes out in layers of 10 x 10, 3 units apart, with x starting at 3. Index 247 gives x =
  // 3 + 7 * 3 = 24, y = 4 * 3 = 12 and z = 2 * 3 = 6. Distinct indexes get distinct places.
  static Vector3 gridAt(int i) {
    return {static_cast<float>(3 + i % 10 * 3), static_cast<float>(i / 10 % 10 * 3), static_cast<float>(i / 100 * 3)};
  }
  // Needs a node that has an anchor point set, since the result is dereferenced at once.
  // Properties of an entry start at a base 100 apart per entry number, so number 3 starts at
  // kPropertyEntryBase + 300. A negative face leaves the face property unset.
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
  // One step runs uncounted, so buffers that grow on first use stay out of the figure. The rest is
  // an average: 4 allocations over the 8 counted steps would show as 0.5.
  step();
  constexpr int kCounted = 8;
  const std::size_t before = sAllocations;
  for (int i = 0; i < kCounted; ++i) step();
  state.counters["allocs/op"] = static_cast<double>(sAllocations - before) / kCounted;
}

// The library calls a benchmark function several times while it sizes the
// run: each world is built once per size and kept to the end of the
// program (a world torn down after main would wait on locks already gone).
template <typename Setup>
Setup& cached(int n) {
  // Each Setup type has its own map, so equal sizes in different benchmarks do not clash. A new
  // key starts as a null pointer, which the reference then fills in place.
  static auto* worlds = new std::map<int, Setup*>;
  Setup*& world = (*worlds)[n];
  if (world == nullptr) world = new Setup(n);
  return *world;
}

struct SnapSetup {
  // Gives the moving object two non-target entries and each candidate seven target entries, one
  // plus one per face, so n = 1000 means 7000 target entries.
  explicit SnapSetup(int n) {
    moving = world.addObject(world.root, {3.3f, 0.2f, 0.1f}, true);
    BoxWorld::addEntry(moving, false, 1, -1);
    BoxWorld::addEntry(moving, false, 12, 3);
    for (int i = 0; i < n; ++i) {
      SpatialNode* box = world.addObject(world.root, BoxWorld::gridAt(i), true);
      BoxWorld::addEntry(box, true, 1, -1);
      for (int face = 0; face < 6; ++face) BoxWorld::addEntry(box, true, 12, face);
      candidates.push_back(box);
    }
    // Comes after the last addEntry, and once per setup, so the refresh is not part of a measured
    // step.
    RefreshAnchorPoints(candidates);
    context.SetMovingObject(moving);
    context.SetCandidates(candidates);
  }
  BoxWorld world;
  SpatialNode* moving = nullptr;
  std::vector<SpatialNode*> candidates;
  SnapContext context;
};

void BM_FindBestSnap(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SnapContext& context = cached<SnapSetup>(n).context;
  // Nothing moves between calls, so each step repeats the same search.
  auto step = [&] {
    context.FindBestSnap({}, false);
    benchmark::DoNotOptimize(context.matches().size());
  };
  countAllocations(state, step);
  for (auto _ : state) step();
  // Complexity() fits the growth of time against this value.
  state.SetComplexityN(n);
}
BENCHMARK(BM_FindBestSnap)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->Complexity();

struct CollisionSetup {
  explicit CollisionSetup(int n) {
    SpatialNode* moving = world.addObject(world.root, {-5.0f, 0.0f, 0.0f}, true);
    std::vector<SpatialNode*> obstacles;
    for (int i = 0; i < n; ++i) obstacles.push_back(world.addObject(world.root, BoxWorld::gridAt(i), true));
    context.AddObject(moving);
    context.SetObstacles(obstacles);
    // Holds the starting position of the one moving object; the steps pass it together with an
    // offset.
    positions.push_back(moving->transform()->GetPosition());
  }
  BoxWorld world;
  CollisionContext context;
  std::vector<Vector3> positions;
};

void BM_Collides(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  CollisionSetup& setup = cached<CollisionSetup>(n);
  float dx = 0.0f;
  auto step = [&] {
    // The offset climbs by 0.01 and returns to 0 once past 1. It is applied to the recorded start,
    // not to the last placement, so moves do not add up.
    dx = dx > 1.0f ? 0.0f : dx + 0.01f;
    setup.context.PlaceHullsMoved(setup.positions, {dx, 0.0f, 0.0f});
    benchmark::DoNotOptimize(setup.context.Collides());
  };
  countAllocations(state, step);
  for (auto _ : state) step();
  state.SetComplexityN(n);
}
BENCHMARK(BM_Collides)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->Complexity();

struct SubtreeSetup {
  explicit SubtreeSetup(int n) {
    ShapeGroup* group = world.addGroup();
    std::vector<SpatialNode*> members;
    for (int i = 0; i < n; ++i) members.push_back(world.addObject(group, BoxWorld::gridAt(i), false));
    index = static_cast<SubtreeIndex*>(world.universe.CreateNode(kClassSubtreeIndex));
    index->SetTarget(group);
    world.universe.AddNode(index, true);
    // Takes the member in the middle of the list, index 500 for n = 1000, as the only one the
    // steps move.
    moving = members[static_cast<std::size_t>(n / 2)]->transform();
  }
  BoxWorld world;
  SubtreeIndex* index = nullptr;
  Transform* moving = nullptr;
};

void BM_SubtreeIndexStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SubtreeSetup& setup = cached<SubtreeSetup>(n);
  float x = 0.0f;
  auto step = [&] {
    // Within a run x differs from one call to the next, so each Evaluate follows a real change of
    // position.
    x = x > 1.0f ? 0.0f : x + 0.01f;
    setup.moving->SetPosition({x, 0.0f, 0.0f});
    benchmark::DoNotOptimize(setup.index->Evaluate());
  };
  countAllocations(state, step);
  for (auto _ : state) step();
  state.SetComplexityN(n);
}
BENCHMARK(BM_SubtreeIndexStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Complexity();

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
