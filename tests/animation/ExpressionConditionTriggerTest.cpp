/*
 * Polls a trigger that turns a bool expression into events and checks which of them fire: 0 for
 * true, 1 for false and 2 for a change. Tests set the expression's tree, hand the expression to
 * the trigger, call Update and read fired(). The value often comes from the enabled flag of a
 * second trigger, which is watched as long as the tree lives. The last test reads the same links
 * from a record.
 */
#include "animation/ExpressionConditionTrigger.h"

#include "tests/animation/ExpressionTestTrees.h"
#include "tests/animation/PolledTriggerTestWorld.h"

#include <gtest/gtest.h>

namespace kestrane::test {
namespace {

struct ConditionFixture : PolledWorld {
  ConditionFixture() {
    world.add(&expression);
    world.add(&source);
    bind(trigger, 3);
  }
  // The trigger goes first because it is a user of the expression.
  ~ConditionFixture() override {
    trigger.Detach();
    expression.Detach();
  }
  NamedExpression expression;
  PlainTrigger source;  // its enabled flag is the value the expression reads
  ExpressionConditionTrigger trigger;
};

TEST_F(ConditionFixture, TrueTrueFalseFiresTrueThenFalseAndChanged) {
  expression.SetRoot(property(&source, kPropertyTriggerEnabled));
  trigger.SetExpression(&expression);
  EXPECT_EQ(source.watchingTriggerCount(), 1);
  EXPECT_EQ(trigger.GetWatched(0), &source);
  const struct {
    bool value;
    const char* fired;
  } steps[] = {{true, "0"}, {true, ""}, {false, "1 2"}, {false, ""}, {true, "0 2"}};
  for (const auto& step : steps) {
    source.setEnabled(step.value);
    trigger.Update();
    EXPECT_EQ(fired(), step.fired);
    EXPECT_TRUE(trigger.isValid());
  }
}

TEST_F(ConditionFixture, TheFirstEvaluationFiresFalseForAFalseStart) {
  expression.SetRoot(boolean(false));
  trigger.SetExpression(&expression);
  trigger.Update();
  EXPECT_EQ(fired(), "1");
  // A new tree starts over: its first value fires again, never "changed".
  expression.SetRoot(boolean(true));
  trigger.Update();
  // Not "0 2", although the value before was false: the new tree has cleared it.
  EXPECT_EQ(fired(), "0");
}

TEST_F(ConditionFixture, AValueWithoutABoolFormMakesTheTriggerInvalid) {
  // Texts and vectors have bool forms here; a box has none, and an empty
  // node gives no value at all.
  ValueVariant box;
  box.setBox(BoundingBox());
  for (ExpressionNode* root : {constant(box), empty()}) {
    expression.SetRoot(root);
    trigger.SetExpression(&expression);
    trigger.Update();
    EXPECT_FALSE(trigger.isValid());
    EXPECT_EQ(fired(), "");
  }
  trigger.SetExpression(nullptr);
  trigger.Update();
  EXPECT_FALSE(trigger.IsOperational());
}

TEST_F(ConditionFixture, ReleasingAWatchedPropertyDropsTheTree) {
  expression.SetRoot(property(&source, kPropertyTriggerEnabled));
  trigger.SetExpression(&expression);
  EXPECT_TRUE(trigger.IsOperational());
  EXPECT_FALSE(trigger.ReadsProperty(&source, kAnyProperty));
  source.NotifyPropertyChanged(kPropertyTriggerEnabled);
  // The notification empties the shared expression and also ends the trigger's watch on the
  // source.
  EXPECT_FALSE(expression.HasRoot());
  EXPECT_EQ(source.watchingTriggerCount(), 0);
  trigger.Update();
  EXPECT_EQ(fired(), "");
}

TEST_F(ConditionFixture, LinksJoinTheExpressionAndItsInputs) {
  expression.SetRoot(property(&source, kPropertyTriggerEnabled));
  // The expression is already in the world; add is called here for the reference it returns.
  const std::int32_t ref = world.add(&expression);
  Bytes links;
  appendI32(&links, 0);  // no events: the fixture's stay
  appendI32(&links, ref);
  ExpressionConditionTrigger read;
  world.add(&read);
  TestReader reader(links, 3, 0, 50);
  ASSERT_EQ(read.ReadLinks(reader.get()), kOk);
  EXPECT_EQ(read.expression(), &expression);
  EXPECT_GE(expression.findUser(&read), 0);
  // The fixture's own trigger was not given the expression in this test, so the one watcher is the
  // trigger just read.
  EXPECT_EQ(source.watchingTriggerCount(), 1);
  read.Detach();
  EXPECT_LT(expression.findUser(&read), 0);
  EXPECT_EQ(source.watchingTriggerCount(), 0);
}

}  // namespace
}  // namespace kestrane::test
