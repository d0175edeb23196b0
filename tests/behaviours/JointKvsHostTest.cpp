// Joints end to end: a world written with the player's writer holds a door
// on a hinge (about the scene z axis, stored angle 0.8, limits -0.5..0.5,
// follows off) and a drawer on a slider (along x, distance 3, follows off);
// after two frames in kvs-host the door stands at the upper limit and the
// drawer 3 along the rail.
#include "behaviours/HingeJoint.h"
#include "behaviours/SliderJoint.h"

#include "tests/behaviours/BehaviourTestWorld.h"
#include "tests/support/KvsHostProcess.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "scene/Camera.h"
#include "scene/SettingsGroup.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace kestrane::test {
namespace {

// RGB rows of a PNG file; empty when it cannot be read.
std::vector<std::uint8_t> readPng(const std::string& path, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return pixels;
}

// Pixels brighter than the background in the columns [x0, x1).
int litPixels(const std::vector<std::uint8_t>& pixels, int width, int height, int x0, int x1) {
  int lit = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 3;
      if (pixels[at] + pixels[at + 1] + pixels[at + 2] > 60) ++lit;
    }
  }
  return lit;
}

TEST(JointKvsHostTest, ADoorOnAHingeAndADrawerOnASlider) {
  std::vector<std::uint8_t> stream;
  {
    BehaviourWorld world;
    Universe& universe = world.universe();
    Transform* frame = world.addObject("Frame", {0.0f, 0.0f, 0.0f});
    Transform* door = world.addObject("Door", {0.0f, 0.0f, 0.0f});
    Transform* cabinet = world.addObject("Cabinet", {0.0f, -2.0f, 0.0f});
    Transform* drawer = world.addObject("Drawer", {0.0f, -2.0f, 0.0f});

    auto* hinge = static_cast<HingeJoint*>(universe.CreateNode(kClassHingeJoint));
    hinge->SetObjects(frame, door, world.nodeOf(door, kJointEvaluationOrder));
    hinge->referencePose().rotation.AlignAxis(0, {0.0f, 0.0f, 1.0f});
    hinge->drivenPose().rotation.Assign(hinge->referencePose().rotation);
    hinge->SetFollows(false);
    hinge->setLimitsOn(true);
    hinge->SetLowerLimit(-0.5f);
    hinge->SetUpperLimit(0.5f);
    hinge->SetAngle(0.8f);
    ASSERT_FLOAT_EQ(hinge->angle(), 0.8f);
    universe.AddNode(hinge, true);

    auto* slider = static_cast<SliderJoint*>(universe.CreateNode(kClassSliderJoint));
    slider->SetObjects(cabinet, drawer, world.nodeOf(drawer, kJointEvaluationOrder));
    slider->SetFollows(false);
    slider->SetDistance(3.0f);
    universe.AddNode(slider, true);

    // An eye in front of both, so that the snapshot shows them.
    auto* eyePlace = static_cast<Transform*>(universe.CreateAttribute(kClassTransform));
    eyePlace->SetPosition({1.5f, -1.0f, 4.0f});
    universe.AddAttributeAt(eyePlace, world.source());
    auto* eye = static_cast<Camera*>(universe.CreateVisual(kClassCamera));
    eye->SetName("Eye");
    eye->SetTransform(eyePlace);
    eye->SetOrthographic(false);
    eye->SetNearDistance(1.0f);
    universe.AddVisualAt(eye, world.source());
    auto* root = dynamic_cast<SettingsGroup*>(universe.registry()->rootAt(world.source()));
    ASSERT_NE(root, nullptr);
    root->AppendChild(eye, nullptr);
    stream = packedStreamOf(universe);
  }
  ASSERT_FALSE(stream.empty());
  const std::string path = writeScratchFile("joints.kvs", stream);
  const std::string picture = std::filesystem::path(path).parent_path() / "joints.png";
  std::filesystem::remove(picture);
  const Lines lines = runKvsHostScript(
      KVS_HOST_PATH, path, {"frames 2", "get Door.Orientation", "get Drawer.Position", "snapshot " + picture});
  const Lines results = linesStartingWith(lines, "result");
  ASSERT_EQ(results.size(), 2u) << testing::PrintToString(lines);
  // Degrees about x, y, z; a rounding residue may print as -0.00.
  float x = 1.0f, y = 1.0f, z = 0.0f;
  ASSERT_EQ(std::sscanf(results[0].c_str(), "result Door.Orientation = %f %f %f", &x, &y, &z), 3) << results[0];
  EXPECT_EQ(std::fabs(x), 0.0f) << results[0];
  EXPECT_EQ(std::fabs(y), 0.0f) << results[0];
  EXPECT_FLOAT_EQ(z, 28.65f) << results[0];
  EXPECT_EQ(results[1], "result Drawer.Position = 3.00 -2.00 0.00");
  // The eye stands between them: the door (and its frame) left of the
  // middle, the drawer right of it.
  int width = 0;
  int height = 0;
  const std::vector<std::uint8_t> pixels = readPng(picture, &width, &height);
  ASSERT_EQ(width, 160);
  EXPECT_GT(litPixels(pixels, width, height, 0, width / 2), 0);
  EXPECT_GT(litPixels(pixels, width, height, width / 2, width), 0);
}

}  // namespace
}  // namespace kestrane::test
