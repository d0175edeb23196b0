/*
 * Checks how a chain segment node draws, bounds, stores and reports its link, against a chain
 * whose link points the test fixes. The fixture appends two nodes, so first runs from (0, 0, 0) to
 * (0, 0, 10) and second from there to (3, 4, 10). Draws go into a recording renderer, and the
 * recorded calls are compared with the shape expected for the link kind. A node has to be a member
 * of the chain before it draws a bone; otherwise a bare cross appears. The record test works
 * without a chain and covers the stored kind byte.
 */
#include "scene/ChainSegmentNode.h"

#include "behaviours/LinkedChainGroup.h"
#include "core/BinaryStream.h"
#include "render/RecordingRenderer.h"
#include "scene/Camera.h"
#include "scene/Transform.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// A chain whose link points the test sets per member.
class TestChain : public LinkedChainGroup {
 public:
  // Both vectors are indexed by member number without a range check, so they need an entry for
  // each member the chain asks about.
  std::vector<Vector3> incoming;
  std::vector<Vector3> outgoing;

 protected:
  [[nodiscard]] Vector3 incomingLinkPointAt(int member) const override {
    return incoming[static_cast<std::size_t>(member)];
  }
  [[nodiscard]] Vector3 outgoingLinkPointAt(int member) const override {
    return outgoing[static_cast<std::size_t>(member)];
  }
};

// The vertices of the calls from the first BeginLineLoop on, loop by loop.
std::vector<std::vector<Vector3>> lineLoops(const RecordingRenderer& renderer) {
  std::vector<std::vector<Vector3>> loops;
  // True only between BeginLineLoop and End, so the vertices of an axis cross, which follow
  // BeginLines, are left out.
  bool open = false;
  for (const RecordedCall& call : renderer.calls()) {
    if (call.name == "BeginLineLoop") {
      loops.emplace_back();
      open = true;
    } else if (call.name == "End") {
      open = false;
    } else if (call.name == "Vertex" && open && call.arguments.size() == 3) {
      loops.back().push_back({static_cast<float>(call.arguments[0]), static_cast<float>(call.arguments[1]),
                              static_cast<float>(call.arguments[2])});
    }
  }
  return loops;
}

bool near(const Vector3& a, const Vector3& b) { return a.IsNear(b, 1e-6f); }

class ChainSegmentNodeTest : public testing::Test {
 protected:
  // The order of the appends fixes the member numbers: first is member 0 and second is member 1,
  // matching the entries in the two vectors.
  void SetUp() override {
    chain.incoming = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 10.0f}};
    chain.outgoing = {{0.0f, 0.0f, 10.0f}, {3.0f, 4.0f, 10.0f}};
    ASSERT_EQ(chain.AppendChild(&first, nullptr), kOk);
    ASSERT_EQ(chain.AppendChild(&second, nullptr), kOk);
  }
  // Takes the nodes out before the chain they belong to.
  void TearDown() override {
    first.Detach();
    second.Detach();
    chain.Detach();
  }
  // Clears the recording first, so the assertions after it see the calls of this one draw and
  // nothing from an earlier one.
  void Draw(ChainSegmentNode& node) {
    renderer.clearCalls();
    node.Draw(context, renderer);
  }

  TestChain chain;
  ChainSegmentNode first;
  ChainSegmentNode second;
  RecordingRenderer renderer;
  Camera camera;
  RenderContext context;
};

TEST_F(ChainSegmentNodeTest, KindThreeDrawsABoneOfThreeLoops) {
  first.setLinkKind(3);
  Draw(first);
  const auto loops = lineLoops(renderer);
  ASSERT_EQ(loops.size(), 3u);
  const Vector3 s(0.0f, 0.0f, 0.0f);
  const Vector3 e(0.0f, 0.0f, 10.0f);
  // For a link of length 10 along z, the four corners lie around z = 1, a tenth of the way: a and
  // b are 1 to either side in y, c and d are 0.5 before and after in z.
  const Vector3 a(0.0f, 1.0f, 1.0f);
  const Vector3 b(0.0f, -1.0f, 1.0f);
  const Vector3 c(0.0f, 0.0f, 0.5f);
  const Vector3 d(0.0f, 0.0f, 1.5f);
  // Two loops run from start to end through opposite corners, and the third joins the four corners
  // around the bone. Vertex order matters, because the comparison goes index by index.
  const std::vector<std::vector<Vector3>> expected = {{s, a, e, b}, {s, c, e, d}, {a, c, b, d}};
  for (std::size_t l = 0; l < 3; ++l) {
    ASSERT_EQ(loops[l].size(), 4u);
    for (std::size_t v = 0; v < 4; ++v) EXPECT_TRUE(near(loops[l][v], expected[l][v])) << l << "/" << v;
  }
  EXPECT_EQ(renderer.countOf("BeginLines"), 0) << "no joint marker";
  const BoundingBox* box = first.GetLocalBoundingBox();
  ASSERT_NE(box, nullptr);
  // The expected box reaches from 0.5 to 9.5 in z, while the drawn link itself runs from 0 to 10,
  // so it is not the hull of the vertices.
  EXPECT_TRUE(near(box->min, {0.0f, -1.0f, 0.5f}));
  EXPECT_TRUE(near(box->max, {0.0f, 1.0f, 9.5f}));
}

TEST_F(ChainSegmentNodeTest, KindsByTheirMarkers) {
  struct Row {
    std::int32_t kind;
    int loops;
    int crosses;
    std::vector<std::string> translations;  // "x y z"
  };
  const Row rows[] = {
      {0, 0, 1, {"0 0 10"}},  // a cross at the outgoing point
      {1, 3, 0, {}},
      {2, 3, 1, {"0 0 0"}},  // kinds 2 and 4 end at the origin
      {4, 3, 1, {"0 0 0"}},
  };
  for (const Row& row : rows) {
    first.setLinkKind(row.kind);
    Draw(first);
    EXPECT_EQ(renderer.countOf("BeginLineLoop"), row.loops) << row.kind;
    EXPECT_EQ(renderer.countOf("BeginLines"), row.crosses) << row.kind;
    // An unbalanced push would leave the marker's translation in force for whatever is drawn next.
    EXPECT_EQ(renderer.countOf("PushMatrix"), renderer.countOf("PopMatrix")) << row.kind;
    std::vector<std::string> translations;
    for (const RecordedCall& call : renderer.calls()) {
      if (call.name != "Translate") continue;
      // The coordinates are whole numbers here, so the cast to int loses nothing and gives short
      // strings to compare.
      translations.push_back(std::to_string(static_cast<int>(call.arguments[0])) + " " +
                             std::to_string(static_cast<int>(call.arguments[1])) + " " +
                             std::to_string(static_cast<int>(call.arguments[2])));
    }
    EXPECT_EQ(translations, row.translations) << row.kind;
  }
  first.setLinkKind(0);
  const BoundingBox* box = first.GetLocalBoundingBox();
  // Kind 0 has no bone, so the box surrounds just the cross: 0.5 to each side of the outgoing
  // point (0, 0, 10).
  EXPECT_TRUE(near(box->min, {-0.5f, -0.5f, 9.5f}));
  EXPECT_TRUE(near(box->max, {0.5f, 0.5f, 10.5f}));
  EXPECT_TRUE(first.IsLinkKindTwoOrFour() == false);
  // The kind was set to 0 above, and the refused 9 must leave it there.
  first.setLinkKind(9);
  EXPECT_EQ(first.linkKind(), 0) << "kinds outside 0..4 are ignored";
}

TEST_F(ChainSegmentNodeTest, TheSphereSpansTheWorldLinkPoints) {
  Transform placement;
  placement.SetPosition({1.0f, 0.0f, 0.0f});
  // The chain's placement moves the link points of its members by 1 in x, and the sphere has to
  // include that shift.
  chain.SetTransform(&placement);
  second.setLinkKind(1);
  const BoundingSphere* sphere = second.GetExactBoundingSphere();
  ASSERT_NE(sphere, nullptr);
  // From (1, 0, 10) to (4, 4, 10).
  EXPECT_TRUE(near(sphere->centre, {2.5f, 2.0f, 10.0f}));
  // The ends differ by (3, 4, 0), a distance of 5, so the radius is 2.5 and its square 6.25.
  EXPECT_FLOAT_EQ(sphere->radius, 2.5f);
  EXPECT_FLOAT_EQ(sphere->radiusSquared, 6.25f);
  // The placement is a local that dies before TearDown, so the chain must let go of it here.
  chain.SetTransform(nullptr);
}

TEST_F(ChainSegmentNodeTest, OutsideAChainOnlyAnAxisCross) {
  // Six vertices make three separate lines, one per axis. The whole call list is compared, so a
  // stray PushMatrix or Translate would fail too.
  const std::vector<std::string> cross = {"BeginLines", "Vertex", "Vertex", "Vertex",
                                          "Vertex",     "Vertex", "Vertex", "End"};
  // No holder at all.
  ChainSegmentNode alone;
  alone.setLinkKind(3);
  Draw(alone);
  EXPECT_EQ(renderer.callNames(), cross);
  // Without link points there is nothing for a sphere to span, yet a local box is still given.
  EXPECT_EQ(alone.GetExactBoundingSphere(), nullptr);
  ASSERT_NE(alone.GetLocalBoundingBox(), nullptr);
  // A plain group first.
  TestGroup plain;
  ChainSegmentNode member;
  member.setLinkKind(3);
  plain.add(&member);
  Draw(member);
  EXPECT_EQ(renderer.callNames(), cross);
  // Listed under the chain but not among its members.
  ChainSegmentNode stray;
  stray.setLinkKind(3);
  // AddUser makes the chain a user of the node without appending the node as a child, so the chain
  // has no member number for it.
  ASSERT_EQ(stray.AddUser(&chain, nullptr), kOk);
  Draw(stray);
  EXPECT_EQ(renderer.callNames(), cross);
  EXPECT_EQ(stray.GetExactBoundingSphere(), nullptr);
  stray.RemoveUserAt(0);
  member.Detach();
}

TEST_F(ChainSegmentNodeTest, TheChainAnswersByTheMembersKind) {
  Vector3 point(7.0f, 7.0f, 7.0f);
  first.setLinkKind(2);
  // Member 0 has the outgoing point (0, 0, 10), but kind 2 makes the chain answer with the origin
  // instead.
  chain.GetOutgoingLinkPoint(0, &point);
  EXPECT_TRUE(point.IsZero());
  point = {7.0f, 7.0f, 7.0f};
  // The chain has two members, so 5 must be turned away before the link point vectors are indexed.
  chain.GetOutgoingLinkPoint(5, &point);
  EXPECT_TRUE(near(point, {7.0f, 7.0f, 7.0f})) << "out of range: unchanged";
  Vector3 start(7.0f, 7.0f, 7.0f);
  chain.GetLinkPoints(-1, &start, &point);
  EXPECT_TRUE(near(start, {7.0f, 7.0f, 7.0f}));
  EXPECT_TRUE(chain.IsKindOf(kClassLinkedChainGroup));
  EXPECT_TRUE(chain.IsKindOf(9));
  EXPECT_EQ(chain.TypeCode(), 9);
}

TEST(ChainSegmentNodeRecordTest, TheLinkKindIsOneCheckedByte) {
  struct Row {
    std::uint8_t kind;
    ResultCode result;
  };
  // Values 0 to 4 are accepted; 5 is the first one refused and 255 the largest a byte can hold.
  for (const Row& row : {Row{0, kOk}, Row{3, kOk}, Row{4, kOk}, Row{5, kReadFailed}, Row{6, kReadFailed},
                         Row{255, kReadFailed}}) {
    RecordBuilder builder;
    appendNodeBody(&builder, 4, 5, 0);
    builder.U8(row.kind);
    ChainSegmentNode node;
    VersionedReader reader(builder.Build(), 4, 5, 0);
    EXPECT_EQ(node.ReadBody(reader), row.result) << static_cast<int>(row.kind);
    // A refused byte must not reach the node, which keeps its initial kind 0.
    EXPECT_EQ(node.linkKind(), row.result == kOk ? row.kind : 0);
  }
  ChainSegmentNode node;
  node.setLinkKind(4);
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(node.WriteBody(writer), kOk);
  // The kind is the last byte, after the fields common to nodes, so a change in the order of
  // writing shows up here.
  const Bytes expected = RecordBuilder()
                            .U8(0x01)  // a name is stored
                            .U8(0x00)  // the empty name
                            .U8(0)     // the stored integer
                            .U8(0x33)  // the node flags
                            .F32(0.0f)  // the transparency
                            .U8(4)     // the link kind
                            .Build();
  EXPECT_EQ(writer.bytes(), expected);
  EXPECT_TRUE(node.IsKindOf(14) && node.IsKindOf(7) && node.IsKindOf(6));
  EXPECT_FALSE(node.AllowsPositionChange()) << "no universe, no host feature";
  EXPECT_FALSE(node.IsPropertyWritable(kPropertyVisible));
}

}  // namespace
}  // namespace kestrane::test
