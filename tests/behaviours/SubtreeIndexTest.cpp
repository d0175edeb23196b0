// The subtree index of a selected group: its Transform and mesh lists in
// walk order, rebuilding only when the walk changes, losing a deleted
// Transform at once, and one index per group however often it is selected.
#include "behaviours/SubtreeIndex.h"

#include "tests/behaviours/BehaviourTestWorld.h"
#include "scene/MeshNode.h"
#include "scene/SelectableGroup.h"
#include "scene/ShapeGroup.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "scene/VertexGeometry.h"
#include "world/SelectionSet.h"
#include "world/Universe.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrane::test {
namespace {

class SubtreeIndexTest : public testing::Test {
 protected:
  static SpatialNode* nodeOf(Transform* t) { return static_cast<SpatialNode*>(t->userAt(0)); }
  static VertexGeometry* meshOf(Transform* t) { return static_cast<MeshNode*>(nodeOf(t))->geometry(); }
  // A group moved from the root into the parent.
  ShapeGroup* subGroup(const char* name, ShapeGroup* parent) {
    ShapeGroup* group = world.addGroup(name);
    auto* root = static_cast<ShapeGroup*>(group->firstHolder());
    root->RemoveChildAt(root->indexOfChild(group));
    parent->AppendChild(group, nullptr);
    return group;
  }
  SubtreeIndex* indexOn(ShapeGroup* group) {
    auto* index = static_cast<SubtreeIndex*>(world.universe().CreateNode(kClassSubtreeIndex));
    EXPECT_NE(index, nullptr);
    index->SetTarget(group);
    world.universe().AddNode(index, true);
    return index;
  }

  BehaviourWorld world;
};

TEST_F(SubtreeIndexTest, ListsTransformsAndMeshesInWalkOrder) {
  ShapeGroup* group = world.addGroup("G");
  Transform* a = world.addObject("A", {}, group);
  ShapeGroup* empty = subGroup("E", group);
  Transform* b = world.addObject("B", {1.0f, 0.0f, 0.0f}, group);
  SubtreeIndex* index = indexOn(group);
  EXPECT_EQ(index->transforms(), (std::vector<Transform*>{a, empty->transform(), b}));
  // Both show the world's one shape: listed once per mesh node.
  EXPECT_EQ(index->meshes(), (std::vector<VertexGeometry*>{meshOf(a), meshOf(b)}));
  EXPECT_EQ(index->IndexOfTransform(b), 2);
  EXPECT_EQ(index->IndexOfGeometry(meshOf(b)), 0);
  EXPECT_EQ(index->IndexOfTransform(group->transform()), -1);
  EXPECT_EQ(index->GetInputCount(), 6);
  ObjectBase* object = nullptr;
  PropertyId id = 0;
  index->GetInput(0, &object, &id);
  EXPECT_EQ(object, group->transform());
  EXPECT_TRUE(index->ReadsProperty(group->transform(), kAnyProperty));
  EXPECT_FALSE(index->ReadsProperty(a, kAnyProperty));
  index->GetOutput(1, &object, &id);
  EXPECT_EQ(object, group);
  EXPECT_EQ(id, kPropertyCentre);
  EXPECT_FALSE(index->NeedsEvaluation());
  // Registered on what it reads.
  EXPECT_GE(a->FindInputDependantIndex(kClassSubtreeIndex, kWholeObject, 0), 0);
  EXPECT_GE(meshOf(b)->FindInputDependantIndex(kClassSubtreeIndex, kWholeObject, 0), 0);
}

TEST_F(SubtreeIndexTest, OnlyAChangedWalkRebuilds) {
  ShapeGroup* group = world.addGroup("G");
  ShapeGroup* first = subGroup("S1", group);
  ShapeGroup* second = subGroup("S2", group);
  Transform* a = world.addObject("A", {}, first);
  SubtreeIndex* index = indexOn(group);
  EXPECT_FALSE(index->CheckChanged());
  EXPECT_EQ(index->transforms(), (std::vector<Transform*>{first->transform(), a, second->transform()}));
  // A moves from the end of S1 to the front of S2: the walk reads
  // S1, S2, A now, which is another order.
  first->RemoveChildAt(first->indexOfChild(nodeOf(a)));
  second->AppendChild(nodeOf(a), nullptr);
  EXPECT_TRUE(index->CheckChanged());
  EXPECT_EQ(index->transforms(), (std::vector<Transform*>{first->transform(), second->transform(), a}));
  // Taken out and put back in its place: the same walk, no rebuild.
  second->RemoveChildAt(second->indexOfChild(nodeOf(a)));
  second->AppendChild(nodeOf(a), nullptr);
  EXPECT_FALSE(index->CheckChanged());
  // A new member is seen at the next check.
  Transform* b = world.addObject("B", {}, first);
  EXPECT_TRUE(index->CheckChanged());
  EXPECT_EQ(index->transforms(), (std::vector<Transform*>{first->transform(), b, second->transform(), a}));
  EXPECT_FALSE(index->CheckChanged());
  EXPECT_EQ(index->Evaluate(), kOk);
}

TEST_F(SubtreeIndexTest, ADeletedTransformLeavesTheList) {
  ShapeGroup* group = world.addGroup("G");
  Transform* a = world.addObject("A", {}, group);
  Transform* b = world.addObject("B", {}, group);
  SubtreeIndex* index = indexOn(group);
  ASSERT_EQ(index->transforms().size(), 2u);
  index->ReleaseInput(a, kAnyProperty);
  EXPECT_EQ(index->transforms(), (std::vector<Transform*>{b}));
  EXPECT_LT(a->FindInputDependantIndex(kClassSubtreeIndex, kWholeObject, 0), 0);
  // Other ids are not a loss of the whole object.
  index->ReleaseInput(b, 20002003);
  EXPECT_EQ(index->transforms().size(), 1u);
  // Through the world: the index hears of it when B's Transform goes.
  world.universe().DeleteVisualItem(nodeOf(b), false);
  EXPECT_TRUE(index->transforms().empty());
}

TEST_F(SubtreeIndexTest, ASelectedGroupGetsOneIndex) {
  world.universe().CreateSelectionGroup();
  auto* selection = static_cast<SelectableGroup*>(world.universe().selectionGroup());
  ASSERT_NE(selection, nullptr);
  ShapeGroup* group = world.addGroup("G");
  world.addObject("A", {}, group);
  group->SetMovableObject(true);
  SelectionSet(*selection).Add(group);
  SelectionSet(*selection).Remove(group);
  SelectionSet(*selection).Add(group);
  int indexes = 0;
  SubtreeIndex* found = nullptr;
  for (int i = 0; i < group->outputDependantCount(); ++i) {
    SceneNode* node = group->outputDependantAt(i);
    if (node != nullptr && node->IsKindOf(kClassSubtreeIndex)) {
      ++indexes;
      found = static_cast<SubtreeIndex*>(node);
    }
  }
  EXPECT_EQ(indexes, 1);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->target(), group);
  EXPECT_TRUE(found->isActive());
  EXPECT_EQ(found->transforms().size(), 1u);
}

}  // namespace
}  // namespace kestrane::test
