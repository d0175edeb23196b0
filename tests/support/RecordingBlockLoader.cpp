/*
 * Plays the block loader for tests: it drains each block from the reader, stores a record of the
 * call, logs a line and answers with a scripted result or kOk. Frame clock restarts are only
 * counted, with the last universe remembered.
 */
#include "tests/support/RecordingBlockLoader.h"

#include "core/BinaryStream.h"

#include <string>

namespace kestrane::test {

ResultCode RecordingBlockLoader::loadBlockContent(StreamHeader& header, BinaryStreamReader& reader,
                                                  int kind, Universe* universe,
                                                  DownloadListener* listener) {
  Call call;
  call.kind = kind;
  call.content.resize(static_cast<std::size_t>(reader.size()));
  const ResultCode read = reader.ReadBytes(call.content.data(), call.content.size());
  call.version[0] = reader.versionMajor();
  call.version[1] = reader.versionMinor();
  call.version[2] = reader.versionBuild();
  call.version[3] = reader.versionFourth();
  call.format = reader.format();
  call.iVariant = reader.iVariant();
  call.universe = universe;
  call.listener = listener;
  call.downloadMode = header.downloadMode();
  mLog->push_back("Block " + std::to_string(mCalls.size()) + " kind " + std::to_string(kind) +
                  " size " + std::to_string(call.content.size()));
  // The size before push_back is this call's 0-based number, the key that setResult uses; looked
  // up later, it would find the next call's answer.
  const auto scripted = mResults.find(static_cast<int>(mCalls.size()));
  mCalls.push_back(std::move(call));
  // A failed read wins over the scripted result, and the call is recorded all the same.
  if (read != kOk) return read;
  return scripted != mResults.end() ? scripted->second : kOk;
}

void RecordingBlockLoader::restartFrameClock(Universe& universe) {
  ++mFrameClockRestarts;
  mLastRestarted = &universe;
}

}  // namespace kestrane::test
