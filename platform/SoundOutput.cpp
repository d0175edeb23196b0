/*
 * Mixes voices into interleaved 16-bit stereo for SDL, or merely moves them along by the clock
 * when SDL gives no device. AudioMixer holds pointers to voices it does not own: mix sums their
 * samples and clamps the result, while advance does the same position arithmetic without sound, so
 * voices loop and end either way. Positions and steps are fixed-point source frames with 32
 * fraction bits. SDL calls the mixer on its own thread, so changes to the mixer or its voices from
 * elsewhere belong between lock and unlock.
 */
#include "platform/SoundOutput.h"

#include "platform/MonotonicClock.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace kestrane::platform {

namespace {

using Wide = unsigned __int128;

inline std::int32_t clampSample(std::int32_t v) {
  return v > 32767 ? 32767 : (v < -32768 ? -32768 : v);
}

// One source frame as two 16-bit samples.
template <int Channels, int Bits>
inline void fetchFrame(const std::uint8_t* samples, std::uint64_t frame, std::int32_t* left,
                       std::int32_t* right) {
  // The two bytes are joined low byte first, and the cast through 16 bits restores the sign: 0x00,
  // 0x80 gives -32768. Mono feeds both sides.
  if constexpr (Bits == 16) {
    const std::uint8_t* p = samples + frame * Channels * 2;
    *left = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    *right = Channels == 2 ? static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2] | (p[3] << 8)))
                           : *left;
  } else {
    // Eight-bit samples are unsigned with silence at 128, so 0 becomes -32768 and 255 becomes
    // 32512.
    const std::uint8_t* p = samples + frame * Channels;
    *left = (static_cast<std::int32_t>(p[0]) - 128) * 256;
    *right = Channels == 2 ? (static_cast<std::int32_t>(p[1]) - 128) * 256 : *left;
  }
}

// Static samples into the accumulator; answers false when the voice ran out.
template <int Channels, int Bits>
bool mixStatic(MixerVoice& v, std::int32_t* acc, int frames) {
  // Gains count in 65536ths: 32768 turns a sample of 1000 into 500. A gain above 65536 could
  // overflow the 32-bit product.
  const std::int32_t gl = v.gainLeft;
  const std::int32_t gr = v.gainRight;
  const std::uint64_t end = v.frameCount;
  int i = 0;
  // This path needs a step of exactly one frame and no fraction left in the position; otherwise
  // output and source frames would not pair up one to one.
  if (v.step == kFrameOne && (v.position & (kFrameOne - 1)) == 0) {
    // Same rate: whole runs of contiguous frames.
    std::uint64_t frame = v.position >> 32;
    while (i < frames) {
      if (frame >= end) {
        if (!v.looping) {
          // Rewound so that a later start plays from the beginning. Frames already added to the
          // accumulator are kept.
          v.position = 0;
          return false;
        }
        frame = 0;
      }
      // A run stops at the end of the sound or of the pass: at frame 90 of 100 with 32 still to
      // fill it is 10, and a looping voice then goes on from frame 0.
      const std::uint64_t run = std::min<std::uint64_t>(end - frame, static_cast<std::uint64_t>(frames - i));
      if constexpr (Channels == 2 && Bits == 16) {
        const std::uint8_t* p = v.samples + frame * 4;
        std::int32_t* a = acc + 2 * i;
        for (std::uint64_t k = 0; k < run; ++k) {
          std::int16_t l;
          std::int16_t r;
          // The samples are a byte pointer with no promise of alignment, hence memcpy instead of a
          // cast.
          std::memcpy(&l, p + 4 * k, 2);
          std::memcpy(&r, p + 4 * k + 2, 2);
          a[2 * k] += (l * gl) >> 16;
          a[2 * k + 1] += (r * gr) >> 16;
        }
      } else {
        for (std::uint64_t k = 0; k < run; ++k) {
          std::int32_t l;
          std::int32_t r;
          fetchFrame<Channels, Bits>(v.samples, frame + k, &l, &r);
          acc[2 * (i + k)] += (l * gl) >> 16;
          acc[2 * (i + k) + 1] += (r * gr) >> 16;
        }
      }
      frame += run;
      i += static_cast<int>(run);
    }
    // The frame may equal the end here; the next pass then wraps the voice or ends it.
    v.position = frame << 32;
    return true;
  }
  // Held in 128 bits, since a long sound's limit, or a position plus its step, may not fit in 64.
  const Wide limit = static_cast<Wide>(end) << 32;
  Wide pos = v.position;
  for (; i < frames; ++i) {
    if (pos >= limit) {
      if (!v.looping) {
        v.position = 0;
        return false;
      }
      // The remainder keeps the overshoot and copes with steps longer than the sound: 101.5 in a
      // 100-frame loop becomes 1.5.
      pos %= limit;
    }
    std::int32_t l;
    std::int32_t r;
    // The fraction is dropped, not interpolated: position 2.75 plays frame 2.
    fetchFrame<Channels, Bits>(v.samples, static_cast<std::uint64_t>(pos >> 32), &l, &r);
    acc[2 * i] += (l * gl) >> 16;
    acc[2 * i + 1] += (r * gr) >> 16;
    pos += v.step;
  }
  if (pos >= limit && v.looping) pos %= limit;
  v.position = static_cast<std::uint64_t>(pos);
  return true;
}

// Ring frames into the accumulator; false when the ring ran dry after the
// decoder's end.
bool mixStream(MixerVoice& v, std::int32_t* acc, int frames) {
  // Here ringRead and ringWrite are running frame counts, and the remainder finds the slot: count
  // 2500 in a ring of 1000 is slot 500. For a stream, position holds only the fraction between
  // frames.
  const std::int32_t gl = v.gainLeft;
  const std::int32_t gr = v.gainRight;
  for (int i = 0; i < frames; ++i) {
    if (v.ringRead >= v.ringWrite) return !v.inputEnded;  // an underrun stays silent
    const std::int16_t* f = v.ring + 2 * (v.ringRead % v.ringFrames);
    acc[2 * i] += (f[0] * gl) >> 16;
    acc[2 * i + 1] += (f[1] * gr) >> 16;
    const std::uint64_t moved = v.position + v.step;
    // A step above one frame could jump past the decoded data, so the read count stops at
    // ringWrite. With step 1.5 and fraction 0.5 it moves two frames and the fraction returns to 0.
    v.ringRead = std::min(v.ringWrite, v.ringRead + (moved >> 32));
    v.position = moved & (kFrameOne - 1);
  }
  return !(v.inputEnded && v.ringRead >= v.ringWrite);
}

// A ring takes precedence over static samples. False tells the caller to end the voice, as happens
// at once for one without data.
bool mixVoice(MixerVoice& v, std::int32_t* acc, int frames) {
  if (v.ring != nullptr) return mixStream(v, acc, frames);
  if (v.samples == nullptr || v.frameCount == 0) return false;
  if (v.bits == 16) {
    return v.channels == 2 ? mixStatic<2, 16>(v, acc, frames) : mixStatic<1, 16>(v, acc, frames);
  }
  return v.channels == 2 ? mixStatic<2, 8>(v, acc, frames) : mixStatic<1, 8>(v, acc, frames);
}

// The voice stays in the mixer's list; later passes skip it because playing is false.
void endVoice(MixerVoice& v) {
  v.playing = false;
  v.ended = true;
}

}  // namespace

// Shifting before dividing keeps the fraction: a source at half of kMixRate steps 0.5 frames per
// output frame, and one at kMixRate steps exactly one, which allows mixStatic's contiguous runs.
std::uint64_t MixerStepFor(std::uint32_t sourceRate) {
  return (static_cast<std::uint64_t>(sourceRate) << 32) / kMixRate;
}

// --- AudioMixer ------------------------------------------------------------------------------

AudioMixer::AudioMixer() : mAccumulator(new std::int32_t[2 * kPassFrames]) {}

bool AudioMixer::add(MixerVoice* voice) {
  // A voice listed twice would be mixed twice in each pass and run at double speed.
  if (voice == nullptr || mCount >= kMaxVoices || holds(voice)) return false;
  mVoices[mCount++] = voice;
  return true;
}

void AudioMixer::remove(MixerVoice* voice) {
  for (int i = 0; i < mCount; ++i) {
    if (mVoices[i] == voice) {
      // The last voice fills the gap, which changes the order; that is harmless because the voices
      // are only summed.
      mVoices[i] = mVoices[--mCount];
      mVoices[mCount] = nullptr;
      return;
    }
  }
}

bool AudioMixer::holds(const MixerVoice* voice) const {
  for (int i = 0; i < mCount; ++i) {
    if (mVoices[i] == voice) return true;
  }
  return false;
}

// The accumulator holds kPassFrames frames, so longer requests are cut into passes, with each
// voice's position carrying over between them.
void AudioMixer::mix(std::int16_t* out, std::size_t frames) {
  while (frames > 0) {
    const int pass = static_cast<int>(std::min<std::size_t>(frames, kPassFrames));
    mixPass(out, pass);
    out += 2 * pass;
    frames -= static_cast<std::size_t>(pass);
  }
}

void AudioMixer::mixPass(std::int16_t* out, int frames) {
  std::int32_t* acc = mAccumulator.get();
  std::memset(acc, 0, sizeof(std::int32_t) * 2 * static_cast<std::size_t>(frames));
  for (int i = 0; i < mCount; ++i) {
    MixerVoice& v = *mVoices[i];
    if (!v.playing) continue;
    if (!mixVoice(v, acc, frames)) endVoice(v);
  }
  // Clamping waits until all voices are summed, so opposite signals cancel first: 30000 + 10000 -
  // 10000 stays 30000, where clamping along the way would give 22767.
  for (int i = 0; i < 2 * frames; ++i) out[i] = static_cast<std::int16_t>(clampSample(acc[i]));
}

void AudioMixer::advance(std::uint64_t frames) {
  for (int i = 0; i < mCount; ++i) {
    MixerVoice& v = *mVoices[i];
    if (!v.playing) continue;
    // Step times frames can exceed 64 bits after a long gap between calls.
    const Wide moved = static_cast<Wide>(v.step) * frames + v.position;
    if (v.ring != nullptr) {
      // Relies on ringRead never exceeding ringWrite, as the subtraction is unsigned.
      const std::uint64_t avail = v.ringWrite - v.ringRead;
      const Wide wanted = moved >> 32;
      v.ringRead += wanted < avail ? static_cast<std::uint64_t>(wanted) : avail;
      // Counts the source frames the ring could not supply while the decoder was still running: 25
      // wanted with 10 available moves the read count by 10 and adds 15 to starved.
      if (wanted > avail && !v.inputEnded) {
        const Wide shortfall = wanted - avail;
        v.starved += shortfall > 0xFFFFFFFFFFull ? 0xFFFFFFFFFFull : static_cast<std::uint64_t>(shortfall);
      }
      v.position = static_cast<std::uint64_t>(moved) & (kFrameOne - 1);
      if (v.inputEnded && v.ringRead >= v.ringWrite) endVoice(v);
      continue;
    }
    const Wide limit = static_cast<Wide>(v.frameCount) << 32;
    // A voice without frames ends here, which also keeps the remainder below from dividing by
    // zero.
    if (limit == 0) {
      endVoice(v);
    } else if (moved < limit) {
      v.position = static_cast<std::uint64_t>(moved);
    } else if (v.looping) {
      v.position = static_cast<std::uint64_t>(moved % limit);
    } else {
      v.position = 0;
      endVoice(v);
    }
  }
}

// --- SoundOutputSilent -----------------------------------------------------------------------

SoundOutputSilent::SoundOutputSilent() : mLastMs(TimeGetTime()) {}

void SoundOutputSilent::keepTime() {
  const std::uint32_t now = TimeGetTime();
  const std::uint32_t elapsed = now - mLastMs;  // survives the 49-day wrap
  mLastMs = now;
  // Milliseconds times rate gives thousandths of a frame, and the part below a whole frame is
  // carried over. Were the rate 44100, a 1 ms call would yield 44 frames and carry 100, so the
  // tenth such call would yield 45.
  const std::uint64_t scaled = static_cast<std::uint64_t>(elapsed) * kMixRate + mRemainder;
  mRemainder = scaled % 1000;
  if (scaled >= 1000) mMixer.advance(scaled / 1000);
}

// --- SoundOutputSdl ---------------------------------------------------------------------------

namespace {

std::atomic<bool> sFailureReported{false};

void reportFailureOnce(const char* what) {
  // The exchange sets the flag and reads its old value in one step, so two threads failing
  // together still print one line.
  if (!sFailureReported.exchange(true)) {
    std::fprintf(stderr, "sound: no output, playing silently (%s)\n", what);
  }
}

class SoundOutputSdl final : public SoundOutput {
 public:
  SoundOutputSdl() = default;
  ~SoundOutputSdl() override {
    // The device closes first because its callback uses the mixer; after this call no callback
    // runs.
    if (mDevice != 0) SDL_CloseAudioDevice(mDevice);
    if (mInitialised) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      // SDL is shut down entirely only when no other part of the process still has a subsystem
      // running.
      if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }
  }

  bool open() {
    // The host owns the process's signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      reportFailureOnce(SDL_GetError());
      return false;
    }
    // Set only after success, so the destructor does not release a subsystem that was never
    // acquired.
    mInitialised = true;
    SDL_AudioSpec want;
    std::memset(&want, 0, sizeof want);
    want.freq = kMixRate;
    want.format = AUDIO_S16SYS;
    want.channels = kMixChannels;
    want.samples = 1024;
    want.callback = &SoundOutputSdl::callback;
    want.userdata = this;
    SDL_AudioSpec have;
    // No changes allowed: SDL converts to whatever the hardware takes.
    mDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (mDevice == 0) {
      reportFailureOnce(SDL_GetError());
      return false;
    }
    // SDL opens devices paused; callbacks begin with this call.
    SDL_PauseAudioDevice(mDevice, 0);
    return true;
  }

  [[nodiscard]] bool hasOutput() const override { return true; }
  // SDL holds this same lock around the callback, so keeping it for long delays the sound.
  void lock() override { SDL_LockAudioDevice(mDevice); }
  void unlock() override { SDL_UnlockAudioDevice(mDevice); }

 private:
  static void callback(void* user, Uint8* stream, int length) {
    auto* self = static_cast<SoundOutputSdl*>(user);
    // The length is in bytes, two for each channel's sample: 4096 bytes of stereo are 1024 frames.
    const std::size_t frames = static_cast<std::size_t>(length) / (2 * kMixChannels);
    self->mMixer.mix(reinterpret_cast<std::int16_t*>(stream), frames);
  }

  SDL_AudioDeviceID mDevice = 0;
  bool mInitialised = false;
};

}  // namespace

std::unique_ptr<SoundOutput> OpenSoundOutput() {
  auto sdl = std::make_unique<SoundOutputSdl>();
  if (sdl->open()) return sdl;
  // The failed SDL object cleans up before the silent output is built, whose clock starts at its
  // construction.
  sdl.reset();
  return std::make_unique<SoundOutputSilent>();
}

}  // namespace kestrane::platform
