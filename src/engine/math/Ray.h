// Ray: an origin and a direction; the direction is normalised on construction.
#pragma once

#include "engine/math/Vector3.h"

namespace moon::engine {

struct Ray {
  Vector3 origin;
  Vector3 direction = Vector3::forward();

  Ray() = default;
  Ray(const Vector3& origin_, const Vector3& direction_)
      : origin(origin_), direction(direction_.normalized()) {}

  // The point `distance` units along the ray.
  Vector3 GetPoint(float distance) const { return origin + direction * distance; }

  bool operator==(const Ray& o) const { return origin == o.origin && direction == o.direction; }
  bool operator!=(const Ray& o) const { return !(*this == o); }
};

}  // namespace moon::engine
