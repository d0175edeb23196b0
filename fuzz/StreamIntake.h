// Shared by the stream fuzz targets: a host and a block hand-off that record
// what the loader asks for in one text log, and a delivery of the input to
// a fresh sink, whole or in pieces, that answers the final result.
#pragma once

#include "core/BinaryStream.h"
#include "format/StreamLoader.h"
#include "format/StreamSink.h"
#include "host/PlayerHost.h"
#include "platform/MessageBoxService.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <zlib.h>

namespace kestrane::fuzz {

// Message boxes (the outdated-version one) answer at once and leave no trace.
class SilentMessageBoxes final : public platform::MessageBoxService {
 public:
  platform::MessageBoxAnswer Show(const std::string&, const std::string&, const std::string&,
                                  platform::MessageBoxButtons buttons) override {
    return platform::FirstButton(buttons);
  }
};

inline void installSilentMessageBoxes() {
  static SilentMessageBoxes sBoxes;
  platform::SetMessageBoxService(&sBoxes);
}

class LoggingHost final : public PlayerHost {
 public:
  explicit LoggingHost(std::string* log) : mLog(log) {}
  void Restart() override { *mLog += "R"; }
  ResultCode Start() override {
    *mLog += "S";
    return kOk;
  }
  void StartClock() override { *mLog += "C"; }
  void EnableInteraction() override { *mLog += "I"; }
  void ResumeInteraction() override { *mLog += "N"; }
  void OnDownloadProgress(DownloadRequest*, float fraction) override {
    if (!(fraction >= 0.0f && fraction <= 1.0f)) __builtin_trap();
  }
  Universe* GetUniverse() override { return reinterpret_cast<Universe*>(this); }
  void CreateUniverse() override {}
  void StopPlayer() override {}

 private:
  std::string* mLog;
};

// Reads every block whole and logs its kind, size and checksum.
class LoggingBlockLoader final : public BlockLoader {
 public:
  explicit LoggingBlockLoader(std::string* log) : mLog(log) {}
  ResultCode loadBlockContent(StreamHeader&, BinaryStreamReader& reader, int kind, Universe*,
                              DownloadListener*) override {
    const std::int64_t size = reader.size();
    const std::uint8_t* bytes = reader.ReadInPlace(static_cast<std::size_t>(size));
    if (bytes == nullptr && size != 0) __builtin_trap();
    const uLong sum = adler32(1, bytes, static_cast<uInt>(size));
    *mLog += "[" + std::to_string(kind) + ":" + std::to_string(size) + ":" +
             std::to_string(sum) + "]";
    return kOk;
  }
  void restartFrameClock(Universe&) override { ++restarts; }
  int restarts = 0;

 private:
  std::string* mLog;
};

struct IntakeResult {
  ResultCode result = 0;
  std::string log;
  int restarts = 0;
};

// Delivers the input whole (piece 0) or in pieces of sizes drawn from the
// seed, as the host does: stop at a negative result, progress after others.
inline IntakeResult runIntake(const std::uint8_t* data, std::size_t size, std::uint32_t seed,
                              bool whole) {
  IntakeResult out;
  LoggingHost host(&out.log);
  LoggingBlockLoader loader(&out.log);
  PlayerStreamSink sink(&loader);
  sink.Attach(&host, nullptr);
  std::size_t offset = 0;
  std::uint32_t state = seed | 1;
  while (offset < size) {
    std::size_t n = size - offset;
    if (!whole) {
      state = state * 1103515245u + 12345u;
      n = std::min<std::size_t>(n, 1 + ((state >> 16) % 61));
    }
    std::size_t consumed = 0;
    out.result = sink.ProcessData(n, data + offset, &consumed);
    if (Failed(out.result)) {
      sink.MarkFailed(false);
      break;
    }
    if (consumed != n) __builtin_trap();
    sink.ReportProgress();
    offset += n;
  }
  out.restarts = loader.restarts;
  return out;
}

// Whole and piecewise delivery must agree on everything the world sees.
inline void checkDeliveriesAgree(const std::uint8_t* data, std::size_t size) {
  const IntakeResult whole = runIntake(data, size, 0, true);
  const IntakeResult pieces = runIntake(data, size, static_cast<std::uint32_t>(size), false);
  if (whole.result != pieces.result || whole.log != pieces.log ||
      whole.restarts != pieces.restarts) {
    __builtin_trap();
  }
}

}  // namespace kestrane::fuzz
