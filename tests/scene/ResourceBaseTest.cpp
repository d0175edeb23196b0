/*
 * Tests GroupComponent, the resource that keeps vertex totals, a bounding box and a bounding
 * sphere for a shape group. FakeGroup stands in for that group: the component calls back into it
 * for the children, their components and their geometries, all matched by index. The table tests
 * drive the running vertex index without a group, while the later ones fill a FakeGroup and
 * compare totals and bounds with hand-worked values. Adding a child enters zero vertices, so
 * RecomputeEntries must run before totals that depend on geometry are read.
 */
#include "scene/ResourceBase.h"

#include "scene/BoxShape.h"
#include "scene/GroupComponent.h"
#include "scene/Transform.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// A visual node with an exact sphere.
class SphereNode : public TestNode {
 public:
  // TestNode overrides only GetBoundingSphere; this returns the same field as the exact sphere, or
  // null when hasSphere is off.
  [[nodiscard]] const BoundingSphere* GetExactBoundingSphere() override { return hasSphere ? &sphere : nullptr; }
};

// A shape group as the component sees it: a node and its children, with
// the components and geometries it hands out.
class FakeGroup : public ComponentGroup {
 public:
  // The body runs once all members exist, so the component can already ask this group for its
  // node, which it lists as its user.
  FakeGroup() { component.SetGroup(this); }

  SpatialNode* componentGroupNode() override { return &node; }
  int componentChildCount() const override { return static_cast<int>(children.size()); }
  // An index outside the list gives null, as in the two lookups below, so the component may probe
  // without checking the count.
  SpatialNode* componentChildAt(int index) const override {
    return index >= 0 && index < componentChildCount() ? children[static_cast<std::size_t>(index)] : nullptr;
  }
  GroupComponent* componentOfChild(int index) const override {
    return index >= 0 && index < componentChildCount() ? components[static_cast<std::size_t>(index)] : nullptr;
  }
  VertexGeometry* geometryOfChild(int index) const override {
    return index >= 0 && index < componentChildCount() ? geometries[static_cast<std::size_t>(index)] : nullptr;
  }

  // Appends a child with its table entry, as the group's reader does.
  void add(SpatialNode* child, GroupComponent* childComponent = nullptr, VertexGeometry* geometry = nullptr) {
    // The three lists grow together, with null for a missing component or geometry, because one
    // index must address the same child in all of them.
    children.push_back(child);
    components.push_back(childComponent);
    geometries.push_back(geometry);
    node.add(child);  // the test group lets go of its children as either side goes
    // Zero is a placeholder; the child's real vertex count enters the table only through
    // RecomputeEntries.
    component.AppendChildEntry(0);
  }

  // Declared before the component and so destroyed after it, which keeps the node alive for as
  // long as the component lists it as a user.
  TestGroup node;
  GroupComponent component;
  std::vector<SpatialNode*> children;
  std::vector<GroupComponent*> components;
  std::vector<VertexGeometry*> geometries;
};

std::vector<int> entries(const GroupComponent& component) {
  std::vector<int> out;
  for (int i = 0; i < component.vertexIndexTable().count(); ++i) out.push_back(component.entryAt(i));
  return out;
}

TEST(ResourceBaseTest, ResourcesAnswerAsResources) {
  GroupComponent component;
  for (ClassCode code : {23, 125, 5, 4, 1}) EXPECT_TRUE(component.IsKindOf(code)) << code;
  EXPECT_FALSE(component.IsKindOf(22));
  EXPECT_TRUE(component.IsResource());
  EXPECT_FALSE(component.IsSpatialNode());
  EXPECT_FALSE(component.IsAttribute());
  EXPECT_FALSE(component.IsSceneNode());
  EXPECT_FALSE(component.IsTrigger());
  EXPECT_FALSE(component.IsAction());
  // A component is saved, yet its name is not stored; the box below shows the opposite answer for
  // a geometry.
  EXPECT_FALSE(component.HasStoredName());
  EXPECT_EQ(component.TypeCode(), 23);
  EXPECT_EQ(component.BeginTag(), 20218);
  EXPECT_EQ(component.EndTag(), 20219);
  EXPECT_TRUE(component.IsSaved());
  // The geometry resources keep their names in the stream.
  BoxShape box;
  EXPECT_TRUE(box.HasStoredName());
  EXPECT_TRUE(box.IsResource());
}

// The meaning of a and b depends on the kind. Append takes a vertex count in a; insert takes the
// count in a and the position in b; remove takes the index in a; the shifts start at index a and
// move every entry from there by b. An unused b is 0.
struct TableStep {
  enum Kind { kAppend, kInsert, kRemove, kUp, kDown } kind;
  int a;
  int b;
};

struct TableRow {
  const char* name;
  std::vector<TableStep> steps;
  std::vector<int> expected;
  // One more than the last expected entry, or 0 for an empty table.
  int total;
};

class GroupTableTest : public ::testing::TestWithParam<TableRow> {};

TEST_P(GroupTableTest, RunningVertexIndexTable) {
  // No group is set, so the table has to work from the given counts alone.
  GroupComponent component;
  for (const TableStep& step : GetParam().steps) {
    switch (step.kind) {
      case TableStep::kAppend: component.AppendChildEntry(step.a); break;
      case TableStep::kInsert: component.InsertChildEntry(step.a, step.b); break;
      case TableStep::kRemove: component.RemoveChildEntry(step.a); break;
      case TableStep::kUp: component.ShiftEntriesUp(step.a, step.b); break;
      case TableStep::kDown: component.ShiftEntriesDown(step.a, step.b); break;
    }
  }
  EXPECT_EQ(entries(component), GetParam().expected);
  EXPECT_EQ(component.GetVertexTotal(), GetParam().total);
  EXPECT_EQ(component.GetInt(kPropertyGroupVertexTotal, 0), GetParam().total);
}

using S = TableStep;
// An entry is the index of the child's last vertex, the running sum less one. Appending 3, 0 and 2
// gives 2, 2, 4 and a total of 5; a leading child without vertices gives -1. Inserting 4 in front
// of 3 and 2 turns 2, 4 into 3, 6, 8, as later entries rise by the inserted count. Removing the
// first of 3, 2, 1 lowers the rest by 3, to 1, 2. Insert positions are brought into range, but a
// remove out of range changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, GroupTableTest,
    ::testing::Values(
        TableRow{"Empty", {}, {}, 0},
        TableRow{"Appends", {{S::kAppend, 3, 0}, {S::kAppend, 0, 0}, {S::kAppend, 2, 0}}, {2, 2, 4}, 5},
        TableRow{"FirstChildWithoutVertices", {{S::kAppend, 0, 0}, {S::kAppend, 4, 0}}, {-1, 3}, 4},
        TableRow{"InsertAtTheFront", {{S::kAppend, 3, 0}, {S::kAppend, 2, 0}, {S::kInsert, 4, 0}}, {3, 6, 8}, 9},
        TableRow{"InsertInTheMiddle", {{S::kAppend, 3, 0}, {S::kAppend, 2, 0}, {S::kInsert, 4, 1}}, {2, 6, 8}, 9},
        TableRow{"InsertBeyondTheEndAppends", {{S::kAppend, 3, 0}, {S::kInsert, 5, 9}}, {2, 7}, 8},
        TableRow{"InsertBeforeTheStartIsTheFront", {{S::kAppend, 3, 0}, {S::kInsert, 1, -4}}, {0, 3}, 4},
        TableRow{"RemoveTheFirst", {{S::kAppend, 3, 0}, {S::kAppend, 2, 0}, {S::kAppend, 1, 0}, {S::kRemove, 0, 0}},
                 {1, 2}, 3},
        TableRow{"RemoveTheMiddle", {{S::kAppend, 3, 0}, {S::kAppend, 2, 0}, {S::kAppend, 1, 0}, {S::kRemove, 1, 0}},
                 {2, 3}, 4},
        TableRow{"RemoveOutOfRange", {{S::kAppend, 3, 0}, {S::kRemove, 1, 0}, {S::kRemove, -1, 0}}, {2}, 3},
        TableRow{"ShiftUp", {{S::kAppend, 3, 0}, {S::kAppend, 2, 0}, {S::kUp, 1, 5}}, {2, 9}, 10},
        TableRow{"ShiftDown", {{S::kAppend, 3, 0}, {S::kAppend, 2, 0}, {S::kDown, 0, 1}}, {1, 3}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GroupComponentTest, TotalsAreReadOnly) {
  GroupComponent component;
  // A total other than zero shows below that the refused sets left it untouched.
  component.AppendChildEntry(4);
  for (PropertyId id : {kPropertyGroupVertexTotal, kPropertyGroupTriangleTotal, kPropertyGroupQuadTotal}) {
    EXPECT_EQ(component.PropertyType(id), ValueType::kInt);
    EXPECT_FALSE(component.IsPropertyWritable(id));
    EXPECT_NE(component.SetInt(id, 0, 99), kOk);
  }
  EXPECT_EQ(component.GetInt(kPropertyGroupVertexTotal, 0), 4);
  EXPECT_EQ(component.GetInt(kPropertyGroupTriangleTotal, 0), 0);
}

TEST(GroupComponentTest, GroupWithoutChildren) {
  FakeGroup group;
  Transform transform;
  transform.SetPosition({1.0f, 2.0f, 3.0f});
  group.node.SetTransform(&transform);
  EXPECT_EQ(group.component.GetVertexTotal(), 0);
  EXPECT_TRUE(group.component.GetBox().IsEmpty());
  // With nothing to enclose, the sphere shrinks to a point at the group's own position, whereas
  // the box stays empty.
  const BoundingSphere& sphere = group.component.GetSphere();
  EXPECT_TRUE(sphere.centre.Equals({1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(sphere.radius, 0.0f);
  // The transform is declared after the group and destroyed first, so the node has to let go of it
  // here.
  group.node.SetTransform(nullptr);
}

TEST(GroupComponentTest, SetGroupKeepsTheHolder) {
  FakeGroup group;
  EXPECT_EQ(group.component.group(), &group);
  EXPECT_EQ(group.component.userAt(0), &group.node);
  // Clearing the group also withdraws its node as a user, and child queries then answer 0 instead
  // of calling into a group.
  group.component.SetGroup(nullptr);
  EXPECT_EQ(group.component.group(), nullptr);
  EXPECT_EQ(group.component.userCount(), 0);
  EXPECT_EQ(group.component.ChildVertexCount(0), 0);
}

TEST(GroupComponentTest, AGeometryOfTwoMeshNodesCountsItsVerticesOnceAndItsFacesTwice) {
  BoxShape box;
  box.Refresh();
  TestNode first;
  TestNode second;
  first.mesh = second.mesh = true;
  // The first node is both the first user of the box and the earlier child, so the shared vertices
  // are counted with it and the second node adds none.
  box.AddUser(&first, nullptr);
  box.AddUser(&second, nullptr);
  FakeGroup inner;
  TestNode innerMesh;
  innerMesh.mesh = true;
  BoxShape innerBox;
  innerBox.setSize(0, 2.0f);  // built when it is first counted
  innerBox.AddUser(&innerMesh, nullptr);
  inner.add(&innerMesh, nullptr, &innerBox);
  TestNode locator;
  FakeGroup group;
  group.add(&first, nullptr, &box);
  group.add(&locator);
  group.add(&second, nullptr, &box);
  group.add(&inner.node, &inner.component);
  // Nested groups are brought up to date as well: the inner table held only the zero from add, yet
  // its total is 8 afterwards.
  group.component.RecomputeEntries();
  EXPECT_EQ(inner.component.GetVertexTotal(), 8);
  // The children contribute 8, 0, 0 and 8 vertices, so the running index stays at 7 until the
  // inner group lifts it to 15.
  EXPECT_EQ(entries(group.component), (std::vector<int>{7, 7, 7, 15}));
  EXPECT_EQ(group.component.GetInt(kPropertyGroupVertexTotal, 0), 16);
  // Faces are drawn for each mesh node, so the shared box counts twice: 6 + 6 + 6 = 18 quads.
  EXPECT_EQ(group.component.GetInt(kPropertyGroupQuadTotal, 0), 18);
  EXPECT_EQ(group.component.GetInt(kPropertyGroupTriangleTotal, 0), 0);
  EXPECT_EQ(group.component.ChildVertexCount(2), 0);
  EXPECT_EQ(group.component.ChildVertexCount(1), 0);
}

TEST(GroupComponentTest, BoxMapsChildBoxesIntoTheGroupFrame) {
  FakeGroup group;
  Transform groupTransform;
  groupTransform.SetPosition({10.0f, 0.0f, 0.0f});
  group.node.SetTransform(&groupTransform);
  TestNode a;
  Transform aTransform;
  aTransform.SetPosition({12.0f, 0.0f, 0.0f});
  a.SetTransform(&aTransform);
  a.hasBox = true;
  a.box.Set(-1, -1, -1, 1, 1, 1);
  TestNode b;
  Transform bTransform;
  bTransform.SetScale({2.0f, 2.0f, 2.0f});
  bTransform.SetPosition({10.0f, 3.0f, 0.0f});
  b.SetTransform(&bTransform);
  b.hasBox = true;
  b.box.Set(0, 0, 0, 1, 1, 1);
  TestNode hidden;
  hidden.hasBox = true;
  hidden.box.Set(-50, -50, -50, 50, 50, 50);
  // Its box is far larger than the others, so counting a hidden child would show at once in the
  // result.
  hidden.SetVisibleFlag(false);
  TestNode noBox;
  group.add(&a);
  group.add(&b);
  group.add(&hidden);
  group.add(&noBox);
  const BoundingBox& box = group.component.GetBox();
  // The group sits at x = 10, so a covers x 1 to 3 and y and z -1 to 1 in its frame. The unit box
  // of b, scaled by 2, covers x 0 to 2, y 3 to 5 and z 0 to 2. The union runs from (0, -1, -1) to
  // (3, 5, 2).
  EXPECT_TRUE(box.min.Equals({0.0f, -1.0f, -1.0f}));
  EXPECT_TRUE(box.max.Equals({3.0f, 5.0f, 2.0f}));
  // Movable children leave the boxes of kinds 1 and 2.
  a.SetMovableObject(true);
  BoundingBox kind;
  group.component.ComputeBoxOfKind(GroupComponent::kBoxAll, &kind);
  EXPECT_TRUE(kind.min.Equals({0.0f, -1.0f, -1.0f}));
  group.component.ComputeBoxOfKind(GroupComponent::kBoxWithoutMovable, &kind);
  // Without the movable child only b is left, and its lower corner is (0, 3, 0).
  EXPECT_TRUE(kind.min.Equals({0.0f, 3.0f, 0.0f}));
  group.component.ComputeBoxOfKind(GroupComponent::kBoxWithoutNonObstacles, &kind);
  EXPECT_TRUE(kind.min.Equals({0.0f, 3.0f, 0.0f}));
  a.SetMovableObject(false);
  // These transforms are destroyed before the nodes using them, so they are detached first.
  for (SpatialNode* node : {static_cast<SpatialNode*>(&a), static_cast<SpatialNode*>(&b)}) node->SetTransform(nullptr);
  group.node.SetTransform(nullptr);
}

TEST(GroupComponentTest, SphereLeavesOutChildrenWithoutRadius) {
  FakeGroup group;
  SphereNode a;
  a.hasSphere = true;
  a.sphere.centre = {-2.0f, 0.0f, 0.0f};
  a.sphere.radius = 1.0f;
  SphereNode b;
  b.hasSphere = true;
  b.sphere.centre = {4.0f, 0.0f, 0.0f};
  b.sphere.radius = 2.0f;
  SphereNode point;
  point.hasSphere = true;
  point.sphere.centre = {100.0f, 0.0f, 0.0f};
  // A zero radius leaves this child out; otherwise its centre at x = 100 would pull the sphere far
  // to the right.
  point.sphere.radius = 0.0f;
  SphereNode hidden;
  hidden.hasSphere = true;
  hidden.sphere.centre = {-100.0f, 0.0f, 0.0f};
  hidden.sphere.radius = 5.0f;
  hidden.SetVisibleFlag(false);
  group.add(&a);
  group.add(&point);
  group.add(&b);
  group.add(&hidden);
  const BoundingSphere& sphere = group.component.GetSphere();
  // The centre lies midway between the two counted centres, (-2 + 4) / 2 = 1. The radius reaches
  // the farther side: 3 + 1 = 4 for a, 3 + 2 = 5 for b. This is not the tightest sphere, which
  // would have radius 4.5 around x = 1.5.
  EXPECT_TRUE(sphere.centre.Equals({1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(sphere.radius, 5.0f);
  // The square is stored beside the radius and must be updated with it.
  EXPECT_EQ(sphere.radiusSquared, 25.0f);
}

}  // namespace
}  // namespace kestrane::test
