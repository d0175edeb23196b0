/*
 * Checks how the objects around a transform are found and ranked: which node drives it and so
 * holds its snapshot, how much freedom its constraints leave, which parts make up an object, and
 * which movable objects lie above others. The selection tests attach nodes by hand, so a snapshot
 * moves only when the test asks for it; the later ones use whole worlds, where activating a node
 * or adding a constraint has its usual effects.
 */
#include "behaviours/MovableObjectRelations.h"

#include "behaviours/BasicPairConstraint.h"
#include "core/PointerArray.h"
#include "scene/MeshNode.h"
#include "scene/MovableObjectNode.h"
#include "scene/ShapeGroup.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "scene/VertexGeometry.h"
#include "tests/behaviours/BehaviourTestWorld.h"
#include "tests/scene/DriverTestWorld.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// Drivers of one transform made by hand (not in a world), so that only
// SelectDrivingTransformNode hands the snapshot around.
class DriverSelectionTest : public testing::Test {
 protected:
  void SetUp() override {
    // The order of attachment matters: high and also share order 6000, and high, attached first,
    // wins the tie. The node elsewhere has the same order on another transform, so a mix-up
    // between transforms would show.
    low.Attach(&transform, 1000);
    high.Attach(&transform, 6000);
    also.Attach(&transform, 6000);
    elsewhere.Attach(&other, 6000);
  }
  void TearDown() override {
    // The nodes let go while the transforms they are attached to still exist.
    for (TransformNode* node : {&low, &high, &also, &elsewhere}) node->Detach();
    movable.Detach();
  }
  // Which of the hand-made nodes hold a snapshot, as letters.
  std::string Holders() const {
    // The letters come in a fixed order whatever happened before, so one string comparison checks
    // both who holds a snapshot and that nobody else does.
    std::string holders;
    if (low.snapshot() != nullptr) holders += "L";
    if (high.snapshot() != nullptr) holders += "H";
    if (also.snapshot() != nullptr) holders += "A";
    if (movable.snapshot() != nullptr) holders += "M";
    if (elsewhere.snapshot() != nullptr) holders += "E";
    return holders;
  }

  Transform transform;
  Transform other;
  TransformNode low;
  TransformNode high;
  TransformNode also;
  TransformNode elsewhere;
  MovableObjectNode movable;
};

TEST_F(DriverSelectionTest, TheHighestOrderHoldsTheSnapshot) {
  SelectDrivingTransformNode(&transform, nullptr);
  EXPECT_EQ(Holders(), "H") << "the first of equal orders";
  // The pointer is kept to show that a second selection with the same winner leaves the snapshot
  // alone and does not make a new one.
  const TransformSnapshot* held = high.snapshot();
  SelectDrivingTransformNode(&transform, nullptr);
  EXPECT_EQ(high.snapshot(), held) << "no change, nothing done";

  // Excluding high passes the snapshot to also, its equal in order, and not down to low. Excluding
  // also then hands it back.
  SelectDrivingTransformNode(&transform, &high);
  EXPECT_EQ(Holders(), "A");
  SelectDrivingTransformNode(&transform, &also);
  EXPECT_EQ(Holders(), "H") << "the excluded node is passed over";
}

TEST_F(DriverSelectionTest, AMovableObjectNodeOutranksTheTransformNodes) {
  SelectDrivingTransformNode(&transform, nullptr);
  // The movable node's transform link, made as its stream links make it.
  RefTable table;
  // The table resolves reference 0 in the record below to this transform, so reading the links
  // binds the node. The table has to stay the owner while they are read.
  table.objects = {&transform};
  movable.SetOwner(&table);
  {
    Bytes ref = RecordBuilder().I32(0).Build();
    VersionedReader reader(ref, 4, 5, 0);
    ASSERT_EQ(movable.ReadLinks(reader), kOk);
  }
  SelectDrivingTransformNode(&transform, nullptr);
  EXPECT_EQ(Holders(), "M");
  ASSERT_NE(movable.snapshot(), nullptr);
  // Equal counters show that the snapshot was taken from the transform's present state.
  EXPECT_EQ(movable.snapshot()->changeCounter, transform.changeCounter());
  SelectDrivingTransformNode(&transform, &movable);
  EXPECT_EQ(Holders(), "H");
  // Once detached, the movable node is no longer a candidate, and the highest transform node takes
  // over again without being asked for by name.
  movable.Detach();
  movable.SetOwner(nullptr);
  SelectDrivingTransformNode(&transform, nullptr);
  EXPECT_EQ(Holders(), "H");
  SelectDrivingTransformNode(&other, nullptr);
  EXPECT_EQ(Holders(), "HE") << "each transform has its own driver";
}

TEST_F(DriverSelectionTest, WithEveryNodeExcludedOrGoneTheHolderLetsGo) {
  SelectDrivingTransformNode(&transform, nullptr);
  // The two nodes of order 6000 are gone and low is excluded, so no candidate is left and nobody
  // may keep a snapshot. The null transform at the end has to be accepted without effect.
  high.Detach();
  also.Detach();
  SelectDrivingTransformNode(&transform, &low);
  EXPECT_EQ(Holders(), "");
  SelectDrivingTransformNode(nullptr, nullptr);
}

TEST_F(DriverSelectionTest, LookupByOrderWalksOnlyTheTransformsDependants) {
  EXPECT_EQ(FindTransformNodeByOrder(&transform, 1000), &low);
  EXPECT_EQ(FindTransformNodeByOrder(&transform, 6000), &high);
  EXPECT_EQ(FindTransformNodeByOrder(&other, 6000), &elsewhere);
  EXPECT_EQ(FindTransformNodeByOrder(&other, 1000), nullptr);
  EXPECT_EQ(FindTransformNodeByOrder(nullptr, 1000), nullptr);
  // A reader of the transform that is no transform node is passed over.
  TestDriver driver(&transform, kAnyProperty);
  driver.order = 2000;
  EXPECT_EQ(FindTransformNodeByOrder(&transform, 2000), nullptr);
}

TEST(DriverSelectionWorldTest, ActivationAndDeactivationReselect) {
  DriverTestWorld world;
  Transform* transform = world.AddTransform();
  // Activation runs the selection by itself: the first node gets the snapshot, the second takes it
  // over with its higher order, and deactivating that one returns it to the first.
  TransformNode* low = world.universe.FindOrCreateTransformNode(transform, 1000, true);
  ASSERT_NE(low, nullptr);
  EXPECT_NE(low->snapshot(), nullptr) << "activated as the only driver";
  TransformNode* high = world.universe.FindOrCreateTransformNode(transform, 5000, true);
  ASSERT_NE(high, nullptr);
  EXPECT_EQ(low->snapshot(), nullptr);
  EXPECT_NE(high->snapshot(), nullptr);
  world.universe.DeactivateNode(high);
  EXPECT_EQ(high->snapshot(), nullptr);
  EXPECT_NE(low->snapshot(), nullptr);
  world.universe.ActivateNode(high);
  EXPECT_NE(high->snapshot(), nullptr);
  EXPECT_EQ(low->snapshot(), nullptr);
}


class RelationsWorldTest : public testing::Test {
 protected:
  // Takes the first user of the transform to be its spatial node, without a check, so it suits
  // only objects set up that way by the world.
  static SpatialNode* nodeOf(Transform* t) { return static_cast<SpatialNode*>(t->userAt(0)); }
  BehaviourWorld world;
};

// Only answers with a value count; a second one makes the object free.
TEST_F(RelationsWorldTest, FreedomQueriesCountTheAnsweringConstraints) {
  Transform* reference = world.addObject("R", {});
  Transform* driven = world.addObject("D", {2.0f, 0.0f, 0.0f});
  driven->SetScale({2.0f, 2.0f, 2.0f});
  ValueVariant value;
  EXPECT_EQ(QueryTranslationFreedom(driven, &value), kFreedomFree);
  EXPECT_TRUE(value.isNone());

  BasicPairConstraint* first = world.hold(reference, driven, PairConstraint::kPositionLocked);
  EXPECT_EQ(QueryTranslationFreedom(driven, &value), kFreedomFixed);
  // The fixed point is where the object stands: its own origin.
  EXPECT_TRUE(value.asVector3().IsNear({0.0f, 0.0f, 0.0f}, 1e-5f));
  // An orientation-only hold answers no translation and does not count.
  world.hold(reference, driven, PairConstraint::kOrientationLocked);
  EXPECT_EQ(QueryTranslationFreedom(driven, &value), kFreedomFixed);
  world.hold(reference, driven, PairConstraint::kPositionLocked);
  EXPECT_EQ(QueryTranslationFreedom(driven, &value), kFreedomFree);
  EXPECT_TRUE(value.isNone());
  // An inactive constraint counts for nothing.
  world.universe().DeactivateNode(first);
  EXPECT_EQ(QueryTranslationFreedom(driven, &value), kFreedomFixed);
  EXPECT_EQ(QueryRotationFreedom(nullptr, &value), kFreedomFree);
}

TEST_F(RelationsWorldTest, ObjectPartsComeInOrder) {
  Transform* reference = world.addObject("R", {});
  Transform* t = world.addObject("A", {});
  world.hold(reference, t);
  // A second node with a higher order is added so that the list has two transform nodes to sort:
  // the node, its geometry and its transform come first, then the orders 1000 and 2000.
  TransformNode* later = world.universe().FindOrCreateTransformNode(t, 2000, true);
  SpatialNode* node = nodeOf(t);
  std::vector<ObjectBase*> parts;
  CollectObjectParts(node, &parts);
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[0], node);
  EXPECT_EQ(parts[1], static_cast<MeshNode*>(node)->geometry());
  EXPECT_EQ(parts[2], t);
  EXPECT_EQ(parts[3], world.nodeOf(t, 1000));
  EXPECT_EQ(parts[4], later);
  // A transform is a part, not an object of its own.
  parts.clear();
  CollectObjectParts(t, &parts);
  EXPECT_TRUE(parts.empty());
}

TEST_F(RelationsWorldTest, GroupTransformRewritesTheMembersOffsets) {
  ShapeGroup* group = world.addGroup("G");
  Transform* reference = world.addObject("R", {});
  Transform* member = world.addObject("M", {3.0f, 1.0f, 0.0f}, group);
  Rotation turn;
  turn.SetAxisAngle({0.0f, 0.0f, 1.0f}, 0.5f * 3.14159265f);
  member->SetOrientation(turn);
  member->SetScale({4.0f, 2.0f, 0.001f});
  BasicPairConstraint* pair = world.hold(reference, member);
  const Vector3 groupAt{1.0f, 1.0f, 0.0f};
  Rotation groupTurn;
  groupTurn.SetAxisAngle({0.0f, 0.0f, 1.0f}, 0.5f * 3.14159265f);
  const Vector3 groupScale{2.0f, 2.0f, 0.0f};
  // The position only.
  PropagateGroupTransform(group->transform(), groupAt, groupTurn, {2.0f, 2.0f, 2.0f}, 20002003);
  // (3, 1) is (2, 0) from the group's origin: turned back by 90 degrees and
  // halved, (0, -1).
  EXPECT_TRUE(pair->positionOffset().IsNear({0.0f, -1.0f, 0.0f}, 1e-5f));
  PropagateGroupTransform(group->transform(), groupAt, groupTurn, groupScale, 20002013);
  // Member and group are both turned by 90 degrees about z, so relative to the group no turn
  // remains.
  EXPECT_TRUE(pair->orientationOffset().IsNearIdentity(1e-3f));
  // 0.001 / 0 is the float limit; 2 / 2 is 1; each kept at least 0.01.
  EXPECT_NEAR(pair->scaleOffset().x, 2.0f, 1e-5f);
  EXPECT_NEAR(pair->scaleOffset().y, 1.0f, 1e-5f);
  EXPECT_EQ(pair->scaleOffset().z, 3.4028235e38f);
  // The section root is no group of this kind: nothing changes.
  Transform* top = world.addObject("T", {5.0f, 0.0f, 0.0f});
  BasicPairConstraint* topPair = world.hold(reference, top);
  // The offset is copied before the call, since the same constraint is compared with itself
  // afterwards.
  const Vector3 before = topPair->positionOffset();
  PropagateGroupTransform(top, groupAt, groupTurn, groupScale, 20002013);
  EXPECT_TRUE(topPair->positionOffset().IsNear(before, 1e-6f));
}

TEST_F(RelationsWorldTest, MovableAncestorsAndTopLevelMovables) {
  ShapeGroup* group = world.addGroup("G");
  Transform* inner = world.addObject("I", {}, group);
  Transform* outer = world.addObject("O", {3.0f, 0.0f, 0.0f});
  SpatialNode* in = nodeOf(inner);
  in->SetMovableObject(true);
  nodeOf(outer)->SetMovableObject(true);
  // The inner object lies in a group that is not movable yet, so it has no movable ancestor and
  // counts as top level, which gives two together with the outer one.
  EXPECT_EQ(FindMovableAncestor(in), nullptr);
  std::vector<SpatialNode*> top;
  CollectTopLevelMovables(*world.universe().GetAnchoredObjects(), &top);
  EXPECT_EQ(top.size(), 2u);
  group->SetMovableObject(true);
  EXPECT_EQ(FindMovableAncestor(in), group);
  EXPECT_TRUE(IsMovableAncestorOf(group, in));
  EXPECT_FALSE(IsMovableAncestorOf(in, group));
  // A node is not its own ancestor, even when it is movable.
  EXPECT_FALSE(IsMovableAncestorOf(group, group));
  top.clear();
  CollectTopLevelMovables(*world.universe().GetAnchoredObjects(), &top);
  // There are two again, but other ones: the group now stands for the inner object, which has to
  // be missing from the list.
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(std::count(top.begin(), top.end(), in), 0);
}

}  // namespace
}  // namespace kestrane::test
