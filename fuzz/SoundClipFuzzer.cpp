// libFuzzer target: one sound clip in memory through its reader, the way a
// player opens it, then decoded in full (at most a few seconds of it) with a
// seek and a rewind. One binary per reader, chosen at build time:
// SOUND_CLIP_KIND 1 the WAVE reader (and a device player over a silent
// output), 2 the MP3 decoder, 3 the MIDI decoder.
//
// Input: the clip's bytes.
#include "media/DirectSoundPlayer.h"
#include "media/SoundDevice.h"
#include "platform/AudioDecoder.h"
#include "platform/WaveData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#ifndef SOUND_CLIP_KIND
#define SOUND_CLIP_KIND 1
#endif

namespace {

// About three seconds at 44100 Hz; MIDI renders a synth per frame, so its
// files are played only as far as the parser's first events.
#if SOUND_CLIP_KIND == 3
constexpr std::size_t kMaxFrames = 1024;
#else
constexpr std::size_t kMaxFrames = 131072;
#endif
constexpr std::size_t kChunk = kMaxFrames < 4096 ? kMaxFrames : 4096;

std::int16_t sFrames[2 * kChunk];

void drain(kestrane::platform::AudioDecoder& decoder) {
  std::size_t total = 0;
  while (total < kMaxFrames) {
    const std::size_t got = decoder.read(sFrames, kChunk);
    if (got > kChunk) std::abort();
    total += got;
    if (got < kChunk) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // No sound reaches a speaker, and none opens a server.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  if (kestrane::platform::StartAudioDecoders() != kestrane::platform::kDecodersOk) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  // A copy of exactly the input, so that a read past it is caught.
  std::vector<std::uint8_t> clip(data, data + size);
  const std::uint8_t* bytes = clip.empty() ? nullptr : clip.data();
#if SOUND_CLIP_KIND == 1
  platform::WaveImage image;
  const int parsed = platform::ParseWave(bytes, size, &image);
  if (parsed == platform::kWaveOk) {
    if (image.data < bytes || image.data + image.dataSize > bytes + size) std::abort();
    if (image.frameCount * image.format.blockAlign != image.dataSize) std::abort();
  }
  static SoundDevice device;
  if (!device.isOpen() && device.Open(1) != kOk) std::abort();
  if (DirectSoundPlayer* player = device.CreatePlayer(bytes, size)) {
    player->SetVolume(0.5f);
    player->SetPan(-0.25f);
    player->PlayAt(0.001f, true);
    (void)player->IsPlaying();
    (void)player->GetDuration();
    device.DestroyPlayer(player);
  }
  std::unique_ptr<platform::AudioDecoder> decoder = platform::OpenWaveDecoder(bytes, size);
#elif SOUND_CLIP_KIND == 2
  std::unique_ptr<platform::AudioDecoder> decoder = platform::OpenMp3Decoder(bytes, size);
#else
  std::unique_ptr<platform::AudioDecoder> decoder = platform::OpenMidiDecoder(bytes, size);
#endif
  if (!decoder) return 0;
  drain(*decoder);
  (void)decoder->seek(0.25);
  drain(*decoder);
  (void)decoder->rewind();
  (void)decoder->read(sFrames, kChunk);
  return 0;
}
