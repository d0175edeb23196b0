// One 4 x 4 pixel pick over a world of 10^3 named quads (a 40 x 25 grid at
// staggered depths, filling a 640 x 480 view) through the view's picker
// (View::Pick: the picking device, the pick matrix, every item drawable
// and named through the name table, the hit records parsed for the
// nearest hit), against a bare GL_SELECT pass over the same quads in the
// same context: glSelectBuffer, gluPickMatrix, glLoadName and immediate-mode
// quads, glRenderMode back and the nearest record found. The two alternate
// which goes first. Counter x_bare: the median of the per-pick ratios
// picker / bare (goal 1.2).
#include "bench/PairedTiming.h"
#include "world/PickingCache.h"
#include "render/PickingGlRenderer.h"
#include "scene/Transform.h"

#include <benchmark/benchmark.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace kestrane;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kColumns = 40;
constexpr int kRows = 25;
constexpr int kQuads = kColumns * kRows;
constexpr int kPickX = kWidth / 2 + 3;
constexpr int kPickY = kHeight / 2 + 5;

// A quad of the grid: cell (column, row) of the view's 4 x 3 world units,
// at a depth of its own.
struct QuadShape {
  float x0, y0, x1, y1, z;
};

QuadShape quadAt(int index) {
  const int column = index % kColumns;
  const int row = index / kColumns;
  const float cellWidth = 4.0f / kColumns;
  const float cellHeight = 3.0f / kRows;
  QuadShape q;
  q.x0 = -2.0f + cellWidth * static_cast<float>(column);
  q.y0 = -1.5f + cellHeight * static_cast<float>(row);
  // Neighbours overlap a little, so that a pick finds several records.
  q.x1 = q.x0 + cellWidth * 1.5f;
  q.y1 = q.y0 + cellHeight * 1.5f;
  q.z = -1.0f - 0.003f * static_cast<float>(index % 97);
  return q;
}

class QuadItem : public GroupNode {
 public:
  QuadItem(const QuadShape& shape, int index) : index(index), mShape(shape) {}
  ClassCode TypeCode() const override { return 909; }
  TypedObject* Self() override { return this; }
  const BoundingBox* GetLocalBoundingBox() override { return nullptr; }
  void Draw(RenderContext&, Renderer& renderer) override {
    renderer.BeginQuads();
    renderer.Vertex(mShape.x0, mShape.y0, mShape.z);
    renderer.Vertex(mShape.x1, mShape.y0, mShape.z);
    renderer.Vertex(mShape.x1, mShape.y1, mShape.z);
    renderer.Vertex(mShape.x0, mShape.y1, mShape.z);
    renderer.End();
  }

  const int index;

 private:
  QuadShape mShape;
};

struct World : bench::ViewWorld {
  std::vector<QuadShape> quads;
  std::vector<std::uint32_t> bareBuffer = std::vector<std::uint32_t>(PickingCache::kSelectBufferSize);
  ObjectBase* pickedObject = nullptr;
  std::uint32_t bareName = 0;
};

std::unique_ptr<World> sWorld;

void pickerPick(World& w) {
  w.view.Pick(false, false, 1, kPickX, kPickY, 4, 4);
  w.pickedObject = w.view.GetNearestHit();
}

// The same selection pass written directly against OpenGL, on the picking
// device's context, with the camera's orthographic projection.
void barePick(World& w) {
  PickingGlRenderer& device = *w.manager->GetPickingCache()->device();
  device.MakeCurrent();
  glSelectBuffer(static_cast<GLsizei>(w.bareBuffer.size()), w.bareBuffer.data());
  glRenderMode(GL_SELECT);
  glInitNames();
  glPushName(0);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  GLint viewport[4] = {0, 0, kWidth, kHeight};
  gluPickMatrix(kPickX, kHeight - kPickY - 1, 4, 4, viewport);
  const double halfHeight = w.camera->viewHeight() / 2.0;
  const double halfWidth = halfHeight * kWidth / kHeight;
  glOrtho(-halfWidth, halfWidth, -halfHeight, halfHeight, w.camera->nearDistance(), w.camera->farDistance());
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  for (int i = 0; i < kQuads; ++i) {
    const QuadShape& q = w.quads[static_cast<std::size_t>(i)];
    glLoadName(static_cast<GLuint>(i + 1));
    glBegin(GL_QUADS);
    glVertex3f(q.x0, q.y0, q.z);
    glVertex3f(q.x1, q.y0, q.z);
    glVertex3f(q.x1, q.y1, q.z);
    glVertex3f(q.x0, q.y1, q.z);
    glEnd();
    glLoadName(0);
  }
  const GLint records = glRenderMode(GL_RENDER);
  std::uint32_t nearestName = 0;
  std::uint32_t nearestDepth = 0;
  std::size_t position = 0;
  for (GLint r = 0; r < records; ++r) {
    const std::uint32_t names = w.bareBuffer[position];
    if (names == 1 && w.bareBuffer[position + 3] != 0 &&
        (nearestName == 0 || w.bareBuffer[position + 1] < nearestDepth)) {
      nearestName = w.bareBuffer[position + 3];
      nearestDepth = w.bareBuffer[position + 1];
    }
    position += 3 + names;
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  device.ReleaseCurrent();
  w.bareName = nearestName;
}

World& world() {
  if (sWorld) return *sWorld;
  sWorld = std::make_unique<World>();
  World& w = *sWorld;
  if (!w.open()) return w;
  Universe& u = *w.universe;
  if (w.manager->GetPickingCache() == nullptr || w.manager->GetPickingCache()->device() == nullptr) {
    w.failure = "the render manager has no picker";
    return w;
  }
  for (int i = 0; i < kQuads; ++i) {
    w.quads.push_back(quadAt(i));
    auto* item = new QuadItem(w.quads.back(), i);
    item->SetOwner(&u);
    u.AddVisual(item);
  }
  w.camera = static_cast<Camera*>(u.CreateVisual(kClassCamera));
  auto* transform = static_cast<Transform*>(u.CreateAttribute(kClassTransform));
  u.AddAttribute(transform);
  w.camera->SetTransform(transform);
  w.camera->SetOrthographic(true);
  w.camera->SetNearDistance(0.5f);
  w.camera->SetFarDistance(10.0f);
  w.camera->SetViewHeight(3.0f);
  u.AddVisual(w.camera);

  if (!w.attachView(kWidth, kHeight)) return w;
  // The first passes let llvmpipe set up its selection path.
  pickerPick(w);
  barePick(w);
  if (w.pickedObject == nullptr || w.bareName == 0) w.failure = "the pick found nothing";
  return w;
}

void BM_BareSelectPass(benchmark::State& state) {
  World& w = world();
  if (!bench::ready(state, w.failure)) return;
  for (auto _ : state) barePick(w);
  state.counters["quads"] = kQuads;
}
BENCHMARK(BM_BareSelectPass)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Each iteration runs one bare pass and one pick, in turns of which goes
// first; the reported time is the pick's alone.
void BM_PickThousandObjects(benchmark::State& state) {
  World& w = world();
  if (!bench::ready(state, w.failure)) return;
  bench::runInterleaved(state, [&w] { pickerPick(w); }, [&w] { barePick(w); }, "x_bare");
  // Both passes must agree on the object under the cursor.
  const auto* picked = static_cast<const QuadItem*>(w.pickedObject);
  state.counters["same_hit"] =
      picked != nullptr && static_cast<std::uint32_t>(picked->index + 1) == w.bareName ? 1.0 : 0.0;
}
BENCHMARK(BM_PickThousandObjects)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  return kestrane::bench::runBenchmarks(argc, argv, [] { sWorld.reset(); });
}
