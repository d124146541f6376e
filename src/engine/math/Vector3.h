// Vector3: a point or direction in 3D space, single precision, with the
// engine's equality (squared distance below 1e-10) and normalisation rules.
#pragma once

#include <cmath>

#include "engine/math/Mathf.h"

namespace moon::engine {

// A plain value type that the quaternion code and the other vector types build on. Operators
// return new values, and the compound assignments are written in terms of them, so a change to the
// arithmetic is made in one place.
struct Vector3 {
  // Length cutoff for Normalize: anything this short or shorter becomes the zero vector.
  static constexpr float kEpsilon = 0.00001f;
  // Cutoff that Angle applies to the product of both lengths, far smaller than kEpsilon so that
  // short but usable vectors still yield an angle.
  static constexpr float kEpsilonNormalSqrt = 1e-15f;

  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  constexpr Vector3(float x_, float y_) : x(x_), y(y_), z(0.0f) {}

  static constexpr Vector3 zero() { return {0, 0, 0}; }
  static constexpr Vector3 one() { return {1, 1, 1}; }
  static constexpr Vector3 up() { return {0, 1, 0}; }
  static constexpr Vector3 down() { return {0, -1, 0}; }
  static constexpr Vector3 left() { return {-1, 0, 0}; }
  static constexpr Vector3 right() { return {1, 0, 0}; }
  // Forward is +z, the axis that Quaternion::LookRotation turns onto its target direction.
  static constexpr Vector3 forward() { return {0, 0, 1}; }
  static constexpr Vector3 back() { return {0, 0, -1}; }

  // Component by index 0..2; anything else is an argument error.
  float operator[](int index) const;
  // Shares the 0..2 range check with the const form, and writes go straight to the component.
  float& operator[](int index);

  // Enough for comparing lengths, and cheaper than magnitude() because it takes no root.
  float sqrMagnitude() const { return x * x + y * y + z * z; }
  float magnitude() const { return std::sqrt(sqrMagnitude()); }
  // Unit vector, or zero when the length is at most 1e-5.
  Vector3 normalized() const { return Normalize(*this); }
  // Overload resolution picks the static function here because an argument is passed.
  void Normalize() { *this = Normalize(*this); }
  void Set(float x_, float y_, float z_) { x = x_; y = y_; z = z_; }

  // A caller can detect a failed normalization by testing the result for zero length, as
  // Quaternion::AngleAxis does.
  static Vector3 Normalize(const Vector3& v) {
    float mag = v.magnitude();
    return mag > kEpsilon ? Vector3(v.x / mag, v.y / mag, v.z / mag) : zero();
  }
  static constexpr float Dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
  }
  // Order matters: Cross(right, up) is forward, and swapping the arguments negates the result.
  // Parallel vectors give zero.
  static constexpr Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static constexpr Vector3 Scale(const Vector3& a, const Vector3& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
  }
  static float Distance(const Vector3& a, const Vector3& b) {
    return Vector3(a.x - b.x, a.y - b.y, a.z - b.z).magnitude();
  }
  // Clamps t to 0..1, so the result never passes a or b; the unclamped form extrapolates.
  static Vector3 Lerp(const Vector3& a, const Vector3& b, float t) {
    return LerpUnclamped(a, b, Mathf::Clamp01(t));
  }
  // At t = 0 the result is exactly a, while at t = 1 rounding may leave it slightly off b.
  static constexpr Vector3 LerpUnclamped(const Vector3& a, const Vector3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
  }
  static Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDelta);
  static Vector3 ClampMagnitude(const Vector3& v, float maxLength);
  // Taken per component, which suits growing the lower corner of a bounding box; Max does the same
  // for the upper corner.
  static Vector3 Min(const Vector3& a, const Vector3& b) {
    return {Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y), Mathf::Min(a.z, b.z)};
  }
  static Vector3 Max(const Vector3& a, const Vector3& b) {
    return {Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y), Mathf::Max(a.z, b.z)};
  }
  // Needs a unit normal, as the code does not divide by its length.
  static Vector3 Reflect(const Vector3& direction, const Vector3& normal);
  static Vector3 Project(const Vector3& v, const Vector3& onNormal);
  // The part of v left after removing its component along planeNormal, which need not be unit.
  static Vector3 ProjectOnPlane(const Vector3& v, const Vector3& planeNormal);
  // Unsigned angle in degrees; 0 when either vector is (almost) zero.
  static float Angle(const Vector3& from, const Vector3& to);
  // Angle from `from` to `to`, signed by the rotation's sense about `axis`.
  static float SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis);

  constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vector3& operator+=(const Vector3& o) { return *this = *this + o; }
  Vector3& operator-=(const Vector3& o) { return *this = *this - o; }
  Vector3& operator*=(float s) { return *this = *this * s; }
  Vector3& operator/=(float s) { return *this = *this / s; }
  // Approximate equality, as the engine compares vectors.
  bool operator==(const Vector3& o) const { return (*this - o).sqrMagnitude() < 9.99999944e-11f; }
  bool operator!=(const Vector3& o) const { return !(*this == o); }
};

// Forwards to the member operator so both operand orders give the same result.
constexpr Vector3 operator*(float s, const Vector3& v) { return v * s; }

}  // namespace moon::engine
