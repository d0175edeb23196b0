// Expression bindings end to end: a world written with the player's writer
// in which a box's Visible follows "time > 2.0" and its position channel
// (2 x time, 0, 0); kvs-host plays it with virtual time.
#include "tests/animation/ExpressionTestTrees.h"
#include "tests/behaviours/BehaviourTestWorld.h"
#include "tests/support/KvsHostProcess.h"
#include "animation/ExpressionBinding.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kestrane::test {
namespace {

// The expression joins the universe's resources under the world's source before it gets its tree.
// The cast relies on the class code passed to CreateResource.
NamedExpression* addExpression(BehaviourWorld& world, ExpressionNode* tree) {
  auto* expression = static_cast<NamedExpression*>(world.universe().CreateResource(kClassNamedExpression));
  world.universe().AddResourceAt(expression, world.source());
  expression->SetRoot(tree);
  return expression;
}

// The binding is not yet in the world: the caller first gives it a target, then adds it with
// AddNodeAt.
ExpressionBinding* addBinding(BehaviourWorld& world, NamedExpression* expression) {
  auto* binding = static_cast<ExpressionBinding*>(world.universe().CreateNode(kClassExpressionBinding));
  binding->SetExpression(expression);
  return binding;
}

// Reads the first number after "= ", so "result Box.Position = 1.5 0 0" gives 1.5. A line without
// one gives -1, which 2 x time cannot reach.
float xOf(const std::string& line) {
  float x = 0.0f;
  const std::size_t at = line.find("= ");
  if (at == std::string::npos || std::sscanf(line.c_str() + at + 2, "%f", &x) != 1) return -1.0f;
  return x;
}

TEST(ExpressionBindingKvsHostTest, VisibilityAndPositionFollowTheClock) {
  std::vector<std::uint8_t> stream;
  {
    // The world lives only in this block. Playback sees nothing but the packed bytes, so both
    // bindings must survive being written and loaded.
    BehaviourWorld world;
    Transform* place = world.addObject("Box", {0.0f, 0.0f, 0.0f});
    ObjectBase* box = place->userAt(0);
    ASSERT_NE(box, nullptr);
    ExpressionBinding* visible = addBinding(world, addExpression(world, rel(1, call(12, {}), num(2.0f))));
    visible->SetTargetObject(box, kPropertyVisible, 0);
    ASSERT_TRUE(world.universe().AddNodeAt(visible, world.source(), true));
    ExpressionBinding* moving = addBinding(
        world, addExpression(world, vector(ValueType::kVector3, {mul(num(2.0f), call(12, {})), num(0), num(0)})));
    moving->SetTargetNode(world.nodeOf(place, 2000), kChannelAbsolutePosition);
    ASSERT_TRUE(world.universe().AddNodeAt(moving, world.source(), true));
    stream = packedStreamOf(world.universe());
  }
  ASSERT_FALSE(stream.empty());
  const std::string path = writeScratchFile("bound.kvs", stream);
  // Only the five gets answer with a result line: visibility at 0 and 4, positions at 1 to 3. The
  // box is still hidden after 1 frame and shows after 81.
  const Lines lines = runKvsHostScript(KVS_HOST_PATH, path,
                                       {"frames 1", "get Box.Visible", "get Box.Position", "frames 10",
                                        "get Box.Position", "frames 10", "get Box.Position", "frames 60",
                                        "get Box.Visible"});
  const Lines results = linesStartingWith(lines, "result");
  ASSERT_EQ(results.size(), 5u) << testing::PrintToString(lines);
  EXPECT_EQ(results[0], "result Box.Visible = No");
  EXPECT_EQ(results[4], "result Box.Visible = Yes");
  const float a = xOf(results[1]);
  const float b = xOf(results[2]);
  const float c = xOf(results[3]);
  EXPECT_GT(b, a) << testing::PrintToString(lines);
  // Both spans are ten frames long. With a frame of d seconds each moves x by 2 x 10 x d, so the
  // steps must match whatever d is.
  EXPECT_NEAR(c - b, b - a, 0.02f) << testing::PrintToString(lines);
}

}  // namespace
}  // namespace kestrane::test
