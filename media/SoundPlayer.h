// SoundPlayer: plays a WAVE (kind 1), MP3 (kind 2) or MIDI (kind 3) clip
// through the decoders into a SoundDevice, with linear gains (volume
// trunc(v x 256) / 256, pan trunc(p x 128) / 128 taken off the other side).
// It keeps its own copy of the clip; Update, once a frame, tops up the
// ring of decoded frames that the mixer drains and restarts a looping clip
// that has ended. Without a device it plays into a silent output of its own,
// which keeps time all the same.
// Also here: DecoderRuntime, the counted start of the decoders that every
// load makes once and every close ends once.
#pragma once

#include "media/AudioPlayer.h"
#include "media/SoundDevice.h"
#include "platform/AudioDecoder.h"
#include "platform/SoundOutput.h"
#include "core/ResultCode.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrane {

// Clip kinds of SoundPlayer::Load.
inline constexpr int kSoundKindWave = 1;
inline constexpr int kSoundKindMp3 = 2;
inline constexpr int kSoundKindMidi = 3;

class DecoderRuntime {
 public:
  // kOk, or kUnknownCommand (-9999) when the decoders cannot start.
  [[nodiscard]] static ResultCode Start();
  static void End();
};

class SoundPlayer final : public AudioPlayer, public SoundDeviceClient {
 public:
  // Decoded frames held ahead of the mixer: about 0.74 s at 44100 Hz.
  static constexpr std::uint32_t kRingFrames = 32768;

  // The device to play into; null for a silent output of its own.
  explicit SoundPlayer(SoundDevice* device);
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Starts the decoders (their failure code is answered), copies the bytes
  // and opens the clip by kind: kFailed when it does not open (the player
  // then holds nothing), kOk; any other kind opens nothing and answers kOk.
  [[nodiscard]] ResultCode Load(const std::uint8_t* bytes, std::size_t size, int kind);
  // Plays what the decoder gives (a movie's sound track): kOk, or kFailed
  // when it is null or no memory is left. The decoders are not started.
  [[nodiscard]] ResultCode LoadDecoder(std::unique_ptr<platform::AudioDecoder> decoder);
  // Stops, leaves the mixer, frees the clip and ends the decoders.
  void Close();

  // --- AudioPlayer ----------------------------------------------------------------------
  void Play(bool loop) override { PlayAt(0.0f, loop); }
  void PlayAt(float seconds, bool loop) override;
  void Stop() override;
  void Pause() override;
  void Resume(bool loop) override;
  // False while the player holds nothing or its clip has ended.
  [[nodiscard]] bool IsPlaying() override;
  void Rewind() override;
  void SetVolume(float volume) override;
  void SetPan(float pan) override;
  void Update() override;
  // The duration field, which nothing fills.
  [[nodiscard]] float GetDuration() override { return mDuration; }
  [[nodiscard]] int GetSampleRate() override { return 0; }
  [[nodiscard]] std::int64_t GetFrameCount() override { return 0; }
  [[nodiscard]] int GetChannelCount() override { return 0; }
  [[nodiscard]] int GetBitsPerSample() override { return 0; }
  [[nodiscard]] const std::uint8_t* GetData() override { return nullptr; }

  // --- state ------------------------------------------------------------------------------
  [[nodiscard]] bool hasClip() const { return mDecoder != nullptr; }
  [[nodiscard]] bool loop() const { return mLoop; }
  [[nodiscard]] int volumeStep() const { return mVolume; }  // 0..256
  [[nodiscard]] int panStep() const { return mPan; }        // -128..128
  // Frames the mixer has taken from the clip since it last started.
  [[nodiscard]] std::uint64_t framesPlayed();

  void deviceClosed() override;

 private:
  [[nodiscard]] platform::SoundOutput* output() const;
  // Whether the clip has run out after the decoder's end.
  [[nodiscard]] bool done();
  // Decodes into the free part of the ring.
  void fill();
  // Drops frames from the decoder that a silent output's clock ran past;
  // false when the clip ended on the way.
  bool skip(std::uint64_t frames);
  // Empties the ring and moves the decoder (start when seconds is 0).
  void moveTo(float seconds);
  void applyGains();
  void start();
  // The voice over mDecoder and mRing, into the device or a silent output.
  void attachVoice();

  SoundDevice* mDevice = nullptr;  // not owned
  std::unique_ptr<platform::SoundOutput> mOwnOutput;
  bool mAttached = false;
  bool mRuntimeStarted = false;
  platform::MixerVoice mVoice;
  std::unique_ptr<std::int16_t[]> mRing;
  std::unique_ptr<std::uint8_t[]> mClip;
  std::size_t mClipSize = 0;
  std::unique_ptr<platform::AudioDecoder> mDecoder;
  std::uint64_t mWritten = 0;  // host's copy of the ring's write count
  float mDuration = 0.0f;
  bool mLoop = false;
  int mVolume = 256;
  int mPan = 0;
};

}  // namespace kestrane
