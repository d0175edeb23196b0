// Cost of passing property values through ValueVariant against the typed
// accessors, and of the variant's value texts. Every figure carries
// "allocs/op", the heap allocations per operation, counted by this program's
// own operator new: getting and setting Float, Int, Bool, Vector3 and Rotation
// values must not allocate.
#include "core/ValueVariant.h"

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

constexpr int kFloatId = 1;
constexpr int kIntId = 2;
constexpr int kBoolId = 3;
constexpr int kVectorId = 4;
constexpr int kRotationId = 5;

// An object with typed properties, reached through virtual typed accessors as
// the object classes give them, and through the variant dispatch of the
// generic property protocol (the tag of the variant, or the property's type).
class BenchObject {
 public:
  virtual ~BenchObject() = default;

  virtual ValueType PropertyType(int id) const {
    switch (id) {
      case kFloatId: return ValueType::kFloat;
      case kIntId: return ValueType::kInt;
      case kBoolId: return ValueType::kBool;
      case kVectorId: return ValueType::kVector3;
      case kRotationId: return ValueType::kRotation;
      default: return ValueType::kNone;
    }
  }
  virtual float GetFloat(int) const { return mFloat; }
  virtual void SetFloat(int, float v) { mFloat = v; }
  virtual std::int32_t GetInt(int) const { return mInt; }
  virtual void SetInt(int, std::int32_t v) { mInt = v; }
  virtual bool GetBool(int) const { return mBool; }
  virtual void SetBool(int, bool v) { mBool = v; }
  virtual void GetVector3(int, Vector3* out) const { *out = mVector; }
  virtual void SetVector3(int, const Vector3& v) { mVector = v; }
  virtual void GetRotation(int, Rotation* out) const { out->Assign(mRotation); }
  virtual void SetRotation(int, const Rotation& r) { mRotation.Assign(r); }

  ResultCode GetPropertyValue(int id, ValueVariant& v) const {
    const ValueType tag = v.type() != ValueType::kNone ? v.type() : PropertyType(id);
    switch (tag) {
      case ValueType::kFloat: v.setFloat(GetFloat(id)); return kOk;
      case ValueType::kInt: v.setInt(GetInt(id)); return kOk;
      case ValueType::kBool: v.setBool(GetBool(id)); return kOk;
      case ValueType::kVector3: {
        Vector3 out;
        GetVector3(id, &out);
        v.SetVector3(out);
        return kOk;
      }
      case ValueType::kRotation: {
        if (v.rotationStorage() == nullptr) {
          v.SetType(ValueType::kRotation);
          v.AllocateStorage();
        }
        GetRotation(id, v.rotationStorage());
        return kOk;
      }
      default: return kFailed;
    }
  }

  ResultCode SetPropertyValue(int id, const ValueVariant& v) {
    switch (v.type()) {
      case ValueType::kFloat: SetFloat(id, v.asFloat()); return kOk;
      case ValueType::kInt: SetInt(id, v.asInt()); return kOk;
      case ValueType::kBool: SetBool(id, v.asBool()); return kOk;
      case ValueType::kVector3: SetVector3(id, v.asVector3()); return kOk;
      case ValueType::kRotation: SetRotation(id, v.rotation()); return kOk;
      default: return kFailed;
    }
  }

 private:
  float mFloat = 1.0f;
  std::int32_t mInt = 1;
  bool mBool = false;
  Vector3 mVector{1.0f, 2.0f, 3.0f};
  Rotation mRotation;
};

BenchObject* makeObject() {
  static BenchObject* object = [] {
    auto* o = new BenchObject();
    Rotation r;
    r.SetEulerAngles(0.1f, 0.2f, 0.3f);
    o->SetRotation(kRotationId, r);
    return o;
  }();
  return object;
}

void reportAllocations(benchmark::State& state, std::size_t before) {
  state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(sAllocations - before),
                                                   benchmark::Counter::kAvgIterations);
}

// --- get and set round trips ----------------------------------------------------------

void BM_Float_Typed(benchmark::State& state) {
  BenchObject* o = makeObject();
  benchmark::DoNotOptimize(o);
  const std::size_t before = sAllocations;
  for (auto _ : state) {
    o->SetFloat(kFloatId, o->GetFloat(kFloatId) + 1.0f);
    benchmark::ClobberMemory();
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_Float_Typed);

void BM_Float_Variant(benchmark::State& state) {
  BenchObject* o = makeObject();
  benchmark::DoNotOptimize(o);
  const std::size_t before = sAllocations;
  for (auto _ : state) {
    ValueVariant v;  // a fresh variant per access, as callers use one
    o->GetPropertyValue(kFloatId, v);
    v.setFloat(v.asFloat() + 1.0f);
    o->SetPropertyValue(kFloatId, v);
    benchmark::ClobberMemory();
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_Float_Variant);

void BM_Int_Variant(benchmark::State& state) {
  BenchObject* o = makeObject();
  benchmark::DoNotOptimize(o);
  const std::size_t before = sAllocations;
  for (auto _ : state) {
    ValueVariant v;
    o->GetPropertyValue(kIntId, v);
    v.Add(ValueVariant::fromInt(1));
    o->SetPropertyValue(kIntId, v);
    benchmark::ClobberMemory();
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_Int_Variant);

void BM_Bool_Variant(benchmark::State& state) {
  BenchObject* o = makeObject();
  benchmark::DoNotOptimize(o);
  const std::size_t before = sAllocations;
  for (auto _ : state) {
    ValueVariant v;
    o->GetPropertyValue(kBoolId, v);
    v.setBool(!v.asBool());
    o->SetPropertyValue(kBoolId, v);
    benchmark::ClobberMemory();
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_Bool_Variant);

void BM_Vector3_Typed(benchmark::State& state) {
  BenchObject* o = makeObject();
  benchmark::DoNotOptimize(o);
  const std::size_t before = sAllocations;
  for (auto _ : state) {
    Vector3 v;
    o->GetVector3(kVectorId, &v);
    v.x += 1.0f;
    o->SetVector3(kVectorId, v);
    benchmark::ClobberMemory();
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_Vector3_Typed);

void BM_Vector3_Variant(benchmark::State& state) {
  BenchObject* o = makeObject();
  benchmark::DoNotOptimize(o);
  const std::size_t before = sAllocations;
  for (auto _ : state) {
    ValueVariant v;
    o->GetPropertyValue(kVectorId, v);
    Vector3 value = v.asVector3();
    value.x += 1.0f;
    v.SetVector3(value);
    o->SetPropertyValue(kVectorId, v);
    benchmark::ClobberMemory();
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_Vector3_Variant);

void BM_Rotation_Typed(benchmark::State& state) {
  BenchObject* o = makeObject();
  benchmark::DoNotOptimize(o);
  const std::size_t before = sAllocations;
  for (auto _ : state) {
    Rotation r;
    o->GetRotation(kRotationId, &r);
    o->SetRotation(kRotationId, r);
    benchmark::ClobberMemory();
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_Rotation_Typed);

void BM_Rotation_Variant(benchmark::State& state) {
  BenchObject* o = makeObject();
  benchmark::DoNotOptimize(o);
  const std::size_t before = sAllocations;
  for (auto _ : state) {
    ValueVariant v;
    o->GetPropertyValue(kRotationId, v);
    o->SetPropertyValue(kRotationId, v);
    benchmark::ClobberMemory();
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_Rotation_Variant);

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
