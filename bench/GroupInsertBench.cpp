// Costs of building shape groups at run time: inserting 10^3 and 10^4
// children into one group and into the bottom group of a chain ten deep
// (every insert keeps the vertex tables of all the groups above in step),
// and handing a flag to 10^4 and 10^5 members. Each must grow about
// linearly with the count.
#include "scene/BoxShape.h"
#include "scene/GroupComponent.h"
#include "scene/MeshNode.h"
#include "scene/ShapeGroup.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace kestrane {
namespace {

// A mesh node with a box of its own: eight vertices in every group's count.
struct BoxMesh {
  BoxMesh() {
    box.Refresh();
    mesh.SetGeometry(&box);
  }
  ~BoxMesh() { mesh.Detach(); }
  BoxShape box;
  MeshNode mesh;
};

struct CountedGroup {
  CountedGroup() { group.attachComponent(&component); }
  GroupComponent component;
  ShapeGroup group;
};

std::vector<std::unique_ptr<BoxMesh>> makeMeshes(std::int64_t n) {
  std::vector<std::unique_ptr<BoxMesh>> meshes;
  for (std::int64_t i = 0; i < n; ++i) meshes.push_back(std::make_unique<BoxMesh>());
  return meshes;
}

void insertAll(ShapeGroup& group, const std::vector<std::unique_ptr<BoxMesh>>& meshes) {
  for (const auto& meshed : meshes) benchmark::DoNotOptimize(group.AppendChild(&meshed->mesh, nullptr));
}

void BM_InsertIntoOneGroup(benchmark::State& state) {
  const auto meshes = makeMeshes(state.range(0));
  for (auto _ : state) {
    auto group = std::make_unique<CountedGroup>();
    insertAll(group->group, meshes);
    benchmark::DoNotOptimize(group->component.GetVertexTotal());
    state.PauseTiming();
    group.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_InsertIntoOneGroup)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN);

void BM_InsertIntoChainTenDeep(benchmark::State& state) {
  constexpr int kDepth = 10;
  const auto meshes = makeMeshes(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<CountedGroup>> chain;
    for (int i = 0; i < kDepth; ++i) chain.push_back(std::make_unique<CountedGroup>());
    for (int i = kDepth - 1; i > 0; --i) chain[i]->group.AppendChild(&chain[i - 1]->group, nullptr);
    state.ResumeTiming();
    insertAll(chain[0]->group, meshes);
    benchmark::DoNotOptimize(chain[kDepth - 1]->component.GetVertexTotal());
    state.PauseTiming();
    for (auto it = chain.begin(); it != chain.end(); ++it) it->reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_InsertIntoChainTenDeep)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN);

// A leaf without geometry: flags only.
class BenchLeaf : public GroupNode {
 public:
  ClassCode TypeCode() const override { return 903; }
  TypedObject* Self() override { return this; }
  const BoundingBox* GetLocalBoundingBox() override { return nullptr; }
};

void BM_FlagPropagation(benchmark::State& state) {
  // A hundred sub-groups under the root, the leaves spread over them.
  constexpr int kGroups = 100;
  const std::int64_t n = state.range(0);
  ShapeGroup root;
  std::vector<std::unique_ptr<ShapeGroup>> groups;
  std::vector<std::unique_ptr<BenchLeaf>> leaves;
  for (int g = 0; g < kGroups; ++g) {
    groups.push_back(std::make_unique<ShapeGroup>());
    root.AppendChild(groups.back().get(), nullptr);
  }
  for (std::int64_t i = 0; i < n; ++i) {
    leaves.push_back(std::make_unique<BenchLeaf>());
    groups[static_cast<std::size_t>(i % kGroups)]->AppendChild(leaves.back().get(), nullptr);
  }
  bool on = false;
  for (auto _ : state) {
    root.SetBool(kPropertyVisible, 0, on);
    on = !on;
    benchmark::DoNotOptimize(leaves.back()->nodeFlags());
  }
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
  // The groups let go of their members first, each in one sweep.
  groups.clear();
  leaves.clear();
}
BENCHMARK(BM_FlagPropagation)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
