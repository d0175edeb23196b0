// KdTree: the ray-query tree, in two kinds: the one a mesh shape owns over
// its triangles and quad halves, and the tracer's scene tree over its traced
// objects, whose queries descend into each object's shape. Both have the
// surface-area-heuristic and simple builds, closest and any-hit queries and
// a stored form. Also here: KdTreeBuildParams, the record a tree is built
// with, and KdSceneItem, a traced object as the scene tree takes it.
#pragma once

#include "core/BoundingBox.h"
#include "core/ResultCode.h"

#include <cstdint>
#include <vector>

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;
class Shape;
class MeshNode;
class Universe;
struct Ray;
struct RayHit;

// How a tree is built; 32-bit fields in this order. The shape reads only
// the third: below minFaces faces (triangles plus quads) no tree is built.
struct KdTreeBuildParams {
  std::int32_t useSah = 1;
  std::int32_t maxDepth = 0;  // 0: trunc(1.3 (floor(log2 n) + 1)) for each build
  std::int32_t minFaces = 4;
  std::int32_t leafSize = 2;
  std::int32_t maxBadSplits = 0;
  float traversalCost = 40.0f;
  float intersectionCost = 80.0f;
  float emptyBonus = 0.2f;
};

// Build time, for the tracer's statistics; the context pointer of
// BuildFromMesh points at one when it is not null.
struct KdTreeBuildStats {
  double buildMilliseconds = 0.0;
};

// A traced object for the scene tree: its node and its code word, the
// traced-object index in bits 0 to 30 and kCastsShadows in bit 31.
struct KdSceneItem {
  static constexpr std::uint32_t kCastsShadows = 0x80000000u;
  static constexpr std::uint32_t kIndexMask = 0x7FFFFFFFu;
  MeshNode* node = nullptr;
  std::uint32_t code = 0;

  // The code word of node as traced object index: the shadow bit when the
  // node casts shadows and has no material or one at most half transparent.
  static std::uint32_t CodeFor(const MeshNode& node, std::uint32_t index);
};

class KdTree {
 public:
  // Most items a stored scene tree may declare: the tracer's object limit.
  static constexpr std::uint32_t kMaxSceneItems = 16383;

  // Deepest tree built or read: it sizes the queries' stack.
  static constexpr int kMaxDepth = 64;
  // Most nodes (and most items) a stored tree may declare.
  static constexpr std::uint32_t kMaxNodes = 1u << 26;
  static constexpr std::uint32_t kLeafBit = 0x80000000u;

  KdTree() = default;
  ~KdTree();
  KdTree(const KdTree&) = delete;
  KdTree& operator=(const KdTree&) = delete;

  // Frees the tree and unbinds the shape.
  void Clear();
  // Binds the shape; culling is on for a single-sided shape.
  void ResetForMesh(Shape* shape);
  // One item per triangle and two per quad of the bound shape. kFailed
  // without a shape or faces; the tree is then empty.
  [[nodiscard]] ResultCode BuildFromMesh(const KdTreeBuildParams& params, void* context);
  [[nodiscard]] bool isBuilt() const { return mNodes.size() > 2; }

  // Empties the tree and makes it a scene tree (no shape).
  void ResetForScene();
  // One item per traced object, boxed in world space by its transform's
  // matrix, which (with its inverse) is brought up to date here so that the
  // queries only read. Objects without a shape or an empty box are left out.
  // kFailed when no item is left; the tree is then empty.
  [[nodiscard]] ResultCode BuildScene(const std::vector<KdSceneItem>& items, const KdTreeBuildParams& params,
                                      KdTreeBuildStats* stats);
  // Scene tree: the closest hit over every object, each asked through its
  // shape in its own frame (the ray's start face counts only on startObject).
  // The hit's face and the object's index come back apart.
  bool IntersectClosest(Ray& ray, std::int32_t startObject, RayHit* hit, std::int32_t* outObject) const;
  // Scene tree: true at the first shadow-casting object hit; the excluded
  // object (the one a shadow ray leaves) is asked with the reversed rule.
  bool IntersectAnyObject(Ray& ray, std::int32_t excludedObject, RayHit* hit) const;
  [[nodiscard]] bool isScene() const { return mScene; }
  [[nodiscard]] const std::vector<KdSceneItem>& sceneItems() const { return mSceneItems; }

  // Closest face with the shape's back-face rule; the ray's nearest
  // distance and the hit are set on a hit, left as they are otherwise.
  bool IntersectClosestCulled(Ray& ray, RayHit* hit) const;
  // The same query (a mesh tree knows one closest rule).
  bool IntersectClosest(Ray& ray, RayHit* hit) const { return IntersectClosestCulled(ray, hit); }
  // True at the first face hit with the back-face rule.
  bool IntersectAnyCulled(Ray& ray, RayHit* hit) const;

  // kFailed for an unbuilt tree, nothing written.
  ResultCode Write(BinaryStreamWriter& writer, Universe* universe) const;
  // Takes in a stored tree over the shape's present faces; every count,
  // offset, index, split and bound is checked before use. Bad data clears
  // the tree and answers kReadFailed.
  [[nodiscard]] ResultCode ReadForMesh(BinaryStreamReader& reader, Shape* shape, Universe* universe);
  // A stored scene tree: its objects resolve through the universe and must
  // be mesh nodes; checked as ReadForMesh is.
  [[nodiscard]] ResultCode Read(BinaryStreamReader& reader, Universe* universe);

  [[nodiscard]] Shape* shape() const { return mShape; }
  [[nodiscard]] bool culling() const { return mCulling; }
  [[nodiscard]] int depth() const { return mDepth; }
  [[nodiscard]] const BoundingBox& bounds() const { return mBounds; }
  // Node words from index 0 (node 0 unused: the root is words 2 and 3).
  [[nodiscard]] const std::vector<std::uint32_t>& nodeWords() const { return mNodes; }
  [[nodiscard]] const std::vector<std::uint32_t>& items() const { return mItems; }

 private:
  struct Event;
  struct Builder;

  void freeTree();
  ResultCode build(const std::vector<BoundingBox>& boxes, const KdTreeBuildParams& params);
  template <bool kAny>
  bool traverse(Ray& ray, RayHit* hit) const;
  template <bool kAny, typename Test>
  bool walk(Ray& ray, Test& test) const;
  ResultCode readBody(BinaryStreamReader& reader, Universe* universe);

  Shape* mShape = nullptr;
  bool mCulling = false;
  bool mScene = false;
  int mDepth = 0;
  BoundingBox mBounds;
  BoundingBox mTraversalBox;
  std::vector<std::uint32_t> mItems;      // face references, or the scene items' code words
  std::vector<KdSceneItem> mSceneItems;   // scene tree: beside mItems
  std::vector<std::uint32_t> mNodes;      // two words a node
  std::vector<std::uint32_t> mLeafLists;  // item indexes of leaves of several items
};

}  // namespace kestrane
