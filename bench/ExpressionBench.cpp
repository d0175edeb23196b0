// Cost of evaluating an expression: a tree of about 1000 nodes (scalar
// arithmetic, comparisons, conditionals, function calls and property reads
// of 30 transforms) through NamedExpression::Evaluate, against a hand-written
// function that computes the same value from the same properties ("ratio" =
// ours / the function). "allocs/op" counts this program's heap allocations
// per evaluation: there are none.
#include "animation/NamedExpression.h"
#include "bench/PairedTiming.h"
#include "tests/animation/ExpressionTestTrees.h"
#include "scene/Transform.h"
#include "world/Universe.h"

#include <benchmark/benchmark.h>

#include <cmath>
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

using namespace kestrane::test;

constexpr int kObjects = 30;
constexpr int kTerms = 90;  // 11 nodes each, joined by 89 additions

ExpressionNode* x(Transform* t) { return property(t, kPropertyTransformPosition, 2); }

// (x > 0.5 ? x * 2 + 1 : sqrt(x)) for the term's transform.
ExpressionNode* term(Transform* t) {
  return cond(rel(1, x(t), num(0.5f)), add(mul(x(t), num(2.0f)), num(1.0f)), call(28, {x(t)}));
}

// The terms [first, last) summed by a balanced tree, so that no path is long.
ExpressionNode* sum(const std::vector<Transform*>& objects, int first, int last) {
  if (last - first == 1) return term(objects[static_cast<std::size_t>(first % kObjects)]);
  const int middle = (first + last) / 2;
  return add(sum(objects, first, middle), sum(objects, middle, last));
}

[[gnu::noinline]] float handWritten(const std::vector<Transform*>& objects, int first, int last) {
  if (last - first == 1) {
    const float v = objects[static_cast<std::size_t>(first % kObjects)]->GetPosition().x;
    return v > 0.5f ? v * 2.0f + 1.0f : std::sqrt(v);
  }
  const int middle = (first + last) / 2;
  return handWritten(objects, first, middle) + handWritten(objects, middle, last);
}

void BM_ExpressionEvaluate(benchmark::State& state) {
  Universe universe(false, true);
  universe.Initialize();
  std::vector<std::unique_ptr<Transform>> owned;
  std::vector<Transform*> objects;
  for (int i = 0; i < kObjects; ++i) {
    owned.push_back(std::make_unique<Transform>());
    owned.back()->SetPosition({0.05f * static_cast<float>(i), 0.0f, 0.0f});
    objects.push_back(owned.back().get());
  }
  NamedExpression expression;
  expression.SetOwner(&universe);
  expression.SetRoot(sum(objects, 0, kTerms));
  ValueVariant value;
  float expected = handWritten(objects, 0, kTerms);
  expression.Evaluate(&value);
  if (std::fabs(value.asFloat() - expected) > 1e-3f * std::fabs(expected)) {
    state.SkipWithError("the tree and the hand-written function disagree");
    return;
  }
  constexpr int kCounted = 8;
  const std::size_t before = sAllocations;
  for (int i = 0; i < kCounted; ++i) expression.Evaluate(&value);
  state.counters["allocs/op"] = static_cast<double>(sAllocations - before) / kCounted;
  bench::runInterleaved(
      state,
      [&] {
        expression.Evaluate(&value);
        benchmark::DoNotOptimize(value);
      },
      [&] {
        expected = handWritten(objects, 0, kTerms);
        benchmark::DoNotOptimize(expected);
      },
      "ratio");
  state.counters["nodes"] = kTerms * 11 + kTerms - 1;
  expression.Detach();
  universe.Teardown();
}
BENCHMARK(BM_ExpressionEvaluate)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
