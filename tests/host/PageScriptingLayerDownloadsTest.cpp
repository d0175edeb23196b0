#include "host/PageScriptingLayer.h"

#include "core/FilePath.h"
#include "host/DownloadRequest.h"
#include "tests/host/PageScriptingLayerTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane::test {
namespace {

using Strings = std::vector<std::string>;

// Queues a stream download from the page with the priority given.
void queueStream(PageWorld& world, const std::string& url, const char* priority,
                 const char* mode = "Replace") {
  // Start comes last because it queues a request from the values set by then. A failed ASSERT
  // leaves only this helper, and the calling test goes on.
  ASSERT_EQ(world.set("ZDownload_Priority", priority), kOk);
  ASSERT_EQ(world.set("ZDownloadKVS_URL", url), kOk);
  ASSERT_EQ(world.set("ZDownloadKVS_Mode", mode), kOk);
  ASSERT_EQ(world.set("ZDownloadKVS_Start", ""), kOk);
}

// --- commands -----------------------------------------------------------------------------

TEST(PageDownloadCommandTest, StreamCommands) {
  PageWorld world;
  // Start needs both a URL and a mode. It fails here without either, and again below with only the
  // URL.
  EXPECT_EQ(world.set("ZDownloadKVS_Start", ""), kFailed);
  EXPECT_EQ(world.set("ZDownloadKVS_URL", ""), kFailed);
  EXPECT_EQ(world.set("ZDownloadKVS_URL", "part.kvs"), kOk);
  // No mode yet.
  EXPECT_EQ(world.set("ZDownloadKVS_Start", ""), kFailed);
  // Mode names are compared with their case, so "merge" is refused and the mode stays
  // kDownloadNone.
  EXPECT_EQ(world.set("ZDownloadKVS_Mode", "merge"), kFailed);
  EXPECT_EQ(world.layer->streamDownloadMode(), kDownloadNone);
  // A refused empty URL leaves the earlier one in place, so part.kvs is still what gets queued.
  EXPECT_EQ(world.set("ZDownloadKVS_URL", ""), kFailed);
  EXPECT_STREQ(world.layer->streamDownloadUrl(), "part.kvs");
  EXPECT_EQ(world.set("ZDownloadKVS_Mode", "Merge"), kOk);
  EXPECT_EQ(world.set("ZDownloadKVS_Start", "ignored"), kOk);
  ASSERT_EQ(world.layer->queuedRequestCount(), 1);
  const DownloadRequest* request = world.layer->queuedRequestAt(0);
  EXPECT_STREQ(request->url(), "part.kvs");
  EXPECT_EQ(request->mode(), kDownloadMerge);
  EXPECT_FALSE(request->wantsLocalFile());
  EXPECT_EQ(request->state(), kRequestWaiting);
  // URL and mode stay for later starts.
  EXPECT_EQ(world.set("ZDownloadKVS_Mode", "MergeAndConnect"), kOk);
  EXPECT_EQ(world.set("ZDownloadKVS_Start", ""), kOk);
  // The new request goes in at index 0 and pushes the Merge request to index 1.
  EXPECT_EQ(world.layer->queuedRequestAt(0)->mode(), kDownloadMergeAndConnect);
  EXPECT_EQ(world.set("ZDownloadKVS_Other", ""), kFailed);
}

TEST(PageDownloadCommandTest, SettingsCommands) {
  PageWorld world;
  // Only the exact words Low and High select another priority. Any other value, such as "high",
  // gives the normal one and still answers kOk, unlike an unknown mode.
  const struct {
    const char* value;
    int priority;
  } kPriorities[] = {{"Low", kPriorityLow},   {"High", kPriorityHigh}, {"Normal", kPriorityNormal},
                     {"high", kPriorityNormal}, {"", kPriorityNormal}};
  for (const auto& row : kPriorities) {
    EXPECT_EQ(world.set("ZDownload_Priority", row.value), kOk);
    EXPECT_EQ(world.layer->downloadPriority(), row.priority) << row.value;
  }
  EXPECT_EQ(world.set("ZDownload_EnableBufferingMode", ""), kOk);
  // Buffering mode is auto start turned off, so the two commands set one flag in opposite
  // directions.
  EXPECT_FALSE(world.layer->autoStart());
  EXPECT_EQ(world.set("ZDownload_DisableBufferingMode", ""), kOk);
  EXPECT_TRUE(world.layer->autoStart());
  EXPECT_EQ(world.set("ZDownload_Other", ""), kFailed);

  // "none" (with case) and an empty value clear a callback; "None" is a script.
  EXPECT_EQ(world.set("ZDownload_SuccessCallback", "ok()"), kOk);
  EXPECT_EQ(world.set("ZDownload_ErrorCallback", "None"), kOk);
  queueStream(world, "a.kvs", "Normal");
  EXPECT_STREQ(world.layer->queuedRequestAt(0)->successScript(), "ok()");
  EXPECT_STREQ(world.layer->queuedRequestAt(0)->errorScript(), "None");
  EXPECT_EQ(world.set("ZDownload_SuccessCallback", "none"), kOk);
  EXPECT_EQ(world.set("ZDownload_ErrorCallback", ""), kOk);
  queueStream(world, "b.kvs", "Normal");
  EXPECT_STREQ(world.layer->queuedRequestAt(0)->url(), "b.kvs");
  EXPECT_STREQ(world.layer->queuedRequestAt(0)->successScript(), "");
  EXPECT_STREQ(world.layer->queuedRequestAt(0)->errorScript(), "");
  // The earlier request keeps its copies.
  EXPECT_STREQ(world.layer->queuedRequestAt(1)->successScript(), "ok()");
}

// --- order and starting -------------------------------------------------------------------

TEST(PageDownloadQueueTest, StartsByPriorityThenAge) {
  PageWorld world;
  world.host.startResults = {kOk, kOk, kOk, kOk};
  queueStream(world, "low.kvs", "Low");
  queueStream(world, "high.kvs", "High");
  queueStream(world, "normal1.kvs", "Normal");
  queueStream(world, "normal2.kvs", "Normal");
  // The listing runs from newest to oldest, while starting goes by priority and then from oldest
  // to newest. So low.kvs is listed first although it starts last. Starting moves names to the
  // other section without changing their order.
  EXPECT_EQ(world.get("ZGetDownloadRequests"),
            "[StartedRequests][NonStartedRequests]low.kvs;normal2.kvs;normal1.kvs;high.kvs;");
  // The result is true when the call started something or left something waiting. It says nothing
  // about requests that are already loading.
  EXPECT_TRUE(world.layer->StartWaitingDownloads());
  EXPECT_EQ(world.host.starts, (Strings{"high.kvs", "normal1.kvs", "normal2.kvs", "low.kvs"}));
  EXPECT_EQ(world.get("ZGetDownloadRequests"),
            "[StartedRequests]low.kvs;normal2.kvs;normal1.kvs;high.kvs;[NonStartedRequests]");
  // Nothing waits any more.
  EXPECT_FALSE(world.layer->StartWaitingDownloads());
}

// The host takes one stream at a time: -8 puts the request back, and the
// next frame tries again.
TEST(PageDownloadQueueTest, BusyHostIsRetriedOnTheNextFrame) {
  PageWorld world;
  world.host.startResults = {kOk, kBusy};
  queueStream(world, "first.kvs", "High");
  queueStream(world, "second.kvs", "Normal");
  EXPECT_TRUE(world.layer->StartWaitingDownloads());
  // The host records an attempt even when it answers kBusy, so second.kvs is listed here although
  // it was put back to waiting.
  EXPECT_EQ(world.host.starts, (Strings{"first.kvs", "second.kvs"}));
  EXPECT_EQ(world.layer->queuedRequestAt(0)->state(), kRequestWaiting);
  EXPECT_EQ(world.layer->queuedRequestAt(1)->state(), kRequestStarted);
  EXPECT_EQ(world.get("ZGetDownloadRequests"),
            "[StartedRequests]first.kvs;[NonStartedRequests]second.kvs;");
  // The answer is Yes because second.kvs still waits. A started request alone would not be enough,
  // since the host's own flag is not set.
  EXPECT_EQ(world.get("ZIsDownloadInProgress"), "Yes");

  // While the host still answers -8 the frame waits and starts nothing.
  world.host.startResults = {kBusy};
  EXPECT_TRUE(world.layer->StartWaitingDownloads());
  // One more refused attempt brings the count from 2 to 3.
  EXPECT_EQ(world.host.starts.size(), 3u);
  ASSERT_TRUE(world.host.finish("first.kvs", kFinishDone));
  EXPECT_TRUE(world.layer->StartWaitingDownloads());
  EXPECT_EQ(world.host.starts.back(), "second.kvs");
  EXPECT_EQ(world.layer->queuedRequestAt(0)->state(), kRequestStarted);
  EXPECT_FALSE(world.layer->StartWaitingDownloads());
}

TEST(PageDownloadQueueTest, BufferingModeHoldsRequestsAndReportsProgress) {
  PageWorld world;
  EXPECT_EQ(world.set("ZDownload_EnableBufferingMode", ""), kOk);
  queueStream(world, "held.kvs", "Normal");
  for (int frame = 0; frame < 3; ++frame) {
    // A held request counts as waiting, so each frame returns true although nothing is handed to
    // the host.
    EXPECT_TRUE(world.layer->StartWaitingDownloads());
    EXPECT_EQ(world.get("ZIsDownloadInProgress"), "Yes");
  }
  EXPECT_TRUE(world.host.starts.empty());
  EXPECT_EQ(world.set("ZDownload_DisableBufferingMode", ""), kOk);
  EXPECT_TRUE(world.layer->StartWaitingDownloads());
  EXPECT_EQ(world.host.starts, (Strings{"held.kvs"}));
  // Loading but not waiting: the host's own flag decides.
  EXPECT_EQ(world.get("ZIsDownloadInProgress"), "No");
  world.host.downloading = true;
  EXPECT_EQ(world.get("ZIsDownloadInProgress"), "Yes");
}

TEST(PageDownloadQueueTest, WithoutHostNothingIsQueuedOrStarted) {
  PageWorld world;
  world.layer->ClearHost();
  // The URL and mode are good here, so the missing host is the only reason to fail. Further down
  // the host is back and the empty or null URL is the reason.
  EXPECT_EQ(world.layer->QueueStreamDownload("a.kvs", kDownloadReplace, false, nullptr,
                                             &world.universe),
            kFailed);
  EXPECT_EQ(world.layer->QueueFileDownload("a.png", false, nullptr, &world.universe), kFailed);
  world.layer->SetHost(&world.host);
  EXPECT_EQ(world.layer->QueueStreamDownload("", kDownloadReplace, false, nullptr,
                                             &world.universe),
            kFailed);
  EXPECT_EQ(world.layer->QueueFileDownload(nullptr, false, nullptr, &world.universe), kFailed);
  EXPECT_EQ(world.layer->queuedRequestCount(), 0);
}

// A host that refuses a request without reporting its end: the request
// ends as an error instead of staying started.
TEST(PageDownloadQueueTest, RefusedStartEndsTheRequest) {
  PageWorld world;
  EXPECT_EQ(world.set("ZDownload_ErrorCallback", "failed()"), kOk);
  // Unlike kBusy, which puts a request back, kFailed ends it at once. It leaves the queue and its
  // error script runs.
  world.host.startResults = {kFailed};
  queueStream(world, "bad.kvs", "Normal");
  // False, because the only waiting request has ended and nothing is left for a later frame.
  EXPECT_FALSE(world.layer->StartWaitingDownloads());
  EXPECT_EQ(world.layer->queuedRequestCount(), 0);
  EXPECT_EQ(world.host.scripts, (Strings{"failed()"}));
}

// The plug-in instance ends a refused request itself (reason 4) before it
// answers: the request ends once.
TEST(PageDownloadQueueTest, RequestEndedInsideStartEndsOnce) {
  PageWorld world;
  EXPECT_EQ(world.set("ZDownload_ErrorCallback", "failed()"), kOk);
  EXPECT_EQ(world.set("ZDownload_EmptyBufferCallback", "empty()"), kOk);
  world.host.failAtStart = true;
  queueStream(world, "bad.kvs", "Normal");
  EXPECT_FALSE(world.layer->StartWaitingDownloads());
  // The end reported from inside the start call has already run failed(). The failing answer that
  // follows must not run it again, or the list would hold it twice.
  EXPECT_EQ(world.host.scripts, (Strings{"failed()", "empty()"}));
}

// --- ends and callbacks -------------------------------------------------------------------

TEST(PageDownloadQueueTest, CallbacksRunOnceEachAndTheEmptyBufferCallbackOnce) {
  PageWorld world;
  EXPECT_EQ(world.set("ZDownload_SuccessCallback", "done()"), kOk);
  EXPECT_EQ(world.set("ZDownload_ErrorCallback", "failed()"), kOk);
  EXPECT_EQ(world.set("ZDownload_EmptyBufferCallback", "empty()"), kOk);
  CountingListener listener;
  // This calls the layer directly because the page commands have no way to pass a listener. The
  // request still takes the callbacks set above.
  ASSERT_EQ(world.layer->QueueStreamDownload("a.kvs", kDownloadReplace, false, &listener,
                                             &world.universe),
            kOk);
  queueStream(world, "b.kvs", "Normal");
  queueStream(world, "c.kvs", "Normal");
  EXPECT_TRUE(world.layer->StartWaitingDownloads());

  // The first of three queued requests is a.kvs, so it sits at index 2.
  world.layer->OnRequestProgress(world.layer->queuedRequestAt(2), 0.5f);
  EXPECT_EQ(listener.progress, (std::vector<float>{0.5f}));
  ASSERT_TRUE(world.host.finish("a.kvs", kFinishDone));
  EXPECT_EQ(listener.finished, (std::vector<int>{kRequestDone}));
  ASSERT_TRUE(world.host.finish("b.kvs", kFinishError));
  EXPECT_EQ(world.host.scripts, (Strings{"done()", "failed()"}));
  // A user break counts as a failure and runs the error script. This was the last request, so
  // empty() follows it; the two earlier ends left others in the queue and did not run it.
  ASSERT_TRUE(world.host.finish("c.kvs", kFinishUserBreak));
  EXPECT_EQ(world.host.scripts, (Strings{"done()", "failed()", "failed()", "empty()"}));
  EXPECT_EQ(world.layer->queuedRequestCount(), 0);

  // A request that is not queued is left alone.
  auto* stray = new DownloadRequest;
  // Setup alone puts the request in the waiting state, so finding that state again below shows
  // that the layer did not touch it.
  stray->Setup("stray.kvs", false, kDownloadReplace, false, 0, "x()", "y()", nullptr);
  world.layer->OnRequestFinished(stray, kFinishDone);
  world.layer->OnRequestProgress(stray, 0.3f);
  EXPECT_EQ(stray->state(), kRequestWaiting);
  EXPECT_EQ(world.host.scripts.size(), 4u);
  // The layer did not take this request, so the test still owns the reference and has to release
  // it.
  stray->Release();
}

// A callback that calls SetWebParam: the page queues its next stream from
// the success callback, and changes the callbacks while they run.
TEST(PageDownloadQueueTest, CallbackMayCallSetWebParamAgain) {
  PageWorld world;
  EXPECT_EQ(world.set("ZDownload_SuccessCallback", "next()"), kOk);
  EXPECT_EQ(world.set("ZDownload_EmptyBufferCallback", "empty()"), kOk);
  int nested = 0;
  world.host.onEvaluate = [&](const std::string& script) {
    // The counter lets only the first next() queue a stream. Without it, the end of second.kvs
    // would queue another one, because that request also carries next().
    if (script == "next()" && nested++ == 0) {
      EXPECT_EQ(world.set("ZDownloadKVS_URL", "second.kvs"), kOk);
      EXPECT_EQ(world.set("ZDownloadKVS_Start", ""), kOk);
      // The callback is cleared after the start, so second.kvs already holds its own copy of
      // next() and runs it when it ends.
      EXPECT_EQ(world.set("ZDownload_SuccessCallback", "none"), kOk);
    }
    if (script == "empty()") {
      // The empty-buffer script clears itself while it is running, so the layer must not depend on
      // the stored text staying unchanged during the call.
      EXPECT_EQ(world.set("ZDownload_EmptyBufferCallback", "none"), kOk);
    }
  };
  queueStream(world, "first.kvs", "Normal");
  EXPECT_TRUE(world.layer->StartWaitingDownloads());
  ASSERT_TRUE(world.host.finish("first.kvs", kFinishDone));
  // The queue was not empty after the first request: no empty callback yet.
  EXPECT_EQ(world.host.scripts, (Strings{"next()"}));
  ASSERT_EQ(world.layer->queuedRequestCount(), 1);
  EXPECT_STREQ(world.layer->queuedRequestAt(0)->successScript(), "next()");
  EXPECT_TRUE(world.layer->StartWaitingDownloads());
  ASSERT_TRUE(world.host.finish("second.kvs", kFinishDone));
  EXPECT_EQ(world.host.scripts, (Strings{"next()", "next()", "empty()"}));
  EXPECT_EQ(world.layer->queuedRequestCount(), 0);
}

// Error callbacks that queue again while the host refuses every request
// cannot keep one frame busy: each frame starts only what waited at its
// start.
TEST(PageDownloadQueueTest, RequeueingCallbackIsBoundedPerFrame) {
  PageWorld world;
  EXPECT_EQ(world.set("ZDownload_ErrorCallback", "again()"), kOk);
  world.host.onEvaluate = [&](const std::string&) {
    EXPECT_EQ(world.set("ZDownloadKVS_Start", ""), kOk);
  };
  world.host.failAtStart = true;
  queueStream(world, "loop.kvs", "Normal");
  // In the first frame loop.kvs is refused and its callback queues it again. That new request is
  // left waiting, which makes the result true with one start counted. The second frame takes it
  // and brings the count to 2.
  EXPECT_TRUE(world.layer->StartWaitingDownloads());
  EXPECT_EQ(world.host.starts.size(), 1u);
  EXPECT_TRUE(world.layer->StartWaitingDownloads());
  EXPECT_EQ(world.host.starts.size(), 2u);
}

// --- files --------------------------------------------------------------------------------

TEST(PageDownloadQueueTest, FileRequestsShareAWaitingRequest) {
  // The listeners outlive the world, whose teardown tells them the end.
  CountingListener first;
  CountingListener second;
  CountingListener third;
  PageWorld world;
  EXPECT_EQ(world.layer->QueueFileDownload("wood.png", false, &first, &world.universe), kOk);
  // The URL is the same and the first request has not started, so the second listener joins it and
  // no new request is made.
  EXPECT_EQ(world.layer->QueueFileDownload("wood.png", false, &second, &world.universe), kOk);
  ASSERT_EQ(world.layer->queuedRequestCount(), 1);
  DownloadRequest* request = world.layer->queuedRequestAt(0);
  EXPECT_TRUE(request->wantsLocalFile());
  EXPECT_EQ(request->mode(), kDownloadNone);
  EXPECT_EQ(request->listeners().count(), 2);

  EXPECT_TRUE(world.layer->StartWaitingDownloads());
  // A started request is not shared.
  EXPECT_EQ(world.layer->QueueFileDownload("wood.png", false, &third, &world.universe), kOk);
  // The third listener came after the start, so it gets a request of its own and hears nothing
  // about the file given to the first one.
  EXPECT_EQ(world.layer->queuedRequestCount(), 2);

  FilePath path;
  world.layer->OnRequestLocalFile(request, path);  // not set: nothing
  ASSERT_TRUE(path.AssignText("/tmp/wood.png", false));
  world.layer->OnRequestLocalFile(request, path);
  EXPECT_EQ(first.localFiles, 1);
  EXPECT_EQ(second.localFiles, 1);
  EXPECT_EQ(third.localFiles, 0);
}

TEST(PageDownloadQueueTest, CancelQueueRunsNoCallbacks) {
  PageWorld world;
  EXPECT_EQ(world.set("ZDownload_ErrorCallback", "failed()"), kOk);
  EXPECT_EQ(world.set("ZDownload_EmptyBufferCallback", "empty()"), kOk);
  CountingListener started;
  CountingListener waiting;
  // Both requests have the same priority, so the older s.kvs is tried first and gets kOk, while
  // w.png gets kBusy and stays waiting.
  world.host.startResults = {kOk, kBusy};
  ASSERT_EQ(world.layer->QueueStreamDownload("s.kvs", kDownloadReplace, false, &started,
                                             &world.universe),
            kOk);
  ASSERT_EQ(world.layer->QueueFileDownload("w.png", false, &waiting, &world.universe), kOk);
  EXPECT_TRUE(world.layer->StartWaitingDownloads());
  world.layer->CancelQueue();
  EXPECT_EQ(world.layer->queuedRequestCount(), 0);
  EXPECT_TRUE(world.host.scripts.empty());
  EXPECT_EQ(world.host.cancels, (Strings{"s.kvs"}));
  EXPECT_TRUE(world.host.loading.empty());
  // Only the started request is cancelled at the host and reported to its listener. The waiting
  // one is dropped without a word, so its listener must not count on a final call from
  // CancelQueue.
  EXPECT_EQ(started.finished, (std::vector<int>{kRequestCancelled}));
  EXPECT_TRUE(waiting.finished.empty());
}

TEST(PageDownloadQueueTest, CancelDownloadsForListener) {
  PageWorld world;
  EXPECT_EQ(world.set("ZDownload_ErrorCallback", "failed()"), kOk);
  EXPECT_EQ(world.set("ZDownload_EmptyBufferCallback", "empty()"), kOk);
  CountingListener alone;
  CountingListener shared;
  CountingListener other;
  ASSERT_EQ(world.layer->QueueFileDownload("a.png", false, &alone, &world.universe), kOk);
  ASSERT_EQ(world.layer->QueueFileDownload("b.png", false, &shared, &world.universe), kOk);
  ASSERT_EQ(world.layer->QueueFileDownload("b.png", false, &other, &world.universe), kOk);
  EXPECT_TRUE(world.layer->StartWaitingDownloads());
  EXPECT_EQ(world.layer->CancelDownloadsForListener(nullptr), kFailed);
  // This listener is the only one on a.png, so the whole request is cancelled and its error script
  // runs. The queue still holds b.png, so empty() does not run yet.
  EXPECT_EQ(world.layer->CancelDownloadsForListener(&alone), kOk);
  EXPECT_EQ(alone.finished, (std::vector<int>{kRequestCancelled}));
  EXPECT_EQ(world.host.cancels, (Strings{"a.png"}));
  EXPECT_EQ(world.host.scripts, (Strings{"failed()"}));
  EXPECT_EQ(world.layer->CancelDownloadsForListener(&alone), kFailed);
  // A shared request only loses the listener.
  EXPECT_EQ(world.layer->CancelDownloadsForListener(&shared), kOk);
  EXPECT_EQ(world.layer->queuedRequestCount(), 1);
  EXPECT_EQ(world.layer->queuedRequestAt(0)->listeners().count(), 1);
  EXPECT_EQ(world.layer->RemoveDownloadListener(&shared), kFailed);
  // Removing the last listener does not cancel the request. It stays in the queue with no
  // listeners, and the host can still finish it.
  EXPECT_EQ(world.layer->RemoveDownloadListener(&other), kOk);
  EXPECT_EQ(world.layer->queuedRequestAt(0)->listeners().count(), 0);
  EXPECT_TRUE(world.host.finish("b.png", kFinishDone));
  // No success callback is set, so the good end of b.png adds only empty().
  EXPECT_EQ(world.host.scripts, (Strings{"failed()", "empty()"}));
}

// --- a universe without real time ---------------------------------------------------------

TEST(PageDownloadQueueTest, NoRealTimeUniverseStartsAtOnce) {
  PageWorld world(true, true);
  queueStream(world, "merge.kvs", "Normal", "Merge");
  // The Merge stream reached the host inside the start command, without a call to
  // StartWaitingDownloads.
  EXPECT_EQ(world.host.starts, (Strings{"merge.kvs"}));
  EXPECT_TRUE(world.layer->queuedRequestAt(0)->immediate());
  // A Replace stream waits for the frame.
  queueStream(world, "replace.kvs", "Normal", "Replace");
  EXPECT_EQ(world.host.starts.size(), 1u);
  EXPECT_FALSE(world.layer->queuedRequestAt(0)->immediate());
  // Reading the download state starts what waits.
  EXPECT_EQ(world.get("ZIsDownloadInProgress"), "No");
  EXPECT_EQ(world.host.starts, (Strings{"merge.kvs", "replace.kvs"}));
  // File downloads also start at once in such a universe, as Merge streams do.
  EXPECT_EQ(world.layer->QueueFileDownload("f.png", false, nullptr, &world.universe), kOk);
  EXPECT_EQ(world.host.starts.back(), "f.png");
}

TEST(PageDownloadQueueTest, TeardownReleasesEveryRequest) {
  // The world is on the heap so that it can be deleted while the listener is still alive to hear
  // the cancellation.
  auto* world = new PageWorld;
  CountingListener listener;
  world->host.startResults = {kOk};
  ASSERT_EQ(world->layer->QueueStreamDownload("s.kvs", kDownloadReplace, false, &listener,
                                              &world->universe),
            kOk);
  ASSERT_EQ(world->layer->QueueFileDownload("f.png", false, nullptr, &world->universe), kOk);
  EXPECT_TRUE(world->layer->StartWaitingDownloads());
  delete world;  // LeakSanitizer checks the references
  // The listener hears exactly one end, although its request was started and nobody finished or
  // cancelled it before the teardown.
  EXPECT_EQ(listener.finished, (std::vector<int>{kRequestCancelled}));
}

}  // namespace
}  // namespace kestrane::test
