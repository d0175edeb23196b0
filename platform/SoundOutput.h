// SoundOutput: the sound output of one device, in place of DirectSound. It
// opens one SDL2 audio output at a fixed format (44100 Hz, stereo, 16 bits)
// and runs our AudioMixer in SDL's callback; where no output opens it keeps
// the mixer going on the player's millisecond clock, silently. Also here:
// MixerVoice, the per-player state the mixer reads, and AudioMixer.
//
// Threads: the callback runs on SDL's audio thread. It reads and moves only
// the voices, and the host changes a voice only between lock() and unlock().
// The callback allocates nothing and never calls out of this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrane::platform {

inline constexpr int kMixRate = 44100;
inline constexpr int kMixChannels = 2;
// 1.0 in the voices' 16.16 gains.
inline constexpr std::int32_t kUnityGain = 65536;
// 1.0 in the voices' 32.32 positions and steps.
inline constexpr std::uint64_t kFrameOne = 1ull << 32;

// One sound as the mixer sees it: either static samples (a whole clip) or a
// ring of stereo 16-bit frames that the host keeps filling from a decoder.
struct MixerVoice {
  // Static samples: interleaved, 8-bit unsigned or 16-bit signed.
  const std::uint8_t* samples = nullptr;
  std::uint64_t frameCount = 0;
  int channels = 1;
  int bits = 16;
  // Streamed samples: ring of ringFrames stereo frames; frames
  // [ringRead, ringWrite) are ready. The host alone moves ringWrite and sets
  // inputEnded once its decoder has nothing more.
  std::int16_t* ring = nullptr;
  std::uint32_t ringFrames = 0;
  std::uint64_t ringRead = 0;
  std::uint64_t ringWrite = 0;
  bool inputEnded = false;
  // Frames the silent output's advance wanted past the ring's end before
  // the input ended; the host skips them in its decoder to keep time.
  std::uint64_t starved = 0;

  // Source frames per output frame (32.32): source rate / 44100.
  std::uint64_t step = kFrameOne;
  // Static samples: 32.32 source frame. Streamed: the fraction only.
  std::uint64_t position = 0;
  std::int32_t gainLeft = kUnityGain;
  std::int32_t gainRight = kUnityGain;
  bool playing = false;
  bool looping = false;
  // Set by the mixer when a voice that does not loop runs out (it stops,
  // and static samples go back to frame 0); cleared by the host.
  bool ended = false;
};

// Step for a source rate (1 .. 384000).
[[nodiscard]] std::uint64_t MixerStepFor(std::uint32_t sourceRate);

// Sums every playing voice into interleaved stereo 16-bit output, with
// saturation. Holds at most kMaxVoices voices; allocates only when made.
class AudioMixer {
 public:
  static constexpr int kMaxVoices = 256;
  // Output frames mixed per pass of the accumulator.
  static constexpr int kPassFrames = 1024;

  AudioMixer();
  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;

  // False when the mixer is full or the voice is there already.
  bool add(MixerVoice* voice);
  void remove(MixerVoice* voice);
  void clear() { mCount = 0; }
  [[nodiscard]] int voiceCount() const { return mCount; }
  [[nodiscard]] bool holds(const MixerVoice* voice) const;

  // Writes `frames` output frames into out (2 x frames samples).
  void mix(std::int16_t* out, std::size_t frames);
  // Moves every playing voice on by `frames` output frames as mix would,
  // without the sums (the silent output keeps time with it).
  void advance(std::uint64_t frames);

 private:
  void mixPass(std::int16_t* out, int frames);

  MixerVoice* mVoices[kMaxVoices] = {};
  int mCount = 0;
  std::unique_ptr<std::int32_t[]> mAccumulator;
};

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;

  // True when samples reach a real output; false for the silent one.
  [[nodiscard]] virtual bool hasOutput() const = 0;
  // Guards the voices against the callback.
  virtual void lock() = 0;
  virtual void unlock() = 0;
  // The silent output moves its voices on by the time passed since the
  // last call; the others do nothing (their callback keeps time).
  virtual void keepTime() {}

  [[nodiscard]] AudioMixer& mixer() { return mMixer; }

 protected:
  AudioMixer mMixer;
};

class SoundOutputLock {
 public:
  explicit SoundOutputLock(SoundOutput& output) : mOutput(output) { mOutput.lock(); }
  ~SoundOutputLock() { mOutput.unlock(); }
  SoundOutputLock(const SoundOutputLock&) = delete;
  SoundOutputLock& operator=(const SoundOutputLock&) = delete;

 private:
  SoundOutput& mOutput;
};

// No output: the voices advance on the current MonotonicClock.
class SoundOutputSilent final : public SoundOutput {
 public:
  SoundOutputSilent();
  [[nodiscard]] bool hasOutput() const override { return false; }
  void lock() override {}
  void unlock() override {}
  void keepTime() override;

 private:
  std::uint32_t mLastMs = 0;
  std::uint64_t mRemainder = 0;  // ms x 44100 not yet a whole frame
};

// Opens an SDL2 output (the driver SDL_AUDIODRIVER names, else SDL's
// choice); when none opens, a silent output, and the failure is reported
// once a process on stderr.
[[nodiscard]] std::unique_ptr<SoundOutput> OpenSoundOutput();

}  // namespace kestrane::platform
