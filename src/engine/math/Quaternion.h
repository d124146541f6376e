// Quaternion: a rotation. Euler angles are in degrees and follow the engine's
// order (z, then x, then y); equality holds when the dot product exceeds
// 1 - 1e-6, as the engine compares (so q and -q, the same rotation, differ).
#pragma once

#include "engine/math/Vector3.h"

namespace moon::engine {

struct Quaternion {
  static constexpr float kEpsilon = 0.000001f;

  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static constexpr Quaternion identity() { return {0, 0, 0, 1}; }

  float operator[](int index) const;
  float& operator[](int index);
  void Set(float x_, float y_, float z_, float w_) { x = x_; y = y_; z = z_; w = w_; }

  // Rotation of z degrees about z, then x about x, then y about y.
  static Quaternion Euler(float xDeg, float yDeg, float zDeg);
  static Quaternion Euler(const Vector3& degrees) { return Euler(degrees.x, degrees.y, degrees.z); }
  // The Euler angles of this rotation, each in [0, 360).
  Vector3 eulerAngles() const;
  void SetEulerAngles(const Vector3& degrees) { *this = Euler(degrees); }

  static Quaternion AngleAxis(float angleDeg, const Vector3& axis);
  void ToAngleAxis(float& angleDeg, Vector3& axis) const;
  // Rotation whose forward (z) axis points along `forward`, with its up axis
  // as close to `upwards` as the forward direction allows. A zero forward gives
  // the identity.
  static Quaternion LookRotation(const Vector3& forward, const Vector3& upwards = Vector3::up());
  static Quaternion FromToRotation(const Vector3& from, const Vector3& to);

  static constexpr float Dot(const Quaternion& a, const Quaternion& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  }
  // Angle in degrees between two rotations.
  static float Angle(const Quaternion& a, const Quaternion& b);
  static Quaternion Inverse(const Quaternion& q);
  static Quaternion Normalize(const Quaternion& q);
  Quaternion normalized() const { return Normalize(*this); }
  void Normalize() { *this = Normalize(*this); }
  static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
  static Quaternion SlerpUnclamped(const Quaternion& a, const Quaternion& b, float t);
  static Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t);
  static Quaternion LerpUnclamped(const Quaternion& a, const Quaternion& b, float t);
  static Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegreesDelta);

  constexpr Quaternion operator*(const Quaternion& r) const {
    return {w * r.x + x * r.w + y * r.z - z * r.y,
            w * r.y + y * r.w + z * r.x - x * r.z,
            w * r.z + z * r.w + x * r.y - y * r.x,
            w * r.w - x * r.x - y * r.y - z * r.z};
  }
  // Rotates a vector.
  Vector3 operator*(const Vector3& v) const;
  Quaternion& operator*=(const Quaternion& r) { return *this = *this * r; }
  bool operator==(const Quaternion& o) const { return Dot(*this, o) > 1.0f - kEpsilon; }
  bool operator!=(const Quaternion& o) const { return !(*this == o); }
};

}  // namespace moon::engine
