#include "host/DownloadRequest.h"

#include "host/DownloadListener.h"

#include <vector>

namespace kestrane {

void DownloadRequest::NotifyLocalFile(const FilePath& path) {
  for (int i = 0; i < mListeners.count(); ++i) {
    mListeners.getAs<DownloadListener>(i)->OnLocalFile(path);
  }
}

void DownloadRequest::NotifyFinished(int state) {
  if (mState == kRequestStarted) mState = state;
  // A listener may leave the request while it hears the end: walk a copy.
  std::vector<DownloadListener*> listeners;
  listeners.reserve(static_cast<std::size_t>(mListeners.count()));
  for (int i = 0; i < mListeners.count(); ++i) listeners.push_back(mListeners.getAs<DownloadListener>(i));
  for (DownloadListener* listener : listeners) listener->OnFinished(state);
  mListeners.Clear();
}

void DownloadRequest::AddListener(DownloadListener* listener) {
  if (listener == nullptr || mListeners.Find(listener) >= 0) return;
  mListeners.append(listener);
}

DownloadListener* DownloadRequest::firstListener() const {
  return mListeners.empty() ? nullptr : mListeners.getAs<DownloadListener>(0);
}

}  // namespace kestrane
