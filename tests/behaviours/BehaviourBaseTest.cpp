/*
 * Checks what a behaviour inherits from its base, using TestBehaviour and BasicPairConstraint:
 * class kinds, the default weight, the weight's record and life inside a world. The record tests
 * write a body, read the bytes back at the same version and compare. The world tests attach
 * behaviours to a transform node, call step() to evaluate the update graph, and then look at the
 * object's position or at an ObjectLink, which tells whether a behaviour still exists without
 * touching it.
 */
#include "behaviours/BehaviourBase.h"

#include "tests/behaviours/BehaviourTestWorld.h"
#include "behaviours/BasicPairConstraint.h"
#include "world/UpdateGraph.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrane::test {
namespace {

TEST(BehaviourBaseTest, KindsAndDefaults) {
  TestBehaviour behaviour;
  for (ClassCode code : {61, 60, 5, 4, 1}) EXPECT_TRUE(behaviour.IsKindOf(code)) << code;
  EXPECT_FALSE(behaviour.IsKindOf(63));
  BasicPairConstraint pair;
  for (ClassCode code : {66, 64, 63, 61, 60, 5, 4, 1}) EXPECT_TRUE(pair.IsKindOf(code)) << code;
  EXPECT_EQ(behaviour.weight(), 1.0f);
  EXPECT_TRUE(behaviour.isScheduled());
  EXPECT_EQ(behaviour.PropertyType(kPropertyBehaviourWeight), ValueType::kFloat);
  // The behaviour has no outputs, so the search in ReplaceOutput finds nothing and returns false
  // before it touches the pair.
  EXPECT_FALSE(behaviour.ReplaceOutput(&pair, &pair));
}

// Written and read back, the weight keeps its bits: zero, negatives, NaN.
TEST(BehaviourBaseTest, WeightRoundTripsBitForBit) {
  const float weights[] = {1.0f, 0.0f, -0.0f, -1.0f, 0.25f, std::numeric_limits<float>::quiet_NaN(),
                           std::bit_cast<float>(0x7fc12345u)};
  for (const float weight : weights) {
    TestBehaviour written;
    ASSERT_EQ(written.SetFloat(kPropertyBehaviourWeight, 0, weight), kOk);
    auto writer = makeBehaviourRecordWriter(4, 5, 0);
    ASSERT_EQ(written.WriteBody(*writer), kOk);
    BehaviourRecordReader reader(writer->takeBytes(), 4, 5, 0);
    TestBehaviour read;
    ASSERT_EQ(read.ReadBody(reader.get()), kOk);
    // The bits are compared because float equality fails here both ways: NaN is not equal to
    // itself, and -0.0 equals 0.0 although the sign bit differs.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(read.GetFloat(kPropertyBehaviourWeight, 0)),
              std::bit_cast<std::uint32_t>(weight));
  }
}

TEST(BehaviourBaseTest, TruncatedBodyFailsWithTheReadCode) {
  TestBehaviour written;
  auto writer = makeBehaviourRecordWriter(4, 5, 0);
  ASSERT_EQ(written.WriteBody(*writer), kOk);
  Bytes bytes = writer->takeBytes();
  bytes.pop_back();
  BehaviourRecordReader reader(bytes, 4, 5, 0);
  TestBehaviour read;
  // Differs from the default of 1, so the check below shows that a failed read leaves the old
  // weight in place.
  read.setWeight(0.5f);
  EXPECT_EQ(read.ReadBody(reader.get()), kReadFailed);
  EXPECT_EQ(read.weight(), 0.5f);
}

// --- the contract in a world ---------------------------------------------------------------

class BehaviourContractTest : public testing::Test {
 protected:
  BehaviourWorld world;
};

// Two writers of weight 1 end halfway; a writer of weight 0 (or NaN) counts
// for nothing.
TEST_F(BehaviourContractTest, WeightsBlendContributions) {
  struct Case {
    float secondWeight;
    float expectedX;
  };
  // The result is the sum of weight times position over the sum of weights. A second weight of 3
  // gives (1 * 0 + 3 * 10) / 4 = 7.5. A weight of -2 must be left out altogether: counted in, it
  // would give -20 / -1 = 20.
  const Case cases[] = {{1.0f, 5.0f}, {0.0f, 0.0f}, {-2.0f, 0.0f},
                        {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {3.0f, 7.5f}};
  for (const Case& c : cases) {
    BehaviourWorld local;
    // Starts away from the origin, so an x of 0 proves that the first writer took effect.
    Transform* object = local.addObject("Object", {1.0f, 1.0f, 1.0f});
    TransformNode* node = local.nodeOf(object, 2000);
    auto* first = new TestBehaviour;
    first->writesPosition = true;
    first->position = {0.0f, 0.0f, 0.0f};
    first->addOutput(node, 40400000);
    auto* second = new TestBehaviour;
    second->writesPosition = true;
    second->position = {10.0f, 0.0f, 0.0f};
    second->setWeight(c.secondWeight);
    second->addOutput(node, 40400000);
    local.addBehaviour(first);
    local.addBehaviour(second);
    local.step();
    EXPECT_FLOAT_EQ(object->GetPosition().x, c.expectedX) << c.secondWeight;
    EXPECT_TRUE(std::isfinite(object->GetPosition().y));
  }
}

TEST_F(BehaviourContractTest, AOneShotDriverRunsOnceAndGoes) {
  Transform* object = world.addObject("Object", {0.0f, 0.0f, 0.0f});
  TransformNode* node = world.nodeOf(object, 2000);
  int runs = 0;
  auto* oneShot = new TestBehaviour;
  oneShot->activationLocked = true;
  oneShot->oneShot = true;
  // The count is kept outside the behaviour, which no longer exists when it is checked after the
  // step.
  oneShot->counter = &runs;
  oneShot->writesPosition = true;
  oneShot->position = {3.0f, 0.0f, 0.0f};
  oneShot->addOutput(node, 40400000);
  const ObjectLink alive(oneShot);
  world.addBehaviour(oneShot);
  world.step();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(alive.isBound());
  world.step();
  EXPECT_EQ(runs, 1);
  EXPECT_FLOAT_EQ(object->GetPosition().x, 3.0f);
}

// Deleting the object a behaviour writes deletes the behaviour; releasing
// one property that it does not need only drops the link.
TEST_F(BehaviourContractTest, DeletingTheWrittenObjectDeletesTheBehaviour) {
  TransformNode* kept = world.nodeOf(world.addObject("Kept", {0.0f, 0.0f, 0.0f}), 2000);
  TransformNode* deleted = world.nodeOf(world.addObject("Deleted", {0.0f, 0.0f, 0.0f}), 2000);
  auto* releasing = world.addBehaviour(new TestBehaviour);
  releasing->addOutput(kept, 40400000);
  auto* going = world.addBehaviour(new TestBehaviour);
  going->addOutput(deleted, 40400000);
  const ObjectLink releasingAlive(releasing);
  const ObjectLink goingAlive(going);

  world.universe().ReleasePropertyDependants(kept, 40400000, 40400000);
  EXPECT_TRUE(releasingAlive.isBound());
  // The behaviour lives on, but ReleaseOutput has removed its only output.
  EXPECT_TRUE(releasing->outputs.empty());

  world.universe().DeleteNode(deleted);
  EXPECT_FALSE(goingAlive.isBound());
}

// A run-time driver gets an update-graph node of its own only with its
// scheduled flag set.
TEST_F(BehaviourContractTest, TheScheduledFlagGivesADriverAGraphNode) {
  auto* scheduled = new TestBehaviour;
  scheduled->activationLocked = true;
  world.addBehaviour(scheduled);
  EXPECT_NE(scheduled->updateGraphNode(), nullptr);
  auto* unscheduled = new TestBehaviour;
  unscheduled->activationLocked = true;
  // Scheduled is the default, so the flag is cleared before the behaviour is added; the check
  // above finds the graph node right after adding, with no step in between.
  unscheduled->setScheduled(false);
  world.addBehaviour(unscheduled);
  EXPECT_EQ(unscheduled->updateGraphNode(), nullptr);
}

}  // namespace
}  // namespace kestrane::test
