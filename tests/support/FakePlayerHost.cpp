/*
 * Start logs itself before taking the oldest queued result, so a scripted failure still shows in
 * the log; progress calls leave the log untouched.
 */
#include "tests/support/FakePlayerHost.h"

namespace kestrane::test {

ResultCode FakePlayerHost::Start() {
  mLog->push_back("Start");
  if (mStartResults.empty()) return kOk;
  const ResultCode result = mStartResults.front();
  mStartResults.erase(mStartResults.begin());
  return result;
}

void FakePlayerHost::OnDownloadProgress(DownloadRequest* request, float fraction) {
  mLastProgressRequest = request;
  mProgress.push_back(fraction);
}

}  // namespace kestrane::test
