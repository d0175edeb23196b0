// BandedDrawMode: banded lighting through the material's shading ramp, with
// outlines. It keeps eye-space copies of the vertices with their frustum
// outcodes and ramp coordinates, the back-facing flag of every face, 32-bit
// index lists of the faces that are not wholly outside one frustum plane,
// and the outline edges (silhouettes from the start of the line list, hard
// edges from its end).
#pragma once

#include "core/Vector3.h"
#include "render/MeshDrawMode.h"

#include <cstdint>
#include <vector>

namespace kestrane {

class Shape;
struct FrameLight;

class BandedDrawMode : public MeshDrawMode {
 public:
  // Frustum outcode bits.
  static constexpr std::uint8_t kInFrontOfNear = 0x01;
  static constexpr std::uint8_t kBeyondFar = 0x02;
  static constexpr std::uint8_t kRightOf = 0x04;
  static constexpr std::uint8_t kLeftOf = 0x08;
  static constexpr std::uint8_t kAbove = 0x10;
  static constexpr std::uint8_t kBelow = 0x20;
  // One eye-space record: position, then the ramp coordinate (s, 1).
  static constexpr int kRecordFloats = 5;
  static constexpr int kRecordBytes = kRecordFloats * 4;

  BandedDrawMode() = default;
  ~BandedDrawMode() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassBandedDrawMode; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  void Release() override;
  [[nodiscard]] int GetMode() const override { return kDrawModeBanded; }
  [[nodiscard]] bool AcceptsMode(int mode) const override { return mode == 3; }
  // In pass kind 0: the ramp for the context's lights, then the eye-space
  // data when the geometry, the node, the camera or the lights changed.
  void Prepare(MeshNode& node, RenderContext& context, Renderer& renderer) override;
  void Draw(MeshNode& node, RenderContext& context, Renderer& renderer) override;

  [[nodiscard]] int entryCount() const { return static_cast<int>(mOutcodes.size()); }
  [[nodiscard]] const float* records() const { return mRecords.data(); }
  [[nodiscard]] std::uint8_t outcode(int entry) const { return mOutcodes[static_cast<std::size_t>(entry)]; }
  [[nodiscard]] bool backFacing(int face) const { return mBack[static_cast<std::size_t>(face)] != 0; }
  [[nodiscard]] const std::vector<std::uint32_t>& triangleIndices() const { return mTriangles; }
  [[nodiscard]] int silhouetteCount() const { return mSilhouettes; }
  [[nodiscard]] int hardEdgeCount() const { return mHard; }
  // Two indices a line: silhouettes from the start, hard edges from the end.
  [[nodiscard]] const std::uint32_t* silhouetteIndices() const { return mLines.data(); }
  [[nodiscard]] const std::uint32_t* hardEdgeIndices() const;
  [[nodiscard]] bool lit() const { return mLit; }

 private:
  struct Stamp {
    std::int32_t positions = -1;
    std::int32_t topology = -1;
    std::int32_t smoothing = -1;
    std::int32_t build = -1;
    std::int32_t transform = -1;
    int smoothingMode = -1;
    float creaseAngle = -1.0f;
    float low = -2.0f;
    float high = -2.0f;
    int lights = -1;
    bool operator==(const Stamp&) const = default;
  };

  void rebuild(MeshNode& node, const RenderContext& context, Shape& shape, const Material* material);
  [[nodiscard]] float rampCoordinate(const Vector3& position, const Vector3& normal, const FrameLight* lights,
                                     int count, float low, float high) const;

  std::vector<float> mRecords;           // kRecordFloats per entry
  std::vector<std::uint8_t> mOutcodes;   // per entry
  std::vector<std::uint8_t> mBack;       // per face
  std::vector<std::uint32_t> mTriangles;
  std::vector<std::uint32_t> mLines;
  int mSilhouettes = 0;
  int mHard = 0;
  bool mLit = false;
  Stamp mStamp;
};

}  // namespace kestrane
