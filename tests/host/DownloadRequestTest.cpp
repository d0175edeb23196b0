/*
 * Checks DownloadRequest by itself, with no layer or host behind it. Listeners that write each
 * call into one shared log are attached to a request, so the log shows who was told and in which
 * order. Requests are reference counted, so each test gives up its reference with Release and does
 * not delete the request.
 */
#include "host/DownloadRequest.h"

#include "core/FilePath.h"
#include "host/DownloadListener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane {
namespace {

class LoggingListener final : public DownloadListener {
 public:
  LoggingListener(std::string name, std::vector<std::string>* log)
      : mName(std::move(name)), mLog(log) {}
  void OnProgress(float) override { mLog->push_back(mName + " progress"); }
  void OnLocalFile(const FilePath& path) override {
    mLog->push_back(mName + " file " + path.GetText());
  }
  void OnFinished(int state) override {
    mLog->push_back(mName + " finished " + std::to_string(state));
  }
  void ReleaseLink(ObjectLink*) override {}
  void HoldLink(ObjectBase*) override {}

 private:
  std::string mName;
  std::vector<std::string>* mLog;
};

// Holds the one reference that new gives. Declare it after the listeners so that it is destroyed
// before them, because the request keeps plain pointers to them.
struct Request {
  ~Request() { request->Release(); }
  DownloadRequest* request = new DownloadRequest;
};

TEST(DownloadRequest, ListenersAreUniqueAndTheFirstIsHandedOn) {
  std::vector<std::string> log;
  LoggingListener a("a", &log), b("b", &log);
  Request r;
  EXPECT_EQ(r.request->firstListener(), nullptr);
  r.request->AddListener(&a);
  r.request->AddListener(nullptr);
  r.request->AddListener(&b);
  // Neither the null nor the second add of a changes the list, so four calls leave two listeners
  // and a stays first.
  r.request->AddListener(&a);
  EXPECT_EQ(r.request->listeners().count(), 2);
  EXPECT_EQ(r.request->firstListener(), &a);

  FilePath path;
  ASSERT_TRUE(path.AssignText("/tmp/picture.png", false));
  r.request->NotifyLocalFile(path);
  EXPECT_EQ(log, (std::vector<std::string>{"a file /tmp/picture.png", "b file /tmp/picture.png"}));
}

TEST(DownloadRequest, FinishSetsTheStateOnlyWhileStartedAndDropsListeners) {
  const struct {
    int before;
    int after;
  } rows[] = {{kRequestStarted, kRequestDone}, {kRequestWaiting, kRequestWaiting},
              {kRequestNew, kRequestNew}, {kRequestError, kRequestError}};
  // Only the started row moves to kRequestDone. In the waiting row the listeners hear the waiting
  // state, not the kRequestDone that was passed in, and the list is still emptied.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.before);
    std::vector<std::string> log;
    LoggingListener a("a", &log), b("b", &log);
    Request r;
    r.request->AddListener(&a);
    r.request->AddListener(&b);
    r.request->SetState(row.before);
    r.request->NotifyFinished(kRequestDone);
    EXPECT_EQ(r.request->state(), row.after);
    // The listeners hear the request's own state.
    const std::string heard = " finished " + std::to_string(row.after);
    EXPECT_EQ(log, (std::vector<std::string>{"a" + heard, "b" + heard}));
    EXPECT_TRUE(r.request->listeners().empty());
  }
}

TEST(DownloadRequest, HoldsItsReferenceCount) {
  DownloadRequest* request = new DownloadRequest;
  EXPECT_EQ(request->mode(), kDownloadNone);
  EXPECT_FALSE(request->wantsLocalFile());
  // A new request already counts 1, so the first AddRef gives 2.
  EXPECT_EQ(request->AddRef(), 2);
  EXPECT_EQ(request->Release(), 1);
  EXPECT_EQ(request->Release(), 0);  // deleted; LeakSanitizer checks the rest
}

}  // namespace
}  // namespace kestrane
