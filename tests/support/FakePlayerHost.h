// FakePlayerHost: a PlayerHost that writes every call into a shared call log
// (so that host calls and block hand-offs can be checked in one order),
// answers Start from a script and keeps the progress fractions apart.
#pragma once

#include "host/PlayerHost.h"

#include <string>
#include <vector>

namespace kestrane::test {

using CallLog = std::vector<std::string>;

class FakePlayerHost final : public PlayerHost {
 public:
  explicit FakePlayerHost(CallLog* log) : mLog(log) {}

  void Restart() override { mLog->push_back("Restart"); }
  ResultCode Start() override;
  void StartClock() override { mLog->push_back("StartClock"); }
  void EnableInteraction() override { mLog->push_back("EnableInteraction"); }
  void ResumeInteraction() override { mLog->push_back("ResumeInteraction"); }
  void OnDownloadProgress(DownloadRequest* request, float fraction) override;
  Universe* GetUniverse() override { return mUniverse; }
  void CreateUniverse() override { mLog->push_back("CreateUniverse"); }
  void StopPlayer() override { mLog->push_back("StopPlayer"); }

  // Results of the next Start calls, then kOk.
  void queueStartResult(ResultCode result) { mStartResults.push_back(result); }
  // The universe to hand out; never dereferenced by the loader.
  void setUniverse(Universe* universe) { mUniverse = universe; }
  const std::vector<float>& progress() const { return mProgress; }
  DownloadRequest* lastProgressRequest() const { return mLastProgressRequest; }

 private:
  CallLog* mLog;
  std::vector<ResultCode> mStartResults;
  Universe* mUniverse = nullptr;
  std::vector<float> mProgress;
  DownloadRequest* mLastProgressRequest = nullptr;
};

}  // namespace kestrane::test
