// Vector2: a 2D point or direction (screen positions, texture coordinates),
// single precision, with the engine's approximate equality.
#pragma once

#include <cmath>

#include "engine/math/Mathf.h"
#include "engine/math/Vector3.h"

namespace moon::engine {

// A plain value type: operators return new vectors, and only Set, Normalize, the indexer and the
// compound assignments change one in place. Methods that take a root, index or clamp are not
// constexpr.
struct Vector2 {
  // Length at or below which normalized() gives up and returns zero.
  static constexpr float kEpsilon = 0.00001f;

  float x = 0.0f;
  float y = 0.0f;

  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
  // Dropping z, as the engine's implicit conversion does.
  constexpr explicit Vector2(const Vector3& v) : x(v.x), y(v.y) {}
  // Implicit, unlike the constructor above, because no component is lost: a Vector2 can be passed
  // wherever a Vector3 is expected, with z = 0.
  constexpr operator Vector3() const { return {x, y, 0.0f}; }

  static constexpr Vector2 zero() { return {0, 0}; }
  static constexpr Vector2 one() { return {1, 1}; }
  static constexpr Vector2 up() { return {0, 1}; }
  static constexpr Vector2 down() { return {0, -1}; }
  static constexpr Vector2 left() { return {-1, 0}; }
  static constexpr Vector2 right() { return {1, 0}; }

  float operator[](int index) const;
  float& operator[](int index);

  float sqrMagnitude() const { return x * x + y * y; }
  float magnitude() const { return std::sqrt(sqrMagnitude()); }
  // Callers must allow for a zero result, since the direction of a tiny vector is mostly rounding
  // error.
  Vector2 normalized() const {
    float mag = magnitude();
    return mag > kEpsilon ? Vector2(x / mag, y / mag) : zero();
  }
  void Normalize() { *this = normalized(); }
  void Set(float x_, float y_) { x = x_; y = y_; }

  static constexpr float Dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
  static constexpr Vector2 Scale(const Vector2& a, const Vector2& b) { return {a.x * b.x, a.y * b.y}; }
  static float Distance(const Vector2& a, const Vector2& b) {
    return Vector2(a.x - b.x, a.y - b.y).magnitude();
  }
  // Clamping t keeps the result on the segment between a and b.
  static Vector2 Lerp(const Vector2& a, const Vector2& b, float t) {
    return LerpUnclamped(a, b, Mathf::Clamp01(t));
  }
  // A t outside 0..1 extrapolates: from (0, 0) to (2, 4), t = 1.5 gives (3, 6).
  static constexpr Vector2 LerpUnclamped(const Vector2& a, const Vector2& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
  }
  static Vector2 MoveTowards(const Vector2& current, const Vector2& target, float maxDelta);
  static Vector2 ClampMagnitude(const Vector2& v, float maxLength);
  // Works per component, so the result may equal neither input: (1, 5) and (3, 2) give (1, 2).
  static Vector2 Min(const Vector2& a, const Vector2& b) {
    return {Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y)};
  }
  static Vector2 Max(const Vector2& a, const Vector2& b) {
    return {Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y)};
  }
  // The normal must have unit length for a true mirror image. Direction (1, -1) against normal (0,
  // 1) has dot product -1 and becomes (1, 1).
  static Vector2 Reflect(const Vector2& direction, const Vector2& normal) {
    return direction - normal * (2.0f * Dot(normal, direction));
  }
  // Unsigned angle in degrees; 0 when either vector is (almost) zero.
  static float Angle(const Vector2& from, const Vector2& to);
  // Positive when the turn from `from` to `to` goes from the x axis towards the y axis.
  static float SignedAngle(const Vector2& from, const Vector2& to);

  constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator-() const { return {-x, -y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  // Multiplies component by component like Scale; use Dot for the scalar product.
  constexpr Vector2 operator*(const Vector2& o) const { return {x * o.x, y * o.y}; }
  constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
  constexpr Vector2 operator/(const Vector2& o) const { return {x / o.x, y / o.y}; }
  Vector2& operator+=(const Vector2& o) { return *this = *this + o; }
  Vector2& operator-=(const Vector2& o) { return *this = *this - o; }
  Vector2& operator*=(float s) { return *this = *this * s; }
  Vector2& operator/=(float s) { return *this = *this / s; }
  // Compares the squared distance with about 1e-10, so vectors less than about 1e-5 apart are
  // equal. This is not transitive: a can equal b and b equal c while a differs from c, which makes
  // it unsuitable for hashing or as a strict key.
  bool operator==(const Vector2& o) const { return (*this - o).sqrMagnitude() < 9.99999944e-11f; }
  bool operator!=(const Vector2& o) const { return !(*this == o); }
};

// Lets the scalar stand on the left as well.
constexpr Vector2 operator*(float s, const Vector2& v) { return v * s; }

}  // namespace moon::engine
