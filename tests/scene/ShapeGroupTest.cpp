/*
 * Builds small trees of groups, mesh nodes and plain test nodes and checks what links them: child
 * lists, holder lists, inherited state and running vertex tables. Changes low in a tree are read
 * back from the tables of the groups above, and several tests compare these with a rebuild by
 * RefreshLeafIndex. Record tests store links as indexes into a RefTable and read them back for a
 * given version. The last tests cover a selection group and the object that watches its members
 * and recomputes its box. Nodes belong to the test, not to their groups, so many tests end with
 * explicit Detach calls.
 */
#include "scene/ShapeGroup.h"

#include "core/BinaryStream.h"
#include "format/ObjectFactory.h"
#include "scene/BoxShape.h"
#include "scene/GroupComponent.h"
#include "scene/GroupContents.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/SelectableGroup.h"
#include "scene/Transform.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/StreamBuilder.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// Entry i is the index of the last vertex in children 0 to i, a running total minus one. A box of
// 8, a plain node and another box give 7, 7, 15; -1 means no vertices so far.
std::vector<int> entriesOf(const GroupComponent& component) {
  std::vector<int> entries;
  for (int i = 0; i < component.vertexIndexTable().count(); ++i) entries.push_back(component.entryAt(i));
  return entries;
}

// Gives the children in order, so that one comparison checks both membership and position.
std::vector<SpatialNode*> childrenOf(const ShapeGroup& group) {
  std::vector<SpatialNode*> children;
  for (int i = 0; i < group.childCount(); ++i) children.push_back(group.childAt(i));
  return children;
}

// A shape group with its own component, as every streamed group has.
struct CountedGroup {
  // The component is declared before the group, so it is destroyed after it and is still there
  // while the group goes away.
  explicit CountedGroup(int mode = ShapeGroup::kModeExclusive) {
    group.SetMode(mode);
    group.attachComponent(&component);
  }
  GroupComponent component;
  ShapeGroup group;
};

// A mesh node drawing a box of eight vertices (built before the node counts
// them).
struct BoxMesh {
  BoxMesh() {
    box.Refresh();
    mesh.SetGeometry(&box);
  }
  // Detaching takes the mesh out of the groups holding it and off the box while both members still
  // exist. In tests that declare the groups first, the mesh leaves them before they are destroyed.
  ~BoxMesh() { mesh.Detach(); }
  BoxShape box;
  MeshNode mesh;
};

// --- the class ------------------------------------------------------------------------------

TEST(ShapeGroupTest, KindsTagsAndModes) {
  ShapeGroup group;
  EXPECT_EQ(group.TypeCode(), 9);
  for (ClassCode code : {9, 6, 5, 4, 1}) EXPECT_TRUE(group.IsKindOf(code)) << code;
  EXPECT_FALSE(group.IsKindOf(kClassGroupNode));
  EXPECT_TRUE(group.IsShapeGroup());
  EXPECT_FALSE(group.IsGroupNode());
  EXPECT_EQ(group.mode(), ShapeGroup::kModeExclusive);
  struct TagRow {
    int mode;
    std::uint16_t begin;
    std::uint16_t end;
  };
  // Modes 1 and 2 have a pair of stream tags; 0 and 3 are outside that range and give 0 for both.
  for (const TagRow& row : {TagRow{1, 102, 103}, TagRow{2, 104, 105}, TagRow{0, 0, 0}, TagRow{3, 0, 0}}) {
    group.SetMode(row.mode);
    EXPECT_EQ(group.BeginTag(), row.begin) << row.mode;
    EXPECT_EQ(group.EndTag(), row.end) << row.mode;
  }
}

TEST(ShapeGroupTest, TheStreamTypeChoosesTheMode) {
  for (int type : {102, 104}) {
    ObjectBase* made = nullptr;
    ASSERT_EQ(CreateByStreamTypeA(type, &made), kOk);
    // The factory returns an object the caller must delete, so it is owned before the next
    // assertion can leave the test.
    std::unique_ptr<ObjectBase> object(made);
    // Checked first because the static_cast below it does no checking of its own.
    ASSERT_NE(ShapeGroup::asShapeGroup(made), nullptr);
    EXPECT_EQ(static_cast<ShapeGroup*>(made)->mode(), type == 102 ? 1 : 2);
    // Written back under the tag it was read with.
    EXPECT_EQ(made->BeginTag(), type);
  }
  // A class code carries no mode, unlike a stream type, so the new group has the default exclusive
  // mode.
  std::unique_ptr<ObjectBase> byCode(CreateFamilyAObject(kClassShapeGroup));
  ASSERT_NE(byCode, nullptr);
  EXPECT_EQ(static_cast<ShapeGroup*>(byCode.get())->mode(), 1);
}

struct GroupPropertyRow {
  PropertyId id;
  ValueType type;
  bool writable;
};

TEST(ShapeGroupTest, PropertyTable) {
  const GroupPropertyRow rows[] = {
      {30002004, ValueType::kBool, true},
      {30002005, ValueType::kInt, true},
      {30002007, ValueType::kInt, false},
      {30002008, ValueType::kInt, false},
  };
  ShapeGroup group;
  // For these four the second test is false even where the property is writable, so the two
  // answers are checked apart.
  for (const GroupPropertyRow& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(group.PropertyType(row.id), row.type);
    EXPECT_EQ(group.IsPropertyWritable(row.id), row.writable);
    EXPECT_FALSE(group.SecondPropertyTest(row.id));
  }
  // The flags that reach the members keep their visual-node answers.
  for (PropertyId id : {30000002, 30000006, 30000008, 30000009}) {
    EXPECT_EQ(group.PropertyType(id), ValueType::kBool) << id;
    EXPECT_TRUE(group.IsPropertyWritable(id)) << id;
    EXPECT_TRUE(group.SecondPropertyTest(id)) << id;
  }
  // The count follows from the child list and cannot be set.
  EXPECT_EQ(group.SetInt(kPropertyChildCount, 0, 4), kWriteFailed);
}

// --- children -------------------------------------------------------------------------------

TEST(ShapeGroupTest, InsertAndRemoveKeepOrderAndHolders) {
  ShapeGroup group;
  TestNode a;
  TestNode b;
  TestNode c;
  // Insert positions are clamped: a goes to 0, b from 99 to 1, c from -5 to 0, which gives c, a,
  // b.
  EXPECT_EQ(group.InsertChild(&a, 0), kOk);
  EXPECT_EQ(group.InsertChild(&b, 99), kOk);  // clamped to the end
  EXPECT_EQ(group.InsertChild(&c, -5), kOk);  // clamped to the front
  EXPECT_EQ(childrenOf(group), (std::vector<SpatialNode*>{&c, &a, &b}));
  for (TestNode* node : {&a, &b, &c}) EXPECT_EQ(node->firstHolder(), &group);
  int index = -1;
  TestNode d;
  EXPECT_EQ(group.AppendChild(&d, &index), kOk);
  EXPECT_EQ(index, 3);

  // Removal takes a out of c, a, b, d and must also clear the group from its user list.
  EXPECT_EQ(group.RemoveChildAt(1), kOk);
  EXPECT_EQ(childrenOf(group), (std::vector<SpatialNode*>{&c, &b, &d}));
  EXPECT_EQ(a.userCount(), 0);
  // Removal does not clamp as insertion does: with three children, 3 and -1 are both refused.
  EXPECT_EQ(group.RemoveChildAt(3), kFailed);
  EXPECT_EQ(group.RemoveChildAt(-1), kFailed);
  EXPECT_EQ(group.InsertChild(nullptr, 0), kFailed);
  EXPECT_EQ(group.childCount(), 3);
}

TEST(ShapeGroupTest, ExclusiveGroupsTakeTheChildSharedGroupsShareIt) {
  ShapeGroup first;
  ShapeGroup second;
  ShapeGroup shared;
  shared.SetMode(ShapeGroup::kModeShared);
  TestNode node;
  ASSERT_EQ(first.InsertChild(&node, 0), kOk);
  // The first group loses the child as part of this insert; no separate removal is needed.
  ASSERT_EQ(second.InsertChild(&node, 0), kOk);
  EXPECT_EQ(first.childCount(), 0) << "a second exclusive group takes the child";
  EXPECT_EQ(second.childCount(), 1);
  ASSERT_EQ(shared.InsertChild(&node, 0), kOk);
  EXPECT_EQ(second.childCount(), 1) << "a shared group keeps it where it was";
  EXPECT_EQ(shared.childCount(), 1);
  // The users are second, then shared: the exclusive holder comes first and shared ones follow it.
  ASSERT_EQ(node.userCount(), 2);
  EXPECT_EQ(node.firstHolder(), &second);
  EXPECT_EQ(node.userAt(1), &shared);

  // Inserted again into its own exclusive group, the child moves.
  TestNode other;
  ASSERT_EQ(second.AppendChild(&other, nullptr), kOk);
  // The group holds node, other at this point, and index 2 lies behind both. The child ends up
  // last and is listed once, and its exclusive holder is again first although the shared group was
  // already there.
  ASSERT_EQ(second.InsertChild(&node, 2), kOk);
  EXPECT_EQ(childrenOf(second), (std::vector<SpatialNode*>{&other, &node}));
  EXPECT_EQ(node.userCount(), 2);
  EXPECT_EQ(node.firstHolder(), &second);
}

struct CycleRow {
  const char* name;
  int parent;  // index into the chain outer (0) > middle (1) > inner (2)
  int child;
};

class ShapeGroupCycleTest : public testing::TestWithParam<CycleRow> {};

// Refusal has to come before any change. In the MiddleIntoLeafGroup row, taking middle out of
// outer first would break the chain, and outer would no longer count two descendants.
TEST_P(ShapeGroupCycleTest, IsRefusedAndChangesNothing) {
  const CycleRow& row = GetParam();
  ShapeGroup chain[3];
  ASSERT_EQ(chain[0].InsertChild(&chain[1], 0), kOk);
  ASSERT_EQ(chain[1].InsertChild(&chain[2], 0), kOk);
  const int before = chain[row.parent].childCount();
  EXPECT_EQ(chain[row.parent].InsertChild(&chain[row.child], 0), kFailed);
  EXPECT_EQ(chain[row.parent].childCount(), before);
  EXPECT_EQ(chain[0].DescendantCount(), 2);
  EXPECT_TRUE(chain[0].Contains(&chain[2]));
  // Containment runs downwards only, so the innermost group must not claim the outermost.
  EXPECT_FALSE(chain[2].Contains(&chain[0]));
}

INSTANTIATE_TEST_SUITE_P(Cases, ShapeGroupCycleTest,
                         testing::Values(CycleRow{"Self", 1, 1}, CycleRow{"ParentIntoChild", 1, 0},
                                         CycleRow{"RootIntoLeafGroup", 2, 0},
                                         CycleRow{"MiddleIntoLeafGroup", 2, 1}),
                         [](const testing::TestParamInfo<CycleRow>& info) { return info.param.name; });

TEST(ShapeGroupTest, CountsAtEveryLevel) {
  ShapeGroup top;
  ShapeGroup inner;
  TestNode a;
  TestNode b;
  TestNode c;
  TestNode d;
  ASSERT_EQ(inner.AppendChild(&c, nullptr), kOk);
  ASSERT_EQ(inner.AppendChild(&d, nullptr), kOk);
  ASSERT_EQ(top.AppendChild(&a, nullptr), kOk);
  ASSERT_EQ(top.AppendChild(&inner, nullptr), kOk);
  ASSERT_EQ(top.AppendChild(&b, nullptr), kOk);
  // Three direct children plus the two nodes inside inner make 5. The sub-group counts as a
  // descendant itself.
  EXPECT_EQ(top.GetInt(kPropertyDescendantCount, 0), 5);
  EXPECT_EQ(top.GetInt(kPropertyChildCount, 0), 3);
  EXPECT_TRUE(top.Contains(&d));
  EXPECT_FALSE(inner.Contains(&a));
  // A group does not contain itself.
  EXPECT_FALSE(top.Contains(&top));
}

// Groups that share their sub-groups: every level holds the next one twice,
// so the paths double at each level. Walks stay linear and counts saturate.
TEST(ShapeGroupTest, SharedSubGroupsAreWalkedOnce) {
  // One visit per path would mean about 2^47 visits of the leaf from the top, so a walk that does
  // not remember visited groups would not finish.
  constexpr int kLevels = 48;
  std::vector<std::unique_ptr<ShapeGroup>> levels;
  for (int i = 0; i < kLevels; ++i) {
    levels.push_back(std::make_unique<ShapeGroup>());
    levels.back()->SetMode(ShapeGroup::kModeShared);
  }
  TestNode leaf;
  ASSERT_EQ(levels.back()->AppendChild(&leaf, nullptr), kOk);
  // Shared mode lets the same sub-group be added twice to one holder; an exclusive group would
  // move it instead.
  for (int i = kLevels - 2; i >= 0; --i) {
    ASSERT_EQ(levels[i]->AppendChild(levels[i + 1].get(), nullptr), kOk);
    ASSERT_EQ(levels[i]->AppendChild(levels[i + 1].get(), nullptr), kOk);
  }
  // The innermost group counts 1, the next 2 * (1 + 1) = 4, and this one 2 * (1 + 4) = 10. The top
  // is far past the int range and stops at INT_MAX.
  EXPECT_EQ(levels[kLevels - 3]->DescendantCount(), 2 * (1 + 2 * (1 + 1)));
  EXPECT_EQ(levels[0]->DescendantCount(), INT_MAX);
  EXPECT_TRUE(levels[0]->Contains(&leaf));
  levels[0]->SetBool(kPropertyVisible, 0, false);
  EXPECT_FALSE(leaf.isVisible());
  levels[0]->SetInheritedTransparency(0.25f, 0);
  EXPECT_FLOAT_EQ(leaf.effectiveTransparency(), 0.25f);
  levels[0]->ClearInheritedTransparency();
  EXPECT_FLOAT_EQ(leaf.effectiveTransparency(), 0.0f);
  // A cycle closed at the bottom is refused.
  EXPECT_EQ(levels.back()->AppendChild(levels[0].get(), nullptr), kFailed);
  // Sub-groups are deleted from the innermost outwards, each while the group holding it still
  // exists.
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) it->reset();
}

// The same with vertex tables: each level counts the next one twice, so the
// totals double per level. Numbering stays linear and saturates.
TEST(ShapeGroupTest, SharedSubGroupsAreNumberedOnce) {
  constexpr int kLevels = 48;
  std::vector<std::unique_ptr<CountedGroup>> levels;
  for (int i = 0; i < kLevels; ++i) levels.push_back(std::make_unique<CountedGroup>(ShapeGroup::kModeShared));
  BoxMesh meshed;
  ASSERT_EQ(levels.back()->group.AppendChild(&meshed.mesh, nullptr), kOk);
  for (int i = kLevels - 2; i >= 0; --i) {
    ASSERT_EQ(levels[i]->group.AppendChild(&levels[i + 1]->group, nullptr), kOk);
    ASSERT_EQ(levels[i]->group.AppendChild(&levels[i + 1]->group, nullptr), kOk);
  }
  // The innermost group has the 8 vertices of the box, the next one 16, and this one 32.
  EXPECT_EQ(levels[kLevels - 3]->component.GetVertexTotal(), 32);
  EXPECT_EQ(levels[0]->component.GetVertexTotal(), INT_MAX);
  // A full rebuild from the top must give the same totals as the updates made while the tree was
  // put together.
  levels[0]->group.RefreshLeafIndex();
  EXPECT_EQ(levels[kLevels - 3]->component.GetVertexTotal(), 32);
  EXPECT_EQ(levels[0]->component.GetVertexTotal(), INT_MAX);
  // This level holds the innermost group twice, and each occurrence adds 8 vertices.
  EXPECT_EQ(entriesOf(levels[kLevels - 2]->component), (std::vector<int>{7, 15}));
  meshed.mesh.Detach();
  // A total held at INT_MAX no longer tells the real count, so the tables are rebuilt before zero
  // is expected.
  levels[0]->group.RefreshLeafIndex();
  EXPECT_EQ(levels[0]->component.GetVertexTotal(), 0);
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) it->reset();
}

// --- flags, transparency and parts ----------------------------------------------------------

struct FlagRow {
  PropertyId id;
  std::uint8_t bit;
};

TEST(ShapeGroupTest, FlagsReachEveryMember) {
  // Pairs a property id with the bit it controls in the node flags, so that the stored bit is
  // checked and not just the property's answer.
  const FlagRow rows[] = {{30000002, SpatialNode::kFlagVisible},
                          {30000006, SpatialNode::kFlagBit1},
                          {30000008, SpatialNode::kFlagBit4},
                          {30000009, SpatialNode::kFlagBit5}};
  for (const FlagRow& row : rows) {
    SCOPED_TRACE(row.id);
    ShapeGroup top;
    ShapeGroup inner;
    TestNode a;
    TestNode b;
    ASSERT_EQ(inner.AppendChild(&b, nullptr), kOk);
    ASSERT_EQ(top.AppendChild(&a, nullptr), kOk);
    ASSERT_EQ(top.AppendChild(&inner, nullptr), kOk);
    // A member hidden on its own is shown again with the rest.
    b.SetBool(row.id, 0, false);
    EXPECT_EQ(top.SetBool(row.id, 0, false), kOk);
    for (SpatialNode* node : std::vector<SpatialNode*>{&top, &inner, &a, &b}) {
      EXPECT_EQ(node->nodeFlags() & row.bit, 0);
    }
    EXPECT_EQ(top.SetBool(row.id, 0, true), kOk);
    for (SpatialNode* node : std::vector<SpatialNode*>{&top, &inner, &a, &b}) {
      EXPECT_EQ(node->nodeFlags() & row.bit, row.bit);
    }
    // Reads the value back through the property as well, after the bits were checked directly.
    EXPECT_TRUE(top.GetBool(row.id, 0));
  }
}

TEST(ShapeGroupTest, TransparencyReachesChildrenAddedLater) {
  ShapeGroup top;
  ShapeGroup inner;
  ASSERT_EQ(top.AppendChild(&inner, nullptr), kOk);
  top.SetTransparency(0.5f);
  EXPECT_FLOAT_EQ(inner.effectiveTransparency(), 0.5f);
  // Depth counts the groups above that pass a transparency down: 1 for inner here, 2 for the nodes
  // added to it below.
  EXPECT_EQ(inner.transparencyDepth(), 1);

  TestNode own;
  own.SetTransparency(0.2f);
  TestNode clear;
  ASSERT_EQ(inner.AppendChild(&own, nullptr), kOk);
  ASSERT_EQ(inner.AppendChild(&clear, nullptr), kOk);
  // The node's own 0.2 joins the inherited 0.5. The check asks only that the result is no clearer
  // than the group, not for a particular formula.
  EXPECT_GE(own.effectiveTransparency(), 0.5f);
  EXPECT_EQ(own.transparencyDepth(), 2);
  EXPECT_FLOAT_EQ(clear.effectiveTransparency(), 0.5f);

  // Leaving the group, each falls back on its own value.
  ASSERT_EQ(inner.RemoveChildAt(0), kOk);
  EXPECT_FLOAT_EQ(own.effectiveTransparency(), 0.2f);
  EXPECT_EQ(own.transparencyDepth(), 0);
  ASSERT_EQ(inner.RemoveChildAt(0), kOk);
  EXPECT_FLOAT_EQ(clear.effectiveTransparency(), 0.0f);

  // Clearing re-applies each member's own value.
  ASSERT_EQ(inner.AppendChild(&own, nullptr), kOk);
  top.ClearInheritedTransparency();
  EXPECT_FLOAT_EQ(inner.effectiveTransparency(), 0.0f);
  EXPECT_FLOAT_EQ(own.effectiveTransparency(), 0.2f);
}

TEST(ShapeGroupTest, PartFlagAndIndexReachMembers) {
  ShapeGroup top;
  ShapeGroup inner;
  BoxMesh meshed;
  TestNode plain;
  ASSERT_EQ(top.AppendChild(&inner, nullptr), kOk);
  ASSERT_EQ(inner.AppendChild(&meshed.mesh, nullptr), kOk);
  ASSERT_EQ(top.AppendChild(&plain, nullptr), kOk);
  // The part number is set before the flag, and switching the flag on below passes both down to
  // the members.
  top.setLoadClass(2);
  EXPECT_FALSE(top.GetBool(kPropertyInSecondPart, 0));
  EXPECT_EQ(top.SetBool(kPropertyInSecondPart, 0, true), kOk);
  EXPECT_TRUE(top.GetBool(kPropertyInSecondPart, 0));
  // The box is no child of a group; it is reached through the mesh node that draws it.
  for (ObjectBase* object : std::vector<ObjectBase*>{&top, &inner, &meshed.mesh, &meshed.box}) {
    EXPECT_TRUE(object->HasPart(2));
    EXPECT_EQ(object->loadClass(), 2);
  }
  EXPECT_FALSE(plain.HasPart(2)) << "other members are left alone";
  // Changing the number while the flag is on goes down to the geometry too.
  EXPECT_EQ(top.SetInt(kPropertyPartNumber, 0, 1), kOk);
  EXPECT_EQ(top.GetInt(kPropertyPartNumber, 0), 1);
  EXPECT_EQ(meshed.box.loadClass(), 1);
  EXPECT_EQ(top.SetBool(kPropertyInSecondPart, 0, false), kOk);
  EXPECT_FALSE(inner.HasPart(2));
  EXPECT_FALSE(meshed.mesh.HasPart(2));
  EXPECT_EQ(meshed.mesh.loadClass(), 1) << "switching off keeps the index";
}

TEST(ShapeGroupTest, MarkingReachesMembers) {
  ShapeGroup top;
  ShapeGroup inner;
  TestNode leaf;
  ASSERT_EQ(top.AppendChild(&inner, nullptr), kOk);
  ASSERT_EQ(inner.AppendChild(&leaf, nullptr), kOk);
  top.SetMarked(true);
  // The mark is seen two levels down, through the holder chain and as a bit in the leaf's draw
  // state.
  EXPECT_TRUE(leaf.HasMarkedHolder());
  EXPECT_NE(leaf.drawState() & SpatialNode::kDrawStateMarked, 0);
  top.SetMarked(false);
  EXPECT_EQ(leaf.drawState() & SpatialNode::kDrawStateMarked, 0);
}

// --- vertex bookkeeping ---------------------------------------------------------------------

TEST(ShapeGroupTest, EntriesFollowInsertsRemovesAndFirstUsers) {
  CountedGroup group;
  BoxMesh first;
  BoxMesh second;
  TestNode plain;
  ASSERT_EQ(group.group.AppendChild(&first.mesh, nullptr), kOk);
  ASSERT_EQ(group.group.AppendChild(&plain, nullptr), kOk);
  ASSERT_EQ(group.group.AppendChild(&second.mesh, nullptr), kOk);
  // The plain node has no vertices and repeats the total before it: 7, 7, 15.
  EXPECT_EQ(entriesOf(group.component), (std::vector<int>{7, 7, 15}));

  // A second user of a geometry adds nothing; it takes over the count when
  // the first one lets go.
  MeshNode sharer;
  sharer.SetGeometry(&first.box);
  ASSERT_EQ(group.group.InsertChild(&sharer, 1), kOk);
  EXPECT_EQ(entriesOf(group.component), (std::vector<int>{7, 7, 7, 15}));
  // The sharer becomes the first user of the box, so the 8 vertices move from entry 0 to entry 1
  // and the totals behind it do not change.
  first.mesh.ReleaseGeometry();
  EXPECT_EQ(entriesOf(group.component), (std::vector<int>{-1, 7, 7, 15}));
  // The second box already has a first user in this group, so the mesh that joins it still adds
  // nothing.
  first.mesh.SetGeometry(&second.box);
  EXPECT_EQ(entriesOf(group.component), (std::vector<int>{-1, 7, 7, 15}));

  // The sharer takes the 8 vertices of the first box with it. What is left is a mesh that shares,
  // the plain node, and the second mesh with its own 8, ending at 7.
  ASSERT_EQ(group.group.RemoveChildAt(1), kOk);
  EXPECT_EQ(entriesOf(group.component), (std::vector<int>{-1, -1, 7}));
  sharer.Detach();
  // This mesh still uses the second box, which is destroyed before it because it was declared
  // later, so the link is dropped here.
  first.mesh.ReleaseGeometry();
}

TEST(ShapeGroupTest, HoldersFollowAChainTenDeep) {
  constexpr int kDepth = 10;
  std::vector<std::unique_ptr<CountedGroup>> chain;
  for (int i = 0; i < kDepth; ++i) chain.push_back(std::make_unique<CountedGroup>());
  // Each group takes in the one before it, so chain[9] is outermost and chain[0] innermost.
  for (int i = kDepth - 1; i > 0; --i) ASSERT_EQ(chain[i]->group.AppendChild(&chain[i - 1]->group, nullptr), kOk);
  BoxMesh meshed;
  ASSERT_EQ(chain[0]->group.AppendChild(&meshed.mesh, nullptr), kOk);
  for (const auto& level : chain) EXPECT_EQ(level->component.GetVertexTotal(), 8);
  BoxMesh later;
  // Inserted in the middle of the chain: entry 0 is the new mesh with 8, entry 1 the sub-group
  // below with 8 more. The groups above must learn of the second box without being touched
  // themselves.
  ASSERT_EQ(chain[4]->group.InsertChild(&later.mesh, 0), kOk);
  EXPECT_EQ(entriesOf(chain[4]->component), (std::vector<int>{7, 15}));
  EXPECT_EQ(chain[kDepth - 1]->component.GetVertexTotal(), 16);
  // The running updates agree with a rebuild.
  const std::vector<int> before = entriesOf(chain[kDepth - 1]->component);
  chain[kDepth - 1]->group.RefreshLeafIndex();
  EXPECT_EQ(entriesOf(chain[kDepth - 1]->component), before);
  // The removal happens at the very bottom and has to be subtracted nine levels further up,
  // leaving the 8 vertices of the later mesh.
  ASSERT_EQ(chain[0]->group.RemoveChildAt(0), kOk);
  EXPECT_EQ(chain[kDepth - 1]->component.GetVertexTotal(), 8);
  later.mesh.Detach();
  EXPECT_EQ(chain[kDepth - 1]->component.GetVertexTotal(), 0);
  // Here the last element is the outermost group, so holders are deleted before what they hold,
  // the opposite of the 48-level tests.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) it->reset();
}

TEST(ShapeGroupTest, ADiamondOfSharedGroupsIsCountedOnEachPath) {
  CountedGroup top;
  // The two sides must be shared groups. If they were exclusive, the right one would take the
  // bottom group away from the left one.
  CountedGroup left(ShapeGroup::kModeShared);
  CountedGroup right(ShapeGroup::kModeShared);
  CountedGroup bottom;
  ASSERT_EQ(top.group.AppendChild(&left.group, nullptr), kOk);
  ASSERT_EQ(top.group.AppendChild(&right.group, nullptr), kOk);
  ASSERT_EQ(left.group.AppendChild(&bottom.group, nullptr), kOk);
  ASSERT_EQ(right.group.AppendChild(&bottom.group, nullptr), kOk);
  BoxMesh meshed;
  ASSERT_EQ(bottom.group.AppendChild(&meshed.mesh, nullptr), kOk);
  // The single mesh is reached through left and through right, and each path adds 8.
  EXPECT_EQ(entriesOf(top.component), (std::vector<int>{7, 15}));
  const std::vector<int> before = entriesOf(top.component);
  top.group.RefreshLeafIndex();
  EXPECT_EQ(entriesOf(top.component), before);
  meshed.mesh.Detach();
  // Detaching it once has to subtract its vertices along both paths.
  EXPECT_EQ(entriesOf(top.component), (std::vector<int>{-1, -1}));
}

TEST(ShapeGroupTest, DetachingLeavesNothingBehind) {
  auto outer = std::make_unique<CountedGroup>();
  auto inner = std::make_unique<CountedGroup>();
  BoxMesh meshed;
  ASSERT_EQ(outer->group.AppendChild(&inner->group, nullptr), kOk);
  ASSERT_EQ(inner->group.AppendChild(&meshed.mesh, nullptr), kOk);
  ASSERT_EQ(outer->component.GetVertexTotal(), 8);
  // The inner group goes: its holder loses its vertices and its entry, its
  // child loses its holder, its component its group.
  inner->group.Detach();
  // The mesh stays in existence but has no user any more, so the outer group cannot reach it
  // through a leftover link.
  EXPECT_EQ(outer->group.childCount(), 0);
  EXPECT_EQ(outer->component.vertexIndexTable().count(), 0);
  EXPECT_EQ(meshed.mesh.userCount(), 0);
  EXPECT_EQ(inner->component.group(), nullptr);
  inner.reset();
  // A component that goes away first leaves the group without one.
  auto loose = std::make_unique<GroupComponent>();
  outer->group.attachComponent(loose.get());
  loose.reset();
  EXPECT_EQ(outer->group.component(), nullptr);
  // The bounds come from the component, so without one there is no box to return. Taking in a
  // child must still work.
  EXPECT_EQ(outer->group.GetLocalBoundingBox(), nullptr);
  EXPECT_EQ(outer->group.AppendChild(&meshed.mesh, nullptr), kOk);
}

// --- record ---------------------------------------------------------------------------------

// Links of a group: the transform, the component and the children as
// indexes into a reference table.
class ShapeGroupLinksTest : public testing::Test {
 protected:
  void SetUp() override {
    // The position in this list is the number used in the records: 0 transform, 1 component, 2 a,
    // 3 b, 4 other, 5 group, 6 parent.
    table.objects = {&transform, &component, &a, &b, &other, &group, &parent};
    for (ObjectBase* object : table.objects) object->SetOwner(&table);
    // The stream ids of the two children equal their positions in the table, so what the writer
    // stores resolves to the same nodes on reading.
    a.setStreamObjectId(2);
    b.setStreamObjectId(3);
  }

  RefTable table;
  Transform transform;
  GroupComponent component;
  TestNode a;
  TestNode b;
  GroupComponent other;
  ShapeGroup group;
  ShapeGroup parent;
};

TEST_F(ShapeGroupLinksTest, WriterCountsOnlyChildrenWithAStreamId) {
  group.SetTransform(&transform);
  group.attachComponent(&component);
  TestNode unwritten;  // no stream id
  ASSERT_EQ(group.AppendChild(&a, nullptr), kOk);
  ASSERT_EQ(group.AppendChild(&unwritten, nullptr), kOk);
  ASSERT_EQ(group.AppendChild(&b, nullptr), kOk);
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  // The count comes before the children in the record, so it must already leave out those that
  // will not be written.
  ASSERT_EQ(group.WriteLinks(writer), kOk);
  const Bytes expected = RecordBuilder()
                             .I32(0)  // transform
                             .I32(1)  // component
                             .I32(2)  // count: the unwritten child is left out
                             .I32(2)  // a
                             .I32(3)  // b
                             .Build();
  EXPECT_EQ(writer.bytes(), expected);
  EXPECT_EQ(writer.position(), writer.size());

  // Read back into another group, the written children come in order.
  ShapeGroup copy;
  GroupComponent copied;
  // The written component already numbers the first group and would be refused for a second one,
  // so its place in the table is given to a fresh component.
  table.objects[1] = &copied;
  copy.SetOwner(&table);
  // Shared mode, so that reading does not disturb the group that already holds the two nodes.
  copy.SetMode(ShapeGroup::kModeShared);
  VersionedReader reader(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(copy.ReadLinks(reader), kOk);
  EXPECT_EQ(childrenOf(copy), (std::vector<SpatialNode*>{&a, &b}));
  EXPECT_EQ(copy.component(), &copied);
  EXPECT_EQ(copied.vertexIndexTable().count(), 2);
  // Shared: appended behind the exclusive holder.
  EXPECT_EQ(a.firstHolder(), &group);
  EXPECT_EQ(a.userAt(1), &copy);
  // Both groups let go before the local nodes and the local component are destroyed, because the
  // fixture's group outlives them.
  copy.Detach();
  group.Detach();
}

TEST_F(ShapeGroupLinksTest, ExclusiveReaderPutsTheGroupFirst) {
  ASSERT_EQ(parent.AppendChild(&a, nullptr), kOk);
  // One child, number 2, which is a. It is already held by the parent.
  VersionedReader reader(RecordBuilder().I32(0).I32(1).I32(1).I32(2).Build(), 4, 5, 0);
  ASSERT_EQ(group.ReadLinks(reader), kOk);
  // Reading differs from InsertChild: the exclusive group goes to the front of the user list, but
  // the earlier holder is not made to give the child up.
  EXPECT_EQ(a.firstHolder(), &group);
  EXPECT_EQ(a.userAt(1), &parent);
  EXPECT_EQ(group.transform(), &transform);
  // The numbering is rebuilt before the entries are checked; the one child has no vertices, so its
  // entry is -1.
  group.RefreshLeafIndex();
  EXPECT_EQ(entriesOf(component), (std::vector<int>{-1}));
  group.Detach();
  parent.Detach();
}

struct BadLinksRow {
  const char* name;
  Bytes bytes;
  // How many children the group still has after the failed read: those accepted before the bad
  // reference stay.
  int childrenKept;
};

// GoogleTest prints parameters through this function; without it a failure would show the raw
// bytes of the row.
void PrintTo(const BadLinksRow& row, std::ostream* os) { *os << row.name; }

// The links fixture already derives from testing::Test, so just the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ShapeGroupBadLinksTest : public ShapeGroupLinksTest, public testing::WithParamInterface<BadLinksRow> {};

TEST_P(ShapeGroupBadLinksTest, AreRefusedWithReadFailed) {
  const BadLinksRow& row = GetParam();
  // The parent holds the group, so that the group cannot take it in.
  ASSERT_EQ(parent.AppendChild(&group, nullptr), kOk);
  // Another group numbers `other` already.
  ShapeGroup owner;
  owner.attachComponent(&other);
  VersionedReader reader(row.bytes, 4, 5, 0);
  // The result is the same for every row, and the number of children kept shows how far the
  // reading got.
  EXPECT_EQ(group.ReadLinks(reader), kReadFailed);
  EXPECT_EQ(group.childCount(), row.childrenKept);
  // A refused reference must not leave an empty place in the child list.
  for (int i = 0; i < group.childCount(); ++i) EXPECT_NE(group.childAt(i), nullptr);
  owner.Detach();
  group.Detach();
  parent.Detach();
}

// A count is compared with the bytes left before any child is added: Truncated announces two
// children with bytes for one and keeps none, and HugeCount stops there too. Bad references are
// found one at a time, so rows whose first child is good keep 1. Number 40 lies beyond the seven
// table entries, 5 is the group itself and 6 is its parent, which would close a cycle.
INSTANTIATE_TEST_SUITE_P(
    Rows, ShapeGroupBadLinksTest,
    testing::Values(
        BadLinksRow{"ComponentOfAnotherClass", RecordBuilder().I32(0).I32(2).I32(0).Build(), 0},
        BadLinksRow{"ComponentOfAnotherGroup", RecordBuilder().I32(0).I32(4).I32(0).Build(), 0},
        BadLinksRow{"NegativeCount", RecordBuilder().I32(0).I32(1).I32(-1).Build(), 0},
        BadLinksRow{"CountBeyondTheBytes", RecordBuilder().I32(0).I32(1).I32(3).I32(2).I32(3).Build(), 0},
        BadLinksRow{"HugeCount", RecordBuilder().I32(0).I32(1).I32(0x7FFFFFFF).I32(2).Build(), 0},
        BadLinksRow{"ChildNotAVisualNode", RecordBuilder().I32(0).I32(1).I32(2).I32(2).I32(1).Build(), 1},
        BadLinksRow{"ChildUnresolved", RecordBuilder().I32(0).I32(1).I32(2).I32(2).I32(40).Build(), 1},
        BadLinksRow{"ChildIsTheGroup", RecordBuilder().I32(0).I32(1).I32(2).I32(2).I32(5).Build(), 1},
        BadLinksRow{"ChildHoldsTheGroup", RecordBuilder().I32(0).I32(1).I32(2).I32(3).I32(6).Build(), 1},
        BadLinksRow{"Truncated", RecordBuilder().I32(0).I32(1).I32(2).I32(2).Build(), 0}),
    [](const testing::TestParamInfo<BadLinksRow>& info) { return std::string(info.param.name); });

// --- selectable group -------------------------------------------------------------------------

TEST(SelectableGroupTest, Defaults) {
  SelectableGroup group;
  EXPECT_EQ(group.TypeCode(), 20);
  for (ClassCode code : {20, 7, 6, 5, 4, 1}) EXPECT_TRUE(group.IsKindOf(code)) << code;
  EXPECT_EQ(group.BeginTag(), 110);
  EXPECT_EQ(group.EndTag(), 111);
  EXPECT_TRUE(group.IsSelectableGroup());
  // The group itself may not be moved, turned or scaled.
  EXPECT_FALSE(group.AllowsPositionChange());
  EXPECT_FALSE(group.AllowsOrientationChange());
  EXPECT_FALSE(group.AllowsScaleChange());
  for (PropertyId id : {30004001, 30004002, 30004003, 30004200, 30004201}) {
    const char* text = group.GetString(id, 0);
    // Unset texts are empty strings, not null, so callers can use the result directly.
    ASSERT_NE(text, nullptr) << id;
    EXPECT_STREQ(text, "") << id;
  }
  EXPECT_EQ(group.GetInt(kPropertyMemberCount, 0), 0);
  RgbaColor color;
  ASSERT_EQ(group.GetColor(kPropertySelectionColor, 0, &color), kOk);
  EXPECT_TRUE(color.Equals(RgbaColor(1, 0, 0, 1)));
  EXPECT_TRUE(group.GetBool(kPropertyShowGroupBox, 0));
  EXPECT_TRUE(group.GetBool(kPropertyShowMemberBoxes, 0));
  // The box exists from the start and is merely empty, unlike a shape group without a component,
  // which returns null.
  ASSERT_NE(group.GetLocalBoundingBox(), nullptr);
  EXPECT_TRUE(group.GetLocalBoundingBox()->IsEmpty());
  EXPECT_EQ(group.GetMaterial(), nullptr);
}

TEST(SelectableGroupTest, PropertyTable) {
  struct Row {
    PropertyId id;
    ValueType type;
    bool writable;
  };
  const Row rows[] = {
      {30004000, ValueType::kInt, false},   {30004001, ValueType::kString, false},
      {30004002, ValueType::kString, false}, {30004003, ValueType::kString, false},
      {30004100, ValueType::kBool, true},   {30004101, ValueType::kBool, true},
      {30004200, ValueType::kString, false}, {30004201, ValueType::kString, false},
      {30004202, ValueType::kColor, true},
  };
  SelectableGroup group;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(group.PropertyType(row.id), row.type);
    EXPECT_EQ(group.IsPropertyWritable(row.id), row.writable);
    // Here the second test agrees with writability for the whole table, which is not so for the
    // shape group's own properties.
    EXPECT_EQ(group.SecondPropertyTest(row.id), row.writable);
  }
  EXPECT_EQ(group.SetBool(kPropertyShowMemberBoxes, 0, false), kOk);
  EXPECT_FALSE(group.showMemberBoxes());
  EXPECT_EQ(group.SetColor(kPropertySelectionColor, 0, RgbaColor(0, 1, 0, 0.5f)), kOk);
  EXPECT_TRUE(group.selectionColor().Equals(RgbaColor(0, 1, 0, 0.5f)));
  // The member list can be read as text but not changed through the property.
  EXPECT_EQ(group.SetString(kPropertyMemberIds, 0, "3"), kWriteFailed);
}

TEST(SelectableGroupTest, TextsTransformAndMaterial) {
  SelectableGroup group;
  group.addedIds().Assign("12 7");
  group.removedIds().Assign("3");
  group.memberIds().Assign("12 7");
  // Clears the lists of added and removed ids and keeps the full member list.
  group.ClearChangeTexts();
  EXPECT_STREQ(group.GetString(kPropertyAddedIds, 0), "");
  EXPECT_STREQ(group.GetString(kPropertyRemovedIds, 0), "");
  EXPECT_STREQ(group.GetString(kPropertyMemberIds, 0), "12 7");

  Transform transform;
  group.AttachTransform(&transform);
  EXPECT_EQ(group.transform(), &transform);
  EXPECT_FALSE(group.GetBool(kPropertyNodeFlagBit1, 0)) << "picking skips the selection group";

  Material first;
  Material second;
  group.SetMaterial(&first, false);
  EXPECT_EQ(group.GetMaterial(), &first);
  // The link is kept on both sides: the material lists the group as a user, and here it is the
  // first.
  EXPECT_EQ(first.findUser(&group), 0);
  // Replacing the material must also take the group out of the old one's user list.
  group.SetMaterial(&second, false);
  EXPECT_EQ(first.userCount(), 0);
  EXPECT_EQ(second.findUser(&group), 0);
  // A material that is going away is not asked to let go.
  group.SetMaterial(nullptr, true);
  // With the second argument true the group just forgets the material, so the material still lists
  // it. The entry is removed by hand below, before either object is destroyed.
  EXPECT_EQ(second.userCount(), 1);
  EXPECT_EQ(group.GetMaterial(), nullptr);
  second.RemoveUserAt(0);
  group.Detach();
}

TEST(SelectableGroupTest, BodyByVersion) {
  RefTable table;
  SelectableGroup written;
  written.SetOwner(&table);
  // Both box switches start on. Turning this one off leaves the member boxes alone, stored as 0x02
  // in the bytes below.
  written.setShowGroupBox(false);
  written.setSelectionColor(RgbaColor(0.25f, 0.5f, 0.75f, 1.0f));
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(written.WriteBody(writer), kOk);
  RecordBuilder expected;
  expected.U8(0x01)  // the name is stored
      .Text("")
      .U8(0)     // stored integer
      .U8(0x33)  // node flags
      .F32(0.0f)  // transparency
      .U8(0x02).F32(0.25f).F32(0.5f).F32(0.75f).F32(1.0f);
  EXPECT_EQ(writer.bytes(), expected.Build());

  // Before 3.0.46 there is no colour.
  RecordBuilder old;
  appendNodeBody(&old, 3, 0, 45);
  // Bit 0 is the group box and bit 1 the member boxes, so this turns the first on and the second
  // off.
  old.U8(0x01);
  SelectableGroup read;
  VersionedReader reader(old.Build(), 3, 0, 45);
  ASSERT_EQ(read.ReadBody(reader), kOk);
  EXPECT_TRUE(read.showGroupBox());
  EXPECT_FALSE(read.showMemberBoxes());
  // The record has no colour, so the default red stays.
  EXPECT_TRUE(read.selectionColor().Equals(RgbaColor(1, 0, 0, 1)));
  // Nothing may be left over: a reader that expected a colour in this version would run past the
  // end or stop at the wrong place.
  EXPECT_EQ(reader.Remaining(), 0);
}

TEST(SelectableGroupTest, LinksCarryTheMaterial) {
  RefTable table;
  Transform transform;
  Material material;
  TestNode notAMaterial;
  table.objects = {&transform, &material, &notAMaterial};
  SelectableGroup group;
  group.SetOwner(&table);
  group.SetTransform(&transform);
  group.SetMaterial(&material, false);
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(group.WriteLinks(writer), kOk);
  // The first integer is the transform at index 0 and the last one the material at index 1.
  EXPECT_EQ(writer.bytes(), RecordBuilder().I32(0).U8(1).I32(0).I32(1).Build());

  SelectableGroup copy;
  copy.SetOwner(&table);
  VersionedReader reader(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(copy.ReadLinks(reader), kOk);
  EXPECT_EQ(copy.GetMaterial(), &material);
  SelectableGroup wrong;
  wrong.SetOwner(&table);
  // The same record with the last reference changed to 2, a node that is not a material. The read
  // fails and no material is set.
  VersionedReader bad(RecordBuilder().I32(0).U8(1).I32(0).I32(2).Build(), 4, 5, 0);
  EXPECT_EQ(wrong.ReadLinks(bad), kReadFailed);
  EXPECT_EQ(wrong.GetMaterial(), nullptr);
  copy.Detach();
  group.Detach();
  wrong.Detach();
}

// --- group contents --------------------------------------------------------------------------

TEST(GroupContentsTest, WatchesTheMembersAndKeepsTheBox) {
  SelectableGroup selection;
  ShapeGroup subGroup;
  Transform placement;
  // Moves the mesh member 10 along x, so the box can only be right if the transform is applied.
  placement.SetPosition({10.0f, 0.0f, 0.0f});
  BoxMesh meshed;
  meshed.mesh.SetTransform(&placement);
  TestNode other;
  selection.appendMemberLink(&subGroup);
  selection.appendMemberLink(&other);
  selection.appendMemberLink(&meshed.mesh);

  GroupContents contents;
  // Sorts the members on attaching: sub-groups in one list, mesh members in another. The plain
  // node falls in neither, which gives counts of 1 and 1.
  contents.SetGroup(&selection);
  EXPECT_EQ(contents.EvaluationOrder(), 11000);
  EXPECT_EQ(contents.subGroupCount(), 1);
  EXPECT_EQ(contents.entryCount(), 1);
  // It registers with the selection twice, as a reader of its members and as the writer of its
  // box.
  EXPECT_EQ(selection.FindInputDependantIndex(kClassGroupContents, kWholeObject, 0), 0);
  EXPECT_EQ(selection.FindOutputDependantIndex(kClassGroupContents, kWholeObject, 0), 0);
  EXPECT_EQ(placement.inputDependantCount(), 1);
  EXPECT_EQ(meshed.box.inputDependantCount(), 1);

  // One input per sub-group and two per mesh member, its transform and its geometry, with the
  // sub-groups first: 1 + 2 = 3.
  ASSERT_EQ(contents.GetInputCount(), 3);
  const struct {
    ObjectBase* object;
    PropertyId id;
  } inputs[] = {{&subGroup, kPropertyScaledSize}, {&placement, kAnyProperty}, {&meshed.box, kAnyProperty}};
  for (int i = 0; i < 3; ++i) {
    ObjectBase* object = nullptr;
    PropertyId id = 0;
    contents.GetInput(i, &object, &id);
    EXPECT_EQ(object, inputs[i].object) << i;
    EXPECT_EQ(id, inputs[i].id) << i;
  }
  ASSERT_EQ(contents.GetOutputCount(), 3);
  const PropertyId outputs[] = {kPropertyScaledSize, kPropertyCentre, kPropertyCentreOffset};
  for (int i = 0; i < 3; ++i) {
    ObjectBase* object = nullptr;
    PropertyId id = 0;
    contents.GetOutput(i, &object, &id);
    EXPECT_EQ(object, &selection);
    EXPECT_EQ(id, outputs[i]);
  }
  EXPECT_TRUE(contents.ReadsProperty(&selection, kAnyProperty));
  // The scaled size is one of its own outputs and does not count as something it reads from the
  // selection.
  EXPECT_FALSE(contents.ReadsProperty(&selection, kPropertyScaledSize));
  EXPECT_FALSE(contents.ReadsProperty(&placement, kAnyProperty));

  // The box is the mesh member's box, moved by its transform.
  EXPECT_EQ(contents.Evaluate(), kOk);
  ASSERT_FALSE(selection.box().IsEmpty());
  // The box is one unit wide around its centre, so at x = 10 it reaches from 9.5 to 10.5.
  EXPECT_FLOAT_EQ(selection.box().min.x, 9.5f);
  EXPECT_FLOAT_EQ(selection.box().max.x, 10.5f);

  // A member that leaves is noticed at the next evaluation.
  selection.removeMemberLinkAt(0);
  EXPECT_EQ(contents.Evaluate(), kOk);
  EXPECT_EQ(contents.subGroupCount(), 0);
  EXPECT_EQ(subGroup.inputDependantCount(), 0);

  // A watched transform that goes away takes its entry with it.
  contents.ReleaseInput(&placement, kAnyProperty);
  EXPECT_EQ(contents.entryCount(), 0);
  EXPECT_EQ(placement.inputDependantCount(), 0);
  EXPECT_EQ(meshed.box.inputDependantCount(), 0);
  contents.ReleaseInput(&selection, kAnyProperty);
  EXPECT_EQ(contents.group(), &selection) << "the group itself is not released this way";

  // The selection itself is let go here, which clears both registrations.
  contents.Detach();
  EXPECT_EQ(selection.inputDependantCount(), 0);
  EXPECT_EQ(selection.outputDependantCount(), 0);
  selection.Detach();
}

TEST(GroupContentsTest, LinksNameASelectableGroup) {
  RefTable table;
  SelectableGroup selection;
  ShapeGroup notSelectable;
  table.objects = {&selection, &notSelectable};
  GroupContents contents;
  contents.SetOwner(&table);
  contents.SetGroup(&selection);
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(contents.WriteLinks(writer), kOk);
  // The record is a single index, here the selection at 0.
  EXPECT_EQ(writer.bytes(), RecordBuilder().I32(0).Build());

  GroupContents read;
  read.SetOwner(&table);
  VersionedReader reader(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(read.ReadLinks(reader), kOk);
  EXPECT_EQ(read.group(), &selection);
  // Reading registers the second object as well, so the selection now has two that read from it.
  EXPECT_EQ(selection.inputDependantCount(), 2);
  GroupContents wrong;
  wrong.SetOwner(&table);
  VersionedReader bad(RecordBuilder().I32(1).Build(), 4, 5, 0);
  // Index 1 is a shape group, which cannot be watched as a selection. The read fails, no group is
  // set, and without a group there are no outputs.
  EXPECT_EQ(wrong.ReadLinks(bad), kReadFailed);
  EXPECT_EQ(wrong.group(), nullptr);
  EXPECT_EQ(wrong.GetOutputCount(), 0);
  read.Detach();
  contents.Detach();
}

}  // namespace
}  // namespace kestrane::test
