// MoviePlayer: plays a movie (QuickTime, AVI, MPEG, the video of a Flash
// file, or a GIF) through the platform's movie decoder into a power-of-two
// frame of at most 512 x 512, BGR rows bottom first. It keeps its own clock
// while playing (it is self-timed): Task decodes the frame that is due,
// Update applies the loaded-time, done and loop rules, SetTime seeks and
// decodes forward. The sound track, when there is one, plays as one more
// player of the sound device and follows the movie clock: it starts, stops
// and moves with the movie, and is put back in step when it drifts by 0.1 s
// or more. URLs are never streamed by the player: the browser fetches every
// movie first, so OpenUrl fails.
#pragma once

#include "media/MediaPlayer.h"
#include "media/SoundPlayer.h"
#include "platform/MovieDecoder.h"
#include "render/TextRasterizer.h"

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
  // Opens what a movie backend gives (the file and memory opens use it);
  // the sound track may be null.
  ResultCode OpenDecoder(std::unique_ptr<platform::MovieDecoder> decoder,
                         std::unique_ptr<platform::AudioDecoder> soundTrack);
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
  // Stored as trunc(v x 256); the sound track plays at v (clamped to 0..1).
  void SetVolume(float volume) override;
  bool IsSelfTimed() override { return true; }
  void Update() override;
  void Task() override;
  std::uint32_t GetFrameSerial() override { return mSerial; }

  [[nodiscard]] int GetVolume() const { return mVolume; }
  // The device the sound track plays on; null (the default) plays it into a
  // silent output that keeps time all the same. Set before opening.
  void setSoundDevice(SoundDevice* device) { mSoundDevice = device; }
  // Null without a sound track.
  [[nodiscard]] SoundPlayer* soundTrack() const { return mSound.get(); }
  // Where the sound track's playback is, on the movie's time line.
  [[nodiscard]] double soundTime();

  // A drift of this many seconds puts the sound track back in step.
  static constexpr double kSoundDrift = 0.1;

 private:
  ResultCode Measure();
  void StartClock();
  void StopClock();
  void GoToBeginning();
  [[nodiscard]] bool IsDone();
  // The sound track to the movie's time, playing when the clock runs.
  void FollowClock();
  // "Buffering..." into the frame, yellow on black, near its foot.
  void DrawBuffering();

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
  // Seconds of the movie that have arrived, as last asked.
  double mLoadedTime = 0.0;
  TextRasterizer mBufferingText;
  SoundDevice* mSoundDevice = nullptr;  // not owned
  std::unique_ptr<SoundPlayer> mSound;
  // The movie time the sound track last started from.
  double mSoundStart = 0.0;
};

// The media kind of a file name's extension (whole, any case): ".mov" 5,
// ".avi" 6, ".mpg" and ".mpeg" 7, ".swf" 8, ".gif" 9; 0 for anything else.
[[nodiscard]] int MediaKindOfName(const char* name);

}  // namespace kestrane
