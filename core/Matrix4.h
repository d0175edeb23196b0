// Matrix4: sixteen floats in OpenGL column order (element 4c + r is row r of
// column c, translation in elements 12 to 14), the transforms handed to the
// renderer, composed from a position, a Rotation and a per-axis scale, and
// their stream form. Plain record, copied by value.
#pragma once

#include "core/ResultCode.h"

#include <cstring>

namespace kestrane {

struct Vector3;
class Rotation;
class BinaryStreamReader;
class BinaryStreamWriter;

struct Matrix4 {
  float m[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

  float& operator[](int i) { return m[i]; }
  float operator[](int i) const { return m[i]; }
  float& at(int row, int column) { return m[4 * column + row]; }
  float at(int row, int column) const { return m[4 * column + row]; }

  void SetIdentity();
  void SetZero();
  void Assign(const Matrix4& other) { *this = other; }
  void SetTranspose(const Matrix4& other);
  // Elements 4i, 4i + 1, 4i + 2 = v (i = 3 sets the translation).
  void SetRow(int i, const Vector3& v);
  // Element 4i + j = sum over k of a[4i + k] b[4k + j]: applied to column
  // vectors the result applies a first, then b. a or b may be this matrix.
  void SetProduct(const Matrix4& a, const Matrix4& b);
  void PostMultiply(const Matrix4& b) { SetProduct(*this, b); }
  void PreMultiply(const Matrix4& a) { SetProduct(a, *this); }
  // Compares with a matrix stored in the other element order.
  bool IsNearTransposeOf(const Matrix4& b, float tol) const;

  // Local-to-parent matrix: M v = R (s v) + p. Defined inline in
  // core/Rotation.h, where the types it reads are complete; callers include it.
  inline void Compose(const Vector3& position, const Rotation& rotation, const Vector3& scale);
  // Parent-to-local matrix, the inverse of Compose. Divides by the scale:
  // callers keep every scale component away from 0.
  void ComposeInverse(const Vector3& position, const Rotation& rotation, const Vector3& scale);
  // Splits the matrix into position, rotation and scale; column lengths not
  // above 0.01 become 0.01, and a negative component of the reference scale
  // (when given) makes that axis' scale negative.
  void Decompose(Vector3* outPosition, Rotation* rotation, Vector3* outScale,
                 const Vector3* referenceScale) const;

  ResultCode Write(BinaryStreamWriter& stream) const;
  [[nodiscard]] ResultCode Read(BinaryStreamReader& stream);
};

// Inline kernels shared by the vector and matrix code.
inline void Matrix4::SetProduct(const Matrix4& a, const Matrix4& b) {
  // Row i of the storage is the sum of b's storage rows weighted by a's row i,
  // four independent lanes that the compiler can keep in vector registers.
  float r[16];
  for (int i = 0; i < 4; ++i) {
    const float a0 = a.m[4 * i];
    const float a1 = a.m[4 * i + 1];
    const float a2 = a.m[4 * i + 2];
    const float a3 = a.m[4 * i + 3];
    for (int j = 0; j < 4; ++j) {
      r[4 * i + j] = a0 * b.m[j] + a1 * b.m[4 + j] + a2 * b.m[8 + j] + a3 * b.m[12 + j];
    }
  }
  std::memcpy(m, r, sizeof(r));
}

}  // namespace kestrane
