// Anchor geometry of snap entries: every nature, face and edge direction on
// a box under a turned and scaled transform, against the corners the
// documented corner table names, mapped one by one; degenerate lines of a
// flat box; the face of nature 12.
#include "behaviours/AnchorGeometry.h"

#include "behaviours/AnchorPointSet.h"
#include "core/BoundingBox.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrane::test {
namespace {

// A leaf node with a box of its own.
class BoxNode : public GroupNode {
 public:
  ClassCode TypeCode() const override { return 1062; }
  TypedObject* Self() override { return this; }
  // Returns the public box itself, so a test can change its size and build again.
  const BoundingBox* GetLocalBoundingBox() override { return &box; }
  BoundingBox box;
};

// Corner numbers by face: GetFace, then GetFaceQuadOrdered by direction (-1: not used).
constexpr int kFace[6][4] = {{1, 3, 7, 5}, {2, 6, 7, 3}, {4, 5, 7, 6}, {0, 4, 6, 2}, {0, 1, 5, 4}, {0, 2, 3, 1}};
// Indexed by face and then direction. The four corners form two parallel edges along that
// direction, first to second and third to fourth, both from the low end to the high end. Face 0
// along y gives 5 to 7 and 1 to 3. The direction equal to face % 3 is the axis across the face, so
// that row is unused and the tests skip it before reading it.
constexpr int kQuad[6][3][4] = {
    {{-1}, {5, 7, 1, 3}, {1, 5, 3, 7}}, {{6, 7, 2, 3}, {-1}, {2, 6, 3, 7}}, {{4, 5, 6, 7}, {4, 6, 5, 7}, {-1}},
    {{-1}, {0, 2, 4, 6}, {0, 4, 2, 6}}, {{0, 1, 4, 5}, {-1}, {0, 4, 1, 5}}, {{0, 1, 2, 3}, {0, 2, 1, 3}, {-1}},
};

class AnchorGeometryTest : public testing::Test {
 protected:
  // The turn about three axes and the uneven scale make a swapped axis, or a scale applied after
  // the turn, show up as a wrong point.
  void SetUp() override {
    place.SetPosition({10.0f, -2.0f, 3.0f});
    Rotation turn;
    turn.SetEulerAngles(0.3f, -0.7f, 1.1f);
    place.SetOrientation(turn);
    place.SetScale({2.0f, 0.5f, 3.0f});
    node.SetTransform(&place);
    node.box.min = {-0.5f, -1.0f, 0.0f};
    node.box.max = {0.5f, 1.0f, 2.0f};
    entry = set.AddSnapEntry(false, nullptr);
    // The entry comes from the set and is bound to the node, whose transform places the results.
    entry->Bind(&node, &set);
  }
  void TearDown() override {
    // The set goes first because its entry is bound to the node.
    set.Detach();
    node.Detach();
  }

  // Corner i of the box mapped by hand: scale, turn, move.
  Vector3 corner(int i) const {
    // Bit 1 of the number selects max x, bit 2 max y and bit 4 max z. Corner 5 is (0.5, -1, 2),
    // becomes (1, -0.5, 6) by the scale, and is then turned and moved.
    const BoundingBox& b = node.box;
    Vector3 c{(i & 1) != 0 ? b.max.x : b.min.x, (i & 2) != 0 ? b.max.y : b.min.y, (i & 4) != 0 ? b.max.z : b.min.z};
    c.MultiplyComponents(place.GetScale());
    Vector3 out;
    place.rotation().TransformVector(c, &out);
    out.Add(place.GetPosition());
    return out;
  }
  static Vector3 mid(const Vector3& a, const Vector3& b) { return a.plus(b).times(0.5f); }

  void expectPoints(const std::vector<Vector3>& expected, const char* what) {
    // A failed ASSERT leaves just this helper, which keeps the loop from reading points that were
    // not built; the calling test goes on.
    ASSERT_EQ(entry->pointCount, static_cast<int>(expected.size())) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_TRUE(entry->points[i].IsNear(expected[i], 1e-4f)) << what << " point " << i;
    }
  }
  void expectLines(const std::vector<std::pair<Vector3, Vector3>>& expected, const char* what) {
    ASSERT_EQ(entry->lineCount, static_cast<int>(expected.size())) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Start and end are compared separately, so a line built in the opposite direction fails.
      EXPECT_TRUE(entry->lines[i].start().IsNear(expected[i].first, 1e-4f)) << what << " line " << i;
      EXPECT_TRUE(entry->lines[i].end().IsNear(expected[i].second, 1e-4f)) << what << " line " << i;
    }
  }

  Transform place;
  BoxNode node;
  AnchorPointSet set;
  SnapEntry* entry = nullptr;
};

TEST_F(AnchorGeometryTest, EveryNatureFaceAndDirection) {
  entry->SetNature(1);
  // Nature 1 takes all eight corners in numeric order and needs no face.
  BuildAnchorPoints(*entry, &node.box);
  std::vector<Vector3> all;
  for (int i = 0; i < 8; ++i) all.push_back(corner(i));
  expectPoints(all, "all corners");

  for (int face = 0; face < 6; ++face) {
    Vector3 f[4];
    for (int k = 0; k < 4; ++k) f[k] = corner(kFace[face][k]);
    for (int nature : {2, 3, 6, 8, 12}) {
      entry->SetNature(nature);
      entry->SetFace(face);
      ASSERT_EQ(entry->face(), face);
      BuildAnchorPoints(*entry, &node.box);
      const std::string what = "nature " + std::to_string(nature) + " face " + std::to_string(face);
      if (nature == 2) expectPoints({f[0], f[1], f[2], f[3]}, what.c_str());
      // The midpoints follow the edges round the face, and the last one closes the loop from the
      // fourth corner back to the first.
      if (nature == 3) expectPoints({mid(f[0], f[1]), mid(f[1], f[2]), mid(f[2], f[3]), mid(f[3], f[0])}, what.c_str());
      if (nature == 6) expectPoints({f[0].plus(f[1]).plus(f[2]).plus(f[3]).times(0.25f)}, what.c_str());
      if (nature == 8) expectLines({{f[0], f[1]}, {f[1], f[2]}, {f[2], f[3]}, {f[3], f[0]}}, what.c_str());
      if (nature == 12) {
        ASSERT_TRUE(entry->faceValid) << what;
        // The normal points out of the box: away from its centre.
        const Vector3 centre = mid(corner(0), corner(7));
        // The vector from the box centre to the face centre points outward, so a positive dot
        // product means that the normal does too.
        EXPECT_GT(entry->snapFace.plane.normal.dot(entry->snapFace.centre.minus(centre)), 0.0f) << what;
      }
    }
    for (int direction = 0; direction < 3; ++direction) {
      // Faces 0 and 3 lie across x, 1 and 4 across y, 2 and 5 across z; no edge of a face runs
      // along that axis.
      if (direction == face % 3) continue;
      Vector3 q[4];
      for (int k = 0; k < 4; ++k) q[k] = corner(kQuad[face][direction][k]);
      for (int nature : {4, 9, 11}) {
        entry->SetNature(nature);
        entry->SetFace(face);
        entry->SetSecondParameter(direction);
        ASSERT_EQ(entry->edgeDirection(), direction);
        BuildAnchorPoints(*entry, &node.box);
        const std::string what = "nature " + std::to_string(nature) + " face " + std::to_string(face) + " dir " +
                                 std::to_string(direction);
        if (nature == 4) expectPoints({mid(q[0], q[1]), mid(q[2], q[3])}, what.c_str());
        if (nature == 9) expectLines({{q[0], q[1]}, {q[2], q[3]}}, what.c_str());
        // Joins the middles of the two edges' starts and ends, which gives the line through the
        // middle of the face along the chosen direction.
        if (nature == 11) expectLines({{mid(q[0], q[2]), mid(q[1], q[3])}}, what.c_str());
      }
    }
  }
}

TEST_F(AnchorGeometryTest, SharedEdgesOfAdjacentFaces) {
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 6; ++b) {
      // Leaves out a face paired with itself or with the opposite face, neither of which has a
      // single shared edge.
      if (a % 3 == b % 3) continue;
      // The shared edge: the corners on both faces, min end first along the third axis.
      std::vector<int> both;
      for (int i = 0; i < 8; ++i) {
        const bool onA = std::find(kFace[a], kFace[a] + 4, i) != kFace[a] + 4;
        const bool onB = std::find(kFace[b], kFace[b] + 4, i) != kFace[b] + 4;
        // Two adjacent faces share two corners that differ in one bit, so counting upward puts the
        // min end first. Faces 0 and 2 share 5 and 7.
        if (onA && onB) both.push_back(i);
      }
      ASSERT_EQ(both.size(), 2u);
      for (int nature : {5, 10}) {
        entry->SetNature(nature);
        entry->SetFace(a);
        // For natures 5 and 10 the second parameter is the other face, whereas natures 4, 9 and 11
        // take it as a direction.
        entry->SetSecondParameter(b);
        ASSERT_EQ(entry->face2(), b);
        BuildAnchorPoints(*entry, &node.box);
        if (nature == 5) expectPoints({mid(corner(both[0]), corner(both[1]))}, "mid edge");
        if (nature == 10) expectLines({{corner(both[0]), corner(both[1])}}, "edge");
      }
    }
  }
}

TEST_F(AnchorGeometryTest, MiddleLineOfTheTopFaceAlongX) {
  entry->SetNature(11);
  entry->SetFace(2);
  entry->SetSecondParameter(0);
  BuildAnchorPoints(*entry, &node.box);
  // Written out without the tables: on the max z face the line runs from x = -0.5 to x = 0.5 at y
  // = 0 before the transform is applied.
  expectLines({{mid(corner(4), corner(6)), mid(corner(5), corner(7))}}, "middle line");
}

TEST_F(AnchorGeometryTest, CustomPointAndMissingOwner) {
  entry->SetNature(7);
  // The pose is given in the node's own space. These values are the box maximum, so the result
  // must be corner 7 with the transform applied.
  entry->pose()->position = {0.5f, 1.0f, 2.0f};
  BuildAnchorPoints(*entry, &node.box);
  expectPoints({corner(7)}, "custom");
  // A changed direction shows only at the next build.
  entry->SetNature(4);
  entry->SetFace(2);
  BuildAnchorPoints(*entry, &node.box);
  const Vector3 before = entry->points[0];
  entry->SetSecondParameter(1);
  // Setting the direction leaves the points of the last build in place; they are not recomputed on
  // the spot.
  EXPECT_TRUE(entry->points[0].IsNear(before, 1e-6f));
  // Without a box the build clears the points instead of keeping the old ones.
  BuildAnchorPoints(*entry, nullptr);
  EXPECT_EQ(entry->pointCount, 0);
}

TEST_F(AnchorGeometryTest, FlatBoxDropsDegenerateLines) {
  // Corners that differ just in z now coincide.
  node.box.max.z = node.box.min.z;
  entry->SetNature(8);
  entry->SetFace(0);  // +X: two of its edges cross the flat z axis
  BuildAnchorPoints(*entry, &node.box);
  // The edges 3 to 7 and 5 to 1 have shrunk to nothing and are dropped; 1 to 3 and 7 to 5 along y
  // remain.
  EXPECT_EQ(entry->lineCount, 2);
  for (int i = 0; i < entry->lineCount; ++i) EXPECT_GT(entry->lines[static_cast<std::size_t>(i)].squaredLength(), 0.0f);
  entry->SetNature(12);
  entry->SetFace(0);
  BuildAnchorPoints(*entry, &node.box);
  // The +X face has no area left, so the build marks it as not valid.
  EXPECT_FALSE(entry->faceValid);
}

}  // namespace
}  // namespace kestrane::test
