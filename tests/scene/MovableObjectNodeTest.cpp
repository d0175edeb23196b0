/*
 * Steps a movable-object node through time and checks the motion it leaves in its transform. The
 * fixture tests set the root clock by hand and evaluate the node directly, so a step lasts from
 * the node's last time to the new clock value; one test runs whole frames through the engine clock
 * instead, to see how it divides them. The record tests need no world: they build byte records,
 * read them into fresh nodes and check the fields, links and channels.
 */
#include "scene/MovableObjectNode.h"

#include "core/BinaryStream.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "tests/scene/DriverTestWorld.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// A movable object (a test node on its own transform) with its
// movable-object node, registered in a world and active, the root clock
// running from 0.
class MovableObjectNodeTest : public testing::Test {
 protected:
  // The object gets its transform before the node attaches to it, and registering comes last
  // because activation prepares the transform's records and takes the clock's value as the start
  // time.
  void SetUp() override {
    transform = world.AddTransform();
    object.SetTransform(transform);
    node = static_cast<MovableObjectNode*>(world.universe.CreateNode(kClassMovableObjectNode));
    ASSERT_NE(node, nullptr);
    node->Attach(&object);
    world.clock()->setRunning(true);
    ASSERT_TRUE(world.universe.AddNodeAt(node, world.source, true));
  }
  void TearDown() override { object.SetTransform(nullptr); }

  // The root clock to t, then one evaluation of the node.
  ResultCode StepTo(float t) {
    world.clock()->SetTime(t);
    return node->Evaluate();
  }
  // The auxiliary record keeps the velocity in min and the acceleration in max. It is dereferenced
  // unchecked, so the node must have been activated first.
  [[nodiscard]] Vector3 velocity() const { return transform->auxiliaryRecord()->min; }
  [[nodiscard]] Vector3 acceleration() const { return transform->auxiliaryRecord()->max; }

  DriverTestWorld world;
  TestNode object;
  Transform* transform = nullptr;
  MovableObjectNode* node = nullptr;
};

TEST_F(MovableObjectNodeTest, ActivationPreparesTheMotionRecordAndTheDriver) {
  EXPECT_TRUE(node->isActive());
  ASSERT_NE(transform->auxiliaryRecord(), nullptr);
  ASSERT_NE(transform->secondAuxiliaryRecord(), nullptr);
  EXPECT_TRUE(velocity().IsZero());
  EXPECT_EQ(node->lastTime(), 0.0f) << "timing starts at the clock's value";
  EXPECT_NE(node->snapshot(), nullptr) << "the only driver of its transform";
  EXPECT_EQ(node->rootClock(), world.clock());
  // No step limit while the node is at rest, so the engine clock leaves a frame whole until there
  // is an acceleration.
  EXPECT_EQ(node->GetMaxTimeStep(), FLT_MAX);
  EXPECT_TRUE(node->HasOwnTimeStep());
  EXPECT_EQ(node->EvaluationOrder(), 8000);
  EXPECT_EQ(node->GetInputOrder(2), 7999);
  EXPECT_EQ(node->GetInputOrder(1), 1000000);
}

TEST_F(MovableObjectNodeTest, FallingFromRest) {
  node->setConstantAcceleration({0.0f, -10.0f, 0.0f});
  // The first step moves by the old velocity (zero), then accelerates.
  EXPECT_EQ(StepTo(0.1f), kOk);
  EXPECT_TRUE(transform->GetPosition().IsZero());
  EXPECT_TRUE(velocity().IsNear({0.0f, -1.0f, 0.0f}, 1e-6f));
  EXPECT_TRUE(acceleration().IsNear({0.0f, -10.0f, 0.0f}, 1e-6f));
  EXPECT_EQ(node->GetMaxTimeStep(), MovableObjectNode::kAcceleratingStep);
  EXPECT_EQ(StepTo(0.2f), kOk);
  // Now the -1 from the first step moves it: -1 x 0.1 = -0.1, and the velocity grows to -1 - 10 x
  // 0.1 = -2.
  EXPECT_TRUE(transform->GetPosition().IsNear({0.0f, -0.1f, 0.0f}, 1e-6f));
  EXPECT_TRUE(velocity().IsNear({0.0f, -2.0f, 0.0f}, 1e-5f));
}

TEST_F(MovableObjectNodeTest, ForceMassAndDamping) {
  node->setMass(2.0f);
  node->setDamping(0.5f);
  node->AddForce({4.0f, 0.0f, 0.0f});
  EXPECT_EQ(StepTo(0.5f), kOk);
  EXPECT_TRUE(acceleration().IsNear({2.0f, 0.0f, 0.0f}, 1e-6f));
  // (0 + 2 x 0.5) x 0.5
  EXPECT_TRUE(velocity().IsNear({0.5f, 0.0f, 0.0f}, 1e-6f));
  EXPECT_TRUE(node->force().IsZero()) << "the force is used up";
  EXPECT_EQ(StepTo(1.0f), kOk);
  // The velocity of 0.5 left by the first step acts for 0.5 s and gives 0.25; with the force gone,
  // nothing accelerates any more.
  EXPECT_TRUE(transform->GetPosition().IsNear({0.25f, 0.0f, 0.0f}, 1e-6f));
  EXPECT_TRUE(acceleration().IsZero());
}

TEST_F(MovableObjectNodeTest, StepsOutsideTheWindowAreSkipped) {
  node->setConstantAcceleration({0.0f, -10.0f, 0.0f});
  // A velocity along x makes a step that does run show up in the position.
  transform->auxiliaryRecord()->min = {1.0f, 0.0f, 0.0f};
  struct Row {
    const char* name;
    bool running;
    bool forward;
    float time;
  };
  // The rows share one node, so each step starts at the time of the row before: 0.6 to 1.6 is a
  // full second and already too long, the next is zero and 1.6 to 1.0 is negative. Their order
  // matters.
  const Row rows[] = {{"StoppedClock", false, true, 0.5f},
                      {"BackwardClock", true, false, 0.6f},
                      {"OneSecondStep", true, true, 1.6f},
                      {"NoTimePassed", true, true, 1.6f},
                      {"BackInTime", true, true, 1.0f}};
  for (const Row& row : rows) {
    world.clock()->setRunning(row.running);
    world.clock()->setForward(row.forward);
    const std::int32_t counter = transform->changeCounter();
    EXPECT_EQ(StepTo(row.time), kNothingDone) << row.name;
    EXPECT_EQ(transform->changeCounter(), counter) << row.name;
    EXPECT_TRUE(transform->GetPosition().IsZero()) << row.name;
    // A skipped step still moves the last time along, so the skipped span is not made up for
    // later.
    EXPECT_EQ(node->lastTime(), world.clock()->value()) << row.name;
  }
  world.clock()->setRunning(true);
  world.clock()->setForward(true);
  // Measured from the last row's 1.0, this is 0.5 s at a velocity of 1.
  EXPECT_EQ(StepTo(1.5f), kOk);
  EXPECT_TRUE(transform->GetPosition().IsNear({0.5f, 0.0f, 0.0f}, 1e-6f));
}

TEST_F(MovableObjectNodeTest, TheEngineClockSubStepsWhileAccelerating) {
  node->setConstantAcceleration({0.0f, -10.0f, 0.0f});
  EngineClock* engine = world.engine();
  RootClockNode* clock = world.clock();
  auto frame = [&](float seconds) {
    clock->setPendingStep(seconds);
    (void)clock->Advance();
    engine->UpdateObjects();
  };
  frame(0.0f);  // the engine clock takes the clock's value
  frame(0.05f);  // not accelerating yet: one step of 0.05
  Vector3 position;
  // -10 x 0.05 after the undivided frame. The local hides the fixture's velocity(), hence this->.
  Vector3 velocity(0.0f, -0.5f, 0.0f);
  EXPECT_TRUE(this->velocity().IsNear(velocity, 1e-6f));
  frame(0.05f);  // five sub-steps of 0.01
  // Same order as in the node: position first, then velocity. The sub-steps run at -0.5, -0.6, up
  // to -0.9 and move it by -0.035 in all, where one step of 0.05 would give -0.025.
  for (int i = 0; i < 5; ++i) {
    position.Add(velocity.times(0.01f));
    velocity.Add(Vector3(0.0f, -10.0f, 0.0f).times(0.01f));
  }
  EXPECT_TRUE(transform->GetPosition().IsNear(position, 1e-5f))
      << transform->GetPosition().y << " against " << position.y;
  EXPECT_TRUE(this->velocity().IsNear(velocity, 1e-5f));
}

// --- record -----------------------------------------------------------------------------------

TEST(MovableObjectNodeRecordTest, BodyRoundTripAndNonFiniteValuesAreRefused) {
  MovableObjectNode node;
  node.setConstantAcceleration({0.0f, -9.81f, 0.0f});
  node.setMass(4.0f);
  node.setDamping(0.9f);
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(node.WriteBody(writer), kOk);
  Bytes expected = RecordBuilder()
                       .U8(0x00)  // no name, no dynamic properties
                       .U8(0x00)  // evaluation flag, node flag
                       .F32(0.0f).F32(-9.81f).F32(0.0f)
                       .F32(4.0f).F32(0.9f).F32(1.0f)
                       .Build();
  EXPECT_EQ(writer.bytes(), expected);
  MovableObjectNode read;
  VersionedReader reader(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(read.ReadBody(reader), kOk);
  EXPECT_TRUE(read.constantAcceleration().IsNear({0.0f, -9.81f, 0.0f}, 0.0f + 1e-7f));
  EXPECT_EQ(read.inverseMass(), 0.25f);
  EXPECT_EQ(read.damping(), 0.9f);

  MovableObjectNode massless;
  VersionedReader zero(RecordBuilder().U8(0).U8(0).F32(0).F32(0).F32(0).F32(0).F32(1).F32(1).Build(), 4, 5, 0);
  ASSERT_EQ(massless.ReadBody(zero), kOk);
  EXPECT_EQ(massless.inverseMass(), 1.0f) << "kept for a mass of 0";
  // Found by the scene record fuzzer: a denormal mass, whose inverse is infinite.
  MovableObjectNode tiny;
  // 1e-39 lies below the smallest normal float, about 1.2e-38, and 1 / 1e-39 is past the float
  // maximum of about 3.4e38. The read still succeeds and the inverse stays 1.
  VersionedReader denormal(RecordBuilder().U8(0).U8(0).F32(0).F32(0).F32(0).F32(1e-39f).F32(1).F32(1).Build(),
                           4, 5, 0);
  ASSERT_EQ(tiny.ReadBody(denormal), kOk);
  EXPECT_EQ(tiny.inverseMass(), 1.0f);

  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  // Puts each bad value into one of the six floats at a time, the other five staying valid, so a
  // refusal can only come from that field. A failed read must also leave mass and acceleration at
  // their defaults.
  for (int field = 0; field < 6; ++field) {
    for (float value : bad) {
      float values[6] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
      values[field] = value;
      RecordBuilder builder;
      builder.U8(0).U8(0);
      for (float v : values) builder.F32(v);
      MovableObjectNode refused;
      VersionedReader badReader(builder.Build(), 4, 5, 0);
      EXPECT_EQ(refused.ReadBody(badReader), kReadFailed) << "field " << field;
      EXPECT_EQ(refused.mass(), 1.0f);
      EXPECT_TRUE(refused.constantAcceleration().IsZero());
    }
  }
}

TEST(MovableObjectNodeRecordTest, LinksNameTheTransform) {
  RefTable table;
  Transform transform;
  TestAttribute other(48);
  table.objects = {&transform, &other};
  MovableObjectNode node;
  node.SetOwner(&table);
  VersionedReader reader(RecordBuilder().I32(0).Build(), 4, 5, 0);
  ASSERT_EQ(node.ReadLinks(reader), kOk);
  EXPECT_EQ(node.transform(), &transform);
  // One link makes the node count as both an input and an output dependant of the transform.
  EXPECT_EQ(transform.outputDependantCount(), 1);
  EXPECT_EQ(transform.inputDependantCount(), 1);
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(node.WriteLinks(writer), kOk);
  EXPECT_EQ(writer.bytes(), RecordBuilder().I32(0).Build());
  // 1 names an object that is not a transform, 5 lies past the end of the two-entry table, and -1
  // is refused as well rather than read as no link.
  for (std::int32_t ref : {1, 5, -1}) {
    MovableObjectNode failed;
    failed.SetOwner(&table);
    VersionedReader bad(RecordBuilder().I32(ref).Build(), 4, 5, 0);
    EXPECT_EQ(failed.ReadLinks(bad), kReadFailed) << ref;
    EXPECT_EQ(failed.transform(), nullptr);
    failed.SetOwner(nullptr);
  }
  node.Detach();
  EXPECT_EQ(transform.outputDependantCount(), 0);
  node.SetOwner(nullptr);
}

TEST(MovableObjectNodeRecordTest, ChannelsAndDrivenChannels) {
  MovableObjectNode node;
  // 40302000 and 40302001 are separate channels and 40302002 covers both, so it matches either of
  // them; the third check swaps the arguments.
  EXPECT_TRUE(node.PropertyIdMatches(40302000, 40302002));
  EXPECT_TRUE(node.PropertyIdMatches(40302001, 40302002));
  EXPECT_TRUE(node.PropertyIdMatches(40302002, 40302000));
  EXPECT_TRUE(node.PropertyIdMatches(40302000, 40400000));
  EXPECT_FALSE(node.PropertyIdMatches(40302000, 40302001));
  EXPECT_TRUE(node.PropertyIdMatches(40302001, kAnyProperty));
  struct Row {
    PropertyId channel;
    bool position, orientation, scale;
  };
  for (const Row& row : {Row{40302000, true, false, false}, Row{40302001, false, true, false},
                         Row{40302002, true, true, false}, Row{kAnyProperty, true, true, true}}) {
    TestDriver driver(&node, row.channel);
    driver.setActive(true);
    bool position = false;
    bool orientation = false;
    bool scale = false;
    node.FindDrivenChannels(&position, &orientation, &scale);
    EXPECT_EQ(position, row.position) << row.channel;
    EXPECT_EQ(orientation, row.orientation) << row.channel;
    EXPECT_EQ(scale, row.scale) << row.channel;
  }
}

}  // namespace
}  // namespace kestrane::test
