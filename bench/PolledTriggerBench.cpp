// The trigger manager's per-frame poll over 10^3 and 10^4 proximity
// triggers (point and two-object, half each), with the allocations of a
// steady-state frame counted; the 10^4 to 10^3 cost per frame as a ratio;
// and the poll against a hand-written distance loop over the same positions.
#include "bench/PairedTiming.h"
#include "animation/PolledTrigger.h"
#include "scene/Transform.h"
#include "world/TriggerManager.h"
#include "world/Universe.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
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

// n triggers in a universe, each watching transforms of its own; the
// transforms sit on a line so that about half the conditions hold.
class PolledSet {
 public:
  explicit PolledSet(int n) : universe(false, false) {
    (void)universe.Initialize();
    manager = universe.triggerManager()->asTriggerManager();
    manager->Start();
    for (int i = 0; i < n; ++i) {
      auto a = std::make_unique<Transform>();
      auto b = std::make_unique<Transform>();
      a->SetOwner(&universe);
      b->SetOwner(&universe);
      a->SetPositionXyz(static_cast<float>(i % 7), 0.0f, 0.0f);
      b->SetPositionXyz(0.0f, static_cast<float>(i % 5), 0.0f);
      std::unique_ptr<PolledTrigger> trigger;
      if (i % 2 == 0) {
        auto point = std::make_unique<PointProximityTrigger>();
        point->setTransform(a.get());
        point->setPoint({3.0f, 0.0f, 0.0f});
        point->setRadius(2.0f);
        trigger = std::move(point);
      } else {
        auto pair = std::make_unique<TwoObjectProximityTrigger>();
        pair->setTransforms(a.get(), b.get());
        pair->setDistance(4.0f);
        trigger = std::move(pair);
      }
      trigger->SetOwner(&universe);
      manager->RegisterTrigger(trigger.get());
      points.push_back(i % 2 == 0);
      transforms.push_back(std::move(a));
      transforms.push_back(std::move(b));
      triggers.push_back(std::move(trigger));
    }
    states.assign(triggers.size(), 0);
  }
  ~PolledSet() {
    for (auto& trigger : triggers) manager->UnregisterTrigger(trigger.get());
    triggers.clear();
    transforms.clear();
    universe.Teardown();
  }

  void poll() { manager->PollTriggers(); }

  // The same tests written by hand over the same transforms.
  void bareLoop() {
    const Vector3 point{3.0f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < triggers.size(); ++i) {
      const Vector3& a = transforms[2 * i]->GetPosition();
      const bool near = points[i] ? Distance(a, point) < 2.0f
                                  : Distance(a, transforms[2 * i + 1]->GetPosition()) < 4.0f;
      states[i] = near ? 1 : 0;
    }
    benchmark::DoNotOptimize(states.data());
  }

  Universe universe;
  TriggerManager* manager = nullptr;
  std::vector<std::unique_ptr<Transform>> transforms;
  std::vector<std::unique_ptr<PolledTrigger>> triggers;
  std::vector<bool> points;
  std::vector<unsigned char> states;
};

void BM_PollTriggers(benchmark::State& state) {
  PolledSet set(static_cast<int>(state.range(0)));
  set.poll();
  constexpr int kCountedFrames = 8;
  const std::size_t before = sAllocations;
  for (int i = 0; i < kCountedFrames; ++i) set.poll();
  state.counters["allocs/op"] = static_cast<double>(sAllocations - before) / kCountedFrames;
  double total = 0.0;
  for (auto _ : state) {
    const double seconds = bench::secondsOf([&] { set.poll(); });
    total += seconds;
    state.SetIterationTime(seconds);
  }
  const double frames = static_cast<double>(state.iterations());
  if (frames > 0) state.counters["ns/trigger"] = total * 1e9 / frames / static_cast<double>(state.range(0));
}
BENCHMARK(BM_PollTriggers)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A frame of 10^4 triggers against a frame of 10^3 (the goal: within 11x).
void BM_PollTriggersTenfold(benchmark::State& state) {
  PolledSet small(1000);
  PolledSet large(10000);
  small.poll();
  large.poll();
  bench::runInterleaved(state, [&] { large.poll(); }, [&] { small.poll(); }, "x_1e3");
}
BENCHMARK(BM_PollTriggersTenfold)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The poll against the bare distance loop (the goal: within 3x).
void BM_PollTriggersAgainstBareLoop(benchmark::State& state) {
  PolledSet set(static_cast<int>(state.range(0)));
  set.poll();
  bench::runInterleaved(state, [&] { set.poll(); }, [&] { set.bareLoop(); }, "x_bare");
}
BENCHMARK(BM_PollTriggersAgainstBareLoop)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
