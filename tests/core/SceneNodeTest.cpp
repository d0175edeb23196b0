/*
 * Checks what a scene node adds to its base classes: the Active property, the node flag, its part
 * of the stream body, the search for an output and the defaults for order and time step. Writing
 * Active goes from the node to the universe set as its owner, and FakeUniverse records each
 * request as a pair of node and state, which lets the tests count them. SetOwner therefore has to
 * come before such a write.
 */
#include "core/SceneNode.h"

#include "core/PropertyReference.h"
#include "tests/core/ObjectModelTestObjects.h"
#include "tests/support/StreamBuilder.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace kestrane::test {
namespace {

TEST(SceneNodeTest, KindsAndPropertyTypes) {
  TestNode node;
  // The node answers to its own class code and to those of its bases.
  for (ClassCode code : {kClassSceneNode, kClassLinkedObject, kClassObjectBase, kClassTypedObject}) {
    EXPECT_TRUE(node.IsKindOf(code)) << code;
  }
  EXPECT_EQ(node.PropertyType(kPropertyActive), ValueType::kBool);
  EXPECT_EQ(node.PropertyType(kPropertyNodeFlag), ValueType::kBool);
  // A property id that the node does not know has no type.
  EXPECT_EQ(node.PropertyType(40000002), ValueType::kNone);
  EXPECT_FALSE(node.isActive());
}

TEST(SceneNodeTest, ActiveIsSetThroughTheUniverse) {
  FakeUniverse universe;
  TestNode node;
  node.SetOwner(&universe);
  EXPECT_EQ(node.SetBool(kPropertyActive, 0, true), kOk);
  EXPECT_TRUE(node.GetBool(kPropertyActive, 0));
  ASSERT_EQ(universe.activations.size(), 1u);
  EXPECT_EQ(universe.activations[0], std::make_pair(static_cast<SceneNode*>(&node), true));
  // Already active: the universe hears nothing.
  EXPECT_EQ(node.SetBool(kPropertyActive, 0, true), kOk);
  EXPECT_EQ(universe.activations.size(), 1u);
  EXPECT_EQ(node.SetPropertyValue(kPropertyActive, ValueVariant::fromBool(false)), kOk);
  ASSERT_EQ(universe.activations.size(), 2u);
  EXPECT_FALSE(universe.activations[1].second);
  EXPECT_FALSE(node.isActive());
}

TEST(SceneNodeTest, WithoutAUniverseActiveStays) {
  TestNode node;
  // With no owner to ask, the write reports that nothing was done and the state stays false.
  EXPECT_EQ(node.SetBool(kPropertyActive, 0, true), kNothingDone);
  EXPECT_FALSE(node.isActive());
}

TEST(SceneNodeTest, NodeFlagIsAlwaysWritable) {
  TestNode node;
  // The lock stops writes to Active only; the node flag ignores it.
  node.locked = true;
  EXPECT_TRUE(node.IsPropertyWritable(kPropertyNodeFlag));
  EXPECT_EQ(node.SetBool(kPropertyNodeFlag, 0, true), kOk);
  EXPECT_TRUE(node.GetNodeFlag());
  EXPECT_TRUE(node.GetBool(kPropertyNodeFlag, 0));
}

TEST(SceneNodeTest, ActivationLockedNodeRefusesActiveThroughAReference) {
  FakeUniverse universe;
  TestNode node;
  node.SetOwner(&universe);
  node.locked = true;
  EXPECT_FALSE(node.IsPropertyWritable(kPropertyActive));
  PropertyReference reference;
  // Binding works although the property is locked. Writability is tested at each write, so the
  // same reference succeeds once the lock is off.
  ASSERT_EQ(reference.Bind(&node, kPropertyActive, 0, kDisplayUnitNone), kOk);
  EXPECT_EQ(reference.SetFromText("1", &universe), kWriteFailed);
  EXPECT_FALSE(node.isActive());
  EXPECT_TRUE(universe.activations.empty());
  node.locked = false;
  EXPECT_EQ(reference.SetFromText("1", &universe), kOk);
  EXPECT_TRUE(node.isActive());
}

TEST(SceneNodeTest, BodyCarriesEvaluationAndNodeFlags) {
  TestNode node;
  node.setEvaluationFlag(true);
  node.setActive(true);
  BinaryStreamWriter writer;
  writer.setFormat(2);
  ASSERT_EQ(node.WriteBody(writer), kOk);
  // Base body (name stored, no name), then the flags; Active is not streamed.
  EXPECT_EQ(writer.bytes(), RecordBuilder().U8(0x01).U8(0x00).U8(0x01).Build());

  // 0x02: the node flag set, the evaluation flag clear.
  TestNode read;
  // Set beforehand, so that the clear bit in the record has something to clear.
  read.setEvaluationFlag(true);
  TestReader reader(RecordBuilder().U8(0x00).U8(0x02).Build());
  ASSERT_EQ(read.ReadBody(reader), kOk);
  EXPECT_TRUE(read.nodeFlag());
  EXPECT_FALSE(read.evaluationFlag());
  EXPECT_FALSE(read.isActive());

  // Holds the base body but ends before the flags byte.
  TestReader truncated(RecordBuilder().U8(0x00).Build());
  EXPECT_EQ(read.ReadBody(truncated), kReadFailed);
}

TEST(SceneNodeTest, FindOutputIndexMatchesObjectAndProperty) {
  TestObject a;
  TestObject b;
  TestNode node;
  EXPECT_EQ(node.FindOutputIndex(&a, kTestFloat), -1);
  // The list is searched in order and the first match wins: {&a, kTestInt} fits both index 1 and
  // the wildcard at index 2, and 1 is answered.
  node.outputs = {{&b, kTestFloat}, {&a, kTestInt}, {&a, kAnyProperty}};
  EXPECT_EQ(node.FindOutputIndex(&a, kTestInt), 1);
  EXPECT_EQ(node.FindOutputIndex(&a, kTestFloat), 2);  // the -2 output matches
  EXPECT_EQ(node.FindOutputIndex(&b, kTestFloat), 0);
  EXPECT_EQ(node.FindOutputIndex(&b, kTestInt), -1);
  // A null object matches no output.
  EXPECT_EQ(node.FindOutputIndex(nullptr, kTestInt), -1);
}

// Overrides two operations to show that GetOutputOrder and NeedsTimeStep follow them.
class OrderedNode : public TestNode {
 public:
  int EvaluationOrder() const override { return 6000; }
  bool HasOwnTimeStep() const override { return true; }
};

TEST(SceneNodeTest, DefaultsThatFollowOtherOperations) {
  TestNode node;
  EXPECT_EQ(node.EvaluationOrder(), 2000);
  EXPECT_EQ(node.GetOutputOrder(0), 2000);
  EXPECT_EQ(node.GetInputOrder(0), 1000000);
  EXPECT_FALSE(node.NeedsTimeStep());
  EXPECT_EQ(node.GetMaxTimeStep(), FLT_MAX);
  EXPECT_TRUE(node.WritesProperty(&node, kAnyProperty));
  EXPECT_FALSE(node.ReadsProperty(&node, kTestFloat));
  EXPECT_EQ(node.MapDependentProperty(1, kTestFloat), kWholeObject);
  OrderedNode ordered;
  EXPECT_EQ(ordered.GetOutputOrder(3), 6000);
  EXPECT_TRUE(ordered.NeedsTimeStep());
}

}  // namespace
}  // namespace kestrane::test
