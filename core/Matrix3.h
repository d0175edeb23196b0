// Matrix3: nine floats in row-major order (element 3r + c is row r, column c;
// its columns are the images of the x, y and z axes), and Matrix2, the small
// row-major 2 x 2 matrix of the texture and polygon code. Plain records,
// copied by value. Any file may include this header.
#pragma once

namespace kestrane {

struct Vector3;
struct Matrix4;

struct Matrix2 {
  float m[4] = {1.0f, 0.0f, 0.0f, 1.0f};  // a, b, c, d row by row

  float& operator[](int i) { return m[i]; }
  float operator[](int i) const { return m[i]; }

  // Replaces the matrix with its inverse; false (and no change) when the
  // determinant's magnitude is below 1e-5.
  bool Invert();
};

struct Matrix3 {
  float m[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

  float& operator[](int i) { return m[i]; }
  float operator[](int i) const { return m[i]; }
  float& at(int row, int column) { return m[3 * row + column]; }
  float at(int row, int column) const { return m[3 * row + column]; }

  void Assign(const Matrix3& other) { *this = other; }
  void SetIdentity();
  bool Equals(const Matrix3& other) const;
  bool IsIdentity() const;
  // Column i is elements i, i + 3, i + 6.
  void GetColumn(int i, Vector3* out) const;
  void SetColumn(int i, const Vector3& v);
  void GetTransposed(Matrix3* out) const;
  void SetTranspose(const Matrix3& other);
  void Transpose();
  void SetScaled(const Matrix3& other, float s);
  // this = this * other.
  void PostMultiply(const Matrix3& other);
  // Rows (cos a su, sin a su, 0), (-sin a sv, cos a sv, 0), (u, v, 1); used
  // with Vector2::SetTransformed on texture coordinates.
  void SetTextureTransform2D(float offsetU, float offsetV, float angle, float scaleU, float scaleV);
  // Writes m into the upper-left 3 x 3 block of target in column order so
  // that both denote the same matrix; the other elements are not touched.
  static void AssignTransposed(Matrix4* target, const Matrix3& m);
};

}  // namespace kestrane
