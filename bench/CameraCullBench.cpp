// Camera culling and pixel mapping with an unchanged camera: nodes culled per
// second (IsNodeInView over mesh nodes with bounding spheres) and points
// projected or unprojected per second. The "rebuilds" counter must stay 0:
// an unchanged camera rebuilds none of its matrices per call.
#include "scene/Camera.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace kestrane {
namespace {

// A mesh node as the culling sees it: a world sphere and nothing else.
class SphereNode : public GroupNode {
 public:
  // Matches its own code, 250, and otherwise defers to the base, so the node still answers to
  // every kind GroupNode accepts.
  bool IsKindOf(ClassCode code) const override { return code == 250 || GroupNode::IsKindOf(code); }
  ClassCode TypeCode() const override { return 250; }
  TypedObject* Self() override { return this; }
  const BoundingBox* GetLocalBoundingBox() override { return nullptr; }
  const BoundingSphere* GetBoundingSphere() override { return &sphere; }
  bool IsMeshNode() const override { return true; }

  BoundingSphere sphere;
};

// The fixed seed gives the perspective and orthographic runs the same nodes, because no random
// number is drawn before the loop and the projection choice does not affect the draws.
struct Scene {
  explicit Scene(bool orthographic) {
    camera.SetTransform(&eye);
    eye.SetPosition({3.0f, 2.0f, 40.0f});
    Rotation rotation;
    rotation.SetEulerAngles(0.1f, -0.2f, 0.05f);
    eye.SetOrientation(rotation);
    camera.SetOrthographic(orthographic);
    // The field of view is set for the perspective case alone; an orthographic camera keeps the
    // view size it was constructed with.
    if (!orthographic) camera.SetFieldOfView(0.9f);
    // Same ratio as the 1280 x 720 viewport below.
    camera.SetAspect(16.0f / 9.0f);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-60.0f, 60.0f);
    std::uniform_real_distribution<float> radius(0.1f, 3.0f);
    nodes.resize(kNodes);
    points.resize(kNodes);
    for (int i = 0; i < kNodes; ++i) {
      nodes[i] = std::make_unique<SphereNode>();
      nodes[i]->sphere.centre = {spread(random), spread(random), spread(random)};
      nodes[i]->sphere.radius = radius(random);
      // Reusing the sphere centres makes the projection benchmark cover the same positions as the
      // culling one.
      points[i] = nodes[i]->sphere.centre;
    }
  }
  // This body runs before any member is destroyed, so eye and camera both still exist while the
  // link between them is cleared.
  ~Scene() { camera.SetTransform(nullptr); }

  static constexpr int kNodes = 10000;
  Transform eye;
  Camera camera;
  std::vector<std::unique_ptr<SphereNode>> nodes;
  std::vector<Vector3> points;
  const PixelRect viewport{0, 0, 1280, 720};
};

void BM_NodesCulled(benchmark::State& state) {
  Scene scene(state.range(0) != 0);
  (void)scene.camera.GetViewProjection(scene.viewport);
  // Read after the untimed GetViewProjection call, so matrices built by that first use stay out of
  // the reported difference.
  const std::int64_t rebuilds = scene.camera.matrixRebuilds();
  int visible = 0;
  for (auto _ : state) {
    for (const auto& node : scene.nodes) visible += scene.camera.IsNodeInView(*node) ? 1 : 0;
    benchmark::DoNotOptimize(visible);
  }
  state.SetItemsProcessed(state.iterations() * Scene::kNodes);
  state.counters["rebuilds"] = static_cast<double>(scene.camera.matrixRebuilds() - rebuilds);
  // The sum runs over all iterations, so dividing by their number gives the nodes visible per
  // pass, between 0 and 10000.
  state.counters["visible"] = static_cast<double>(visible) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_NodesCulled)->Arg(0)->Arg(1)->ArgName("orthographic");

void BM_WorldToPixel(benchmark::State& state) {
  Scene scene(state.range(0) != 0);
  Vector3 out;
  (void)scene.camera.WorldToPixel(scene.points[0], scene.viewport, &out);
  const std::int64_t rebuilds = scene.camera.matrixRebuilds();
  // Summing the results keeps each call's return value in use; the total is not reported.
  int projected = 0;
  for (auto _ : state) {
    for (const Vector3& point : scene.points) {
      projected += scene.camera.WorldToPixel(point, scene.viewport, &out) ? 1 : 0;
    }
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(projected);
  }
  state.SetItemsProcessed(state.iterations() * Scene::kNodes);
  state.counters["rebuilds"] = static_cast<double>(scene.camera.matrixRebuilds() - rebuilds);
}
BENCHMARK(BM_WorldToPixel)->Arg(0)->Arg(1)->ArgName("orthographic");

void BM_PixelToWorld(benchmark::State& state) {
  // Perspective only, unlike the two benchmarks above, which take the projection as an argument.
  Scene scene(false);
  Vector3 out;
  (void)scene.camera.PixelToWorld(0.0f, 0.0f, scene.viewport, &out);
  const std::int64_t rebuilds = scene.camera.matrixRebuilds();
  for (auto _ : state) {
    // Steps of 8 pixels visit y = 0 to 712 and x = 0 to 1272, which is 90 rows of 160 points, or
    // 14400 calls per iteration; the item count below repeats these bounds and steps and must
    // change with them.
    for (int y = 0; y < 720; y += 8) {
      for (int x = 0; x < 1280; x += 8) {
        scene.camera.PixelToWorld(static_cast<float>(x), static_cast<float>(y), scene.viewport, &out);
        benchmark::DoNotOptimize(out);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * (720 / 8) * (1280 / 8));
  state.counters["rebuilds"] = static_cast<double>(scene.camera.matrixRebuilds() - rebuilds);
}
BENCHMARK(BM_PixelToWorld);

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
