// Cost of the obstacle clearance: one movable obstacle among 10^2 and 10^3
// others in a row, against a hand-written loop over the same boxes already
// mapped into the node's frame ("ratio" = ours / the loop, per query).
// "allocs/op" counts this program's heap allocations per query after the
// first: the query makes none.
#include "bench/PairedTiming.h"
#include "behaviours/AnchorPointSet.h"
#include "behaviours/BoxOperations.h"
#include "scene/BoxShape.h"
#include "scene/GroupComponent.h"
#include "scene/MeshNode.h"
#include "scene/SettingsGroup.h"
#include "scene/Transform.h"
#include "scene/VertexGeometry.h"
#include "world/Universe.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Times ComputeObstacleClearance for one box mesh among many against a plain loop over boxes
// prepared in advance. The ObstacleWorld constructor does the preparation in order: the scene, the
// list of anchored objects, then the mapped boxes. Both queries only read that state and return
// the sum of the two x clearances, which gives the benchmark a result to keep alive. The replaced
// global operator new raises a counter, sampled around a few queries before the timed pairs start.
std::size_t sAllocations = 0;

}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
  ++sAllocations;
  // malloc(0) may return null, which would be taken for a failure below, so an empty request asks
  // for one byte.
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// Forwards to the scalar form, so an array allocation is counted once.
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace kestrane {
namespace {

// One section whose root holds the moving node and n movable obstacles on
// a grid around it.
class ObstacleWorld {
 public:
  explicit ObstacleWorld(int n) {
    universe.Initialize();
    auto* root = static_cast<SettingsGroup*>(universe.CreateVisual(kClassSettingsGroup));
    source = universe.registry()->AddRoot(root);
    universe.registry()->setCurrentIndex(source);
    auto* component = static_cast<GroupComponent*>(universe.CreateResource(kClassGroupComponent));
    universe.AddResourceAt(component, source);
    root->attachComponent(component);
    // One shape serves all the meshes. addObject reads this member and source, so both are set
    // before its first call.
    shape = universe.CreateResource(kClassBoxShape);
    universe.AddResourceAt(shape, source);
    static_cast<VertexGeometry*>(shape)->Rebuild();
    moving = addObject(root, {0.0f, 0.0f, 0.0f});
    for (int i = 0; i < n; ++i) {
      // For i = 137 the column is 7, giving x = 24, negated because i is odd; y = 3 * 3 - 15 = -6
      // and z = 3. The distance in x is at least 3, so no obstacle is placed on the moving node at
      // the origin.
      const float x = static_cast<float>(3 + i % 10 * 3);
      const float y = static_cast<float>(i / 10 % 10 * 3) - 15.0f;
      const float z = static_cast<float>(i / 100 * 3);
      addObject(root, {(i % 2 == 0 ? x : -x), y, z});
    }
    objects = universe.GetAnchoredObjects();
    // The bare loop's boxes, mapped once.
    const Matrix4& toLocal = moving->transform()->GetInverseMatrix();
    moving->GetBoundingBox(GroupComponent::kBoxWithoutNonObstacles, &own);
    for (int i = 0; i < objects->count(); ++i) {
      auto* node = objects->getAs<SpatialNode>(i);
      if (node == moving) continue;
      BoundingBox box;
      node->GetBoundingBox(GroupComponent::kBoxWithoutNonObstacles, &box);
      Matrix4 m;
      // Takes a box from its node's frame to the world and from there into the moving node's
      // frame. The result is stored once, so it holds only while no transform changes; neither
      // query moves anything.
      m.SetProduct(node->transform()->GetMatrix(), toLocal);
      BoundingBox mapped;
      TransformBox(box, m, &mapped);
      boxes.push_back(mapped);
    }
  }
  ~ObstacleWorld() { universe.Teardown(); }

  float query() {
    Vector3 minus;
    Vector3 plus;
    ComputeObstacleClearance(moving, *objects, 0.01f, &minus, &plus);
    return plus.x + minus.x;
  }
  float handQuery() const {
    float plus = kNoLimit;
    float minus = -kNoLimit;
    for (const BoundingBox& q : boxes) {
      // Only boxes that overlap the node in both y and z can block it along x. Touching does not
      // count: with own y from -1 to 1, a box from 1 to 3 is skipped.
      if (q.max.y <= own.min.y || q.min.y >= own.max.y || q.max.z <= own.min.z || q.min.z >= own.max.z) continue;
      if (q.min.x >= own.max.x) plus = std::min(plus, q.min.x);
      if (q.max.x <= own.min.x) minus = std::max(minus, q.max.x);
    }
    // With own x from -1 to 1, a nearest face at 5 on the plus side and -8 on the minus side, this
    // is 4 + 7 = 11. A side without a blocking box keeps its kNoLimit start value.
    return (plus - own.max.x) + (own.min.x - minus);
  }

  Universe universe{false, false};
  SpatialNode* moving = nullptr;
  PointerArray* objects = nullptr;
  BoundingBox own;
  std::vector<BoundingBox> boxes;

 private:
  SpatialNode* addObject(SettingsGroup* root, const Vector3& position) {
    auto* place = static_cast<Transform*>(universe.CreateAttribute(kClassTransform));
    place->SetPosition(position);
    universe.AddAttributeAt(place, source);
    auto* mesh = static_cast<MeshNode*>(universe.CreateVisual(kClassMeshNode));
    mesh->SetTransform(place);
    mesh->SetGeometry(static_cast<VertexGeometry*>(shape));
    universe.AddVisualAt(mesh, source);
    root->AppendChild(mesh, nullptr);
    // The moving node is also made here and gets the same mark, so the constructor's loop has to
    // skip it when collecting boxes.
    mesh->SetMovableObject(true);
    return mesh;
  }

  int source = 0;
  ObjectBase* shape = nullptr;
};

void BM_ObstacleClearance(benchmark::State& state) {
  ObstacleWorld world(static_cast<int>(state.range(0)));
  // Run once before counting, so that allocations made only by the first query stay out of the
  // figure.
  benchmark::DoNotOptimize(world.query());
  constexpr int kCounted = 8;
  const std::size_t before = sAllocations;
  for (int i = 0; i < kCounted; ++i) benchmark::DoNotOptimize(world.query());
  // The average over the eight queries, taken before runInterleaved so that the harness's own
  // allocations are not included.
  state.counters["allocs/op"] = static_cast<double>(sAllocations - before) / kCounted;
  bench::runInterleaved(
      state, [&] { benchmark::DoNotOptimize(world.query()); },
      [&] { benchmark::DoNotOptimize(world.handQuery()); }, "ratio");
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ObstacleClearance)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Complexity();

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
