// Page-link actions end to end: kvs-host plays a stream whose "world
// started" notice runs a page-link action, and the stand-in browser shows
// what reached the page.
#include "animation/NotifyTrigger.h"
#include "animation/PageLinkAction.h"
#include "scene/TriggerActionGroup.h"
#include "tests/host/PageScriptingLayerTestSupport.h"
#include "tests/support/KvsHostProcess.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace kestrane::test {
namespace {

// A world whose notify trigger's event 1 (world started) starts the link.
std::vector<std::uint8_t> linkWorldStream(const char* text, bool script, bool newWindow) {
  PageWorld world;
  Universe& universe = world.universe;
  auto* group = static_cast<TriggerActionGroup*>(universe.CreateTriggerActionGroup());
  EXPECT_TRUE(universe.AddTriggerActionGroupAt(group, 0));
  auto* trigger = static_cast<NotifyTrigger*>(universe.CreateTrigger(kClassNotifyTrigger));
  // The order of these two calls sets the event numbers: StreamLoaded becomes 0 and WorldStarted
  // 1, the event that the binding below uses.
  trigger->AddEvent("StreamLoaded");
  trigger->AddEvent("WorldStarted");
  // The new trigger may already belong to a group, and this check keeps it from being added a
  // second time.
  if (trigger->ownerGroup() == nullptr) group->AddTrigger(trigger);
  EXPECT_TRUE(universe.AddTriggerAt(trigger, 0));
  auto* link = static_cast<PageLinkAction*>(universe.CreateAction(kClassPageLinkAction));
  link->setText(text);
  link->setIsScript(script);
  link->setNewWindow(newWindow);
  group->AddAction(link);
  EXPECT_TRUE(universe.AddActionAt(link, 0));
  EXPECT_NE(trigger->AddBinding(link, NotifyTrigger::kWorldStarted), nullptr);
  // Only the packed bytes leave the function. The world and its objects end here, and kvs-host
  // builds its own from the stream.
  return packedStreamOf(universe);
}

// The page-facing lines of a run ("eval:" and "open:").
Lines pageLines(const std::string& stream, const std::string& options) {
  const std::string script = writeScratchFile("link-script.txt", std::string("frames 5\n"));
  // The caller's options go in before the script and the stream, so an empty string simply leaves
  // them out. The output is added to the status check to explain a failed run.
  const CommandOutcome outcome = runCommand(std::string(KVS_HOST_PATH) +
                                            " --virtual-time --size 160x120 --frames 2 " + options +
                                            " --script " + script + " " + stream);
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  Lines lines;
  std::istringstream in(outcome.output);
  for (std::string line; std::getline(in, line);) {
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test.
    if (line.rfind("eval:", 0) == 0 || line.rfind("open:", 0) == 0) lines.push_back(line);
  }
  return lines;
}

TEST(PageLinkThroughKvsHostTest, ScriptsRunOnlyForTheirOwnOrigin) {
  const std::string stream = writeScratchFile("link-script.kvs", linkWorldStream("started()", true, false));
  EXPECT_EQ(pageLines(stream, ""), (Lines{"eval: started()"}));
  // The same stream runs twice and only the page URL differs. Once the page has an origin of its
  // own, the script from the scratch file no longer reaches it.
  EXPECT_EQ(pageLines(stream, "--page-url https://site.example/"), Lines{});
}

TEST(PageLinkThroughKvsHostTest, LinksOpenOnlyWebUrlsAndNoPopUpWithoutAGesture) {
  // An empty list means that nothing reached the page. The second javascript row has a leading
  // space and mixed case, so a plain prefix comparison would miss it. The last row has a web URL
  // that would open in the same window; it is held back because it asks for a new window and no
  // user gesture started it.
  const struct {
    const char* text;
    bool newWindow;
    Lines expected;
  } rows[] = {{"https://site.example/help", false, {"open: https://site.example/help _self"}},
              {"javascript:alert(1)", false, {}},
              {" JaVaScRiPt:alert(1)", false, {}},
              {"data:text/html,x", false, {}},
              {"file:///etc/passwd", false, {}},
              {"https://other.example/x", true, {}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const std::string stream = writeScratchFile("link-url.kvs", linkWorldStream(row.text, false, row.newWindow));
    EXPECT_EQ(pageLines(stream, "--page-url https://site.example/"), row.expected);
  }
}

}  // namespace
}  // namespace kestrane::test
