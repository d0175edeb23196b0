// A streamed text shape and particle system end to end through kvs-host
// with virtual time: page commands reach both through their mesh nodes.
#include "scene/MeshNode.h"
#include "scene/ParticleSystem.h"
#include "scene/TextShape.h"
#include "scene/Transform.h"
#include "tests/format/TestWorld.h"
#include "tests/support/KvsHostProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// Builds the scene in memory and packs it into stream bytes. The script reaches the text and the
// particles by their node names, Title and Sparks, not by the resource names TitleText and
// SparksSystem.
std::vector<std::uint8_t> textAndParticlesStream() {
  TestWorld world;
  SettingsGroup* root = world.AddSection();
  auto* text = static_cast<TextShape*>(world.AddResource(kClassTextShape, "TitleText", 0));
  (void)text->SetText("AB");
  text->SetExtruded(true);
  auto* place = static_cast<Transform*>(world.AddAttribute(kClassTransform, "Title", 0));
  auto* title = static_cast<MeshNode*>(world.AddVisual(kClassMeshNode, "Title", 0, place));
  title->SetGeometry(text);
  root->AppendChild(title, nullptr);
  ObjectBase* sparks = world.AddResource(kClassParticleSystem, "SparksSystem", 0);
  auto* emitter = static_cast<Transform*>(world.AddAttribute(kClassTransform, "Sparks", 0));
  auto* node = static_cast<MeshNode*>(world.AddVisual(kClassMeshNode, "Sparks", 0, emitter));
  // The downcast is unchecked, so the class id passed to AddResource must belong to a type derived
  // from VertexGeometry.
  node->SetGeometry(static_cast<VertexGeometry*>(sparks));
  root->AppendChild(node, nullptr);
  return packedStreamOf(world.universe);
}

// The number after " = " of a result line.
double valueIn(const std::string& line) {
  // Returns -1 when the separator is missing, which fails each numeric check below. For "x = 1000"
  // the parse starts three characters past the match, at the 1.
  const std::size_t at = line.find(" = ");
  return at == std::string::npos ? -1.0 : std::strtod(line.c_str() + at + 3, nullptr);
}

TEST(TextAndParticlesKvsHostTest, PageCommandsReachTextAndParticles) {
  const std::string stream = writeScratchFile("text_particles.kvs", textAndParticlesStream());
  const Lines lines = runKvsHostScript(KVS_HOST_PATH, stream,
                                       {"frames 1", "get Title.Geometry_ZPID_10305013",
                                        "get Title.Geometry_ZPID_10313005",
                                        "set Sparks.Geometry_ZPID_40301000 2000",
                                        "get Sparks.Geometry_ZPID_40301000",
                                        "set Title.Geometry_ZPID_10313012 1",
                                        "get Title.Geometry_ZPID_10313008"});
  // Seven commands give six lines: frames adds none, while each set takes one, so the gets sit at
  // 0, 1, 3 and 5.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_GT(valueIn(lines[0]), 0.0) << "the extruded AB has its mesh: " << lines[0];
  EXPECT_NE(lines[1].find("= Yes"), std::string::npos) << lines[1];
  // 2000 was asked for and 1000 comes back, so the request is capped.
  EXPECT_NEAR(valueIn(lines[3]), 1000.0, 1e-3) << lines[3];
  // The script never writes this property; it changes because 10313012 was set to 1.
  EXPECT_NEAR(valueIn(lines[5]), 0.99, 1e-4) << lines[5];
}

}  // namespace
}  // namespace kestrane::test
