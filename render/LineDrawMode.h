// LineDrawMode: flat surfaces pushed back behind their lines, with feature
// and silhouette lines and rounded line ends. It keeps one position record
// per triangle and quad corner (faces that face away left out while its
// EdgeSet is active) and the EdgeSet's lines; the surface part draws in
// styled pass 0, the line part in styled pass 1.
#pragma once

#include "render/EdgeSet.h"
#include "render/MeshDrawMode.h"

#include <cstdint>
#include <vector>

namespace kestrane {

class LineDrawMode : public MeshDrawMode {
 public:
  // Lines are drawn from this material line width on.
  static constexpr float kMinLineWidth = 0.1f;

  LineDrawMode() = default;
  ~LineDrawMode() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassLineDrawMode; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  void Release() override;
  [[nodiscard]] int GetMode() const override { return kDrawModeLines; }
  [[nodiscard]] bool AcceptsMode(int mode) const override { return mode == 5; }
  // Nothing in a pick pass or a styled pass: facing, lines and face
  // arrays as far as the geometry, the camera or the switches changed.
  void Prepare(MeshNode& node, RenderContext& context, Renderer& renderer) override;
  // The surface part in styled pass 0, the line part in styled pass 1.
  void Draw(MeshNode& node, RenderContext& context, Renderer& renderer) override;

  [[nodiscard]] int triangleRecords() const { return mTriangleRecords; }
  [[nodiscard]] int quadRecords() const { return mQuadRecords; }
  [[nodiscard]] const EdgeSet& edgeSet() const { return mEdges; }

 private:
  struct Stamp {
    std::int32_t positions = -1;
    std::int32_t topology = -1;
    std::int32_t smoothing = -1;
    std::int32_t build = -1;
    int smoothingMode = -1;
    float creaseAngle = -1.0f;
    bool lines = false;
    bool silhouettes = false;
    bool operator==(const Stamp&) const = default;
  };

  void buildFaces(Shape& shape);

  std::vector<float> mFaces;  // 8 floats (32 bytes) a corner: triangles, then quads
  int mTriangleRecords = 0;
  int mQuadRecords = 0;
  Stamp mStamp;
  int mFacingSeen = -1;
  EdgeSet mEdges;
};

}  // namespace kestrane
