/*
 * Plays a clip by lending a mixer voice to the sound device. Load copies the samples, fills in the
 * voice and attaches it; from then on the playback calls read or change the voice through
 * withVoice, which holds the output's lock while attached. Position, looping and the playing flag
 * live in the voice, not in the player. Close, or deviceClosed from the device's side, ends the
 * attachment.
 */
#include "media/DirectSoundPlayer.h"

#include "platform/WaveData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace kestrane {

namespace {

// 16.16 gain of an attenuation in hundredths of a decibel (at most 0).
std::int32_t gainOf(int hundredths) {
  // At 0 the gain is unity, and at -4000 it is 10^-2, so the lowest volume still leaves one
  // hundredth of the amplitude.
  const double gain = std::pow(10.0, static_cast<double>(hundredths) / 2000.0);
  return static_cast<std::int32_t>(std::lround(gain * platform::kUnityGain));
}

// NaN counts as 0; then clamped.
float sanitised(float value, float low, float high) {
  // NaN has to be caught before the clamp, which would let it through to an undefined conversion
  // to int.
  if (std::isnan(value)) return 0.0f;
  return std::clamp(value, low, high);
}

}  // namespace

// The device holds pointers to the voice and to this player, so both must be withdrawn before the
// memory goes.
DirectSoundPlayer::~DirectSoundPlayer() { Close(); }

ResultCode DirectSoundPlayer::Load(const std::uint8_t* bytes, std::size_t size,
                                   SoundDevice* device) {
  if (device == nullptr || device->output() == nullptr) return kFailed;
  platform::WaveImage image;
  const int parsed = platform::ParseWave(bytes, size, &image);
  if (parsed != platform::kWaveOk) return parsed;
  mData.reset(new (std::nothrow) std::uint8_t[image.dataSize]);
  if (!mData) return kFailed;
  std::memcpy(mData.get(), image.data, image.dataSize);
  mDataSize = image.dataSize;
  mSamplesPerSecond = image.format.samplesPerSecond;
  mFrameCount = image.frameCount;
  mChannels = image.format.channels;
  mBitsPerSample = image.format.bitsPerSample;
  mVoice = platform::MixerVoice{};
  mVoice.samples = mData.get();
  mVoice.frameCount = mFrameCount;
  mVoice.channels = mChannels;
  mVoice.bits = mBitsPerSample;
  mVoice.step = platform::MixerStepFor(mSamplesPerSecond);
  mVolume = 0;
  mPan = 0;
  applyGains();
  mDevice = device;
  if (!device->attach(&mVoice, this)) {
    mDevice = nullptr;
    mData.reset();
    mDataSize = 0;
    return kFailed;
  }
  // Set only once the device has taken the voice: this flag makes withVoice lock, lets playing
  // become true and makes Close detach.
  mAttached = true;
  return kOk;
}

void DirectSoundPlayer::Close() {
  // The mixer reads the samples in place, so the voice is stopped and detached before they are
  // freed.
  Stop();
  if (mAttached && mDevice != nullptr) mDevice->detach(&mVoice, this);
  mAttached = false;
  mDevice = nullptr;
  mVoice = platform::MixerVoice{};
  mData.reset();
  mDataSize = 0;
}

// With the device forgotten, Close no longer detaches and withVoice works on the voice without a
// lock. The samples stay until Close.
void DirectSoundPlayer::deviceClosed() {
  mAttached = false;
  mDevice = nullptr;
  mVoice.playing = false;
}

template <class Operation>
void DirectSoundPlayer::withVoice(Operation operation) {
  platform::SoundOutput* output = mAttached && mDevice != nullptr ? mDevice->output() : nullptr;
  if (output == nullptr) {
    operation(mVoice);
    return;
  }
  platform::SoundOutputLock lock(*output);
  output->keepTime();
  operation(mVoice);
}

void DirectSoundPlayer::PlayAt(float seconds, bool loop) {
  // An empty clip must leave here, because mFrameCount - 1 below is unsigned and would wrap.
  if (!(seconds >= 0.0f) || mFrameCount == 0) return;  // negative or NaN
  // The frame stays a double until it is known to be in range, since converting a huge or infinite
  // value to an integer is undefined. At 22050 Hz, 0.5 seconds gives frame 11025.
  const double frame = std::trunc(static_cast<double>(seconds) * mSamplesPerSecond);
  // At or past the last frame: nothing to play.
  if (frame >= static_cast<double>(mFrameCount - 1)) return;
  // The position is fixed point with the whole frame in the upper 32 bits and the fraction in the
  // lower.
  const std::uint64_t position = static_cast<std::uint64_t>(frame) << 32;
  withVoice([&](platform::MixerVoice& v) {
    v.position = position;
    // A playing voice is only moved; it keeps its looping flag and the loop argument has no
    // effect.
    if (v.playing) return;
    v.looping = loop;
    v.ended = false;
    v.playing = mAttached;
  });
}

void DirectSoundPlayer::Stop() {
  // The position is kept, which lets Pause share this code and Resume go on from the same place.
  withVoice([](platform::MixerVoice& v) { v.playing = false; });
}

void DirectSoundPlayer::Resume(bool loop) {
  withVoice([&](platform::MixerVoice& v) {
    if (v.playing) return;
    v.looping = loop;
    v.ended = false;
    v.playing = mAttached;
  });
}

bool DirectSoundPlayer::IsPlaying() {
  bool playing = false;
  withVoice([&](platform::MixerVoice& v) { playing = v.playing; });
  return playing;
}

void DirectSoundPlayer::Rewind() {
  withVoice([](platform::MixerVoice& v) { v.position = 0; });
}

void DirectSoundPlayer::SetVolume(float volume) {
  const float v = sanitised(volume, 0.0f, 1.0f);
  // The scale is linear in decibels: volume 0.5 gives -2000, which is a gain of 0.1.
  mVolume = static_cast<int>((v - 1.0f) * kFullAttenuation);
  applyGains();
}

void DirectSoundPlayer::SetPan(float pan) {
  const float p = sanitised(pan, -1.0f, 1.0f);
  mPan = static_cast<int>(p * kFullAttenuation);
  applyGains();
}

void DirectSoundPlayer::applyGains() {
  // A positive pan lowers the left side, a negative one the right. With volume -1000 and pan 2000,
  // left is -3000 and right stays -1000; neither sum can exceed 0.
  const int left = mVolume - std::max(mPan, 0);
  const int right = mVolume + std::min(mPan, 0);
  const std::int32_t gainLeft = gainOf(left);
  const std::int32_t gainRight = gainOf(right);
  withVoice([&](platform::MixerVoice& v) {
    v.gainLeft = gainLeft;
    v.gainRight = gainRight;
  });
}

void DirectSoundPlayer::Update() {
  // The mixer plays the clip by itself; the silent output catches up here.
  withVoice([](platform::MixerVoice&) {});
}

float DirectSoundPlayer::GetDuration() {
  // Before a clip is loaded the rate is 0, and the division would give NaN.
  if (mSamplesPerSecond < 1) return 0.0f;
  return static_cast<float>(static_cast<double>(mFrameCount) / mSamplesPerSecond);
}

std::uint64_t DirectSoundPlayer::currentFrame() {
  std::uint64_t frame = 0;
  withVoice([&](platform::MixerVoice& v) { frame = v.position >> 32; });
  return frame;
}

}  // namespace kestrane
