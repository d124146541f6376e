/*
 * Holds the longer vector operations: checked indexing, limited movement, projection and angles.
 * ProjectOnPlane is built on Project and SignedAngle on Angle, so they inherit the handling of
 * very short vectors.
 */
#include "engine/math/Vector3.h"

#include "core/Exception.h"

namespace moon::engine {

float Vector3::operator[](int index) const {
  switch (index) {
    case 0: return x;
    case 1: return y;
    case 2: return z;
    default: throw core::ArgumentOutOfRangeError("Invalid Vector3 index!");
  }
}

float& Vector3::operator[](int index) {
  switch (index) {
    case 0: return x;
    case 1: return y;
    case 2: return z;
    default: throw core::ArgumentOutOfRangeError("Invalid Vector3 index!");
  }
}

Vector3 Vector3::MoveTowards(const Vector3& current, const Vector3& target, float maxDelta) {
  Vector3 delta = target - current;
  float sqrDist = delta.sqrMagnitude();
  // Within reach, target is returned exactly, so repeated steps do arrive. From the origin to (3,
  // 4, 0) with maxDelta 2, the distance is 5 and the step is (1.2, 1.6, 0).
  if (sqrDist == 0.0f || (maxDelta >= 0.0f && sqrDist <= maxDelta * maxDelta)) return target;
  return current + delta / std::sqrt(sqrDist) * maxDelta;
}

Vector3 Vector3::ClampMagnitude(const Vector3& v, float maxLength) {
  float sqrMag = v.sqrMagnitude();
  // Comparing squares spares the root for vectors already short enough.
  if (sqrMag <= maxLength * maxLength) return v;
  return v / std::sqrt(sqrMag) * maxLength;
}

Vector3 Vector3::Reflect(const Vector3& direction, const Vector3& normal) {
  return direction - normal * (2.0f * Dot(normal, direction));
}

Vector3 Vector3::Project(const Vector3& v, const Vector3& onNormal) {
  float sqrMag = Dot(onNormal, onNormal);
  // Dividing by the squared length lets onNormal have any length, but a nearly zero one has no
  // direction to project on.
  if (sqrMag < Mathf::Epsilon) return zero();
  return onNormal * (Dot(v, onNormal) / sqrMag);
}

Vector3 Vector3::ProjectOnPlane(const Vector3& v, const Vector3& planeNormal) {
  // With a nearly zero normal, Project returns zero and v comes back unchanged.
  return v - Project(v, planeNormal);
}

float Vector3::Angle(const Vector3& from, const Vector3& to) {
  float denominator = std::sqrt(from.sqrMagnitude() * to.sqrMagnitude());
  if (denominator < kEpsilonNormalSqrt) return 0.0f;
  // Rounding can carry the ratio past 1, where acos gives NaN.
  float cosine = Mathf::Clamp(Dot(from, to) / denominator, -1.0f, 1.0f);
  return std::acos(cosine) * Mathf::Rad2Deg;
}

float Vector3::SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis) {
  float angle = Angle(from, to);
  // Only the sign of the dot product matters, so axis need not be unit; an axis perpendicular to
  // the cross product leaves the angle positive.
  return Dot(axis, Cross(from, to)) < 0.0f ? -angle : angle;
}

}  // namespace moon::engine
