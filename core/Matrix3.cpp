/*
 * Implements the 2 x 2 inverse and the 3 x 3 operations on plain float arrays in row-major order.
 * Methods that would overwrite elements they still have to read work from a copy of the source.
 */
#include "core/Matrix3.h"

#include "core/MathConstants.h"
#include "core/Matrix4.h"
#include "core/Vector3.h"

#include <cmath>

namespace kestrane {

bool Matrix2::Invert() {
  const float a = m[0];
  const float b = m[1];
  const float c = m[2];
  const float d = m[3];
  const float det = a * d - b * c;
  // The limit is absolute, whatever the size of the elements: 0.003 on both diagonal places gives
  // 9e-6 and is refused.
  if (std::fabs(det) < 1e-5f) {
    return false;
  }
  m[0] = d / det;
  m[1] = -b / det;
  m[2] = -c / det;
  m[3] = a / det;
  return true;
}

void Matrix3::SetIdentity() { *this = Matrix3(); }

bool Matrix3::Equals(const Matrix3& other) const {
  for (int i = 0; i < 9; ++i) {
    if (!FloatsEqual(m[i], other.m[i])) {
      return false;
    }
  }
  return true;
}

bool Matrix3::IsIdentity() const { return Equals(Matrix3()); }

void Matrix3::GetColumn(int i, Vector3* out) const { *out = {m[i], m[i + 3], m[i + 6]}; }

void Matrix3::SetColumn(int i, const Vector3& v) {
  m[i] = v.x;
  m[i + 3] = v.y;
  m[i + 6] = v.z;
}

void Matrix3::GetTransposed(Matrix3* out) const { out->SetTranspose(*this); }

void Matrix3::SetTranspose(const Matrix3& other) {
  // The copy lets Transpose pass this same matrix as the source.
  const Matrix3 source = other;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      m[3 * r + c] = source.m[3 * c + r];
    }
  }
}

void Matrix3::Transpose() { SetTranspose(*this); }

void Matrix3::SetScaled(const Matrix3& other, float s) {
  for (int i = 0; i < 9; ++i) {
    m[i] = other.m[i] * s;
  }
}

void Matrix3::PostMultiply(const Matrix3& other) {
  // Each new element needs a whole old row, which the writes below replace piece by piece.
  const Matrix3 a = *this;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      m[3 * r + c] = a.m[3 * r] * other.m[c] + a.m[3 * r + 1] * other.m[3 + c] + a.m[3 * r + 2] * other.m[6 + c];
    }
  }
}

// For a row vector (u, v, 1) times this matrix, scaling comes first, then the rotation in radians,
// then the offset. With a quarter turn, scales 2 and 1 and offset (0.5, 0), the point (1, 0)
// becomes (0.5, 2).
void Matrix3::SetTextureTransform2D(float offsetU, float offsetV, float angle, float scaleU, float scaleV) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  m[0] = c * scaleU;
  m[1] = s * scaleU;
  m[2] = 0.0f;
  m[3] = -s * scaleV;
  m[4] = c * scaleV;
  m[5] = 0.0f;
  m[6] = offsetU;
  m[7] = offsetV;
  m[8] = 1.0f;
}

void Matrix3::AssignTransposed(Matrix4* target, const Matrix3& m) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // Row 0, column 1 is element 1 in the source and element 4 in the target.
      target->m[4 * c + r] = m.m[3 * r + c];
    }
  }
}

}  // namespace kestrane
