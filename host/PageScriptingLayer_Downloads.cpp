// The download commands of the page ("ZDownloadKVS_", "ZDownload_") and the
// queue of requests behind them: kept by priority, started one by one
// through the player host, ended with the page's callbacks.
#include "host/PageScriptingLayer.h"

#include "core/FilePath.h"
#include "host/DownloadListener.h"
#include "host/DownloadRequest.h"
#include "host/PlayerHost.h"
#include "world/Universe.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace kestrane {

namespace {

bool equals(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

bool listsListener(const DownloadRequest* request, const DownloadListener* listener) {
  return request->listeners().Find(listener) >= 0;
}

// A callback text from the page: an empty value or "none" clears it.
void storeCallback(OwnString* callback, const char* value) {
  if (value[0] == '\0' || equals(value, "none")) {
    callback->Assign(nullptr);
  } else {
    callback->Assign(value);
  }
}

}  // namespace

// --- commands -----------------------------------------------------------------------------

int PageScriptingLayer::setDownloadStreamCommand(const char* name, const char* value,
                                                 Universe* universe) {
  if (equals(name, "ZDownloadKVS_URL")) {
    if (value[0] == '\0') return SetResult(kFailed);
    mStreamDownloadUrl.Assign(value);
    return SetResult(kOk);
  }
  if (equals(name, "ZDownloadKVS_Mode")) {
    if (equals(value, "Replace")) {
      mStreamDownloadMode = kDownloadReplace;
    } else if (equals(value, "Merge")) {
      mStreamDownloadMode = kDownloadMerge;
    } else if (equals(value, "MergeAndConnect")) {
      mStreamDownloadMode = kDownloadMergeAndConnect;
    } else {
      return SetResult(kFailed);
    }
    return SetResult(kOk);
  }
  if (equals(name, "ZDownloadKVS_Start")) {
    if (mStreamDownloadUrl.empty() || mStreamDownloadMode == kDownloadNone) {
      return SetResult(kFailed);
    }
    // The URL is copied: a callback run by the queue may store another one.
    const std::string url = mStreamDownloadUrl.textOrEmpty();
    return SetResult(
        QueueStreamDownload(url.c_str(), mStreamDownloadMode, false, nullptr, universe));
  }
  return SetResult(kFailed);
}

int PageScriptingLayer::setDownloadCommand(const char* name, const char* value) {
  if (equals(name, "ZDownload_Priority")) {
    if (equals(value, "Low")) {
      mDownloadPriority = kPriorityLow;
    } else if (equals(value, "High")) {
      mDownloadPriority = kPriorityHigh;
    } else {
      mDownloadPriority = kPriorityNormal;
    }
    return SetResult(kOk);
  }
  if (equals(name, "ZDownload_SuccessCallback")) {
    storeCallback(&mSuccessCallback, value);
    return SetResult(kOk);
  }
  if (equals(name, "ZDownload_ErrorCallback")) {
    storeCallback(&mErrorCallback, value);
    return SetResult(kOk);
  }
  if (equals(name, "ZDownload_EmptyBufferCallback")) {
    storeCallback(&mEmptyBufferCallback, value);
    return SetResult(kOk);
  }
  if (equals(name, "ZDownload_EnableBufferingMode")) {
    mAutoStart = false;
    return SetResult(kOk);
  }
  if (equals(name, "ZDownload_DisableBufferingMode")) {
    mAutoStart = true;
    return SetResult(kOk);
  }
  return SetResult(kFailed);
}

// --- queueing -----------------------------------------------------------------------------

int PageScriptingLayer::QueueStreamDownload(const char* url, int mode, bool immediate,
                                            DownloadListener* listener, Universe* universe) {
  if (mHost == nullptr || url == nullptr || url[0] == '\0') return kFailed;
  const bool noRealTime = universe != nullptr && universe->isNoRealTime();
  if (noRealTime && mode != kDownloadReplace) immediate = true;
  auto* request = new (std::nothrow) DownloadRequest;
  if (request == nullptr) return kFailed;
  request->Setup(url, false, mode, immediate, mDownloadPriority, mSuccessCallback.text(),
                 mErrorCallback.text(), listener);
  InsertRequestByPriority(request);
  if (noRealTime && mode != kDownloadReplace) (void)StartWaitingDownloads();
  return kOk;
}

int PageScriptingLayer::QueueFileDownload(const char* url, bool immediate,
                                          DownloadListener* listener, Universe* universe) {
  if (mHost == nullptr || url == nullptr || url[0] == '\0') return kFailed;
  const bool noRealTime = universe != nullptr && universe->isNoRealTime();
  bool shared = false;
  for (int i = 0; i < mQueue.count(); ++i) {
    DownloadRequest* request = mQueue.getAs<DownloadRequest>(i);
    if (request->state() == kRequestWaiting && request->wantsLocalFile() &&
        equals(request->url(), url)) {
      request->AddListener(listener);
      shared = true;
      break;
    }
  }
  if (!shared) {
    auto* request = new (std::nothrow) DownloadRequest;
    if (request == nullptr) return kFailed;
    request->Setup(url, true, kDownloadNone, noRealTime || immediate, mDownloadPriority,
                   mSuccessCallback.text(), mErrorCallback.text(), listener);
    InsertRequestByPriority(request);
  }
  if (noRealTime) (void)StartWaitingDownloads();
  return kOk;
}

void PageScriptingLayer::InsertRequestByPriority(DownloadRequest* request) {
  // Before the first request of equal or higher priority: the newest of
  // equal ones stands first, and the start scan from the end takes the
  // oldest of the highest first.
  int index = 0;
  while (index < mQueue.count() &&
         mQueue.getAs<DownloadRequest>(index)->priority() < request->priority()) {
    ++index;
  }
  if (!mQueue.insertAt(index, request)) request->Release();
}

DownloadRequest* PageScriptingLayer::queuedRequestAt(int index) const {
  return index >= 0 && index < mQueue.count() ? mQueue.getAs<DownloadRequest>(index) : nullptr;
}

int PageScriptingLayer::queueIndexOf(const DownloadRequest* request) const {
  return request != nullptr ? mQueue.Find(request) : -1;
}

DownloadRequest* PageScriptingLayer::takeQueuedAt(int index) {
  DownloadRequest* request = mQueue.getAs<DownloadRequest>(index);
  mQueue.RemoveAt(index);
  return request;
}

// --- starting -----------------------------------------------------------------------------

bool PageScriptingLayer::StartWaitingDownloads() {
  if (!mStarting && mAutoStart && mHost != nullptr) {
    mStarting = true;
    int started = 0;
    // Requests queued while these start (by a callback) wait for the next
    // frame, so one call does a bounded amount of work.
    int budget = 0;
    for (int i = 0; i < mQueue.count(); ++i) {
      budget += mQueue.getAs<DownloadRequest>(i)->state() == kRequestWaiting ? 1 : 0;
    }
    for (; budget > 0; --budget) {
      DownloadRequest* request = nullptr;
      for (int i = mQueue.count() - 1; i >= 0 && request == nullptr; --i) {
        DownloadRequest* candidate = mQueue.getAs<DownloadRequest>(i);
        if (candidate->state() == kRequestWaiting) request = candidate;
      }
      if (request == nullptr) break;
      // The host may end the request at once, which drops the queue's reference.
      request->AddRef();
      request->SetState(kRequestStarted);
      const ResultCode result = mHost != nullptr ? mHost->StartDownload(request) : kFailed;
      bool stop = false;
      if (result == kBusy) {
        // A stream is loading: the request waits for a later frame.
        request->SetState(kRequestWaiting);
        stop = true;
      } else if (!Failed(result)) {
        ++started;
      } else if (queueIndexOf(request) >= 0 && request->state() == kRequestStarted) {
        // Refused without an end report: ended here as an error, so that it
        // neither stays started for ever nor blocks the queue.
        OnRequestFinished(request, kRequestError);
      }
      request->Release();
      if (stop) break;
    }
    mStarting = false;
    if (started > 0) return true;
  }
  for (int i = 0; i < mQueue.count(); ++i) {
    if (mQueue.getAs<DownloadRequest>(i)->state() == kRequestWaiting) return true;
  }
  return false;
}

bool PageScriptingLayer::IsDownloadInProgress() {
  if (mHost != nullptr && mHost->IsDownloading()) return true;
  for (int i = 0; i < mQueue.count(); ++i) {
    if (mQueue.getAs<DownloadRequest>(i)->state() == kRequestWaiting) return true;
  }
  return false;
}

// --- reports from the host ----------------------------------------------------------------

void PageScriptingLayer::OnRequestProgress(DownloadRequest* request, float fraction) {
  if (queueIndexOf(request) < 0) return;
  request->AddRef();
  request->NotifyProgress(fraction);
  request->Release();
}

void PageScriptingLayer::OnRequestLocalFile(DownloadRequest* request, const FilePath& path) {
  if (request == nullptr || !request->wantsLocalFile() || !path.IsSet()) return;
  if (queueIndexOf(request) < 0) return;
  request->AddRef();
  request->NotifyLocalFile(path);
  request->Release();
}

void PageScriptingLayer::OnRequestFinished(DownloadRequest* request, int reason) {
  const int index = queueIndexOf(request);
  if (index < 0) return;
  // The queue's reference is held until the callback has run.
  (void)takeQueuedAt(index);
  request->NotifyFinished(reason);
  evaluateCallback(reason == kRequestDone ? request->successScript() : request->errorScript());
  request->Release();
  runEmptyBufferCallback();
}

void PageScriptingLayer::evaluateCallback(const char* script) {
  if (script == nullptr || script[0] == '\0') return;
  // A copy: the page may change the callbacks from inside the script.
  const std::string text = script;
  (void)EvaluateScript(text.c_str(), false);
}

void PageScriptingLayer::runEmptyBufferCallback() {
  if (mQueue.empty()) evaluateCallback(mEmptyBufferCallback.text());
}

// --- cancelling ---------------------------------------------------------------------------

void PageScriptingLayer::CancelQueue() {
  // The queue is emptied first: listeners told of the end may queue again,
  // and those requests stay queued.
  std::vector<DownloadRequest*> cancelled;
  cancelled.reserve(static_cast<std::size_t>(mQueue.count()));
  for (int i = 0; i < mQueue.count(); ++i) cancelled.push_back(mQueue.getAs<DownloadRequest>(i));
  mQueue.Clear();
  for (auto it = cancelled.rbegin(); it != cancelled.rend(); ++it) {
    DownloadRequest* request = *it;
    if (request->state() == kRequestStarted) {
      request->NotifyFinished(kRequestCancelled);
      if (mHost != nullptr) (void)mHost->CancelRequest(request);
    }
    request->Release();
  }
}

int PageScriptingLayer::CancelDownloadsForListener(DownloadListener* listener) {
  if (listener == nullptr) return kFailed;
  // The requests that list it, each held while it is handled: callbacks
  // may change the queue meanwhile.
  std::vector<DownloadRequest*> listing;
  for (int i = mQueue.count() - 1; i >= 0; --i) {
    DownloadRequest* request = mQueue.getAs<DownloadRequest>(i);
    if (!listsListener(request, listener)) continue;
    request->AddRef();
    listing.push_back(request);
  }
  for (DownloadRequest* request : listing) {
    const int index = queueIndexOf(request);
    if (index >= 0 && listsListener(request, listener)) {
      if (request->listeners().count() == 1) {
        DownloadRequest* taken = takeQueuedAt(index);
        if (request->state() == kRequestStarted) {
          request->NotifyFinished(kRequestCancelled);
          if (mHost != nullptr) (void)mHost->CancelRequest(request);
        }
        // A request that never started keeps its listeners: one that goes
        // away must not be left on it for whoever still holds the request.
        request->RemoveListener(listener);
        evaluateCallback(request->errorScript());
        taken->Release();
        runEmptyBufferCallback();
      } else {
        request->RemoveListener(listener);
      }
    }
    request->Release();
  }
  return listing.empty() ? kFailed : kOk;
}

int PageScriptingLayer::RemoveDownloadListener(DownloadListener* listener) {
  if (listener == nullptr) return kFailed;
  bool found = false;
  for (int i = 0; i < mQueue.count(); ++i) {
    DownloadRequest* request = mQueue.getAs<DownloadRequest>(i);
    if (!listsListener(request, listener)) continue;
    request->RemoveListener(listener);
    found = true;
  }
  return found ? kOk : kFailed;
}

}  // namespace kestrane
