// DownloadRequest: one reference-counted URL request, as the stream sink and
// the textures see it (download mode, wants-local-file flag, listeners, final
// state). The page-command layer creates and queues requests; the browser
// side that starts them belongs to the plug-in host.
#pragma once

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

class DownloadRequest : public RefCounted {
 public:
  DownloadRequest() = default;

  // Calls OnLocalFile on every listener.
  void NotifyLocalFile(const FilePath& path);
  // Sets the final state while the request is still started, calls
  // OnFinished with the state on every listener, then drops all listeners.
  void NotifyFinished(int state);
  // Appends the listener unless it is null or already listed.
  void AddListener(DownloadListener* listener);
  void SetState(int state) { mState = state; }

  bool wantsLocalFile() const { return mWantsLocalFile != 0; }
  void setWantsLocalFile(bool wants) { mWantsLocalFile = wants ? 1 : 0; }
  int mode() const { return mMode; }
  void setMode(int mode) { mMode = mode; }
  int state() const { return mState; }
  const PointerArray& listeners() const { return mListeners; }
  // The listener a load for a listener is handed; null when none.
  DownloadListener* firstListener() const;

 protected:
  ~DownloadRequest() override = default;

 private:
  unsigned char mWantsLocalFile = 0;
  int mMode = kDownloadReplace;
  PointerArray mListeners;  // DownloadListener*, not owned
  int mState = kRequestNew;
};

}  // namespace kestrane
