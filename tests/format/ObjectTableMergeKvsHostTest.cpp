// Merge downloads end to end: kvs-host plays the demo world, the page asks
// for a second stream in Merge or MergeAndConnect mode, and property paths
// then reach the merged objects.
#include "tests/format/TestWorld.h"
#include "tests/support/KvsHostProcess.h"
#include "scene/BoxShape.h"
#include "scene/MeshNode.h"
#include "scene/ShapeGroup.h"
#include "scene/Transform.h"
#include "tools/DemoWorld.h"
#include "world/UniverseRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// A packed stream of one section whose root holds box meshes with the
// names and heights given.
std::vector<std::uint8_t> partStream(const std::vector<std::pair<const char*, float>>& boxes) {
  TestWorld world;
  SettingsGroup* root = world.AddSection();
  // One box shape serves all the meshes, so the part brings a single geometry however many names
  // are given.
  ObjectBase* shape = world.AddResource(kClassBoxShape, "PartShape", 0);
  for (const auto& [name, height] : boxes) {
    auto* place = static_cast<Transform*>(world.AddAttribute(kClassTransform, name, 0));
    place->SetPositionXyz(0.0f, height, 0.0f);
    auto* mesh = static_cast<MeshNode*>(world.AddVisual(kClassMeshNode, name, 0, place));
    mesh->SetGeometry(static_cast<VertexGeometry*>(shape));
    root->AppendChild(mesh, nullptr);
  }
  return packedStreamOf(world.universe);
}

Lines runScript(const std::string& stream, const Lines& script) {
  return runKvsHostScript(KVS_HOST_PATH, stream, script);
}

// Both streams are written once for the whole suite. Only the demo's path is kept, because the
// host gets it as the stream to play; the scripts name the part by its bare file name.
class MergeThroughKvsHostTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sDemo = writeScratchFile("demo.kvs", WriteDemoStream());
    writeScratchFile("part.kvs", partStream({{"Wheel", 1.0f}, {"RedBox", 5.0f}}));
  }

  static std::string sDemo;
};

std::string MergeThroughKvsHostTest::sDemo;

TEST_F(MergeThroughKvsHostTest, AMergedStreamJoinsTheWorld) {
  // The callbacks, the address and the mode are set before Start, which begins the download with
  // them. The 20 frames give the download time to finish before the first get; without them the
  // paths could be asked for too early.
  const Lines lines = runScript(
      sDemo, {"set ZDownload_SuccessCallback done()", "set ZDownload_ErrorCallback failed()",
              "set ZDownloadKVS_URL part.kvs", "set ZDownloadKVS_Mode Merge",
              "set ZDownloadKVS_Start go", "frames 20", "get Wheel.Position",
              "get RedBox.Position", "get RedBox[1].Position", "get GreenBox.Visible"});
  // Both boxes keep the name RedBox. The plain name finds the world's own at x = -2.50, and the
  // index 1 finds the merged one at its stored height of 5.00.
  EXPECT_EQ(lines, (Lines{"set ZDownload_SuccessCallback -> done()",
                          "set ZDownload_ErrorCallback -> failed()",
                          "set ZDownloadKVS_URL -> part.kvs", "set ZDownloadKVS_Mode -> Merge",
                          "set ZDownloadKVS_Start -> go", "eval: done()",
                          "result Wheel.Position = 0.00 1.00 0.00",
                          "result RedBox.Position = -2.50 0.00 0.00",
                          "result RedBox[1].Position = 0.00 5.00 0.00",
                          "result GreenBox.Visible = Yes"}));
}

TEST_F(MergeThroughKvsHostTest, MergeAndConnectPlacesNamesakesAndRenamesThem) {
  const Lines lines = runScript(
      sDemo, {"set ZDownload_SuccessCallback done()", "set ZDownload_ErrorCallback failed()",
              "set ZDownloadKVS_URL part.kvs", "set ZDownloadKVS_Mode MergeAndConnect",
              "set ZDownloadKVS_Start go", "frames 20", "get _RedBox.Position",
              "get RedBox.Position", "get RedBox[1].Position", "get Wheel.Position"});
  // The merged RedBox is now _RedBox and stands at the world's -2.50 instead of its own height of
  // 5.00. With only one RedBox left the index 1 fails, and that error line is the expected answer.
  // Wheel has no namesake, so it keeps its name and its height of 1.00.
  EXPECT_EQ(lines, (Lines{"set ZDownload_SuccessCallback -> done()",
                          "set ZDownload_ErrorCallback -> failed()",
                          "set ZDownloadKVS_URL -> part.kvs",
                          "set ZDownloadKVS_Mode -> MergeAndConnect",
                          "set ZDownloadKVS_Start -> go", "eval: done()",
                          "result _RedBox.Position = -2.50 0.00 0.00",
                          "result RedBox.Position = -2.50 0.00 0.00",
                          "error: GetWebParam RedBox[1].Position failed",
                          "result Wheel.Position = 0.00 1.00 0.00"}));
}

}  // namespace
}  // namespace kestrane::test
