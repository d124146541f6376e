/*
 * Holds the checked component access and the operations that need a square root or an arc cosine.
 * They compare squared lengths first, so the root is taken only when a vector must be rescaled or
 * an angle measured.
 */
#include "engine/math/Vector2.h"

#include "core/Exception.h"

namespace moon::engine {

float Vector2::operator[](int index) const {
  switch (index) {
    case 0: return x;
    case 1: return y;
    default: throw core::ArgumentOutOfRangeError("Invalid Vector2 index!");
  }
}

float& Vector2::operator[](int index) {
  switch (index) {
    case 0: return x;
    case 1: return y;
    default: throw core::ArgumentOutOfRangeError("Invalid Vector2 index!");
  }
}

Vector2 Vector2::MoveTowards(const Vector2& current, const Vector2& target, float maxDelta) {
  Vector2 delta = target - current;
  float sqrDist = delta.sqrMagnitude();
  // Returning target itself avoids overshoot and a zero divisor. A negative maxDelta skips the
  // distance test and moves away from target.
  if (sqrDist == 0.0f || (maxDelta >= 0.0f && sqrDist <= maxDelta * maxDelta)) return target;
  return current + delta / std::sqrt(sqrDist) * maxDelta;
}

Vector2 Vector2::ClampMagnitude(const Vector2& v, float maxLength) {
  float sqrMag = v.sqrMagnitude();
  if (sqrMag <= maxLength * maxLength) return v;
  return v / std::sqrt(sqrMag) * maxLength;
}

float Vector2::Angle(const Vector2& from, const Vector2& to) {
  float denominator = std::sqrt(from.sqrMagnitude() * to.sqrMagnitude());
  if (denominator < 1e-15f) return 0.0f;
  // Rounding could otherwise take the cosine outside the domain of acos.
  float cosine = Mathf::Clamp(Dot(from, to) / denominator, -1.0f, 1.0f);
  return std::acos(cosine) * Mathf::Rad2Deg;
}

float Vector2::SignedAngle(const Vector2& from, const Vector2& to) {
  float angle = Angle(from, to);
  // The 2D cross product gives the sign: right to up is +90, up to right is -90.
  return from.x * to.y - from.y * to.x < 0.0f ? -angle : angle;
}

}  // namespace moon::engine
