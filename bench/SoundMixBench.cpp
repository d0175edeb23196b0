// The sound device's mixer against a bare loop doing the same sums: N and
// 10 N playing clips (16-bit stereo at the device rate, each with its own
// gains) mixed into one callback's buffer of 1024 frames. The counter is
// ours / bare; the goal is 1.2 at most.
#include "bench/PairedTiming.h"
#include "platform/SoundOutput.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace kestrane::bench {
namespace {

constexpr int kFrames = 1024;
constexpr int kClipFrames = 44100;

struct Clips {
  explicit Clips(int count) : samples(count), voices(count) {
    for (int c = 0; c < count; ++c) {
      samples[c].resize(2 * kClipFrames);
      for (int i = 0; i < 2 * kClipFrames; ++i) {
        samples[c][i] = static_cast<std::int16_t>(((i * 37 + c * 101) % 2000) - 1000);
      }
      platform::MixerVoice& v = voices[c];
      v.samples = reinterpret_cast<const std::uint8_t*>(samples[c].data());
      v.frameCount = kClipFrames;
      v.channels = 2;
      v.bits = 16;
      v.looping = true;
      v.playing = true;
      v.gainLeft = platform::kUnityGain / (1 + c % 3);
      v.gainRight = platform::kUnityGain / (1 + c % 5);
      mixer.add(&v);
    }
  }

  std::vector<std::vector<std::int16_t>> samples;
  std::vector<platform::MixerVoice> voices;
  platform::AudioMixer mixer;
  std::vector<std::int16_t> out = std::vector<std::int16_t>(2 * kFrames);
  std::vector<std::int32_t> acc = std::vector<std::int32_t>(2 * kFrames);
  std::size_t bareFrame = 0;
};

// The same sums without the mixer: straight runs over each clip, wrapping.
void bareMix(Clips& c) {
  std::memset(c.acc.data(), 0, c.acc.size() * sizeof(std::int32_t));
  const std::size_t start = c.bareFrame;
  for (std::size_t v = 0; v < c.voices.size(); ++v) {
    const std::int16_t* s = c.samples[v].data();
    const std::int32_t gl = c.voices[v].gainLeft;
    const std::int32_t gr = c.voices[v].gainRight;
    std::size_t frame = start;
    for (int i = 0; i < kFrames; ++i) {
      if (frame >= kClipFrames) frame = 0;
      c.acc[2 * i] += (s[2 * frame] * gl) >> 16;
      c.acc[2 * i + 1] += (s[2 * frame + 1] * gr) >> 16;
      ++frame;
    }
  }
  for (int i = 0; i < 2 * kFrames; ++i) {
    const std::int32_t a = c.acc[i];
    c.out[i] = static_cast<std::int16_t>(a > 32767 ? 32767 : (a < -32768 ? -32768 : a));
  }
  c.bareFrame = (start + kFrames) % kClipFrames;
  benchmark::DoNotOptimize(c.out.data());
}

void BM_MixPlayers(benchmark::State& state) {
  Clips clips(static_cast<int>(state.range(0)));
  runInterleaved(
      state,
      [&] {
        clips.mixer.mix(clips.out.data(), kFrames);
        benchmark::DoNotOptimize(clips.out.data());
      },
      [&] { bareMix(clips); }, "ours/bare");
  state.SetItemsProcessed(state.iterations() * state.range(0) * kFrames);
}
BENCHMARK(BM_MixPlayers)->Arg(8)->Arg(80)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrane::bench

BENCHMARK_MAIN();
