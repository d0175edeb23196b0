// Costs of the object model's hot generic paths: a Vector3 property read and
// written by id through the variant dispatch (against the typed accessor),
// and binding and releasing many links on one target, which must grow
// linearly with the number of links whatever order they are released in.
#include "core/LinkedObject.h"
#include "core/ObjectLink.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace kestrane {
namespace {

// Two benchmarks copy one Vector3 out of an object and back, through a ValueVariant or through the
// typed calls, with a small LinkedObject subclass whose property table exposes the field. The
// other two tie an array of ObjectLinks to a single object and undo the ties, one by one in a
// chosen order or all at once through Detach. The link arrays are allocated before the timed
// loops, so an iteration pays for binding and releasing but not for the array.
constexpr PropertyId kPosition = 70003000;

class BenchObject : public LinkedObject {
 public:
  bool IsKindOf(ClassCode code) const override { return code == 240 || LinkedObject::IsKindOf(code); }
  ClassCode TypeCode() const override { return 240; }
  TypedObject* Self() override { return this; }
  bool IsTrigger() const override { return false; }
  bool IsAction() const override { return false; }
  bool IsSceneNode() const override { return false; }
  bool IsSpatialNode() const override { return false; }
  bool IsAttribute() const override { return false; }
  bool IsResource() const override { return false; }
  bool IsTriggerActionGroup() const override { return false; }
  bool IsFamilyReserved() const override { return false; }

  Vector3 mPosition{1.0f, 2.0f, 3.0f};

 protected:
  const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];
};

const PropertyDescriptor BenchObject::kProperties[] = {
    {kPosition - 2, ValueType::kFloat, 0, nullptr, nullptr},
    {kPosition - 1, ValueType::kBool, 0, nullptr, nullptr},
    {kPosition, ValueType::kVector3, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       // The downcast holds because the table is private and leaves the class only through
       // BenchObject::findProperty, so o is a BenchObject.
       out->SetVector3(static_cast<BenchObject&>(o).mPosition);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       static_cast<BenchObject&>(o).mPosition = v.asVector3();
       return kOk;
     }},
};

const PropertyDescriptor* BenchObject::findProperty(PropertyId id) const {
  // The class's own table is searched first, so its entry wins over a base entry with the same id;
  // unmatched ids go on to LinkedObject.
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return LinkedObject::findProperty(id);
}

void BM_Vector3RoundTripById(benchmark::State& state) {
  BenchObject object;
  ValueVariant value;
  for (auto _ : state) {
    // Clears the type left by the previous pass, so that each read starts from an untyped variant
    // as the first one did.
    value.SetType(ValueType::kNone);
    object.GetPropertyValue(kPosition, &value);
    object.SetPropertyValue(kPosition, value);
    benchmark::DoNotOptimize(object.mPosition);
  }
}
BENCHMARK(BM_Vector3RoundTripById);

void BM_Vector3RoundTripTyped(benchmark::State& state) {
  BenchObject object;
  Vector3 v;
  for (auto _ : state) {
    object.GetVector3(kPosition, 0, &v);
    object.SetVector3(kPosition, 0, v);
    benchmark::DoNotOptimize(object.mPosition);
  }
}
BENCHMARK(BM_Vector3RoundTripTyped);

// Unscoped, so that the enumerators convert to the integers ArgsProduct takes.
enum ReleaseOrder { kLastFirst, kFirstFirst, kShuffled };

// Binds n links to one target, then releases them in the given order.
void BM_LinksOnOneTarget(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto order = static_cast<ReleaseOrder>(state.range(1));
  // Starts as the ascending order, which kFirstFirst keeps. For n = 4, kLastFirst gives 3, 2, 1,
  // 0; the fixed seed makes kShuffled repeat the same order on each call.
  std::vector<std::size_t> releaseOrder(n);
  for (std::size_t i = 0; i < n; ++i) releaseOrder[i] = i;
  if (order == kLastFirst) std::reverse(releaseOrder.begin(), releaseOrder.end());
  if (order == kShuffled) std::shuffle(releaseOrder.begin(), releaseOrder.end(), std::mt19937(11));
  BenchObject target;
  // Declared after target, so the links are destroyed first, while the object they were bound to
  // still exists.
  std::unique_ptr<ObjectLink[]> links(new ObjectLink[n]);
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) links[i].Set(&target, kPosition, static_cast<int>(i));
    for (std::size_t i : releaseOrder) links[i].Release();
    benchmark::DoNotOptimize(target.referrerCount());
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LinksOnOneTarget)
    ->ArgsProduct({{10000, 100000}, {kLastFirst, kFirstFirst, kShuffled}})
    ->ArgNames({"links", "order"})
    ->Unit(benchmark::kMillisecond);

// Binding n links, then destroying the target (which releases them all).
void BM_LinksReleasedByDetach(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::unique_ptr<ObjectLink[]> links(new ObjectLink[n]);
  for (auto _ : state) {
    BenchObject target;
    for (std::size_t i = 0; i < n; ++i) links[i].SetTarget(&target);
    // The links outlive target here, so they must let go of it before the iteration's scope ends.
    target.Detach();
    benchmark::DoNotOptimize(links[0].target());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LinksReleasedByDetach)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
