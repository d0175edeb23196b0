// Collision hulls (box overlap with a tolerance, split groups, groups away
// from the origin), the box operations, and the obstacle clearance of
// movable objects, in code and end to end through kvs-host.
#include "behaviours/AnchorPointSet.h"
#include "behaviours/BoxOperations.h"
#include "behaviours/HullNode.h"

#include "tests/behaviours/BehaviourTestWorld.h"
#include "tests/support/KvsHostProcess.h"
#include "core/MathConstants.h"
#include "scene/GroupComponent.h"
#include "scene/MeshNode.h"
#include "scene/ShapeGroup.h"
#include "scene/VertexGeometry.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "world/Universe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

HullNode axisBox(const Vector3& centre, float half) {
  HullNode h;
  h.worldCentre = centre;
  h.worldAxes[0] = {1.0f, 0.0f, 0.0f};
  h.worldAxes[1] = {0.0f, 1.0f, 0.0f};
  h.worldAxes[2] = {0.0f, 0.0f, 1.0f};
  for (float& e : h.halfExtents) e = half;
  return h;
}

TEST(BoxesOverlapTest, ToleranceCases) {
  struct Case {
    const char* name;
    Vector3 centre;
    float half;
    float tolerance;
    bool overlap;
  };
  const Case cases[] = {
      {"CentresWithinTolerance", {0.5f, 0.0f, 0.0f}, 0.0f, 0.6f, true},
      {"TouchingFaces", {1.0f, 0.0f, 0.0f}, 0.5f, 0.01f, false},
      {"TouchingWithoutTolerance", {1.0f, 0.0f, 0.0f}, 0.5f, 0.0f, true},
      {"Interpenetrating", {0.9f, 0.0f, 0.0f}, 0.5f, 0.01f, true},
      {"Apart", {0.0f, 3.0f, 0.0f}, 0.5f, 0.01f, false},
  };
  for (const Case& c : cases) {
    const HullNode a = axisBox({}, 0.5f);
    const HullNode b = axisBox(c.centre, c.half);
    EXPECT_EQ(BoxesOverlap(a, b, c.tolerance), c.overlap) << c.name;
    EXPECT_EQ(HullsOverlap(a, b, c.tolerance), c.overlap) << c.name;
  }
  // A turned box whose corner reaches into the other: found on a cross axis
  // or a face axis, not missed.
  HullNode turned = axisBox({1.15f, 0.0f, 0.0f}, 0.5f);
  const float s = std::sqrt(0.5f);
  turned.worldAxes[0] = {s, s, 0.0f};
  turned.worldAxes[1] = {-s, s, 0.0f};
  EXPECT_TRUE(BoxesOverlap(axisBox({}, 0.5f), turned, 0.01f));
  turned.worldCentre.x = 1.3f;
  EXPECT_FALSE(BoxesOverlap(axisBox({}, 0.5f), turned, 0.01f));
  HullNode empty = axisBox({}, 0.5f);
  empty.halfExtents[0] = -1.0f;
  EXPECT_FALSE(HullsOverlap(empty, axisBox({}, 0.5f), 0.01f));
}

class HullWorldTest : public testing::Test {
 protected:
  static SpatialNode* nodeOf(Transform* t) { return static_cast<SpatialNode*>(t->userAt(0)); }
  static AnchorPointSet* setOf(SpatialNode* node) { return static_cast<AnchorPointSet*>(node->anchorPoints()); }
  // The shape's mesh is made when it is first drawn: made here.
  static void buildShape(Transform* t) {
    auto* node = static_cast<SpatialNode*>(t->userAt(0));
    if (node->IsMeshNode()) static_cast<MeshNode*>(node)->geometry()->Rebuild();
  }
  SpatialNode* movable(Transform* t, bool obstacle = true) {
    buildShape(t);
    SpatialNode* node = nodeOf(t);
    node->SetMovableObject(true);
    EXPECT_NE(setOf(node), nullptr);
    if (setOf(node) != nullptr) setOf(node)->SetObstacle(obstacle);
    return node;
  }
  // Half the size of the objects' shape along x.
  float half(Transform* t) {
    buildShape(t);
    BoundingBox box;
    nodeOf(t)->GetBoundingBox(2, &box);
    return (box.max.x - box.min.x) * 0.5f;
  }

  BehaviourWorld world;
};

TEST_F(HullWorldTest, MadeMovableGetsASelectableObstacleSet) {
  Transform* a = world.addObject("A", {});
  SpatialNode* node = movable(a);
  AnchorPointSet* set = setOf(node);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->flags() & 0x11, 0x11);
  EXPECT_EQ(set->userAt(0), node);
  EXPECT_GE(set->anchorSlot(), 0);
  EXPECT_GE(world.universe().GetAnchoredObjects()->Find(node), 0);
  // New entries are bound to the node.
  SnapEntry* entry = set->AddSnapEntry(false, nullptr);
  EXPECT_EQ(entry->owner(), node);
  node->SetMovableObject(false);
  EXPECT_EQ(node->anchorPoints(), nullptr);
}

TEST_F(HullWorldTest, SplitGroupLeavesNonObstacleMembersEmpty) {
  ShapeGroup* group = world.addGroup("G");
  Transform* a = world.addObject("A", {-2.0f, 0.0f, 0.0f}, group);
  Transform* b = world.addObject("B", {2.0f, 0.0f, 0.0f}, group);
  movable(a, true);
  movable(b, false);
  auto hull = NewHull(group);
  ASSERT_FALSE(hull->isEmpty());
  ASSERT_EQ(hull->children.size(), 2u);
  EXPECT_FALSE(hull->children[0].isEmpty());
  EXPECT_TRUE(hull->children[1].isEmpty());
  // The gap between the members is free: a box in the middle meets nothing.
  const float h = half(a);
  EXPECT_TRUE(HullsOverlap(*hull, axisBox({-2.0f, 0.0f, 0.0f}, 0.1f), 0.01f));
  EXPECT_FALSE(HullsOverlap(*hull, axisBox({0.0f, 0.0f, 0.0f}, 0.1f), 0.01f));
  EXPECT_FALSE(HullsOverlap(*hull, axisBox({2.0f, 0.0f, 0.0f}, 0.1f), 0.01f)) << h;
  DestroyHull(std::move(hull));
}

TEST_F(HullWorldTest, GroupAwayFromTheOriginCollidesWhereItsMembersAre) {
  ShapeGroup* group = world.addGroup("G");
  group->transform()->SetPosition({10.0f, 0.0f, 0.0f});
  Rotation turn;
  turn.SetAxisAngle({0.0f, 0.0f, 1.0f}, kPi * 0.5f);
  group->transform()->SetOrientation(turn);
  group->transform()->SetScale({2.0f, 2.0f, 2.0f});
  Transform* a = world.addObject("A", {1.0f, 0.0f, 0.0f}, group);
  Transform* b = world.addObject("B", {-1.0f, 0.0f, 0.0f}, group);
  movable(a);
  movable(b);
  auto hull = NewHull(group);
  ASSERT_EQ(hull->children.size(), 2u);
  // Members are placed in the scene frame whatever the group's transform:
  // the group's own box takes them from there into its frame, and its
  // Transform takes the box back to where the members stand (drawing
  // pushes only each member's own matrix). Mapping the members through the
  // group's Transform would put them at (10, 2, 0) and (10, -2, 0).
  BoundingBox groupBox;
  group->GetBoundingBox(GroupComponent::kBoxWithoutNonObstacles, &groupBox);
  Vector3 groupCentre;
  groupBox.GetCenter(&groupCentre);
  group->transform()->TransformPoint(&groupCentre);
  EXPECT_TRUE(groupCentre.IsNear({0.0f, 0.0f, 0.0f}, 1e-4f));
  EXPECT_TRUE(hull->worldCentre.IsNear(groupCentre, 1e-4f));
  EXPECT_TRUE(hull->children[0].worldCentre.IsNear({1.0f, 0.0f, 0.0f}, 1e-4f));
  EXPECT_TRUE(hull->children[1].worldCentre.IsNear({-1.0f, 0.0f, 0.0f}, 1e-4f));
  EXPECT_NEAR(hull->children[0].halfExtents[0], half(a), 1e-5f);
  EXPECT_NEAR(hull->children[0].halfExtents[1], half(a), 1e-5f);
  EXPECT_TRUE(HullsOverlap(*hull, axisBox({1.0f, 0.0f, 0.0f}, 0.1f), 0.01f));
  EXPECT_TRUE(HullsOverlap(*hull, axisBox({-1.0f, 0.0f, 0.0f}, 0.1f), 0.01f));
  EXPECT_FALSE(HullsOverlap(*hull, axisBox({0.0f, 0.0f, 0.0f}, 0.1f), 0.01f));
  EXPECT_FALSE(HullsOverlap(*hull, axisBox({10.0f, 0.0f, 0.0f}, 0.1f), 0.01f));
  const Rotation turnOnly = turn;
  // Re-placed rigidly: the group moved by (0, 0, 5) with its turn.
  hull->UpdateWorld({10.0f, 0.0f, 5.0f}, turnOnly);
  EXPECT_TRUE(hull->children[0].worldCentre.IsNear({1.0f, 0.0f, 5.0f}, 1e-4f));
}

// --- box operations -------------------------------------------------------------------------

TEST(BoxOperationsTest, PushPointOutOfBoxUnderNegativeScale) {
  Transform t;
  t.SetScale({-2.0f, 1.0f, 1.0f});
  BoundingBox box;
  box.min = {-0.5f, -0.5f, -0.5f};
  box.max = {0.5f, 0.5f, 0.5f};
  Vector3 out;
  Vector3 push;
  // Inside, nearest the +x face (half extent 1).
  ASSERT_TRUE(PushPointOutOfBox(box, t, {0.9f, 0.0f, 0.0f}, 0.25f, &out, &push));
  EXPECT_TRUE(out.IsNear({1.25f, 0.0f, 0.0f}, 1e-5f));
  EXPECT_TRUE(push.IsNear({-0.35f, 0.0f, 0.0f}, 1e-5f));
  // Outside within the radius.
  ASSERT_TRUE(PushPointOutOfBox(box, t, {1.2f, 0.0f, 0.0f}, 0.5f, &out, &push));
  EXPECT_TRUE(out.IsNear({1.0f, 0.0f, 0.0f}, 1e-5f));
  EXPECT_TRUE(push.IsNear({-0.3f, 0.0f, 0.0f}, 1e-5f));
  EXPECT_FALSE(PushPointOutOfBox(box, t, {1.6f, 0.0f, 0.0f}, 0.5f, &out, &push));
  EXPECT_FALSE(PushPointOutOfBox(box, t, {1.2f, 0.0f, 0.0f}, 0.0f, &out, &push));
}

TEST(BoxOperationsTest, SeparationTransformsAndSpheres) {
  BoundingBox a;
  a.min = {-1.0f, -1.0f, -1.0f};
  a.max = {1.0f, 1.0f, 1.0f};
  EXPECT_TRUE(BoxSeparation(a, a).IsNear({2.0f, 0.0f, 0.0f}, 1e-6f));
  BoundingBox b = a;
  b.min.y += 1.5f;
  b.max.y += 1.5f;
  EXPECT_TRUE(BoxSeparation(a, b).IsNear({0.0f, 0.5f, 0.0f}, 1e-6f));
  BoundingBox empty;
  empty.SetEmpty();
  EXPECT_TRUE(BoxSeparation(a, empty).IsZero());

  Matrix4 m;
  m.Compose({1.0f, 0.0f, 0.0f}, Rotation(), {2.0f, 1.0f, 1.0f});
  BoundingBox out;
  TransformBox(a, m, &out);
  EXPECT_TRUE(out.min.IsNear({-1.0f, -1.0f, -1.0f}, 1e-6f));
  EXPECT_TRUE(out.max.IsNear({3.0f, 1.0f, 1.0f}, 1e-6f));
  TransformBox(empty, m, &out);
  EXPECT_TRUE(out.IsEmpty());

  BoundingSphere sphere;
  BoundingSphereOfBox(&a, nullptr, &sphere);
  EXPECT_NEAR(sphere.radius, std::sqrt(3.0f), 1e-6f);
  BoundingSphereOfBox(nullptr, nullptr, &sphere);
  EXPECT_EQ(sphere.radius, 0.0f);

  int index = 0;
  std::vector<BoundingBox> boxes{b, a};
  b.min.y += 1.0f;
  b.max.y += 1.0f;
  EXPECT_TRUE(FindOverlappingBox(b, boxes, 0.0f, &index));
  EXPECT_EQ(index, 0);
  boxes = {empty};
  EXPECT_FALSE(FindOverlappingBox(a, boxes, 0.0f, &index));
  EXPECT_EQ(index, -1);
}

// --- obstacle clearance -------------------------------------------------------------------------

TEST_F(HullWorldTest, ClearanceOfTwoBoxesAndMovingByIt) {
  Transform* a = world.addObject("A", {});
  Transform* b = world.addObject("B", {5.0f, 0.0f, 0.0f});
  SpatialNode* na = movable(a);
  movable(b);
  const float h = half(a);
  const float margin = 0.01f;
  Vector3 minus;
  Vector3 plus;
  ASSERT_TRUE(ComputeObstacleClearance(na, *world.universe().GetAnchoredObjects(), margin, &minus, &plus));
  EXPECT_NEAR(plus.x, 5.0f - 2.0f * h, 1e-5f);
  EXPECT_EQ(plus.y, kNoLimit);
  EXPECT_EQ(minus.x, kNoLimit);
  // Moved by it, the boxes just touch: nothing is left on x.
  const float room = plus.x;
  a->SetPosition({room, 0.0f, 0.0f});
  ASSERT_TRUE(ComputeObstacleClearance(na, *world.universe().GetAnchoredObjects(), margin, &minus, &plus));
  EXPECT_NEAR(plus.x, 0.0f, 1e-5f);
  EXPECT_NEAR(minus.x, kNoLimit, 1e32f);
  // Into the obstacle by less than the margin: 0.
  a->SetPosition({room + 0.005f, 0.0f, 0.0f});
  ASSERT_TRUE(ComputeObstacleClearance(na, *world.universe().GetAnchoredObjects(), margin, &minus, &plus));
  EXPECT_EQ(plus.x, 0.0f);
  // A scaled node answers along its own axes in its parent's units: under
  // a negative x scale the obstacle lies towards its minus side, still a
  // positive room.
  a->SetPosition({});
  a->SetScale({-2.0f, 1.0f, 1.0f});
  ASSERT_TRUE(ComputeObstacleClearance(na, *world.universe().GetAnchoredObjects(), margin, &minus, &plus));
  EXPECT_NEAR(minus.x, 5.0f - 3.0f * h, 1e-5f);
  EXPECT_EQ(plus.x, kNoLimit);
  // The marks are cleared again.
  EXPECT_EQ(na->drawState() & SpatialNode::kDrawStateMarked, 0);
  EXPECT_EQ(nodeOf(b)->drawState() & SpatialNode::kDrawStateMarked, 0);
}

TEST_F(HullWorldTest, ClearanceSkipsNonObstaclesAndInnerObstacles) {
  Transform* a = world.addObject("A", {});
  Transform* b = world.addObject("B", {5.0f, 0.0f, 0.0f});
  ShapeGroup* group = world.addGroup("G");
  group->transform()->SetPosition({-6.0f, 0.0f, 0.0f});
  Transform* inner = world.addObject("C", {3.0f, 0.0f, 0.0f}, group);
  SpatialNode* na = movable(a);
  movable(b, false);
  movable(inner);
  Vector3 minus;
  Vector3 plus;
  ASSERT_TRUE(ComputeObstacleClearance(na, *world.universe().GetAnchoredObjects(), 0.01f, &minus, &plus));
  // B is no obstacle; C (its group is no movable object) stands at (3, 0, 0)
  // of the scene frame, as every member does, whatever its group's place.
  const float h = half(a);
  EXPECT_NEAR(plus.x, 3.0f - 2.0f * h, 1e-5f);
  EXPECT_EQ(minus.x, kNoLimit);
  // A node that is no obstacle has no clearance.
  setOf(na)->SetObstacle(false);
  EXPECT_FALSE(ComputeObstacleClearance(na, *world.universe().GetAnchoredObjects(), 0.01f, &minus, &plus));
  Vector3 first;
  Vector3 second;
  EXPECT_FALSE(na->GetTravelLimits(&first, &second));
  EXPECT_EQ(first.x, -1.0f);
}

// An object held at A's side by a pair constraint moves with A: it is no
// obstacle of A's, and its own room counts.
TEST_F(HullWorldTest, ClearanceTakesTheHeldObjectsAlong) {
  Transform* a = world.addObject("A", {});
  Transform* held = world.addObject("H", {3.0f, 0.0f, 0.0f});
  Transform* wall = world.addObject("W", {8.0f, 0.0f, 0.0f});
  SpatialNode* na = movable(a);
  movable(held);
  movable(wall);
  world.hold(a, held);
  std::vector<SpatialNode*> group;
  CollectConstrainedObjects(na, &group);
  ASSERT_EQ(group.size(), 1u);
  EXPECT_EQ(group[0], nodeOf(held));
  Vector3 minus;
  Vector3 plus;
  ASSERT_TRUE(ComputeObstacleClearance(na, *world.universe().GetAnchoredObjects(), 0.01f, &minus, &plus));
  // H reaches the wall first: 8 - 3 less two half sizes.
  EXPECT_NEAR(plus.x, 5.0f - 2.0f * half(a), 1e-5f);
  EXPECT_EQ(minus.x, kNoLimit);
}

TEST_F(HullWorldTest, TravelLimitsAnswerTheClearance) {
  Transform* a = world.addObject("A", {});
  Transform* b = world.addObject("B", {5.0f, 0.0f, 0.0f});
  SpatialNode* na = movable(a);
  movable(b);
  ValueVariant value;
  ASSERT_EQ(na->GetPropertyValue(kPropertyFreeTravelPlus, &value), kOk);
  EXPECT_NEAR(value.asVector3().x, 5.0f - 2.0f * half(a), 1e-5f);
}

TEST(ObstacleClearanceKvsHostTest, TwoPlainBoxesThreeApart) {
  std::vector<std::uint8_t> stream;
  float h = 0.0f;
  {
    BehaviourWorld world;
    Transform* a = world.addObject("A", {0.0f, 0.0f, 0.0f});
    BoundingBox box;
    static_cast<MeshNode*>(a->userAt(0))->geometry()->Rebuild();
    static_cast<SpatialNode*>(a->userAt(0))->GetBoundingBox(2, &box);
    h = (box.max.x - box.min.x) * 0.5f;
    world.addObject("B", {3.0f + 2.0f * h, 0.0f, 0.0f});
    stream = packedStreamOf(world.universe());
  }
  ASSERT_FALSE(stream.empty());
  const std::string path = writeScratchFile("clearance.kvs", stream);
  const Lines lines = runKvsHostScript(
      KVS_HOST_PATH, path, {"set A.ZPID_30000015 Yes", "set B.ZPID_30000015 Yes", "get A.ZPID_30000012"});
  const Lines results = linesStartingWith(lines, "result");
  ASSERT_EQ(results.size(), 1u) << testing::PrintToString(lines);
  EXPECT_EQ(results[0].rfind("result A.ZPID_30000012 = 3.00 ", 0), 0u) << results[0];
}

}  // namespace
}  // namespace kestrane::test
