// BoundingBox (min xyz, max xyz; empty when min x > max x, stored as min
// (0.01, 0, 0), max (-0.01, 0, 0)) with its point, merge, corner, face,
// overlap and ray slab operations, and BoundingSphere (centre, radius,
// radius squared). Corner i takes max x for bit 0, max y for bit 1, max z
// for bit 2; faces use the direction codes 0 +x, 1 +y, 2 +z, 3 -x, 4 -y, 5 -z.
#pragma once

#include "core/ResultCode.h"
#include "core/Vector3.h"
#include "core/Ray.h"

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;

struct BoundingBox {
  Vector3 min{0.01f, 0.0f, 0.0f};
  Vector3 max{-0.01f, 0.0f, 0.0f};

  BoundingBox() = default;

  void SetEmpty() {
    min = {0.01f, 0.0f, 0.0f};
    max = {-0.01f, 0.0f, 0.0f};
  }
  // A point box at the origin, not the empty box.
  void SetZero() { min = max = {0.0f, 0.0f, 0.0f}; }
  bool IsEmpty() const { return min.x > max.x; }
  void Set(float minX, float minY, float minZ, float maxX, float maxY, float maxZ) {
    min = {minX, minY, minZ};
    max = {maxX, maxY, maxZ};
  }
  void Assign(const BoundingBox& other) { *this = other; }
  void SetFromPoints(const Vector3& a, const Vector3& b);
  // An empty box becomes the point itself.
  void AddPoint(float x, float y, float z);
  void AddPoint(const Vector3& p) { AddPoint(p.x, p.y, p.z); }
  // AddPoint without the empty test: the box must not be empty.
  void ExtendToPoint(float x, float y, float z);
  // Grows the box to hold other; an empty other changes nothing.
  void Merge(const BoundingBox& other);
  // Scales box about its centre to (1 + factor) times its size; factor <= -1
  // or an empty box gives the empty box. box may be this box.
  void SetEnlarged(const BoundingBox& box, float factor);
  // max - min per axis; all zero for an empty box.
  void GetSize(Vector3* out) const;
  void GetSizeXyz(float* outX, float* outY, float* outZ) const;
  // (min + max) / 2, without the empty test.
  void GetCenter(Vector3* out) const;
  // Corners 0..7; other i leave out unchanged.
  void GetCorner(int i, Vector3* out) const;
  void GetCorners(Vector3 out[8]) const;
  // The four corners of a face, wound so that the face normal points out.
  void GetFace(int code, Vector3 out[4]) const;
  // Two edges of a face as corner pairs from their min to their max end,
  // chosen by the axis of a direction code.
  void GetFaceQuadOrdered(int faceCode, int directionCode, Vector3 out[4]) const;
  // The common edge of two faces on different axes, min end first.
  void GetSharedEdge(int faceA, int faceB, Vector3 out[2]) const;
  // Touching counts as overlap; an empty box overlaps nothing.
  bool Overlaps(const BoundingBox& other) const;
  bool OverlapsBy(const BoundingBox& other, float margin) const;
  bool IsNear(const BoundingBox& other, float tol) const;
  // Slab test over the ray's parameter range [lower, upper]. The face code is
  // the exit face, 7 when the far end of the range lies inside the box.
  bool IntersectRay(const Ray& ray, float* outNear, float* outFar, int* outFace) const;

  ResultCode Write(BinaryStreamWriter& stream) const;
  [[nodiscard]] ResultCode Read(BinaryStreamReader& stream);
};

struct BoundingSphere {
  Vector3 centre;
  float radius = 0.0f;
  float radiusSquared = 0.0f;

  void Clear() { *this = BoundingSphere(); }
  void CopyFrom(const BoundingSphere& other) { *this = other; }
};

inline bool BoundingBox::IntersectRay(const Ray& ray, float* outNear, float* outFar, int* outFace) const {
  float tNear = ray.lower;
  float tFar = ray.upper;
  int face = 7;
  const float mins[3] = {min.x, min.y, min.z};
  const float maxs[3] = {max.x, max.y, max.z};
  const float origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
  for (int i = 0; i < 3; ++i) {
    const float r = ray.reciprocal[i];
    float entry = mins[i];
    float exit = maxs[i];
    int exitCode = i;
    if (!(r >= 0.0f)) {
      entry = maxs[i];
      exit = mins[i];
      exitCode = i + 3;
    }
    const float t1 = r * (entry - origin[i]);
    const float t2 = r * (exit - origin[i]);
    if (t1 > tNear) {
      tNear = t1;
    }
    if (t2 < tFar) {
      tFar = t2;
      face = exitCode;
    }
    if (tNear > tFar) {
      return false;
    }
  }
  *outNear = tNear;
  *outFar = tFar;
  if (outFace != nullptr) {
    *outFace = face;
  }
  return true;
}

}  // namespace kestrane
