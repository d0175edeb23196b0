/*
 * Checks how the list of traced objects is built from a scan of scene nodes and kept in step with
 * it. Rebuild fills the list from the nodes that pass the filter; later, DetectObjectSet counts
 * additions and removals and Update applies them, reporting where old entries went. Moves and
 * material changes are found by comparing with a recorded baseline, so they count as zero until
 * the matching Record call has run. The tests share a fixture that owns the nodes and detaches
 * them before their parts are destroyed.
 */
#include "raytracer/TracedObjects.h"

#include "core/PointerArray.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/PathCurve.h"
#include "scene/Shape.h"
#include "scene/Transform.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kestrane {
namespace {

// Mesh nodes over one shape, each with a transform and a material of its
// own, in the order the scan sees them.
struct Field {
  // The node points at the transform and material beside it, so an Object must stay at one address
  // while they are attached.
  struct Object {
    Transform transform;
    Material material;
    MeshNode node;
  };

  explicit Field(int n) {
    for (int i = 0; i < n; ++i) add();
  }
  // Runs before any member is destroyed, so the nodes let go of the shape, transforms and
  // materials while those still exist.
  ~Field() {
    for (auto& o : objects) release(*o);
  }
  // May run twice on one object, once from a test and again from the destructor, so each call here
  // has to accept a node that is already detached.
  static void release(Object& o) {
    o.node.SetMaterial(nullptr, false);
    o.node.ReleaseGeometry();
    o.node.SetTransform(nullptr);
  }
  // The returned reference stays valid when more objects are added, because the vector moves only
  // the owning pointers.
  Object& add() {
    objects.push_back(std::make_unique<Object>());
    Object& o = *objects.back();
    o.node.SetTransformAndGeometry(&o.transform, &shape);
    o.node.SetMaterial(&o.material, false);
    nodes.push_back(&o.node);
    return o;
  }
  // Indexes the owned objects, not the scan. The two differ once a test erases an entry from
  // nodes.
  MeshNode& node(int i) { return objects[static_cast<std::size_t>(i)]->node; }

  Shape shape;
  std::vector<std::unique_ptr<Object>> objects;
  // The scan order handed to the list. Tests edit it freely, and removing a node here does not
  // destroy it.
  std::vector<SpatialNode*> nodes;
  TraceFilter filter;
};

TEST(TracedObjects, EligibleAndTracedRules) {
  // Eligible and traced are separate answers: a path or an unshaded material leaves a node
  // eligible but untraced, while a hidden node is neither.
  struct Case {
    const char* label;
    void (*setup)(Field::Object& o, PathCurve& path, TraceFilter& filter);
    bool eligible;
    bool traced;
  };
  const Case cases[] = {
      {"plain shape", [](Field::Object&, PathCurve&, TraceFilter&) {}, true, true},
      {"hidden", [](Field::Object& o, PathCurve&, TraceFilter&) { (void)o.node.SetVisibleFlag(false); }, false, false},
      {"not taken into the trace", [](Field::Object& o, PathCurve&, TraceFilter&) { (void)o.node.SetNodeFlagBit4(false); },
       false, false},
      {"unshaded colour model", [](Field::Object& o, PathCurve&, TraceFilter&) { (void)o.material.SetColorModel(2); },
       true, false},
      {"fully transparent material",
       [](Field::Object& o, PathCurve&, TraceFilter&) { (void)o.material.SetTransparency(1.0f); }, false, false},
      {"a path is drawn, not traced",
       [](Field::Object& o, PathCurve& path, TraceFilter&) { o.node.SetTransformAndGeometry(&o.transform, &path); },
       true, false},
      {"the camera's render box",
       [](Field::Object& o, PathCurve&, TraceFilter& filter) { filter.renderBox = o.node.geometry(); }, false, false},
      {"no material and no default one",
       [](Field::Object& o, PathCurve&, TraceFilter&) { o.node.SetMaterial(nullptr, false); }, false, false},
  };
  for (const Case& c : cases) {
    Field field(1);
    PathCurve path;
    Field::Object& o = *field.objects[0];
    c.setup(o, path, field.filter);
    EXPECT_EQ(TracedObjectList::IsEligible(o.node, field.filter), c.eligible) << c.label;
    EXPECT_EQ(TracedObjectList::IsTraced(o.node, field.filter), c.traced) << c.label;
    TracedObjectList list;
    list.Rebuild(field.nodes, field.filter);
    EXPECT_EQ(list.count(), c.traced ? 1 : 0) << c.label;
    // Rebuild leaves its verdicts on the nodes as draw state bits, one for eligible and one for
    // traced, and they must agree with the static checks above.
    EXPECT_EQ((o.node.drawState() & SpatialNode::kDrawStateTraced) != 0, c.eligible) << c.label;
    EXPECT_EQ((o.node.drawState() & SpatialNode::kDrawStateTracedShape) != 0, c.traced) << c.label;
    list.Clear();
    // The path is declared after the field and so is destroyed first. The node must drop it here,
    // before the field's destructor touches the node again.
    Field::release(o);
  }
}

TEST(TracedObjects, TheDefaultMaterialServesNodesWithoutOne) {
  Field field(1);
  Material fallback;
  field.node(0).SetMaterial(nullptr, false);
  field.filter.defaultMaterial = &fallback;
  EXPECT_TRUE(TracedObjectList::IsTraced(field.node(0), field.filter));
  (void)fallback.SetColorModel(2);
  // The verdict follows the default material itself: colour model 2 excludes the node just as it
  // would on a material of its own.
  EXPECT_FALSE(TracedObjectList::IsTraced(field.node(0), field.filter));
}

TEST(TracedObjects, ObjectSetChangesAreCountedAndUpdatedInOrder) {
  Field field(5);
  TracedObjectList list;
  list.Rebuild(field.nodes, field.filter);
  ASSERT_EQ(list.count(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list.at(i).mesh(), &field.node(i));
  TracedObjectList::SetChange none = list.DetectObjectSet(field.nodes, field.filter);
  EXPECT_EQ(none.added, 0);
  EXPECT_EQ(none.removed, 0);

  // One stops being traced, one leaves the scan, one is new.
  (void)field.objects[1]->material.SetColorModel(2);
  // Takes node 3 out of the scan only. The object still owns it, so its draw state can be checked
  // below.
  field.nodes.erase(field.nodes.begin() + 3);
  Field::Object& added = field.add();
  const TracedObjectList::SetChange change = list.DetectObjectSet(field.nodes, field.filter);
  EXPECT_EQ(change.added, 1);
  // Node 1 is lost to its colour model and node 3 to the scan.
  EXPECT_EQ(change.removed, 2);
  std::vector<std::int32_t> remap;
  // Update is given no filter, so DetectObjectSet runs with it just before.
  const int first = list.Update(field.nodes, &remap);
  // Indexed by old position, giving the new one or -1 for a dropped object. Survivors close up in
  // order, so old 2 becomes 1 and old 4 becomes 2.
  EXPECT_EQ(remap, (std::vector<std::int32_t>{0, -1, 1, -1, 2}));
  // Index of the first new object. Three survivors fill 0 to 2, so additions start at 3.
  EXPECT_EQ(first, 3);
  ASSERT_EQ(list.count(), 4);
  EXPECT_EQ(list.at(0).mesh(), &field.node(0));
  EXPECT_EQ(list.at(1).mesh(), &field.node(2));
  EXPECT_EQ(list.at(2).mesh(), &field.node(4));
  EXPECT_EQ(list.at(3).mesh(), &added.node);
  // Only listed nodes carry the list mark.
  EXPECT_EQ(field.node(1).drawState() & SpatialNode::kDrawStateTracerListed, 0);
  EXPECT_EQ(field.node(3).drawState() & SpatialNode::kDrawStateTracerListed, 0);
  EXPECT_NE(added.node.drawState() & SpatialNode::kDrawStateTracerListed, 0);
  const TracedObjectList::SetChange after = list.DetectObjectSet(field.nodes, field.filter);
  EXPECT_EQ(after.added + after.removed, 0);
}

TEST(TracedObjects, ADeletedNodeCountsAsRemoved) {
  Field field(2);
  // Owned outside the fixture so that the test can destroy it while the list still has an entry
  // for it.
  auto extra = std::make_unique<MeshNode>();
  Transform transform;
  Material material;
  extra->SetTransformAndGeometry(&transform, &field.shape);
  extra->SetMaterial(&material, false);
  field.nodes.push_back(extra.get());
  TracedObjectList list;
  list.Rebuild(field.nodes, field.filter);
  ASSERT_EQ(list.count(), 3);
  // Leaves the scan before it is destroyed, otherwise nodes would hold a dangling pointer during
  // detection.
  field.nodes.pop_back();
  extra->SetMaterial(nullptr, false);
  extra->ReleaseGeometry();
  extra->SetTransform(nullptr);
  extra.reset();
  // The entry stays in place until Update, but yields null instead of the dead node, so callers
  // must check mesh() before using it.
  EXPECT_EQ(list.at(2).mesh(), nullptr);
  EXPECT_EQ(list.DetectObjectSet(field.nodes, field.filter).removed, 1);
  std::vector<std::int32_t> remap;
  (void)list.Update(field.nodes, &remap);
  EXPECT_EQ(remap, (std::vector<std::int32_t>{0, 1, -1}));
  EXPECT_EQ(list.count(), 2);
}

TEST(TracedObjects, MovedObjectsAreFoundOnlyOnceTransformsAreRecorded) {
  Field field(4);
  TracedObjectList list;
  list.Rebuild(field.nodes, field.filter);
  field.objects[2]->transform.SetPositionXyz(1, 2, 3);
  EXPECT_TRUE(list.transformsUnrecorded());
  EXPECT_EQ(list.CountMoved(), 0) << "nothing to compare with yet";
  // Takes the current positions as the baseline, so the move made before it is never reported.
  list.RecordTransforms();
  EXPECT_EQ(list.CountMoved(), 0);
  field.objects[2]->transform.SetPositionXyz(4, 5, 6);
  EXPECT_EQ(list.CountMoved(), 1);
  PointerArray moved;
  EXPECT_TRUE(list.CollectChangedObjects(&moved));
  ASSERT_EQ(moved.count(), 1);
  // The collected entries are the nodes themselves, not list indexes.
  EXPECT_EQ(moved.get(0), &field.node(2));
  list.RecordTransforms();
  EXPECT_EQ(list.CountMoved(), 0);
  list.Clear();
  // Clear also drops the baseline, so transforms must be recorded again before moves can be found.
  EXPECT_TRUE(list.transformsUnrecorded());
}

TEST(TracedObjects, AMaterialChangeFlagsItsObjectsOnly) {
  Field field(3);
  TracedObjectList list;
  list.Rebuild(field.nodes, field.filter);
  std::vector<std::uint8_t> changed;
  EXPECT_EQ(list.DetectMaterialChanges(&changed), 0) << "unrecorded";
  list.RecordMaterialRevisions();
  EXPECT_EQ(list.at(0).textured, 0);
  EXPECT_EQ(list.DetectMaterialChanges(&changed), 0);
  (void)field.objects[1]->material.SetTransparency(0.3f);
  EXPECT_EQ(list.DetectMaterialChanges(&changed), 1);
  // One flag per listed object, in list order. Each object has its own material, so only index 1
  // is set.
  EXPECT_EQ(changed, (std::vector<std::uint8_t>{0, 1, 0}));
  // Until the revisions are recorded again, the same change would keep being reported.
  list.RecordMaterialRevisions();
  EXPECT_EQ(list.DetectMaterialChanges(&changed), 0);
}

TEST(TracedObjects, SceneItemsCarryIndexAndShadowBit) {
  Field field(3);
  field.node(1).SetNodeFlagBit5(false);
  TracedObjectList list;
  list.Rebuild(field.nodes, field.filter);
  std::vector<KdSceneItem> items;
  list.SceneItems(&items);
  ASSERT_EQ(items.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i].node, &field.node(static_cast<int>(i)));
    // The code packs the list index and the shadow bit into one value, so the index must be masked
    // out before use. Item 1 keeps index 1 although its shadow bit is off.
    EXPECT_EQ(items[i].code & KdSceneItem::kIndexMask, i);
    EXPECT_EQ((items[i].code & KdSceneItem::kCastsShadows) != 0, i != 1);
  }
}

TEST(TracedObjects, AtMostTheLimitIsTraced) {
  Field field(TracedObjectList::kMaxObjects + 5);
  TracedObjectList list;
  list.Rebuild(field.nodes, field.filter);
  EXPECT_EQ(list.count(), TracedObjectList::kMaxObjects);
  // The scan still holds five nodes more than the list can take. If they counted as added, each
  // detection would report a change that Update could never settle.
  const TracedObjectList::SetChange change = list.DetectObjectSet(field.nodes, field.filter);
  EXPECT_EQ(change.added, 0) << "nodes beyond the limit are no change";
  EXPECT_EQ(change.removed, 0);
}

}  // namespace
}  // namespace kestrane
