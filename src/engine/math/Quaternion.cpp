/*
 * Builds, decodes and blends rotations. Euler, AngleAxis, LookRotation and FromToRotation turn
 * angles or directions into quaternions, while eulerAngles and ToAngleAxis go the other way and
 * normalize first, so a value that has drifted from unit length still decodes. Slerp and Lerp
 * clamp t and hand over to their unclamped forms, which RotateTowards also uses. Axes, directions
 * and quaternions too short to normalize give the identity instead of a division by zero.
 */
#include "engine/math/Quaternion.h"

#include <cmath>

#include "core/Exception.h"

namespace moon::engine {

namespace {

// Rotation matrix (row-major 3x3) of a unit quaternion.
struct Basis {
  float m[3][3];
};

// The 1 - 2 * (...) diagonal holds only for a unit q, so the caller must normalize first. For 90
// degrees about y, q is (0, 0.7071, 0, 0.7071), yy and wy are 0.5, and the first row becomes 0, 0,
// 1.
Basis ToBasis(const Quaternion& q) {
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  return {{{1 - 2 * (yy + zz), 2 * (xy - wz), 2 * (xz + wy)},
           {2 * (xy + wz), 1 - 2 * (xx + zz), 2 * (yz - wx)},
           {2 * (xz - wy), 2 * (yz + wx), 1 - 2 * (xx + yy)}}};
}

// Quaternion of an orthonormal basis given by its columns.
Quaternion FromColumns(const Vector3& c0, const Vector3& c1, const Vector3& c2) {
  // mRC is row R, column C, so each argument fills one column.
  float m00 = c0.x, m10 = c0.y, m20 = c0.z;
  float m01 = c1.x, m11 = c1.y, m21 = c1.z;
  float m02 = c2.x, m12 = c2.y, m22 = c2.z;
  float trace = m00 + m11 + m22;
  Quaternion q;
  // Each branch divides by s, which is four times the component it solves for, so the choice must
  // keep that component large. A positive trace means w * w > 0.25; otherwise the largest diagonal
  // entry picks x, y or z. For the identity the trace is 3, s is 4 and w is 1.
  if (trace > 0.0f) {
    float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return Quaternion::Normalize(q);
}

// fmod keeps the sign of its input, so -90 stays -90 and needs the added turn to become 270.
float WrapDegrees(float deg) {
  float r = std::fmod(deg, 360.0f);
  if (r < 0.0f) r += 360.0f;
  // fmod of a value just below 0 may round up to exactly 360.
  return r >= 360.0f ? 0.0f : r;
}

}  // namespace

float Quaternion::operator[](int index) const {
  switch (index) {
    case 0: return x;
    case 1: return y;
    case 2: return z;
    case 3: return w;
    default: throw core::ArgumentOutOfRangeError("Invalid Quaternion index!");
  }
}

// Writing through the reference does not renormalize the quaternion.
float& Quaternion::operator[](int index) {
  switch (index) {
    case 0: return x;
    case 1: return y;
    case 2: return z;
    case 3: return w;
    default: throw core::ArgumentOutOfRangeError("Invalid Quaternion index!");
  }
}

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
  // A quaternion stores the sine and cosine of half the angle: 90 degrees about y gives hy = 45
  // degrees and qy = (0, 0.7071, 0, 0.7071).
  float hx = xDeg * Mathf::Deg2Rad * 0.5f;
  float hy = yDeg * Mathf::Deg2Rad * 0.5f;
  float hz = zDeg * Mathf::Deg2Rad * 0.5f;
  Quaternion qx(std::sin(hx), 0, 0, std::cos(hx));
  Quaternion qy(0, std::sin(hy), 0, std::cos(hy));
  Quaternion qz(0, 0, std::sin(hz), std::cos(hz));
  // The rightmost factor acts on a vector first. eulerAngles decodes exactly this order, so the
  // two must change together.
  return qy * qx * qz;
}

Vector3 Quaternion::eulerAngles() const {
  // For R = Ry * Rx * Rz: R12 = -sin x, R02/R22 give y, R10/R11 give z.
  Basis b = ToBasis(Normalize(*this));
  // Rounding can push the entry slightly past 1, where asin would return NaN.
  float sx = Mathf::Clamp(-b.m[1][2], -1.0f, 1.0f);
  float ex = std::asin(sx);
  float ey, ez;
  // The entries read for y and z all carry a factor cos x, so near x = 90 or -90 degrees they
  // vanish and atan2 would see only noise.
  if (std::fabs(sx) < 0.9999999f) {
    ey = std::atan2(b.m[0][2], b.m[2][2]);
    ez = std::atan2(b.m[1][0], b.m[1][1]);
  } else {
    // Gimbal lock: z is folded into y.
    ey = std::atan2(-b.m[2][0], b.m[0][0]);
    ez = 0.0f;
  }
  // asin yields -90 to 90, so an x of -30 is reported as 330.
  return {WrapDegrees(ex * Mathf::Rad2Deg), WrapDegrees(ey * Mathf::Rad2Deg),
          WrapDegrees(ez * Mathf::Rad2Deg)};
}

Quaternion Quaternion::AngleAxis(float angleDeg, const Vector3& axis) {
  // The axis may have any length above the normalization cutoff; a shorter one comes back as zero
  // and is caught below.
  Vector3 n = axis.normalized();
  if (n.sqrMagnitude() == 0.0f) return identity();
  float half = angleDeg * Mathf::Deg2Rad * 0.5f;
  float s = std::sin(half);
  return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

void Quaternion::ToAngleAxis(float& angleDeg, Vector3& axis) const {
  Quaternion q = Normalize(*this);
  float cw = Mathf::Clamp(q.w, -1.0f, 1.0f);
  angleDeg = 2.0f * std::acos(cw) * Mathf::Rad2Deg;
  // This is the sine of the half angle, the factor AngleAxis multiplied into the axis.
  float s = std::sqrt(1.0f - cw * cw);
  // With almost no rotation, or almost a full turn, the axis is undefined and dividing by s would
  // magnify rounding noise, so a fixed axis is returned.
  if (s < 0.0001f) {
    axis = Vector3::right();
  } else {
    axis = {q.x / s, q.y / s, q.z / s};
  }
}

Quaternion Quaternion::LookRotation(const Vector3& forward, const Vector3& upwards) {
  Vector3 f = forward.normalized();
  if (f.sqrMagnitude() == 0.0f) return identity();
  Vector3 r = Vector3::Cross(upwards, f);
  if (r.sqrMagnitude() < 1e-12f) {
    // Up is parallel to forward: turn the forward axis onto f directly.
    return FromToRotation(Vector3::forward(), f);
  }
  // The cross product is shorter than 1 unless upwards is perpendicular to f. Once r is unit, u is
  // the cross product of two perpendicular unit vectors and needs no normalizing.
  r = r.normalized();
  Vector3 u = Vector3::Cross(f, r);
  return FromColumns(r, u, f);
}

Quaternion Quaternion::FromToRotation(const Vector3& from, const Vector3& to) {
  Vector3 a = from.normalized();
  Vector3 b = to.normalized();
  if (a.sqrMagnitude() == 0.0f || b.sqrMagnitude() == 0.0f) return identity();
  float d = Vector3::Dot(a, b);
  if (d >= 1.0f - 1e-6f) return identity();
  // This case must come before the general formula, whose four components all approach zero for
  // opposite vectors.
  if (d <= -1.0f + 1e-6f) {
    // Opposite: half a turn about any axis perpendicular to `from`.
    Vector3 axis = Vector3::Cross(Vector3::right(), a);
    // When `from` lies along x, its cross product with right vanishes, so up supplies the
    // perpendicular.
    if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::up(), a);
    return AngleAxis(180.0f, axis);
  }
  Vector3 c = Vector3::Cross(a, b);
  // The cross product and 1 + d are in the ratio of the half angle's sine and cosine, so
  // normalizing finishes the job without trigonometry. From right to up, c is (0, 0, 1) and d is
  // 0, giving (0, 0, 0.7071, 0.7071), or 90 degrees about z.
  return Normalize(Quaternion(c.x, c.y, c.z, 1.0f + d));
}

// Expects unit quaternions. The absolute value makes q and -q zero degrees apart, unlike
// operator==. Angles below roughly 0.16 degrees come back as exactly 0, which RotateTowards tests
// for.
float Quaternion::Angle(const Quaternion& a, const Quaternion& b) {
  float d = Mathf::Min(std::fabs(Dot(a, b)), 1.0f);
  return d > 1.0f - kEpsilon ? 0.0f : std::acos(d) * 2.0f * Mathf::Rad2Deg;
}

// Dividing the conjugate by the squared length inverts non-unit quaternions too.
Quaternion Quaternion::Inverse(const Quaternion& q) {
  float n = Dot(q, q);
  if (n == 0.0f) return identity();
  return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

Quaternion Quaternion::Normalize(const Quaternion& q) {
  float mag = std::sqrt(Dot(q, q));
  if (mag < Mathf::Epsilon) return identity();
  return {q.x / mag, q.y / mag, q.z / mag, q.w / mag};
}

Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& b, float t) {
  return SlerpUnclamped(a, b, Mathf::Clamp01(t));
}

Quaternion Quaternion::SlerpUnclamped(const Quaternion& a, const Quaternion& b, float t) {
  Quaternion end = b;
  float cosine = Dot(a, b);
  if (cosine < 0.0f) {  // take the short way round
    cosine = -cosine;
    end = {-b.x, -b.y, -b.z, -b.w};
  }
  float k0, k1;
  // For nearly equal rotations sin(angle) approaches zero, so plain linear weights replace the
  // division; the final Normalize restores unit length.
  if (cosine > 0.9995f) {
    k0 = 1.0f - t;
    k1 = t;
  } else {
    float angle = std::acos(cosine);
    float s = std::sin(angle);
    k0 = std::sin((1.0f - t) * angle) / s;
    k1 = std::sin(t * angle) / s;
  }
  return Normalize({a.x * k0 + end.x * k1, a.y * k0 + end.y * k1, a.z * k0 + end.z * k1,
                    a.w * k0 + end.w * k1});
}

Quaternion Quaternion::Lerp(const Quaternion& a, const Quaternion& b, float t) {
  return LerpUnclamped(a, b, Mathf::Clamp01(t));
}

Quaternion Quaternion::LerpUnclamped(const Quaternion& a, const Quaternion& b, float t) {
  // Flipping b when the dot product is negative blends along the shorter arc, as in
  // SlerpUnclamped. The weights stay linear, so the turning speed varies with t.
  float sign = Dot(a, b) < 0.0f ? -1.0f : 1.0f;
  float k0 = 1.0f - t, k1 = t * sign;
  return Normalize({a.x * k0 + b.x * k1, a.y * k0 + b.y * k1, a.z * k0 + b.z * k1,
                    a.w * k0 + b.w * k1});
}

Quaternion Quaternion::RotateTowards(const Quaternion& from, const Quaternion& to,
                                     float maxDegreesDelta) {
  float angle = Angle(from, to);
  // Also keeps the division below from having a zero divisor.
  if (angle == 0.0f) return to;
  // With 90 degrees to go and a limit of 30, t is 1/3. The cap stops at the target, while a
  // negative limit gives a negative t and turns away from it.
  return SlerpUnclamped(from, to, Mathf::Min(1.0f, maxDegreesDelta / angle));
}

Vector3 Quaternion::operator*(const Vector3& v) const {
  // v + 2w(q x v) + 2 q x (q x v), with q the vector part.
  Vector3 q(x, y, z);
  // This form assumes a unit quaternion and avoids building a matrix.
  Vector3 t = Vector3::Cross(q, v) * 2.0f;
  return v + t * w + Vector3::Cross(q, t);
}

}  // namespace moon::engine
