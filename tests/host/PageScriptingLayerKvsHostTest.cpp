// The page commands end to end: kvs-host plays a stream written with the
// player's writer (the demo world, and the page test world with its
// published parameters) and runs page-script lines through the element's
// scriptable object.
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/ShapeGroup.h"
#include "scene/Transform.h"
#include "tests/host/PageScriptingLayerTestSupport.h"
#include "tests/support/KvsHostProcess.h"
#include "tools/DemoWorld.h"
#include "world/UniverseRegistry.h"

#include <gtest/gtest.h>


#include <sstream>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// The page world with a camera and published parameters "Speed" (the two
// lamps' intensities) and "Open" (the first door), as a packed stream.
std::vector<std::uint8_t> pageWorldStream() {
  // Page world plus a camera, so that the host has a view to play. The camera's transform is added
  // to the universe and given its position before the camera takes it, and the camera is added
  // before it goes under the root.
  PageWorld world;
  auto* camera = static_cast<SpatialNode*>(world.universe.CreateVisual(kClassCamera));
  auto* place = static_cast<Transform*>(world.universe.CreateAttribute(kClassTransform));
  place->SetPosition(Vector3{0.0f, 0.0f, 9.0f});
  world.universe.AddAttributeAt(place, 0);
  camera->SetName("Eye");
  camera->SetTransform(place);
  world.universe.AddVisualAt(camera, 0);
  world.root->AppendChild(camera, nullptr);
  // Two handles share the name "Speed", so a script addresses them by index: Speed[1] is the inner
  // lamp's, and Speed[-1] writes to both. "Open" has just one handle.
  world.publish("Speed", world.lamp, kPropertyLightIntensity);
  world.publish("Speed", world.inner, kPropertyLightIntensity);
  world.publish("Open", world.door, kPropertyVisible);

  return packedStreamOf(world.universe);
}

// Passes the host's path for every script run in this fixture. Tests that only compare output
// leave outStatus null.
Lines runScript(const std::string& stream, const Lines& script, int* outStatus = nullptr) {
  return runKvsHostScript(KVS_HOST_PATH, stream, script, outStatus);
}

// The streams are written once for the whole suite and the tests only read them. Each test starts
// its own script run, so a world changed by one script doesn't reach the next test.
class PageThroughKvsHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sPageWorld = writeScratchFile("page.kvs", pageWorldStream());
    const std::vector<std::uint8_t> demo = WriteDemoStream();
    sDemo = writeScratchFile("demo.kvs", demo);
    // The same demo world under three names. The returned paths are dropped because the scripts
    // ask for these streams by bare file name, and since the contents are equal only the callbacks
    // and the request list tell them apart.
    for (const char* name : {"low.kvs", "normal.kvs", "high.kvs"}) writeScratchFile(name, demo);
  }

  static std::string sPageWorld;
  static std::string sDemo;
};

std::string PageThroughKvsHostTest::sPageWorld;
std::string PageThroughKvsHostTest::sDemo;

// Each command here answers with one line, so the expected list matches the script entry by entry.
// Door[1] is a second object named Door, hidden where the first is visible, and Door[5] is an
// index past them. The first ZLastError after that failure gives its code, -12345, and the second
// read, with no failure in between, gives 7.
TEST_F(PageThroughKvsHostTest, PropertyPathsAndPublishedParameters) {
  // Starts at a value no clean exit gives, so the zero below must have come from the run.
  int status = -1;
  const Lines lines = runScript(sPageWorld,
                                {"get Door.Visible", "get Door[1].Visible", "get Door[5].Visible",
                                 "get ZLastError", "get ZLastError", "get Lamp.Orientation",
                                 "get Lamp.Position", "get Group.Inner.Visible",
                                 "set Speed[-1] 2", "get Speed", "get Speed[1]",
                                 "get ZWPG[7].Speed", "get ZLastError", "get ZWPG.length",
                                 "set Nowhere.Visible Yes", "get ZLastError"},
                                &status);
  // Failed gets and sets are answered with error lines and do not change the exit status of the
  // host.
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
  // The same refused set runs twice. With reports off it prints like a success and only ZLastError
  // shows the -5; with reports on it prints an error line, and the code is the same.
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
  // Each Start takes the URL, priority and success callback set just before it, so these must be
  // set again for every request. The mode and the other two callbacks are set once and hold for
  // all three. The order of the requests is low, high, normal, which differs from both the rising
  // and the falling priority order.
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
  // Highest priority first, then empty() once after the last one. A failed load would show up here
  // as failed().
  EXPECT_EQ(linesStartingWith(lines, "eval: "),
            (Lines{"eval: done('high')", "eval: done('normal')", "eval: done('low')",
                   "eval: empty()"}));
  // Before any frame has run, all three requests are still unstarted. They are listed from lowest
  // to highest priority, not in request order, which would have been low, high, normal.
  EXPECT_EQ(linesStartingWith(lines, "result "),
            (Lines{"result ZGetDownloadRequests = "
                   "[StartedRequests][NonStartedRequests]low.kvs;normal.kvs;high.kvs;",
                   "result ZGetDownloadRequests = [StartedRequests][NonStartedRequests]",
                   "result ZIsDownloadInProgress = No"}));
}

// Merged streams join the running world: each request ends with the
// success callback and what was there stays.
TEST_F(PageThroughKvsHostTest, MergeRequestsJoinTheRunningWorld) {
  // URL and callbacks are set once and serve both requests; only the mode changes between the two
  // Starts.
  const Lines lines = runScript(
      sDemo, {"set ZDownload_SuccessCallback done()", "set ZDownload_ErrorCallback failed()",
              "set ZDownloadKVS_URL normal.kvs", "set ZDownloadKVS_Mode Merge",
              "set ZDownloadKVS_Start go", "set ZDownloadKVS_Mode MergeAndConnect",
              "set ZDownloadKVS_Start go", "frames 20", "get RedBox.Visible"});
  // One done() for each request. No empty-buffer callback is set, so no further line follows.
  EXPECT_EQ(linesStartingWith(lines, "eval: "), (Lines{"eval: done()", "eval: done()"}));
  EXPECT_EQ(linesStartingWith(lines, "result "), (Lines{"result RedBox.Visible = Yes"}));
}

TEST_F(PageThroughKvsHostTest, BufferingModeHoldsTheQueue) {
  // The first progress query comes after ten frames with buffering on, the second after buffering
  // is off and twenty more frames have run.
  const Lines lines = runScript(
      sDemo, {"set ZDownload_SuccessCallback done()", "set ZDownload_EnableBufferingMode on",
              "set ZDownloadKVS_URL normal.kvs", "set ZDownloadKVS_Mode Replace",
              "set ZDownloadKVS_Start go", "frames 10", "get ZIsDownloadInProgress",
              "set ZDownload_DisableBufferingMode on", "frames 20", "get ZIsDownloadInProgress"});
  // A held request still counts as in progress.
  EXPECT_EQ(linesStartingWith(lines, "result "), (Lines{"result ZIsDownloadInProgress = Yes",
                                           "result ZIsDownloadInProgress = No"}));
  EXPECT_EQ(linesStartingWith(lines, "eval: "), (Lines{"eval: done()"}));
}

TEST_F(PageThroughKvsHostTest, PerformanceStatsComeFromTheActiveViewsTracer) {
  // A window's view binds a tracer once its camera is in render mode 6.
  const std::string script = writeScratchFile(
      "stats.txt", std::string("get ZPerformanceStats\nset DemoCamera.ZPID_30200009 6\nframes 3\n"
                               "get ZPerformanceStats\n"));
  // The stats need a window, so this test builds its own command line instead of using runScript;
  // xvfb-run gives the window a virtual X display, and -a picks a free display number.
  const CommandOutcome outcome = runCommand("xvfb-run -a " KVS_HOST_PATH " --window --virtual-time --size 160x120 "
                                            "--frames 2 --script " + script + " " + sDemo);
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  std::istringstream in(outcome.output);
  Lines results;
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 can only match at the start of the line, which makes it a prefix test.
    if (line.rfind("result ", 0) == 0) results.push_back(line);
  }
  // The first query runs before the render mode is set and finds no tracer, hence "none"; the
  // second runs three frames after it.
  EXPECT_EQ(results, (Lines{"result ZPerformanceStats = none",
                            "result ZPerformanceStats = RT time=0.0s - Elapsed time=0.0s"}));
}

}  // namespace
}  // namespace kestrane::test
