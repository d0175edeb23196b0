/*
 * Drives an expression binding from its tree to its target and checks the written value, the
 * inputs it reports and its stored links. The fixture joins a named expression to the binding;
 * tests give the expression a tree, choose an object property or a node channel as the target and
 * call Evaluate. A second binding's weight serves as the plain property, while a channel value
 * reaches the transform through the node's own evaluation. Other tests take away an input or the
 * expression itself and expect the binding to disappear from the transform's dependants.
 */
#include "animation/ExpressionBinding.h"

#include "tests/animation/AnimationTestWorld.h"
#include "tests/animation/ExpressionTestTrees.h"
#include "core/BinaryStream.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kestrane::test {
namespace {

class ExpressionBindingTest : public testing::Test {
 protected:
  // The order of joining fixes the references: expression 1, binding 2, transform 3, node 4 and
  // other 5. The link records below use 1, 4 and 5, so a new object belongs at the end.
  void SetUp() override {
    world.add(&expression);
    world.add(&binding);
    world.add(&transform);
    world.add(&node);
    world.add(&other);
    node.Attach(&transform, 2000);
    binding.SetExpression(&expression);
  }

  // Declared so that the binding goes first and its target last.
  TestWorld world;
  ExpressionBinding other;  // its weight is a Float property to write
  Transform transform;
  TransformNode node;
  NamedExpression expression;
  ExpressionBinding binding;
};

TEST_F(ExpressionBindingTest, AnIntIsWrittenIntoAFloatProperty) {
  expression.SetRoot(add(integer(2), integer(1)));
  binding.SetTargetObject(&other, kPropertyBehaviourWeight, 0);
  EXPECT_TRUE(binding.IsComplete());
  EXPECT_EQ(binding.Evaluate(), kOk);
  EXPECT_EQ(other.weight(), 3.0f);
  // A target without the property is not written.
  binding.SetTargetObject(&other, 99999999, 0);
  EXPECT_EQ(binding.Evaluate(), kNothingDone);
  // The earlier 3 is still there, which shows that the failed lookup wrote nothing, not even a
  // zero.
  EXPECT_EQ(other.weight(), 3.0f);
  // Puts the valid target back, so that the next kNothingDone comes from the missing value and not
  // from the missing property.
  binding.SetTargetObject(&other, kPropertyBehaviourWeight, 0);
  // No value: nothing written.
  expression.SetRoot(empty());
  EXPECT_EQ(binding.Evaluate(), kNothingDone);
  // Display units: 50 percent written as 0.5.
  expression.SetRoot(num(50));
  binding.setDisplayUnit(3);
  EXPECT_EQ(binding.Evaluate(), kOk);
  EXPECT_FLOAT_EQ(other.weight(), 0.5f);
}

TEST_F(ExpressionBindingTest, ChannelsGetTheValueWithTheWeight) {
  expression.SetRoot(vec3(2, 0, 0));
  binding.SetTargetNode(&node, kChannelAbsolutePosition);
  binding.setWeight(1.0f);
  EXPECT_EQ(binding.Evaluate(), kOk);
  // The binding hands its value to the node; the transform takes it on when the node evaluates.
  // With weight 1 the full value 2 arrives.
  node.Evaluate();
  EXPECT_FLOAT_EQ(transform.GetPosition().x, 2.0f);
  ObjectBase* object = nullptr;
  PropertyId id = 0;
  ASSERT_EQ(binding.GetOutputCount(), 1);
  binding.GetOutput(0, &object, &id);
  // The output names the node and its channel, not the transform that changes in the end.
  EXPECT_EQ(object, &node);
  EXPECT_EQ(id, kChannelAbsolutePosition);
  EXPECT_TRUE(binding.WritesProperty(&node, kChannelAbsolutePosition));
  // Outside the six channels nothing is written.
  binding.SetTargetNode(&node, kChannelAllAbsolute);
  EXPECT_EQ(binding.Evaluate(), kNothingDone);
}

TEST_F(ExpressionBindingTest, ReadingItsOwnTargetComesFromThePreviousStep) {
  expression.SetRoot(add(property(&transform, kPropertyTransformPosition), property(&transform, 20002005)));
  binding.SetTargetNode(&node, kChannelAbsolutePosition);
  ASSERT_EQ(binding.GetInputCount(), 2);
  // An input that the binding itself writes gets 7999, one below the binding's own order of 8000;
  // an unrelated input gets 1000000. Changing the target from position to scale swaps the two.
  EXPECT_EQ(binding.GetInputOrder(0), 7999);
  EXPECT_EQ(binding.GetInputOrder(1), 1000000);
  binding.SetTargetNode(&node, kChannelAbsoluteScale);
  EXPECT_EQ(binding.GetInputOrder(0), 1000000);
  EXPECT_EQ(binding.GetInputOrder(1), 7999);
  EXPECT_EQ(binding.EvaluationOrder(), 8000);
}

TEST_F(ExpressionBindingTest, TheClockKeepsRunningWhileTimeIsRead) {
  binding.SetTargetObject(&other, kPropertyBehaviourWeight, 0);
  // Function 12 reads the root clock, so 1.5 times 2 gives 3 below. Its presence in the tree makes
  // the binding ask for time steps, and replacing the root withdraws that without setting the
  // expression again.
  expression.SetRoot(mul(call(12, {}), num(2)));
  EXPECT_TRUE(binding.NeedsTimeStep());
  world.setClock(1.5f);
  EXPECT_EQ(binding.Evaluate(), kOk);
  EXPECT_EQ(other.weight(), 3.0f);
  expression.SetRoot(num(1));
  EXPECT_FALSE(binding.NeedsTimeStep());
}

TEST_F(ExpressionBindingTest, ARemovedInputDropsTheTree) {
  binding.SetTargetObject(&other, kPropertyBehaviourWeight, 0);
  expression.SetRoot(property(&transform, 20002005, 2));
  // Setting the root has registered the binding with the transform, as its newest dependant.
  EXPECT_EQ(transform.inputDependantAt(transform.inputDependantCount() - 1), &binding);
  EXPECT_EQ(binding.Evaluate(), kOk);
  // Another property of the object: the tree stays.
  binding.ReleaseInput(&transform, 20002004);
  EXPECT_TRUE(expression.HasRoot());
  // The range covers exactly the property being read. Its loss empties the expression itself and
  // not just the binding's link to it, so the evaluation afterwards has nothing to write.
  world.ReleasePropertyDependants(&transform, 20002005, 20002005);
  EXPECT_FALSE(expression.HasRoot());
  EXPECT_EQ(binding.Evaluate(), kNothingDone);
  // Goes through the whole list, because removing an entry may shift the others.
  for (int i = 0; i < transform.inputDependantCount(); ++i) {
    EXPECT_NE(transform.inputDependantAt(i), &binding);
  }
}

// Links: the expression, the target flags, the target and the display unit.
std::vector<std::uint8_t> linkBytes(int major, int minor, int build, bool oldForm, std::uint8_t flags,
                                    std::int32_t objectRef) {
  BinaryStreamWriter writer;
  writer.setVersion(static_cast<std::int16_t>(major), static_cast<std::int16_t>(minor),
                    static_cast<std::int16_t>(build), 0);
  writer.WriteInt32(1);  // the expression
  // The older form has one flag, 1 for a node and 0 for an object. The newer one has a bit for
  // each, 1 for the node and 2 for the object, so 3 stores both targets in that order.
  writer.WriteByte(oldForm ? ((flags & 1) != 0 ? 1 : 0) : flags);
  if ((flags & 1) != 0) {
    writer.WriteInt32(4);  // the transform node
    writer.WriteInt32(kChannelAbsolutePosition);
  }
  if ((flags & 2) != 0) {
    writer.WriteInt32(objectRef);
    writer.WriteInt32(kPropertyBehaviourWeight);
    writer.WriteInt32(0);
  }
  writer.WriteByte(3);
  return writer.takeBytes();
}

TEST_F(ExpressionBindingTest, LinksInBothTargetForms) {
  struct Case {
    int build;
    bool oldForm;
    std::uint8_t flags;
    // Build 113 still reads the older form and 114 the newer. With both bits set the node wins and
    // the object is dropped.
    bool toNode;
  } cases[] = {{113, true, 2, false}, {113, true, 1, true}, {114, false, 2, false},
               {114, false, 1, true}, {114, false, 3, true}};
  for (const Case& c : cases) {
    ExpressionBinding read;
    world.add(&read);
    const std::vector<std::uint8_t> bytes = linkBytes(1, 5, c.build, c.oldForm, c.flags, 5);
    MemoryStreamReader reader(bytes.data(), bytes.size());
    reader.setVersion(1, 5, static_cast<std::int16_t>(c.build), 0);
    ASSERT_EQ(read.ReadLinks(reader), kOk) << c.build << " " << int(c.flags);
    // Nothing may be left over, even when flags 3 carry an object target that is not kept;
    // otherwise whatever follows would be read from the wrong place.
    EXPECT_EQ(reader.Remaining(), 0);
    EXPECT_EQ(read.expression(), &expression);
    EXPECT_EQ(read.targetNode() != nullptr, c.toNode);
    EXPECT_EQ(read.targetObject() != nullptr, !c.toNode);
    EXPECT_EQ(read.displayUnit(), 3);
    EXPECT_GE(expression.findUser(&read), 0);

    BinaryStreamWriter writer;
    writer.setVersion(1, 5, 114, 0);
    ASSERT_EQ(read.WriteLinks(writer), kOk);
    const std::vector<std::uint8_t> again = writer.takeBytes();
    // Older records are left out because they are written back in the newer form, and flags 3
    // because one of the two targets is gone by then.
    if (c.flags != 3 && !c.oldForm) {
      EXPECT_EQ(again, bytes);
    }
    read.Detach();
    EXPECT_LT(expression.findUser(&read), 0);
    // Takes the local binding out of the world before it is destroyed and leaves the fixture's
    // five objects for the next case.
    world.objects.pop_back();
  }
}

TEST_F(ExpressionBindingTest, ATruncatedLinksPassFails) {
  const std::vector<std::uint8_t> bytes = linkBytes(1, 5, 114, false, 2, 5);
  // The record is 18 bytes long: 4 for the expression, 1 for the flags, 12 for the object target
  // and 1 for the display unit. Lengths 0 to 17 cut it within or before each of these and must
  // fail.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    ExpressionBinding read;
    world.add(&read);
    MemoryStreamReader reader(bytes.data(), n);
    reader.setVersion(1, 5, 114, 0);
    EXPECT_TRUE(Failed(read.ReadLinks(reader))) << n;
    read.Detach();
    world.objects.pop_back();
  }
}

}  // namespace
}  // namespace kestrane::test

namespace kestrane::test {
namespace {

// Needs its own objects, since the expression has to end before the binding that uses it.
TEST(ExpressionBindingLifeTest, ADeletedExpressionIsLetGo) {
  TestWorld world;
  Transform transform;
  ExpressionBinding binding;
  world.add(&transform);
  world.add(&binding);
  {
    NamedExpression expression;
    world.add(&expression);
    binding.SetExpression(&expression);
    // The tree arrives after the expression was set, and the binding still picks up its input.
    expression.SetRoot(property(&transform, kPropertyTransformPosition));
    EXPECT_EQ(binding.GetInputCount(), 1);
    // Detach makes the binding let go while the expression still exists; the checks below run
    // after it has been destroyed.
    expression.Detach();
    world.objects.pop_back();
  }
  EXPECT_EQ(binding.expression(), nullptr);
  EXPECT_EQ(binding.GetInputCount(), 0);
  EXPECT_EQ(binding.Evaluate(), kNothingDone);
  for (int i = 0; i < transform.inputDependantCount(); ++i) EXPECT_NE(transform.inputDependantAt(i), &binding);
}

}  // namespace
}  // namespace kestrane::test
