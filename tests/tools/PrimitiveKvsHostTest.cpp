// Primitive shapes end to end: a stream with a sphere and a capped cylinder
// on mesh nodes, played by kvs-host; the snapshot shows both where their
// centres project, and the page reads the sphere's counts and changes its
// slices through the setter's limits.
#include "scene/Camera.h"
#include "scene/CylinderShape.h"
#include "scene/GroupComponent.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/SettingsGroup.h"
#include "scene/SphereShape.h"
#include "scene/Transform.h"
#include "tests/support/KvsHostProcess.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "core/ClassCode.h"

#include <gtest/gtest.h>

#include <png.h>

#include <string>
#include <vector>

namespace kestrane {
namespace {

using test::CommandOutcome;
using test::Lines;
using test::runCommand;
using test::scratchFolder;
using test::writeScratchFile;

// Saves a world with a red sphere and a green cylinder as a stream, then checks how kvs-host draws
// it and answers property lines about it. PrimitiveWorld::build creates the scene and asks its own
// camera where the two centres fall, so the expected pixels come from the projection instead of
// being written by hand. The suite's setup does this once and leaves the stream's path and the two
// pixels in statics for both tests. Pixel lookups assume a picture of exactly this size, which the
// snapshot command requests and readPng enforces.
constexpr int kWidth = 160;
constexpr int kHeight = 120;

// build() has to run first: it sets mSource, under which the helpers register objects, and mRoot,
// to which visual() appends nodes.
class PrimitiveWorld {
 public:
  PrimitiveWorld() : mUniverse(false, false) { (void)mUniverse.Initialize(); }
  // Covers a failed build as well, since the assertion in the suite's setup returns early and the
  // local world is still destroyed.
  ~PrimitiveWorld() { mUniverse.Teardown(); }

  // A null name is passed for the root's transform. The caller's static_cast is unchecked, so a
  // wrong class code would give a pointer of the wrong type.
  ObjectBase* attribute(ClassCode code, const char* name) {
    ObjectBase* object = mUniverse.CreateAttribute(code);
    object->SetName(name);
    mUniverse.AddAttributeAt(object, mSource);
    return object;
  }
  ObjectBase* resource(ClassCode code, const char* name) {
    ObjectBase* object = mUniverse.CreateResource(code);
    object->SetName(name);
    mUniverse.AddResourceAt(object, mSource);
    return object;
  }
  Transform* place(const char* name, float x, float y, float z) {
    auto* transform = static_cast<Transform*>(attribute(kClassTransform, name));
    transform->SetPositionXyz(x, y, z);
    return transform;
  }
  // Registration and parenting are separate steps: AddVisualAt files the node under the source,
  // AppendChild puts it below the root.
  SpatialNode* visual(ClassCode code, const char* name, Transform* transform) {
    auto* node = static_cast<SpatialNode*>(mUniverse.CreateVisual(code));
    node->SetName(name);
    node->SetTransform(transform);
    mUniverse.AddVisualAt(node, mSource);
    mRoot->AppendChild(node, nullptr);
    return node;
  }
  // Node, transform and material share the name, and the script lines find the node by it. Full
  // emission stands in for the light this world does not have, so the colour limits in the
  // snapshot test can be tight.
  void meshNode(const char* name, VertexGeometry* geometry, float x, const RgbaColor& colour) {
    auto* material = static_cast<Material*>(attribute(kClassMaterial, name));
    (void)material->SetMainColor(colour);
    (void)material->SetEmissiveFraction(1.0f);
    auto* mesh = static_cast<MeshNode*>(visual(kClassMeshNode, name, place(name, x, 0.0f, 0.0f)));
    mesh->SetGeometry(geometry);
    mesh->SetMaterial(material, false);
  }

  // The pixels (rows from the top) of the two centres.
  bool build(std::pair<int, int>* ball, std::pair<int, int>* can) {
    mRoot = static_cast<SettingsGroup*>(mUniverse.CreateVisual(kClassSettingsGroup));
    // The returned index goes into each later Add call, so the root comes first; a negative index
    // ends the build.
    mSource = mUniverse.registry()->AddRoot(mRoot);
    if (mSource < 0) return false;
    mRoot->SetTransform(place(nullptr, 0.0f, 0.0f, 0.0f));
    mRoot->attachComponent(static_cast<GroupComponent*>(resource(kClassGroupComponent, nullptr)));
    // The eye sits 9 units along z from the plane that holds both centres.
    auto* camera = static_cast<Camera*>(visual(kClassCamera, "Eye", place("Eye", 0.0f, 0.0f, 9.0f)));
    camera->SetBackgroundColor(0.0f, 0.0f, 0.0f);
    camera->SetRenderMode(0);

    auto* sphere = static_cast<SphereShape*>(resource(kClassSphereShape, "BallShape"));
    // Around x -2 this radius spans -3.2 to -0.8, which leaves the centre of the picture to the
    // background.
    sphere->setRadius(1.2f);
    auto* cylinder = static_cast<CylinderShape*>(resource(kClassCylinderShape, "CanShape"));
    cylinder->setHeight(2.0f);
    // Both ends are closed; the radius is not set here and keeps its default.
    cylinder->setTopCap(true);
    cylinder->setBottomCap(true);
    meshNode("Ball", sphere, -2.0f, {1.0f, 0.0f, 0.0f, 1.0f});
    meshNode("Can", cylinder, 2.0f, {0.0f, 1.0f, 0.0f, 1.0f});

    const PixelRect viewport{0, 0, kWidth, kHeight};
    auto project = [&](float x, std::pair<int, int>* out) {
      Vector3 pixel;
      // On failure the output pair is left untouched, and the false result makes build() fail.
      if (!camera->WorldToPixel({x, 0.0f, 0.0f}, viewport, &pixel)) return false;
      *out = {static_cast<int>(pixel.x), kHeight - 1 - static_cast<int>(pixel.y)};
      // The pair now holds the column and the row from the top. The flip is needed because the
      // camera counts rows upwards: a pixel.y of 59.5 is cut to 59 and gives row 120 - 1 - 59 =
      // 60.
      return true;
    };
    // If the ball cannot be projected, the can is not tried, so both pairs are valid only when
    // this returns true.
    return project(-2.0f, ball) && project(2.0f, can);
  }

  // The reference is valid only as long as this object lives.
  Universe& universe() { return mUniverse; }

 private:
  Universe mUniverse;
  SettingsGroup* mRoot = nullptr;
  int mSource = -1;
};

std::vector<std::uint8_t> readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  // Returning empty for another size protects the index arithmetic in brightestNear, which uses
  // the constants and not the file's own dimensions.
  if (image.width != kWidth || image.height != kHeight) return {};
  return pixels;
}

// The brightest value of the channel within one pixel of (x, y).
int brightestNear(const std::vector<std::uint8_t>& pixels, int x, int y, int channel) {
  int best = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int px = x + dx;
      const int py = y + dy;
      // Clips the three by three square at the picture's border, so a centre near the edge is
      // still looked up within the buffer.
      if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue;
      // At x 80, y 60 and channel 1 the index is (60 * 160 + 80) * 3 + 1 = 29041.
      best = std::max<int>(best, pixels[static_cast<std::size_t>(py * kWidth + px) * 3 + static_cast<std::size_t>(channel)]);
    }
  }
  return best;
}

class PrimitiveThroughKvsHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PrimitiveWorld world;
    // The pixels must come from the same world that is packed next, or they would not describe the
    // stream.
    ASSERT_TRUE(world.build(&sBall, &sCan));
    sStream = writeScratchFile("primitives.kvs", test::packedStreamOf(world.universe()));
  }

  static std::string sStream;
  static std::pair<int, int> sBall;
  static std::pair<int, int> sCan;
};

// Static data members declared in the class without inline need these definitions outside it.
std::string PrimitiveThroughKvsHostTest::sStream;
std::pair<int, int> PrimitiveThroughKvsHostTest::sBall;
std::pair<int, int> PrimitiveThroughKvsHostTest::sCan;

TEST_F(PrimitiveThroughKvsHostTest, TheSnapshotShowsTheSphereAndTheCylinder) {
  const std::string png = scratchFolder() + "/primitives.png";
  const CommandOutcome result = runCommand(std::string(KVS_HOST_PATH) +
                                           " --virtual-time --size 160x120 --frames 3 --snapshot " + png + " " + sStream);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "loaded\n");
  const std::vector<std::uint8_t> pixels = readPng(png);
  ASSERT_FALSE(pixels.empty());
  EXPECT_GT(brightestNear(pixels, sBall.first, sBall.second, 0), 100);
  // As the helper returns a maximum, this holds only if the whole neighbourhood is low in green,
  // so the shape has its own colour and not a mix.
  EXPECT_LT(brightestNear(pixels, sBall.first, sBall.second, 1), 60);
  EXPECT_GT(brightestNear(pixels, sCan.first, sCan.second, 1), 100);
  EXPECT_LT(brightestNear(pixels, sCan.first, sCan.second, 0), 60);
  // Between them the background stays.
  EXPECT_LT(brightestNear(pixels, kWidth / 2, kHeight / 2, 0), 30);
  // Red and green are both tested because either shape could spill into the middle.
  EXPECT_LT(brightestNear(pixels, kWidth / 2, kHeight / 2, 1), 30);
}

TEST_F(PrimitiveThroughKvsHostTest, ThePageReadsCountsAndSetsSlicesThroughTheLimits) {
  // The counts are read before and after the set line, so the replies show whether they follow the
  // new slice value.
  const Lines lines = test::runKvsHostScript(
      KVS_HOST_PATH, sStream,
      {"get Ball.Geometry_ZPID_10305014", "get Ball.Geometry_ZPID_10305015", "set Ball.Geometry_ZPID_10310001 1",
       "get Ball.Geometry_ZPID_10310001", "get Ball.Geometry_ZPID_10305014", "get Ball.Geometry_ZPID_10305015",
       "get Can.Geometry_ZPID_10305014"});
  // The requested 1 reads back as 2, the lower limit. Both counts of the ball then fall by the
  // same factor of six, 24 to 4 and 120 to 20, so they are worked out from the limited value.
  EXPECT_EQ(test::linesStartingWith(lines, "result "),
            (Lines{"result Ball.Geometry_ZPID_10305014 = 24", "result Ball.Geometry_ZPID_10305015 = 120",
                   "result Ball.Geometry_ZPID_10310001 = 2", "result Ball.Geometry_ZPID_10305014 = 4",
                   "result Ball.Geometry_ZPID_10305015 = 20", "result Can.Geometry_ZPID_10305014 = 20"}));
}

}  // namespace
}  // namespace kestrane
