// Paths end to end: a stream with a curve and an arc on mesh nodes, played
// by kvs-host; the snapshot shows both line strips where the camera
// projects their samples, and the page reads and writes their parameters.
#include "scene/Camera.h"
#include "scene/GroupComponent.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/PathCurve.h"
#include "scene/SettingsGroup.h"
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

// Builds a world with two paths in memory, saves it as a stream and checks what kvs-host draws and
// answers for it. PathWorld::build also projects samples of both paths through the same camera
// that goes into the stream, which gives the expected pixels. The suite's setup runs this once and
// keeps the pixels and the stream's file path in statics that both tests read. One test looks for
// the path colours around those pixels in a snapshot, the other sends property lines and compares
// the replies. The size here must agree with the --size option of the snapshot command.
constexpr int kWidth = 160;
constexpr int kHeight = 120;

// Where each path's samples land in the picture, in rows from the top.
struct Projected {
  // Pairs hold x, then y. Samples the camera cannot project are left out, so the list can be
  // shorter than the number of samples taken.
  std::vector<std::pair<int, int>> curve;
  std::vector<std::pair<int, int>> ring;
};

// Holds the universe and the helpers that fill it. The helpers register objects under mSource, and
// visual() also needs mRoot, so they work only once build() has set both.
class PathWorld {
 public:
  PathWorld() : mUniverse(false, false) { (void)mUniverse.Initialize(); }
  // Runs on the early return of a failed assertion in the suite's setup too, so the universe is
  // torn down either way.
  ~PathWorld() { mUniverse.Teardown(); }

  // The name may be null, as it is for the root's transform. Callers cast the result without a
  // check, so the class code must match the type they cast to.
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
  // The node is both registered with the universe and appended under the root.
  SpatialNode* visual(ClassCode code, const char* name, Transform* transform) {
    auto* node = static_cast<SpatialNode*>(mUniverse.CreateVisual(code));
    node->SetName(name);
    node->SetTransform(transform);
    mUniverse.AddVisualAt(node, mSource);
    mRoot->AppendChild(node, nullptr);
    return node;
  }
  // One name serves the material, the transform and the node; script lines such as "get Ring..."
  // address the node by it. The world has no light, hence the fully emissive material, and the
  // wide line leaves room for rounding in the projected pixels.
  MeshNode* pathNode(const char* name, VertexGeometry* geometry, float x, const RgbaColor& colour) {
    auto* material = static_cast<Material*>(attribute(kClassMaterial, name));
    (void)material->SetMainColor(colour);
    (void)material->SetEmissiveFraction(1.0f);
    (void)material->SetLineWidth(3.0f);
    auto* mesh = static_cast<MeshNode*>(visual(kClassMeshNode, name, place(name, x, 0.0f, 0.0f)));
    mesh->SetGeometry(geometry);
    mesh->SetMaterial(material, false);
    return mesh;
  }

  bool build(Projected* out) {
    mRoot = static_cast<SettingsGroup*>(mUniverse.CreateVisual(kClassSettingsGroup));
    // Comes before any helper call, because the helpers need the index returned here; a negative
    // one means the root was not added.
    mSource = mUniverse.registry()->AddRoot(mRoot);
    if (mSource < 0) return false;
    mRoot->SetTransform(place(nullptr, 0.0f, 0.0f, 0.0f));
    mRoot->attachComponent(static_cast<GroupComponent*>(resource(kClassGroupComponent, nullptr)));
    auto* camera = static_cast<Camera*>(visual(kClassCamera, "Eye", place("Eye", 0.0f, 0.0f, 9.0f)));
    camera->SetBackgroundColor(0.0f, 0.0f, 0.0f);
    camera->SetRenderMode(0);

    auto* curve = static_cast<PathCurve*>(resource(kClassPathCurve, "CurvePath"));
    for (const Vector3& p : {Vector3(-1.0f, -1.5f, 0.0f), Vector3(0.0f, 1.5f, 0.0f), Vector3(1.0f, -1.5f, 0.0f)}) {
      if (curve->AppendVertex(p, nullptr) != kOk) return false;
    }
    curve->SetSubdivisionLevel(3);
    auto* ring = static_cast<ArcPath*>(resource(kClassArcPath, "RingArc"));
    // The script test reads this 24 back from the loaded stream.
    ring->SetSegments(24);
    ring->SetRadius(1.5f);
    // The control points run from x -1 to 1, so here they span -3.5 to -1.5. The ring, with radius
    // 1.5 around 2.5, spans 1 to 4, which keeps the middle of the picture empty for the background
    // check.
    pathNode("Curve", curve, -2.5f, {1.0f, 0.0f, 0.0f, 1.0f});
    pathNode("Ring", ring, 2.5f, {0.0f, 1.0f, 0.0f, 1.0f});

    const PixelRect viewport{0, 0, kWidth, kHeight};
    auto project = [&](PathCurve* path, float x, std::vector<std::pair<int, int>>* pixels) {
      for (float t = 0.0f; t < 1.0f; t += 0.05f) {
        Vector3 p;
        path->GetPointAt(t, &p);
        Vector3 pixel;
        // Samples are in the path's own space, and adding x repeats the node's translation: (-1,
        // -1.5, 0) on the curve becomes (-3.5, -1.5, 0).
        if (!camera->WorldToPixel({p.x + x, p.y, p.z}, viewport, &pixel)) continue;
        // The camera counts rows from the bottom and the PNG from the top, hence the flip: a
        // pixel.y of 40.7 gives row 120 - 1 - 40 = 79.
        pixels->emplace_back(static_cast<int>(pixel.x), kHeight - 1 - static_cast<int>(pixel.y));
      }
    };
    project(curve, -2.5f, &out->curve);
    project(ring, 2.5f, &out->ring);
    // An empty list would let the snapshot test's loops pass without checking anything.
    return !out->curve.empty() && !out->ring.empty();
  }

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
  // Another size counts as unreadable, so later indexing with kWidth and kHeight stays inside the
  // buffer.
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
      // Neighbours beyond the border are skipped; if the whole square lies outside, the result is
      // 0.
      if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue;
      best = std::max<int>(best, pixels[static_cast<std::size_t>(py * kWidth + px) * 3 + static_cast<std::size_t>(channel)]);
    }
  }
  return best;
}

class PathThroughKvsHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PathWorld world;
    ASSERT_TRUE(world.build(&sProjected));
    // Has to happen while the local world is alive; afterwards just the file and the projected
    // pixels remain.
    sStream = writeScratchFile("paths.kvs", test::packedStreamOf(world.universe()));
  }

  static std::string sStream;
  static Projected sProjected;
};

std::string PathThroughKvsHostTest::sStream;
Projected PathThroughKvsHostTest::sProjected;

TEST_F(PathThroughKvsHostTest, TheSnapshotShowsBothStripsWhereTheirSamplesProject) {
  const std::string png = scratchFolder() + "/paths.png";
  const CommandOutcome result = runCommand(std::string(KVS_HOST_PATH) + " --virtual-time --size 160x120 --frames 3 --snapshot " +
                                           png + " " + sStream);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "loaded\n");
  const std::vector<std::uint8_t> pixels = readPng(png);
  ASSERT_FALSE(pixels.empty());
  for (const auto& [x, y] : sProjected.curve) {
    // The maximum makes the two checks differ in strength: one bright neighbour is enough for the
    // path's own channel, while in the other channel all nine must stay dark.
    EXPECT_GT(brightestNear(pixels, x, y, 0), 100) << "curve at " << x << ", " << y;
    EXPECT_LT(brightestNear(pixels, x, y, 1), 60) << "curve at " << x << ", " << y;
  }
  for (const auto& [x, y] : sProjected.ring) {
    EXPECT_GT(brightestNear(pixels, x, y, 1), 100) << "ring at " << x << ", " << y;
    EXPECT_LT(brightestNear(pixels, x, y, 0), 60) << "ring at " << x << ", " << y;
  }
  // The ring's centre and the space between the paths stay background.
  EXPECT_LT(brightestNear(pixels, kWidth * 13 / 16, kHeight / 2, 1), 30);
  EXPECT_LT(brightestNear(pixels, kWidth / 2, kHeight / 2, 0), 30);
}

TEST_F(PathThroughKvsHostTest, ThePageSetsThePathParametersThroughTheirClamps) {
  // The first get shows the stored value. Then 2 is raised to the lower limit 3, and 11 is cut to
  // the upper limit 10.
  const Lines lines = test::runKvsHostScript(
      KVS_HOST_PATH, sStream,
      {"get Ring.Geometry_ZPID_10303100", "set Ring.Geometry_ZPID_10303100 2", "get Ring.Geometry_ZPID_10303100",
       "set Curve.Geometry_ZPID_10303000 11", "get Curve.Geometry_ZPID_10303000",
       "get Ring.Geometry_ZPID_10303001"});
  // Filtering on the prefix keeps the replies to the set lines out of the comparison.
  EXPECT_EQ(test::linesStartingWith(lines, "result "),
            (Lines{"result Ring.Geometry_ZPID_10303100 = 24", "result Ring.Geometry_ZPID_10303100 = 3",
                   "result Curve.Geometry_ZPID_10303000 = 10", "result Ring.Geometry_ZPID_10303001 = Yes"}));
}

}  // namespace
}  // namespace kestrane
