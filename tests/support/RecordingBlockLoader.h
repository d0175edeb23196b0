// RecordingBlockLoader: the block hand-off of the stream loader as tests see
// it. Every LoadBlockContent call reads the whole block from its reader and
// is kept (kind, content, the reader's version, format and I-variant flag,
// universe, listener) and written into the shared call log; results can be
// scripted per call.
#pragma once

#include "format/StreamLoader.h"
#include "tests/support/FakePlayerHost.h"
#include "tests/support/StreamBuilder.h"

#include <map>
#include <vector>

namespace kestrane::test {

class RecordingBlockLoader final : public BlockLoader {
 public:
  struct Call {
    int kind = 0;
    Bytes content;
    std::int16_t version[4] = {};
    std::int32_t format = 0;
    bool iVariant = false;
    Universe* universe = nullptr;
    DownloadListener* listener = nullptr;
    int downloadMode = 0;
  };

  explicit RecordingBlockLoader(CallLog* log) : mLog(log) {}

  ResultCode loadBlockContent(StreamHeader& header, BinaryStreamReader& reader, int kind,
                              Universe* universe, DownloadListener* listener) override;
  void restartFrameClock(Universe& universe) override;

  // The answer of call number `call` (0-based); the others answer kOk.
  void setResult(int call, ResultCode result) { mResults[call] = result; }

  const std::vector<Call>& calls() const { return mCalls; }
  int frameClockRestarts() const { return mFrameClockRestarts; }
  Universe* lastRestartedUniverse() const { return mLastRestarted; }

 private:
  CallLog* mLog;
  std::map<int, ResultCode> mResults;
  std::vector<Call> mCalls;
  int mFrameClockRestarts = 0;
  Universe* mLastRestarted = nullptr;
};

}  // namespace kestrane::test
