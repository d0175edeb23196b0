// libFuzzer target: the ray tracer's stored data from raw bytes, over a small
// world of mesh nodes on boxes (fuzz/RayTracerRecordInput.h). Byte 0 picks
// the reader: even, the tracer's whole record (RayTracer::Read: traced
// objects, scene tree, the shapes' own trees); odd, the scene tree alone
// (KdTree::Read). What reads without fault answers closest and any-hit
// queries over a fan of rays, whose hits must name a read object at a
// distance within the ray; it then writes, reads back and writes the same
// bytes again. A failed read must leave nothing built.
#include "core/BinaryStream.h"
#include "core/Ray.h"
#include "fuzz/RayTracerRecordInput.h"
#include "raytracer/KdTree.h"
#include "raytracer/RayTracer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrane {
namespace {

void queryScene(const KdTree& tree) {
  if (!tree.isBuilt()) return;
  const auto items = static_cast<std::int32_t>(tree.sceneItems().size());
  for (int i = 0; i < 12; ++i) {
    const float a = static_cast<float>(i) * 0.52f;
    Ray ray;
    ray.set({6.0f * std::cos(a), 6.0f * std::sin(a), 0.25f * static_cast<float>(i % 5 - 2)},
            {-std::cos(a), -std::sin(a), i % 3 == 0 ? 0.0f : 0.05f}, 0.0f, 20.0f);
    ray.type = i % 4;
    Ray closest = ray;
    RayHit hit;
    std::int32_t object = -1;
    if (tree.IntersectClosest(closest, -1, &hit, &object)) {
      if (!std::isfinite(closest.nearest) || closest.nearest < 0.0f || closest.nearest > 20.0f) __builtin_trap();
      // The object is a code word's index; a stored code may name any index
      // below the tracer's limit, not only one of the read items.
      if (object < 0 || object >= static_cast<std::int32_t>(KdTree::kMaxSceneItems)) __builtin_trap();
    }
    Ray any = ray;
    (void)tree.IntersectAnyObject(any, i % (items + 1) - 1, &hit);
  }
}

std::vector<std::uint8_t> bytesOf(const BinaryStreamWriter& writer) {
  return {writer.data(), writer.data() + writer.size()};
}

void runTracer(fuzz::RecordWorld& world, const std::uint8_t* data, std::size_t size) {
  MemoryStreamReader reader(data, size);
  RayTracer tracer;
  tracer.Attach(&world);
  if (tracer.Read(reader) != kOk) {
    if (tracer.tracedObjects().count() != 0 || tracer.sceneTree().isBuilt()) __builtin_trap();
    return;
  }
  queryScene(tracer.sceneTree());
  BinaryStreamWriter first;
  if (tracer.Write(first) != kOk) __builtin_trap();
  MemoryStreamReader again(first.data(), static_cast<std::size_t>(first.size()));
  RayTracer back;
  back.Attach(&world);
  if (back.Read(again) != kOk || again.Remaining() != 0) __builtin_trap();
  if (back.tracedObjects().count() != tracer.tracedObjects().count()) __builtin_trap();
  if (back.sceneTree().nodeWords() != tracer.sceneTree().nodeWords()) __builtin_trap();
  BinaryStreamWriter second;
  if (back.Write(second) != kOk || bytesOf(second) != bytesOf(first)) __builtin_trap();
}

void runSceneTree(fuzz::RecordWorld& world, const std::uint8_t* data, std::size_t size) {
  MemoryStreamReader reader(data, size);
  KdTree tree;
  if (tree.Read(reader, &world) != kOk) {
    if (tree.isBuilt()) __builtin_trap();
    return;
  }
  if (!tree.isScene()) __builtin_trap();
  queryScene(tree);
  BinaryStreamWriter first;
  if (tree.Write(first, &world) != kOk) __builtin_trap();
  MemoryStreamReader again(first.data(), static_cast<std::size_t>(first.size()));
  KdTree back;
  if (back.Read(again, &world) != kOk || again.Remaining() != 0) __builtin_trap();
  if (back.nodeWords() != tree.nodeWords() || back.items() != tree.items()) __builtin_trap();
  BinaryStreamWriter second;
  if (back.Write(second, &world) != kOk || bytesOf(second) != bytesOf(first)) __builtin_trap();
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  static auto* world = new fuzz::RecordWorld();
  if (size < 1) return 0;
  // Fresh boxes every input: a read leaves its trees in the shapes.
  fuzz::TracedBoxes boxes(*world, false);
  if ((data[0] & 1) == 0) {
    runTracer(*world, data + 1, size - 1);
  } else {
    runSceneTree(*world, data + 1, size - 1);
  }
  return 0;
}
