// Screen nodes placed in front of an unchanged camera, as the views do every
// frame: nodes placed per second at two world sizes ten times apart. The
// per-node time should not grow with the world, and placement allocates
// nothing.
#include "media/Texture.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/ScreenNode.h"
#include "scene/Transform.h"
#include "tests/support/TestPicture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <type_traits>
#include <vector>

namespace kestrane {
namespace {

template <class... T>
void ignore(const T&...) {}

template <class T>
T zero() {
  if constexpr (!std::is_void_v<T>) return T{};
}

// A renderer that draws nothing.
class NullRendererOps : public Renderer {
 public:
#define KESTRANE_RENDERER_OP(result, name, parameters, arguments) \
  result name parameters override {                               \
    ignore arguments;                                             \
    return zero<result>();                                        \
  }
#define KESTRANE_RENDERER_OP_DEFAULT(result, name, parameters, arguments, body) \
  KESTRANE_RENDERER_OP(result, name, parameters, arguments)
#include "render/RendererOps.inc"
#undef KESTRANE_RENDERER_OP
#undef KESTRANE_RENDERER_OP_DEFAULT
};

// Of a window's size.
class SizedNullRenderer final : public NullRendererOps {
 public:
  int GetWidth() override { return 640; }
  int GetHeight() override { return 480; }
  void GetViewport(PixelRect* outRect) override { *outRect = {0, 0, 640, 480}; }
};

struct Node {
  Transform place;
  ScreenNode node;
};

void BM_PlaceInView(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Transform eye;
  Camera camera;
  camera.SetTransform(&eye);
  camera.SetOrthographic(false);
  camera.SetTableIndex(0);
  eye.SetPositionXyz(0.0f, 0.0f, 10.0f);
  SizedNullRenderer renderer;
  test::TestPicture picture(4, 4);
  std::vector<std::unique_ptr<Node>> nodes;
  nodes.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto made = std::make_unique<Node>();
    made->node.SetTransform(&made->place);
    made->node.SetTexture(&picture);
    made->node.setWorldAnchored(i % 2 == 0);
    made->place.SetPositionXyz(static_cast<float>(i % 17), static_cast<float>(i % 5), -static_cast<float>(i % 11));
    nodes.push_back(std::move(made));
  }
  for (auto _ : state) {
    for (auto& entry : nodes) entry->node.PlaceInView(camera, renderer);
    benchmark::ClobberMemory();
  }
  state.counters["per_node"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  for (auto& entry : nodes) entry->node.Detach();
  camera.Detach();
}
BENCHMARK(BM_PlaceInView)->Arg(1000)->Arg(10000);

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
