// Collision states and collision-free motion of movable objects: the
// Colliding bit in minimal and full mode, stopping at a wall, sliding along
// it, turning in steps, and the probe caps that keep huge moves and tiny
// tolerances finite.
#include "behaviours/CollisionContext.h"

#include "behaviours/AnchorPointSet.h"
#include "tests/behaviours/BehaviourTestWorld.h"
#include "core/BoundingBox.h"
#include "core/MathConstants.h"
#include "scene/MeshNode.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "scene/VertexGeometry.h"
#include "world/Universe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kestrane::test {
namespace {

class CollisionContextTest : public testing::Test {
 protected:
  static SpatialNode* nodeOf(Transform* t) { return static_cast<SpatialNode*>(t->userAt(0)); }
  static bool colliding(Transform* t) {
    return (AnchorPointSetOf(nodeOf(t))->movableFlags() & AnchorPointSet::kColliding) != 0;
  }
  // A movable obstacle (or not) at the position.
  Transform* object(const char* name, const Vector3& position, bool obstacle = true) {
    Transform* t = world.addObject(name, position);
    SpatialNode* node = nodeOf(t);
    if (node->IsMeshNode()) static_cast<MeshNode*>(node)->geometry()->Rebuild();
    node->SetMovableObject(true);
    AnchorPointSetOf(node)->SetObstacle(obstacle);
    return t;
  }
  // Half the size of every object's shape, from a plain object far away.
  void SetUp() override {
    SpatialNode* probe = nodeOf(world.addObject("Probe", {1000.0f, 1000.0f, 1000.0f}));
    if (probe->IsMeshNode()) static_cast<MeshNode*>(probe)->geometry()->Rebuild();
    BoundingBox box;
    probe->GetBoundingBox(2, &box);
    half = (box.max.x - box.min.x) * 0.5f;
    ASSERT_GT(half, 0.0f);
  }
  std::vector<Vector3> positionsOf(std::initializer_list<Transform*> list) {
    std::vector<Vector3> out;
    for (Transform* t : list) out.push_back(t->GetPosition());
    return out;
  }

  BehaviourWorld world;
  CollisionContext context;
  float half = 0.0f;
};

TEST_F(CollisionContextTest, ToleranceIsKeptFiniteAndAboveTheFloor) {
  const float cases[][2] = {{0.5f, 0.5f},
                            {0.0f, 0.0001f},
                            {-3.0f, 0.0001f},
                            {std::numeric_limits<float>::quiet_NaN(), 0.0001f},
                            {std::numeric_limits<float>::infinity(), 0.0001f}};
  for (const auto& c : cases) {
    context.SetToleranceValue(c[0]);
    EXPECT_EQ(context.tolerance(), c[1]) << c[0];
  }
  context.SetTolerance(world.universe());
  EXPECT_GE(context.tolerance(), 0.0001f);
}

TEST_F(CollisionContextTest, TouchingObjectsNeverCollideInMinimalMode) {
  Transform* a = object("A", {});
  Transform* b = object("B", {2.0f * half, 0.0f, 0.0f});
  context.AddObject(nodeOf(a));
  context.AddObject(nodeOf(b));
  context.CollectObstacles(world.universe());
  EXPECT_EQ(context.obstacleCount(), 0) << "tested objects are no obstacles of each other";
  context.UpdateCollisionFlags(false);
  EXPECT_FALSE(colliding(a));
  EXPECT_FALSE(colliding(b));
  context.UpdateCollisionFlags(true);
  EXPECT_FALSE(colliding(a)) << "touching is not overlapping";
}

// A overlaps the outside wall W and B; B overlaps only A. A is colliding
// already, so it does not start a pair, and B stays unmarked. C and D
// overlap each other and are both marked.
TEST_F(CollisionContextTest, FullModeMarksPairsOfTestedObjects) {
  Transform* wall = object("W", {-half, 0.0f, 0.0f});
  Transform* a = object("A", {});
  Transform* b = object("B", {half, 0.0f, 0.0f});
  Transform* c = object("C", {20.0f, 0.0f, 0.0f});
  Transform* d = object("D", {20.0f + half, 0.0f, 0.0f});
  Transform* loose = object("N", {20.0f, 0.5f * half, 0.0f}, false);
  for (Transform* t : {a, b, c, d, loose}) context.AddObject(nodeOf(t));
  context.CollectObstacles(world.universe());
  ASSERT_EQ(context.obstacleCount(), 1);
  EXPECT_EQ(context.obstacleAt(0), nodeOf(wall));
  context.UpdateCollisionFlags(false);
  EXPECT_TRUE(colliding(a));
  EXPECT_FALSE(colliding(b));
  EXPECT_FALSE(colliding(c));
  context.UpdateCollisionFlags(true);
  EXPECT_TRUE(colliding(a));
  EXPECT_FALSE(colliding(b)) << "A is skipped as the first of a pair";
  EXPECT_TRUE(colliding(c));
  EXPECT_TRUE(colliding(d));
  EXPECT_FALSE(colliding(loose)) << "no obstacle: never marked";
  // Moved apart, the next update clears the bit.
  wall->SetPosition({-10.0f, 0.0f, 0.0f});
  context.SetObstacles({nodeOf(wall)});
  context.UpdateCollisionFlags(false);
  EXPECT_FALSE(colliding(a));
}

TEST_F(CollisionContextTest, AMoveIntoAWallStopsAtTheContact) {
  Transform* a = object("A", {});
  Transform* wall = object("W", {2.5f + 2.0f * half, 0.0f, 0.0f});
  context.SetToleranceValue(0.01f);
  context.AddObject(nodeOf(a));
  context.SetObstacles({nodeOf(wall)});
  const std::vector<Vector3> start = positionsOf({a});
  Vector3 move;
  // Boxes may reach into each other by less than the tolerance.
  ASSERT_TRUE(context.AdvanceMove(start, {10.0f, 0.0f, 0.0f}, &move));
  EXPECT_NEAR(move.x, 2.5f, 0.01f);
  EXPECT_EQ(move.y, 0.0f);
  // Backing off from an end inside the wall; an end beyond it is free.
  ASSERT_TRUE(context.BackOffMove(start, {3.0f, 0.0f, 0.0f}, &move));
  EXPECT_NEAR(move.x, 2.5f, 0.01f);
  // A free move is taken whole.
  ASSERT_TRUE(context.BackOffMove(start, {-3.0f, 1.0f, 0.0f}, &move));
  EXPECT_TRUE(move.IsNear({-3.0f, 1.0f, 0.0f}, 1e-6f));
  // Starting inside the wall: no move.
  const std::vector<Vector3> inside{wall->GetPosition()};
  EXPECT_FALSE(context.AdvanceMove(inside, {1.0f, 0.0f, 0.0f}, &move));
  EXPECT_EQ(move.LengthSquared(), 0.0f);
}

TEST_F(CollisionContextTest, SlideMoveFollowsTheWall) {
  Transform* a = object("A", {});
  Transform* wall = object("W", {1.0f + 2.0f * half, 0.0f, 0.0f});
  context.AddObject(nodeOf(a));
  context.SetObstacles({nodeOf(wall)});
  Vector3 move{2.0f, 0.3f, 0.0f};
  ASSERT_TRUE(context.SlideMove(positionsOf({a}), &move));
  // Stopped on x at the wall, the rest of the way along y is free.
  EXPECT_NEAR(move.x, 1.0f, 0.01f);
  EXPECT_NEAR(move.y, 0.3f, 0.01f);
  // The base positions were left where the blocked part of the move ended.
  EXPECT_GT(context.basePositions()[0].x, 0.0f);
}

TEST_F(CollisionContextTest, HugeMovesAndTinyTolerancesEnd) {
  Transform* a = object("A", {});
  // A wall ten thousand units thick whose face is 2.5 away.
  Transform* wall = object("W", {});
  wall->SetScale({1.0e4f, 1.0f, 1.0f});
  wall->SetPosition({2.5f + half + 1.0e4f * half, 0.0f, 0.0f});
  context.SetToleranceValue(0.0001f);
  context.AddObject(nodeOf(a));
  context.SetObstacles({nodeOf(wall)});
  Vector3 move;
  ASSERT_TRUE(context.AdvanceMove(positionsOf({a}), {1.0e6f, 0.0f, 0.0f}, &move));
  EXPECT_NEAR(move.x, 2.5f, 0.01f);
  ASSERT_TRUE(context.BackOffMove(positionsOf({a}), {5.0e3f, 0.0f, 0.0f}, &move));
  EXPECT_NEAR(move.x, 2.5f, 0.01f);
  Vector3 slide{1.0e6f, 1.0e6f, 0.0f};
  EXPECT_TRUE(context.SlideMove(positionsOf({a}), &slide));
  EXPECT_TRUE(std::isfinite(slide.x) && std::isfinite(slide.y));
  // Not a number moves nothing.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(context.BackOffMove(positionsOf({a}), {nan, 0.0f, 0.0f}, &move));
  EXPECT_TRUE(context.AdvanceMove(positionsOf({a}), {nan, 0.0f, 0.0f}, &move));
  EXPECT_EQ(move.LengthSquared(), 0.0f);
}

TEST_F(CollisionContextTest, AdvanceRotationTurnsInWholeSteps) {
  Transform* a = object("A", {});
  context.AddObject(nodeOf(a));
  const std::vector<Vector3> positions = positionsOf({a});
  const std::vector<Rotation> rotations(1);
  Rotation wanted;
  wanted.SetAxisAngle({0.0f, 0.0f, 1.0f}, 1.2f);
  Rotation reached;
  ASSERT_TRUE(context.AdvanceRotation(positions, rotations, false, {}, 0.5f, wanted, &reached));
  EXPECT_NEAR(reached.GetAngle(), 1.0f, 1e-5f);
  // A blocker beside a long bar stops the turn short of it.
  Transform* bar = object("Bar", {});
  bar->SetScale({8.0f, 0.2f, 1.0f});
  CollisionContext turning;
  turning.AddObject(nodeOf(bar));
  Transform* post = object("Post", {0.0f, 3.0f * half, 0.0f});
  post->SetPosition({2.0f * half, 2.0f * half, 0.0f});
  turning.SetObstacles({nodeOf(post)});
  const std::vector<Vector3> barAt = positionsOf({bar});
  ASSERT_TRUE(turning.AdvanceRotation(barAt, rotations, false, {}, 0.0f, wanted, &reached));
  EXPECT_GT(reached.GetAngle(), 0.0f);
  EXPECT_LT(reached.GetAngle(), 1.2f);
  turning.PlaceHullsRotated(barAt, rotations, false, {}, reached);
  EXPECT_FALSE(turning.Collides());
  // A tiny step is taken as a longer one: the loop stays finite.
  ASSERT_TRUE(context.AdvanceRotation(positions, rotations, false, {}, 1e-30f, wanted, &reached));
  EXPECT_NEAR(reached.GetAngle(), 1.2f, 0.01f);
}

}  // namespace
}  // namespace kestrane::test
