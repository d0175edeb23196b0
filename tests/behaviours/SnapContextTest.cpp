// Snapping between boxes: corner on corner, corner on an edge line, face on
// face (turned by half a degree), Mandatory against SnapDist, conflicting
// parallel edges, the keys and the changed flag over successive searches;
// editing an entry from page items; sticky constraints applied, kept and
// removed (sticky pair constraints stand in); and the debug drawing.
#include "behaviours/SnapContext.h"

#include "behaviours/AnchorPointSet.h"
#include "behaviours/BasicPairConstraint.h"
#include "behaviours/MovableObjectRelations.h"
#include "core/BoundingBox.h"
#include "core/RgbaColor.h"
#include "render/RecordingRenderer.h"
#include "scene/MeshNode.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "scene/VertexGeometry.h"
#include "tests/behaviours/BehaviourTestWorld.h"
#include "world/Universe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// Each entry has a block of 100 property ids, placed by the entry's number and not by its index; k
// picks the field. Field 21 of an entry numbered 3 is the base plus 321. The fields used below
// include 0 SnapType, 1 nature, 2 face, 3 edge direction, 6 and 7 the point's position and
// orientation, 20 sticky, 21 Mandatory and 23 SnapDist.
PropertyId entryId(const AnchorPointSet& set, int index, int k) {
  return kPropertyEntryBase + 100 * set.numberOf(index) + k;
}

// A test places boxes, gives them source or target entries, calls search() and then reads the
// matches, or has BuildResult turn them into a placement. One context serves the whole test, so
// the changed flag of a search is measured against the search before it.
class SnapContextTest : public testing::Test {
 protected:
  // Relies on the node being the Transform's user 0; the cast is not checked.
  static SpatialNode* nodeOf(Transform* t) { return static_cast<SpatialNode*>(t->userAt(0)); }
  void SetUp() override {
    // The probe only serves to measure a box. Its half width along x is used for y and z too, so
    // the expected values hold for a cube. It stays in the world, but no search is given it as a
    // candidate.
    SpatialNode* probe = nodeOf(world.addObject("Probe", {1000.0f, 1000.0f, 1000.0f}));
    static_cast<MeshNode*>(probe)->geometry()->Rebuild();
    BoundingBox box;
    probe->GetBoundingBox(2, &box);
    half = (box.max.x - box.min.x) * 0.5f;
    ASSERT_GT(half, 0.0f);
  }
  SpatialNode* box(const char* name, const Vector3& position) {
    SpatialNode* node = nodeOf(world.addObject(name, position));
    node->SetMovableObject(true);
    return node;
  }
  // An entry of the nature (and first parameter when given); its index.
  int entry(SpatialNode* node, bool target, int nature, int face = -1) {
    // The set is dereferenced at once, so the node must already have one.
    AnchorPointSet& set = *AnchorPointSetOf(node);
    int index = -1;
    set.AddSnapEntry(target, &index);
    set.SetInt(entryId(set, index, 1), 0, nature);
    if (face >= 0) set.SetInt(entryId(set, index, 2), 0, face);
    return index;
  }
  void search(SpatialNode* moving, std::initializer_list<SpatialNode*> targets, bool stickyOnly = false) {
    std::vector<SpatialNode*> list(targets);
    // Targets are refreshed before the search because their entries have just been added or
    // edited; the moving node is not in this list.
    RefreshAnchorPoints(list);
    context.SetMovingObject(moving);
    context.SetCandidates(list);
    context.FindBestSnap({}, stickyOnly);
  }

  BehaviourWorld world;
  SnapContext context;
  float half = 0.0f;
};

TEST_F(SnapContextTest, CornerOnCorner) {
  SpatialNode* target = box("B", {});
  SpatialNode* moving = box("A", {2.0f * half + 0.05f, 0.03f, 0.0f});
  entry(moving, false, 1);
  entry(target, true, 1);
  search(moving, {target});
  ASSERT_EQ(context.matches().size(), 1u);
  const SnapMatch& m = context.matches()[0];
  EXPECT_EQ(m.kind, 2);
  // A's near corners are 0.05 beyond B's in x and 0.03 above them in y. All four facing pairs give
  // this same offset, so the test does not depend on which one wins.
  EXPECT_TRUE(m.offset.IsNear({-0.05f, -0.03f, 0.0f}, 1e-5f));
  SnapResult result;
  context.BuildResult(true, &result);
  ASSERT_TRUE(result.hasPosition);
  EXPECT_TRUE(result.position.IsNear({2.0f * half, 0.0f, 0.0f}, 1e-5f));
  EXPECT_EQ(result.contactKind, 0) << "the target is not sticky";
  // A sticky target gives a link contact.
  AnchorPointSet& set = *AnchorPointSetOf(target);
  // Target entries are indexed after the source entries, so sourceCount() is the first target. B
  // was given no source entry.
  set.SetBool(entryId(set, set.sourceCount(), 20), 0, true);
  search(moving, {target}, true);
  context.BuildResult(true, &result);
  EXPECT_EQ(result.contactKind, kClassLinkConstraint);
  EXPECT_EQ(result.contactObject, target);
}

TEST_F(SnapContextTest, CornerOnAnEdgeLine) {
  SpatialNode* target = box("B", {});
  // Above B's top face, off its corners along x.
  SpatialNode* moving = box("A", {0.3f, 2.0f * half + 0.04f, 0.0f});
  entry(moving, false, 2, 4);  // the bottom face's corners
  entry(target, true, 8, 1);   // the top face's edges
  search(moving, {target});
  ASSERT_FALSE(context.matches().empty());
  for (const SnapMatch& m : context.matches()) {
    EXPECT_EQ(m.kind, 1);
    EXPECT_TRUE(m.counts) << "the corner projects onto the edge itself";
  }
  SnapResult result;
  context.BuildResult(false, &result);
  ASSERT_TRUE(result.hasPosition);
  // Meeting a line fixes only the directions across it: y comes down by 0.04, and the shift of 0.3
  // along the x edge is left alone.
  EXPECT_NEAR(result.position.y, 2.0f * half, 1e-4f);
  EXPECT_NEAR(result.position.x, 0.3f, 1e-4f) << "only the gap is closed";
}

TEST_F(SnapContextTest, FaceOnFaceTurnedHalfADegreeEndsAligned) {
  SpatialNode* target = box("B", {});
  SpatialNode* moving = box("A", {0.1f, 2.0f * half + 0.05f, 0.0f});
  Rotation turn;
  // Half a degree is about 0.0087 radians, turned about y, the normal of both faces, so the faces
  // stay parallel and only their edges are out of line.
  turn.SetAxisAngle({0.0f, 1.0f, 0.0f}, 0.5f * 3.14159265f / 180.0f);
  moving->transform()->SetOrientation(turn);
  entry(moving, false, 12, 4);  // -Y
  entry(target, true, 12, 1);   // +Y
  search(moving, {target});
  ASSERT_EQ(context.matches().size(), 1u);
  EXPECT_EQ(context.matches()[0].kind, 3);
  EXPECT_TRUE(context.matches()[0].rotates);
  SnapResult result;
  context.BuildResult(false, &result);
  ASSERT_TRUE(result.hasOrientation);
  EXPECT_TRUE(result.orientation.IsNearIdentity(1e-3f));
  Vector3 x = result.orientation.GetAxis(0);
  // Left unturned, the x axis would give cos(0.0087), about 0.99996. That misses 1 by 4e-5, well
  // over the tolerance, so this fails unless the half degree is really taken out.
  EXPECT_NEAR(std::fabs(x.x), 1.0f, 1e-6f) << "the edges lie exactly along the target's";
  ASSERT_TRUE(result.hasPosition);
  EXPECT_NEAR(result.position.y, 2.0f * half, 1e-3f);
}

TEST_F(SnapContextTest, MandatoryBeatsSnapDist) {
  SpatialNode* target = box("B", {});
  SpatialNode* moving = box("A", {5.0f, 0.0f, 0.0f});
  const int source = entry(moving, false, 1);
  entry(target, true, 1);
  AnchorPointSet& set = *AnchorPointSetOf(moving);
  // A SnapDist of 0.01 is far less than the gap to a box at x = 5, so the pair is out of reach.
  set.SetFloat(entryId(set, source, 23), 0, 0.01f);
  search(moving, {target});
  EXPECT_TRUE(context.matches().empty());
  // Finding no match is no failure while the source is not mandatory.
  EXPECT_FALSE(context.unsatisfied());
  // SnapDist stays at 0.01; Mandatory alone now brings the distant pair in.
  set.SetBool(entryId(set, source, 21), 0, true);
  search(moving, {target});
  ASSERT_EQ(context.matches().size(), 1u);
  EXPECT_TRUE(context.matches()[0].mandatory);
  EXPECT_FALSE(context.unsatisfied());
  // With nothing to meet, a mandatory source is unsatisfied.
  search(moving, {});
  EXPECT_TRUE(context.unsatisfied());
  // Going from one match to none counts as a change too.
  EXPECT_TRUE(context.changed());
}

TEST_F(SnapContextTest, ParallelEdgesConflict) {
  SpatialNode* target = box("B", {});
  SpatialNode* moving = box("A", {0.0f, 2.0f * half + 0.02f, 0.0f});
  // One source point over B's top face, near both of its x edges' lines.
  AnchorPointSet& set = *AnchorPointSetOf(moving);
  const int source = entry(moving, false, 6, 4);  // the bottom face's centre
  // The face's centre is about half a box width from either edge line, so the limits are raised to
  // bring both lines into reach and let them compete.
  set.SetFloat(entryId(set, source, 23), 0, 10.0f);
  set.SetFloat(entryId(set, source, 24), 0, 10.0f);
  AnchorPointSet& targets = *AnchorPointSetOf(target);
  const int lines = entry(target, true, 9, 1);  // the two top edges along an axis
  targets.SetInt(entryId(targets, lines, 3), 0, 0);
  search(moving, {target});
  // One line would need the centre moved by half along +z, the other by half along -z, so no
  // single offset can meet both.
  ASSERT_EQ(context.matches().size(), 1u) << "the later of two parallel lines is dropped";
  EXPECT_EQ(context.matches()[0].kind, 1);
}

TEST_F(SnapContextTest, KeysAndTheChangedFlag) {
  SpatialNode* target = box("B", {});
  SpatialNode* moving = box("A", {2.0f * half + 0.05f, 0.0f, 0.0f});
  entry(moving, false, 1);
  entry(target, true, 1);
  search(moving, {target});
  EXPECT_TRUE(context.changed());
  const std::string keys = context.resultKeys();
  // A key names the source side, then a colon, then the target side.
  EXPECT_EQ(keys.rfind("0.0.", 0), 0u) << keys;
  EXPECT_NE(keys.find(":0.0."), std::string::npos) << keys;
  // Nothing has moved since the last search, so the same keys come out and the flag drops.
  context.FindBestSnap({}, false);
  EXPECT_FALSE(context.changed()) << "the same pair again";
  EXPECT_EQ(context.resultKeys(), keys);
  // The context reads the moving node's position at each search, so it need not be set again. At x
  // = 20 no pair is in reach, and the empty key string differs from the last one.
  moving->transform()->SetPosition({20.0f, 0.0f, 0.0f});
  context.FindBestSnap({}, false);
  EXPECT_TRUE(context.changed());
  EXPECT_EQ(context.resultKeys(), "");
}

// The items to apply and what the entry must hold afterwards. The three numbers are checked for
// failing cases too, because a failed edit can leave part of its items applied.
struct EditCase {
  std::vector<std::string> items;
  ResultCode result;
  int nature;
  int face;
  int edge;
};

TEST_F(SnapContextTest, EditSnapEntryItems) {
  // A new entry holds nature 1 with face and edge 7. An unknown nature leaves all three as they
  // were, although the +Z beside it is valid. With a good nature, a bad item still fails the call
  // but nature 2 stays, and its face reads 0 where none was applied.
  const EditCase cases[] = {
      {{"Nature=Line_FaceEdges2", "BBoxFace=-Y", "EdgeDir=z"}, kOk, 9, 4, 2},
      {{"nature=point_facecenter", "BBoxFace=+Z"}, kOk, 6, 2, 7},
      {{"Nature=Nothing", "BBoxFace=+Z"}, kFailed, 1, 7, 7},
      // From the last item to the first: the good last one stays applied.
      {{"Nature=Point_FaceCorners", "BBoxFace=+Q", "BBoxFace=-X"}, kFailed, 2, 3, 7},
      {{"Nature=Point_FaceCorners", "Colour=red"}, kFailed, 2, 0, 7},
      {{"Nature=Point_FaceCorners", "BBoxFace"}, kFailed, 2, 0, 7},
      {{"Nature=Point_FaceCorners", "BBoxFace=+X=+Y"}, kFailed, 2, 0, 7},
  };
  for (const EditCase& c : cases) {
    // A new set for each case, so nothing applied by one case shows in the next.
    AnchorPointSet set;
    int index = -1;
    set.AddSnapEntry(false, &index);
    EXPECT_EQ(EditSnapEntry(set, index, c.items), c.result) << c.items[0];
    EXPECT_EQ(set.GetInt(entryId(set, index, 1), 0), c.nature) << c.items[0];
    EXPECT_EQ(set.GetInt(entryId(set, index, 2), 0), c.face) << c.items[0];
    EXPECT_EQ(set.GetInt(entryId(set, index, 3), 0), c.edge) << c.items[0];
  }
  AnchorPointSet set;
  int index = -1;
  set.AddSnapEntry(false, &index);
  // Vectors are three numbers parted by spaces, and a SnapType may itself hold a space. PointOri
  // is in degrees: 90 about z must come back as an angle of pi / 2, about 1.5708.
  ASSERT_EQ(EditSnapEntry(set, index,
                          {"Nature=Point_Custom", "PointPos=1 2 3", "PointOri=0 0 90", "SnapDist=0.5",
                           "Mandatory=Yes", "SnapType=a b"}),
            kOk);
  Vector3 position;
  set.GetVector3(entryId(set, index, 6), 0, &position);
  EXPECT_TRUE(position.IsNear({1.0f, 2.0f, 3.0f}, 1e-6f));
  Rotation orientation;
  set.GetRotation(entryId(set, index, 7), 0, &orientation);
  EXPECT_NEAR(orientation.GetAngle(), 0.5f * 3.14159265f, 1e-4f) << "degrees";
  EXPECT_FLOAT_EQ(set.GetFloat(entryId(set, index, 23), 0), 0.5f);
  EXPECT_TRUE(set.GetBool(entryId(set, index, 21), 0));
  EXPECT_STREQ(set.GetString(entryId(set, index, 0), 0), "a b");
}

TEST_F(SnapContextTest, StickyConstraintsAppliedKeptAndRemoved) {
  SpatialNode* target = box("B", {});
  SpatialNode* moving = box("A", {3.0f, 0.0f, 0.0f});
  BasicPairConstraint* first = world.hold(target->transform(), moving->transform());
  first->setSticky(true);
  std::vector<Constraint*> sticky;
  CollectStickyConstraints(moving->transform(), &sticky);
  ASSERT_EQ(sticky.size(), 1u);
  // Kept: made active again.
  world.universe().DeactivateNode(first);
  SnapResult keep;
  keep.Clear();
  keep.keepExisting = true;
  // The result says nothing of the constraint made active again: it is false here although the
  // next line finds it active.
  EXPECT_FALSE(ApplyStickyConstraints(world.universe(), moving, keep, true));
  EXPECT_TRUE(first->isActive());
  // A contact replaces them; the placement is applied, no constraint is
  // made while the link class is not in this player.
  SnapResult contact;
  contact.Clear();
  contact.SetContact(kClassLinkConstraint, target, 7, 0.1f, 0.2f);
  contact.SetContact(kClassSurfaceContactConstraint, target, 1, 0.1f, 0.2f);
  EXPECT_EQ(contact.contactKind, kClassLinkConstraint) << "the first contact wins";
  contact.hasPosition = true;
  contact.position = {2.0f, 0.0f, 0.0f};
  EXPECT_FALSE(ApplyStickyConstraints(world.universe(), moving, contact, false));
  // The false above does not mean that nothing was done: the position has been applied and the old
  // sticky constraint is gone.
  EXPECT_EQ(moving->transform()->GetPosition().x, 2.0f);
  // Emptied before collecting again, so that the pointer found earlier cannot be counted.
  sticky.clear();
  CollectStickyConstraints(moving->transform(), &sticky);
  EXPECT_TRUE(sticky.empty());
  // Removed outright.
  world.hold(target->transform(), moving->transform())->setSticky(true);
  RemoveStickyConstraints(world.universe(), moving);
  sticky.clear();
  CollectStickyConstraints(moving->transform(), &sticky);
  EXPECT_TRUE(sticky.empty());
}

TEST_F(SnapContextTest, DrawSnapMatchesStipplesAndRestores) {
  SpatialNode* target = box("B", {});
  SpatialNode* moving = box("A", {2.0f * half + 0.05f, 0.0f, 0.0f});
  entry(moving, false, 1);
  entry(target, true, 1);
  search(moving, {target});
  RecordingRenderer renderer;
  // The renderer records its calls in order, so the checks below fix the sequence as well as the
  // values: colour and point size, the dashed pattern, one strip, then the pattern put back.
  context.DrawSnapMatches(renderer, {0.0f, 0.0f, 10.0f}, 100.0f, true, RgbaColor(1.0f, 0.0f, 0.0f, 1.0f));
  const std::vector<RecordedCall>& calls = renderer.calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0].name, "SetColor");
  EXPECT_EQ(calls[1].name, "SetPointSize");
  EXPECT_EQ(calls[2].name, "SetLineStipple");
  EXPECT_EQ(calls[2].arguments, (std::vector<double>{4, 0xAAAA}));
  EXPECT_EQ(renderer.countOf("DrawLineStrip"), 1) << "one moving match";
  EXPECT_EQ(calls.back().name, "SetLineStipple");
  // 0xAAAA has every other bit set and 0xFFFF all of them. The solid pattern must come last, or
  // lines drawn afterwards would be dashed as well.
  EXPECT_EQ(calls.back().arguments, (std::vector<double>{1, 0xFFFF}));
}

}  // namespace
}  // namespace kestrane::test
