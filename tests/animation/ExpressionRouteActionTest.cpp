/*
 * Runs two kinds of action against small worlds: one evaluates an expression and writes the result
 * into a property of a target object, the other adds an entry to its world's pending objects.
 * Binding an expression and a target registers the action as a reader of the expression's inputs
 * and a writer of the target, and the tests watch those counts as trees change and objects detach.
 */
#include "animation/ExpressionRouteAction.h"

#include "animation/ObjectCommandAction.h"
#include "animation/SeekClockAction.h"
#include "tests/animation/AnimationTestWorld.h"
#include "tests/animation/ExpressionTestTrees.h"

#include <gtest/gtest.h>

namespace kestrane::test {
namespace {

class ExpressionRouteActionTest : public ::testing::Test {
 protected:
  ExpressionRouteActionTest() {
    // The order of these calls fixes the reference numbers used in RecordAndItsLimits: expression
    // is 1 and target is 2.
    world.add(&expression);
    world.add(&target);
    world.add(&source);
    world.add(&action);
  }
  ~ExpressionRouteActionTest() override {
    // Detaching here releases the links while the objects at both ends still exist; the members
    // are destroyed only after this body.
    action.Detach();
    expression.Detach();
  }

  TestWorld world;
  NamedExpression expression;
  SeekClockAction target;  // a float property to route into
  SeekClockAction source;  // a float property to read
  ExpressionRouteAction action;
};

TEST_F(ExpressionRouteActionTest, RoutesConvertedFromDisplayUnits) {
  // Unit 3 divides by 100, so 50 becomes 0.5; unit 0 writes the number as it is, and the integer 7
  // arrives as 7.0.
  const struct {
    ExpressionNode* root;
    PropertyId id;
    DisplayUnitCode unit;
    float expected;
  } rows[] = {{num(50.0f), kPropertySeekTime, 3, 0.5f},
              {integer(7), kPropertySeekTime, 0, 7.0f},
              {text("x"), 12345678, 0, -1.0f},  // no such property: nothing written
              {empty(), kPropertySeekTime, 0, -1.0f}};
  for (const auto& row : rows) {
    // -1 marks a target that was not written, which is what the rows with an unknown property and
    // with an empty tree expect.
    target.setTime(-1.0f);
    expression.SetRoot(row.root);
    action.setExpression(&expression);
    action.setTarget(&target, row.id, 0);
    action.setDisplayUnit(row.unit);
    action.Start(0.0f);
    EXPECT_FLOAT_EQ(target.time(), row.expected);
  }
}

TEST_F(ExpressionRouteActionTest, RegistrationFollowsTheExpression) {
  expression.SetRoot(add(property(&source, kPropertySeekTime), num(1.0f)));
  action.setExpression(&expression);
  action.setTarget(&target, kPropertySeekTime, 0);
  EXPECT_EQ(expression.findUser(&action), 0);
  EXPECT_EQ(source.readingActionCount(), 1);
  EXPECT_EQ(target.writingActionCount(), 1);
  EXPECT_TRUE(action.IsComplete());
  EXPECT_TRUE(action.WritesProperty(&target, kPropertySeekTime));
  EXPECT_TRUE(action.WritesProperty(&target, kAnyProperty));
  EXPECT_FALSE(action.WritesProperty(&source, kPropertySeekTime));
  source.setTime(2.0f);
  action.Start(0.0f);
  EXPECT_FLOAT_EQ(target.time(), 3.0f);
  // A new tree: the old inputs are left, the new ones joined.
  expression.SetRoot(num(4.0f));
  // The action itself was not called: the expression passes the change on to its users, so source
  // loses its reader while target keeps its writer.
  EXPECT_EQ(source.readingActionCount(), 0);
  EXPECT_EQ(target.writingActionCount(), 1);
  // An invalid tree: nothing happens and the action is incomplete.
  expression.SetRoot(new PropertyValueNode());
  // The new property node has no link, which makes the tree invalid; the 9 set below then shows
  // that Start wrote nothing.
  EXPECT_FALSE(action.IsComplete());
  target.setTime(9.0f);
  action.Start(0.0f);
  EXPECT_FLOAT_EQ(target.time(), 9.0f);
  // The expression goes: the action forgets it.
  expression.Detach();
  EXPECT_EQ(action.expression(), nullptr);
  EXPECT_FALSE(action.IsComplete());
  action.Start(0.0f);
}

TEST_F(ExpressionRouteActionTest, RecordAndItsLimits) {
  expression.SetRoot(num(1.0f));
  action.setExpression(&expression);
  action.setTarget(&target, kPropertySeekTime, 2);
  action.setDisplayUnit(3);
  ExpressionRouteAction copy;
  world.add(&copy);
  ASSERT_EQ(roundTripRecord(action, copy, 3, 0, 50), kOk);
  EXPECT_EQ(copy.expression(), &expression);
  EXPECT_EQ(copy.target(), &target);
  EXPECT_EQ(copy.targetProperty(), kPropertySeekTime);
  EXPECT_EQ(copy.element(), 2);
  EXPECT_EQ(copy.displayUnit(), 3u);
  // copy is destroyed at the end of this test, before the fixture's objects, so it gives up its
  // registrations first.
  copy.Detach();
  // A display unit beyond 10 is none; a wrong class of expression fails.
  Bytes bytes;
  // Order of the links record: expression, target, property, element, then the unit as one byte.
  appendI32(&bytes, 1);
  appendI32(&bytes, 2);
  appendI32(&bytes, kPropertySeekTime);
  appendI32(&bytes, 0);
  AppendU8(&bytes, 200);
  TestReader reader(bytes, 3, 0, 50);
  ExpressionRouteAction read;
  world.add(&read);
  ASSERT_EQ(read.ReadLinks(reader.get()), kOk);
  EXPECT_EQ(read.displayUnit(), 0u);
  read.Detach();
  Bytes wrong = bytes;
  // References are stored low byte first, so changing byte 0 turns reference 1 into 2.
  wrong[0] = 2;  // the target in place of the expression
  TestReader wrongReader(wrong, 3, 0, 50);
  ExpressionRouteAction bad;
  world.add(&bad);
  EXPECT_LT(bad.ReadLinks(wrongReader.get()), 0);
  EXPECT_EQ(bad.expression(), nullptr);
  for (int mode = 0; mode <= 4; ++mode) EXPECT_EQ(action.AcceptsTriggerMode(mode), mode != 2);
  EXPECT_FALSE(action.AcceptsPlayMode(2));
  EXPECT_FALSE(action.IsPropertyWritable(kAnyProperty));
  EXPECT_TRUE(action.IsPropertyWritable(kPropertyActionRun));
}

TEST(ExpressionRouteDeletionTest, TheLastRouteTakesItsExpressionAlong) {
  TestWorld world;
  auto* expression = new NamedExpression;
  world.add(expression);
  expression->SetRoot(num(1.0f));
  auto* first = new ExpressionRouteAction;
  auto* second = new ExpressionRouteAction;
  world.add(first);
  world.add(second);
  first->setExpression(expression);
  second->setExpression(expression);
  // The link tells when the expression is gone without following a raw pointer that may dangle by
  // then.
  ObjectLink watch(expression);
  world.DeleteAction(first);
  EXPECT_EQ(watch.target(), expression);
  EXPECT_EQ(expression->userCount(), 1);
  world.DeleteAction(second);
  EXPECT_FALSE(watch.isBound());
  world.objects.clear();
}

TEST(ObjectCommandActionTest, QueuesOnlyInAnInteractiveWorld) {
  TestWorld world;
  SeekClockAction object;
  ObjectCommandAction action;
  world.add(&object);
  world.add(&action);
  EXPECT_FALSE(action.IsComplete());
  action.Start(0.0f);
  EXPECT_EQ(world.pendingObjects().count(), 0);
  action.setObject(&object);
  EXPECT_TRUE(action.IsComplete());
  EXPECT_TRUE(action.WritesProperty(&object, kAnyProperty));
  EXPECT_EQ(object.writingActionCount(), 1);
  // From here the object is set, so interactivity alone decides: no entry while it is off, one
  // after it is on.
  world.setInteractive(false);
  action.Start(0.0f);
  EXPECT_EQ(world.pendingObjects().count(), 0);
  world.setInteractive(true);
  action.Start(0.0f);
  EXPECT_EQ(world.pendingObjects().count(), 1);
  world.ClearPendingObjects();

  ObjectCommandAction copy;
  world.add(&copy);
  ASSERT_EQ(roundTripRecord(action, copy, 3, 0, 50), kOk);
  EXPECT_EQ(copy.object(), &object);
  copy.Detach();
  action.Detach();
  // copy was bound to the same object, so the count reaches 0 only when both actions have
  // withdrawn.
  EXPECT_EQ(object.writingActionCount(), 0);
}

}  // namespace
}  // namespace kestrane::test
