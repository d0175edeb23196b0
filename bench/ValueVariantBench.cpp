// Cost of passing property values through ValueVariant against the typed
// accessors, and of the variant's value texts. The "_Variant" rows read and
// write a property by id through ObjectBase's generic protocol (the property
// table's dispatch) on a transform, a camera and a point light, in the same
// interleaved rounds as the typed accessors of the same object; x_typed is
// the median of the per-round ratios variant / typed, the time column is the
// variant side's for one batch of kBatch round trips. Every figure carries
// "allocs/op", the heap allocations per operation, counted by this program's
// own operator new: getting and setting Float, Int, Bool, Vector3 and Rotation
// values must not allocate.
#include "bench/PairedTiming.h"
#include "core/ValueVariant.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/PointLight.h"
#include "scene/Transform.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/ExpressionValueForms.h"

namespace {

std::size_t sAllocations = 0;

}  // namespace

// Kept out of line, so that the compiler pairs new and delete expressions
// with these functions rather than with the malloc and free inside them.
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

constexpr int kBatch = 64;  // round trips a side times at once, well above the clock's grain

// The objects the rows work on, made once.
struct Objects {
  Transform transform;
  Camera camera;
  PointLight light;
  Objects() {
    Rotation r;
    r.SetEulerAngles(0.1f, 0.2f, 0.3f);
    transform.SetOrientation(r);
  }
};

Objects& objects() {
  static Objects* made = new Objects();
  return *made;
}

void reportAllocations(benchmark::State& state, std::size_t before) {
  state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(sAllocations - before),
                                                   benchmark::Counter::kAvgIterations);
}

// One round trip through the generic protocol: a fresh variant per access,
// as callers use one.
template <class Change>
void roundTripById(ObjectBase& object, PropertyId id, Change&& change) {
  ValueVariant v;
  (void)object.GetPropertyValue(id, &v);
  change(v);
  (void)object.SetPropertyValue(id, v);
}

// The variant side and the typed side, kBatch round trips each, in
// interleaved rounds; allocations are counted on the variant side alone.
template <class ById, class Typed>
void pairedRoundTrips(benchmark::State& state, ById&& byId, Typed&& typed) {
  std::size_t allocations = 0;
  bench::runInterleaved(
      state,
      [&] {
        const std::size_t before = sAllocations;
        for (int i = 0; i < kBatch; ++i) byId();
        benchmark::ClobberMemory();
        allocations += sAllocations - before;
      },
      [&] {
        for (int i = 0; i < kBatch; ++i) typed();
        benchmark::ClobberMemory();
      },
      "x_typed");
  state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(allocations) / kBatch,
                                                   benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// --- get and set round trips ----------------------------------------------------------

void BM_Float_Typed(benchmark::State& state) {
  Transform& t = objects().transform;
  const std::size_t before = sAllocations;
  for (auto _ : state) {
    Vector3 p = t.GetPosition();
    p.x += 1.0f;
    t.SetPosition(p);
    benchmark::ClobberMemory();
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_Float_Typed);

void BM_Float_Variant(benchmark::State& state) {
  Transform& t = objects().transform;
  pairedRoundTrips(
      state,
      [&t] { roundTripById(t, kPropertyTransformPositionX, [](ValueVariant& v) { v.setFloat(v.asFloat() + 1.0f); }); },
      [&t] {
        Vector3 p = t.GetPosition();
        p.x += 1.0f;
        t.SetPosition(p);
      });
}
BENCHMARK(BM_Float_Variant)->UseManualTime();

void BM_Int_Variant(benchmark::State& state) {
  Camera& c = objects().camera;
  pairedRoundTrips(
      state,
      [&c] {
        roundTripById(c, kPropertyAntialiasMode, [](ValueVariant& v) { v.setInt((v.asInt() + 1) & 3); });
      },
      [&c] { c.setAntialiasMode((c.antialiasMode() + 1) & 3); });
}
BENCHMARK(BM_Int_Variant)->UseManualTime();

void BM_Bool_Variant(benchmark::State& state) {
  PointLight& l = objects().light;
  pairedRoundTrips(
      state, [&l] { roundTripById(l, kPropertyLightOn, [](ValueVariant& v) { v.setBool(!v.asBool()); }); },
      [&l] { l.SetOn(!l.isOn()); });
}
BENCHMARK(BM_Bool_Variant)->UseManualTime();

void BM_Vector3_Typed(benchmark::State& state) {
  Transform& t = objects().transform;
  const std::size_t before = sAllocations;
  for (auto _ : state) {
    Vector3 v = t.GetPosition();
    v.x += 1.0f;
    t.SetPosition(v);
    benchmark::ClobberMemory();
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_Vector3_Typed);

void BM_Vector3_Variant(benchmark::State& state) {
  Transform& t = objects().transform;
  pairedRoundTrips(
      state,
      [&t] {
        roundTripById(t, kPropertyTransformPosition, [](ValueVariant& v) {
          Vector3 value = v.asVector3();
          value.x += 1.0f;
          v.SetVector3(value);
        });
      },
      [&t] {
        Vector3 v = t.GetPosition();
        v.x += 1.0f;
        t.SetPosition(v);
      });
}
BENCHMARK(BM_Vector3_Variant)->UseManualTime();

void BM_Rotation_Typed(benchmark::State& state) {
  Transform& t = objects().transform;
  const std::size_t before = sAllocations;
  for (auto _ : state) {
    Rotation r;
    t.GetRotation(&r);
    t.SetOrientation(r);
    benchmark::ClobberMemory();
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_Rotation_Typed);

void BM_Rotation_Variant(benchmark::State& state) {
  Transform& t = objects().transform;
  pairedRoundTrips(
      state, [&t] { roundTripById(t, kPropertyTransformOrientation, [](ValueVariant&) {}); },
      [&t] {
        Rotation r;
        t.GetRotation(&r);
        t.SetOrientation(r);
      });
}
BENCHMARK(BM_Rotation_Variant)->UseManualTime();

void BM_Variant_Copy(benchmark::State& state) {
  Rotation r;
  r.SetEulerAngles(0.1f, 0.2f, 0.3f);
  const ValueVariant values[] = {ValueVariant::fromFloat(1.5f), ValueVariant::fromVector3({1, 2, 3}),
                                 ValueVariant::fromRotation(r)};
  const ValueVariant& source = values[state.range(0)];
  const std::size_t before = sAllocations;
  for (auto _ : state) {
    ValueVariant copy(source);
    benchmark::DoNotOptimize(copy);
  }
  reportAllocations(state, before);
  state.SetLabel(state.range(0) == 0 ? "Float" : state.range(0) == 1 ? "Vector3" : "Rotation");
}
BENCHMARK(BM_Variant_Copy)->Arg(0)->Arg(1)->Arg(2);

// --- texts --------------------------------------------------------------------------------

void BM_Vector3_ToText(benchmark::State& state) {
  const ValueVariant v = ValueVariant::fromVector3({1.25f, -0.1f, 12345.678f});
  const bool hints = state.range(0) != 0;
  char buffer[128];
  const std::size_t before = sAllocations;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v.ToText(buffer, sizeof buffer, hints));
    benchmark::ClobberMemory();
  }
  reportAllocations(state, before);
  state.SetLabel(hints ? "with hints" : "plain");
}
BENCHMARK(BM_Vector3_ToText)->Arg(0)->Arg(1);

// The C library's own printing of the same text, for scale.
void BM_Vector3_Snprintf(benchmark::State& state) {
  const Vector3 v{1.25f, -0.1f, 12345.678f};
  char buffer[128];
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%.2f %.2f %.2f", v.x, v.y, v.z));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Vector3_Snprintf);

void BM_Vector3_ParseText(benchmark::State& state) {
  ValueVariant v(ValueType::kVector3);
  const std::size_t before = sAllocations;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v.ParseText("1.25 -0.10 12345.68"));
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_Vector3_ParseText);

void BM_Color_ParseText(benchmark::State& state) {
  ValueVariant v(ValueType::kColor);
  const char* const texts[] = {"255 128 0", "0.2 0.4 0.6 0.5", "#FF8000"};
  const char* text = texts[state.range(0)];
  const std::size_t before = sAllocations;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v.ParseText(text));
  }
  reportAllocations(state, before);
  state.SetLabel(text);
}
BENCHMARK(BM_Color_ParseText)->Arg(0)->Arg(1)->Arg(2);

void BM_Vector3_ExpressionText(benchmark::State& state) {
  const ValueVariant v = ValueVariant::fromVector3({1.25f, -0.1f, 12345.678f});
  const bool pretty = state.range(0) != 0;
  char buffer[512];
  for (auto _ : state) {
    FormatExpressionValue(v, buffer, sizeof buffer, pretty);
    benchmark::ClobberMemory();
  }
  state.SetLabel(pretty ? "pretty" : "plain");
}
BENCHMARK(BM_Vector3_ExpressionText)->Arg(0)->Arg(1);

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
