/*
 * Takes a stream in chunks of any size through the loader's stages and drives the player host as
 * blocks arrive. ProcessData repeats runStage; each pass lets Fill collect mWantedSize bytes in
 * mBuffer, then the function for mLoaderState parses them, sets the next size and moves the state
 * on. Magic, header, header record, block table and blocks follow in that order. The state
 * outlives the call, so a chunk may end in the middle of a stage. A failed stage marks the sink
 * failed, and ProcessData refuses data while that state lasts.
 */
#include "format/StreamSink.h"

#include "core/BinaryStream.h"
#include "host/DownloadRequest.h"
#include "host/MessageBox.h"
#include "host/PlayerHost.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kestrane {

// ---------------------------------------------------------------------------
// StreamSink

StreamSink::~StreamSink() { StreamSink::Reset(); }

void StreamSink::Reset() {
  mHost = nullptr;
  mBuffer.reset();
  mBuffered = 0;
  releaseRequest();
  mSinkState = kSinkReset;
}

void StreamSink::releaseRequest() {
  if (mRequest != nullptr) {
    // The member is cleared before Release, so a call back into this sink during the release
    // cannot release the request twice.
    DownloadRequest* request = mRequest;
    mRequest = nullptr;
    request->Release();
  }
}

void StreamSink::Attach(PlayerHost* host, DownloadRequest* request) {
  mHost = host;
  if (request != mRequest) {
    // The new request is referenced before the old one is released, in case the old one held the
    // last reference to it. Attaching the same request again leaves the count alone.
    if (request != nullptr) request->AddRef();
    releaseRequest();
    mRequest = request;
  }
  mHeader.setDownloadMode(request != nullptr ? request->mode() : kDownloadReplace);
  mSinkState = kSinkReceiving;
}

bool StreamSink::isClosed() const {
  return mSinkState == kSinkComplete || mSinkState == kSinkDone || mSinkState == kSinkFailed;
}

void StreamSink::MarkFailed(bool dropHost) {
  mSinkState = kSinkFailed;
  if (dropHost) mHost = nullptr;
}

ResultCode StreamSink::AllocateBuffer(std::size_t size) {
  // The old buffer is freed before the new one is requested, so the two are not held together.
  mBuffer.reset();
  mBuffer = mHeader.bufferSource().allocate(size);
  return mBuffer ? kOk : kFailed;
}

bool StreamSink::advance(std::size_t n, std::size_t* consumed) {
  mBuffered += n;
  mReceived += n;
  *consumed += n;
  // True means the stage has all its bytes. With 24 wanted and 10 buffered, 8 more give 18 and
  // false; another 6 give 24, true and a count back at 0 for the next stage.
  if (mBuffered < mWantedSize) return false;
  mBuffered = 0;
  return true;
}

void StreamSink::ReportProgress() {
  if (mHost == nullptr || mRequest == nullptr) return;
  // Once the bytes received pass the expected total, nothing more is reported, so the fraction
  // stays above 0 and at most 1.
  if (mReceived == 0 || mExpectedTotal < mReceived) return;
  mHost->OnDownloadProgress(mRequest, static_cast<float>(static_cast<double>(mReceived) /
                                                         static_cast<double>(mExpectedTotal)));
}

ResultCode StreamSink::ProcessData(std::size_t length, const void* data,
                                   std::size_t* outConsumed) {
  std::size_t consumed = 0;
  *outConsumed = 0;
  if (mSinkState == kSinkFailed) return kFailed;
  if (mLoaderState == kLoaderDone) {
    // Bytes after the last block belong to no stage: take and ignore them,
    // so the host never sees input left over.
    *outConsumed = length;
    return kOk;
  }
  if (length == 0) return kOk;

  ResultCode result = kOk;
  bool clockStarted = false;
  // One chunk can complete several stages. The loop ends when Fill lacks input and answers 0, when
  // a stage fails, or after the last block.
  while (result == kOk && mLoaderState != kLoaderDone) {
    result = runStage(length, data, &consumed, &clockStarted);
  }
  if (result == kOk && mLoaderState == kLoaderDone) consumed = length;
  *outConsumed = consumed;

  // After the call that started the clock, so that the first measured frame
  // does not include the loading time.
  if (clockStarted && mHost != nullptr) {
    if (Universe* universe = mHost->GetUniverse()) {
      if (BlockLoader* loader = mHeader.blockLoader()) loader->restartFrameClock(*universe);
    }
  }
  // A stage that is merely waiting for bytes is not a failure: its partial buffer and count stay
  // for the next call.
  if (Failed(result)) {
    mBuffer.reset();
    mBuffered = 0;
    mSinkState = kSinkFailed;
  }
  return result;
}

ResultCode StreamSink::runStage(std::size_t length, const void* data, std::size_t* consumed,
                                bool* clockStarted) {
  // This step takes no input; kOk brings the loop straight back to fill the magic stage.
  if (mLoaderState == kLoaderNew) {
    mLoaderState = kLoaderMagic;
    return kOk;
  }
  if (mLoaderState < kLoaderNew || mLoaderState > kLoaderDone) return kFailed;

  const ResultCode filled = Fill(length, data, consumed);
  // Anything but kOk means the buffer is incomplete, so no stage function may parse it yet.
  if (filled != kOk) return filled;
  switch (mLoaderState) {
    case kLoaderMagic: return readMagic();
    case kLoaderHeader: return readHeader();
    case kLoaderHeaderRecord: return readHeaderRecord();
    case kLoaderBlockTable: return readBlockTable();
    case kLoaderBlocks: return loadNextBlock(clockStarted);
    default: return kFailed;
  }
}

ResultCode StreamSink::readMagic() {
  MemoryStreamReader reader;
  reader.Open(mBuffer.get(), mWantedSize);
  reader.setIVariant(mIVariant != 0);
  const ResultCode result = ReadStreamMagic(reader);
  reader.Close();
  mBuffer.reset();
  if (result != kOk) return result;
  mWantedSize = kStreamHeaderSize;
  mLoaderState = kLoaderHeader;
  return kOk;
}

ResultCode StreamSink::readHeader() {
  MemoryStreamReader reader;
  reader.Open(mBuffer.get(), mWantedSize);
  reader.setIVariant(mIVariant != 0);
  const ResultCode result = ReadStreamHeader(&mHeader, reader);
  reader.Close();
  mBuffer.reset();
  if (result != kOk) return result;

  // The version is judged before the record size, so an outdated file gets its message whatever
  // its size field holds.
  const int versionClass = mHeader.VersionClass();
  if (versionClass == kVersionUnsupported) {
    ShowMessageBox(kMessageError, kOutdatedStreamMessage, kOutdatedStreamTitle);
    return kFailed;
  }
  if (versionClass == kVersionTooNew) return kFailed;
  // The record size is the next allocation: a few KiB at most.
  if (!mHeader.headerRecordSizeAccepted()) return kReadFailed;
  mWantedSize = mHeader.headerRecordSize();
  mLoaderState = kLoaderHeaderRecord;
  return kOk;
}

ResultCode StreamSink::readHeaderRecord() {
  MemoryStreamReader reader;
  reader.Open(mBuffer.get(), mWantedSize);
  reader.setIVariant(mIVariant != 0);
  const ResultCode result = mHeader.ReadHeaderRecord(reader);
  reader.Close();
  mBuffer.reset();
  if (result != kOk) return result;
  // Count and entry size are capped, so the table size is small.
  mWantedSize = static_cast<std::size_t>(mHeader.GetBlockTableSize());
  mLoaderState = kLoaderBlockTable;
  return kOk;
}

ResultCode StreamSink::readBlockTable() {
  MemoryStreamReader reader;
  reader.Open(mBuffer.get(), mWantedSize);
  reader.setIVariant(mIVariant != 0);
  // Each stage opens a new reader, so the version must be applied again: ReadBlockTableEntry asks
  // the reader whether a flags byte is present.
  mHeader.applyVersionTo(reader);
  reader.setFormat(2);
  const ResultCode result = mHeader.ReadBlockTable(reader);
  reader.Close();
  mBuffer.reset();
  if (result != kOk) return result;
  mLoaderState = kLoaderBlocks;
  mBlockIndex = 0;
  mWantedSize = mHeader.storedSize(0);
  // mReceived covers the head of the file at this point. With 100 bytes received and 80 stored up
  // to the clock block, the total is 180, and progress reaches 1 when that block is in.
  mExpectedTotal = mReceived + mHeader.storedSizeUpToClockBlock();
  return kOk;
}

ResultCode StreamSink::loadNextBlock(bool* clockStarted) {
  const bool replace = mHeader.downloadMode() == kDownloadReplace;
  // Runs only once block 0 has fully arrived and the table has passed its checks. The universe is
  // fetched afterwards, so the block loads into the one the host has after the restart.
  if (mBlockIndex == 0 && replace && mHost != nullptr) mHost->Restart();

  Universe* universe = mHost != nullptr ? mHost->GetUniverse() : nullptr;
  DownloadListener* listener = mRequest != nullptr ? mRequest->firstListener() : nullptr;
  // Names inside the stream resolve against the URL that delivered it.
  if (!mDeliveredUrl.empty()) {
    mHeader.setStreamUrl(mDeliveredUrl.c_str());
  } else {
    mHeader.setStreamUrl(mRequest != nullptr ? mRequest->url() : (mHost != nullptr ? mHost->streamUrl() : nullptr));
  }
  // Moving the buffer out leaves mBuffer null, which makes the next Fill allocate one for the next
  // block.
  ResultCode result =
      mHeader.LoadBlock(mBlockIndex, std::move(mBuffer), universe, mIVariant != 0, listener);
  if (result != kOk) return result;

  const StreamHeaderRecord* record = mHeader.record();
  if (replace && mHost != nullptr && record != nullptr) {
    // These indexes come from the file, and one past the last block never matches. With start
    // block 0 and both others 2, Start and ResumeInteraction follow block 0, then
    // EnableInteraction and StartClock follow block 2.
    if (mBlockIndex == record->startBlock) {
      result = mHost->Start();
      // Anything but kOk stops the load; a positive answer would leave the
      // loader waiting for this block's bytes a second time.
      if (result != kOk) return Failed(result) ? result : kFailed;
    }
    if (mBlockIndex == record->interactionBlock) mHost->EnableInteraction();
    if (mBlockIndex == record->clockBlock) {
      mHost->StartClock();
      *clockStarted = true;
    }
    if (mBlockIndex == 0) mHost->ResumeInteraction();
  }

  ++mBlockIndex;
  if (mBlockIndex < mHeader.blockCount()) {
    mWantedSize = mHeader.storedSize(mBlockIndex);
  } else {
    mLoaderState = kLoaderDone;
    mWantedSize = 1;
    mSinkState = kSinkComplete;
  }
  return kOk;
}

// ---------------------------------------------------------------------------
// PlayerStreamSink

PlayerStreamSink::~PlayerStreamSink() { StreamSink::Reset(); }

ResultCode PlayerStreamSink::Fill(std::size_t length, const void* data, std::size_t* consumed) {
  // A null buffer marks the start of a stage. Each stage must drop its buffer before the next one
  // fills, or the new mWantedSize would be applied to memory of the old size.
  if (buffer() == nullptr) {
    const ResultCode result = AllocateBuffer(wantedSize());
    if (result != kOk) return result;
  }
  const std::size_t available = length > *consumed ? length - *consumed : 0;
  const std::size_t n = std::min(wantedSize() - buffered(), available);
  // Either the input is used up, which answers 0, or the stage wants no bytes. An empty block is
  // thus complete at once, without input.
  if (n == 0) return advance(0, consumed) ? kOk : 0;

  if (request() != nullptr && request()->wantsLocalFile()) {
    // In this mode data is an open C file rather than bytes. length still limits how much is
    // taken, and the file's own position replaces the *consumed offset.
    auto* file = static_cast<std::FILE*>(const_cast<void*>(data));
    const std::size_t got = std::fread(buffer() + buffered(), 1, n, file);
    if (got < n) {
      // End of file or an error: the stage would parse bytes never read.
      advance(got, consumed);
      return kReadFailed;
    }
  } else {
    if (data == nullptr) return kFailed;
    std::memcpy(buffer() + buffered(), static_cast<const std::uint8_t*>(data) + *consumed, n);
  }
  // Passes kOk on only when the stage is complete; 0 tells ProcessData to return and wait for the
  // next chunk.
  return advance(n, consumed) ? kOk : 0;
}

}  // namespace kestrane
