// Costs of the update graph and the frame step: linking, ordering and
// evaluating 10^4 and 10^5 behaviours (each must grow about linearly), and
// the frame step of a world that has nothing to do, empty or with many idle
// behaviours registered (it must stay flat, in microseconds).
#include "world/EngineClock.h"
#include "world/Universe.h"
#include "world/UniverseMembers.h"
#include "world/UpdateGraph.h"
#include "core/LinkedObject.h"
#include "core/SceneNode.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace kestrane {
namespace {

// What a behaviour writes: one object per behaviour, as transforms are.
class BenchTarget : public LinkedObject {
 public:
  ClassCode TypeCode() const override { return 49; }
  TypedObject* Self() override { return this; }
  bool IsTrigger() const override { return false; }
  bool IsAction() const override { return false; }
  bool IsSceneNode() const override { return false; }
  bool IsSpatialNode() const override { return false; }
  bool IsAttribute() const override { return true; }
  bool IsResource() const override { return false; }
  bool IsTriggerActionGroup() const override { return false; }
  bool IsFamilyReserved() const override { return false; }
};

// Writes its own target and reads up to three targets of earlier nodes.
class BenchNode : public SceneNode {
 public:
  ClassCode TypeCode() const override { return 902; }
  TypedObject* Self() override { return this; }
  bool IsTrigger() const override { return false; }
  bool IsAction() const override { return false; }
  bool IsSceneNode() const override { return true; }
  bool IsSpatialNode() const override { return false; }
  bool IsAttribute() const override { return false; }
  bool IsResource() const override { return false; }
  bool IsTriggerActionGroup() const override { return false; }
  bool IsFamilyReserved() const override { return false; }
  bool NeedsEvaluation() const override { return everyStep; }
  int GetInputCount() const override { return static_cast<int>(inputs.size()); }
  int GetOutputCount() const override { return 1; }
  void GetInput(int index, ObjectBase** outObject, PropertyId* outId) const override {
    *outObject = inputs[static_cast<std::size_t>(index)];
    *outId = 20002000;
  }
  void GetOutput(int, ObjectBase** outObject, PropertyId* outId) const override {
    *outObject = output;
    *outId = 20002000;
  }
  ResultCode Evaluate() override {
    ++evaluations;
    return kOk;
  }

  BenchTarget* output = nullptr;
  std::vector<BenchTarget*> inputs;
  bool everyStep = true;
  int evaluations = 0;
};

// n behaviours over n targets, wired as a random acyclic graph.
struct BenchWorld {
  explicit BenchWorld(int n) : targets(static_cast<std::size_t>(n)), nodes(static_cast<std::size_t>(n)) {
    std::mt19937 random(7);
    for (int i = 0; i < n; ++i) {
      BenchNode& node = nodes[static_cast<std::size_t>(i)];
      node.output = &targets[static_cast<std::size_t>(i)];
      node.output->AddOutputDependant(&node);
      const int reads = i == 0 ? 0 : 1 + static_cast<int>(random() % 3);
      for (int k = 0; k < reads; ++k) {
        // Mostly near neighbours, as chains of constraints are.
        const int back = 1 + static_cast<int>(random() % static_cast<unsigned>(std::min(i, 64)));
        BenchTarget* input = &targets[static_cast<std::size_t>(i - back)];
        node.inputs.push_back(input);
        input->AddInputDependant(&node);
      }
    }
  }
  void addTo(UpdateGraph& graph) {
    // Added last first, so the order must really be computed.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
      graph.AddObject(&*it);
      graph.Activate(&*it);
    }
  }
  void removeFrom(UpdateGraph& graph) {
    for (BenchNode& node : nodes) {
      graph.Deactivate(&node);
      graph.RemoveObject(&node);
    }
  }

  std::vector<BenchTarget> targets;
  std::vector<BenchNode> nodes;
};

// Seconds per node (shown as e.g. "25n" for 25 ns): flat across the sizes
// when the cost grows linearly.
void setPerNode(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["time_per_node"] =
      benchmark::Counter(static_cast<double>(state.range(0)),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_UpdateGraphLinkAndRemove(benchmark::State& state) {
  BenchWorld world(static_cast<int>(state.range(0)));
  UpdateGraph graph(nullptr);
  for (auto _ : state) {
    world.addTo(graph);
    world.removeFrom(graph);
  }
  state.SetComplexityN(state.range(0));
  setPerNode(state);
}
BENCHMARK(BM_UpdateGraphLinkAndRemove)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_UpdateGraphSortNodes(benchmark::State& state) {
  BenchWorld world(static_cast<int>(state.range(0)));
  UpdateGraph graph(nullptr);
  world.addTo(graph);
  for (auto _ : state) {
    graph.SortNodes();
    benchmark::DoNotOptimize(graph.orderCount());
  }
  state.SetComplexityN(state.range(0));
  setPerNode(state);
  world.removeFrom(graph);
}
BENCHMARK(BM_UpdateGraphSortNodes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_UpdateGraphEvaluate(benchmark::State& state) {
  BenchWorld world(static_cast<int>(state.range(0)));
  UpdateGraph graph(nullptr);
  world.addTo(graph);
  graph.Evaluate();  // the order
  for (auto _ : state) graph.Evaluate();
  state.SetComplexityN(state.range(0));
  setPerNode(state);
  world.removeFrom(graph);
}
BENCHMARK(BM_UpdateGraphEvaluate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

// An input dispatcher that routes input to the triggers, so that the frame
// step takes its interactive path.
class RoutingInput : public InputDispatcherInterface {
 public:
  void Stop() override {}
  bool routesInputToTriggers() const override { return true; }
  bool externalHandlerOn() const override { return false; }
  void setCameraChanged() override {}
  void AddUpdateListener(ObjectBase*) override {}
  int RemoveUpdateListener(ObjectBase*) override { return kOk; }
  int queueUpdateNotice(ObjectBase*) override { return 0; }
};

class InteractiveFactory : public UniverseMemberFactory {
 public:
  std::unique_ptr<InputDispatcherInterface> createInputDispatcher(Universe&,
                                                                  ExternalInputHandler*) override {
    return std::make_unique<RoutingInput>();
  }
};

// One frame step of an interactive world whose clock stands and where
// nothing asks for an update; n idle behaviours are registered.
void BM_FrameStepIdle(benchmark::State& state) {
  InteractiveFactory factory;
  Universe universe(false, false);
  universe.setMemberFactory(&factory);
  universe.Initialize();
  auto* engine = static_cast<EngineClock*>(universe.engineClock());
  BenchWorld world(static_cast<int>(state.range(0)));
  for (BenchNode& node : world.nodes) {
    node.everyStep = false;
    engine->AddObject(&node, true);
  }
  engine->FrameStep(0.02f, true);  // the first evaluation after activation
  for (auto _ : state) engine->FrameStep(0.02f, true);
  for (BenchNode& node : world.nodes) engine->RemoveObject(&node);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FrameStepIdle)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
