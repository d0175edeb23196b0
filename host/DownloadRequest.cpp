/*
 * Fills, resets and reports on one download request. Setup stores the values, marks the request
 * waiting and lists its first listener; the Notify methods then call the listeners in list order.
 * NotifyFinished also empties the list, so a listener that wants to hear more must be added again.
 * The list holds bare pointers that are not deleted here.
 */
#include "host/DownloadRequest.h"

#include "host/DownloadListener.h"

#include <vector>

namespace kestrane {

namespace {

// Listeners may leave the request while they are told something: walk a copy.
std::vector<DownloadListener*> copyOf(const PointerArray& listeners) {
  // A listener taken off during a round is still called in that round, so it must stay alive until
  // the round ends.
  std::vector<DownloadListener*> copy;
  copy.reserve(static_cast<std::size_t>(listeners.count()));
  for (int i = 0; i < listeners.count(); ++i) copy.push_back(listeners.getAs<DownloadListener>(i));
  return copy;
}

void assignOrEmpty(OwnString* target, const char* text) {
  if (text != nullptr) {
    target->Assign(text);
  } else {
    target->AssignFrom(nullptr);
  }
}

}  // namespace

void DownloadRequest::Setup(const char* url, bool wantsLocalFile, int mode, bool immediate,
                            int priority, const char* successScript, const char* errorScript,
                            DownloadListener* listener) {
  assignOrEmpty(&mUrl, url);
  mWantsLocalFile = wantsLocalFile ? 1 : 0;
  mMode = mode;
  mImmediate = immediate ? 1 : 0;
  mPriority = priority;
  assignOrEmpty(&mSuccessScript, successScript);
  assignOrEmpty(&mErrorScript, errorScript);
  mState = kRequestWaiting;
  AddListener(listener);
}

void DownloadRequest::Reset() {
  mUrl.AssignFrom(nullptr);
  mSuccessScript.AssignFrom(nullptr);
  mErrorScript.AssignFrom(nullptr);
  mWantsLocalFile = 0;
  mImmediate = 0;
  mMode = kDownloadNone;
  mState = kRequestNew;
  mListeners.Clear();
}

void DownloadRequest::AddListener(DownloadListener* listener) {
  // One entry per listener is what lets RemoveListener stop after removing a single index.
  if (listener == nullptr || mListeners.Find(listener) >= 0) return;
  mListeners.append(listener);
}

void DownloadRequest::RemoveListener(DownloadListener* listener) {
  if (listener == nullptr) return;
  const int index = mListeners.Find(listener);
  if (index >= 0) mListeners.RemoveAt(index);
}

void DownloadRequest::NotifyProgress(float fraction) {
  for (DownloadListener* listener : copyOf(mListeners)) listener->OnProgress(fraction);
}

void DownloadRequest::NotifyLocalFile(const FilePath& path) {
  for (DownloadListener* listener : copyOf(mListeners)) listener->OnLocalFile(path);
}

void DownloadRequest::NotifyFinished(int state) {
  // A state set earlier wins: if the request was already cancelled (5), NotifyFinished(3) leaves
  // it alone and the listeners are told 5.
  if (mState == kRequestStarted) mState = state;
  for (DownloadListener* listener : copyOf(mListeners)) listener->OnFinished(mState);
  mListeners.Clear();
}

DownloadListener* DownloadRequest::firstListener() const {
  return mListeners.empty() ? nullptr : mListeners.getAs<DownloadListener>(0);
}

}  // namespace kestrane
