/*
 * Tests a node that collects weighted contributions to a position, orientation and scale and
 * writes their blend to an attached transform when it is evaluated. Absolute contributions are
 * averaged and replace the old value, and relative ones then move the result. The first tests call
 * the node directly: attach it, add contributions, evaluate, then read the transform and its
 * change counters. A snapshot of the transform lets the node take a counter step back when its
 * writes end where they began. The last tests run the node inside a universe, where drivers
 * contribute during a step and nodes are found, created and removed by evaluation order.
 */
#include "scene/TransformNode.h"

#include "behaviours/MovableObjectRelations.h"
#include "core/BinaryStream.h"
#include "scene/Transform.h"
#include "tests/scene/DriverTestWorld.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// Half of pi in radians: a turn by this angle about +z carries the x axis onto the y axis.
constexpr float kQuarterTurn = 1.5707964f;

Rotation aboutZ(float angle) {
  Rotation rotation;
  rotation.SetAxisAngle({0.0f, 0.0f, 1.0f}, angle);
  return rotation;
}

// The angle about +z of a rotation that turns about z.
float angleAboutZ(const Rotation& rotation) {
  // The turned x axis is (cos a, sin a, 0), so atan2 gives a back between -pi and pi. A larger
  // turn would come back wrapped.
  Vector3 x = rotation.GetXAxis();
  return std::atan2(x.y, x.x);
}

// --- accumulators -------------------------------------------------------------------------------

struct AccumulatorCase {
  // Becomes part of the generated test name, so it must be unique in the suite and hold just
  // letters, digits and underscores.
  std::string name;
  // Runs after Attach and before the first Evaluate, so whatever it adds is blended in one
  // evaluation.
  std::function<void(TransformNode&)> contribute;
  // The expected result, not an input. A case that leaves the position alone has to give the start
  // value (1, 0, 0) here.
  Vector3 position;
  // The defaults of unit scale and zero angle are what an untouched transform holds, so a case
  // names these just when it changes them.
  Vector3 scale{1.0f, 1.0f, 1.0f};
  float angle = 0.0f;  // about z
};

// GoogleTest finds this by argument lookup and prints the case name on failure instead of the raw
// bytes of the struct.
void PrintTo(const AccumulatorCase& c, std::ostream* os) { *os << c.name; }

class AccumulatorTest : public testing::TestWithParam<AccumulatorCase> {};

TEST_P(AccumulatorTest, OneEvaluationAppliesTheBlend) {
  const AccumulatorCase& c = GetParam();
  Transform transform;
  // A start that the absolute channels replace and the relative ones move.
  transform.SetPosition({1.0f, 0.0f, 0.0f});
  TransformNode node;
  // The transform has to be attached before contribute runs, because a node without one drops what
  // it is given.
  node.Attach(&transform, 2000);
  c.contribute(node);
  EXPECT_EQ(node.Evaluate(), kOk);
  EXPECT_TRUE(transform.GetPosition().IsNear(c.position, 1e-5f))
      << transform.GetPosition().x << " " << transform.GetPosition().y << " " << transform.GetPosition().z;
  EXPECT_TRUE(transform.GetScale().IsNear(c.scale, 1e-5f));
  EXPECT_NEAR(angleAboutZ(transform.rotation()), c.angle, 1e-5f);
  // The accumulators are empty again: a second evaluation changes nothing.
  const std::int32_t counter = transform.changeCounter();
  // Still kOk with nothing to blend, since a transform is attached. The return value does not tell
  // whether anything was written, so the counter is compared instead.
  EXPECT_EQ(node.Evaluate(), kOk);
  EXPECT_EQ(transform.changeCounter(), counter);
  // Compared exactly: a cleared weight is zero itself, not a small remainder that would tilt the
  // next blend.
  EXPECT_EQ(node.positionWeight(), 0.0f);
  EXPECT_EQ(node.rotationWeight(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    TransformNode, AccumulatorTest,
    testing::Values(
        AccumulatorCase{"PositionsAveragedByWeight",
                        [](TransformNode& n) {
                          // The sum is divided by the total weight: (0 * 1 + 10 * 3) / (1 + 3) =
                          // 7.5. The starting x of 1 plays no part.
                          n.AddPosition({0.0f, 0.0f, 0.0f}, 1.0f);
                          n.AddPosition({10.0f, 0.0f, 0.0f}, 3.0f);
                        },
                        {7.5f, 0.0f, 0.0f}},
        AccumulatorCase{"HalfWeightTranslationIsHalved",
                        [](TransformNode& n) { n.AddTranslation({2.0f, 0.0f, 0.0f}, 0.5f); },
                        {2.0f, 0.0f, 0.0f}},
        AccumulatorCase{"TwoHalfWeightTranslationsMoveTheWholeWay",
                        [](TransformNode& n) {
                          // Relative moves are scaled by their weight and summed, without dividing
                          // by the total: 1 + 2 * 0.5 + 2 * 0.5 = 3. Averaging them would stop at
                          // 2 or overshoot to 3 for a single half weight.
                          n.AddTranslation({2.0f, 0.0f, 0.0f}, 0.5f);
                          n.AddTranslation({2.0f, 0.0f, 0.0f}, 0.5f);
                        },
                        {3.0f, 0.0f, 0.0f}},
        AccumulatorCase{"ScalesAveraged",
                        [](TransformNode& n) {
                          // Absolute scales average like positions, (2 + 4) / 2 = 3, and the
                          // result replaces the old scale.
                          n.AddScale({2.0f, 2.0f, 2.0f}, 1.0f);
                          n.AddScale({4.0f, 4.0f, 4.0f}, 1.0f);
                        },
                        {1.0f, 0.0f, 0.0f},
                        {3.0f, 3.0f, 3.0f}},
        AccumulatorCase{"ScaleFactorMultiplies",
                        [](TransformNode& n) { n.AddScaleFactor({2.0f, 1.0f, 0.5f}, 1.0f); },
                        {1.0f, 0.0f, 0.0f},
                        {2.0f, 1.0f, 0.5f}},
        AccumulatorCase{"OrientationsInterpolated",
                        [](TransformNode& n) {
                          // Equal weights meet halfway between 0 and a quarter turn, which is an
                          // eighth of a full turn.
                          n.AddOrientation(aboutZ(0.0f), 1.0f);
                          n.AddOrientation(aboutZ(kQuarterTurn), 1.0f);
                        },
                        {1.0f, 0.0f, 0.0f},
                        {1.0f, 1.0f, 1.0f},
                        kQuarterTurn / 2.0f},
        AccumulatorCase{"OrientationFromQuaternion",
                        [](TransformNode& n) {
                          // A lone absolute orientation is normalised by its own weight, so a
                          // weight of 2 gives one quarter turn and not two.
                          n.AddOrientationQuaternion(aboutZ(kQuarterTurn).quaternion(), 2.0f);
                        },
                        {1.0f, 0.0f, 0.0f},
                        {1.0f, 1.0f, 1.0f},
                        kQuarterTurn},
        AccumulatorCase{"HalfWeightRotationTurnsHalfAsFar",
                        [](TransformNode& n) { n.AddRotation(aboutZ(kQuarterTurn), 0.5f); },
                        {1.0f, 0.0f, 0.0f},
                        {1.0f, 1.0f, 1.0f},
                        kQuarterTurn / 2.0f},
        AccumulatorCase{"TwoHalfWeightRotationsTurnTheWholeWay",
                        [](TransformNode& n) {
                          // Each half weight turns by an eighth of a full turn and the two are
                          // chained, so together they make the quarter turn. Orientations would
                          // have been averaged instead.
                          n.AddRotation(aboutZ(kQuarterTurn), 0.5f);
                          n.AddRotation(aboutZ(kQuarterTurn), 0.5f);
                        },
                        {1.0f, 0.0f, 0.0f},
                        {1.0f, 1.0f, 1.0f},
                        kQuarterTurn},
        AccumulatorCase{"NonPositiveAndNanWeightsAreIgnored",
                        [](TransformNode& n) {
                          // Covers zero, negative and NaN weights. A NaN let into a sum would
                          // spoil the whole blend, and a weight check written as "reject if <= 0"
                          // would let it through, because comparisons with NaN are false.
                          n.AddPosition({5.0f, 0.0f, 0.0f}, 0.0f);
                          n.AddTranslation({5.0f, 0.0f, 0.0f}, -1.0f);
                          n.AddRotation(aboutZ(kQuarterTurn), std::nanf(""));
                          n.AddScale({3.0f, 3.0f, 3.0f}, -0.5f);
                        },
                        {1.0f, 0.0f, 0.0f}}),
    [](const testing::TestParamInfo<AccumulatorCase>& info) { return info.param.name; });

TEST(TransformNodeTest, AnEvaluationWithoutContributionsLeavesTheCounters) {
  Transform transform;
  TransformNode node;
  node.Attach(&transform, 2000);
  // With a snapshot in place the node has something to compare with, and even then an empty
  // evaluation may not move either counter.
  node.captureSnapshotIfNone();
  const std::int32_t change = transform.changeCounter();
  const std::int32_t scale = transform.scaleCounter();
  EXPECT_EQ(node.Evaluate(), kOk);
  EXPECT_EQ(transform.changeCounter(), change);
  EXPECT_EQ(transform.scaleCounter(), scale);
}

TEST(TransformNodeTest, WithoutATransformContributionsAreDropped) {
  TransformNode node;
  node.AddPosition({1.0f, 2.0f, 3.0f}, 1.0f);
  // kNothingDone marks the missing transform, in contrast to the kOk of an attached node with
  // nothing to blend.
  EXPECT_EQ(node.Evaluate(), kNothingDone);
  // Nothing is held over, so a contribution made while detached cannot turn up after a later
  // Attach.
  EXPECT_EQ(node.positionWeight(), 0.0f);
  EXPECT_EQ(node.GetOutputCount(), 0);
}

// --- snapshots -----------------------------------------------------------------------------------

TEST(TransformNodeTest, ARewriteWithTheSameValuesIsNoChange) {
  Transform transform;
  transform.SetPosition({1.0f, 2.0f, 3.0f});
  TransformNode node;
  node.Attach(&transform, 2000);
  // Taken after the position is set, so the snapshot holds (1, 2, 3) and the counter that belongs
  // to it.
  node.captureSnapshotIfNone();
  const std::int32_t before = transform.changeCounter();
  // Away and back within one evaluation: the values match the snapshot.
  node.AddPosition({5.0f, 5.0f, 5.0f}, 1.0f);
  // The absolute position comes first and the translation is added to it: (5 - 4, 5 - 3, 5 - 2) =
  // (1, 2, 3), the value in the snapshot.
  node.AddTranslation({-4.0f, -3.0f, -2.0f}, 1.0f);
  EXPECT_EQ(node.Evaluate(), kOk);
  EXPECT_EQ(transform.changeCounter(), before);
  EXPECT_TRUE(transform.GetPosition().IsNear({1.0f, 2.0f, 3.0f}, 1e-6f));
  // A real move counts, and becomes the new snapshot.
  node.AddTranslation({1.0f, 0.0f, 0.0f}, 1.0f);
  (void)node.Evaluate();
  EXPECT_NE(transform.changeCounter(), before);
  // The snapshot has to follow a real move. Otherwise the next evaluation would be compared with
  // (1, 2, 3) although the transform now stands at (2, 2, 3).
  EXPECT_EQ(node.snapshot()->changeCounter, transform.changeCounter());
}

TEST(TransformNodeTest, SuppressionTakesTheCountersBackOnlyForTheNodesOwnWrites) {
  Transform transform;
  TransformNode node;
  node.Attach(&transform, 2000);
  node.captureSnapshotIfNone();
  // The argument of SuppressSpuriousChange is the counter as it stood just before the node's own
  // writes. Here it equals the counter in the snapshot, which shows that nobody else wrote in
  // between.
  const std::int32_t start = transform.changeCounter();

  // The node's own write that ends where it began: taken back.
  transform.SetPosition({4.0f, 0.0f, 0.0f});
  transform.SetPosition({0.0f, 0.0f, 0.0f});
  node.SuppressSpuriousChange(start);
  EXPECT_EQ(transform.changeCounter(), start);

  // Someone else wrote first (a cache may hold that value): the node's own
  // restoring write keeps a new counter, and the snapshot is taken afresh.
  transform.SetPosition({4.0f, 0.0f, 0.0f});
  // Read after the foreign write, so it differs from the counter in the snapshot. That difference
  // keeps the node from undoing a step that was not its own.
  const std::int32_t external = transform.changeCounter();
  transform.SetPosition({0.0f, 0.0f, 0.0f});
  node.SuppressSpuriousChange(external);
  EXPECT_NE(transform.changeCounter(), start);
  EXPECT_NE(transform.changeCounter(), external);
  // A snapshot left with the old counter would make later suppressions fail to recognise the
  // node's own writes.
  EXPECT_EQ(node.snapshot()->changeCounter, transform.changeCounter());
  // Counters never hand out a value twice.
  const std::int32_t seen = transform.changeCounter();
  transform.SetPosition({9.0f, 0.0f, 0.0f});
  // A reader may have stored a result under any of the three earlier values, so the new one must
  // differ from each of them.
  EXPECT_NE(transform.changeCounter(), start);
  EXPECT_NE(transform.changeCounter(), external);
  EXPECT_NE(transform.changeCounter(), seen);
}

// --- channels -----------------------------------------------------------------------------------

struct MatchRow {
  PropertyId id;
  // The other ids that overlap with id. The id itself need not be listed, because the loop below
  // adds it.
  std::vector<PropertyId> matches;
};

TEST(TransformNodeTest, ChannelMatchTable) {
  const MatchRow rows[] = {
      {40400000, {40302000, 40400000, 40400006, 40400007, 40400012}},
      {40302000, {40302000, 40400000, 40400006, 40400007, 40400012}},
      {40400001, {40400009, 40400010, 40400013}},
      {40400002, {40400006, 40400008, 40400012}},
      {40400003, {40400009, 40400011, 40400013}},
      {40400004, {40400007, 40400008, 40400012}},
      {40400005, {40400010, 40400011, 40400013}},
      {40400006, {40400000, 40400002, 40400007, 40400008, 40400012}},
      {40400007, {40400000, 40400004, 40400006, 40400008, 40400012}},
      {40400008, {40400002, 40400004, 40400006, 40400007, 40400012}},
      {40400009, {40400001, 40400003, 40400010, 40400011, 40400013}},
      {40400010, {40400001, 40400005, 40400009, 40400011, 40400013}},
      {40400011, {40400003, 40400005, 40400009, 40400010, 40400013}},
      {40400012, {40400000, 40400002, 40400004, 40400006, 40400007, 40400008}},
      {40400013, {40400001, 40400003, 40400005, 40400009, 40400010, 40400011}},
  };
  TransformNode node;
  for (const MatchRow& row : rows) {
    // This range leaves out 40302000, which is tried just as row.id. Its own row still checks the
    // pair with 40400000 in both directions.
    for (PropertyId other = 40400000; other <= 40400013; ++other) {
      const bool listed = other == row.id ||
                          std::find(row.matches.begin(), row.matches.end(), other) != row.matches.end();
      EXPECT_EQ(node.PropertyIdMatches(row.id, other), listed) << row.id << " and " << other;
      // The relation has to be symmetric, so each pair is asked both ways round.
      EXPECT_EQ(node.PropertyIdMatches(other, row.id), listed) << other << " and " << row.id;
    }
    EXPECT_TRUE(node.PropertyIdMatches(row.id, kAnyProperty));
    EXPECT_FALSE(node.PropertyIdMatches(row.id, 40400014));
  }
  // 40302000 answers like 40400000 in the table, but its neighbour 40302001 gets no such
  // treatment.
  EXPECT_FALSE(node.PropertyIdMatches(40302001, 40400002)) << "the movable node's own orientation";
  EXPECT_EQ(node.PropertyType(40400002), ValueType::kRotation);
  EXPECT_EQ(node.PropertyType(40400003), ValueType::kRotation);
  EXPECT_EQ(node.PropertyType(40400001), ValueType::kVector3);
  EXPECT_EQ(node.PropertyType(40400005), ValueType::kVector3);
}

TEST(TransformNodeTest, SceneNodeAnswersFollowTheOrder) {
  Transform transform;
  TransformNode node;
  // These are the answers before the first Attach: no order yet, and no particular output channel.
  EXPECT_EQ(node.EvaluationOrder(), -1);
  EXPECT_EQ(node.outputPropertyId(), kAnyProperty);
  // Attaching again replaces the earlier link and order. At 1000 the node has itself as its single
  // input, and at 6000 the transform is added as a second.
  node.Attach(&transform, 1000);
  EXPECT_EQ(node.GetInputCount(), 1);
  ObjectBase* object = nullptr;
  PropertyId id = 0;
  node.GetInput(0, &object, &id);
  EXPECT_EQ(object, &node);
  EXPECT_EQ(id, kAnyProperty);
  node.Attach(&transform, 6000);
  EXPECT_EQ(node.GetInputCount(), 2);
  node.GetInput(1, &object, &id);
  EXPECT_EQ(object, &transform);
  // The node reads the transform as it stands one order earlier: 6000 - 1 = 5999.
  EXPECT_EQ(node.GetInputOrder(1), 5999);
  EXPECT_EQ(node.GetInputOrder(0), 1000000);
  // INT_MIN - 1 is signed overflow, which is undefined in C++, so the lowest order has to be
  // returned as it is.
  node.Attach(&transform, INT_MIN);
  EXPECT_EQ(node.GetInputOrder(1), INT_MIN) << "no overflow";
  node.setOutputPropertyId(kChannelAbsolutePosition);
  ASSERT_EQ(node.GetOutputCount(), 1);
  node.GetOutput(0, &object, &id);
  EXPECT_EQ(object, &transform);
  EXPECT_EQ(id, kChannelAbsolutePosition);
  EXPECT_TRUE(node.IsTransformNode());
  EXPECT_FALSE(node.HasStoredName());
  EXPECT_TRUE(node.IsKindOf(120) && node.IsKindOf(60) && node.IsKindOf(5) && node.IsKindOf(4) && node.IsKindOf(1));
  // Attach ran three times on the same transform, yet one entry stands in each list, so a new
  // Attach drops the old registration.
  EXPECT_EQ(transform.outputDependantCount(), 1);
  EXPECT_EQ(transform.inputDependantCount(), 1);
  node.Detach();
  EXPECT_EQ(transform.outputDependantCount(), 0);
  EXPECT_EQ(transform.inputDependantCount(), 0);
}

TEST(TransformNodeTest, FindDrivenChannelsReadsTheDriversOutputs) {
  Transform transform;
  TransformNode node;
  node.Attach(&transform, 2000);
  struct Row {
    PropertyId channel;
    bool position, orientation, scale;
  };
  const Row rows[] = {{40400000, true, false, false}, {40400001, true, false, false},
                      {40400003, false, true, false}, {40400005, false, false, true},
                      {40400006, true, true, false},  {40400010, true, false, true},
                      {40400011, false, true, true},  {40400013, true, true, true},
                      {kAnyProperty, true, true, true}};
  // The driver lives for one pass of the loop. It has to leave the node when destroyed, or its
  // channel would show up in the next row's answers.
  for (const Row& row : rows) {
    TestDriver driver(&node, row.channel);
    driver.setActive(true);
    bool position = false;
    bool orientation = false;
    bool scale = false;
    node.FindDrivenChannels(false, &position, &orientation, &scale);
    EXPECT_EQ(position, row.position) << row.channel;
    EXPECT_EQ(orientation, row.orientation) << row.channel;
    EXPECT_EQ(scale, row.scale) << row.channel;
  }
  // Inactive drivers and switched joints (when asked) count for nothing.
  TestDriver idle(&node, 40400012);
  TestDriver joint(&node, 40400002);
  joint.setActive(true);
  joint.joint = true;
  joint.jointSwitch = true;
  bool position = false;
  bool orientation = false;
  bool scale = false;
  // The first argument asks to skip joints with their switch on. This one carries both flags, so
  // no channel is left.
  node.FindDrivenChannels(true, &position, &orientation, &scale);
  EXPECT_FALSE(position || orientation || scale);
  // The same drivers with the skipping turned off: the joint's orientation appears, so the
  // argument alone made the difference.
  node.FindDrivenChannels(false, &position, &orientation, &scale);
  EXPECT_TRUE(orientation);
}

// --- record ---------------------------------------------------------------------------------------

TEST(TransformNodeTest, LinksRoundTripAndABadReferenceFails) {
  RefTable table;
  Transform transform;
  TestAttribute other(48);
  // The position in this list is the reference number in the record: the transform is 0 and the
  // other attribute is 1.
  table.objects = {&transform, &other};
  TransformNode node;
  // The owner supplies the table that turns objects into numbers and back, so it is set before
  // links are written or read.
  node.SetOwner(&table);
  node.Attach(&transform, 6000);
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(node.WriteLinks(writer), kOk);
  // The record is the transform's reference followed by the evaluation order, both as 32-bit
  // integers.
  EXPECT_EQ(writer.bytes(), RecordBuilder().I32(0).I32(6000).Build());

  TransformNode read;
  read.SetOwner(&table);
  VersionedReader reader(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(read.ReadLinks(reader), kOk);
  EXPECT_EQ(read.transform(), &transform);
  EXPECT_EQ(read.EvaluationOrder(), 6000);
  // Reading attaches the node as well, so the original and the copy both count as dependants.
  EXPECT_EQ(transform.outputDependantCount(), 2);

  struct Bad {
    const char* name;
    Bytes bytes;
  };
  // Reference 1 exists but is no transform, 7 lies beyond the two entries, and the last record
  // ends after two of the order's four bytes.
  const Bad bad[] = {{"NotATransform", RecordBuilder().I32(1).I32(2000).Build()},
                     {"Missing", RecordBuilder().I32(7).I32(2000).Build()},
                     {"TruncatedOrder", RecordBuilder().I32(0).U16(3).Build()}};
  for (const Bad& b : bad) {
    TransformNode failed;
    failed.SetOwner(&table);
    VersionedReader badReader(b.bytes, 4, 5, 0);
    EXPECT_EQ(failed.ReadLinks(badReader), kReadFailed) << b.name;
    // This holds for TruncatedOrder too, where the reference itself was good: a node is left
    // without a transform unless the whole record could be read.
    EXPECT_EQ(failed.transform(), nullptr) << b.name;
    failed.SetOwner(nullptr);
  }
  // The three failed reads left no registration behind on the transform.
  EXPECT_EQ(transform.outputDependantCount(), 2);
  node.Detach();
  read.Detach();
  node.SetOwner(nullptr);
  read.SetOwner(nullptr);
}

// --- in a universe ----------------------------------------------------------------------------------

TEST(TransformNodeWorldTest, FindOrCreateMakesOnePerOrder) {
  DriverTestWorld world;
  Transform* transform = world.AddTransform();
  // With false as the last argument the call is a pure lookup, and no node exists yet.
  EXPECT_EQ(world.universe.FindOrCreateTransformNode(transform, 2000, false), nullptr);
  TransformNode* node = world.universe.FindOrCreateTransformNode(transform, 2000, true);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->isActive());
  EXPECT_EQ(node->transform(), transform);
  EXPECT_EQ(node->EvaluationOrder(), 2000);
  EXPECT_EQ(node->owner(), &world.universe);
  EXPECT_EQ(world.universe.FindOrCreateTransformNode(transform, 2000, true), node);
  TransformNode* other = world.universe.FindOrCreateTransformNode(transform, 1000, true);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, node);
  // The lookup needs the exact order. 5000 has no node, and the nearest one is not offered
  // instead.
  EXPECT_EQ(FindTransformNodeByOrder(transform, 1000), other);
  EXPECT_EQ(FindTransformNodeByOrder(transform, 5000), nullptr);
  EXPECT_EQ(world.universe.FindOrCreateTransformNode(nullptr, 2000, true), nullptr);
}

TEST(TransformNodeWorldTest, DriversContributeInTheStepAndUndrivenNodesGo) {
  DriverTestWorld world;
  Transform* transform = world.AddTransform();
  TransformNode* node = world.universe.FindOrCreateTransformNode(transform, 2000, true);
  ASSERT_NE(node, nullptr);
  // The callback runs during Step and captures the node by pointer, so the node has to stay alive
  // while the driver does.
  world.AddDriver(node, kChannelAbsolutePosition, [node] { node->AddPosition({0.0f, 0.0f, 0.0f}, 1.0f); });
  TestDriver* second =
      world.AddDriver(node, kChannelAbsolutePosition, [node] { node->AddPosition({10.0f, 0.0f, 0.0f}, 3.0f); });
  // Both contributions must arrive before the node is evaluated in this step. The result is again
  // (0 * 1 + 10 * 3) / 4 = 7.5; one alone would give 0 or 10.
  world.Step();
  EXPECT_TRUE(transform->GetPosition().IsNear({7.5f, 0.0f, 0.0f}, 1e-5f));

  TransformNode* idle = world.universe.FindOrCreateTransformNode(transform, 5000, true);
  ASSERT_NE(idle, nullptr);
  // A link becomes unbound when its object is deleted, so it can still be asked afterwards, when
  // the raw pointer dangles.
  const ObjectLink idleLink(idle);
  const ObjectLink nodeLink(node);
  EXPECT_TRUE(world.universe.RemoveUndrivenTransformNodes(transform));
  EXPECT_FALSE(idleLink.isBound()) << "nothing drives it";
  EXPECT_TRUE(nodeLink.isBound());
  // The result tells whether a node was removed. The remaining one has drivers, so a second call
  // finds nothing.
  EXPECT_FALSE(world.universe.RemoveUndrivenTransformNodes(transform));
  (void)second;
}

TEST(TransformNodeWorldTest, DeletingTheTransformTakesItsNodes) {
  DriverTestWorld world;
  Transform* transform = world.AddTransform();
  const ObjectLink node(world.universe.FindOrCreateTransformNode(transform, 2000, true));
  ASSERT_TRUE(node.isBound());
  world.universe.DeleteAttribute(transform);
  EXPECT_FALSE(node.isBound());
  // Has no expectation of its own: the step has to run through without touching the deleted
  // transform or node.
  world.Step();
}

TEST(TransformNodeWorldTest, TheFactoryMakesTheNode) {
  DriverTestWorld world;
  ObjectBase* object = world.universe.CreateNode(kClassTransformNode);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->TypeCode(), kClassTransformNode);
  EXPECT_EQ(object->BeginTag(), 10500);
  EXPECT_EQ(object->EndTag(), 10501);
  // The created object belongs to the caller, here and for the second one below.
  delete object;
  ObjectBase* byType = nullptr;
  // The stream type is the same number as the begin tag, so a reader can pick the class from the
  // tag it meets.
  ASSERT_EQ(world.universe.CreateNodeByStreamType(10500, &byType), kOk);
  ASSERT_NE(byType, nullptr);
  EXPECT_EQ(byType->TypeCode(), kClassTransformNode);
  delete byType;
}

}  // namespace
}  // namespace kestrane::test
