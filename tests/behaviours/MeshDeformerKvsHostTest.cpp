// The mesh deformers end to end: a world written with the player's writer
// holding a grid under a sine-wave modifier; kvs-host loads it (the factory
// makes the modifier, its links find the mesh node) and plays frames with
// the modifier running, and the mesh is still there for the page.
#include "tests/format/TestWorld.h"
#include "tests/support/KvsHostProcess.h"
#include "behaviours/SineWaveModifier.h"
#include "scene/GridShape.h"
#include "scene/MeshNode.h"
#include "scene/SettingsGroup.h"
#include "scene/Transform.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane::test {
namespace {

TEST(MeshDeformerKvsHostTest, AWorldWithASineWaveModifierLoadsAndPlays) {
  std::vector<std::uint8_t> stream;
  {
    TestWorld world;
    SettingsGroup* root = world.AddSection();
    const int source = root->tableIndex();
    world.universe.registry()->setCurrentIndex(source);
    auto* grid = static_cast<GridShape*>(world.AddResource(kClassGridShape, "Grid", source));
    auto* place = world.AddAttribute(kClassTransform, "Place", source);
    auto* mesh = static_cast<MeshNode*>(world.AddVisual(kClassMeshNode, "Plane", source, place));
    mesh->SetGeometry(grid);
    root->AppendChild(mesh, nullptr);
    auto* sine = static_cast<SineWaveModifier*>(world.AddNode(kClassSineWaveModifier, "Sine", source, true));
    ASSERT_NE(sine, nullptr);
    sine->SetTarget(mesh);
    sine->SetAmplitude(0.75f);
    sine->SetWavelength(2.5f);
    stream = packedStreamOf(world.universe);
  }
  ASSERT_FALSE(stream.empty());
  const std::string path = writeScratchFile("sine.kvs", stream);
  int status = -1;
  const Lines lines =
      runKvsHostScript(KVS_HOST_PATH, path, {"frames 10", "get Plane.Geometry_ZPID_10300001"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(linesStartingWith(lines, "error"), Lines{}) << testing::PrintToString(lines);
  EXPECT_EQ(linesStartingWith(lines, "result"), (Lines{"result Plane.Geometry_ZPID_10300001 = 121"}))
      << testing::PrintToString(lines);
}

}  // namespace
}  // namespace kestrane::test
