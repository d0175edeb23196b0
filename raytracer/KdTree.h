// KdTree: the ray-query tree that a mesh shape owns, and KdTreeBuildParams,
// the record it is built with. This tree is never built: BuildFromMesh fails,
// every query misses, and there is no stored tree to write or read, so a
// shape answers its ray queries face by face.
#pragma once

#include "core/ResultCode.h"

#include <cstdint>

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;
class Shape;
class Universe;
struct Ray;
struct RayHit;

// How a tree is built; 32-bit fields in this order. The shape reads only
// the third: below minFaces faces (triangles plus quads) no tree is built.
struct KdTreeBuildParams {
  std::int32_t useSah = 1;
  std::int32_t maxDepth = 0;
  std::int32_t minFaces = 0;
  std::int32_t leafSize = 0;
  std::int32_t maxBadSplits = 0;
  float traversalCost = 0.0f;
  float intersectionCost = 0.0f;
  float emptyBonus = 0.0f;
};

class KdTree {
 public:
  KdTree() = default;
  ~KdTree();
  KdTree(const KdTree&) = delete;
  KdTree& operator=(const KdTree&) = delete;

  // Unbinds the shape.
  void Clear();
  // Binds the shape; culling is on for a single-sided shape.
  void ResetForMesh(Shape* shape);
  // kFailed: no tree is built.
  [[nodiscard]] ResultCode BuildFromMesh(const KdTreeBuildParams& params, void* context);
  [[nodiscard]] bool isBuilt() const { return false; }

  // Each misses: false, the ray and the hit left as they are.
  bool IntersectClosest(Ray& ray, RayHit* hit);
  bool IntersectClosestCulled(Ray& ray, RayHit* hit);
  bool IntersectAnyCulled(Ray& ray, RayHit* hit);

  // There is no tree to store: kFailed, nothing written. A shape writes its
  // present flag only for a built tree.
  ResultCode Write(BinaryStreamWriter& writer, Universe* universe);
  // A stored tree cannot be taken in: kReadFailed, nothing read, and the
  // shape then deletes the tree.
  [[nodiscard]] ResultCode ReadForMesh(BinaryStreamReader& reader, Shape* shape,
                                       Universe* universe);

  [[nodiscard]] Shape* shape() const { return mShape; }
  [[nodiscard]] bool culling() const { return mCulling; }

 private:
  Shape* mShape = nullptr;
  bool mCulling = false;
};

}  // namespace kestrane
