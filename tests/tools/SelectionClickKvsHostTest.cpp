// Click selection end to end: a world written with the player's writer whose
// camera looks at a movable box, with a selection group and an enabled
// selection trigger; kvs-host presses on the box, and the snapshot shows the
// group's highlight around it, while a click on empty space selects nothing.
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

// Pixels that differ between two snapshots of one size.
int differingPixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int count = 0;
  for (std::size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3) {
    count += (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ? 1 : 0;
  }
  return count;
}

TEST(SelectionClickKvsHostTest, AClickOnTheBoxHighlightsItAndOneOnEmptySpaceSelectsNothing) {
  const std::vector<std::uint8_t> stream = clickWorld();
  ASSERT_FALSE(stream.empty());
  const std::string path = writeScratchFile("click.kvs", stream);
  const std::string before = scratchFolder() + "/click-before.png";
  const std::string empty = scratchFolder() + "/click-empty.png";
  const std::string onBox = scratchFolder() + "/click-box.png";
  const Lines lines = runKvsHostScript(
      KVS_HOST_PATH, path,
      {"frames 2", "snapshot " + before, "move 3 3", "down 3 3", "up 3 3", "frames 2", "snapshot " + empty,
       "move 80 60", "down 80 60", "up 80 60", "frames 2", "snapshot " + onBox});
  int width = 0;
  int height = 0;
  const std::vector<std::uint8_t> plain = readPng(before, &width, &height);
  ASSERT_FALSE(plain.empty()) << testing::PrintToString(lines);
  ASSERT_EQ(width, 160);
  ASSERT_EQ(height, 120);
  // The box is there, the corner is background.
  const std::size_t middle = (60u * 160u + 80u) * 3u;
  EXPECT_GT(plain[middle] + plain[middle + 1] + plain[middle + 2], 0) << "the box is drawn";
  const std::vector<std::uint8_t> afterEmpty = readPng(empty, &width, &height);
  ASSERT_FALSE(afterEmpty.empty()) << testing::PrintToString(lines);
  EXPECT_EQ(differingPixels(plain, afterEmpty), 0) << "a click on empty space selects nothing";
  const std::vector<std::uint8_t> afterBox = readPng(onBox, &width, &height);
  ASSERT_FALSE(afterBox.empty()) << testing::PrintToString(lines);
  EXPECT_GT(differingPixels(plain, afterBox), 40) << "the selected box is outlined";
}

}  // namespace
}  // namespace kestrane::test
