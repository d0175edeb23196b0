// Face snap geometry: laying a face of the moving object's box flat on a
// face of another box (FaceAlignment), the distance between two faces
// (FaceDistance), a face's own frame (QuadFrame), and PolygonResolver, the
// 2D search that keeps one polygon inside (or outside) another. The
// resolver's scratch arrays are kept between calls and reallocated only
// when a polygon's vertex count changes.
#pragma once

#include "core/Rotation.h"
#include "core/Vector3.h"

#include <cstdint>
#include <vector>

namespace kestrane {

struct SnapFace;

class PolygonResolver {
 public:
  // 1: keep A inside B (the default); 0: keep A outside B.
  void SetMode(std::uint8_t mode);
  [[nodiscard]] std::uint8_t mode() const { return mMode; }
  void Reset();
  // The 2D move of A (z = 0) that satisfies the mode, after up to four
  // steps (one step for more than eight A points).
  Vector3 Resolve(const Vector3* a, int countA, float size, const Vector3* b, int countB);

 private:
  // One step: the move, and true when nothing is left to resolve.
  bool step(const Vector3* a, int countA, float size, const Vector3* b, int countB, Vector3* outMove);
  [[nodiscard]] bool needsPush(int state) const { return mMode == 1 ? state == 1 : state == 0; }
  void prepare(int countA, int countB);

  std::uint8_t mMode = 1;
  std::vector<std::uint8_t> mStatesA;
  std::vector<std::uint8_t> mStatesB;
  // The edge points' "wrong end" flags: needs a push (A), inside A (B).
  std::vector<std::uint8_t> mWrongA;
  std::vector<std::uint8_t> mWrongB;
  std::vector<Vector3> mEdgePointsA;
  std::vector<Vector3> mEdgePointsB;
  std::vector<Vector3> mMoved;
};

// The rotation whose X axis runs along the face's first edge and whose Z
// axis is the face's normal.
void QuadFrame(const SnapFace& face, Rotation* out);
// The move (offset, rotation about the pivot) that lays the source face on
// the target face, pushed inside it; always succeeds.
bool FaceAlignment(PolygonResolver& resolver, const Vector3& pivot, const SnapFace& source, const SnapFace& target,
                   Vector3* outOffset, Rotation* outRotation);
// Squared distance between the faces.
[[nodiscard]] float FaceDistance(const SnapFace& source, const SnapFace& target);

}  // namespace kestrane
