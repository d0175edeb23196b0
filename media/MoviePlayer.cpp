#include "media/MoviePlayer.h"

#include "core/FilePath.h"
#include "media/GifPlayer.h"
#include "platform/MonotonicClock.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace kestrane {

int MediaKindOfName(const char* name) {
  if (name == nullptr) return 0;
  const char* extension = name + FindExtensionDot(name);
  struct Row {
    const char* text;
    int kind;
  };
  static constexpr Row kRows[] = {{".mov", kMediaKindQuickTime}, {".avi", kMediaKindAvi},
                                  {".mpg", kMediaKindMpeg},      {".mpeg", kMediaKindMpeg},
                                  {".swf", kMediaKindFlash},     {".gif", kMediaKindGif}};
  for (const Row& row : kRows) {
    if (strcasecmp(extension, row.text) == 0) return row.kind;
  }
  return 0;
}

ResultCode MoviePlayer::OpenFile(const char* path) {
  const int kind = MediaKindOfName(path);
  if (kind != 0) return OpenFile(path, kind);
  for (const int tried : {kMediaKindQuickTime, kMediaKindAvi, kMediaKindMpeg, kMediaKindGif}) {
    if (OpenFile(path, tried) == kOk) return kOk;
  }
  return kFailed;
}

ResultCode MoviePlayer::OpenFile(const char* path, int kind) {
  Close();
  mDecoder = platform::MovieDecoder::OpenFile(path, kind);
  if (mDecoder == nullptr) return kFailed;
  return Measure();
}

ResultCode MoviePlayer::OpenMemory(std::int32_t length, const std::uint8_t* bytes, int kind) {
  Close();
  if (kind < kMediaKindQuickTime || kind > kMediaKindGif) return kOk;  // opens no movie
  if (length <= 0 || bytes == nullptr) return kFailed;
  mDecoder =
      platform::MovieDecoder::OpenMemory(bytes, static_cast<std::size_t>(length), kind);
  if (mDecoder == nullptr) return kFailed;
  return Measure();
}

ResultCode MoviePlayer::Measure() {
  mWidth = mDecoder->GetWidth();
  mHeight = mDecoder->GetHeight();
  mDuration = static_cast<float>(mDecoder->GetDuration());
  mFrameWidth = mFrameWidth >= 1 ? std::min(mFrameWidth, 512) : MediaFrameSide(mWidth);
  mFrameHeight = mFrameHeight >= 1 ? std::min(mFrameHeight, 512) : MediaFrameSide(mHeight);
  if (mFrameWidth == 0 || mFrameHeight == 0) return kOk;
  mBits.assign(static_cast<std::size_t>(mFrameWidth) * mFrameHeight * 3, 0);
  if (!mDecoder->SetOutput(mFrameWidth, mFrameHeight, mBits.data())) {
    Close();
    return kFailed;
  }
  GoToBeginning();
  Update();
  return kOk;
}

void MoviePlayer::Close() {
  if (mDecoder != nullptr) {
    StopClock();
    mDecoder.reset();
    mBits.clear();
    mBits.shrink_to_fit();
    mWidth = mHeight = 0;
    mFrameWidth = mFrameHeight = 0;
    mDuration = 0.0f;
    mLoop = false;
    mPlaying = false;
    mBaseTime = 0.0;
  }
}

const std::uint8_t* MoviePlayer::GetFrameBits() {
  return mBits.empty() ? nullptr : mBits.data();
}

void MoviePlayer::StartClock() {
  if (mRunning) return;
  mBaseMs = platform::TimeGetTime();
  mRunning = true;
}

void MoviePlayer::StopClock() {
  if (!mRunning) return;
  mBaseTime = GetTime();
  mRunning = false;
}

void MoviePlayer::Start() {
  if (mDecoder == nullptr) return;
  StartClock();
  mPlaying = true;
}

void MoviePlayer::Stop() {
  StopClock();
  mPlaying = false;
}

float MoviePlayer::GetTime() {
  if (mDecoder == nullptr) return 0.0f;
  double time = mBaseTime;
  if (mRunning) {
    time += static_cast<double>(platform::TimeGetTime() - mBaseMs) * 0.001;
    if (time > mDuration) time = mDuration;
  }
  return static_cast<float>(time);
}

void MoviePlayer::GoToBeginning() { SetTime(0.0f); }

void MoviePlayer::SetTime(float seconds) {
  if (mDecoder == nullptr) return;
  double time = std::isnan(seconds) ? 0.0 : seconds;
  if (time < 0.0) time = 0.0;
  if (time > mDuration) time = mDuration;
  mBaseTime = time;
  mBaseMs = platform::TimeGetTime();
  mDecoder->Seek(time);
  if (!mBits.empty() && mDecoder->DecodeTo(time)) ++mSerial;
}

void MoviePlayer::SetVolume(float volume) {
  if (std::isnan(volume)) return;
  mVolume = static_cast<int>(std::trunc(volume * 256.0f));
}

bool MoviePlayer::IsDone() {
  if (mDecoder->AtEnd()) return true;
  return mDuration > 0.0f && GetTime() >= mDuration;
}

void MoviePlayer::Update() {
  if (mDecoder == nullptr) return;
  // Every movie is whole before it opens: nothing is ever still loading.
  if (!IsDone()) return;
  StopClock();
  if (mLoop) {
    GoToBeginning();
    if (mPlaying) StartClock();
  } else {
    mPlaying = false;
  }
}

void MoviePlayer::Task() {
  if (mDecoder == nullptr || mBits.empty() || !mRunning) return;
  if (mDecoder->DecodeTo(GetTime())) ++mSerial;
}

}  // namespace kestrane
