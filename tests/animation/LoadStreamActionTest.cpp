/*
 * Follows a stream-loading action from its URL and mode to the request it queues on the page
 * layer, and on through progress, completion, failure and deletion. Since the host starts no
 * download, tests inspect the queued requests and play the host's part by calling the page layer
 * directly, which reports back to the action as the request's listener. Other tests read the
 * action from hand-built records, with the links read after the body where there are any.
 */
#include "animation/LoadStreamAction.h"

#include "host/DownloadRequest.h"
#include "host/PageScriptingLayer.h"
#include "host/PlayerHost.h"
#include "scene/Camera.h"
#include "tests/animation/AnimationTestWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane::test {
namespace {

constexpr char kStreamS[] = "https://site.example/a/scene";

// A host that starts nothing: requests wait in the page layer's queue.
class QuietHost : public PlayerHost {
 public:
  ResultCode StartDownload(DownloadRequest*) override { return kBusy; }
};

class LoadStreamActionTest : public ::testing::Test {
 protected:
  // The camera goes into the world first because the hand-built records refer to it by index 1.
  LoadStreamActionTest() {
    page()->SetHost(&host);
    world.add(&node);
  }
  // Members die in reverse order, so the host goes before the world that provides the page layer.
  // Clearing it here keeps the layer from pointing to a dead host.
  ~LoadStreamActionTest() override {
    page()->ClearHost();
  }

  PageScriptingLayer* page() { return static_cast<PageScriptingLayer*>(world.pageLayer()); }
  std::vector<std::string> queuedUrls() {
    std::vector<std::string> urls;
    for (int i = 0; i < page()->queuedRequestCount(); ++i) urls.emplace_back(page()->queuedRequestAt(i)->url());
    return urls;
  }
  // Returns a heap-allocated action that the world's object list also points to. The test deletes
  // it and must clear that entry first; objects.back() is the right entry as long as nothing has
  // been added since.
  LoadStreamAction* newAction(const char* url, const char* stream, int mode = 1) {
    auto* action = new LoadStreamAction;
    world.add(action);
    action->setUrl(url);
    action->setMode(mode);
    action->setCarryingStreamUrl(stream);
    return action;
  }

  TestWorld world;
  QuietHost host;
  Camera node;
};

// Relative URLs resolve against the folder of the carrying stream, so ../b/part2.kvs from /a/scene
// gives /b/part2.kvs. Spaces are trimmed, the scheme is lowercased, and a URL starting with //
// takes the stream's scheme. The row with a tab belongs with the javascript row, as URL parsing by
// the web standard drops tabs. A file URL is queued from a file stream but not from an https one,
// and with no stream a relative URL has no base.
TEST_F(LoadStreamActionTest, UrlsResolveAgainstTheCarryingStream) {
  const struct {
    const char* url;
    const char* stream;
    const char* queued;  // null: nothing queued
  } rows[] = {
      {"part2.kvs", kStreamS, "https://site.example/a/part2.kvs"},
      {"../b/part2.kvs", kStreamS, "https://site.example/b/part2.kvs"},
      {" HTTP://cdn.example/x.kvs ", kStreamS, "http://cdn.example/x.kvs"},
      {"//cdn.example/x.kvs", kStreamS, "https://cdn.example/x.kvs"},
      {"javascript:alert(1)", kStreamS, nullptr},
      {"java\tscript:alert(1)", kStreamS, nullptr},
      {"data:application/octet-stream,xx", kStreamS, nullptr},
      {"file:///etc/passwd", kStreamS, nullptr},
      {"b.kvs", "file:///tmp/w/s.kvs", "file:///tmp/w/b.kvs"},
      {"file:///tmp/other.kvs", "file:///tmp/w/s.kvs", "file:///tmp/other.kvs"},
      {"part2.kvs", nullptr, nullptr},
      {"https://site.example/c.kvs", nullptr, "https://site.example/c.kvs"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    // Requests of earlier rows would otherwise still be waiting and spoil the comparison with a
    // single URL.
    page()->CancelQueue();
    LoadStreamAction* action = newAction(row.url, row.stream);
    action->Start(0.0f);
    if (row.queued == nullptr) {
      EXPECT_TRUE(queuedUrls().empty());
      // A refused URL leaves the action idle; kRequestFailed is the state after a request that was
      // made and ended in error.
      EXPECT_EQ(action->requestState(), LoadStreamAction::kIdle);
    } else {
      EXPECT_EQ(queuedUrls(), std::vector<std::string>{row.queued});
      EXPECT_EQ(action->requestState(), LoadStreamAction::kRequested);
    }
    world.objects.back() = nullptr;
    delete action;
  }
}

// The second Start finds a request pending and queues nothing. The mode goes into the request and
// into requestedMode, which returns to kModeNone once the request is done. After that the action
// takes a new Start.
TEST_F(LoadStreamActionTest, OneRequestAtATimeAndTheListenerSide) {
  LoadStreamAction* action = newAction("part2.kvs", kStreamS, 1);
  action->Start(0.0f);
  action->Start(0.0f);
  ASSERT_EQ(page()->queuedRequestCount(), 1);
  DownloadRequest* request = page()->queuedRequestAt(0);
  EXPECT_EQ(request->mode(), 1);
  EXPECT_EQ(action->requestedMode(), 1);
  page()->OnRequestProgress(request, 0.25f);
  EXPECT_FLOAT_EQ(action->progress(), 0.25f);
  EXPECT_FLOAT_EQ(action->GetFloat(kPropertyLoadProgress, 0), 0.25f);
  // The quiet host never moves a request on, so the test marks it as started before reporting its
  // end.
  request->SetState(kRequestStarted);
  page()->OnRequestFinished(request, kRequestDone);
  EXPECT_EQ(action->requestState(), LoadStreamAction::kIdle);
  EXPECT_EQ(action->requestedMode(), LoadStreamAction::kModeNone);
  action->Start(0.0f);
  ASSERT_EQ(page()->queuedRequestCount(), 1);
  page()->queuedRequestAt(0)->SetState(kRequestStarted);
  page()->OnRequestFinished(page()->queuedRequestAt(0), kRequestError);
  EXPECT_EQ(action->requestState(), LoadStreamAction::kRequestFailed);

  // The held content: released into the loader's link, then replaced.
  ObjectLink link(action);
  action->ReleaseLink(&link);
  EXPECT_FALSE(link.isBound());
  action->HoldLink(&node);
  EXPECT_EQ(action->content(), &node);
  EXPECT_EQ(node.writingActionCount(), 1);
  action->ReleaseLink(&link);
  EXPECT_EQ(link.target(), &node);
  link.Release();
  action->HoldLink(nullptr);
  EXPECT_EQ(node.writingActionCount(), 0);
  world.objects.back() = nullptr;
  delete action;
}

// SetInt takes modes 0, 1, 2, 3 and 5, while 4, 6 and -1 leave the old mode in place. The order of
// the rows matters: the refused ones expect the 3 set before them.
TEST_F(LoadStreamActionTest, PropertyRules) {
  LoadStreamAction action;
  world.add(&action);
  const struct {
    int value;
    int mode;
  } rows[] = {{3, 3}, {4, 3}, {6, 3}, {-1, 3}, {5, 5}, {0, 0}, {2, 2}, {1, 1}};
  (void)action.SetInt(kPropertyLoadMode, 0, 3);
  for (const auto& row : rows) {
    (void)action.SetInt(kPropertyLoadMode, 0, row.value);
    EXPECT_EQ(action.mode(), row.mode) << row.value;
  }
  for (PropertyId id : {kPropertyLoadProgress, kPropertyLoadRequestedMode, kAnyProperty}) {
    EXPECT_FALSE(action.IsPropertyWritable(id)) << id;
    EXPECT_FALSE(action.SecondPropertyTest(id)) << id;
  }
  EXPECT_TRUE(action.IsPropertyWritable(kPropertyLoadUrl));
  (void)action.SetString(kPropertyLoadUrl, 0, "a.kvs");
  EXPECT_STREQ(action.url(), "a.kvs");
  (void)action.SetBool(kPropertyLoadImmediate, 0, false);
  EXPECT_FALSE(action.immediate());
  // Nothing has been requested, so the requested mode reads 5 although the mode itself is 1 by
  // now. Mode 1 also counts as complete without any content.
  EXPECT_EQ(action.GetInt(kPropertyLoadRequestedMode, 0), 5);
  EXPECT_TRUE(action.IsComplete());
}

// Mode 4 loads into content the action already holds. It comes from a record here because SetInt
// refuses it, and once read it is locked: setting mode 1 has no effect.
TEST_F(LoadStreamActionTest, ModeFourFromAStreamIsLockedAndNeedsItsContent) {
  Bytes bytes;
  appendEmptyObjectBody(&bytes);
  appendText(&bytes, "next.kvs");
  AppendU8(&bytes, 4);
  AppendU8(&bytes, 1);
  appendI32(&bytes, 1);  // the node, as a whole-object link
  appendI32(&bytes, -1);
  appendI32(&bytes, 0);
  TestReader reader(bytes, 3, 0, 50);
  LoadStreamAction action;
  world.add(&action);
  // The URL must be set before ReadBody, which captures it. The action still has it after the
  // world's own is reset to null, and Start later resolves next.kvs against it.
  world.SetLoadingStreamUrl(kStreamS);
  ASSERT_EQ(action.ReadBody(reader.get()), kOk);
  world.SetLoadingStreamUrl(nullptr);
  ASSERT_EQ(action.ReadLinks(reader.get()), kOk);
  EXPECT_EQ(action.mode(), 4);
  EXPECT_STREQ(action.carryingStreamUrl(), kStreamS);
  EXPECT_EQ(action.content(), &node);
  EXPECT_TRUE(action.IsComplete());
  EXPECT_EQ(action.GetTargetCount(), 1);
  (void)action.SetInt(kPropertyLoadMode, 0, 1);
  EXPECT_EQ(action.mode(), 4);
  // Interactive: the content is not written by the action.
  EXPECT_FALSE(action.WritesProperty(&node, kAnyProperty));
  // What the action claims to write depends on the world: with interactive off it answers true for
  // the node as a whole, but still false for id 40000000.
  world.setInteractive(false);
  EXPECT_TRUE(action.WritesProperty(&node, kAnyProperty));
  EXPECT_FALSE(action.WritesProperty(&node, 40000000));

  action.Start(0.0f);
  ASSERT_EQ(page()->queuedRequestCount(), 1);
  EXPECT_EQ(page()->queuedRequestAt(0)->mode(), 4);
  EXPECT_STREQ(page()->queuedRequestAt(0)->url(), "https://site.example/a/next.kvs");

  // The content goes away: mode 4 then has nothing to load into.
  action.OnPropertyChanged(&node, kAnyProperty);
  // kAnyProperty from the held node is the signal that the node is going away, so the action has
  // to drop its pointer at once.
  EXPECT_EQ(action.content(), nullptr);
  EXPECT_FALSE(action.IsComplete());
  action.Detach();
  EXPECT_EQ(page()->queuedRequestCount(), 0);  // mode 4 cancels its request
}

// Deletes the action while its request is pending, once for each mode from 0 to 4, and then
// reports progress and completion on that request. The deletion has to take the action off the
// request's listeners, or these calls would reach freed memory.
TEST_F(LoadStreamActionTest, ADeletedActionIsNeverCalledAgain) {
  for (int mode : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(mode);
    page()->CancelQueue();
    LoadStreamAction* action = newAction("part2.kvs", kStreamS, 1);
    // Mode 4 needs a record with a content link, read body first and links second; the other modes
    // can be set directly.
    if (mode == 4) {
      Bytes bytes;
      appendEmptyObjectBody(&bytes);
      appendText(&bytes, "part2.kvs");
      AppendU8(&bytes, 4);
      AppendU8(&bytes, 1);
      appendI32(&bytes, 1);
      appendI32(&bytes, -1);
      appendI32(&bytes, 0);
      TestReader reader(bytes, 3, 0, 50);
      world.SetLoadingStreamUrl(kStreamS);
      ASSERT_EQ(action->ReadBody(reader.get()), kOk);
      world.SetLoadingStreamUrl(nullptr);
      ASSERT_EQ(action->ReadLinks(reader.get()), kOk);
    } else {
      action->setMode(mode);
    }
    action->Start(0.0f);
    ASSERT_EQ(page()->queuedRequestCount(), 1);
    DownloadRequest* request = page()->queuedRequestAt(0);
    // The extra reference keeps the request usable after the delete, which may take it out of the
    // queue, as mode 4 does when it cancels. The Release at the end of the round gives it back.
    request->AddRef();
    world.objects.back() = nullptr;
    delete action;
    // Whatever is left of the request reaches no listener (ASan watches).
    page()->OnRequestProgress(request, 0.5f);
    page()->OnRequestFinished(request, kRequestDone);
    EXPECT_EQ(request->firstListener(), nullptr);
    request->Release();
  }
}

// The immediate flag is written as false. It survives at 3.0.50 and 3.0.11 but reads as true at
// 3.0.10 and in the 1.5 versions, whose records do not carry it. Mode 3 must come back as 3 in
// each version, also at 1.5.115, where a stored 1 means mode 3.
TEST_F(LoadStreamActionTest, RecordsAcrossVersions) {
  LoadStreamAction action;
  world.add(&action);
  action.setUrl("scene2.kvs");
  action.setMode(3);
  action.setImmediate(false);
  const struct {
    std::int16_t major, minor, build;
    bool immediate;
  } versions[] = {{3, 0, 50, false}, {3, 0, 11, false}, {3, 0, 10, true}, {1, 5, 115, true}, {1, 5, 120, true}};
  for (const auto& v : versions) {
    SCOPED_TRACE(v.build);
    LoadStreamAction copy;
    world.add(&copy);
    ASSERT_EQ(roundTripRecord(action, copy, v.major, v.minor, v.build), kOk);
    EXPECT_STREQ(copy.url(), "scene2.kvs");
    EXPECT_EQ(copy.mode(), 3);
    EXPECT_EQ(copy.immediate(), v.immediate);
    world.objects.back() = nullptr;
  }
  // The older numbering of 1.5.110 to 1.5.119, and a mode 6.
  const struct {
    std::int16_t build;
    std::uint8_t stored;
    int mode;
  } rows[] = {{115, 1, 3}, {115, 3, 4}, {115, 2, 2}, {109, 1, 1}, {120, 3, 3}, {115, 6, 5}, {120, 6, 5}};
  // At build 115 a stored 1 is mode 3 and a stored 3 is mode 4, while builds 109 and 120 take
  // these numbers as they are. A stored 6 becomes 5 under both numberings. The records end after
  // the mode byte, as 1.5 has no immediate flag.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.build * 10 + row.stored);
    Bytes bytes;
    appendEmptyObjectBody(&bytes);
    appendText(&bytes, "x.kvs");
    AppendU8(&bytes, row.stored);
    TestReader reader(bytes, 1, 5, row.build);
    LoadStreamAction read;
    world.add(&read);
    ASSERT_EQ(read.ReadBody(reader.get()), kOk);
    EXPECT_EQ(read.mode(), row.mode);
    world.objects.back() = nullptr;
  }
  // A mode beyond 6 does not fit the field.
  Bytes bad;
  appendEmptyObjectBody(&bad);
  appendText(&bad, "x.kvs");
  AppendU8(&bad, 7);
  AppendU8(&bad, 1);
  TestReader reader(bad, 3, 0, 50);
  LoadStreamAction read;
  world.add(&read);
  const ResultCode result = read.ReadBody(reader.get());
  // Two outcomes are accepted for a stored 7: the read may fail, or it may succeed with a mode of
  // 5 or less.
  if (result == kOk) {
    EXPECT_LE(read.mode(), 5);
  }
}

}  // namespace
}  // namespace kestrane::test
