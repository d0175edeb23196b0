/*
 * Checks how an action hands its text to the page, as a script to evaluate or a URL to open, by
 * reading the action from hand-built bytes and starting it against a host that logs what it is
 * given. The host is hooked to the world's page layer, and the stream URL in force while the body
 * is read goes along with the later call. A script with no such URL does not reach the host, and a
 * new-window link needs a user gesture in progress when the action starts.
 */
#include "animation/PageLinkAction.h"

#include "host/PageScriptingLayer.h"
#include "host/PlayerHost.h"
#include "tests/animation/AnimationTestWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane::test {
namespace {

constexpr char kStreamS[] = "https://site.example/a/scene";

// Writes what the world hands over, with the stream URL it was judged by.
class LinkHost : public PlayerHost {
 public:
  int EvaluateStreamScript(const char* text, const char* streamUrl) override {
    log.push_back(std::string("eval ") + text + " " + (streamUrl != nullptr ? streamUrl : "-"));
    return kOk;
  }
  int OpenStreamUrl(const char* url, bool newWindow, const char* streamUrl) override {
    log.push_back(std::string("open ") + url + (newWindow ? " _blank " : " _self ") +
                  (streamUrl != nullptr ? streamUrl : "-"));
    return kOk;
  }
  std::vector<std::string> log;
};

class PageLinkActionTest : public ::testing::Test {
 protected:
  PageLinkActionTest() {
    world.pageLayer()->SetHost(&host);
    world.add(&action);
  }
  // Members are destroyed in reverse order, so the host goes before the world; the page layer must
  // let go of it first.
  ~PageLinkActionTest() override { world.pageLayer()->ClearHost(); }

  // The action as a stream carrying the bytes would make it.
  void readFromStream(const std::string& text, std::uint8_t flags, const char* stream = kStreamS) {
    Bytes bytes;
    appendEmptyObjectBody(&bytes);
    appendText(&bytes, text);
    // 2 makes the text a script, 1 asks for a new window, and 0 is a link opened in the same
    // window.
    AppendU8(&bytes, flags);
    TestReader reader(bytes, 3, 0, 50);
    world.SetLoadingStreamUrl(stream);
    ASSERT_EQ(action.ReadBody(reader.get()), kOk);
    // Start runs after this, so the action must have kept the URL from the read itself.
    world.SetLoadingStreamUrl(nullptr);
  }

  TestWorld world;
  LinkHost host;
  PageLinkAction action;
};

TEST_F(PageLinkActionTest, ScriptsGoWithTheirStreamAndTheLoadNoticeNever) {
  const struct {
    const char* text;
    const char* logged;  // null: nothing reaches the host
  } rows[] = {{"started()", "eval started() https://site.example/a/scene"},
              {"OnItemLoaded(1)", nullptr},
              {"OnItemLoadedX", nullptr},
              {"onItemLoaded(1)", "eval onItemLoaded(1) https://site.example/a/scene"},
              {"", nullptr}};
  // The load notice is matched with its case: both texts that begin with "OnItemLoaded" are
  // dropped, while "onItemLoaded(1)" goes through.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    host.log.clear();
    readFromStream(row.text, 2);
    EXPECT_TRUE(action.isScript());
    action.Start(0.0f);
    if (row.logged == nullptr) {
      EXPECT_TRUE(host.log.empty());
    } else {
      EXPECT_EQ(host.log, std::vector<std::string>{row.logged});
    }
  }
  // Made here, not by a stream: no stream to judge it by.
  PageLinkAction local;
  world.add(&local);
  local.setText("started()");
  local.setIsScript(true);
  host.log.clear();
  local.Start(0.0f);
  EXPECT_TRUE(host.log.empty());
}

TEST_F(PageLinkActionTest, NewWindowsOnlyFromAUserGesture) {
  readFromStream("../help.html", 1);
  EXPECT_TRUE(action.newWindow());
  action.Start(0.0f);
  // Outside a gesture the link is not opened at all; it does not fall back to the same window.
  EXPECT_TRUE(host.log.empty());
  world.BeginUserGesture();
  action.Start(0.0f);
  world.EndUserGesture();
  EXPECT_EQ(host.log, std::vector<std::string>{"open ../help.html _blank https://site.example/a/scene"});
  host.log.clear();
  readFromStream("../help.html", 0);
  action.Start(0.0f);
  EXPECT_EQ(host.log, std::vector<std::string>{"open ../help.html _self https://site.example/a/scene"});
}

TEST_F(PageLinkActionTest, PropertiesRecordAndBindingSettings) {
  (void)action.SetString(kPropertyLinkText, 0, "x()");
  (void)action.SetBool(kPropertyLinkNewWindow, 0, true);
  (void)action.SetBool(kPropertyLinkIsScript, 0, true);
  PageLinkAction copy;
  world.add(&copy);
  ASSERT_EQ(roundTripRecord(action, copy, 3, 0, 50), kOk);
  EXPECT_STREQ(copy.text(), "x()");
  EXPECT_TRUE(copy.newWindow());
  EXPECT_TRUE(copy.isScript());
  (void)action.SetString(kPropertyLinkText, 0, nullptr);
  // Writing null leaves the text null, not an empty string.
  EXPECT_EQ(action.text(), nullptr);

  // Of the modes 0 to 4, only 2 is refused.
  for (int mode = 0; mode <= 4; ++mode) EXPECT_EQ(action.AcceptsTriggerMode(mode), mode != 2);
  EXPECT_FALSE(action.AcceptsEndBehaviour(2));
  EXPECT_EQ(action.DefaultEndBehaviour(), 4);
  EXPECT_FALSE(action.AllowedWithExternalInput());
  // Stopping through the run switch does nothing at all.
  readFromStream("started()", 2);
  host.log.clear();
  (void)action.SetBool(kPropertyActionRun, 0, false);
  EXPECT_TRUE(host.log.empty());
}

}  // namespace
}  // namespace kestrane::test
