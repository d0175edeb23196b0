/*
 * Checks how a plug-in instance reads its element parameters, takes in world streams and asks the
 * browser for URLs. The parameter tests build an instance directly, without a browser; the others
 * go through PluginHarness and look at what the instance holds afterwards: its view, its requests
 * and its live sinks. Tests that load the demo world skip themselves where there is no off-screen
 * OpenGL, and they share one set of demo bytes.
 */
#include "host/PluginInstance.h"

#include "tests/host/PluginHarness.h"
#include "tools/DemoWorld.h"
#include "host/DownloadRequest.h"
#include "host/ElementParameters.h"
#include "world/Universe.h"
#include "world/View.h"
#include "platform/RenderContext.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kestrane {
namespace {

using namespace platform;

// Valid only between a successful create() and destroy(), after which pdata is null.
PluginInstance* pluginOf(test::PluginHarness& harness) {
  return static_cast<PluginInstance*>(harness.instance().pdata);
}

bool offscreen() { return EglRenderContextService().offscreenAvailable(); }

// Built on first use and then shared, so a test that damages the bytes works on a copy.
const std::vector<std::uint8_t>& demoStream() {
  static const std::vector<std::uint8_t> sBytes = WriteDemoStream();
  return sBytes;
}

TEST(ElementParameters, FrameRateAndFlagsFollowTheElementTable) {
  // Rates from 1 to 30 are taken; 0.5, 45 and "nan" fall back to 20. Zero and negative values fall
  // back too and also switch real time off. The text is read as far as it is a number, so "7fps"
  // gives 7, while "fast" gives 0 and ends like "0". The case of the name does not matter.
  const struct {
    const char* name;
    const char* value;
    float rate;
    bool noRealTime;
  } rows[] = {{"TargetFrameRate", "0.5", 20.0f, false}, {"TargetFrameRate", "0", 20.0f, true},
              {"TargetFrameRate", "-3", 20.0f, true},   {"TargetFrameRate", "45", 20.0f, false},
              {"TargetFrameRate", "30", 30.0f, false},  {"targetframerate", "12", 12.0f, false},
              {"TARGETFRAMERATE", "1", 1.0f, false},    {"TargetFrameRate", "nan", 20.0f, false},
              {"TargetFrameRate", "7fps", 7.0f, false}, {"TargetFrameRate", "fast", 20.0f, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + "=" + row.value);
    ElementParameters parameters;
    parameters.Insert(row.name, row.value);
    // The constructor alone reads the parameters, so no Initialize and no browser table are
    // needed.
    PluginInstance instance(nullptr, NP_EMBED, parameters);
    EXPECT_FLOAT_EQ(instance.targetFrameRate(), row.rate);
    EXPECT_EQ(instance.noRealTime(), row.noRealTime);
  }
}

TEST(ElementParameters, OnlyTrueIsTrueAndTheFirstCaseVariantWins) {
  // Values are compared with their case, unlike names, so "TRUE" is not true.
  const struct {
    const char* value;
    bool accel;
  } rows[] = {{"true", true}, {"TRUE", false}, {"1", false}, {"yes", false}, {"", false}};
  for (const auto& row : rows) {
    ElementParameters parameters;
    parameters.Insert("HardwareAccel", row.value);
    PluginInstance instance(nullptr, NP_EMBED, parameters);
    EXPECT_EQ(instance.hardwareAccel(), row.accel) << row.value;
  }
  ElementParameters parameters;
  EXPECT_TRUE(parameters.Insert("Windowless", "true"));
  // The names differ only in case and are one key, so the second insert is refused and the first
  // value stays.
  EXPECT_FALSE(parameters.Insert("WINDOWLESS", "false"));
  EXPECT_TRUE(parameters.GetBool("windowless", false));
  EXPECT_TRUE(parameters.GetBool("Absent", true));
  // An absent name gives back the caller's default.
  EXPECT_DOUBLE_EQ(parameters.GetFloat("Absent", 4.5), 4.5);
  EXPECT_EQ(parameters.Find(std::string(300, 'a').c_str()), nullptr);
  // Many pairs in sorted order make a deep tree; freeing it does not recurse.
  ElementParameters many;
  char name[16];
  // The zero padding makes text order equal to number order, p00000002 before p00000010, so the
  // names do arrive sorted. Each has 9 characters and fits the 16-byte buffer.
  for (int i = 0; i < 3000; ++i) {
    std::snprintf(name, sizeof name, "p%08d", i);
    many.Insert(name, "v");
  }
  EXPECT_EQ(many.count(), 3000);
  // The last name inserted, asked for with a capital P: the lookup ignores case as Insert does.
  EXPECT_STREQ(many.Find("P00002999"), "v");
}

TEST(PluginInstance, WindowlessNewTellsTheBrowserAndDestroyIsClean) {
  test::PluginHarness harness;
  ASSERT_EQ(harness.create(), NPERR_NO_ERROR);
  // create() adds Windowless=true, and the plug-in passes that on through setvalue; -1 here would
  // mean it never did.
  EXPECT_EQ(test::browserLog().windowlessValue, 1);
  PluginInstance* plugin = pluginOf(harness);
  ASSERT_NE(plugin, nullptr);
  EXPECT_TRUE(plugin->windowless());
  EXPECT_NE(plugin->universe(), nullptr);
  // The browser's window gives the universe its sound device.
  EXPECT_TRUE(plugin->usesParentWindow());
  harness.destroy();
  // The browser's record must not keep a pointer to the deleted instance, since later entry point
  // calls read it.
  EXPECT_EQ(harness.instance().pdata, nullptr);
}

TEST(PluginInstance, TheDemoLoadsOneByteAtATimeAsWhole) {
  if (!offscreen()) GTEST_SKIP() << "no off-screen OpenGL";
  ASSERT_FALSE(demoStream().empty());
  std::vector<std::uint8_t> pictures[2];
  // One write of everything, then one byte a write. The second run stops the reader at every
  // possible place, so any state lost between two writes would change the picture or fail the
  // load.
  const std::size_t chunks[] = {demoStream().size(), 1};
  for (int i = 0; i < 2; ++i) {
    test::PluginHarness harness;
    ASSERT_EQ(harness.create(), NPERR_NO_ERROR);
    EXPECT_EQ(harness.deliverElementStream(demoStream(), chunks[i]), NPERR_NO_ERROR);
    PluginInstance* plugin = pluginOf(harness);
    ASSERT_NE(plugin->view(), nullptr);  // made at the start block
    EXPECT_TRUE(plugin->started());
    EXPECT_TRUE(plugin->firstStreamFinished());
    // Once the stream has ended the instance must hold neither a request nor a sink for it.
    EXPECT_TRUE(plugin->requests().empty());
    EXPECT_EQ(plugin->liveSinkCount(), 0);
    harness.frames(3);
    harness.paint();
    // Copied out because the pixel buffer dies with this round's harness.
    pictures[i].assign(harness.surface().pixels,
                       harness.surface().pixels + harness.surface().stride * harness.surface().height);
    // Red on the left, green in the middle, blue on the right, grey around.
    int r = 0, g = 0, b = 0;
    // The three samples lie on the middle row, 30 pixels apart. Their limits are loose because
    // only the leading colour counts, while the background near the corner must match exactly.
    harness.pixel(50, 60, &r, &g, &b);
    EXPECT_GT(r, 100);
    EXPECT_LT(g, 60);
    harness.pixel(80, 60, &r, &g, &b);
    EXPECT_GT(g, 100);
    EXPECT_LT(r, 60);
    harness.pixel(110, 60, &r, &g, &b);
    EXPECT_GT(b, 100);
    EXPECT_LT(g, 60);
    harness.pixel(5, 5, &r, &g, &b);
    EXPECT_EQ(r, kDemoBackgroundLevel);
    EXPECT_EQ(b, kDemoBackgroundLevel);
  }
  // The way the bytes were cut must not show in a single byte of the picture.
  EXPECT_EQ(pictures[0], pictures[1]);
}

TEST(PluginInstance, BadStreamsFailCleanly) {
  if (!offscreen()) GTEST_SKIP() << "no off-screen OpenGL";
  // The first 100 bytes are all good, so the load fails only for want of the rest.
  std::vector<std::uint8_t> truncated(demoStream().begin(), demoStream().begin() + 100);
  std::vector<std::uint8_t> corrupted = demoStream();
  // The first 120 bytes stay good, so the stream is refused for what follows them. Exclusive or
  // with a non-zero value changes every byte after that.
  for (std::size_t i = 120; i < corrupted.size(); ++i) corrupted[i] ^= 0x5A;
  std::vector<std::uint8_t> old = demoStream();
  old[16] = 1, old[17] = 0, old[18] = 0, old[19] = 0, old[20] = 0x1F, old[21] = 0x03;  // 1.0.799
  // A truncated stream has each write accepted and fails only when it ends, so the answer is
  // NPP_DestroyStream's. The other two are refused during a write, which the harness reports as
  // -1. Only the old version is worth a message to the user.
  const struct {
    const char* name;
    const std::vector<std::uint8_t>* bytes;
    int answer;
    bool box;
  } rows[] = {{"truncated", &truncated, NPERR_GENERIC_ERROR, false},
              {"corrupted", &corrupted, -1, false},
              {"1.0.799", &old, -1, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::PluginHarness harness;
    ASSERT_EQ(harness.create(), NPERR_NO_ERROR);
    // Writes of 7 bytes split the fields, so the errors are also found across write borders.
    EXPECT_EQ(harness.deliverElementStream(*row.bytes, 7), row.answer);
    PluginInstance* plugin = pluginOf(harness);
    EXPECT_EQ(plugin->view(), nullptr);
    EXPECT_TRUE(plugin->requests().empty());
    EXPECT_EQ(plugin->liveSinkCount(), 0);
    ASSERT_EQ(harness.boxes().shown().size(), row.box ? 1u : 0u);
    if (row.box) {
      EXPECT_EQ(harness.boxes().shown()[0].title, "Kestrane 3D Viewer");
      EXPECT_NE(harness.boxes().shown()[0].text.find("no longer supported"), std::string::npos);
    }
    // An instance left without a view must still stand timer ticks and paint events.
    harness.frames(2);
    harness.paint();
  }
}

TEST(PluginInstance, ANewUrlDuringADownloadKeepsTheOldBytesOut) {
  if (!offscreen()) GTEST_SKIP() << "no off-screen OpenGL";
  test::PluginHarness harness;
  ASSERT_EQ(harness.create(), NPERR_NO_ERROR);
  ASSERT_EQ(harness.deliverElementStream(demoStream(), 4096), NPERR_NO_ERROR);
  PluginInstance* plugin = pluginOf(harness);

  // A new URL: a Replace download of it through the browser.
  EXPECT_EQ(plugin->LoadUrl("file:///tmp/first.kvs"), kOk);
  // LoadUrl only asks the browser. The test then acts as the browser, and the recorded data
  // pointer is what ties the new stream to its request.
  ASSERT_EQ(test::browserLog().notifyRequests.size(), 1u);
  void* firstRequest = test::browserLog().notifyRequests[0].second;
  NPStream* first = harness.openStream("file:///tmp/first.kvs", firstRequest);
  // Forty bytes are far from the whole, so this download is still open when the next URL arrives.
  EXPECT_EQ(harness.write(first, demoStream().data(), 40), 40);

  // Another one while the first still loads: its stream is destroyed and
  // its bytes reach no sink.
  EXPECT_EQ(plugin->LoadUrl("file:///tmp/second.kvs"), kOk);
  ASSERT_EQ(test::browserLog().destroyed.size(), 1u);
  EXPECT_EQ(test::browserLog().destroyed[0], first);
  // The old stream is refused in both calls, though its record still exists in the harness.
  EXPECT_EQ(NPP_WriteReady(&harness.instance(), first), -1);
  EXPECT_EQ(NPP_Write(&harness.instance(), first, 40, 10,
                      const_cast<std::uint8_t*>(demoStream().data() + 40)),
            -1);
  ASSERT_EQ(test::browserLog().notifyRequests.size(), 2u);
  void* secondRequest = test::browserLog().notifyRequests[1].second;
  NPStream* second = harness.openStream("file:///tmp/second.kvs", secondRequest);
  // The first request's late end touches only itself.
  NPP_DestroyStream(&harness.instance(), first, NPRES_USER_BREAK);
  NPP_URLNotify(&harness.instance(), "file:///tmp/first.kvs", NPRES_USER_BREAK, firstRequest);
  // The fake browser did not end the first stream by itself, so its two late calls arrive here,
  // after the second stream was opened. They must leave the second request's sink alive.
  EXPECT_EQ(plugin->liveSinkCount(), 1);
  EXPECT_EQ(harness.write(second, demoStream().data(), demoStream().size()),
            static_cast<std::int32_t>(demoStream().size()));
  NPP_DestroyStream(&harness.instance(), second, NPRES_DONE);
  NPP_URLNotify(&harness.instance(), "file:///tmp/second.kvs", NPRES_DONE, secondRequest);
  // The second download still loads whole, from its own first byte, in spite of the 40 bytes taken
  // before it.
  EXPECT_NE(plugin->view(), nullptr);
  EXPECT_TRUE(plugin->requests().empty());
  EXPECT_EQ(plugin->liveSinkCount(), 0);
  // A second notification of the same request changes nothing.
  NPP_URLNotify(&harness.instance(), "file:///tmp/second.kvs", NPRES_DONE, secondRequest);
}

TEST(PluginInstance, TheFrameRateIsTheViewsPeriodAndEveryUniverseIsFreed) {
  if (!offscreen()) GTEST_SKIP() << "no off-screen OpenGL";
  for (const char* rate : {"10", "0"}) {
    SCOPED_TRACE(rate);
    test::PluginHarness harness;
    ASSERT_EQ(harness.create({{"TargetFrameRate", rate}}), NPERR_NO_ERROR);
    ASSERT_EQ(harness.deliverElementStream(demoStream(), 512), NPERR_NO_ERROR);
    PluginInstance* plugin = pluginOf(harness);
    ASSERT_NE(plugin->view(), nullptr);
    // Rate 10 gives 1 / 10 = 0.1 s. Rate 0 falls back to 20, so 1 / 20 = 0.05 s, with real time
    // off.
    const float expected = rate[0] == '1' ? 0.1f : 0.05f;
    EXPECT_FLOAT_EQ(plugin->view()->framePeriod(), expected);
    harness.frames(2);
    // Checked again because running frames must not alter the period.
    EXPECT_FLOAT_EQ(plugin->view()->framePeriod(), expected);
    EXPECT_EQ(plugin->universe()->isNoRealTime(), rate[0] == '0');
    harness.destroy();  // LeakSanitizer checks that the universe went
  }
}

TEST(PluginInstance, PrintSizesShrinkByTenthsAboveTheLimit) {
  // The size is multiplied by 0.9 until it is within 512, and cut to whole numbers only at the
  // end. For 1600 by 1200 that takes 11 steps, a factor of about 0.3138, giving 502 and 376;
  // cutting at each step would give 500. 512 is still within the limit, while 513 takes one step
  // to 461 and pulls 10 down to 9.
  const struct {
    int w, h, rw, rh;
  } rows[] = {{1600, 1200, 502, 376}, {512, 512, 512, 512}, {513, 10, 461, 9}, {0, 0, 0, 0}};
  for (const auto& row : rows) {
    int w = 0, h = 0;
    PluginInstance::PrintRenderSize(row.w, row.h, &w, &h);
    EXPECT_EQ(w, row.rw) << row.w;
    EXPECT_EQ(h, row.rh) << row.h;
  }
}

TEST(PluginInstance, StreamScriptsAndUrlsFollowTheTrustRule) {
  test::PluginHarness harness;
  ASSERT_EQ(harness.create(), NPERR_NO_ERROR);
  PluginInstance* plugin = pluginOf(harness);
  // Drops the calls made during create(), so the log holds only what follows.
  test::browserLog() = test::BrowserLog{};
  // The harness's page has no origin: a stream's script is refused.
  EXPECT_EQ(plugin->EvaluateStreamScript("alert(1)", "http://other.example/w.kvs"), kFailed);
  // Only http and https addresses reach the browser, with the scheme in lower case. A relative
  // address is joined to the directory of the stream: "../up.htm" from /a/b/w.kvs becomes
  // /a/up.htm. With a file stream or none there is no web address to join it to, and it is
  // refused.
  const struct {
    const char* url;
    const char* stream;
    const char* opened;
  } rows[] = {{"http://example.com/a", nullptr, "http://example.com/a"},
              {"HTTPS://example.com/b", nullptr, "https://example.com/b"},
              {"javascript:alert(1)", "http://example.com/w.kvs", nullptr},
              {"data:text/html,x", "http://example.com/w.kvs", nullptr},
              {"file:///etc/passwd", "http://example.com/w.kvs", nullptr},
              {"next.htm", "http://example.com/dir/w.kvs", "http://example.com/dir/next.htm"},
              {"../up.htm", "https://example.com/a/b/w.kvs", "https://example.com/a/up.htm"},
              {"next.htm", "file:///tmp/w.kvs", nullptr},
              {"next.htm", nullptr, nullptr}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    test::browserLog() = test::BrowserLog{};
    const int answer = plugin->OpenStreamUrl(row.url, true, row.stream);
    if (row.opened == nullptr) {
      EXPECT_EQ(answer, kFailed);
      // A refusal must come before the browser is called, not from the browser's answer.
      EXPECT_TRUE(test::browserLog().calls.empty());
    } else {
      EXPECT_EQ(answer, kOk);
      ASSERT_EQ(test::browserLog().calls.size(), 1u);
      // The true passed above asks for a new window, which shows as the _blank target.
      EXPECT_EQ(test::browserLog().calls[0], std::string("geturl ") + row.opened + " _blank");
    }
  }
}

}  // namespace
}  // namespace kestrane
