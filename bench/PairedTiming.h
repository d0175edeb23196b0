// What the GL benchmarks that set the player's path against a bare baseline
// share: one timed call, the interleaved pairs whose ratios give a median
// counter, the guard for a failed set-up, a main that releases the GL set-up
// while the display is still there, and the common set-ups (the off-screen
// image target, the rippled grid, one light, a view on a lent image target).
#pragma once

#include "world/RenderManager.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "world/View.h"
#include "core/ResultCode.h"
#include "platform/RenderContext.h"
#include "render/ImageGlRenderer.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/SettingsGroup.h"
#include "scene/Shape.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::bench {

// --- timing ------------------------------------------------------------------------------

template <class Frame, class... Args>
double secondsOf(Frame&& frame, Args&&... args) {
  const auto start = std::chrono::steady_clock::now();
  std::forward<Frame>(frame)(std::forward<Args>(args)...);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 0 when there is nothing to take the median of.
inline double medianOf(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2.0;
}

struct PairedSeconds {
  double ours = 0.0;
  double baseline = 0.0;
};

// Each iteration runs the baseline and ours once, in turns of which goes
// first (the baseline on the first); the reported iteration time is ours
// alone. The counter is the median of the per-iteration ratios ours /
// baseline, which a busy machine disturbs less than a ratio of sums. The
// benchmark must use manual time.
template <class Ours, class Baseline>
PairedSeconds runInterleaved(benchmark::State& state, Ours&& ours, Baseline&& baseline,
                             const char* counterName) {
  PairedSeconds total;
  std::vector<double> ratios;
  bool baselineFirst = true;
  for (auto _ : state) {
    double base = baselineFirst ? secondsOf(baseline) : 0.0;
    const double seconds = secondsOf(ours);
    if (!baselineFirst) base = secondsOf(baseline);
    baselineFirst = !baselineFirst;
    total.ours += seconds;
    total.baseline += base;
    ratios.push_back(seconds / base);
    state.SetIterationTime(seconds);
  }
  state.counters[counterName] = medianOf(std::move(ratios));
  return total;
}

// False, with the benchmark skipped, when the set-up failed.
[[nodiscard]] inline bool ready(benchmark::State& state, const std::string& failure) {
  if (failure.empty()) return true;
  state.SkipWithError(failure.c_str());
  return false;
}

// The benchmarks' main: they run, then what was made for them is released
// while the EGL display its context was made on is still there.
template <class Release>
int runBenchmarks(int argc, char** argv, Release&& release) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::forward<Release>(release)();
  return 0;
}

// --- set-up ------------------------------------------------------------------------------

// Empty when an off-screen context can be had.
inline std::string offscreenFailure() {
  if (platform::EglRenderContextService().offscreenAvailable()) return {};
  return "no OpenGL context: surfaceless EGL with desktop OpenGL is not available";
}

inline std::string imageTargetFailure(int width, int height) {
  return "no OpenGL context: the " + std::to_string(width) + " x " + std::to_string(height) +
         " image target could not be created";
}

// The image target made for a benchmark of its own; empty when it stands.
inline std::string openImageTarget(ImageGlRenderer& renderer, int width, int height) {
  std::string failure = offscreenFailure();
  if (failure.empty() && renderer.Create(width, height, nullptr, nullptr) != kOk) {
    failure = imageTargetFailure(width, height);
  }
  return failure;
}

// The grid over [-1, 1]^2 with a ripple, cells x cells, two triangles a cell.
inline void buildRippledGrid(Shape* shape, int cells) {
  const int n = cells;
  shape->BeginChange(change::kRegenerate);
  (void)shape->InsertVertices((n + 1) * (n + 1), 0);
  for (int y = 0; y <= n; ++y) {
    for (int x = 0; x <= n; ++x) {
      const float u = -1.0f + 2.0f * static_cast<float>(x) / n;
      const float v = -1.0f + 2.0f * static_cast<float>(y) / n;
      shape->SetVertexPosition(y * (n + 1) + x, {u, v, 0.05f * std::sin(8.0f * u) * std::cos(8.0f * v)});
    }
  }
  (void)shape->AddTriangleSlots(2 * n * n);
  int t = 0;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const int a = y * (n + 1) + x;
      const int b = a + 1;
      const int c = a + n + 1;
      const int d = c + 1;
      const int corners[2][3] = {{a, b, d}, {a, d, c}};
      for (const auto& tri : corners) {
        for (int k = 0; k < 3; ++k) shape->SetTriangleCorner(t, k, tri[k]);
        ++t;
      }
    }
  }
  shape->EndChange();
}

// Light 0 on: one white directional light, placed in the current eye space.
inline void setOneLight(Renderer& r) {
  LightRecord light;
  light.directional = true;
  light.direction = Vector3(-0.3f, -0.4f, -0.87f);
  light.ambient = RgbaColor(0.1f, 0.1f, 0.1f, 1.0f);
  light.diffuse = RgbaColor(1.0f, 1.0f, 1.0f, 1.0f);
  light.specular = RgbaColor(0.5f, 0.5f, 0.5f, 1.0f);
  r.SetLight(0, light);
  r.EnableLight(0);
  r.EnableLighting();
}

// A view on a target the benchmark lends.
class BenchView : public View {
 public:
  void lend(Renderer* target) {
    mTarget = target;
    if (target != nullptr) {
      Enable();
    } else {
      Disable();
    }
  }
};

// A universe with its render manager and a settings group as root, and a
// view on an image target of the render manager; torn down in that order
// reversed.
struct ViewWorld {
  ViewWorld() = default;
  ViewWorld(const ViewWorld&) = delete;
  ViewWorld& operator=(const ViewWorld&) = delete;
  ~ViewWorld() {
    if (universe == nullptr) return;
    universe->UnregisterView(&view);
    view.lend(nullptr);
    view.Reset();
    if (device != nullptr) manager->ReleaseImageDevice(device);
    universe->Teardown();
  }

  // The universe and its root; false, with the failure set, when there is
  // no context or no render manager.
  bool open() {
    failure = offscreenFailure();
    if (!failure.empty()) return false;
    universe = std::make_unique<Universe>(false, false);
    if (universe->Initialize() != kOk || universe->renderManager() == nullptr ||
        universe->renderManager()->asRenderManager() == nullptr) {
      failure = "the universe has no render manager";
      return false;
    }
    manager = universe->renderManager()->asRenderManager();
    auto* group = static_cast<SettingsGroup*>(universe->CreateVisual(kClassSettingsGroup));
    universe->registry()->AddRoot(group);
    return true;
  }

  // The image target, the view on it, registered, showing the camera;
  // false, with the failure set, when the target could not be made.
  bool attachView(int width, int height) {
    device = manager->CreateImageDevice(width, height);
    if (device == nullptr) {
      failure = imageTargetFailure(width, height);
      return false;
    }
    view.AttachUniverse(false, universe.get());
    view.lend(device);
    universe->RegisterView(&view);
    manager->SetViewCamera(&view, camera);
    return true;
  }

  std::unique_ptr<Universe> universe;
  RenderManager* manager = nullptr;
  ImageGlRenderer* device = nullptr;
  Camera* camera = nullptr;
  BenchView view;
  std::string failure;
};

}  // namespace kestrane::bench
