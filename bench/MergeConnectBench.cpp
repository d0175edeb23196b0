// MergeAndConnect of a stream of n named children (mesh nodes with their own
// transforms sharing one box) into a world of n objects (n / 2 named
// children and their transforms), half of the stream's names found in the
// world; the plain Merge of the same stream, and the connection by name
// alone (after a plain Merge). Counter: ns_per_child, the
// load time over n (equal across sizes shows the merge and the name lookup
// linear; the fitted complexity says the same).
#include "format/ObjectTable.h"
#include "scene/BoxShape.h"
#include "scene/GroupComponent.h"
#include "scene/MeshNode.h"
#include "scene/SettingsGroup.h"
#include "scene/Transform.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "core/BinaryStream.h"
#include "core/IntArray.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kestrane;

// A section of `children` mesh nodes named "Part<i * step + offset>", each
// with a transform of its own, sharing one box.
void fillSection(Universe& universe, int children, int step, int offset) {
  auto* root = static_cast<SettingsGroup*>(universe.CreateVisual(kClassSettingsGroup));
  const int source = universe.registry()->AddRoot(root);
  if (source < 0) std::abort();
  auto* place = static_cast<Transform*>(universe.CreateAttribute(kClassTransform));
  universe.AddAttributeAt(place, source);
  root->SetTransform(place);
  auto* component = static_cast<GroupComponent*>(universe.CreateResource(kClassGroupComponent));
  universe.AddResourceAt(component, source);
  root->attachComponent(component);
  auto* box = static_cast<VertexGeometry*>(universe.CreateResource(kClassBoxShape));
  universe.AddResourceAt(box, source);
  for (int i = 0; i < children; ++i) {
    const std::string name = "Part" + std::to_string(i * step + offset);
    auto* transform = static_cast<Transform*>(universe.CreateAttribute(kClassTransform));
    transform->SetPositionXyz(static_cast<float>(i), 0.0f, 0.0f);
    universe.AddAttributeAt(transform, source);
    auto* mesh = static_cast<MeshNode*>(universe.CreateVisual(kClassMeshNode));
    mesh->SetName(name.c_str());
    mesh->SetTransform(transform);
    mesh->SetGeometry(box);
    universe.AddVisualAt(mesh, source);
    root->AppendChild(mesh, nullptr);
  }
}

// The universe block of the stream side: n children named Part0, Part1, ...
const std::vector<std::uint8_t>& streamOf(int n) {
  static std::map<int, std::vector<std::uint8_t>> sBlocks;
  auto [it, added] = sBlocks.try_emplace(n);
  if (!added) return it->second;
  Universe universe(false, false);
  if (universe.Initialize() != kOk) std::abort();
  fillSection(universe, n, 1, 0);
  BinaryStreamWriter writer;
  writer.setVersion(4, 5, 0, 0);
  writer.setFormat(2);
  if (universe.objectTable()->asObjectTable()->WriteUniverseBlock(writer) != kOk) std::abort();
  it->second = writer.takeBytes();
  universe.Teardown();
  return it->second;
}

// What the benchmark times: the whole load, or the connection by name alone
// after a plain Merge.
enum class Timed { kMerge, kMergeAndConnect, kConnectOnly };

void runMerge(benchmark::State& state, Timed timed) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<std::uint8_t>& block = streamOf(n);
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto universe = std::make_unique<Universe>(false, false);
    if (universe->Initialize() != kOk) std::abort();
    // n / 2 children with n / 2 transforms; every other stream name is theirs.
    fillSection(*universe, n / 2, 2, 0);
    ObjectTable* table = universe->objectTable()->asObjectTable();
    MemoryStreamReader reader(block.data(), block.size());
    reader.setVersion(4, 5, 0, 0);
    reader.setFormat(2);
    IntArray map;
    const int children = n / 2;
    if (timed == Timed::kConnectOnly && table->LoadMerge(reader, false, false, &map) != kOk) {
      std::abort();
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (timed == Timed::kConnectOnly) {
      table->ConnectByName(children);
    } else if (table->LoadMerge(reader, false, timed == Timed::kMergeAndConnect, &map) != kOk) {
      std::abort();
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    universe->Teardown();
    universe.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
  state.counters["ns_per_child"] = seconds / static_cast<double>(state.iterations()) * 1e9 / n;
}

void BM_MergeAndConnect(benchmark::State& state) { runMerge(state, Timed::kMergeAndConnect); }
void BM_Merge(benchmark::State& state) { runMerge(state, Timed::kMerge); }
void BM_ConnectByName(benchmark::State& state) { runMerge(state, Timed::kConnectOnly); }

BENCHMARK(BM_MergeAndConnect)->RangeMultiplier(10)->Range(1000, 10000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge)->RangeMultiplier(10)->Range(1000, 10000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectByName)->RangeMultiplier(10)->Range(1000, 10000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
