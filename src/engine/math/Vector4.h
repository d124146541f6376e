// Vector4: four floats (homogeneous points, shader parameters, tangents),
// with the engine's approximate equality.
#pragma once

#include <cmath>

#include "engine/math/Mathf.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

namespace moon::engine {

// A plain value type whose w takes part in lengths, dot products and comparisons just as x, y and
// z do; nothing here divides by w.
struct Vector4 {
  static constexpr float kEpsilon = 0.00001f;

  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;

  constexpr Vector4() = default;
  constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  constexpr Vector4(float x_, float y_, float z_) : x(x_), y(y_), z(z_), w(0.0f) {}
  // Implicit, with w = 0, so a converted vector behaves as a direction and a matrix's translation
  // column does not affect it. To transform a point, w must be set to 1 explicitly.
  constexpr Vector4(const Vector3& v) : x(v.x), y(v.y), z(v.z), w(0.0f) {}
  constexpr Vector4(const Vector2& v) : x(v.x), y(v.y), z(0.0f), w(0.0f) {}
  // Explicit because w is dropped without a perspective divide: (2, 4, 6, 2) becomes (2, 4, 6),
  // not (1, 2, 3).
  constexpr explicit operator Vector3() const { return {x, y, z}; }
  constexpr explicit operator Vector2() const { return {x, y}; }

  static constexpr Vector4 zero() { return {0, 0, 0, 0}; }
  static constexpr Vector4 one() { return {1, 1, 1, 1}; }

  float operator[](int index) const;
  // Accepts 0..3 and throws for anything else, as the const form does.
  float& operator[](int index);

  float sqrMagnitude() const { return Dot(*this, *this); }
  float magnitude() const { return std::sqrt(sqrMagnitude()); }
  // Divides by the four-component length, so a non-zero w shrinks the xyz part: (3, 0, 0, 4)
  // becomes (0.6, 0, 0, 0.8).
  Vector4 normalized() const {
    float mag = magnitude();
    return mag > kEpsilon ? *this / mag : zero();
  }
  void Normalize() { *this = normalized(); }
  void Set(float x_, float y_, float z_, float w_) { x = x_; y = y_; z = z_; w = w_; }

  static constexpr float Dot(const Vector4& a, const Vector4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  }
  static constexpr Vector4 Scale(const Vector4& a, const Vector4& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
  }
  static float Distance(const Vector4& a, const Vector4& b) { return (a - b).magnitude(); }
  // Keeps t within 0..1 before blending.
  static Vector4 Lerp(const Vector4& a, const Vector4& b, float t) {
    return LerpUnclamped(a, b, Mathf::Clamp01(t));
  }
  // w is blended like the rest, so mixing a point (w = 1) and a direction (w = 0) gives a
  // fractional w.
  static constexpr Vector4 LerpUnclamped(const Vector4& a, const Vector4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
            a.w + (b.w - a.w) * t};
  }
  static Vector4 MoveTowards(const Vector4& current, const Vector4& target, float maxDelta);
  // Dividing by b's squared length means b need not be unit. For a = (2, 2, 0, 0) and b = (4, 0,
  // 0, 0) the factor is 8 / 16 and the result is (2, 0, 0, 0).
  static Vector4 Project(const Vector4& a, const Vector4& b) { return b * (Dot(a, b) / Dot(b, b)); }
  // Each component is chosen separately, so the result can mix both inputs.
  static Vector4 Min(const Vector4& a, const Vector4& b) {
    return {Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y), Mathf::Min(a.z, b.z), Mathf::Min(a.w, b.w)};
  }
  static Vector4 Max(const Vector4& a, const Vector4& b) {
    return {Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y), Mathf::Max(a.z, b.z), Mathf::Max(a.w, b.w)};
  }

  constexpr Vector4 operator+(const Vector4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
  constexpr Vector4 operator-(const Vector4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
  constexpr Vector4 operator-() const { return {-x, -y, -z, -w}; }
  constexpr Vector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
  constexpr Vector4 operator/(float s) const { return {x / s, y / s, z / s, w / s}; }
  Vector4& operator+=(const Vector4& o) { return *this = *this + o; }
  Vector4& operator-=(const Vector4& o) { return *this = *this - o; }
  Vector4& operator*=(float s) { return *this = *this * s; }
  Vector4& operator/=(float s) { return *this = *this / s; }
  // Equal when the four-dimensional distance is below about 1e-5, so a difference in w alone is
  // enough to make two vectors unequal.
  bool operator==(const Vector4& o) const { return (*this - o).sqrMagnitude() < 9.99999944e-11f; }
  bool operator!=(const Vector4& o) const { return !(*this == o); }
};

// Mirrors the member operator for a scalar on the left.
constexpr Vector4 operator*(float s, const Vector4& v) { return v * s; }

}  // namespace moon::engine
