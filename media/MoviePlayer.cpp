/*
 * Plays a movie by pairing a picture decoder with an optional sound track and driving both from
 * one clock. Opening from a file or from memory ends in OpenDecoder and Measure, which size the
 * frame buffer and go to the first picture. While mRunning is set, the time is mBaseTime plus the
 * milliseconds since mBaseMs; StartClock, StopClock and SetTime keep that pair in step. Task
 * decodes up to this time and corrects the sound, while Update deals with loading, the end and
 * looping.
 */
#include "media/MoviePlayer.h"

#include "core/FilePath.h"
#include "media/GifPlayer.h"
#include "platform/MonotonicClock.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace kestrane {

// Case is ignored, so "clip.MPG" gives kMediaKindMpeg; a null name or an unlisted extension gives
// 0.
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
  // A known extension is final: if that open fails, no other kind is tried.
  if (kind != 0) return OpenFile(path, kind);
  for (const int tried : {kMediaKindQuickTime, kMediaKindAvi, kMediaKindMpeg, kMediaKindGif}) {
    if (OpenFile(path, tried) == kOk) return kOk;
  }
  return kFailed;
}

ResultCode MoviePlayer::OpenFile(const char* path, int kind) {
  Close();
  auto decoder = platform::MovieDecoder::OpenFile(path, kind);
  if (decoder == nullptr) return kFailed;
  return OpenDecoder(std::move(decoder), platform::OpenMovieSoundTrack(path, kind));
}

ResultCode MoviePlayer::OpenMemory(std::int32_t length, const std::uint8_t* bytes, int kind) {
  Close();
  // The range test relies on the numeric order of the kind constants. A kind outside it still
  // closes the old movie and returns kOk, so kOk alone does not mean a movie is open.
  if (kind < kMediaKindQuickTime || kind > kMediaKindGif) return kOk;  // opens no movie
  if (length <= 0 || bytes == nullptr) return kFailed;
  const auto size = static_cast<std::size_t>(length);
  auto decoder = platform::MovieDecoder::OpenMemory(bytes, size, kind);
  if (decoder == nullptr) return kFailed;
  return OpenDecoder(std::move(decoder), platform::OpenMovieSoundTrack(bytes, size, kind));
}

ResultCode MoviePlayer::OpenDecoder(std::unique_ptr<platform::MovieDecoder> decoder,
                                    std::unique_ptr<platform::AudioDecoder> soundTrack) {
  Close();
  if (decoder == nullptr) return kFailed;
  mDecoder = std::move(decoder);
  if (soundTrack != nullptr) {
    mSound = std::make_unique<SoundPlayer>(mSoundDevice);
    // A track that cannot play leaves the movie silent.
    if (mSound->LoadDecoder(std::move(soundTrack)) != kOk) {
      mSound.reset();
    } else {
      mSound->SetVolume(static_cast<float>(mVolume) / 256.0f);
    }
  }
  return Measure();
}

ResultCode MoviePlayer::Measure() {
  mWidth = mDecoder->GetWidth();
  mHeight = mDecoder->GetHeight();
  mDuration = static_cast<float>(mDecoder->GetDuration());
  mLoadedTime = 0.0;
  // A side already set to 1 or more is kept but capped, so 600 becomes 512; otherwise the side
  // comes from the movie's own size.
  mFrameWidth = mFrameWidth >= 1 ? std::min(mFrameWidth, 512) : MediaFrameSide(mWidth);
  mFrameHeight = mFrameHeight >= 1 ? std::min(mFrameHeight, 512) : MediaFrameSide(mHeight);
  if (mFrameWidth == 0 || mFrameHeight == 0) return kOk;
  mBits.assign(static_cast<std::size_t>(mFrameWidth) * mFrameHeight * 3, 0);
  // The decoder writes its pictures straight into mBits, so the buffer must not be resized while
  // this decoder is in use.
  if (!mDecoder->SetOutput(mFrameWidth, mFrameHeight, mBits.data())) {
    Close();
    return kFailed;
  }
  GoToBeginning();
  Update();
  return kOk;
}

// mVolume and mSerial outlive a close: the next sound track takes over the volume, and the next
// movie's frames continue the count instead of repeating old numbers.
void MoviePlayer::Close() {
  mSound.reset();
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
    mLoadedTime = 0.0;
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
  // The time must be read while mRunning is still true, or the elapsed part is lost: base 2.0 and
  // 1500 ms passed gives a new base of 3.5.
  mBaseTime = GetTime();
  mRunning = false;
}

void MoviePlayer::Start() {
  if (mDecoder == nullptr) return;
  const bool wasRunning = mRunning;
  StartClock();
  mPlaying = true;
  // A second Start on a running clock leaves the sound alone instead of restarting it.
  if (!wasRunning) FollowClock();
}

void MoviePlayer::Stop() {
  StopClock();
  mPlaying = false;
  FollowClock();
}

void MoviePlayer::FollowClock() {
  if (mSound == nullptr) return;
  if (!mRunning) {
    mSound->Pause();
    return;
  }
  // Remembered so that soundTime can add the played frames to it: a start of 5.0 plus kMixRate
  // frames makes 6.0.
  mSoundStart = GetTime();
  mSound->PlayAt(static_cast<float>(mSoundStart), false);
}

double MoviePlayer::soundTime() {
  if (mSound == nullptr) return 0.0;
  return mSoundStart + static_cast<double>(mSound->framesPlayed()) / platform::kMixRate;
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
  // NaN counts as 0, and other values are clamped to 0..mDuration before the seek.
  double time = std::isnan(seconds) ? 0.0 : seconds;
  if (time < 0.0) time = 0.0;
  if (time > mDuration) time = mDuration;
  mBaseTime = time;
  // Stamped together with mBaseTime, so a running clock goes on from the new time without adding
  // what passed before the jump.
  mBaseMs = platform::TimeGetTime();
  mDecoder->Seek(time);
  if (!mBits.empty() && mDecoder->DecodeTo(time)) ++mSerial;
  if (mRunning) FollowClock();
}

void MoviePlayer::SetVolume(float volume) {
  if (std::isnan(volume)) return;
  // Held in 256ths: 0.3 gives 76.8, stored as 76.
  mVolume = static_cast<int>(std::trunc(volume * 256.0f));
  if (mSound != nullptr) mSound->SetVolume(volume);
}

bool MoviePlayer::IsDone() {
  if (mDecoder->AtEnd()) return true;
  // Without a duration only the decoder can tell the end, since any time would pass the comparison
  // with 0.
  return mDuration > 0.0f && GetTime() >= mDuration;
}

void MoviePlayer::Update() {
  if (mDecoder == nullptr) return;
  // Until the whole movie has arrived only this branch runs, and the end test waits for a later
  // call. With 4 s loaded of 10 and the clock at 4.5, the time goes back to 4.
  if (mLoadedTime < mDuration) {
    mLoadedTime = mDecoder->GetLoadedTime();
    const double now = GetTime();
    if (mLoadedTime < now) {
      // Playback ran ahead of what has arrived: back to its end, and say so.
      mBaseTime = mLoadedTime;
      mBaseMs = platform::TimeGetTime();
      DrawBuffering();
    }
    return;
  }
  if (!IsDone()) return;
  // Stopped first so that SetTime, called through GoToBeginning, does not restart the sound by
  // itself; the one FollowClock at the end then starts or pauses it.
  StopClock();
  if (mLoop) {
    GoToBeginning();
    if (mPlaying) StartClock();
  } else {
    mPlaying = false;
  }
  FollowClock();
}

void MoviePlayer::Task() {
  if (mDecoder == nullptr || mBits.empty() || !mRunning) return;
  const double now = GetTime();
  if (mDecoder->DecodeTo(now)) ++mSerial;
  if (mSound == nullptr) return;
  mSound->Update();
  // An output that runs a little fast or slow, or ran dry, is put back on
  // the movie's clock (a track that has ended stays so).
  if (mSound->IsPlaying() && std::fabs(soundTime() - now) >= kSoundDrift) FollowClock();
}

void MoviePlayer::DrawBuffering() {
  if (mBits.empty()) return;
  // The text is rasterized once and kept for later calls.
  if (mBufferingText.bits() == nullptr &&
      mBufferingText.RasterizeWithFont(0, "Buffering...") != kOk) {
    return;
  }
  const int width = mBufferingText.width();
  const int height = mBufferingText.height();
  // The text's top at 25 rows above the frame's foot, counted from the top
  // as the frame is shown; the frame's rows run bottom first.
  const int left = mFrameWidth / 2 - 50;
  const int top = 24;
  for (int y = 0; y < height; ++y) {
    // For a text 12 rows high, y = 0 lands on row 13 and y = 11 on row 24; rows and columns
    // outside a small frame are skipped.
    const int row = top - (height - 1) + y;
    if (row < 0 || row >= mFrameHeight) continue;
    std::uint8_t* line = mBits.data() + static_cast<std::size_t>(row) * mFrameWidth * 3;
    for (int x = 0; x < width; ++x) {
      const int column = left + x;
      if (column < 0 || column >= mFrameWidth) continue;
      std::uint8_t* pixel = line + static_cast<std::size_t>(column) * 3;
      const std::uint8_t level = mBufferingText.ink(x, y) ? 255 : 0;
      // Green and red together make yellow letters; pixels without ink turn black, so the text
      // covers the picture with a solid box.
      pixel[0] = 0;  // blue
      pixel[1] = level;
      pixel[2] = level;
    }
  }
  ++mSerial;
}

}  // namespace kestrane
