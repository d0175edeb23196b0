// DownloadRequest: one reference-counted URL request (URL, wants-local-file
// flag, download mode, immediate flag, priority, success and error scripts,
// listeners, state). Several owners hold it at once: the page-command
// layer's queue, the player host's list of loading requests, the browser (as
// the notification data of its URL request) and the stream sink; each
// releases exactly the reference it took.
#pragma once

#include "core/OwnString.h"
#include "core/PointerArray.h"
#include "core/RefCounted.h"

namespace kestrane {

class DownloadListener;
class FilePath;

// How a stream joins the world.
enum DownloadMode : int {
  kDownloadReplace = 0,
  kDownloadMerge = 1,
  kDownloadSubstitute = 2,
  kDownloadMergeAndConnect = 3,
  kDownloadForListener = 4,
  kDownloadNone = 5,  // file requests, and requests not set up
};

// Request states.
enum DownloadState : int {
  kRequestNew = 0,
  kRequestWaiting = 1,
  kRequestStarted = 2,
  kRequestDone = 3,
  kRequestError = 4,
  kRequestCancelled = 5,
};

// Queue priorities.
inline constexpr int kPriorityLow = -10;
inline constexpr int kPriorityNormal = 0;
inline constexpr int kPriorityHigh = 10;

class DownloadRequest : public RefCounted {
 public:
  // Count 1, empty texts, no local file, mode 5, not immediate, priority 0,
  // no listeners, state 0.
  DownloadRequest() = default;

  // Copies every value (texts are copied; null texts give empty ones), state
  // 1 (waiting), and appends the listener when one is given.
  void Setup(const char* url, bool wantsLocalFile, int mode, bool immediate, int priority,
             const char* successScript, const char* errorScript, DownloadListener* listener);
  // The final-release hook: URL and scripts emptied (buffers kept), no local
  // file, not immediate, mode 5, state 0, no listeners; the priority stays.
  void Reset();
  void SetState(int state) { mState = state; }
  // Appends the listener unless it is null or already listed.
  void AddListener(DownloadListener* listener);
  // Removes the listener when it is listed.
  void RemoveListener(DownloadListener* listener);
  // OnProgress on every listener, in list order.
  void NotifyProgress(float fraction);
  // OnLocalFile on every listener.
  void NotifyLocalFile(const FilePath& path);
  // Sets the final state while the request is still started, calls
  // OnFinished with the request's state on every listener, then drops all
  // listeners.
  void NotifyFinished(int state);

  [[nodiscard]] const char* url() const { return mUrl.textOrEmpty(); }
  [[nodiscard]] bool wantsLocalFile() const { return mWantsLocalFile != 0; }
  void setWantsLocalFile(bool wants) { mWantsLocalFile = wants ? 1 : 0; }
  [[nodiscard]] int mode() const { return mMode; }
  void setMode(int mode) { mMode = mode; }
  [[nodiscard]] bool immediate() const { return mImmediate != 0; }
  [[nodiscard]] int priority() const { return mPriority; }
  void setPriority(int priority) { mPriority = priority; }
  [[nodiscard]] const char* successScript() const { return mSuccessScript.textOrEmpty(); }
  [[nodiscard]] const char* errorScript() const { return mErrorScript.textOrEmpty(); }
  [[nodiscard]] int state() const { return mState; }
  [[nodiscard]] const PointerArray& listeners() const { return mListeners; }
  // The listener a load for a listener is handed; null when none.
  [[nodiscard]] DownloadListener* firstListener() const;

 protected:
  ~DownloadRequest() override = default;
  void OnFinalRelease() override { Reset(); }

 private:
  OwnString mUrl;
  unsigned char mWantsLocalFile = 0;
  int mMode = kDownloadNone;
  int mImmediate = 0;
  int mPriority = kPriorityNormal;
  OwnString mSuccessScript;
  OwnString mErrorScript;
  PointerArray mListeners;  // DownloadListener*, not owned
  int mState = kRequestNew;
};

}  // namespace kestrane
