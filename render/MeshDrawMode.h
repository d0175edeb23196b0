// MeshDrawMode: the per-node, per-camera object that keeps what one drawing
// style of a mesh node needs between frames and draws the node in that
// style; the DrawModeRegistry creates, links and replaces them. Also here:
// PlainDrawMode (the geometry draws itself in one colour), the vertex format
// table of the interleaved arrays, EffectiveDrawMode, and DirectGlState, the
// few OpenGL switches the draw modes set themselves (polygon offset and
// front-face winding), always restored before a Draw returns.
#pragma once

#include "core/TypedObject.h"

#include <cstdint>

namespace kestrane {

class Material;
class MeshNode;
class RenderContext;
class Renderer;
class Universe;
class VertexGeometry;

inline constexpr ClassCode kClassMeshDrawMode = 52;
inline constexpr ClassCode kClassShadedDrawMode = 54;
inline constexpr ClassCode kClassPlainDrawMode = 56;
inline constexpr ClassCode kClassBandedDrawMode = 57;
inline constexpr ClassCode kClassLineDrawMode = 58;

// Drawing modes: what the registry creates for a node.
inline constexpr int kDrawModePlain = 1;
inline constexpr int kDrawModeShaded = 2;
inline constexpr int kDrawModeBanded = 3;
inline constexpr int kDrawModeLines = 5;
// No draw mode.
inline constexpr int kDrawModeNone = 7;

// The mode for a camera render mode, the world render mode and the mode of
// the node's material: camera mode 0 takes the material's, 4 plain, 6 the
// material's unless it is shaded (then the world's, shaded for world 0);
// 1, 2, 3 and 5 are kept; anything else is kDrawModeNone.
[[nodiscard]] int EffectiveDrawMode(int cameraMode, int worldMode, int materialMode);

// One interleaved vertex format (codes 0..8): the record layout and the
// offset of each component inside it (-1 when absent).
struct VertexFormat {
  int code;
  int vertexBytes;
  int padding;
  int stride;
  int texCoordOffset;
  int colorOffset;
  int normalOffset;
  int positionOffset;
  int colorBytes;  // 4 (bytes) or 16 (floats); 0 without colours

  [[nodiscard]] bool hasNormals() const { return normalOffset >= 0; }
  [[nodiscard]] bool hasColors() const { return colorOffset >= 0; }
  [[nodiscard]] bool hasTexCoords() const { return texCoordOffset >= 0; }
};
inline constexpr int kVertexFormatNone = 8;
// The format of a code; code 8 (and anything out of range) has no components.
[[nodiscard]] const VertexFormat& vertexFormat(int code);
// The byte offset at which `tail` begins inside records of `built`, or -1
// when `tail` is not the built format or a tail of it.
[[nodiscard]] int vertexFormatTailOffset(int built, int tail);

class MeshDrawMode : public TypedObject {
 public:
  // Dirty bits.
  static constexpr std::uint8_t kDirtyRebuild = 0x01;  // geometry or camera changed
  static constexpr std::uint8_t kDirtyLightMoved = 0x04;
  static constexpr std::uint8_t kDirtyLightChanged = 0x08;
  static constexpr std::uint8_t kDirtyConfirmed = 0x10;  // confirmed by the last refresh
  static constexpr std::uint8_t kDirtyNodeRequest = 0x20;
  static constexpr std::uint8_t kDirtyAll = 0xFF;

  MeshDrawMode() = default;
  ~MeshDrawMode() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  // Frees the arrays; nothing in the base.
  virtual void Release();
  [[nodiscard]] virtual int GetMode() const = 0;
  [[nodiscard]] virtual bool AcceptsMode(int mode) const = 0;
  // The two broadcasts of the registry; nothing in every class.
  virtual void OnBroadcastA() {}
  virtual void OnBroadcastB() {}
  virtual void Prepare(MeshNode& node, RenderContext& context, Renderer& renderer) = 0;
  virtual void Draw(MeshNode& node, RenderContext& context, Renderer& renderer) = 0;
  void PrepareAndDraw(MeshNode& node, RenderContext& context, Renderer& renderer);

  [[nodiscard]] std::uint8_t dirty() const { return mDirty; }
  void setDirty(std::uint8_t bits) { mDirty = bits; }
  void addDirty(std::uint8_t bits) { mDirty = static_cast<std::uint8_t>(mDirty | bits); }
  [[nodiscard]] VertexGeometry* geometry() const { return mGeometry; }
  void setGeometry(VertexGeometry* geometry) { mGeometry = geometry; }
  [[nodiscard]] Universe* owner() const { return mOwner; }
  void setOwner(Universe* universe) { mOwner = universe; }
  // The registry's list.
  [[nodiscard]] MeshDrawMode* previous() const { return mPrevious; }
  [[nodiscard]] MeshDrawMode* next() const { return mNext; }
  void setPrevious(MeshDrawMode* mode) { mPrevious = mode; }
  void setNext(MeshDrawMode* mode) { mNext = mode; }
  // How many times Prepare rebuilt the arrays; for tests and benchmarks.
  [[nodiscard]] int rebuildCount() const { return mRebuilds; }

 protected:
  // The node's material, else the context's default material (may be null).
  [[nodiscard]] static Material* materialOf(const MeshNode& node, const RenderContext& context);
  // The camera's stored render mode, 0 without a camera.
  [[nodiscard]] static int cameraMode(const RenderContext& context);
  void countRebuild() { ++mRebuilds; }

  std::uint8_t mDirty = kDirtyAll;

 private:
  VertexGeometry* mGeometry = nullptr;  // the node's; not owned
  Universe* mOwner = nullptr;
  MeshDrawMode* mPrevious = nullptr;
  MeshDrawMode* mNext = nullptr;
  int mRebuilds = 0;
};

class PlainDrawMode : public MeshDrawMode {
 public:
  PlainDrawMode() = default;
  ~PlainDrawMode() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassPlainDrawMode; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] int GetMode() const override { return kDrawModePlain; }
  [[nodiscard]] bool AcceptsMode(int mode) const override { return mode == 1 || mode == 4; }
  // Nothing to prepare.
  void Prepare(MeshNode& node, RenderContext& context, Renderer& renderer) override;
  // The material's line width (at least 1, x 1.3 in the smooth-line pass)
  // and main colour, unless the camera is in mode 4; then the geometry's
  // own drawing, and the line width back.
  void Draw(MeshNode& node, RenderContext& context, Renderer& renderer) override;
  // The one operation of its own; answers true.
  [[nodiscard]] virtual bool IsPlain() const { return true; }
};

// The OpenGL switches that the draw modes set directly. They reach OpenGL
// only on an OpenGL renderer (kinds 1, 2, 3, 5, 6); every request is
// counted, so that tests on a recording renderer can see them.
class DirectGlState {
 public:
  struct Counts {
    int offsetOn = 0;
    int offsetOff = 0;
    int clockwise = 0;
    int counterClockwise = 0;
    float lastFactor = 0.0f;
    float lastUnits = 0.0f;
  };

  // GL_POLYGON_OFFSET_FILL on with the factor and units, and off again.
  static void EnablePolygonOffset(Renderer& renderer, float factor, float units);
  static void DisablePolygonOffset(Renderer& renderer);
  // The front face: clockwise (true) or the default counter-clockwise.
  static void SetFrontFaceClockwise(Renderer& renderer, bool clockwise);

  static const Counts& counts() { return sCounts; }
  static void resetCounts() { sCounts = Counts(); }

 private:
  static Counts sCounts;
};

}  // namespace kestrane
