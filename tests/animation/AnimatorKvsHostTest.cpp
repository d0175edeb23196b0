// A position animator end to end: a world written with the player's writer
// in which a box's transform node (order 2000) is driven over a linear track
// from the origin to (10, 0, 0) in 10 s, holding after the end; kvs-host
// plays it with virtual time and the page reads the box's position.
#include "animation/TransformAnimator.h"
#include "animation/TypedTrack.h"
#include "tests/behaviours/BehaviourTestWorld.h"
#include "tests/support/KvsHostProcess.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/PointLight.h"
#include "scene/SettingsGroup.h"
#include "scene/Transform.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace kestrane::test {
namespace {

std::string animatedBoxStream() {
  std::vector<std::uint8_t> stream;
  {
    BehaviourWorld world;
    Universe& universe = world.universe();
    Transform* box = world.addObject("Box", {0.0f, 0.0f, -5.0f});
    // A camera and a light to see it by.
    auto* root = static_cast<ShapeGroup*>(universe.registry()->GetCurrentRoot()->sectionGroup());
    const auto visual = [&](ClassCode code, const char* name, float z) {
      auto* place = static_cast<Transform*>(universe.CreateAttribute(kClassTransform));
      place->SetPositionXyz(0.0f, 0.0f, z);
      universe.AddAttributeAt(place, world.source());
      auto* node = static_cast<SpatialNode*>(universe.CreateVisual(code));
      node->SetName(name);
      node->SetTransform(place);
      universe.AddVisualAt(node, world.source());
      root->AppendChild(node, nullptr);
      return node;
    };
    auto* camera = static_cast<Camera*>(visual(kClassCamera, "Camera", 4.0f));
    camera->SetBackgroundColor(0.2f, 0.2f, 0.2f);
    camera->SetRenderMode(0);
    auto* light = static_cast<Light*>(visual(kClassPointLight, "Light", 3.0f));
    light->SetIntensity(1.0f);
    light->SetOn(true);
    auto* track = static_cast<Vector3Track*>(universe.CreateResource(kClassVector3Track));
    static_cast<Vector3Key*>(track->AppendKey(0.0f))->value = {0.0f, 0.0f, -5.0f};
    static_cast<Vector3Key*>(track->AppendKey(10.0f))->value = {10.0f, 0.0f, -5.0f};
    track->UpdateAll();
    universe.AddResourceAt(track, world.source());
    auto* animator = static_cast<PositionAnimator*>(universe.CreateNode(kClassPositionAnimator));
    animator->SetClock(universe.GetRootClock(), kPropertyClockValue);
    animator->SetTrackAndTarget(track, world.nodeOf(box, 2000));
    animator->SetInt(kPropertyAnimatorEndMode, 0, 0);  // hold
    universe.AddNode(animator, true);
    stream = packedStreamOf(universe);
  }
  return stream.empty() ? std::string() : writeScratchFile("animated.kvs", stream);
}

// "result Box.Position = x y z": x, or NaN when the line is not that.
float xOf(const std::string& line) {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  return std::sscanf(line.c_str(), "result Box.Position = %f %f %f", &x, &y, &z) == 3 ? x : std::nanf("");
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(AnimatorKvsHostTest, TheBoxMovesWithTheClockAndHoldsAtTheLastKey) {
  const std::string path = animatedBoxStream();
  ASSERT_FALSE(path.empty());
  const std::string early = scratchFolder() + "/early.png";
  const std::string later = scratchFolder() + "/later.png";
  const Lines lines = runKvsHostScript(KVS_HOST_PATH, path,
                                       {"get Box.Position", "snapshot " + early, "frames 5", "get Box.Position",
                                        "frames 10", "get Box.Position", "snapshot " + later, "frames 1000",
                                        "get Box.Position"});
  const Lines results = linesStartingWith(lines, "result");
  ASSERT_EQ(results.size(), 4u) << testing::PrintToString(lines);
  const float x0 = xOf(results[0]);
  const float x5 = xOf(results[1]);
  const float x15 = xOf(results[2]);
  // One unit a second: 5 and then 10 timer periods move it by 5 and 10
  // periods' worth (the answers have two decimals).
  const float five = x5 - x0;
  EXPECT_GT(five, 0.0f) << testing::PrintToString(lines);
  EXPECT_NEAR(x15 - x5, 2.0f * five, 0.02f) << testing::PrintToString(lines);
  // After the end the answer is the last key's value.
  EXPECT_EQ(results[3], "result Box.Position = 10.00 0.00 -5.00");
  // The picture changed as the box moved.
  const std::string first = fileBytes(early);
  const std::string second = fileBytes(later);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace kestrane::test
