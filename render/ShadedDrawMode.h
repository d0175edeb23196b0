// ShadedDrawMode: the lit, textured and coloured style. It keeps one
// interleaved record per triangle corner and per quad corner in the vertex
// format the frame needs (records padded to 32 or 64 bytes), reuses records
// whose format holds the needed one as a tail, and draws the faces with two
// array calls; the edge lines of its EdgeSet are drawn in the smooth-line
// pass of smoothed nodes.
#pragma once

#include "render/EdgeSet.h"
#include "render/MeshDrawMode.h"

#include <cstdint>
#include <vector>

namespace kestrane {

class Shape;

class ShadedDrawMode : public MeshDrawMode {
 public:
  ShadedDrawMode() = default;
  ~ShadedDrawMode() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassShadedDrawMode; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  void Release() override;
  [[nodiscard]] int GetMode() const override { return kDrawModeShaded; }
  [[nodiscard]] bool AcceptsMode(int mode) const override { return mode == 2 || mode == 6; }
  // In pass kind 0 (or camera mode 6): the needed format, then the arrays
  // when the geometry, the format, the scale or the transparency changed.
  void Prepare(MeshNode& node, RenderContext& context, Renderer& renderer) override;
  void Draw(MeshNode& node, RenderContext& context, Renderer& renderer) override;

  // The format the frame needs for the node, the renderer's lighting and
  // the material.
  [[nodiscard]] static int NeededFormat(const Shape& shape, const Material* material, bool lighting);

  [[nodiscard]] int builtFormat() const { return mBuiltFormat; }
  [[nodiscard]] int drawFormat() const { return mDrawFormat; }
  [[nodiscard]] int drawOffset() const { return mDrawOffset; }
  [[nodiscard]] int stride() const { return vertexFormat(mBuiltFormat).stride; }
  [[nodiscard]] int triangleRecords() const { return mTriangleRecords; }
  [[nodiscard]] int quadRecords() const { return mQuadRecords; }
  // The records: triangle corners first, then quad corners.
  [[nodiscard]] const std::uint8_t* records() const { return mRecords.data(); }
  [[nodiscard]] const EdgeSet& edgeSet() const { return mEdges; }
  // True when the node's lines are smoothed for the context's camera.
  [[nodiscard]] static bool IsSmoothed(const MeshNode& node, const RenderContext& context);

 private:
  struct Stamp {
    std::int32_t positions = -1;
    std::int32_t topology = -1;
    std::int32_t smoothing = -1;
    std::int32_t colours = -1;
    std::int32_t texCoords = -1;
    std::int32_t layout = -1;
    std::int32_t build = -1;
    bool operator==(const Stamp&) const = default;
  };

  void build(const MeshNode& node, Shape& shape, int format, float transparency);

  std::vector<std::uint8_t> mRecords;
  int mBuiltFormat = kVertexFormatNone;
  int mDrawFormat = kVertexFormatNone;
  int mDrawOffset = 0;
  int mTriangleRecords = 0;
  int mQuadRecords = 0;
  Stamp mStamp;
  Vector3 mBuiltScale{1.0f, 1.0f, 1.0f};
  float mBuiltTransparency = -1.0f;
  EdgeSet mEdges;
};

}  // namespace kestrane
