// The cursor's world nodes end to end: kvs-host plays a stream made here,
// the page script moves the mouse and reads back where the anchored node went.
// A screen node with the default settings shows its picture, fetched beside
// the stream, texel for pixel in the snapshot's lower-left corner.
#include "tests/support/KvsHostProcess.h"

#include "media/ImageTexture.h"

#include "scene/BoxShape.h"
#include "scene/Camera.h"
#include "scene/CameraAnchor.h"
#include "scene/GroupComponent.h"
#include "scene/MeshNode.h"
#include "scene/ScreenNode.h"
#include "scene/ScreenSwitchNode.h"
#include "scene/SettingsGroup.h"
#include "scene/Transform.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// The near planes used with this eye are one unit away, at z = 9, so the anchored depth of -5 lies
// 15 units in front of the eye.
constexpr float kEyeZ = 10.0f;
constexpr float kAnchoredZ = -5.0f;

// A world of one section: a perspective camera, a switch node whose entry 0
// places the mesh node "Follower", and the anchor that drives it with an
// anchored transform at z = -5.
class AnchoredWorld {
 public:
  AnchoredWorld() : mUniverse(false, false) { (void)mUniverse.Initialize(); }
  ~AnchoredWorld() { mUniverse.Teardown(); }

  // Uses mSource, so the root has to be registered first. The name may be null, as it is for the
  // root's own place. The universe creates the transform and the world only keeps the pointer.
  Transform* place(const char* name, const Vector3& at) {
    auto* transform = static_cast<Transform*>(mUniverse.CreateAttribute(kClassTransform));
    transform->SetName(name);
    transform->SetPosition(at);
    mUniverse.AddAttributeAt(transform, mSource);
    return transform;
  }
  // Gives the node its transform before it joins the world's visuals and the root's children. The
  // caller names the concrete class twice, once as the code and once in its own cast of the
  // result, and the two must agree.
  SpatialNode* visual(ClassCode code, const char* name, Transform* transform) {
    auto* node = static_cast<SpatialNode*>(mUniverse.CreateVisual(code));
    node->SetName(name);
    node->SetTransform(transform);
    mUniverse.AddVisualAt(node, mSource);
    mRoot->AppendChild(node, nullptr);
    return node;
  }

  // Builds the world and returns its packed bytes. The root comes first because AddRoot yields the
  // source index that place() and the Add calls take, and visual() appends to mRoot. Call it once
  // per object, since it fills mRoot and mSource.
  std::vector<std::uint8_t> build() {
    mRoot = static_cast<SettingsGroup*>(mUniverse.CreateVisual(kClassSettingsGroup));
    mSource = mUniverse.registry()->AddRoot(mRoot);
    mRoot->SetTransform(place(nullptr, {}));
    auto* component = static_cast<GroupComponent*>(mUniverse.CreateResource(kClassGroupComponent));
    mUniverse.AddResourceAt(component, mSource);
    mRoot->attachComponent(component);

    auto* camera = static_cast<Camera*>(visual(kClassCamera, "Eye", place("EyePlace", {0.0f, 0.0f, kEyeZ})));
    camera->SetOrthographic(false);
    camera->SetNearDistance(1.0f);

    auto* box = mUniverse.CreateResource(kClassBoxShape);
    box->SetName("FollowerShape");
    mUniverse.AddResourceAt(box, mSource);
    Transform* entry = place("FollowerPlace", {});
    auto* follower = static_cast<MeshNode*>(visual(kClassMeshNode, "Follower", entry));
    follower->SetGeometry(static_cast<VertexGeometry*>(box));

    auto* cursor = static_cast<ScreenSwitchNode*>(visual(kClassScreenSwitchNode, nullptr, place("CursorPlace", {})));
    // The entry uses the same transform as the mesh node, so moving entry 0 moves "Follower". The
    // factor 1 asks for the full anchored depth; ScreenSwitchNodeTest shows that 0 would leave it
    // on the near plane.
    cursor->AddEntry(entry, 1.0f);
    // Only the depth is meant to reach the follower. The x of 3 and y of -2 are decoys: the cursor
    // is up and to the right, so a copied y of -2 would fail the test.
    Transform* anchored = place("Depth", {3.0f, -2.0f, kAnchoredZ});

    auto* anchor = static_cast<CameraAnchor*>(mUniverse.CreateNode(kClassCameraAnchor));
    // The switch node, the anchored transform and the camera are linked before
    // RegisterDependencies, as the anchor's inputs and outputs come from these links.
    anchor->setScreenSwitchNode(cursor);
    anchor->addAnchoredTransform(anchored);
    anchor->SetCamera(camera);
    anchor->RegisterDependencies();
    mUniverse.AddNodeAt(anchor, mSource, true);
    return packedStreamOf(mUniverse);
  }

 private:
  Universe mUniverse;
  SettingsGroup* mRoot = nullptr;
  int mSource = 0;
};

// "result NAME = x y z" into three floats.
bool parseVector(const std::string& line, Vector3* out) {
  // The offset of 3 skips the separator " = ", so for "result N = 1 2 3" the scan starts at the 1.
  // A line without the separator, or with fewer than three numbers, gives false; in the second
  // case some of the output may already be written.
  const std::size_t at = line.find(" = ");
  if (at == std::string::npos) return false;
  return std::sscanf(line.c_str() + at + 3, "%f %f %f", &out->x, &out->y, &out->z) == 3;
}

// Plays the packed world in kvs-host, then works out the same position here with a local camera
// and compares the two.
TEST(ScreenNodeKvsHostTest, AnAnchoredNodeFollowsTheCursorAtItsDepth) {
  AnchoredWorld world;
  const std::string stream = writeScratchFile("anchored.kvs", world.build());
  // The two frames lie between the mouse move and the query, so that the anchor can run on the new
  // cursor position before the value is read.
  const Lines lines = runKvsHostScript(KVS_HOST_PATH, stream, {"move 120 30", "frames 2", "get Follower.Position"});
  const Lines results = linesStartingWith(lines, "result Follower.Position");
  ASSERT_EQ(results.size(), 1u) << testing::PrintToString(lines);
  Vector3 got;
  ASSERT_TRUE(parseVector(results[0], &got)) << results[0];

  // The same camera on a 160 x 120 view: the line from the eye through the
  // cursor pixel, met at the anchored depth.
  Camera camera;
  Transform eye;
  eye.SetPositionXyz(0.0f, 0.0f, kEyeZ);
  camera.SetTransform(&eye);
  camera.SetOrthographic(false);
  camera.SetNearDistance(1.0f);
  Vector3 c;
  ASSERT_TRUE(camera.PixelToWorld(120.0f, 30.0f, {0, 0, 160, 120}, &c));
  const Vector3 direction = c.minus(eye.GetPosition());
  // Stretches the line from the eye until it reaches the anchored depth. With c on the near plane
  // at z = 9, direction.z is -1 and the factor is (-5 - 10) / -1 = 15.
  const Vector3 expected = eye.GetPosition().plus(direction.times((kAnchoredZ - kEyeZ) / direction.z));
  // The position comes back as text through parseVector, so it is compared within a tolerance and
  // not exactly.
  EXPECT_NEAR(got.x, expected.x, 0.006f);
  EXPECT_NEAR(got.y, expected.y, 0.006f);
  EXPECT_NEAR(got.z, kAnchoredZ, 0.006f);
  // These two checks don't depend on PixelToWorld, which a flipped axis could spoil on both sides.
  // Pixel x 120 is right of the middle at 80, and pixel y 30, counted from the top, is above the
  // middle at 60.
  EXPECT_GT(got.x, 0.5f) << "right of the middle";
  EXPECT_GT(got.y, 0.5f) << "above the middle";
  // The eye was declared after the camera and is destroyed before it, so the camera lets go of it
  // while both still exist.
  camera.Detach();
}

using Bytes = std::vector<std::uint8_t>;

// These must equal the --size given to kvs-host, since the pixel index below is computed from
// them.
constexpr int kViewWidth = 160;
constexpr int kViewHeight = 120;
constexpr int kPictureSide = 8;
// The three channels differ from each other and from the background's, so swapped channels or a
// missing picture show up as misses.
constexpr std::uint8_t kPicture[3] = {230, 140, 20};     // orange
constexpr std::uint8_t kBackground[3] = {26, 51, 128};  // the camera's 0.1, 0.2, 0.5

// An 8 x 8 PNG of one colour.
Bytes plainPng(const std::uint8_t (&rgb)[3]) {
  // libpng's simplified interface wants the structure zeroed and the version set before the first
  // call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kPictureSide;
  image.height = kPictureSide;
  image.format = PNG_FORMAT_RGB;
  Bytes pixels(kPictureSide * kPictureSide * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = rgb[i % 3];
  png_alloc_size_t size = 0;
  // With no buffer, this call only reports how many bytes the PNG needs; the second call writes
  // them. A row stride of 0 means tightly packed rows. Either failure returns an empty vector,
  // which the test asserts against.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
  return out;
}

// The snapshot's RGB rows, top row first; empty when unreadable.
Bytes readSnapshot(const std::string& path, int* width, int* height) {
  // A failure leaves width and height as the caller set them. The test starts them at 0, so its
  // size assertions stop it before it indexes an empty vector.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // The begin call fills in the file's own format, so RGB is chosen after it and before
  // PNG_IMAGE_SIZE, which depends on the format. The finish call then converts to three bytes per
  // pixel.
  image.format = PNG_FORMAT_RGB;
  Bytes pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return pixels;
}

// A camera and a screen node left at its defaults whose texture is the
// picture at the relative URL "corner.png".
Bytes screenNodeStream() {
  // Follows the same order as AnchoredWorld::build, root and source index first, because both
  // lambdas use them. A universe that can't start gives an empty stream.
  Universe universe(false, false);
  if (universe.Initialize() != kOk) return {};
  auto* root = static_cast<SettingsGroup*>(universe.CreateVisual(kClassSettingsGroup));
  const int source = universe.registry()->AddRoot(root);
  const auto place = [&](float z) {
    auto* t = static_cast<Transform*>(universe.CreateAttribute(kClassTransform));
    t->SetPositionXyz(0.0f, 0.0f, z);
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
  root->SetTransform(place(0.0f));
  auto* component = static_cast<GroupComponent*>(universe.CreateResource(kClassGroupComponent));
  universe.AddResourceAt(component, source);
  root->attachComponent(component);
  auto* camera = static_cast<Camera*>(visual(kClassCamera, "Eye", place(kEyeZ)));
  camera->SetBackgroundColor(kBackground[0] / 255.0f, kBackground[1] / 255.0f, kBackground[2] / 255.0f);
  auto* texture = static_cast<ImageTexture*>(universe.CreateResource(kClassImageTextureClass));
  texture->SetName("Corner");
  texture->setFromUrl(true);
  // The name must match the file the test writes next to the stream.
  texture->setUrl("corner.png");
  universe.AddResourceAt(texture, source);
  auto* screen = static_cast<ScreenNode*>(visual(kClassScreenNode, "Badge", place(0.0f)));
  // Only the texture is set. Position, distance and alignments stay as constructed, which is what
  // the test is about.
  screen->SetTexture(texture);
  // The stream is packed while the universe is still up; the returned bytes don't depend on it
  // afterwards.
  Bytes stream = packedStreamOf(universe);
  universe.Teardown();
  return stream;
}

TEST(ScreenNodeKvsHostTest, TheDefaultsShowThePictureInTheSnapshotsLowerLeftCorner) {
  const Bytes stream = screenNodeStream();
  ASSERT_FALSE(stream.empty());
  const Bytes picture = plainPng(kPicture);
  ASSERT_FALSE(picture.empty());
  // Both files have to be in the scratch folder before kvs-host starts, because the stream refers
  // to the picture by its relative name.
  writeScratchFile("corner.png", picture);
  const std::string path = writeScratchFile("screen.kvs", stream);
  const std::string shot = scratchFolder() + "/screen.png";
  const CommandOutcome outcome = runCommand(std::string(KVS_HOST_PATH) + " --virtual-time --size 160x120 --frames 5" +
                                            " --snapshot " + shot + " " + path);
  ASSERT_EQ(outcome.status, 0) << outcome.output << outcome.errors;
  int width = 0;
  int height = 0;
  const Bytes pixels = readSnapshot(shot, &width, &height);
  ASSERT_EQ(width, kViewWidth) << outcome.output;
  ASSERT_EQ(height, kViewHeight) << outcome.output;

  // Each pixel (x from the left, y from the bottom) against the colour it should show.
  const auto shows = [&](int x, int y, const std::uint8_t (&rgb)[3]) {
    // Snapshot rows run from the top while y counts from the bottom. The pixel x = 0, y = 0 is in
    // row 119 and starts at byte 119 * 160 * 3 = 57120.
    const std::size_t i = (static_cast<std::size_t>(kViewHeight - 1 - y) * kViewWidth + x) * 3;
    for (int c = 0; c < 3; ++c) {
      // Each channel may be off by up to 3, which leaves room for rounding of the colours.
      if (std::abs(int(pixels[i + c]) - int(rgb[c])) > 3) return false;
    }
    return true;
  };
  int pictureMisses = 0;
  int backgroundMisses = 0;
  for (int y = 0; y < kViewHeight; ++y) {
    for (int x = 0; x < kViewWidth; ++x) {
      const bool inPicture = x < kPictureSide && y < kPictureSide;
      // The conditional picks which counter to raise. 64 pixels are checked against the picture
      // and the other 19136 against the background, and counting them gives one result per area
      // instead of a failure per pixel.
      if (!shows(x, y, inPicture ? kPicture : kBackground)) ++(inPicture ? pictureMisses : backgroundMisses);
    }
  }
  EXPECT_EQ(pictureMisses, 0) << "the 8 x 8 lower-left corner shows the picture";
  EXPECT_EQ(backgroundMisses, 0) << "everywhere else shows the background";
}

}  // namespace
}  // namespace kestrane::test
