// Loading generated worlds of 10^3, 10^4 and 10^5 objects: the universe
// block read by the object table in Replace mode (sections, references,
// registration), the whole packed stream through the sink and the block
// loader, and the bare inflate of the same block. Counters: ns_per_object
// (equal across sizes shows the load linear; the fitted complexity says the
// same) and x_inflate, the median over interleaved rounds of the
// packed-stream load time over the bare inflate of the block.
#include "bench/PairedTiming.h"
#include "format/WorldBlockLoader.h"
#include "format/ObjectTable.h"
#include "format/StreamExporter.h"
#include "format/StreamSink.h"
#include "host/PlayerHost.h"
#include "scene/GroupComponent.h"
#include "scene/SettingsGroup.h"
#include "scene/ShapeGroup.h"
#include "scene/Transform.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"
#include "core/BinaryStream.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace kestrane;

// A bare host for the packed-stream benchmark: it hands out the universe it was built with, and
// its playback calls do nothing. CreateUniverse can be empty because the benchmark initialises the
// universe before it builds the host.
class WorldHost final : public PlayerHost {
 public:
  explicit WorldHost(Universe* universe) : mUniverse(universe) {}
  void Restart() override {}
  ResultCode Start() override { return kOk; }
  void StartClock() override {}
  void EnableInteraction() override {}
  void ResumeInteraction() override {}
  void OnDownloadProgress(DownloadRequest*, float) override {}
  Universe* GetUniverse() override { return mUniverse; }
  void CreateUniverse() override {}
  void StopPlayer() override {}

 private:
  // Not owned; the benchmark's unique_ptr destroys it, so the host must not be asked for it after
  // that reset.
  Universe* mUniverse;
};

// A world of about `objects` objects: per four, a transform, a group
// component, a shape group under the root using both, and a node.
struct World {
  std::vector<std::uint8_t> block;   // the universe block
  std::vector<std::uint8_t> packed;  // the packed stream file
  // The bytes of block after zlib at level 9, trimmed to their real length; inflateOnce expands
  // them again.
  std::vector<std::uint8_t> deflated;
  // The count really built, which can differ from the count asked for; the per-object figures
  // divide by this one.
  int objects = 0;
};

// Builds the world for a size on the first request and returns the stored one later, so the three
// benchmarks measure the same bytes. The references stay valid because a std::map does not move
// its elements when others are added.
const World& worldOf(int objects) {
  static std::map<int, World> sWorlds;
  auto [it, added] = sWorlds.try_emplace(objects);
  World& w = it->second;
  if (!added) return w;
  Universe universe(false, false);
  if (universe.Initialize() != kOk) std::abort();
  auto* root = static_cast<SettingsGroup*>(universe.CreateVisual(kClassSettingsGroup));
  const int source = universe.registry()->AddRoot(root);
  // Both helpers register the new object under the root's source before returning it, so the
  // callers only have to link it to its group.
  const auto addTransform = [&] {
    ObjectBase* transform = universe.CreateAttribute(kClassTransform);
    universe.AddAttributeAt(transform, source);
    return static_cast<Transform*>(transform);
  };
  const auto addComponent = [&] {
    ObjectBase* component = universe.CreateResource(kClassGroupComponent);
    universe.AddResourceAt(component, source);
    return static_cast<GroupComponent*>(component);
  };
  root->SetTransform(addTransform());
  root->attachComponent(addComponent());
  for (int i = 0; i < objects / 4; ++i) {
    auto* group = static_cast<ShapeGroup*>(universe.CreateVisual(kClassShapeGroup));
    group->SetName("Group");
    group->SetTransform(addTransform());
    group->attachComponent(addComponent());
    universe.AddVisualAt(group, source);
    root->AppendChild(group, nullptr);
    ObjectBase* node = universe.CreateNode(kClassRootClockNode);
    // The last argument alternates, false for even i and true for odd i, so both settings occur in
    // equal or nearly equal number.
    universe.AddNodeAt(node, source, (i & 1) != 0);
  }
  // Integer division matches the loop count: 1000 gives 250 rounds and 2 + 4 * 250 = 1002 objects,
  // and 1003 gives 1002 as well.
  w.objects = 2 + 4 * (objects / 4);

  BinaryStreamWriter writer;
  // BM_LoadUniverseBlock sets the same version and format on its reader by hand; change them in
  // both places or the block is read under other settings than it was written with.
  writer.setVersion(4, 5, 0, 0);
  writer.setFormat(2);
  if (universe.objectTable()->asObjectTable()->WriteUniverseBlock(writer) != kOk) std::abort();
  w.block = writer.takeBytes();

  StreamExporter exporter(&universe);
  BinaryStreamWriter unpacked;
  if (exporter.WriteFile(unpacked, true, 0, 0) != kOk) std::abort();
  // Must stay alive until PackFile is done, since the reader works on these bytes without copying
  // them.
  const std::vector<std::uint8_t> file = unpacked.takeBytes();
  MemoryStreamReader reader(file.data(), file.size());
  BinaryStreamWriter packed;
  if (exporter.PackFile(reader, packed, true) != kOk) std::abort();
  w.packed = packed.takeBytes();

  // compressBound gives the worst-case length. compress2 takes size as the capacity and overwrites
  // it with the length used, which the second resize then trims to.
  uLongf size = compressBound(static_cast<uLong>(w.block.size()));
  w.deflated.resize(size);
  if (compress2(w.deflated.data(), &size, w.block.data(), w.block.size(), 9) != Z_OK) std::abort();
  w.deflated.resize(size);
  universe.Teardown();
  return w;
}

// Times one expansion of the block. The output buffer is allocated before the clock starts and is
// not zeroed, so the allocation call stays out of the figure.
double inflateOnce(const World& w) {
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[w.block.size()]);
  const auto start = std::chrono::steady_clock::now();
  // In and out: the capacity of the buffer going in, the expanded length coming back.
  uLongf length = w.block.size();
  if (uncompress(out.get(), &length, w.deflated.data(), w.deflated.size()) != Z_OK) std::abort();
  benchmark::DoNotOptimize(out.get());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Turns the summed seconds into the counters. For example, 0.02 s over 10 iterations is 0.002 s
// each, and with 1002 objects that makes about 1996 ns per object.
void report(benchmark::State& state, const World& w, double seconds, std::size_t bytes) {
  const double perIteration = seconds / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetComplexityN(w.objects);
  state.counters["ns_per_object"] = perIteration * 1e9 / w.objects;
}

void BM_LoadUniverseBlock(benchmark::State& state) {
  const World& w = worldOf(static_cast<int>(state.range(0)));
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration loads into a new universe, so no objects from the round before add to the
    // work.
    auto universe = std::make_unique<Universe>(false, false);
    if (universe->Initialize() != kOk) std::abort();
    ObjectTable* table = universe->objectTable()->asObjectTable();
    MemoryStreamReader reader(w.block.data(), w.block.size());
    reader.setVersion(4, 5, 0, 0);
    reader.setFormat(2);
    state.ResumeTiming();
    // A clock of its own, next to the framework's, feeds ns_per_object and leaves out the setup
    // and the cost of pausing.
    const auto start = std::chrono::steady_clock::now();
    if (table->LoadReplace(reader) != kOk) std::abort();
    // Clearing lies inside the timed span, so the figure covers loading the objects and letting
    // them go again.
    table->Clear();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    universe.reset();
    state.ResumeTiming();
  }
  report(state, w, seconds, w.block.size());
}

// Each round sets up a fresh world (untimed), then times the load and one
// bare inflate in turns of which goes first; the reported time is the load's.
void BM_LoadPackedStream(benchmark::State& state) {
  const World& w = worldOf(static_cast<int>(state.range(0)));
  double seconds = 0;
  std::vector<double> ratios;
  bool inflateFirst = true;
  for (auto _ : state) {
    state.PauseTiming();
    auto universe = std::make_unique<Universe>(false, false);
    if (universe->Initialize() != kOk) std::abort();
    WorldHost host(universe.get());
    WorldBlockLoader loader;
    PlayerStreamSink sink(&loader);
    sink.Attach(&host, nullptr);
    state.ResumeTiming();
    // Exactly one of the two inflateOnce calls runs in a round. The flag flips afterwards, so
    // neither side always profits from caches the other has warmed.
    double inflate = inflateFirst ? inflateOnce(w) : 0.0;
    const double load = bench::secondsOf([&] {
      std::size_t consumed = 0;
      if (sink.ProcessData(w.packed.size(), w.packed.data(), &consumed) != kOk) std::abort();
    });
    if (!inflateFirst) inflate = inflateOnce(w);
    inflateFirst = !inflateFirst;
    seconds += load;
    // The ratio is taken within the round, where both times were measured close together, so a
    // slow drift of the machine's speed largely cancels out.
    ratios.push_back(load / inflate);
    state.SetIterationTime(load);
    state.PauseTiming();
    // Reset comes before the universe is destroyed, because the sink's host still points at it.
    sink.Reset();
    universe.reset();
    state.ResumeTiming();
  }
  // Throughput is counted in bytes of the unpacked universe block, as in the other two benchmarks;
  // the packed size has its own counter.
  report(state, w, seconds, w.block.size());
  state.counters["packed_bytes"] = static_cast<double>(w.packed.size());
  state.counters["x_inflate"] = bench::medianOf(std::move(ratios));
}

void BM_InflateBlock(benchmark::State& state) {
  const World& w = worldOf(static_cast<int>(state.range(0)));
  double seconds = 0;
  for (auto _ : state) seconds += inflateOnce(w);
  report(state, w, seconds, w.block.size());
}

BENCHMARK(BM_LoadUniverseBlock)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
// Manual time makes the framework use the value given to SetIterationTime; without it the inflate
// run in the same round would count as load time.
BENCHMARK(BM_LoadPackedStream)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_InflateBlock)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
