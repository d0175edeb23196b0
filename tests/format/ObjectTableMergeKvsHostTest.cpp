// Merge downloads end to end: kvs-host plays the demo world, the page asks
// for a second stream in Merge or MergeAndConnect mode, and property paths
// then reach the merged objects.
#include "tests/format/TestWorld.h"
#include "format/StreamExporter.h"
#include "scene/BoxShape.h"
#include "scene/MeshNode.h"
#include "scene/ShapeGroup.h"
#include "scene/Transform.h"
#include "tools/DemoWorld.h"
#include "world/UniverseRegistry.h"
#include "core/BinaryStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

using Lines = std::vector<std::string>;

std::string folder() {
  static const std::string sFolder = [] {
    char pattern[] = "/tmp/kvsmerge-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return sFolder;
}

std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string path = folder() + "/" + name;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A packed stream of one section whose root holds box meshes with the
// names and heights given.
std::vector<std::uint8_t> partStream(const std::vector<std::pair<const char*, float>>& boxes) {
  TestWorld world;
  SettingsGroup* root = world.AddSection();
  ObjectBase* shape = world.AddResource(kClassBoxShape, "PartShape", 0);
  for (const auto& [name, height] : boxes) {
    auto* place = static_cast<Transform*>(world.AddAttribute(kClassTransform, name, 0));
    place->SetPositionXyz(0.0f, height, 0.0f);
    auto* mesh = static_cast<MeshNode*>(world.AddVisual(kClassMeshNode, name, 0, place));
    mesh->SetGeometry(static_cast<VertexGeometry*>(shape));
    root->AppendChild(mesh, nullptr);
  }
  StreamExporter exporter(&world.universe);
  BinaryStreamWriter unpacked;
  if (exporter.WriteFile(unpacked, true, 0, 0) != kOk) return {};
  const std::vector<std::uint8_t> bytes = unpacked.takeBytes();
  MemoryStreamReader reader(bytes.data(), bytes.size());
  BinaryStreamWriter packed;
  const ResultCode result = exporter.PackFile(reader, packed, true);
  exporter.forgetUniverse();
  return result == kOk ? packed.takeBytes() : std::vector<std::uint8_t>();
}

// kvs-host's output lines after "loaded" for the script.
Lines runScript(const std::string& stream, const Lines& script) {
  std::string text;
  for (const std::string& line : script) text += line + "\n";
  const std::string scriptPath = folder() + "/script.txt";
  std::ofstream(scriptPath) << text;
  const std::string command = std::string(KVS_HOST_PATH) + " --virtual-time --size 160x120 " +
                              "--frames 2 --script " + scriptPath + " " + stream + " 2>/dev/null";
  Lines lines;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  std::string output;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);
  std::istringstream in(output);
  bool loaded = false;
  for (std::string line; std::getline(in, line);) {
    if (loaded) lines.push_back(line);
    loaded = loaded || line == "loaded";
  }
  return lines;
}

class MergeThroughKvsHostTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sDemo = writeFile("demo.kvs", WriteDemoStream());
    writeFile("part.kvs", partStream({{"Wheel", 1.0f}, {"RedBox", 5.0f}}));
  }

  static std::string sDemo;
};

std::string MergeThroughKvsHostTest::sDemo;

TEST_F(MergeThroughKvsHostTest, AMergedStreamJoinsTheWorld) {
  const Lines lines = runScript(
      sDemo, {"set ZDownload_SuccessCallback done()", "set ZDownload_ErrorCallback failed()",
              "set ZDownloadKVS_URL part.kvs", "set ZDownloadKVS_Mode Merge",
              "set ZDownloadKVS_Start go", "frames 20", "get Wheel.Position",
              "get RedBox.Position", "get RedBox[1].Position", "get GreenBox.Visible"});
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
