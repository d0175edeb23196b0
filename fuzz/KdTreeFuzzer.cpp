// Stored mesh trees from raw bytes, read over a fixed sphere. A tree that
// is taken in answers a fan of rays (the walk must stay inside it) and
// writes out and reads back.
#include "core/BinaryStream.h"
#include "core/Ray.h"
#include "fuzz/KdTreeInput.h"
#include "raytracer/KdTree.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  static Shape* shape = [] {
    auto* s = new Shape();
    fuzz::buildKdTreeShape(s);
    return s;
  }();
  MemoryStreamReader reader(data, size);
  KdTree tree;
  if (tree.ReadForMesh(reader, shape, nullptr) != kOk) {
    if (tree.isBuilt()) __builtin_trap();
    return 0;
  }
  for (int i = 0; i < 16; ++i) {
    const float a = static_cast<float>(i) * 0.39f;
    Ray ray;
    ray.set({2.0f * __builtin_cosf(a), 2.0f * __builtin_sinf(a), 0.3f * static_cast<float>(i % 5 - 2)},
            {-__builtin_cosf(a), -__builtin_sinf(a), i % 3 == 0 ? 0.0f : 0.1f}, 0.0f, 10.0f);
    ray.type = i % 4;
    RayHit hit;
    (void)tree.IntersectClosestCulled(ray, &hit);
    (void)tree.IntersectAnyCulled(ray, &hit);
  }
  BinaryStreamWriter writer;
  if (tree.Write(writer, nullptr) != kOk) __builtin_trap();
  MemoryStreamReader again(writer.data(), static_cast<std::size_t>(writer.size()));
  KdTree back;
  if (back.ReadForMesh(again, shape, nullptr) != kOk) __builtin_trap();
  return 0;
}
