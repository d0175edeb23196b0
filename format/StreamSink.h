// StreamSink: the receiver of one download's bytes and the stream loader's
// state machine (magic, header, header record, block table, then one block
// per pass), which collects each stage's exact bytes before parsing them and
// calls the host at the blocks the header record names. PlayerStreamSink is
// the sink the plug-in host creates per download: it fills the stage buffer
// from the browser's bytes or from a local file.
#pragma once

#include "core/ResultCode.h"
#include "format/StreamLoader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kestrane {

class DownloadRequest;
class PlayerHost;

// Loader states.
enum StreamLoaderState : int {
  kLoaderNew = 0,
  kLoaderMagic = 1,
  kLoaderHeader = 2,
  kLoaderHeaderRecord = 3,
  kLoaderBlockTable = 4,
  kLoaderBlocks = 5,
  kLoaderDone = 6,
};

// Sink states. The host passes no more data to a closed sink (isClosed).
enum StreamSinkState : int {
  kSinkReset = 0,
  kSinkReceiving = 2,
  kSinkComplete = 3,  // the last block has loaded
  kSinkDone = 4,
  kSinkFailed = 5,
};

class StreamSink {
 public:
  StreamSink() = default;
  StreamSink(const StreamSink&) = delete;
  StreamSink& operator=(const StreamSink&) = delete;
  virtual ~StreamSink();

  // Drops the host, frees the buffer, releases the request; sink state 0.
  virtual void Reset();
  // Takes min(wanted - buffered, length - *consumed) bytes into the stage
  // buffer (allocated at the wanted size when there is none) and advances
  // buffered, received and *consumed. kOk when the stage is complete (then
  // buffered is 0 again), 0 when it needs more, negative when the bytes
  // cannot be had.
  [[nodiscard]] virtual ResultCode Fill(std::size_t length, const void* data,
                                        std::size_t* consumed) = 0;

  // Stores the host; with a request holds a reference to it and takes its
  // download mode (else Replace); sink state 2.
  void Attach(PlayerHost* host, DownloadRequest* request);
  // Runs the loader over one piece of input. *outConsumed counts every byte
  // taken; it equals the length unless a stage failed (bytes after the last
  // block are taken and ignored). Answers kOk when the last block loaded
  // during this call, when the length is 0 or the loader was already done;
  // 0 when all input was taken and the stage needs more; else the failing
  // stage's negative result (the sink is then failed, and answers kFailed
  // to any later piece). outConsumed must not be null.
  [[nodiscard]] ResultCode ProcessData(std::size_t length, const void* data,
                                       std::size_t* outConsumed);
  // With host and request, bytes received and a known denominator not below
  // them: the host hears received / expected total.
  void ReportProgress();
  // Sink state 5; with dropHost also forgets the host.
  void MarkFailed(bool dropHost);
  // Frees the old buffer and allocates one of the size; kFailed when the
  // memory cannot be had.
  [[nodiscard]] ResultCode AllocateBuffer(std::size_t size);

  // Complete, done and failed sinks take no more data.
  bool isClosed() const;
  int sinkState() const { return mSinkState; }
  int loaderState() const { return mLoaderState; }
  std::uint32_t blockIndex() const { return mBlockIndex; }
  std::size_t wantedSize() const { return mWantedSize; }
  std::uint64_t received() const { return mReceived; }
  std::uint64_t expectedTotal() const { return mExpectedTotal; }
  StreamHeader& header() { return mHeader; }
  const StreamHeader& header() const { return mHeader; }
  PlayerHost* host() const { return mHost; }
  DownloadRequest* request() const { return mRequest; }
  // The URL the browser delivered the stream from (after redirects); what
  // the stream's own URLs resolve against and its objects are judged by.
  void setDeliveredUrl(const char* url) { mDeliveredUrl = url != nullptr ? url : ""; }
  bool iVariant() const { return mIVariant != 0; }
  void setIVariant(bool on) { mIVariant = on ? 1 : 0; }
  void setBlockLoader(BlockLoader* loader) { mHeader.setBlockLoader(loader); }
  void setLimits(const Limits& limits) { mHeader.setLimits(limits); }
  void setBufferSource(StreamBufferSource* source) { mHeader.setBufferSource(source); }

 protected:
  // The stage's bytes come in here; Fill implementations add to it.
  std::uint8_t* buffer() { return mBuffer.get(); }
  std::size_t buffered() const { return mBuffered; }
  // Counts n bytes taken by Fill; answers whether the stage is complete (and
  // then starts the next stage's count at 0).
  bool advance(std::size_t n, std::size_t* consumed);

 private:
  [[nodiscard]] ResultCode runStage(std::size_t length, const void* data, std::size_t* consumed,
                                    bool* clockStarted);
  [[nodiscard]] ResultCode readMagic();
  [[nodiscard]] ResultCode readHeader();
  [[nodiscard]] ResultCode readHeaderRecord();
  [[nodiscard]] ResultCode readBlockTable();
  [[nodiscard]] ResultCode loadNextBlock(bool* clockStarted);
  void releaseRequest();

  PlayerHost* mHost = nullptr;
  DownloadRequest* mRequest = nullptr;  // one reference held
  std::string mDeliveredUrl;
  std::uint64_t mReceived = 0;
  int mLoaderState = kLoaderNew;
  std::uint32_t mBlockIndex = 0;
  std::size_t mWantedSize = kStreamMagicSize;
  std::size_t mBuffered = 0;
  std::unique_ptr<std::uint8_t[]> mBuffer;
  std::uint64_t mExpectedTotal = 0;
  StreamHeader mHeader;
  int mSinkState = kSinkReset;
  std::uint8_t mIVariant = 0;
};

// The plug-in host's sink: copies the browser's bytes, or, when the request
// wants a local file, reads them from the open file that `data` then is (a
// std::FILE*). A short file read fails the stage with kReadFailed.
class PlayerStreamSink final : public StreamSink {
 public:
  explicit PlayerStreamSink(BlockLoader* loader = nullptr) { setBlockLoader(loader); }
  ~PlayerStreamSink() override;

  [[nodiscard]] ResultCode Fill(std::size_t length, const void* data,
                                std::size_t* consumed) override;
};

}  // namespace kestrane
