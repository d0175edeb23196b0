#include "raytracer/KdTree.h"

#include "scene/Shape.h"
#include "core/BinaryStream.h"
#include "core/Ray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace kestrane {
namespace {

TEST(KdTree, BuildParamsKeepTheMinimumFaceCountInTheThirdField) {
  KdTreeBuildParams params;
  params.minFaces = 4;
  std::int32_t words[3] = {};
  std::memcpy(words, &params, sizeof words);
  EXPECT_EQ(words[2], 4);
}

TEST(KdTree, ResetForMeshCullsSingleSidedShapes) {
  for (bool singleSided : {false, true}) {
    Shape shape;
    shape.setSingleSided(singleSided);
    KdTree tree;
    tree.ResetForMesh(&shape);
    EXPECT_EQ(tree.shape(), &shape);
    EXPECT_EQ(tree.culling(), singleSided);
    tree.Clear();
    EXPECT_EQ(tree.shape(), nullptr);
  }
}

TEST(KdTree, IsNeverBuiltAndEveryQueryMisses) {
  Shape shape;
  KdTree tree;
  tree.ResetForMesh(&shape);
  KdTreeBuildParams params;
  EXPECT_EQ(tree.BuildFromMesh(params, nullptr), kFailed);
  EXPECT_FALSE(tree.isBuilt());

  Ray ray;
  ray.set(Vector3(0.0f, 0.0f, 5.0f), Vector3(0.0f, 0.0f, -1.0f), 0.0f, 100.0f);
  RayHit hit;
  EXPECT_FALSE(tree.IntersectClosest(ray, &hit));
  EXPECT_FALSE(tree.IntersectClosestCulled(ray, &hit));
  EXPECT_FALSE(tree.IntersectAnyCulled(ray, &hit));
  EXPECT_FLOAT_EQ(ray.nearest, 100.0f) << "a miss leaves the ray's range";
  EXPECT_EQ(hit.face, kNoFaceRef);
}

TEST(KdTree, HasNoStoredForm) {
  KdTree tree;
  BinaryStreamWriter writer;
  EXPECT_EQ(tree.Write(writer, nullptr), kFailed);
  EXPECT_EQ(writer.size(), 0);

  const std::uint8_t bytes[8] = {};
  MemoryStreamReader reader(bytes, sizeof bytes);
  Shape shape;
  EXPECT_EQ(tree.ReadForMesh(reader, &shape, nullptr), kReadFailed);
  EXPECT_EQ(reader.position(), 0) << "nothing is read";
}

}  // namespace
}  // namespace kestrane
