// The rubber band end to end: a world written with the player's writer
// that carries an enabled selection trigger; kvs-host presses on empty
// space and drags, and the snapshots show the band's outline in its colour
// between the two points while the button is down, and no band after.
#include "animation/SelectionTrigger.h"
#include "scene/Camera.h"
#include "scene/GroupComponent.h"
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

// A camera over nothing on a black background, and an enabled selection
// trigger, written with the player's writer.
std::vector<std::uint8_t> bandWorld() {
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
  auto* selection = static_cast<SelectionTrigger*>(universe.CreateTrigger(kClassSelectionTrigger));
  selection->setEnabled(true);
  selection->AddEvent("OnSelectionChanged");
  selection->AddEvent("OnSelectionCleared");
  universe.AddTriggerAt(selection, source);
  std::vector<std::uint8_t> bytes = packedStreamOf(universe);
  universe.Teardown();
  return bytes;
}

// Yellow, the band's default colour.
bool isBand(const std::vector<std::uint8_t>& pixels, int width, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
  return pixels[at] > 200 && pixels[at + 1] > 200 && pixels[at + 2] < 80;
}

int bandPixels(const std::vector<std::uint8_t>& pixels, int width, int height) {
  int count = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) count += isBand(pixels, width, x, y) ? 1 : 0;
  }
  return count;
}

TEST(SelectionBandKvsHostTest, ADragOnEmptySpaceShowsTheBandUntilTheRelease) {
  const std::vector<std::uint8_t> stream = bandWorld();
  ASSERT_FALSE(stream.empty());
  const std::string path = writeScratchFile("band.kvs", stream);
  const std::string during = scratchFolder() + "/band-during.png";
  const std::string after = scratchFolder() + "/band-after.png";
  const Lines lines = runKvsHostScript(KVS_HOST_PATH, path,
                                       {"frames 2", "move 40 30", "down 40 30", "move 120 90", "frames 2",
                                        "snapshot " + during, "up 120 90", "frames 2", "snapshot " + after});
  int width = 0;
  int height = 0;
  const std::vector<std::uint8_t> dragging = readPng(during, &width, &height);
  ASSERT_FALSE(dragging.empty()) << testing::PrintToString(lines);
  ASSERT_EQ(width, 160);
  ASSERT_EQ(height, 120);
  // The outline runs along the rows 30 and 90 and the columns 40 and 120,
  // and nothing of it lies far outside them.
  int onOutline = 0;
  for (int x = 45; x < 115; x += 5) {
    onOutline += (isBand(dragging, width, x, 30) || isBand(dragging, width, x, 29) || isBand(dragging, width, x, 31));
    onOutline += (isBand(dragging, width, x, 90) || isBand(dragging, width, x, 89) || isBand(dragging, width, x, 91));
  }
  for (int y = 35; y < 85; y += 5) {
    onOutline += (isBand(dragging, width, 40, y) || isBand(dragging, width, 39, y) || isBand(dragging, width, 41, y));
    onOutline += (isBand(dragging, width, 120, y) || isBand(dragging, width, 119, y) ||
                  isBand(dragging, width, 121, y));
  }
  EXPECT_EQ(onOutline, 2 * 14 + 2 * 10) << testing::PrintToString(lines);
  EXPECT_FALSE(isBand(dragging, width, 80, 60)) << "the band is an outline";
  EXPECT_FALSE(isBand(dragging, width, 10, 10));
  const std::vector<std::uint8_t> released = readPng(after, &width, &height);
  ASSERT_FALSE(released.empty()) << testing::PrintToString(lines);
  EXPECT_EQ(bandPixels(released, width, height), 0);
}

}  // namespace
}  // namespace kestrane::test
