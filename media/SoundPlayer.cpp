/*
 * Decodes a clip ahead into a ring of stereo frames that a mixer voice drains, in a shared device
 * or in a silent output the player owns. A load opens the decoder and attaches the voice; PlayAt
 * then moves the decoder, refills the ring and starts. From there Update has to be called
 * regularly, to keep the ring full and to restart a looping clip. The mixer shares the voice, so
 * once attached it is reached through withVoice.
 */
#include "media/SoundPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace kestrane {

namespace {

// NaN is caught first because std::clamp would hand it back, and converting it to int is
// undefined. It becomes silence as a volume and centre as a pan.
float sanitised(float value, float low, float high) {
  if (std::isnan(value)) return 0.0f;
  return std::clamp(value, low, high);
}

// Runs the operation on the voice under the output's lock, after a silent
// output has caught up with the clock; directly without an output.
template <class Operation>
void withVoice(platform::SoundOutput* output, platform::MixerVoice& voice, Operation operation) {
  if (output == nullptr) {
    operation(voice);
    return;
  }
  platform::SoundOutputLock lock(*output);
  output->keepTime();
  operation(voice);
}

// An empty ring alone is no end, as the decoder may just be behind; its input must have ended too.
bool voiceDone(const platform::MixerVoice& v) {
  return v.ended || (v.inputEnded && v.ringRead >= v.ringWrite);
}

}  // namespace

// --- DecoderRuntime ----------------------------------------------------------------------------

ResultCode DecoderRuntime::Start() {
  return platform::StartAudioDecoders() == platform::kDecodersOk ? kOk : kUnknownCommand;
}

void DecoderRuntime::End() { platform::EndAudioDecoders(); }

// --- SoundPlayer -------------------------------------------------------------------------------

SoundPlayer::SoundPlayer(SoundDevice* device) : mDevice(device) {}

SoundPlayer::~SoundPlayer() { Close(); }

// Null while the voice is unattached, which makes withVoice work on it directly. An own output
// exists only where the device was absent, full or closed.
platform::SoundOutput* SoundPlayer::output() const {
  if (!mAttached) return nullptr;
  if (mOwnOutput) return mOwnOutput.get();
  return mDevice != nullptr ? mDevice->output() : nullptr;
}

ResultCode SoundPlayer::Load(const std::uint8_t* bytes, std::size_t size, int kind) {
  Close();
  const ResultCode started = DecoderRuntime::Start();
  if (started != kOk) return started;
  // Set as soon as the start succeeds, so a load that fails further down, or a kind outside 1 to
  // 3, still has its End called by the next Close.
  mRuntimeStarted = true;
  if (kind < kSoundKindWave || kind > kSoundKindMidi) return kOk;
  if (bytes == nullptr || size == 0) return kFailed;
  mClip.reset(new (std::nothrow) std::uint8_t[size]);
  mRing.reset(new (std::nothrow) std::int16_t[2 * static_cast<std::size_t>(kRingFrames)]);
  if (!mClip || !mRing) {
    mClip.reset();
    mRing.reset();
    return kFailed;
  }
  std::memcpy(mClip.get(), bytes, size);
  mClipSize = size;
  switch (kind) {
    case kSoundKindWave:
      mDecoder = platform::OpenWaveDecoder(mClip.get(), mClipSize);
      break;
    case kSoundKindMp3:
      mDecoder = platform::OpenMp3Decoder(mClip.get(), mClipSize);
      break;
    default:
      mDecoder = platform::OpenMidiDecoder(mClip.get(), mClipSize);
      break;
  }
  if (!mDecoder) {
    mClip.reset();
    mRing.reset();
    mClipSize = 0;
    return kFailed;
  }
  attachVoice();
  // The ring fills when playback starts.
  return kOk;
}

ResultCode SoundPlayer::LoadDecoder(std::unique_ptr<platform::AudioDecoder> decoder) {
  Close();
  if (!decoder) return kFailed;
  mRing.reset(new (std::nothrow) std::int16_t[2 * static_cast<std::size_t>(kRingFrames)]);
  if (!mRing) return kFailed;
  mDecoder = std::move(decoder);
  attachVoice();
  return kOk;
}

void SoundPlayer::attachVoice() {
  mVoice = platform::MixerVoice{};
  mVoice.ring = mRing.get();
  mVoice.ringFrames = kRingFrames;
  mVoice.step = platform::MixerStepFor(std::clamp<std::uint32_t>(mDecoder->rate(), 1, 384000));
  mWritten = 0;
  // mAttached is still false, so the gains reach the voice before a mixer can see it. Close keeps
  // volume and pan, so they carry over to the next clip.
  applyGains();
  if (mDevice != nullptr && mDevice->attach(&mVoice, this)) {
    mAttached = true;
  } else {
    // No device, or its mixer is full: the clip keeps time silently.
    mOwnOutput = std::make_unique<platform::SoundOutputSilent>();
    mAttached = mOwnOutput->mixer().add(&mVoice);
  }
}

void SoundPlayer::Close() {
  // The voice leaves its mixer before the ring it points to is freed. Below, the decoder goes
  // before mClip, whose bytes it was opened over.
  if (mAttached) {
    if (mOwnOutput) {
      mOwnOutput->mixer().remove(&mVoice);
    } else if (mDevice != nullptr) {
      mDevice->detach(&mVoice, this);
    }
  }
  mAttached = false;
  mOwnOutput.reset();
  mVoice = platform::MixerVoice{};
  mDecoder.reset();
  mRing.reset();
  mClip.reset();
  mClipSize = 0;
  mWritten = 0;
  mLoop = false;
  if (mRuntimeStarted) DecoderRuntime::End();
  mRuntimeStarted = false;
}

void SoundPlayer::deviceClosed() {
  // The device went first: the clip goes on keeping time silently.
  mDevice = nullptr;
  mAttached = false;
  mOwnOutput = std::make_unique<platform::SoundOutputSilent>();
  mAttached = mOwnOutput->mixer().add(&mVoice);
}

bool SoundPlayer::done() {
  bool result = true;
  withVoice(output(), mVoice, [&](platform::MixerVoice& v) { result = voiceDone(v); });
  return result;
}

void SoundPlayer::fill() {
  if (!mDecoder || !mRing) return;
  platform::SoundOutput* out = output();
  std::uint64_t read = 0;
  bool ended = false;
  std::uint64_t starved = 0;
  withVoice(out, mVoice, [&](platform::MixerVoice& v) {
    read = v.ringRead;
    ended = v.inputEnded;
    starved = v.starved;
    v.starved = 0;
  });
  if (ended) return;
  // The missed frames are dropped before the refill, or the clip would fall behind the clock by
  // that much.
  if (starved > 0 && !skip(starved)) {
    withVoice(out, mVoice, [](platform::MixerVoice& v) { v.inputEnded = true; });
    return;
  }
  // Only the host writes past ringWrite, and the mixer reads only below it,
  // so the decoding needs no lock.
  std::uint64_t write = mWritten;
  std::uint64_t room = kRingFrames - (write - read);
  bool reachedEnd = false;
  while (room > 0) {
    // The counters run on without wrapping, and a read stops at the ring's end. With write 30000
    // and read 20000, room is 22768: first 2768 frames at index 30000, then 20000 at index 0.
    const std::uint64_t index = write % kRingFrames;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(room, kRingFrames - index));
    const std::size_t got = mDecoder->read(mRing.get() + 2 * index, wanted);
    write += got;
    room -= got;
    if (got < wanted) {
      reachedEnd = true;
      break;
    }
  }
  mWritten = write;
  // ringWrite moves after the samples are in place, so the mixer cannot read unfinished ones.
  // Setting inputEnded before it could make done() answer true with frames still to play.
  withVoice(out, mVoice, [&](platform::MixerVoice& v) {
    v.ringWrite = write;
    if (reachedEnd) v.inputEnded = true;
  });
}

// mWritten does not advance here, so the next fill overwrites what was dropped. To skip 10000
// frames with room for 4096, it reads 4096, 4096 and 1808.
bool SoundPlayer::skip(std::uint64_t frames) {
  // Decoded into the ring's free part, which the mixer does not read, and
  // dropped; a minute at most a call, so a long stall costs bounded time.
  frames = std::min<std::uint64_t>(frames, 60ull * platform::kMixRate);
  const std::uint64_t index = mWritten % kRingFrames;
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(
      kRingFrames - index, 4096));
  std::int16_t* scratch = mRing.get() + 2 * index;
  bool full = true;
  {
    // The free part: the mixer reads only below ringWrite.
    std::uint64_t read = 0;
    withVoice(output(), mVoice, [&](platform::MixerVoice& v) { read = v.ringRead; });
    full = mWritten - read >= kRingFrames - room;
  }
  if (full) return true;  // nothing free to decode into: the time is lost
  while (frames > 0) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(frames, room));
    const std::size_t got = mDecoder->read(scratch, wanted);
    frames -= got;
    if (got < wanted) return false;
  }
  return true;
}

// Needs a decoder; the callers check. Zeroing the counters first leaves the mixer nothing to read
// while the ring is rewritten, and mWritten must follow ringWrite or fill would work out the wrong
// room.
void SoundPlayer::moveTo(float seconds) {
  withVoice(output(), mVoice, [](platform::MixerVoice& v) {
    v.ringRead = 0;
    v.ringWrite = 0;
    v.position = 0;
    v.inputEnded = false;
    v.ended = false;
  });
  mWritten = 0;
  const bool moved = seconds > 0.0f ? mDecoder->seek(seconds) : mDecoder->rewind();
  if (!moved) {
    withVoice(output(), mVoice, [](platform::MixerVoice& v) { v.inputEnded = true; });
    return;
  }
  fill();
}

void SoundPlayer::start() {
  withVoice(output(), mVoice, [](platform::MixerVoice& v) {
    if (v.playing) return;
    v.playing = true;
  });
}

void SoundPlayer::PlayAt(float seconds, bool loop) {
  if (!mDecoder) return;
  mLoop = loop;
  if (done()) withVoice(output(), mVoice, [](platform::MixerVoice& v) { v.playing = false; });
  if (!(seconds >= 0.0f)) return;  // negative or NaN
  moveTo(seconds);
  start();
}

// Ring and decoder keep their places, so Resume goes on from there. Clearing mLoop keeps Update
// from restarting the clip.
void SoundPlayer::Stop() {
  withVoice(output(), mVoice, [](platform::MixerVoice& v) { v.playing = false; });
  mLoop = false;
}

void SoundPlayer::Pause() { Stop(); }

// Nothing is moved, so after a clip has ended IsPlaying stays false until a rewind, which Update
// makes when loop is set.
void SoundPlayer::Resume(bool loop) {
  if (!mDecoder) return;
  mLoop = loop;
  if (done()) withVoice(output(), mVoice, [](platform::MixerVoice& v) { v.playing = false; });
  start();
}

bool SoundPlayer::IsPlaying() {
  if (!mDecoder) return false;
  bool playing = false;
  withVoice(output(), mVoice,
            [&](platform::MixerVoice& v) { playing = v.playing && !voiceDone(v); });
  return playing;
}

void SoundPlayer::Rewind() {
  if (mDecoder) moveTo(0.0f);
}

void SoundPlayer::SetVolume(float volume) {
  mVolume = static_cast<int>(sanitised(volume, 0.0f, 1.0f) * 256.0f);
  applyGains();
}

void SoundPlayer::SetPan(float pan) {
  mPan = static_cast<int>(sanitised(pan, -1.0f, 1.0f) * 128.0f);
  applyGains();
}

// Pan lowers one side and leaves the other at full. With mVolume 256 and mPan 64, base is 65536,
// left 65536 x 64 / 128 = 32768 and right 65536. The largest product, 65536 x 128, fits in 32
// bits.
void SoundPlayer::applyGains() {
  // 256 volume steps make unity (65536) in the voice's 16.16 gains.
  const std::int32_t base = mVolume * 256;
  const std::int32_t left = base * (128 - std::max(mPan, 0)) / 128;
  const std::int32_t right = base * (128 + std::min(mPan, 0)) / 128;
  withVoice(output(), mVoice, [&](platform::MixerVoice& v) {
    v.gainLeft = left;
    v.gainRight = right;
  });
}

void SoundPlayer::Update() {
  if (!mDecoder) return;
  fill();
  if (mLoop && done()) {
    moveTo(0.0f);
    start();
  }
}

std::uint64_t SoundPlayer::framesPlayed() {
  std::uint64_t frames = 0;
  withVoice(output(), mVoice, [&](platform::MixerVoice& v) { frames = v.ringRead; });
  return frames;
}

}  // namespace kestrane
