// AudioPlayer: the sixteen operations through which the world plays a sound
// clip, in slot order. DirectSoundPlayer (PCM WAVE on the window's sound
// device) and SoundPlayer (WAVE, MP3 and MIDI through the decoders) give
// them. The interface has no destructor of its own: the owner destroys the
// concrete player (SoundDevice::DestroyPlayer, or SoundPlayer's Close and
// delete).
#pragma once

#include <cstdint>

namespace kestrane {

class AudioPlayer {
 public:
  // PlayAt(0, loop).
  virtual void Play(bool loop) = 0;
  // Starts playback, or moves it, to a time in seconds.
  virtual void PlayAt(float seconds, bool loop) = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume(bool loop) = 0;
  [[nodiscard]] virtual bool IsPlaying() = 0;
  virtual void Rewind() = 0;
  // 0..1.
  virtual void SetVolume(float volume) = 0;
  // -1 (left) .. 1 (right).
  virtual void SetPan(float pan) = 0;
  // The per-frame service.
  virtual void Update() = 0;
  [[nodiscard]] virtual float GetDuration() = 0;
  [[nodiscard]] virtual int GetSampleRate() = 0;
  [[nodiscard]] virtual std::int64_t GetFrameCount() = 0;
  [[nodiscard]] virtual int GetChannelCount() = 0;
  [[nodiscard]] virtual int GetBitsPerSample() = 0;
  [[nodiscard]] virtual const std::uint8_t* GetData() = 0;

 protected:
  ~AudioPlayer() = default;
};

}  // namespace kestrane
