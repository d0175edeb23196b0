// Small classes for the material, mesh-node and draw-mode tests: a texture
// whose answers the test sets, a holder group that records the vertex
// counts its mesh nodes report, a render manager that records what the
// materials and nodes tell it, and shape builders (a cube, a grid of
// triangles) that fill a Shape inside its change bracket as a builder does.
#pragma once

#include "media/Texture.h"
#include "render/Renderer.h"
#include "scene/Shape.h"
#include "scene/SpatialNode.h"
#include "tests/scene/SceneTestSupport.h"

#include <array>
#include <utility>
#include <vector>

namespace kestrane::test {

class FakeTexture : public Texture {
 public:
  [[nodiscard]] ClassCode TypeCode() const override { return imageTexture ? 127 : kClassTexture; }
  [[nodiscard]] bool IsKindOf(ClassCode code) const override {
    return (imageTexture && code == 127) || Texture::IsKindOf(code);
  }
  [[nodiscard]] TypedObject* Self() override { return this; }

  int Prepare() override {
    ++prepares;
    return ready ? 1 : 0;
  }
  bool IsReady() override { return ready; }
  bool IsLoaded() override { return ready; }
  bool IsDownloading() override { return false; }
  int GetLoadState() override { return ready ? 1 : 0; }
  int GetWidth() override { return 4; }
  int GetHeight() override { return 4; }
  void Sample(const Vector2&, bool, bool, bool, RgbaColor* out, bool* outHasAlpha) override {
    *out = average;
    *outHasAlpha = true;
  }
  int GetPixelFormat() override { return format; }
  float GetMinOpacity() override { return minOpacity; }
  float GetMaxOpacity() override { return maxOpacity; }
  void GetAverageColor(bool, RgbaColor* out) override { *out = average; }
  bool Bind(Renderer& renderer, int variant) override {
    binds.push_back(variant);
    renderer.BindTexture(7);
    return bindResult;
  }
  void Unbind(Renderer& renderer, int variant) override {
    unbinds.push_back(variant);
    renderer.UnbindTexture(7);
  }
  void change() { bumpChangeCounter(); }

  bool imageTexture = true;
  bool ready = true;
  bool bindResult = true;
  int format = kPixelFormatRgba;
  float minOpacity = 0.25f;
  float maxOpacity = 0.75f;
  RgbaColor average{0.5f, 0.5f, 0.5f, 0.5f};
  int prepares = 0;
  std::vector<int> binds;
  std::vector<int> unbinds;
};

// A group that holds mesh nodes and records the vertex counts they report.
class CountingGroup : public TestGroup {
 public:
  void AddVertexCount(SpatialNode* child, int n) override { reports.emplace_back(child, n); }
  void SubtractVertexCount(SpatialNode* child, int n) override { reports.emplace_back(child, -n); }
  [[nodiscard]] int total() const {
    int sum = 0;
    for (const auto& r : reports) sum += r.second;
    return sum;
  }

  std::vector<std::pair<SpatialNode*, int>> reports;
};

// Records what the universe hands to its render manager.
class RecordingRenderManager : public FakeRenderManager {
 public:
  void queueTextureDeletion(int texture, bool software) override {
    (software ? softwareDeletions : deletions).push_back(texture);
  }
  ObjectBase* defaultMaterial() override { return fallbackMaterial; }
  int RefreshNode(ObjectBase* node, bool) override {
    refreshedNodes.push_back(node);
    return 0;
  }
  void OnGeometryChanged(ObjectBase* node, ObjectBase* geometry) override {
    geometryChanges.emplace_back(node, geometry);
  }
  int RefreshMaterialUsers(ObjectBase* material) override {
    refreshedMaterials.push_back(material);
    return 0;
  }

  ObjectBase* fallbackMaterial = nullptr;
  std::vector<int> deletions;
  std::vector<int> softwareDeletions;
  std::vector<ObjectBase*> refreshedNodes;
  std::vector<std::pair<ObjectBase*, ObjectBase*>> geometryChanges;
  std::vector<ObjectBase*> refreshedMaterials;
};

class RecordingMemberFactory : public SceneMemberFactory {
 public:
  std::unique_ptr<RenderManagerInterface> createRenderManager(Universe&, OverlayHandler*) override {
    auto manager = std::make_unique<RecordingRenderManager>();
    recorder = manager.get();
    return manager;
  }
  RecordingRenderManager* recorder = nullptr;
};

using TriangleCorners3 = std::array<int, 3>;
using QuadCorners4 = std::array<int, 4>;

// Fills a shape with vertices and faces inside a regenerate bracket.
inline void buildShape(Shape* shape, const std::vector<Vector3>& positions,
                       const std::vector<TriangleCorners3>& triangles, const std::vector<QuadCorners4>& quads) {
  shape->BeginChange(change::kRegenerate);
  (void)shape->InsertVertices(static_cast<int>(positions.size()), shape->vertexCount());
  for (std::size_t i = 0; i < positions.size(); ++i) shape->SetVertexPosition(static_cast<int>(i), positions[i]);
  const int firstTriangle = shape->triangleCount();
  (void)shape->AddTriangleSlots(static_cast<int>(triangles.size()));
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    for (int k = 0; k < 3; ++k) shape->SetTriangleCorner(firstTriangle + static_cast<int>(t), k, triangles[t][k]);
  }
  const int firstQuad = shape->quadCount();
  (void)shape->AddQuadSlots(static_cast<int>(quads.size()));
  for (std::size_t q = 0; q < quads.size(); ++q) {
    const QuadCorners4& c = quads[q];
    shape->SetQuad(firstQuad + static_cast<int>(q), c[0], c[1], c[2], c[3], false);
  }
  shape->EndChange();
}

// The cube of edge 1 centred on the origin, six quads counter-clockwise
// seen from outside.
inline void buildUnitCube(Shape* shape) {
  const float h = 0.5f;
  buildShape(shape,
             {{-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}, {-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}},
             {}, {{0, 1, 2, 3}, {3, 2, 6, 7}, {7, 6, 5, 4}, {4, 5, 1, 0}, {1, 5, 6, 2}, {4, 0, 3, 7}});
}

// A flat grid of n x n cells in z = 0 over [0, n] x [0, n], two triangles a cell.
inline void buildTriangleGrid(Shape* shape, int n) {
  std::vector<Vector3> positions;
  positions.reserve(static_cast<std::size_t>((n + 1) * (n + 1)));
  for (int y = 0; y <= n; ++y) {
    for (int x = 0; x <= n; ++x) positions.emplace_back(static_cast<float>(x), static_cast<float>(y), 0.0f);
  }
  std::vector<TriangleCorners3> triangles;
  triangles.reserve(static_cast<std::size_t>(2 * n * n));
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const int a = y * (n + 1) + x;
      const int b = a + 1;
      const int c = a + n + 1;
      const int d = c + 1;
      triangles.push_back({a, b, d});
      triangles.push_back({a, d, c});
    }
  }
  buildShape(shape, positions, triangles, {});
}

}  // namespace kestrane::test
