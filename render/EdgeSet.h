// EdgeSet: the facing values of a shape's faces as one camera sees them and
// the edge lines built from them (silhouettes from the start of the line
// buffer, feature edges from its end), kept by the shaded and line draw
// modes. Also here: the per-corner readers of a Shape that the draw modes
// share (corner vertex, normal by the smoothing mode, texture coordinates)
// and the normal correction for a non-unit scale.
#pragma once

#include "core/Vector3.h"

#include <cstdint>
#include <vector>

namespace kestrane {

class Camera;
class MeshNode;
class Shape;

// Faces are numbered triangles first, then quads.
[[nodiscard]] int faceCornerCount(const Shape& shape, int face);
[[nodiscard]] int faceCornerVertex(const Shape& shape, int face, int corner);
// The corner of the face at the vertex, -1 when the face does not use it.
[[nodiscard]] int faceCornerOf(const Shape& shape, int face, int vertex);
// The face's normal (a quad's fourth corner takes its second normal).
[[nodiscard]] Vector3 faceCornerFaceNormal(const Shape& shape, int face, int corner);
// The normal of the corner by the smoothing mode: the face normal
// (faceted), the vertex normal (smooth) or the corner normal (crease).
[[nodiscard]] Vector3 faceCornerNormal(const Shape& shape, int face, int corner);
// The face's own corner coordinates when it has them, else the vertex's.
[[nodiscard]] Vector2 faceCornerTexCoord(const Shape& shape, int face, int corner);
// True when a scale component differs from 1 by more than 0.001.
[[nodiscard]] bool scaleNeedsNormalCorrection(const Vector3& scale);
// normalize(n / s) x s component-wise: of unit length after the model-view
// scale, so that GL_NORMALIZE can stay off.
[[nodiscard]] Vector3 scaleCorrectedNormal(const Vector3& normal, const Vector3& scale);

class EdgeSet {
 public:
  EdgeSet() = default;
  EdgeSet(const EdgeSet&) = delete;
  EdgeSet& operator=(const EdgeSet&) = delete;

  // The set is active while the shape is single-sided (and the set enabled).
  void UpdateState(const Shape& shape);
  // The facing value of every face for the camera, when asked for.
  void ComputeFacing(const MeshNode& node, const Camera& camera, Shape& shape);
  // The silhouette and feature lines, when asked for.
  void BuildLines(const MeshNode& node, const Camera& camera, Shape& shape, bool silhouettes, bool features);

  void requestFacing() { mFacingDue = true; }
  void requestLines() { mLinesDue = true; }
  // A change of either switch asks for new lines.
  void setNormals(bool on);
  void setTexCoords(bool on);
  // 5 with normals and coordinates, 1 normals, 4 coordinates, 0 neither.
  [[nodiscard]] int vertexFormat() const;
  [[nodiscard]] int stride() const;
  void Release();

  [[nodiscard]] bool enabled() const { return mEnabled; }
  [[nodiscard]] bool active() const { return mActive; }
  [[nodiscard]] bool stateChanged() const { return mStateChanged; }
  [[nodiscard]] bool facingDue() const { return mFacingDue; }
  [[nodiscard]] bool linesDue() const { return mLinesDue; }
  // The face's facing value; 0 for a face out of range.
  [[nodiscard]] float facing(int face) const;
  [[nodiscard]] int frontTriangles() const { return mFrontTriangles; }
  [[nodiscard]] int frontQuads() const { return mFrontQuads; }
  [[nodiscard]] int silhouetteCount() const { return mSilhouettes; }
  [[nodiscard]] int otherCount() const { return mOthers; }
  // Two vertex records of the set's format per line.
  [[nodiscard]] const std::uint8_t* silhouetteLines() const { return mLines.data(); }
  [[nodiscard]] const std::uint8_t* otherLines() const;
  // How many times each part was computed; for tests and benchmarks.
  [[nodiscard]] int facingComputations() const { return mFacingComputations; }
  [[nodiscard]] int lineBuilds() const { return mLineBuilds; }

 private:
  void writeVertex(std::uint8_t* out, const Shape& shape, int vertex, int face, bool negate,
                   const Vector3& scale, bool correct) const;

  bool mEnabled = true;
  bool mActive = false;
  bool mStateChanged = false;
  std::vector<float> mFacing;  // triangles, then quads
  int mFrontTriangles = 0;
  int mFrontQuads = 0;
  bool mFacingDue = true;
  std::vector<std::uint8_t> mLines;
  int mSilhouettes = 0;
  int mOthers = 0;
  bool mLinesDue = true;
  bool mNormals = false;
  bool mTexCoords = false;
  int mFacingComputations = 0;
  int mLineBuilds = 0;
};

}  // namespace kestrane
