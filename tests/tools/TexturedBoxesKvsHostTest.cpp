// End to end through kvs-host: a stream of two boxes whose materials carry
// image textures, one named by a relative URL ("checker.png") and one by a
// file name ("checker.jpg"), both lying beside the stream. The snapshot
// shows each box in its picture's colour, also when the page is elsewhere;
// a javascript: or data: URL leaves its box plain and reaches neither the
// page's script nor its windows.
#include "media/ImageTexture.h"

#include "scene/BoxShape.h"
#include "scene/GroupComponent.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/PointLight.h"
#include "scene/SettingsGroup.h"
#include "scene/Transform.h"
#include "tests/support/KvsHostProcess.h"
#include "tests/support/PictureBuilder.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "core/Rotation.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

namespace kestrane::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string host() { return std::string(KVS_HOST_PATH) + " --virtual-time --size 160x120 --frames 5 "; }

// A 4 x 4 checker of two near shades of one colour, as PNG.
Bytes checkerPng(png_byte r, png_byte g, png_byte b) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 4;
  image.height = 4;
  image.format = PNG_FORMAT_RGB;
  Bytes rgb(4 * 4 * 3);
  for (int i = 0; i < 16; ++i) {
    const int shade = ((i % 4) + (i / 4)) % 2 == 0 ? 0 : 20;
    rgb[i * 3] = static_cast<png_byte>(r > shade ? r - shade : r);
    rgb[i * 3 + 1] = static_cast<png_byte>(g > shade ? g - shade : g);
    rgb[i * 3 + 2] = static_cast<png_byte>(b > shade ? b - shade : b);
  }
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr);
  return out;
}

Bytes readPng(const std::string& path, int* width) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  Bytes pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  return pixels;
}

// Two white boxes, left and right, under a camera and a light; each
// material's texture named as given (fromUrl: the name is the URL).
Bytes texturedBoxes(const char* leftName, bool leftFromUrl, const char* rightName, bool rightFromUrl) {
  Universe universe(false, false);
  if (universe.Initialize() != kOk) return {};
  auto* root = static_cast<SettingsGroup*>(universe.CreateVisual(kClassSettingsGroup));
  const int source = universe.registry()->AddRoot(root);
  const auto place = [&](float x, float z) {
    auto* t = static_cast<Transform*>(universe.CreateAttribute(kClassTransform));
    t->SetPositionXyz(x, 0.0f, z);
    universe.AddAttributeAt(t, source);
    return t;
  };
  const auto visual = [&](ClassCode code, const char* name, Transform* t) {
    auto* node = static_cast<SpatialNode*>(universe.CreateVisual(code));
    node->SetName(name);
    node->SetTransform(t);
    universe.AddVisualAt(node, source);
    root->AppendChild(node, nullptr);
    return node;
  };
  root->SetTransform(place(0.0f, 0.0f));
  auto* component = static_cast<GroupComponent*>(universe.CreateResource(kClassGroupComponent));
  universe.AddResourceAt(component, source);
  root->attachComponent(component);
  auto* camera = static_cast<Camera*>(visual(kClassCamera, "Camera", place(0.0f, 9.0f)));
  camera->SetBackgroundColor(0.2f, 0.2f, 0.2f);
  camera->SetRenderMode(0);
  auto* light = static_cast<Light*>(visual(kClassPointLight, "Light", place(0.0f, 8.0f)));
  light->SetIntensity(1.0f);
  light->SetOn(true);
  auto* box = static_cast<BoxShape*>(universe.CreateResource(kClassBoxShape));
  box->SetName("Box");
  box->SetTexCoordMode(Shape::kTexCoordsAuto);
  universe.AddResourceAt(box, source);
  const struct {
    const char* node;
    float x;
    const char* name;
    bool fromUrl;
  } boxes[] = {{"Left", -2.0f, leftName, leftFromUrl}, {"Right", 2.0f, rightName, rightFromUrl}};
  for (const auto& entry : boxes) {
    auto* texture = static_cast<ImageTexture*>(universe.CreateResource(127));
    texture->SetName(entry.node);
    if (entry.fromUrl) {
      texture->setFromUrl(true);
      texture->setUrl(entry.name);
    } else {
      texture->SetSource(entry.name);
    }
    universe.AddResourceAt(texture, source);
    auto* material = static_cast<Material*>(universe.CreateAttribute(kClassMaterial));
    material->SetName(entry.node);
    (void)material->SetMainColor(RgbaColor(1.0f, 1.0f, 1.0f, 1.0f));
    (void)material->SetEmissiveFraction(0.6f);
    material->AttachTexture(texture);
    universe.AddAttributeAt(material, source);
    Transform* t = place(entry.x, 0.0f);
    t->SetScale(Vector3{2.0f, 2.0f, 2.0f});
    auto* mesh = static_cast<MeshNode*>(visual(kClassMeshNode, entry.node, t));
    mesh->SetGeometry(box);
    mesh->SetMaterial(material, false);
  }
  Bytes stream = packedStreamOf(universe);
  universe.Teardown();
  return stream;
}

struct Snapshot {
  CommandOutcome outcome;
  Bytes pixels;
  int width = 0;
};

Snapshot play(const std::string& name, const Bytes& stream, const std::string& options) {
  writeScratchFile("checker.png", checkerPng(230, 30, 230));  // magenta
  writeScratchFile("checker.jpg", makeJpeg(8, 8));           // the gradient builder: reds over blue
  const std::string path = writeScratchFile(name + ".kvs", stream);
  const std::string png = scratchFolder() + "/" + name + ".png";
  Snapshot shot;
  shot.outcome = runCommand(host() + options + " --snapshot " + png + " " + path);
  shot.pixels = readPng(png, &shot.width);
  return shot;
}

// The colour at a pixel of a 160 x 120 snapshot (x from the left, y from the top).
RgbaColor at(const Snapshot& s, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * s.width + x) * 3;
  return RgbaColor(s.pixels[i] / 255.0f, s.pixels[i + 1] / 255.0f, s.pixels[i + 2] / 255.0f);
}

bool plainWhite(const RgbaColor& c) { return c.r > 0.5f && c.g > 0.5f && c.b > 0.5f; }

TEST(TexturedBoxesKvsHostTest, BothBoxesShowTheirPictures) {
  const Bytes stream = texturedBoxes("checker.png", true, "checker.jpg", false);
  ASSERT_FALSE(stream.empty());
  for (const std::string& options : {std::string(), std::string("--page-url http://elsewhere.example/page.html")}) {
    const Snapshot shot = play("boxes", stream, options);
    ASSERT_EQ(shot.outcome.status, 0) << shot.outcome.output;
    ASSERT_FALSE(shot.pixels.empty()) << shot.outcome.output;
    // Left: magenta (green well below red and blue); right: the JPEG's
    // gradient of little red and green over blue.
    const RgbaColor left = at(shot, 56, 60);
    const RgbaColor right = at(shot, 104, 60);
    EXPECT_LT(left.g, 0.5f * left.r) << options;
    EXPECT_LT(left.g, 0.5f * left.b) << options;
    EXPECT_FALSE(plainWhite(right)) << options;
    EXPECT_GT(right.b, right.r) << options;
    EXPECT_GT(right.b, right.g) << options;
  }
}

TEST(TexturedBoxesKvsHostTest, ScriptAndDataUrlsLeaveTheirBoxPlain) {
  const Bytes stream = texturedBoxes("javascript:alert(1)", true, "data:image/png;base64,AAAA", true);
  ASSERT_FALSE(stream.empty());
  const Snapshot shot = play("plain", stream, "");
  ASSERT_EQ(shot.outcome.status, 0) << shot.outcome.output;
  ASSERT_FALSE(shot.pixels.empty());
  EXPECT_TRUE(plainWhite(at(shot, 56, 60)));
  EXPECT_TRUE(plainWhite(at(shot, 104, 60)));
  EXPECT_EQ(shot.outcome.output.find("eval:"), std::string::npos) << shot.outcome.output;
  EXPECT_EQ(shot.outcome.output.find("open:"), std::string::npos) << shot.outcome.output;
}

}  // namespace
}  // namespace kestrane::test
