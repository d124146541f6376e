/*
 * Holds the range-checked component access and the limited step towards a target, treating w as an
 * ordinary fourth coordinate.
 */
#include "engine/math/Vector4.h"

#include "core/Exception.h"

namespace moon::engine {

float Vector4::operator[](int index) const {
  switch (index) {
    case 0: return x;
    case 1: return y;
    case 2: return z;
    case 3: return w;
    default: throw core::ArgumentOutOfRangeError("Invalid Vector4 index!");
  }
}

float& Vector4::operator[](int index) {
  switch (index) {
    case 0: return x;
    case 1: return y;
    case 2: return z;
    case 3: return w;
    default: throw core::ArgumentOutOfRangeError("Invalid Vector4 index!");
  }
}

Vector4 Vector4::MoveTowards(const Vector4& current, const Vector4& target, float maxDelta) {
  Vector4 delta = target - current;
  float sqrDist = delta.sqrMagnitude();
  // The step cannot overshoot, and equal points never reach the division. A negative maxDelta
  // moves away from target.
  if (sqrDist == 0.0f || (maxDelta >= 0.0f && sqrDist <= maxDelta * maxDelta)) return target;
  return current + delta / std::sqrt(sqrDist) * maxDelta;
}

}  // namespace moon::engine
