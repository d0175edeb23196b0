// DirectSoundPlayer: plays a PCM WAVE clip on a window's SoundDevice. It
// keeps its own copy of the samples, which the device's mixer reads in
// place; volume and pan are kept in hundredths of a decibel and applied as
// the gains 10^(h / 2000), pan attenuating the other side.
#pragma once

#include "media/AudioPlayer.h"
#include "media/SoundDevice.h"
#include "platform/SoundOutput.h"
#include "core/ResultCode.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrane {

class DirectSoundPlayer final : public AudioPlayer, public SoundDeviceClient {
 public:
  // Hundredths of a decibel at volume 0 and at either end of the pan.
  static constexpr int kFullAttenuation = 4000;

  DirectSoundPlayer() = default;
  ~DirectSoundPlayer();
  DirectSoundPlayer(const DirectSoundPlayer&) = delete;
  DirectSoundPlayer& operator=(const DirectSoundPlayer&) = delete;

  // kFailed without a device, the WAVE reader's code for a bad image
  // (kReadFailed for no PCM WAVE), else kOk.
  [[nodiscard]] ResultCode Load(const std::uint8_t* bytes, std::size_t size, SoundDevice* device);
  // Stops, leaves the mixer and frees the samples.
  void Close();

  // --- AudioPlayer ----------------------------------------------------------------------
  void Play(bool loop) override { PlayAt(0.0f, loop); }
  void PlayAt(float seconds, bool loop) override;
  void Stop() override;
  void Pause() override { Stop(); }
  void Resume(bool loop) override;
  [[nodiscard]] bool IsPlaying() override;
  void Rewind() override;
  void SetVolume(float volume) override;
  void SetPan(float pan) override;
  void Update() override;
  [[nodiscard]] float GetDuration() override;
  [[nodiscard]] int GetSampleRate() override { return static_cast<int>(mSamplesPerSecond); }
  [[nodiscard]] std::int64_t GetFrameCount() override { return static_cast<std::int64_t>(mFrameCount); }
  [[nodiscard]] int GetChannelCount() override { return mChannels; }
  [[nodiscard]] int GetBitsPerSample() override { return mBitsPerSample; }
  [[nodiscard]] const std::uint8_t* GetData() override { return mData.get(); }

  // --- state ------------------------------------------------------------------------------
  [[nodiscard]] int volumeHundredths() const { return mVolume; }
  [[nodiscard]] int panHundredths() const { return mPan; }
  [[nodiscard]] std::size_t dataSize() const { return mDataSize; }
  [[nodiscard]] SoundDevice* device() const { return mDevice; }
  // The sample frame the mixer plays next.
  [[nodiscard]] std::uint64_t currentFrame();

  void deviceClosed() override;

 private:
  // Runs the operation on the voice under the output's lock, after the
  // silent output has caught up with the clock.
  template <class Operation>
  void withVoice(Operation operation);
  void applyGains();

  SoundDevice* mDevice = nullptr;  // not owned
  bool mAttached = false;
  platform::MixerVoice mVoice;
  std::unique_ptr<std::uint8_t[]> mData;
  std::size_t mDataSize = 0;
  std::uint32_t mSamplesPerSecond = 0;
  std::uint64_t mFrameCount = 0;
  int mChannels = 0;
  int mBitsPerSample = 0;
  int mVolume = 0;  // hundredths of a decibel, -4000..0
  int mPan = 0;     // hundredths of a decibel, -4000..4000
};

}  // namespace kestrane
