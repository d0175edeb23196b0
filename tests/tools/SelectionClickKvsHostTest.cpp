// Click selection end to end: a world written with the player's writer whose
// camera looks at a movable box, with a selection group and an enabled
// selection trigger; kvs-host clicks on empty space, then on the box, and the
// snapshots and the group's member count read by the page show that only the
// click on the box selects, and that the group outlines it in its colour.
#include "animation/SelectionTrigger.h"
#include "scene/BoxShape.h"
#include "scene/Camera.h"
#include "scene/GroupComponent.h"
#include "scene/GroupContents.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/SelectableGroup.h"
#include "scene/SettingsGroup.h"
#include "scene/Transform.h"
#include "tests/support/KvsHostProcess.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"

#include <gtest/gtest.h>

#include <png.h>

#include <string>
#include <vector>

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

// A shaded camera 9 units back on a black background, a movable box of edge
// 3 in the middle of the view, the selection group and an enabled selection
// trigger over it.
std::vector<std::uint8_t> clickWorld() {
  Universe universe(false, false);
  if (universe.Initialize() != kOk) return {};
  auto* root = static_cast<SettingsGroup*>(universe.CreateVisual(kClassSettingsGroup));
  const int source = universe.registry()->AddRoot(root);
  if (source < 0) return {};
  auto place = [&](float z) {
    auto* transform = static_cast<Transform*>(universe.CreateAttribute(kClassTransform));
    transform->SetPositionXyz(0.0f, 0.0f, z);
    universe.AddAttributeAt(transform, source);
    return transform;
  };
  root->SetTransform(place(0.0f));
  auto* component = static_cast<GroupComponent*>(universe.CreateResource(kClassGroupComponent));
  universe.AddResourceAt(component, source);
  root->attachComponent(component);
  auto* camera = static_cast<Camera*>(universe.CreateVisual(kClassCamera));
  camera->SetName("Eye");
  camera->SetTransform(place(9.0f));
  camera->SetBackgroundColor(0.0f, 0.0f, 0.0f);
  camera->SetRenderMode(0);
  universe.AddVisualAt(camera, source);
  root->AppendChild(camera, nullptr);

  auto* shape = static_cast<VertexGeometry*>(universe.CreateResource(kClassBoxShape));
  universe.AddResourceAt(shape, source);
  auto* boxPlace = place(0.0f);
  boxPlace->SetScale(Vector3{3.0f, 3.0f, 3.0f});
  auto* box = static_cast<MeshNode*>(universe.CreateVisual(kClassMeshNode));
  box->SetName("Box");
  box->SetTransform(boxPlace);
  box->SetGeometry(shape);
  universe.AddVisualAt(box, source);
  root->AppendChild(box, nullptr);
  box->SetMovableObject(true);

  auto* group = static_cast<SelectableGroup*>(universe.CreateVisual(kClassSelectableGroup));
  group->SetName("Selection");
  group->SetTransform(place(0.0f));
  // Green, so that the outline stands apart from the lit box.
  auto* outline = static_cast<Material*>(universe.CreateAttribute(kClassMaterial));
  outline->SetMainColor(RgbaColor(0.0f, 1.0f, 0.0f, 1.0f));
  universe.AddAttributeAt(outline, source);
  group->SetMaterial(outline, false);
  universe.AddVisualAt(group, source);
  root->AppendChild(group, nullptr);
  auto* contents = static_cast<GroupContents*>(universe.CreateNode(kClassGroupContents));
  contents->SetGroup(group);
  universe.AddNodeAt(contents, source, true);

  auto* selection = static_cast<SelectionTrigger*>(universe.CreateTrigger(kClassSelectionTrigger));
  selection->setEnabled(true);
  selection->AddEvent("OnSelectionChanged");
  selection->AddEvent("OnSelectionCleared");
  selection->setSelectionGroup(group);
  universe.AddTriggerAt(selection, source);
  std::vector<std::uint8_t> bytes = packedStreamOf(universe);
  universe.Teardown();
  return bytes;
}

bool isOutline(const std::vector<std::uint8_t>& pixels, int width, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
  return pixels[at] < 80 && pixels[at + 1] > 200 && pixels[at + 2] < 80;
}

// Outline pixels in all the picture, and those outside the box's square.
void countOutline(const std::vector<std::uint8_t>& pixels, int width, int height, int* all, int* astray) {
  *all = 0;
  *astray = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!isOutline(pixels, width, x, y)) continue;
      ++*all;
      if (x < 55 || x > 105 || y < 35 || y > 85) ++*astray;
    }
  }
}

TEST(SelectionClickKvsHostTest, AClickOnTheBoxHighlightsItAndOneOnEmptySpaceSelectsNothing) {
  const std::vector<std::uint8_t> stream = clickWorld();
  ASSERT_FALSE(stream.empty());
  const std::string path = writeScratchFile("click.kvs", stream);
  const std::string before = scratchFolder() + "/click-before.png";
  const std::string empty = scratchFolder() + "/click-empty.png";
  const std::string onBox = scratchFolder() + "/click-box.png";
  const std::string count = "get Selection.ZPID_30004000";
  const std::string ids = "get Selection.ZPID_30004001";
  const Lines lines = runKvsHostScript(
      KVS_HOST_PATH, path,
      {"frames 2", "snapshot " + before, "move 3 3", "down 3 3", "up 3 3", "frames 2", "snapshot " + empty, count,
       "move 80 60", "down 80 60", "up 80 60", "frames 2", "snapshot " + onBox, count, ids});
  EXPECT_EQ(linesStartingWith(lines, "result"),
            (Lines{"result Selection.ZPID_30004000 = 0", "result Selection.ZPID_30004000 = 1",
                   "result Selection.ZPID_30004001 = 0"}));
  int width = 0;
  int height = 0;
  const std::vector<std::uint8_t> plain = readPng(before, &width, &height);
  ASSERT_FALSE(plain.empty()) << testing::PrintToString(lines);
  ASSERT_EQ(width, 160);
  ASSERT_EQ(height, 120);
  const std::size_t middle = (60u * 160u + 80u) * 3u;
  EXPECT_GT(plain[middle] + plain[middle + 1] + plain[middle + 2], 0) << "the box is drawn";
  int all = 0;
  int astray = 0;
  countOutline(plain, width, height, &all, &astray);
  EXPECT_EQ(all, 0);
  const std::vector<std::uint8_t> afterEmpty = readPng(empty, &width, &height);
  ASSERT_FALSE(afterEmpty.empty()) << testing::PrintToString(lines);
  countOutline(afterEmpty, width, height, &all, &astray);
  EXPECT_EQ(all, 0) << "a click on empty space selects nothing";
  const std::vector<std::uint8_t> afterBox = readPng(onBox, &width, &height);
  ASSERT_FALSE(afterBox.empty()) << testing::PrintToString(lines);
  countOutline(afterBox, width, height, &all, &astray);
  // The box's edges, and nothing far from them nor on its face.
  EXPECT_GT(all, 40);
  EXPECT_EQ(astray, 0);
  EXPECT_FALSE(isOutline(afterBox, width, 80, 60));
}

}  // namespace
}  // namespace kestrane::test
