// Pose: a rigid placement, a position and a Rotation, read and written as one
// record (the position as a Vector3, then the rotation record).
#pragma once

#include "core/ResultCode.h"
#include "core/Rotation.h"
#include "core/Vector3.h"

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;

struct Pose {
  Vector3 position;
  Rotation rotation;

  // out = m v.
  void RotateVector(const Vector3& v, Vector3* out) const { rotation.TransformVector(v, out); }
  // out = m v + position.
  void TransformPoint(const Vector3& v, Vector3* out) const {
    rotation.TransformVector(v, out);
    out->Add(position);
  }
  // v = transpose(m) (v - position).
  void InverseTransformPointInPlace(Vector3* v) const {
    v->Subtract(position);
    rotation.InverseTransformVectorInPlace(v);
  }

  ResultCode Write(BinaryStreamWriter& stream) const;
  [[nodiscard]] ResultCode Read(BinaryStreamReader& stream);
};

}  // namespace kestrane
