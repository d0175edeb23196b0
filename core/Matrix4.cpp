/*
 * Builds, inverts and splits the 4 x 4 transforms, and hands their sixteen floats to the stream
 * helpers in storage order. ComposeInverse and Decompose both treat elements 4i to 4i + 2 as the
 * image of axis i and 12 to 14 as the translation.
 */
#include "core/Matrix4.h"

#include "core/BinaryStream.h"
#include "core/Matrix3.h"
#include "core/Rotation.h"
#include "core/Vector3.h"

#include <cmath>

namespace kestrane {

void Matrix4::SetIdentity() { *this = Matrix4(); }

void Matrix4::SetZero() {
  for (float& e : m) {
    e = 0.0f;
  }
}

void Matrix4::SetTranspose(const Matrix4& other) {
  // The copy allows other to be this matrix.
  const Matrix4 source = other;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      m[4 * c + r] = source.m[4 * r + c];
    }
  }
}

void Matrix4::SetRow(int i, const Vector3& v) {
  // An index outside 0 to 3 is ignored, and the fourth element of the group keeps its value.
  if (i < 0 || i > 3) {
    return;
  }
  m[4 * i] = v.x;
  m[4 * i + 1] = v.y;
  m[4 * i + 2] = v.z;
}

bool Matrix4::IsNearTransposeOf(const Matrix4& b, float tol) const {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // The negated test makes a NaN count as a difference.
      if (!(std::fabs(m[4 * i + j] - b.m[4 * j + i]) <= tol)) {
        return false;
      }
    }
  }
  return true;
}

void Matrix4::ComposeInverse(const Vector3& position, const Rotation& rotation, const Vector3& scale) {
  const Matrix3& r = rotation.matrix();
  for (int i = 0; i < 3; ++i) {
    // Row i of the 3 x 3 block is column i of the rotation over scale i.
    float translation = 0.0f;
    // The translation is the position taken through the same row and negated. With no rotation, x
    // scale 2 and x position 10, e is 0.5 and element 12 is -5, so 14 maps back to 2.
    for (int c = 0; c < 3; ++c) {
      const float e = r.at(c, i) / scale[i];
      m[4 * c + i] = e;
      translation += e * position[c];
    }
    m[12 + i] = -translation;
  }
  // The bottom row of an affine matrix.
  m[3] = 0.0f;
  m[7] = 0.0f;
  m[11] = 0.0f;
  m[15] = 1.0f;
}

void Matrix4::Decompose(Vector3* outPosition, Rotation* rotation, Vector3* outScale,
                        const Vector3* referenceScale) const {
  *outPosition = {m[12], m[13], m[14]};
  Matrix3 r;
  Vector3 scale;
  for (int i = 0; i < 3; ++i) {
    const Vector3 column{m[4 * i], m[4 * i + 1], m[4 * i + 2]};
    float g = column.length();
    // The negated test also catches a NaN length, and the divisions below cannot meet a zero.
    if (!(g > 0.01f)) {
      g = 0.01f;
    }
    if (referenceScale != nullptr && (*referenceScale)[i] < 0.0f) {
      g = -g;
    }
    scale[i] = g;
    // Dividing by the signed length flips the axis along with its scale: (0, 0, 2) with a negative
    // reference gives scale -2 and column (0, 0, -1), whose product is the same.
    r.SetColumn(i, {column.x / g, column.y / g, column.z / g});
  }
  *outScale = scale;
  rotation->SetMatrix(r);
  rotation->UpdateQuaternion();
  const Quaternion q = rotation->quaternion();
  rotation->SetQuaternion(q);
}


ResultCode Matrix4::Write(BinaryStreamWriter& stream) const { return writeFloats(stream, m, 16); }

ResultCode Matrix4::Read(BinaryStreamReader& stream) { return readFloats(stream, m, 16); }

}  // namespace kestrane
