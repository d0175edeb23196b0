#include "scene/GroupComponent.h"

#include "scene/BoxShape.h"
#include "scene/MeshNode.h"
#include "scene/Shape.h"
#include "scene/ShapeGroup.h"
#include "scene/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kestrane::test {
namespace {

// One level of a chain of shared groups: the group holds a box mesh of its
// own, then the next level twice. The last level holds a triangle instead.
struct Level {
  explicit Level(int index) {
    group.SetMode(ShapeGroup::kModeShared);
    group.attachComponent(&component);
    box.Refresh();
    transform.SetPosition({static_cast<float>(index), 0.0f, 0.0f});
    mesh.SetTransform(&transform);
    mesh.SetGeometry(&box);
  }
  ~Level() {
    mesh.SetTransform(nullptr);
    mesh.Detach();
    triangleMesh.Detach();
  }
  GroupComponent component;
  ShapeGroup group;
  BoxShape box;
  Transform transform;
  MeshNode mesh;
  PlainShape triangle;
  MeshNode triangleMesh;
};

struct Chain {
  explicit Chain(int depth) {
    for (int i = 0; i < depth; ++i) levels.push_back(std::make_unique<Level>(i));
    for (int i = depth - 1; i >= 0; --i) {
      Level& level = *levels[static_cast<std::size_t>(i)];
      EXPECT_EQ(level.group.AppendChild(&level.mesh, nullptr), kOk);
      if (i == depth - 1) {
        level.triangle.BeginChange(change::kRegenerate);
        EXPECT_EQ(level.triangle.InsertVertices(3, 0), kOk);
        level.triangle.SetVertexPosition(1, {1.0f, 0.0f, 0.0f});
        level.triangle.SetVertexPosition(2, {0.0f, 1.0f, 0.0f});
        EXPECT_EQ(level.triangle.AddTriangleSlots(1), kOk);
        for (int k = 0; k < 3; ++k) level.triangle.SetTriangleCorner(0, k, k);
        level.triangle.EndChange();
        level.triangleMesh.SetGeometry(&level.triangle);
        EXPECT_EQ(level.group.AppendChild(&level.triangleMesh, nullptr), kOk);
      } else {
        ShapeGroup* next = &levels[static_cast<std::size_t>(i) + 1]->group;
        EXPECT_EQ(level.group.AppendChild(next, nullptr), kOk);
        EXPECT_EQ(level.group.AppendChild(next, nullptr), kOk);
      }
    }
  }
  ~Chain() {
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) it->reset();
  }
  GroupComponent& top() { return levels.front()->component; }
  std::vector<std::unique_ptr<Level>> levels;
};

// What the group operations answer, worked out the slow way: every child
// group is walked at every place it is held. With `memo` a group's answer is
// reused, which gives the same values for these pure walks.
struct Expected {
  std::int64_t triangles = 0;
  std::int64_t quads = 0;
  BoundingSphere sphere;
};

Expected bruteForce(ShapeGroup& group, std::unordered_map<const ShapeGroup*, Expected>* memo) {
  if (memo != nullptr) {
    if (const auto it = memo->find(&group); it != memo->end()) return it->second;
  }
  Expected out;
  std::vector<BoundingSphere> spheres;
  for (int i = 0; i < group.childCount(); ++i) {
    SpatialNode* child = group.childAt(i);
    BoundingSphere sphere;
    if (ShapeGroup* inner = ShapeGroup::asShapeGroup(child)) {
      const Expected below = bruteForce(*inner, memo);
      out.triangles += below.triangles;
      out.quads += below.quads;
      sphere = below.sphere;
    } else {
      auto* shape = static_cast<Shape*>(group.geometryOfChild(i));
      out.triangles += shape->triangleCount();
      out.quads += shape->quadCount();
      sphere = *child->GetExactBoundingSphere();
    }
    if (sphere.radius > 0.0f) spheres.push_back(sphere);
  }
  out.triangles = std::min<std::int64_t>(out.triangles, INT_MAX);
  out.quads = std::min<std::int64_t>(out.quads, INT_MAX);
  Vector3 centre;
  for (const BoundingSphere& sphere : spheres) centre.Add(sphere.centre);
  const auto n = static_cast<float>(spheres.size());
  centre = {centre.x / n, centre.y / n, centre.z / n};
  for (const BoundingSphere& sphere : spheres) {
    out.sphere.radius = std::max(out.sphere.radius, sphere.centre.minus(centre).length() + sphere.radius);
  }
  out.sphere.centre = centre;
  if (memo != nullptr) (*memo)[&group] = out;
  return out;
}

// The union of the level boxes, each moved to its level's position (levels
// from `skipFrom` on left out), and the bottom triangle where it stands.
BoundingBox expectedBox(Chain& chain, int skipFrom) {
  BoundingBox out;
  const BoundingBox& triangle = *chain.levels.back()->triangleMesh.GetLocalBoundingBox();
  out.AddPoint(triangle.min);
  out.AddPoint(triangle.max);
  for (int i = 0; i < skipFrom; ++i) {
    BoundingBox box = *chain.levels[static_cast<std::size_t>(i)]->mesh.GetLocalBoundingBox();
    box.min.x += static_cast<float>(i);
    box.max.x += static_cast<float>(i);
    out.AddPoint(box.min);
    out.AddPoint(box.max);
  }
  return out;
}

void expectBox(const BoundingBox& actual, const BoundingBox& expected) {
  EXPECT_FLOAT_EQ(actual.min.x, expected.min.x);
  EXPECT_FLOAT_EQ(actual.min.y, expected.min.y);
  EXPECT_FLOAT_EQ(actual.min.z, expected.min.z);
  EXPECT_FLOAT_EQ(actual.max.x, expected.max.x);
  EXPECT_FLOAT_EQ(actual.max.y, expected.max.y);
  EXPECT_FLOAT_EQ(actual.max.z, expected.max.z);
}

void expectSphere(const BoundingSphere& actual, const BoundingSphere& expected) {
  EXPECT_FLOAT_EQ(actual.centre.x, expected.centre.x);
  EXPECT_FLOAT_EQ(actual.centre.y, expected.centre.y);
  EXPECT_FLOAT_EQ(actual.centre.z, expected.centre.z);
  EXPECT_FLOAT_EQ(actual.radius, expected.radius);
  EXPECT_FLOAT_EQ(actual.radiusSquared, expected.radius * expected.radius);
}

// Shared groups count at every place they are held: a chain of five levels
// against the walk that visits every occurrence.
TEST(GroupComponentTest, SharedSubGroupsCountAtEveryPlaceTheyAreHeld) {
  constexpr int kDepth = 5;
  Chain chain(kDepth);
  const Expected expected = bruteForce(chain.levels.front()->group, nullptr);
  EXPECT_EQ(expected.triangles, 16);
  EXPECT_EQ(expected.quads, 6 * (1 + 2 + 4 + 8 + 16));
  EXPECT_EQ(chain.top().GetInt(kPropertyGroupTriangleTotal, 0), expected.triangles);
  EXPECT_EQ(chain.top().GetInt(kPropertyGroupQuadTotal, 0), expected.quads);
  // A box mesh's vertices count at its first holder, the shared groups at each.
  EXPECT_EQ(chain.top().GetVertexTotal(), 8 * (1 + 2 + 4 + 8) + 16 * (8 + 3));
  chain.levels.front()->group.RefreshLeafIndex();
  chain.top().RecomputeEntries();
  EXPECT_EQ(chain.top().GetInt(kPropertyGroupVertexTotal, 0), 8 * (1 + 2 + 4 + 8) + 16 * (8 + 3));
  expectSphere(chain.top().GetSphere(), expected.sphere);
  expectBox(chain.top().GetBox(), expectedBox(chain, kDepth));
  BoundingBox kind;
  chain.top().ComputeBoxOfKind(GroupComponent::kBoxAll, &kind);
  expectBox(kind, expectedBox(chain, kDepth));
  // A movable mesh at the bottom leaves the box of kind 1 at every place.
  chain.levels.back()->mesh.SetMovableObject(true);
  chain.top().ComputeBoxOfKind(GroupComponent::kBoxWithoutMovable, &kind);
  expectBox(kind, expectedBox(chain, kDepth - 1));
  chain.top().ComputeBoxOfKind(GroupComponent::kBoxAll, &kind);
  expectBox(kind, expectedBox(chain, kDepth));
  chain.levels.back()->mesh.SetMovableObject(false);
  // Asked again, the walks answer the same.
  EXPECT_EQ(chain.top().GetInt(kPropertyGroupQuadTotal, 0), expected.quads);
  expectSphere(chain.top().GetSphere(), expected.sphere);
}

// Forty levels hold 2^39 copies of the bottom one: the walks still reach
// each group once, and the totals saturate.
TEST(GroupComponentTest, DeepSharedChainsAnswerAtOnceAndSaturate) {
  constexpr int kDepth = 40;
  Chain chain(kDepth);
  std::unordered_map<const ShapeGroup*, Expected> memo;
  const Expected expected = bruteForce(chain.levels.front()->group, &memo);
  EXPECT_EQ(chain.top().GetInt(kPropertyGroupTriangleTotal, 0), INT_MAX);
  EXPECT_EQ(chain.top().GetInt(kPropertyGroupQuadTotal, 0), INT_MAX);
  EXPECT_EQ(chain.top().GetInt(kPropertyGroupVertexTotal, 0), INT_MAX);
  chain.top().RecomputeEntries();
  EXPECT_EQ(chain.top().GetVertexTotal(), INT_MAX);
  // Twenty levels from the bottom the counts still fit.
  GroupComponent& middle = chain.levels[kDepth - 20]->component;
  EXPECT_EQ(middle.triangleTotal(), 1 << 19);
  EXPECT_EQ(middle.quadTotal(), 6 * ((1 << 20) - 1));
  expectSphere(chain.top().GetSphere(), expected.sphere);
  expectBox(chain.top().GetBox(), expectedBox(chain, kDepth));
  BoundingBox kind;
  chain.top().ComputeBoxOfKind(GroupComponent::kBoxWithoutNonObstacles, &kind);
  expectBox(kind, expectedBox(chain, kDepth));
}

// An entry at the top of an int gives a saturated total, not a wrapped one.
TEST(GroupComponentTest, VertexTotalSaturates) {
  GroupComponent component;
  component.AppendChildEntry(INT_MAX);
  component.AppendChildEntry(INT_MAX);
  EXPECT_EQ(component.entryAt(1), INT_MAX);
  EXPECT_EQ(component.GetVertexTotal(), INT_MAX);
  EXPECT_EQ(component.GetInt(kPropertyGroupVertexTotal, 0), INT_MAX);
}

}  // namespace
}  // namespace kestrane::test
