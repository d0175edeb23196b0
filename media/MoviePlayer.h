// MoviePlayer: plays a movie (QuickTime, AVI, MPEG, the video of a Flash
// file, or a GIF) through the platform's movie decoder into a power-of-two
// frame of at most 512 x 512, BGR rows bottom first. It keeps its own clock
// while playing (it is self-timed): Task decodes the frame that is due,
// Update applies the done and loop rules, SetTime seeks and decodes forward.
// URLs are never streamed by the player: the browser fetches every movie
// first, so OpenUrl fails.
#pragma once

#include "media/MediaPlayer.h"
#include "platform/MovieDecoder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane {

inline constexpr int kMediaKindQuickTime = 5;
inline constexpr int kMediaKindAvi = 6;
inline constexpr int kMediaKindMpeg = 7;
inline constexpr int kMediaKindFlash = 8;

class MoviePlayer final : public MediaPlayer {
 public:
  MoviePlayer() = default;
  ~MoviePlayer() override { Close(); }
  MoviePlayer(const MoviePlayer&) = delete;
  MoviePlayer& operator=(const MoviePlayer&) = delete;

  // The kind comes from the path's extension; a path without a known one is
  // tried as each kind in turn.
  ResultCode OpenFile(const char* path) override;
  ResultCode OpenFile(const char* path, int kind);
  ResultCode OpenMemory(std::int32_t length, const std::uint8_t* bytes, int kind) override;
  ResultCode OpenUrl(const char*) override { return kFailed; }
  void Close() override;
  int GetWidth() override { return mWidth; }
  int GetHeight() override { return mHeight; }
  float GetDuration() override { return mDuration; }
  int GetFrameWidth() override { return mFrameWidth; }
  int GetFrameHeight() override { return mFrameHeight; }
  const std::uint8_t* GetFrameBits() override;
  bool HasFrame() override { return mWidth > 0 && mHeight > 0; }
  void Start() override;
  void Stop() override;
  void Pause() override { Stop(); }
  void Resume() override { Start(); }
  bool IsPlaying() override { return mPlaying; }
  float GetTime() override;
  void SetTime(float seconds) override;
  bool GetLoop() override { return mLoop; }
  void SetLoop(bool loop) override { mLoop = loop; }
  // Stored as trunc(v x 256); the sound track is not played.
  void SetVolume(float volume) override;
  bool IsSelfTimed() override { return true; }
  void Update() override;
  void Task() override;
  std::uint32_t GetFrameSerial() override { return mSerial; }

  [[nodiscard]] int GetVolume() const { return mVolume; }

 private:
  ResultCode Measure();
  void StartClock();
  void StopClock();
  void GoToBeginning();
  [[nodiscard]] bool IsDone();

  std::unique_ptr<platform::MovieDecoder> mDecoder;
  std::vector<std::uint8_t> mBits;
  int mWidth = 0;
  int mHeight = 0;
  int mFrameWidth = -1;
  int mFrameHeight = -1;
  float mDuration = 0.0f;
  bool mLoop = false;
  bool mPlaying = false;
  // The movie clock: mBaseTime seconds at mBaseMs, advancing while running.
  bool mRunning = false;
  double mBaseTime = 0.0;
  std::uint32_t mBaseMs = 0;
  int mVolume = 256;
  std::uint32_t mSerial = 0;
};

// The media kind of a file name's extension (whole, any case): ".mov" 5,
// ".avi" 6, ".mpg" and ".mpeg" 7, ".swf" 8, ".gif" 9; 0 for anything else.
[[nodiscard]] int MediaKindOfName(const char* name);

}  // namespace kestrane
