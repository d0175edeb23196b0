#include "core/BoundingBox.h"

#include "core/BinaryStream.h"

#include <algorithm>

namespace kestrane {

namespace {

// Corner numbers of each face, wound so that the Newell normal points out.
constexpr int kFaceCorners[6][4] = {
    {1, 3, 7, 5}, {2, 6, 7, 3}, {4, 5, 7, 6}, {0, 4, 6, 2}, {0, 1, 5, 4}, {0, 2, 3, 1},
};

// Corner numbers of GetFaceQuadOrdered: [face][0] when the direction runs
// along the first listed axis of that face, [face][1] otherwise.
constexpr int kFaceQuadCorners[6][2][4] = {
    {{5, 7, 1, 3}, {1, 5, 3, 7}},  // +x: direction along y / along x or z
    {{6, 7, 2, 3}, {2, 6, 3, 7}},  // +y: along x / along y or z
    {{4, 5, 6, 7}, {4, 6, 5, 7}},  // +z: along x / along y or z
    {{0, 2, 4, 6}, {0, 4, 2, 6}},  // -x: along y / along x or z
    {{0, 1, 4, 5}, {0, 4, 1, 5}},  // -y: along x / along y or z
    {{0, 1, 2, 3}, {0, 2, 1, 3}},  // -z: along x / along y or z
};
// The axis that selects the first corner order of each face.
constexpr int kFaceQuadFirstAxis[6] = {1, 0, 0, 1, 0, 0};

void addToAxis(float v, float* lo, float* hi) {
  if (v < *lo) {
    *lo = v;
  } else if (v > *hi) {
    *hi = v;
  }
}

}  // namespace

void BoundingBox::SetFromPoints(const Vector3& a, const Vector3& b) {
  min = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
  max = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

void BoundingBox::AddPoint(float x, float y, float z) {
  if (IsEmpty()) {
    min = max = {x, y, z};
    return;
  }
  ExtendToPoint(x, y, z);
}

void BoundingBox::ExtendToPoint(float x, float y, float z) {
  addToAxis(x, &min.x, &max.x);
  addToAxis(y, &min.y, &max.y);
  addToAxis(z, &min.z, &max.z);
}

void BoundingBox::Merge(const BoundingBox& other) {
  // Adding an empty box's stored corners would pull (+-0.01, 0, 0) in.
  if (other.IsEmpty()) {
    return;
  }
  if (IsEmpty()) {
    *this = other;
    return;
  }
  AddPoint(other.min);
  AddPoint(other.max);
}

void BoundingBox::SetEnlarged(const BoundingBox& box, float factor) {
  // Shrinking the stored corners of an empty box would turn it inside out.
  if (factor <= -1.0f || box.IsEmpty()) {
    SetEmpty();
    return;
  }
  const float g = 1.0f + factor / 2.0f;
  const Vector3 oldMin = box.min;
  const Vector3 oldMax = box.max;
  for (int i = 0; i < 3; ++i) {
    const float s = oldMax[i] - oldMin[i];
    max[i] = oldMin[i] + s * g;
    min[i] = oldMax[i] - s * g;
  }
}

void BoundingBox::GetSize(Vector3* out) const {
  if (IsEmpty()) {
    *out = {0.0f, 0.0f, 0.0f};
    return;
  }
  *out = max.minus(min);
}

void BoundingBox::GetSizeXyz(float* outX, float* outY, float* outZ) const {
  Vector3 size;
  GetSize(&size);
  *outX = size.x;
  *outY = size.y;
  *outZ = size.z;
}

void BoundingBox::GetCenter(Vector3* out) const {
  *out = {(min.x + max.x) / 2.0f, (min.y + max.y) / 2.0f, (min.z + max.z) / 2.0f};
}

void BoundingBox::GetCorner(int i, Vector3* out) const {
  if (i < 0 || i > 7) {
    return;
  }
  *out = {(i & 1) != 0 ? max.x : min.x, (i & 2) != 0 ? max.y : min.y, (i & 4) != 0 ? max.z : min.z};
}

void BoundingBox::GetCorners(Vector3 out[8]) const {
  for (int i = 0; i < 8; ++i) {
    GetCorner(i, &out[i]);
  }
}

void BoundingBox::GetFace(int code, Vector3 out[4]) const {
  if (code < 0 || code > 5) {
    return;
  }
  for (int k = 0; k < 4; ++k) {
    GetCorner(kFaceCorners[code][k], &out[k]);
  }
}

void BoundingBox::GetFaceQuadOrdered(int faceCode, int directionCode, Vector3 out[4]) const {
  if (faceCode < 0 || faceCode > 5) {
    return;
  }
  const int axis = ((directionCode % 3) + 3) % 3;
  const int order = axis == kFaceQuadFirstAxis[faceCode] ? 0 : 1;
  for (int k = 0; k < 4; ++k) {
    GetCorner(kFaceQuadCorners[faceCode][order][k], &out[k]);
  }
}

void BoundingBox::GetSharedEdge(int faceA, int faceB, Vector3 out[2]) const {
  if (faceA < 0 || faceA > 5 || faceB < 0 || faceB > 5) {
    return;
  }
  const int axisA = faceA % 3;
  const int axisB = faceB % 3;
  if (axisA == axisB) {
    return;
  }
  const int axisC = 3 - axisA - axisB;
  Vector3 p;
  p[axisA] = faceA < 3 ? max[axisA] : min[axisA];
  p[axisB] = faceB < 3 ? max[axisB] : min[axisB];
  p[axisC] = min[axisC];
  out[0] = p;
  p[axisC] = max[axisC];
  out[1] = p;
}

bool BoundingBox::Overlaps(const BoundingBox& other) const {
  if (IsEmpty() || other.IsEmpty()) {
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (min[i] > other.max[i] || max[i] < other.min[i]) {
      return false;
    }
  }
  return true;
}

bool BoundingBox::OverlapsBy(const BoundingBox& other, float margin) const {
  if (IsEmpty() || other.IsEmpty()) {
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (min[i] + margin > other.max[i] || max[i] - margin < other.min[i]) {
      return false;
    }
  }
  return true;
}

bool BoundingBox::IsNear(const BoundingBox& other, float tol) const {
  const bool empty = IsEmpty();
  const bool otherEmpty = other.IsEmpty();
  if (empty || otherEmpty) {
    return empty && otherEmpty;
  }
  return min.IsNearRelative(other.min, tol) && max.IsNearRelative(other.max, tol);
}


ResultCode BoundingBox::Write(BinaryStreamWriter& stream) const {
  const ResultCode result = min.Write(stream);
  if (Failed(result)) {
    return result;
  }
  return max.Write(stream);
}

ResultCode BoundingBox::Read(BinaryStreamReader& stream) {
  const ResultCode result = min.Read(stream);
  if (Failed(result)) {
    return result;
  }
  return max.Read(stream);
}

}  // namespace kestrane
