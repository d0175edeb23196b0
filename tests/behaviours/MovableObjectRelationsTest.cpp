#include "behaviours/MovableObjectRelations.h"

#include "scene/MovableObjectNode.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "tests/scene/DriverTestWorld.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane::test {
namespace {

// Drivers of one transform made by hand (not in a world), so that only
// SelectDrivingTransformNode hands the snapshot around.
class DriverSelectionTest : public testing::Test {
 protected:
  void SetUp() override {
    low.Attach(&transform, 1000);
    high.Attach(&transform, 6000);
    also.Attach(&transform, 6000);
    elsewhere.Attach(&other, 6000);
  }
  void TearDown() override {
    for (TransformNode* node : {&low, &high, &also, &elsewhere}) node->Detach();
    movable.Detach();
  }
  // Which of the hand-made nodes hold a snapshot, as letters.
  std::string Holders() const {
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
  const TransformSnapshot* held = high.snapshot();
  SelectDrivingTransformNode(&transform, nullptr);
  EXPECT_EQ(high.snapshot(), held) << "no change, nothing done";

  SelectDrivingTransformNode(&transform, &high);
  EXPECT_EQ(Holders(), "A");
  SelectDrivingTransformNode(&transform, &also);
  EXPECT_EQ(Holders(), "H") << "the excluded node is passed over";
}

TEST_F(DriverSelectionTest, AMovableObjectNodeOutranksTheTransformNodes) {
  SelectDrivingTransformNode(&transform, nullptr);
  // The movable node's transform link, made as its stream links make it.
  RefTable table;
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
  EXPECT_EQ(movable.snapshot()->changeCounter, transform.changeCounter());
  SelectDrivingTransformNode(&transform, &movable);
  EXPECT_EQ(Holders(), "H");
  movable.Detach();
  movable.SetOwner(nullptr);
  SelectDrivingTransformNode(&transform, nullptr);
  EXPECT_EQ(Holders(), "H");
  SelectDrivingTransformNode(&other, nullptr);
  EXPECT_EQ(Holders(), "HE") << "each transform has its own driver";
}

TEST_F(DriverSelectionTest, WithEveryNodeExcludedOrGoneTheHolderLetsGo) {
  SelectDrivingTransformNode(&transform, nullptr);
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

}  // namespace
}  // namespace kestrane::test
