// MediaPlayer: the twenty-five operations of the players that show a movie
// or an animated GIF on a movie texture, in slot order. The movie textures'
// players give them; the per-frame update calls Task.
#pragma once

#include "core/ResultCode.h"

#include <cstdint>

namespace kestrane {

class MediaPlayer {
 public:
  virtual ~MediaPlayer() = default;

  [[nodiscard]] virtual ResultCode OpenFile(const char* path) = 0;
  [[nodiscard]] virtual ResultCode OpenMemory(std::int32_t length, const std::uint8_t* bytes,
                                              int kind) = 0;
  [[nodiscard]] virtual ResultCode OpenUrl(const char* url) = 0;
  virtual void Close() = 0;
  [[nodiscard]] virtual int GetWidth() = 0;
  [[nodiscard]] virtual int GetHeight() = 0;
  [[nodiscard]] virtual float GetDuration() = 0;
  [[nodiscard]] virtual int GetFrameWidth() = 0;
  [[nodiscard]] virtual int GetFrameHeight() = 0;
  // BGR, 3 bytes a pixel, rows bottom first.
  [[nodiscard]] virtual const std::uint8_t* GetFrameBits() = 0;
  [[nodiscard]] virtual bool HasFrame() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  [[nodiscard]] virtual bool IsPlaying() = 0;
  [[nodiscard]] virtual float GetTime() = 0;
  virtual void SetTime(float seconds) = 0;
  [[nodiscard]] virtual bool GetLoop() = 0;
  virtual void SetLoop(bool loop) = 0;
  virtual void SetVolume(float volume) = 0;
  [[nodiscard]] virtual bool IsSelfTimed() = 0;
  virtual void Update() = 0;
  virtual void Task() = 0;

  // Not one of the slots: grows by one whenever GetFrameBits holds a new
  // picture, so that a texture uploads only new frames.
  [[nodiscard]] virtual std::uint32_t GetFrameSerial() = 0;
};

}  // namespace kestrane
