// Matrix4x4: a 4x4 transform matrix stored column-major (element (row, col)
// at m[col * 4 + row]); points are column vectors, so A * B applies B first.
#pragma once

#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"

namespace moon::engine {

struct Matrix4x4 {
  float m[16] = {};

  constexpr Matrix4x4() = default;

  static constexpr Matrix4x4 zero() { return {}; }
  static constexpr Matrix4x4 identity() {
    Matrix4x4 r;
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
  }
  // Matrix from its four columns.
  static Matrix4x4 FromColumns(const Vector4& c0, const Vector4& c1, const Vector4& c2,
                               const Vector4& c3);

  // Element (row, col); both 0..3, anything else is an argument error.
  float operator()(int row, int col) const;
  float& operator()(int row, int col);

  Vector4 GetColumn(int index) const;
  void SetColumn(int index, const Vector4& column);

  static Matrix4x4 Translate(const Vector3& v);
  static Matrix4x4 Rotate(const Quaternion& q);
  static Matrix4x4 Scale(const Vector3& v);
  // Translation * rotation * scale.
  static Matrix4x4 TRS(const Vector3& position, const Quaternion& rotation, const Vector3& scale);

  float determinant() const;
  // The inverse; the zero matrix when this one is singular.
  Matrix4x4 inverse() const;
  Matrix4x4 transpose() const;
  bool isIdentity() const { return *this == identity(); }

  // Full projective transform of a point (divides by w).
  Vector3 MultiplyPoint(const Vector3& p) const;
  // Affine transform of a point (ignores the projective row).
  Vector3 MultiplyPoint3x4(const Vector3& p) const;
  // Transform of a direction (no translation).
  Vector3 MultiplyVector(const Vector3& v) const;

  Matrix4x4 operator*(const Matrix4x4& o) const;
  Vector4 operator*(const Vector4& v) const;
  bool operator==(const Matrix4x4& o) const;
  bool operator!=(const Matrix4x4& o) const { return !(*this == o); }
};

}  // namespace moon::engine
