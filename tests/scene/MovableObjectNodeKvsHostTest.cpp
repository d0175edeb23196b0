// A streamed movable-object node end to end: kvs-host plays a world whose
// ball falls under a constant acceleration, with virtual time; a streamed
// transform node of the same transform loads beside it.
#include "scene/MovableObjectNode.h"

#include "scene/BoxShape.h"
#include "scene/MeshNode.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "tests/format/TestWorld.h"
#include "tests/support/KvsHostProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

std::vector<std::uint8_t> fallingBallStream() {
  TestWorld world;
  SettingsGroup* root = world.AddSection();
  ObjectBase* shape = world.AddResource(kClassBoxShape, "BallShape", 0);
  auto* place = static_cast<Transform*>(world.AddAttribute(kClassTransform, "Ball", 0));
  place->SetPositionXyz(0.0f, 10.0f, 0.0f);
  auto* ball = static_cast<MeshNode*>(world.AddVisual(kClassMeshNode, "Ball", 0, place));
  ball->SetGeometry(static_cast<VertexGeometry*>(shape));
  root->AppendChild(ball, nullptr);
  auto* motion = static_cast<MovableObjectNode*>(world.AddNode(kClassMovableObjectNode, nullptr, 0, true));
  motion->Attach(ball);
  motion->setConstantAcceleration({0.0f, -10.0f, 0.0f});
  // A transform node that nothing drives, streamed too: it loads, and the
  // movable-object node, of the higher order, stays the driver.
  auto* idle = static_cast<TransformNode*>(world.AddNode(kClassTransformNode, nullptr, 0, true));
  idle->Attach(place, 6000);
  return packedStreamOf(world.universe);
}

// The ball's height after each frame by explicit Euler as the engine clock
// steps it at 20 frames a second: the first step after activation moves by
// the zero start velocity in one step (the node is not accelerating yet, so
// the engine clock does not divide it), later frames in five sub-steps of
// 0.01 s.
std::vector<float> eulerHeights(int frames) {
  float position = 10.0f;
  float velocity = 0.0f;
  std::vector<float> heights;
  for (int frame = 0; frame < frames; ++frame) {
    const int steps = frame == 0 ? 1 : 5;
    const float dt = 0.05f / static_cast<float>(steps);
    for (int i = 0; i < steps; ++i) {
      position += velocity * dt;
      velocity += -10.0f * dt;
    }
    heights.push_back(position);
  }
  return heights;
}

float heightIn(const std::string& line) {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  if (std::sscanf(line.c_str(), "result Ball.Position = %f %f %f", &x, &y, &z) != 3) return -1000.0f;
  return y;
}

TEST(MovableObjectNodeKvsHostTest, ABallFallsByExplicitEuler) {
  const std::string stream = writeScratchFile("falling.kvs", fallingBallStream());
  const Lines lines =
      runKvsHostScript(KVS_HOST_PATH, stream, {"frames 1", "get Ball.Position", "frames 10", "get Ball.Position"});
  ASSERT_EQ(lines.size(), 2u);
  // The stream has played one frame when the script starts.
  const std::vector<float> heights = eulerHeights(12);
  EXPECT_NEAR(heightIn(lines[0]), heights[1], 0.0051f) << lines[0];
  EXPECT_NEAR(heightIn(lines[1]), heights[11], 0.0051f) << lines[1];
  // One step a frame would have fallen less far.
  EXPECT_LT(heightIn(lines[1]), 8.6f);
}

}  // namespace
}  // namespace kestrane::test
