// Time from NPP_New to the first painted frame of the demo stream and of a
// stream with a 10^5-triangle mesh, and the frames per second of the demo at
// 640 x 480 in windowless mode on the real clock.
#include "tests/host/PluginHarness.h"
#include "tools/DemoWorld.h"
#include "platform/RenderContext.h"

#include <benchmark/benchmark.h>

namespace {

void firstFrame(benchmark::State& state, int extraTriangles) {
  if (!kestrane::platform::EglRenderContextService().offscreenAvailable()) {
    state.SkipWithError("no off-screen OpenGL");
    return;
  }
  const std::vector<std::uint8_t> stream = kestrane::WriteDemoStream(extraTriangles);
  for (auto _ : state) {
    kestrane::test::PluginHarness harness(640, 480);
    harness.create();
    harness.deliverElementStream(stream, 65536);
    harness.frames(1);
    harness.paint();
    benchmark::DoNotOptimize(harness.surface().pixels[0]);
  }
}

void BM_FirstFrameDemo(benchmark::State& state) { firstFrame(state, 0); }
void BM_FirstFrameMesh100k(benchmark::State& state) { firstFrame(state, 100000); }

// One frame step and paint of the demo per iteration: items per second are
// frames per second.
void BM_DemoFrames640x480(benchmark::State& state) {
  if (!kestrane::platform::EglRenderContextService().offscreenAvailable()) {
    state.SkipWithError("no off-screen OpenGL");
    return;
  }
  const std::vector<std::uint8_t> stream = kestrane::WriteDemoStream();
  kestrane::test::PluginHarness harness(640, 480);
  harness.create();
  harness.deliverElementStream(stream, 65536);
  for (auto _ : state) {
    harness.frames(1);
    harness.paint();
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_FirstFrameDemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameMesh100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoFrames640x480)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
