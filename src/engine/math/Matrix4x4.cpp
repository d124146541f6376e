/*
 * Builds, combines, inverts and applies 4x4 transforms. Storage is column by column, with element
 * (row, col) at m[col * 4 + row], so translation sits in m[12] to m[14]. Vectors are treated as
 * columns, which makes the right-hand factor of a product act first. The indexed accessors check
 * their arguments, while the arithmetic works on m directly and depends on that layout.
 */
#include "engine/math/Matrix4x4.h"

#include "core/Exception.h"

namespace moon::engine {

namespace {

void CheckIndex(int index) {
  // Without the check a bad row would silently reach another column: (4, 0) computes offset 4,
  // which is element (0, 1).
  if (index < 0 || index > 3) throw core::ArgumentOutOfRangeError("Invalid matrix index!");
}

}  // namespace

Matrix4x4 Matrix4x4::FromColumns(const Vector4& c0, const Vector4& c1, const Vector4& c2,
                                 const Vector4& c3) {
  Matrix4x4 r;
  r.SetColumn(0, c0);
  r.SetColumn(1, c1);
  r.SetColumn(2, c2);
  r.SetColumn(3, c3);
  return r;
}

float Matrix4x4::operator()(int row, int col) const {
  CheckIndex(row);
  CheckIndex(col);
  return m[col * 4 + row];
}

float& Matrix4x4::operator()(int row, int col) {
  CheckIndex(row);
  CheckIndex(col);
  return m[col * 4 + row];
}

Vector4 Matrix4x4::GetColumn(int index) const {
  CheckIndex(index);
  // A column is four consecutive floats; column 3 starts at m[12].
  const float* c = m + index * 4;
  return {c[0], c[1], c[2], c[3]};
}

void Matrix4x4::SetColumn(int index, const Vector4& column) {
  CheckIndex(index);
  float* c = m + index * 4;
  c[0] = column.x;
  c[1] = column.y;
  c[2] = column.z;
  c[3] = column.w;
}

Matrix4x4 Matrix4x4::Translate(const Vector3& v) {
  Matrix4x4 r = identity();
  r.m[12] = v.x;
  r.m[13] = v.y;
  r.m[14] = v.z;
  return r;
}

Matrix4x4 Matrix4x4::Rotate(const Quaternion& q) {
  return TRS(Vector3::zero(), q, Vector3::one());
}

Matrix4x4 Matrix4x4::Scale(const Vector3& v) {
  // Only the diagonal is written, so the other entries must come zeroed from the default
  // constructor.
  Matrix4x4 r;
  r.m[0] = v.x;
  r.m[5] = v.y;
  r.m[10] = v.z;
  r.m[15] = 1.0f;
  return r;
}

// The result scales first, then rotates, then translates. The rotation terms assume a unit
// quaternion, as q isn't normalised here. For 90 degrees about z, q.z and q.w are about 0.7071, so
// zz and wz are 0.5; the first column becomes (0, 1, 0) times s.x, meaning x turns into y.
Matrix4x4 Matrix4x4::TRS(const Vector3& p, const Quaternion& q, const Vector3& s) {
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  Matrix4x4 r;
  // Columns are the rotated axes scaled by the local scale.
  r.m[0] = (1 - 2 * (yy + zz)) * s.x;
  r.m[1] = (2 * (xy + wz)) * s.x;
  r.m[2] = (2 * (xz - wy)) * s.x;
  r.m[4] = (2 * (xy - wz)) * s.y;
  r.m[5] = (1 - 2 * (xx + zz)) * s.y;
  r.m[6] = (2 * (yz + wx)) * s.y;
  r.m[8] = (2 * (xz + wy)) * s.z;
  r.m[9] = (2 * (yz - wx)) * s.z;
  r.m[10] = (1 - 2 * (xx + yy)) * s.z;
  r.m[12] = p.x;
  r.m[13] = p.y;
  r.m[14] = p.z;
  r.m[15] = 1.0f;
  return r;
}

namespace {

// 2x2 minors of the first two and the last two rows, shared by the
// determinant and the inverse (Laplace expansion). `a(i, j)` reads the
// storage as rows; inverse and determinant do not care whether that is the
// matrix or its transpose, since both operations commute with transposition.
struct Minors {
  // Each s[i] is paired with c[5 - i], which covers the two columns s[i] leaves out: s[0] uses
  // columns 0 and 1, c[5] uses 2 and 3.
  float s[6];
  float c[6];
  float det;
};

Minors ComputeMinors(const float* p) {
  auto a = [p](int i, int j) { return p[i * 4 + j]; };
  Minors n;
  n.s[0] = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
  n.s[1] = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
  n.s[2] = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
  n.s[3] = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
  n.s[4] = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
  n.s[5] = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
  n.c[5] = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
  n.c[4] = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
  n.c[3] = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
  n.c[2] = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
  n.c[1] = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
  n.c[0] = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
  // The signs follow the Laplace expansion and must stay matched to the pairs. For Scale((2, 3,
  // 4)) only s[0] = 6 and c[5] = 4 are non-zero, giving 24.
  n.det = n.s[0] * n.c[5] - n.s[1] * n.c[4] + n.s[2] * n.c[3] + n.s[3] * n.c[2] -
          n.s[4] * n.c[1] + n.s[5] * n.c[0];
  return n;
}

}  // namespace

float Matrix4x4::determinant() const { return ComputeMinors(m).det; }

Matrix4x4 Matrix4x4::inverse() const {
  Minors n = ComputeMinors(m);
  // Only an exact zero counts as singular, for instance a scale with a zero component; the caller
  // then gets the zero matrix instead of a division by zero.
  if (n.det == 0.0f) return zero();
  float inv = 1.0f / n.det;
  auto a = [this](int i, int j) { return m[i * 4 + j]; };
  const float* s = n.s;
  const float* c = n.c;
  Matrix4x4 r;
  auto b = [&r](int i, int j) -> float& { return r.m[i * 4 + j]; };
  // Each entry is a cofactor divided by the determinant. Result columns 0 and 1 combine rows 1 and
  // 0 with the c minors; columns 2 and 3 combine rows 3 and 2 with the s minors. For Scale((2, 3,
  // 4)) this first entry is 3 * 4 / 24 = 0.5.
  b(0, 0) = (a(1, 1) * c[5] - a(1, 2) * c[4] + a(1, 3) * c[3]) * inv;
  b(0, 1) = (-a(0, 1) * c[5] + a(0, 2) * c[4] - a(0, 3) * c[3]) * inv;
  b(0, 2) = (a(3, 1) * s[5] - a(3, 2) * s[4] + a(3, 3) * s[3]) * inv;
  b(0, 3) = (-a(2, 1) * s[5] + a(2, 2) * s[4] - a(2, 3) * s[3]) * inv;
  b(1, 0) = (-a(1, 0) * c[5] + a(1, 2) * c[2] - a(1, 3) * c[1]) * inv;
  b(1, 1) = (a(0, 0) * c[5] - a(0, 2) * c[2] + a(0, 3) * c[1]) * inv;
  b(1, 2) = (-a(3, 0) * s[5] + a(3, 2) * s[2] - a(3, 3) * s[1]) * inv;
  b(1, 3) = (a(2, 0) * s[5] - a(2, 2) * s[2] + a(2, 3) * s[1]) * inv;
  b(2, 0) = (a(1, 0) * c[4] - a(1, 1) * c[2] + a(1, 3) * c[0]) * inv;
  b(2, 1) = (-a(0, 0) * c[4] + a(0, 1) * c[2] - a(0, 3) * c[0]) * inv;
  b(2, 2) = (a(3, 0) * s[4] - a(3, 1) * s[2] + a(3, 3) * s[0]) * inv;
  b(2, 3) = (-a(2, 0) * s[4] + a(2, 1) * s[2] - a(2, 3) * s[0]) * inv;
  b(3, 0) = (-a(1, 0) * c[3] + a(1, 1) * c[1] - a(1, 2) * c[0]) * inv;
  b(3, 1) = (a(0, 0) * c[3] - a(0, 1) * c[1] + a(0, 2) * c[0]) * inv;
  b(3, 2) = (-a(3, 0) * s[3] + a(3, 1) * s[1] - a(3, 2) * s[0]) * inv;
  b(3, 3) = (a(2, 0) * s[3] - a(2, 1) * s[1] + a(2, 2) * s[0]) * inv;
  return r;
}

Matrix4x4 Matrix4x4::transpose() const {
  Matrix4x4 r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) r.m[row * 4 + col] = m[col * 4 + row];
  return r;
}

// Takes the point with w = 1 and divides by the resulting w, which projection matrices need. A
// resulting w of 0 yields infinities or NaN.
Vector3 Matrix4x4::MultiplyPoint(const Vector3& p) const {
  float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
  float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
  float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
  float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
  float inv = 1.0f / w;
  return {x * inv, y * inv, z * inv};
}

// Skips the bottom row and the divide, so it matches MultiplyPoint only when that row is (0, 0, 0,
// 1), as TRS produces.
Vector3 Matrix4x4::MultiplyPoint3x4(const Vector3& p) const {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
          m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// Leaves out the translation column, as suits directions; scale still applies, so the length can
// change.
Vector3 Matrix4x4::MultiplyVector(const Vector3& v) const {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z,
          m[1] * v.x + m[5] * v.y + m[9] * v.z,
          m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
  Matrix4x4 r;
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0.0f;
      // Row of this matrix times column of o, so o acts first: Translate((1, 0, 0)) * Scale((2, 2,
      // 2)) sends (1, 0, 0) to (3, 0, 0).
      for (int k = 0; k < 4; ++k) sum += m[k * 4 + row] * o.m[col * 4 + k];
      r.m[col * 4 + row] = sum;
    }
  }
  return r;
}

// Here the caller picks w: 1 includes the translation and 0 drops it. No divide follows.
Vector4 Matrix4x4::operator*(const Vector4& v) const {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
          m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
          m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
          m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}

// Compares column by column with Vector4's own inequality, so that operator decides how close
// counts as equal.
bool Matrix4x4::operator==(const Matrix4x4& o) const {
  for (int i = 0; i < 4; ++i)
    if (GetColumn(i) != o.GetColumn(i)) return false;
  return true;
}

}  // namespace moon::engine
