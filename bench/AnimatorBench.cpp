// Animator frame steps at 10^3 and 10^4 animated properties (float, Vector3
// and rotation mixed), with the allocations of a steady-state step counted,
// and the key search of a long track against std::upper_bound over the bare
// key times, for random seeks and for sequential play.
#include "bench/PairedTiming.h"
#include "animation/PropertyAnimator.h"
#include "animation/TransformAnimator.h"
#include "animation/TypedTrack.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "world/RootClockNode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

namespace {

// A plain counter without locking, so the figures hold only while a single thread allocates.
std::size_t sAllocations = 0;

}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
  ++sAllocations;
  // A request for 0 bytes must still give a usable pointer, while malloc(0) may answer null, so 1
  // byte is asked for.
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// Passes through the single form, so an array allocation is counted exactly once.
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
// The memory comes from malloc, so every replaced form of delete has to hand it to free.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace kestrane {
namespace {

// n animators without a universe, each over a 16-key track of its own kind,
// writing a transform's float, a transform node's position channel or its
// orientation channel.
class AnimatedSet {
 public:
  explicit AnimatedSet(int n) {
    // The float track gets its key 0 here and the loop adds keys 1 to 15, so it ends with 16 keys
    // like the other two.
    floats.AppendKey(0.0f);
    for (int k = 0; k < 16; ++k) {
      if (k > 0) floats.AppendKey(static_cast<float>(k));
      static_cast<FloatKey*>(floats.keyAt(k))->value = static_cast<float>(k % 3);
      static_cast<Vector3Key*>(vectors.AppendKey(static_cast<float>(k)))->value = {float(k), 1.0f, 2.0f};
      static_cast<RotationKey*>(rotations.AppendKey(static_cast<float>(k)))->value->SetEulerAngles(0.1f * k, 0, 0);
    }
    floats.UpdateAll();
    vectors.UpdateAll();
    rotations.UpdateAll();
    for (int i = 0; i < n; ++i) {
      auto transform = std::make_unique<Transform>();
      auto node = std::make_unique<TransformNode>();
      node->Attach(transform.get(), 2000);
      std::unique_ptr<Animator> animator;
      // The kinds take turns: 1000 animators make 334 float, 333 position and 333 orientation
      // ones.
      if (i % 3 == 0) {
        auto a = std::make_unique<FloatPropertyAnimator>();
        a->SetTrackAndTarget(&floats, transform.get(), kPropertyTransformPositionX);
        animator = std::move(a);
      } else if (i % 3 == 1) {
        auto a = std::make_unique<PositionAnimator>();
        a->SetTrackAndTarget(&vectors, node.get());
        animator = std::move(a);
      } else {
        auto a = std::make_unique<OrientationAnimator>();
        a->SetTrackAndTarget(&rotations, node.get());
        animator = std::move(a);
      }
      animator->SetClock(&clock, kPropertyClockValue);
      animator->SetBool(kPropertyAnimatorLoop, 0, true);
      // Offsets from 0 to 0.96 spread the animators over the track, so that they do not all read
      // it at the same time. The pattern repeats after 97.
      animator->SetOffset(0.01f * static_cast<float>(i % 97));
      animators.push_back(std::move(animator));
      nodes.push_back(std::move(node));
      transforms.push_back(std::move(transform));
    }
  }
  // Animators go before the nodes and transforms they were given as targets, and nodes before
  // their transforms.
  ~AnimatedSet() {
    animators.clear();
    nodes.clear();
  }

  // One frame: the clock moves on, every animator evaluates, every node applies.
  void step() {
    time += 1.0f / 60.0f;
    clock.SetTime(time);
    for (auto& animator : animators) animator->Evaluate();
    for (auto& node : nodes) node->Evaluate();
  }

  // Declared first and so destroyed last: the clock and the tracks are shared by raw pointer and
  // must outlive the animators.
  RootClockNode clock;
  FloatTrack floats;
  Vector3Track vectors;
  RotationTrack rotations;
  std::vector<std::unique_ptr<Transform>> transforms;
  std::vector<std::unique_ptr<TransformNode>> nodes;
  std::vector<std::unique_ptr<Animator>> animators;
  float time = 0.0f;
};

void BM_AnimatedFrame(benchmark::State& state) {
  AnimatedSet set(static_cast<int>(state.range(0)));
  set.clock.SetEnd(1.0e9f);
  // One step ahead of the count, so that allocations made only on first use do not show up as
  // steady-state ones.
  set.step();
  constexpr int kCountedSteps = 8;
  const std::size_t before = sAllocations;
  for (int i = 0; i < kCountedSteps; ++i) set.step();
  // The mean over 8 steps, taken outside the timed loop: 16 allocations would show as 2.
  state.counters["allocs/op"] = static_cast<double>(sAllocations - before) / kCountedSteps;
  double total = 0.0;
  for (auto _ : state) {
    const double seconds = bench::secondsOf([&] { set.step(); });
    total += seconds;
    // With manual time the library uses only this value, so the loop's own overhead stays out of
    // the result.
    state.SetIterationTime(seconds);
  }
  const double steps = static_cast<double>(state.iterations());
  // Time per step shared among the animators: 0.001 s over 10 steps with 1000 animators gives 100
  // ns each.
  if (steps > 0) state.counters["ns/animator"] = total * 1e9 / steps / static_cast<double>(state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AnimatedFrame)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Complexity();

// The caller owns the track and must delete it. The same key times go into the vector, so both
// searches work on equal data; 100000 keys end at 49999.5.
FloatTrack* longTrack(int keys, std::vector<float>* times) {
  auto* track = new FloatTrack();
  for (int k = 0; k < keys; ++k) {
    track->AppendKey(static_cast<float>(k) * 0.5f);
    times->push_back(static_cast<float>(k) * 0.5f);
  }
  return track;
}

// Random seeks on 10^5 keys, 256 per call.
void BM_FindKeyRandom(benchmark::State& state) {
  std::vector<float> times;
  std::unique_ptr<FloatTrack> track(longTrack(100000, &times));
  // The fixed seed gives the same probes on every run. They are drawn before timing starts.
  std::mt19937 random(26);
  std::uniform_real_distribution<float> anywhere(0.0f, times.back());
  std::vector<float> probes(256);
  for (float& p : probes) p = anywhere(random);
  int sink = 0;
  bench::runInterleaved(
      state,
      [&] {
        for (float p : probes) sink += track->FindKey(p);
      },
      [&] {
        // upper_bound finds the first key after p, and one less is the last key at or before it.
        // With keys 0, 0.5 and 1, a p of 0.7 gives 2 - 1 = 1.
        for (float p : probes) sink += static_cast<int>(std::upper_bound(times.begin(), times.end(), p) - times.begin()) - 1;
      },
      "ratio");
  // Using the sum keeps the compiler from dropping the searches as dead code.
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_FindKeyRandom)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Sequential play (a sixtieth of a second a step, a key every half second)
// on 10^5 keys against the same search on 10^2 keys.
void BM_FindKeySequential(benchmark::State& state) {
  std::vector<float> longTimes;
  std::vector<float> shortTimes;
  std::unique_ptr<FloatTrack> longOne(longTrack(100000, &longTimes));
  std::unique_ptr<FloatTrack> shortOne(longTrack(100, &shortTimes));
  // Both play times live outside the timed calls, so each call goes on where the last one stopped.
  float tLong = 0.0f;
  float tShort = 0.0f;
  int sink = 0;
  bench::runInterleaved(
      state,
      [&] {
        for (int i = 0; i < 256; ++i) {
          // A key lasts about 30 steps, so the 256 steps of a call pass only 8 or 9 keys.
          tLong += 1.0f / 60.0f;
          if (tLong > longTimes.back()) tLong = 0.0f;
          sink += longOne->FindKey(tLong);
        }
      },
      [&] {
        for (int i = 0; i < 256; ++i) {
          tShort += 1.0f / 60.0f;
          // The short track ends at 49.5 and starts over after about 2970 steps, so its timing
          // includes some jumps back to the first key.
          if (tShort > shortTimes.back()) tShort = 0.0f;
          sink += shortOne->FindKey(tShort);
        }
      },
      "ratio");
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_FindKeySequential)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
