// GifPlayer: plays an animated GIF from our own reader. Each image is
// stretched whole (nearest neighbour) over a power-of-two frame of at most
// 512 x 512, BGR rows bottom first; position, transparency and disposal are
// not applied. The world clock positions it (it is not self-timed): SetTime
// picks the frame whose accumulated delay reaches the time.
#pragma once

#include "media/MediaPlayer.h"

#include <cstdint>
#include <vector>

namespace kestrane {

struct GifFrame;

// Kind of a GIF memory image.
inline constexpr int kMediaKindGif = 9;

class GifPlayer final : public MediaPlayer {
 public:
  GifPlayer() = default;
  ~GifPlayer() override { Close(); }
  GifPlayer(const GifPlayer&) = delete;
  GifPlayer& operator=(const GifPlayer&) = delete;

  ResultCode OpenFile(const char* path) override;
  // Kind 9 only (else kReadFailed). The bytes go through a temporary file
  // of our own (mode 0600 in a private folder), removed again on every path.
  ResultCode OpenMemory(std::int32_t length, const std::uint8_t* bytes, int kind) override;
  ResultCode OpenUrl(const char*) override { return kUnknownCommand; }
  void Close() override;
  int GetWidth() override { return mWidth; }
  int GetHeight() override { return mHeight; }
  float GetDuration() override { return mDuration; }
  int GetFrameWidth() override { return mFrameWidth; }
  int GetFrameHeight() override { return mFrameHeight; }
  const std::uint8_t* GetFrameBits() override;
  bool HasFrame() override { return mWidth > 0 && mHeight > 0 && !mFrames.empty(); }
  void Start() override { mPlaying = true; }
  void Stop() override { mPlaying = false; }
  void Pause() override { Stop(); }
  void Resume() override { Start(); }
  bool IsPlaying() override { return mPlaying; }
  float GetTime() override;
  void SetTime(float seconds) override;
  bool GetLoop() override { return mLoop; }
  void SetLoop(bool loop) override { mLoop = loop; }
  void SetVolume(float) override {}
  bool IsSelfTimed() override { return false; }
  void Update() override {}
  void Task() override {}
  std::uint32_t GetFrameSerial() override { return mSerial; }

  [[nodiscard]] int GetFrameCount() const { return static_cast<int>(mFrames.size()); }
  [[nodiscard]] int GetCurrentFrame() const { return mCurrent; }
  [[nodiscard]] float GetFrameDelay(int index) const { return mDelays[index]; }

 private:
  void SelectFrame(float seconds);
  void StretchFrame(const GifFrame& source, std::uint8_t* target) const;

  int mWidth = 0;
  int mHeight = 0;
  int mFrameWidth = 0;
  int mFrameHeight = 0;
  float mDuration = 0.0f;
  bool mLoop = false;
  bool mPlaying = false;
  std::vector<std::vector<std::uint8_t>> mFrames;
  std::vector<float> mDelays;
  int mCurrent = 0;
  std::uint32_t mSerial = 0;
};

// The next power of two at or above `size`, at most 512; 0 for sizes below 1.
[[nodiscard]] int MediaFrameSide(int size);

}  // namespace kestrane
