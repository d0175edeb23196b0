/*
 * Puts a scene node through its flag byte, numbered properties, transparency handed down by
 * groups, versioned record body and links, label drawing and the movable switch. Record tests
 * build bytes by hand, read them through a reader fixed to one version, and compare the getters or
 * write the node back out. The body has to be read before the links, because a flag in the body
 * decides how many references follow. Nodes, transforms, cameras and groups are mostly locals that
 * register with one another, so the tests undo those ties before the locals go away, or let a
 * node's destruction do it.
 */
#include "scene/SpatialNode.h"

#include "core/BinaryStream.h"
#include "core/ValueVariant.h"
#include "render/RecordingRenderer.h"
#include "render/TextRasterizer.h"
#include "scene/Camera.h"
#include "scene/Transform.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/StreamBuilder.h"
#include "world/Universe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kestrane::test {
namespace {

TEST(SpatialNodeTest, NewNodeDefaults) {
  TestNode node;
  // 0x33 is binary 110011: bits 0, 1, 4 and 5 are set, while bit 2 (smooth lines) and bit 3
  // (movable) are clear. The property checks below read the same byte one bit at a time.
  EXPECT_EQ(node.nodeFlags(), 0x33);
  EXPECT_TRUE(node.GetBool(kPropertyVisible, 0));
  EXPECT_TRUE(node.GetBool(kPropertyNodeFlagBit1, 0));
  EXPECT_TRUE(node.GetBool(kPropertyNodeFlagBit4, 0));
  EXPECT_TRUE(node.GetBool(kPropertyNodeFlagBit5, 0));
  EXPECT_FALSE(node.GetBool(kPropertySmoothLines, 0));
  EXPECT_FALSE(node.GetBool(kPropertyMovableObjectFlag, 0));
  EXPECT_FALSE(node.GetBool(kPropertyDrawnInFrame, 0));
  EXPECT_FLOAT_EQ(node.GetFloat(kPropertyTransparency, 0), 0.0f);
  EXPECT_EQ(node.transform(), nullptr);
  EXPECT_EQ(node.drawState(), 0);
  EXPECT_EQ(node.storedInteger(), 0);
  EXPECT_TRUE(node.labelTextColor().Equals(RgbaColor(0, 0, 0, 1)));
  EXPECT_TRUE(node.labelBackgroundColor().Equals(RgbaColor(1, 1, 225.0f / 255.0f, 1)));
  EXPECT_TRUE(node.IsSpatialNode());
  EXPECT_TRUE(node.IsGroupNode());
  // One node answers to several class codes at once, so a true IsKindOf does not give its exact
  // class.
  for (ClassCode code : {7, 6, 5, 4, 1}) EXPECT_TRUE(node.IsKindOf(code)) << code;
  EXPECT_FALSE(node.IsCamera());
  EXPECT_FALSE(node.IsShapeGroup());
  // The group double answers no where the plain node answers yes, so IsGroupNode cannot be used to
  // find out whether a node holds children.
  TestGroup group;
  EXPECT_FALSE(group.IsGroupNode());
  EXPECT_FALSE(group.IsKindOf(kClassGroupNode));
}

struct NodePropertyRow {
  PropertyId id;
  ValueType type;
  bool writable;
  // Expected answer of SecondPropertyTest. It differs from writable in one row, 30000015, which
  // can be written yet answers false here.
  bool second;
  DisplayUnitCode unit;
};

TEST(SpatialNodeTest, PropertyTable) {
  // The ids are spelled as numbers rather than constants, so renumbering a constant cannot quietly
  // change what the table checks.
  const NodePropertyRow rows[] = {
      {30000002, ValueType::kBool, true, true, 0},     {30000004, ValueType::kBool, true, true, 0},
      {30000005, ValueType::kBool, false, false, 0},   {30000006, ValueType::kBool, true, true, 0},
      {30000007, ValueType::kVector3, false, false, 8}, {30000008, ValueType::kBool, true, true, 0},
      {30000009, ValueType::kBool, true, true, 0},     {30000010, ValueType::kVector3, false, false, 1},
      {30000011, ValueType::kVector3, false, false, 1}, {30000012, ValueType::kVector3, false, false, 0},
      {30000013, ValueType::kVector3, false, false, 0}, {30000015, ValueType::kBool, true, false, 0},
      {30000016, ValueType::kFloat, true, true, 0},    {30000017, ValueType::kFloat, false, false, 0},
  };
  TestNode node;
  for (const NodePropertyRow& row : rows) {
    // Adds the id to a failure message, since the checks in the loop share the same source lines
    // for all rows.
    SCOPED_TRACE(row.id);
    EXPECT_EQ(node.PropertyType(row.id), row.type);
    EXPECT_EQ(node.IsPropertyWritable(row.id), row.writable);
    EXPECT_EQ(node.SecondPropertyTest(row.id), row.second);
    EXPECT_EQ(node.GetDisplayUnit(row.id), row.unit);
  }
  // 30000003 and 30000014 are not the node's: they go to the base.
  EXPECT_EQ(node.PropertyType(30000003), ValueType::kNone);
  EXPECT_EQ(node.PropertyType(30000014), ValueType::kNone);
  // The base calls this id writable although it has no type for it, so a writable answer alone
  // does not show that a property exists.
  EXPECT_TRUE(node.IsPropertyWritable(30000014));

  // Each writable flag reaches its bit.
  struct FlagRow {
    PropertyId id;
    std::uint8_t bit;
  };
  // Each row inverts its bit once, starting from 0x33. The rows cover mask 0x37, so the byte ends
  // as 0x33 xor 0x37 = 0x04, with only smooth lines on. Bit 3 is left out because its switch has
  // side effects and its own tests further down.
  for (const FlagRow& row : {FlagRow{30000002, 0x01}, FlagRow{30000004, 0x04}, FlagRow{30000006, 0x02},
                             FlagRow{30000008, 0x10}, FlagRow{30000009, 0x20}}) {
    const bool was = (node.nodeFlags() & row.bit) != 0;
    ASSERT_EQ(node.SetBool(row.id, 0, !was), kOk) << row.id;
    EXPECT_EQ((node.nodeFlags() & row.bit) != 0, !was) << row.id;
  }
  EXPECT_NE(node.SetBool(kPropertyDrawnInFrame, 0, true), kOk);
  EXPECT_EQ(node.drawState(), 0) << "setting 30000005 does nothing";
  // The loop above left the visible bit clear, so this call really has to set it before answering.
  EXPECT_EQ(node.SetVisibleFlag(true) & 0x01, 0x01) << "the setters answer the flag byte";
}

TEST(SpatialNodeTest, TransparencyIsClampedAndHandedDown) {
  // A node keeps its own transparency apart from the effective one, which may come from a group
  // above. The depth tells how many levels up the effective value was set: 0 means the node itself
  // or nobody.
  TestNode node;
  node.SetTransparency(1.7f);
  EXPECT_FLOAT_EQ(node.transparency(), 1.0f);
  EXPECT_FLOAT_EQ(node.effectiveTransparency(), 1.0f);
  EXPECT_EQ(node.transparencyDepth(), 0);
  EXPECT_EQ(node.SetFloat(kPropertyTransparency, 0, -0.2f), kOk);
  EXPECT_FLOAT_EQ(node.transparency(), 0.0f);
  EXPECT_FLOAT_EQ(node.effectiveTransparency(), 0.0f) << "cleared";
  // Comparisons with NaN are false, so a clamp built on them alone could let it through. The node
  // has to end at 0 instead.
  node.SetTransparency(NAN);
  EXPECT_FLOAT_EQ(node.transparency(), 0.0f);
  EXPECT_FLOAT_EQ(node.GetFloat(kPropertyEffectiveTransparency, 0), 0.0f) << "the base answers 0";

  // A node inside a transparent group keeps the group's value.
  TestGroup outer;
  TestGroup inner;
  TestNode member;
  // The groups are linked before any value is set, so the 0.6 has to travel down through inner to
  // reach member, giving depth 1 at inner and depth 2 at member.
  outer.add(&inner);
  inner.add(&member);
  outer.SetTransparency(0.6f);
  EXPECT_FLOAT_EQ(member.effectiveTransparency(), 0.6f);
  EXPECT_EQ(member.transparencyDepth(), 2);
  EXPECT_EQ(inner.transparencyDepth(), 1);
  member.SetTransparency(0.2f);
  EXPECT_FLOAT_EQ(member.transparency(), 0.2f);
  EXPECT_FLOAT_EQ(member.effectiveTransparency(), 0.6f) << "the group's value stays in force";
  // Clearing the node's own value does not cancel the inherited one. The 0.3 set next is hidden as
  // well, but it is what the node must fall back to once the group lets go.
  member.SetTransparency(0.0f);
  EXPECT_FLOAT_EQ(member.effectiveTransparency(), 0.6f);
  member.SetTransparency(0.3f);
  // The group drops its value: the member's own comes back.
  outer.SetTransparency(0.0f);
  EXPECT_FLOAT_EQ(member.effectiveTransparency(), 0.3f);
  EXPECT_EQ(member.transparencyDepth(), 0);
  // The inner group never had a value of its own, so nothing is left in force there.
  EXPECT_FLOAT_EQ(inner.effectiveTransparency(), 0.0f);
}

// --- record ---------------------------------------------------------------------------------

struct FlagBodyRow {
  const char* name;
  // The version the reader reports, which selects the layout of the body.
  int major, minor, build;
  // One byte with three meanings, depending on the version: three packed bools, five packed bools,
  // or the flag byte itself. The expected flags are what the node must hold after translation.
  std::uint8_t flagsOrBools;
  bool hasTransparency;
  std::uint8_t expectedFlags;
  float expectedTransparency;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of dumping
// the struct's raw bytes.
void PrintTo(const FlagBodyRow& row, std::ostream* os) { *os << row.name; }

class SpatialNodeBodyTest : public testing::TestWithParam<FlagBodyRow> {};

TEST_P(SpatialNodeBodyTest, FlagsAndTransparencyByVersion) {
  const FlagBodyRow& row = GetParam();
  RecordBuilder builder;
  builder.U8(0x00).U8(3).U8(row.flagsOrBools);
  if (row.hasTransparency) builder.F32(0.25f);
  // A guard of four bytes. If the reader took a transparency that the version does not have, it
  // would eat the guard and leave 0; if it missed one that is there, 8 bytes would remain.
  builder.U32(0xDEADBEEF);  // what follows the node body
  TestNode node;
  VersionedReader reader(builder.Build(), row.major, row.minor, row.build);
  ASSERT_EQ(node.ReadBody(reader), kOk);
  EXPECT_EQ(node.nodeFlags(), row.expectedFlags);
  EXPECT_EQ(node.storedInteger(), 3);
  EXPECT_FLOAT_EQ(node.transparency(), row.expectedTransparency);
  EXPECT_EQ(reader.Remaining(), 4) << "the next field is left alone";
}

// Bools are packed from the lowest bit up. With three, 0b110 means not visible, smooth and not
// pickable: bit 0 clear, bit 2 set, bit 1 clear, and bits 4 and 5 keep their defaults, giving
// 0x34. With five, 0b11011 sets bits 0 and 2, leaves "not bit 1" false so that bit 1 is set, and
// sets bits 4 and 5, giving 0x37. From the byte form on, the value is taken whole, as 0xC3 shows
// with its two top bits.
INSTANTIATE_TEST_SUITE_P(
    Table, SpatialNodeBodyTest,
    testing::Values(
        // Three packed bools (visible, smooth lines, not pickable).
        FlagBodyRow{"V3_0_10_TrueFalseFalse", 3, 0, 10, 0b001, false, 0x33, 0.0f},
        FlagBodyRow{"V3_0_10_FalseTrueTrue", 3, 0, 10, 0b110, false, 0x34, 0.0f},
        FlagBodyRow{"V3_0_14_LastOfThreeBools", 3, 0, 14, 0b000, false, 0x32, 0.0f},
        // Five: bit 0, bit 2, not bit 1, bit 4, bit 5.
        FlagBodyRow{"V3_0_20_FiveBools", 3, 0, 20, 0b00111, false, 0x05, 0.0f},
        FlagBodyRow{"V3_0_35_FiveBoolsPickable", 3, 0, 35, 0b11011, false, 0x37, 0.0f},
        // The byte itself; no transparency before 3.0.43.
        FlagBodyRow{"V3_0_42_ByteWithoutTransparency", 3, 0, 42, 0x21, false, 0x21, 0.0f},
        FlagBodyRow{"V3_0_43_Transparency", 3, 0, 43, 0x33, true, 0x33, 0.25f},
        FlagBodyRow{"V4_5_0_Current", 4, 5, 0, 0xC3, true, 0xC3, 0.25f}),
    [](const testing::TestParamInfo<FlagBodyRow>& info) { return std::string(info.param.name); });

TEST(SpatialNodeTest, BodyRoundTripAndTruncation) {
  TestNode node;
  node.setStoredInteger(2);
  node.SetSmoothLinesFlag(true);
  node.SetTransparency(0.75f);
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(node.WriteBody(writer), kOk);
  TestNode read;
  VersionedReader reader(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(read.ReadBody(reader), kOk);
  EXPECT_EQ(read.nodeFlags(), node.nodeFlags());
  EXPECT_EQ(read.storedInteger(), 2);
  EXPECT_FLOAT_EQ(read.transparency(), 0.75f);
  // Reading must also put the value in force, not just store it; no group stands above this node.
  EXPECT_FLOAT_EQ(read.effectiveTransparency(), 0.75f);
  // Tries every proper prefix of the record, from no bytes to all but the last, and each must be
  // refused. The full length is left out because it reads successfully above.
  for (std::size_t cut = 0; cut < writer.bytes().size(); ++cut) {
    Bytes bytes(writer.bytes().begin(), writer.bytes().begin() + static_cast<long>(cut));
    // A fresh node for each cut, so that values left by one failed read cannot influence the next.
    TestNode partial;
    VersionedReader truncated(bytes, 4, 5, 0);
    EXPECT_EQ(partial.ReadBody(truncated), kReadFailed) << cut;
  }
  // A transparency from the stream is clamped like a set one.
  TestNode clamped;
  RecordBuilder builder;
  // Same layout as a written body but with 9.0 as the transparency, which the setter would never
  // have stored.
  appendNodeBody(&builder, 4, 5, 0, 0x33, 9.0f);
  VersionedReader big(builder.Build(), 4, 5, 0);
  ASSERT_EQ(clamped.ReadBody(big), kOk);
  EXPECT_FLOAT_EQ(clamped.transparency(), 1.0f);
}

// Links are stored as indices into the owner's table, so the fixture supplies a small table whose
// order fixes the numbers used in the tests. The node is declared last and is therefore destroyed
// before the objects it may refer to.
class SpatialNodeLinksTest : public testing::Test {
 protected:
  void SetUp() override {
    // Index 0 is the transform, 1 the anchor set, and 2 an object of a class that neither
    // reference accepts.
    table.objects = {&transform, &anchors, &other};
    node.SetOwner(&table);
  }
  void TearDown() override { node.SetTransform(nullptr); }

  Bytes linksOf(TestNode& from) {
    BinaryStreamWriter writer;
    prepareWriter(&writer);
    // This has to be EXPECT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns bytes.
    EXPECT_EQ(from.WriteLinks(writer), kOk);
    return writer.bytes();
  }

  RefTable table;
  Transform transform;
  TestAttribute anchors{kClassAnchorPointSet};
  TestAttribute other{kClassHelperBoxShape};
  TestNode node;
};

TEST_F(SpatialNodeLinksTest, OneReferenceOrTwo) {
  // With bit 3 clear the links are a single 32-bit index, here 0 for the transform.
  node.SetTransform(&transform);
  EXPECT_EQ(linksOf(node), RecordBuilder().U32(0).Build());

  // Bit 3 read from a body: the set comes with the links.
  TestNode movable;
  movable.SetOwner(&table);
  RecordBuilder body;
  // 0x3B is the default 0x33 plus 0x08, the movable bit, so this node expects a second reference
  // in its links.
  appendNodeBody(&body, 4, 5, 0, 0x3B);
  VersionedReader bodyReader(body.Build(), 4, 5, 0);
  ASSERT_EQ(movable.ReadBody(bodyReader), kOk);
  ASSERT_TRUE(movable.isMovableObject());
  VersionedReader links(RecordBuilder().U32(0).U32(1).Build(), 4, 5, 0);
  ASSERT_EQ(movable.ReadLinks(links), kOk);
  EXPECT_EQ(movable.transform(), &transform);
  EXPECT_EQ(movable.anchorPoints(), &anchors);
  // findUser gives the position in the user list. The set was unused, so the node comes first; the
  // transform already had the fixture's node at 0, so this one is at 1.
  EXPECT_EQ(anchors.findUser(&movable), 0);
  EXPECT_EQ(transform.findUser(&movable), 1);
  EXPECT_EQ(linksOf(movable), RecordBuilder().U32(0).U32(1).Build());
  // Switching off leaves the set, which belongs to the world.
  movable.SetMovableObject(false);
  EXPECT_EQ(movable.anchorPoints(), nullptr);
  EXPECT_EQ(anchors.userCount(), 0);
  movable.SetTransform(nullptr);
}

TEST_F(SpatialNodeLinksTest, WrongOrMissingReferencesFail) {
  struct Row {
    const char* name;
    Bytes bytes;
    std::uint8_t flags;
  };
  // With flags 0x33 one reference is expected, with 0x3B two. The two anchor rows begin with a
  // valid transform, so the failure must come from the second reference.
  const Row rows[] = {
      {"TransformOfWrongClass", RecordBuilder().U32(2).Build(), 0x33},
      {"NoTransform", RecordBuilder().U32(0xFFFFFFFF).Build(), 0x33},
      {"Truncated", RecordBuilder().U8(0).Build(), 0x33},
      {"AnchorsOfWrongClass", RecordBuilder().U32(0).U32(2).Build(), 0x3B},
      {"AnchorsMissing", RecordBuilder().U32(0).Build(), 0x3B},
  };
  for (const Row& row : rows) {
    TestNode reading;
    reading.SetOwner(&table);
    RecordBuilder body;
    appendNodeBody(&body, 4, 5, 0, row.flags);
    VersionedReader bodyReader(body.Build(), 4, 5, 0);
    ASSERT_EQ(reading.ReadBody(bodyReader), kOk);
    VersionedReader reader(row.bytes, 4, 5, 0);
    EXPECT_EQ(reading.ReadLinks(reader), kReadFailed) << row.name;
    EXPECT_EQ(reading.anchorPoints(), nullptr) << row.name;
    // In the anchor rows the transform reference is valid and may already have been taken on when
    // the read failed. Passing null drops it before this node goes out of scope.
    reading.SetTransform(nullptr);
  }
  TestNode orphan;
  VersionedReader reader(RecordBuilder().U32(0).Build(), 4, 5, 0);
  EXPECT_EQ(orphan.ReadLinks(reader), kReadFailed) << "no table to resolve with";
}

TEST(SpatialNodeTest, SetTransformLeavesTheOldTransform) {
  Transform first;
  Transform second;
  TestNode node;
  // The node enters itself in the transform's user list. Setting the same transform twice must not
  // add a second entry, or one removal would leave a pointer to a node that is gone.
  node.SetTransform(&first);
  node.SetTransform(&first);
  EXPECT_EQ(first.userCount(), 1) << "registered once";
  node.SetTransform(&second);
  EXPECT_EQ(first.userCount(), 0);
  EXPECT_EQ(second.userCount(), 1);
  EXPECT_EQ(second.userAt(0), &node);
  // With one node user again, the first transform's writable test asks nobody.
  EXPECT_FALSE(first.SecondPropertyTest(20002000));
  node.SetTransform(nullptr);
  EXPECT_EQ(second.userCount(), 0);
}

TEST(SpatialNodeTest, BoxPropertiesFollowTheTransform) {
  TestNode node;
  Vector3 v;
  // The call succeeds even with nothing to measure, so callers get a zero vector rather than an
  // error code.
  ASSERT_EQ(node.GetVector3(kPropertyScaledSize, 0, &v), kOk);
  EXPECT_TRUE(v.Equals({0, 0, 0})) << "no box, no transform";
  node.hasBox = true;
  node.box.Set(-1.0f, -2.0f, -3.0f, 1.0f, 2.0f, 3.0f);
  ASSERT_EQ(node.GetVector3(kPropertyScaledSize, 0, &v), kOk);
  EXPECT_TRUE(v.Equals({0, 0, 0})) << "no transform";
  Transform t;
  t.SetScale({-1.0f, 0.5f, 2.0f});
  t.SetPosition({10.0f, 0.0f, 0.0f});
  node.SetTransform(&t);
  ASSERT_EQ(node.GetVector3(kPropertyScaledSize, 0, &v), kOk);
  // The box measures (2, 4, 6). Multiplied by the absolute scale (1, 0.5, 2) this gives (2, 2,
  // 12); a signed scale would make x negative.
  EXPECT_TRUE(v.Equals({2.0f, 2.0f, 12.0f}));
  node.box.Set(1.0f, 1.0f, 1.0f, 3.0f, 3.0f, 3.0f);
  ASSERT_EQ(node.GetVector3(kPropertyCentre, 0, &v), kOk);
  // The local centre (2, 2, 2) times the signed scale (-1, 0.5, 2) is (-2, 1, 4), and adding the
  // position (10, 0, 0) gives (8, 1, 4). The offset property below stops before the position is
  // added.
  EXPECT_TRUE(v.Equals({8.0f, 1.0f, 4.0f}));
  ASSERT_EQ(node.GetVector3(kPropertyCentreOffset, 0, &v), kOk);
  EXPECT_TRUE(v.Equals({-2.0f, 1.0f, 4.0f}));
  BoundingBox box;
  node.GetBoundingBox(0, &box);
  // GetBoundingBox answers in local coordinates: max.x is still 3, with neither mirroring nor
  // translation applied.
  EXPECT_FLOAT_EQ(box.max.x, 3.0f);
  node.hasBox = false;
  node.GetBoundingBox(0, &box);
  // The variable still held the previous box, so the call has to overwrite it when the node has
  // none.
  EXPECT_TRUE(box.IsEmpty());
  node.SetTransform(nullptr);
}

TEST(SpatialNodeTest, TravelLimitsWithoutAnswer) {
  TestNode node;
  for (bool visible : {false, true}) {
    node.SetVisibleFlag(visible);
    Vector3 first;
    Vector3 second;
    // A false result still writes both outputs: they become -1 on each axis, and the property read
    // below passes the same value on with kOk.
    EXPECT_FALSE(node.GetTravelLimits(&first, &second));
    EXPECT_TRUE(first.Equals({-1, -1, -1}));
    EXPECT_TRUE(second.Equals({-1, -1, -1}));
    Vector3 v;
    ASSERT_EQ(node.GetVector3(kPropertyFreeTravelPlus, 0, &v), kOk);
    EXPECT_TRUE(v.Equals({-1, -1, -1}));
  }
}

TEST(SpatialNodeTest, CameraDistanceIsCachedOnTheCounters) {
  Transform eye;
  Transform place;
  Camera camera;
  camera.SetTransform(&eye);
  TestNode node;
  node.SetTransform(&place);
  place.SetPosition({3.0f, 4.0f, 0.0f});
  // The distances are 5 from (0, 0, 0) to (3, 4, 0), then 1 after the eye moves, then 2 after the
  // node moves. Moving one side at a time shows that a change of either transform makes the cached
  // distance stale.
  EXPECT_FLOAT_EQ(node.GetDistanceToCamera(&camera), 5.0f);
  eye.SetPosition({3.0f, 4.0f, 1.0f});
  EXPECT_FLOAT_EQ(node.GetDistanceToCamera(&camera), 1.0f);
  place.SetPosition({3.0f, 4.0f, 3.0f});
  EXPECT_FLOAT_EQ(node.GetDistanceToCamera(&camera), 2.0f);
  Camera other;
  EXPECT_FLOAT_EQ(node.GetDistanceToCamera(&other), 0.0f) << "a camera without a transform";
  EXPECT_FLOAT_EQ(node.GetDistanceToCamera(nullptr), 0.0f);
  node.SetTransform(nullptr);
  camera.SetTransform(nullptr);
}

TEST(SpatialNodeTest, HoldersAndMarks) {
  TestGroup root;
  TestGroup middle;
  TestNode leaf;
  TestGroup unrelated;
  root.add(&middle);
  middle.add(&leaf);
  EXPECT_TRUE(leaf.IsHeldBy(&middle));
  EXPECT_TRUE(leaf.IsHeldBy(&root));
  EXPECT_FALSE(leaf.IsHeldBy(&unrelated));
  EXPECT_FALSE(leaf.IsHeldBy(nullptr));
  EXPECT_EQ(leaf.firstHolder(), &middle);
  EXPECT_FALSE(leaf.HasMarkedHolder());
  // The mark sits two levels above the leaf, so the search has to go past the direct holder.
  root.SetMarked(true);
  EXPECT_TRUE(leaf.HasMarkedHolder());
  EXPECT_EQ(root.drawState(), SpatialNode::kDrawStateMarked);
  root.SetMarked(false);
  EXPECT_FALSE(leaf.HasMarkedHolder());
  // Holder cycles end the walks instead of recursing for ever.
  TestGroup a;
  TestGroup b;
  a.add(&b);
  b.add(&a);
  EXPECT_FALSE(a.IsHeldBy(&unrelated));
  EXPECT_FALSE(a.HasMarkedHolder());
  // Each group holds the other, so both leave their holders here, before either is destroyed.
  a.Detach();
  b.Detach();
}

TEST(SpatialNodeTest, DetachLeavesHoldersAndTransform) {
  TestGroup shared;
  TestGroup exclusive;
  Transform t;
  {
    // The node is destroyed at the end of this block, and the checks after it show what
    // destruction has to undo: its entry in both groups and its place in the transform's user
    // list.
    TestNode node;
    exclusive.add(&node);
    shared.add(&node);
    node.SetTransform(&t);
    node.SetLabelText("gone");
  }
  EXPECT_TRUE(exclusive.children.empty());
  EXPECT_TRUE(shared.children.empty());
  EXPECT_EQ(shared.releases, 1);
  EXPECT_EQ(exclusive.releases, 1);
  EXPECT_EQ(t.userCount(), 0);
  // A holder that does not let go is dropped by the node itself.
  TestNode stubborn;
  TestNode notAGroup;
  // A plain node is registered as a user here, but it has no child list from which it would
  // release the other.
  stubborn.AddUser(&notAGroup, nullptr);
  stubborn.Detach();
  EXPECT_EQ(stubborn.userCount(), 0);
}

TEST(SpatialNodeTest, CopyNodeStateTakesTheSwitches) {
  TestNode source;
  source.setStoredInteger(4);
  source.SetVisibleFlag(false);
  source.SetSmoothLinesFlag(true);
  source.SetNodeFlagBit5(false);
  source.SetTransparency(0.5f);
  TestNode copy;
  // Carries over the stored integer and the whole flag byte; transparency has to be copied
  // separately by whoever needs it.
  copy.CopyNodeState(source);
  EXPECT_EQ(copy.storedInteger(), 4);
  EXPECT_EQ(copy.nodeFlags(), source.nodeFlags());
  EXPECT_FLOAT_EQ(copy.transparency(), 0.0f) << "not part of the node state";
  Transform t;
  TestNode withTransform;
  // The transform comes from the argument and not from the source, which has none.
  withTransform.CopyFromWithTransform(source, &t);
  EXPECT_EQ(withTransform.transform(), &t);
  EXPECT_EQ(withTransform.nodeFlags(), source.nodeFlags());
  TestNode substitute;
  substitute.SubstituteNodeFrom(source);
  EXPECT_EQ(substitute.transform(), nullptr);
  EXPECT_EQ(substitute.storedInteger(), 4);
  withTransform.SetTransform(nullptr);
}

// --- movable objects --------------------------------------------------------------------------

TEST(SpatialNodeTest, MovableSwitchWithoutAUniverse) {
  TestNode node;
  // Works without an owner: only the bit changes, as there is no registry to tell. The property
  // can turn it on but not off here, while DropDynamicProperties and SetMovableObject(false) do
  // turn it off.
  EXPECT_EQ(node.SetBool(kPropertyMovableObjectFlag, 0, true), kOk);
  EXPECT_TRUE(node.isMovableObject());
  EXPECT_EQ(node.nodeFlags() & SpatialNode::kFlagMovableObject, SpatialNode::kFlagMovableObject);
  node.SetBool(kPropertyMovableObjectFlag, 0, false);
  EXPECT_TRUE(node.isMovableObject()) << "a property write cannot switch it off";
  node.DropDynamicProperties();
  EXPECT_FALSE(node.isMovableObject());
  node.SetMovableObject(true);
  node.SetMovableObject(false);
  EXPECT_FALSE(node.isMovableObject());
}

// Runs each test with and without an external input handler, chosen by the factory's argument,
// since that decides whether a property write may switch a movable node off.
class MovableInUniverseTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    universe.setMemberFactory(&factory);
    ASSERT_EQ(universe.Initialize(), kOk);
    // Handed to the registry as its root; the fixture keeps a plain pointer for looking inside and
    // does not delete it.
    section = new TestSection;
    ASSERT_EQ(universe.registry()->AddRoot(section), 0);
    node.SetOwner(&universe);
    // The table index is what makes the node count as registered. The loose node in the test below
    // has an owner but no index, and stays out of the anchored list.
    node.SetTableIndex(0);
  }
  // The test section does not own its attributes: the set the switch made
  // (in the universe's deletion queue once switched off) is freed here.
  void TearDown() override {
    // The node must let go of its anchor set first, because the loop that follows deletes it.
    // Clearing the list afterwards keeps the section from holding pointers to freed objects.
    node.Detach();
    for (int i = 0; i < section->lists[5].count(); ++i) delete section->lists[5].getAs<ObjectBase>(i);
    section->lists[5].Clear();
  }

  // Declared before the universe, which is given its address, and so destroyed after it.
  SceneMemberFactory factory{GetParam()};
  Universe universe{false, false};
  TestSection* section = nullptr;
  TestNode node;
};

TEST_P(MovableInUniverseTest, RegistryFollowsTheSwitch) {
  const bool external = GetParam();
  ASSERT_EQ(node.SetBool(kPropertyMovableObjectFlag, 0, true), kOk);
  ASSERT_EQ(section->anchored.count(), 1);
  EXPECT_EQ(section->anchored.get(0), &node);
  node.SetBool(kPropertyMovableObjectFlag, 0, false);
  // Only an external input handler lets a property write switch it off.
  EXPECT_EQ(node.isMovableObject(), !external);
  EXPECT_EQ(section->anchored.count(), external ? 0 : 1);
  // A direct call switches off with either handler. In the external case the node is already off,
  // and repeating it must leave the list empty.
  node.SetMovableObject(false);
  EXPECT_EQ(section->anchored.count(), 0);
  // An unregistered node never joins.
  TestNode loose;
  loose.SetOwner(&universe);
  loose.SetMovableObject(true);
  EXPECT_EQ(section->anchored.count(), 0);
  EXPECT_TRUE(loose.isMovableObject());
}

INSTANTIATE_TEST_SUITE_P(ExternalHandler, MovableInUniverseTest, testing::Bool());

// --- labels --------------------------------------------------------------------------------------

TEST(SpatialNodeTest, LabelTextAndRaster) {
  TestNode node;
  node.SetLabelText("Label");
  ASSERT_NE(node.labelText(), nullptr);
  EXPECT_STREQ(node.labelText(), "Label");
  // SetLabelText makes the raster at once, which needs a font on the machine. The text is kept
  // even without one, so it is checked before the skip.
  if (node.labelRaster() == nullptr) GTEST_SKIP() << "no font to rasterise with";
  EXPECT_GT(node.labelRaster()->width(), 0);
  node.SetLabelText("");
  EXPECT_EQ(node.labelText(), nullptr);
  EXPECT_EQ(node.labelRaster(), nullptr);
  node.SetLabelText(nullptr);
  EXPECT_EQ(node.labelText(), nullptr);
}

TEST(SpatialNodeTest, LabelIsDrawnBesideTheMappedPosition) {
  TestNode node;
  node.SetLabelText("Box");
  if (node.labelRaster() == nullptr) GTEST_SKIP() << "no font to rasterise with";
  RecordingRenderer renderer;
  Camera camera;
  Transform eye;
  eye.SetPosition({0.0f, 0.0f, 10.0f});
  camera.SetTransform(&eye);
  Transform place;
  node.SetTransform(&place);
  RenderContext context;
  // Without a camera nothing is drawn.
  node.DrawLabel(context, renderer);
  EXPECT_TRUE(renderer.calls().empty());
  context.camera = &camera;
  // The recording renderer's viewport has no area: nothing either.
  node.DrawLabel(context, renderer);
  EXPECT_EQ(renderer.countOf("Vertex"), 0);

  // Gives the viewport an area of 200 by 100 pixels, the one thing the plain recording renderer
  // lacks for the label to be drawn.
  class SizedRenderer : public RecordingRenderer {
   public:
    void GetViewport(PixelRect* outRect) override { *outRect = {0, 0, 200, 100}; }
  };
  SizedRenderer sized;
  node.DrawLabel(context, sized);
  EXPECT_GT(sized.countOf("Vertex"), 0) << "the label box";
  // The raster may go out through either call, so the two counts are added.
  EXPECT_GT(sized.countOf("DrawBitmap") + sized.countOf("DrawPixels"), 0) << "the raster";
  // The last colour before the raster is the text colour.
  double lastRed = -1.0;
  for (const RecordedCall& call : sized.calls()) {
    // lastRed starts at -1, which no colour uses, so a final 0 proves that a colour was set. It
    // also tells the black text from the label background, whose red is 1. The size test guards
    // the access to the first argument.
    if (call.name == "SetColor" && call.arguments.size() == 4) lastRed = call.arguments[0];
  }
  EXPECT_DOUBLE_EQ(lastRed, 0.0);
  node.SetTransform(nullptr);
  camera.SetTransform(nullptr);
}

}  // namespace
}  // namespace kestrane::test
