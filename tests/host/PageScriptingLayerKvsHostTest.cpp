// The page commands end to end: kvs-host plays a stream written with the
// player's writer (the demo world, and the page test world with its
// published parameters) and runs page-script lines through the element's
// scriptable object.
#include "core/BinaryStream.h"
#include "format/StreamExporter.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/ShapeGroup.h"
#include "scene/Transform.h"
#include "tests/host/PageScriptingLayerTestSupport.h"
#include "tools/DemoWorld.h"
#include "world/UniverseRegistry.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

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
    char pattern[] = "/tmp/kvspage-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return sFolder;
}

std::string writeFile(const std::string& name, const std::string& bytes) {
  const std::string path = folder() + "/" + name;
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string asText(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The page world with a camera and published parameters "Speed" (the two
// lamps' intensities) and "Open" (the first door), as a packed stream.
std::string pageWorldStream() {
  PageWorld world;
  auto* camera = static_cast<SpatialNode*>(world.universe.CreateVisual(kClassCamera));
  auto* place = static_cast<Transform*>(world.universe.CreateAttribute(kClassTransform));
  place->SetPosition(Vector3{0.0f, 0.0f, 9.0f});
  world.universe.AddAttributeAt(place, 0);
  camera->SetName("Eye");
  camera->SetTransform(place);
  world.universe.AddVisualAt(camera, 0);
  world.root->AppendChild(camera, nullptr);
  world.publish("Speed", world.lamp, kPropertyLightIntensity);
  world.publish("Speed", world.inner, kPropertyLightIntensity);
  world.publish("Open", world.door, kPropertyVisible);

  StreamExporter exporter(&world.universe);
  BinaryStreamWriter unpacked;
  if (exporter.WriteFile(unpacked, true, 0, 0) != kOk) return {};
  const std::vector<std::uint8_t> bytes = unpacked.takeBytes();
  MemoryStreamReader reader(bytes.data(), bytes.size());
  BinaryStreamWriter packed;
  const ResultCode result = exporter.PackFile(reader, packed, true);
  exporter.forgetUniverse();
  return result == kOk ? asText(packed.takeBytes()) : std::string();
}

// kvs-host's output lines after "loaded" for the script.
Lines runScript(const std::string& stream, const Lines& script, int* outStatus = nullptr) {
  std::string text;
  for (const std::string& line : script) text += line + "\n";
  const std::string scriptPath = writeFile("script.txt", text);
  const std::string command = std::string(KVS_HOST_PATH) + " --virtual-time --size 160x120 " +
                              "--frames 2 --script " + scriptPath + " " + stream + " 2>/dev/null";
  Lines lines;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  std::string output;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  const int status = pclose(pipe);
  if (outStatus != nullptr) *outStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream in(output);
  bool loaded = false;
  for (std::string line; std::getline(in, line);) {
    if (loaded) lines.push_back(line);
    loaded = loaded || line == "loaded";
  }
  return lines;
}

// Only the lines that start with the prefix.
Lines only(const Lines& lines, const std::string& prefix) {
  Lines out;
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

class PageThroughKvsHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sPageWorld = writeFile("page.kvs", pageWorldStream());
    const std::string demo = asText(WriteDemoStream());
    sDemo = writeFile("demo.kvs", demo);
    for (const char* name : {"low.kvs", "normal.kvs", "high.kvs"}) writeFile(name, demo);
  }

  static std::string sPageWorld;
  static std::string sDemo;
};

std::string PageThroughKvsHostTest::sPageWorld;
std::string PageThroughKvsHostTest::sDemo;

TEST_F(PageThroughKvsHostTest, PropertyPathsAndPublishedParameters) {
  int status = -1;
  const Lines lines = runScript(sPageWorld,
                                {"get Door.Visible", "get Door[1].Visible", "get Door[5].Visible",
                                 "get ZLastError", "get ZLastError", "get Lamp.Orientation",
                                 "get Lamp.Position", "get Group.Inner.Visible",
                                 "set Speed[-1] 2", "get Speed", "get Speed[1]",
                                 "get ZWPG[7].Speed", "get ZLastError", "get ZWPG.length",
                                 "set Nowhere.Visible Yes", "get ZLastError"},
                                &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(lines, (Lines{"result Door.Visible = Yes", "result Door[1].Visible = No",
                          "error: GetWebParam Door[5].Visible failed",
                          "result ZLastError = -12345", "result ZLastError = 7",
                          "result Lamp.Orientation = 30.00 0.00 90.00",
                          "result Lamp.Position = 1.00 2.00 3.00",
                          "result Group.Inner.Visible = Yes", "set Speed[-1] -> 2",
                          "result Speed = 2.00", "result Speed[1] = 2.00",
                          "error: GetWebParam ZWPG[7].Speed failed",
                          "result ZLastError = -12345", "result ZWPG.length = 0",
                          "error: SetWebParam Nowhere.Visible failed",
                          "result ZLastError = -12345"}));
}

TEST_F(PageThroughKvsHostTest, ErrorReportOffAnswersZeroForAReadOnlyProperty) {
  const Lines lines =
      runScript(sPageWorld, {"set ZFunction StopErrorReport", "set Door.ZPID_30000007 1 1 1",
                             "get ZLastError", "set ZFunction StartErrorReport",
                             "set Door.ZPID_30000007 1 1 1", "get ZLastError"});
  EXPECT_EQ(lines, (Lines{"set ZFunction -> StopErrorReport", "set Door.ZPID_30000007 -> 1 1 1",
                          "result ZLastError = -5", "set ZFunction -> StartErrorReport",
                          "error: SetWebParam Door.ZPID_30000007 failed",
                          "result ZLastError = -5"}));
}

TEST_F(PageThroughKvsHostTest, UniverseUrlIsReadAndWritten) {
  const Lines lines = runScript(sPageWorld, {"url", "url " + sDemo, "frames 10", "url",
                                             "get RedBox.Visible", "get Door.Visible"});
  // The new stream replaces the world.
  EXPECT_EQ(lines, (Lines{"result UniverseURL = file://" + sPageWorld,
                          "set UniverseURL -> " + sDemo, "result UniverseURL = " + sDemo,
                          "result RedBox.Visible = Yes",
                          "error: GetWebParam Door.Visible failed"}));
}

// One stream at a time: the host refuses the others with -8 while one
// loads, and the queue starts them on later frames by priority.
TEST_F(PageThroughKvsHostTest, QueuedStreamsLoadByPriorityWithTheirCallbacks) {
  const Lines lines = runScript(
      sDemo, {"set ZDownload_ErrorCallback failed()", "set ZDownload_EmptyBufferCallback empty()",
              "set ZDownloadKVS_Mode Replace", "set ZDownload_Priority Low",
              "set ZDownload_SuccessCallback done('low')", "set ZDownloadKVS_URL low.kvs",
              "set ZDownloadKVS_Start go", "set ZDownload_Priority High",
              "set ZDownload_SuccessCallback done('high')", "set ZDownloadKVS_URL high.kvs",
              "set ZDownloadKVS_Start go", "set ZDownload_Priority Normal",
              "set ZDownload_SuccessCallback done('normal')", "set ZDownloadKVS_URL normal.kvs",
              "set ZDownloadKVS_Start go", "get ZGetDownloadRequests", "frames 30",
              "get ZGetDownloadRequests", "get ZIsDownloadInProgress"});
  EXPECT_EQ(only(lines, "eval: "),
            (Lines{"eval: done('high')", "eval: done('normal')", "eval: done('low')",
                   "eval: empty()"}));
  EXPECT_EQ(only(lines, "result "),
            (Lines{"result ZGetDownloadRequests = "
                   "[StartedRequests][NonStartedRequests]low.kvs;normal.kvs;high.kvs;",
                   "result ZGetDownloadRequests = [StartedRequests][NonStartedRequests]",
                   "result ZIsDownloadInProgress = No"}));
}

// Merged streams join the running world: each request ends with the
// success callback and what was there stays.
TEST_F(PageThroughKvsHostTest, MergeRequestsJoinTheRunningWorld) {
  const Lines lines = runScript(
      sDemo, {"set ZDownload_SuccessCallback done()", "set ZDownload_ErrorCallback failed()",
              "set ZDownloadKVS_URL normal.kvs", "set ZDownloadKVS_Mode Merge",
              "set ZDownloadKVS_Start go", "set ZDownloadKVS_Mode MergeAndConnect",
              "set ZDownloadKVS_Start go", "frames 20", "get RedBox.Visible"});
  EXPECT_EQ(only(lines, "eval: "), (Lines{"eval: done()", "eval: done()"}));
  EXPECT_EQ(only(lines, "result "), (Lines{"result RedBox.Visible = Yes"}));
}

TEST_F(PageThroughKvsHostTest, BufferingModeHoldsTheQueue) {
  const Lines lines = runScript(
      sDemo, {"set ZDownload_SuccessCallback done()", "set ZDownload_EnableBufferingMode on",
              "set ZDownloadKVS_URL normal.kvs", "set ZDownloadKVS_Mode Replace",
              "set ZDownloadKVS_Start go", "frames 10", "get ZIsDownloadInProgress",
              "set ZDownload_DisableBufferingMode on", "frames 20", "get ZIsDownloadInProgress"});
  EXPECT_EQ(only(lines, "result "), (Lines{"result ZIsDownloadInProgress = Yes",
                                           "result ZIsDownloadInProgress = No"}));
  EXPECT_EQ(only(lines, "eval: "), (Lines{"eval: done()"}));
}

}  // namespace
}  // namespace kestrane::test
