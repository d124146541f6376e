// Bounds: an axis-aligned box given by its centre and extents (half its size).
#pragma once

#include "engine/math/Ray.h"
#include "engine/math/Vector3.h"

namespace moon::engine {

struct Bounds {
  Vector3 center;
  Vector3 extents;

  Bounds() = default;
  // From the centre and the full size.
  Bounds(const Vector3& center_, const Vector3& size) : center(center_), extents(size * 0.5f) {}

  Vector3 size() const { return extents * 2.0f; }
  Vector3 min() const { return center - extents; }
  Vector3 max() const { return center + extents; }
  void SetMinMax(const Vector3& lo, const Vector3& hi) {
    extents = (hi - lo) * 0.5f;
    center = lo + extents;
  }

  // Grows the box to include the point or the other box.
  void Encapsulate(const Vector3& point) {
    SetMinMax(Vector3::Min(min(), point), Vector3::Max(max(), point));
  }
  void Encapsulate(const Bounds& other) {
    Encapsulate(other.center - other.extents);
    Encapsulate(other.center + other.extents);
  }
  // Grows the size by `amount` on each axis.
  void Expand(float amount) { extents += Vector3(amount, amount, amount) * 0.5f; }
  void Expand(const Vector3& amount) { extents += amount * 0.5f; }

  bool Contains(const Vector3& point) const;
  bool Intersects(const Bounds& other) const;
  // Distance along the ray to the box; false when the ray misses it. A ray
  // starting inside reports distance 0.
  bool IntersectRay(const Ray& ray, float& distance) const;
  bool IntersectRay(const Ray& ray) const {
    float d;
    return IntersectRay(ray, d);
  }
  Vector3 ClosestPoint(const Vector3& point) const;
  float SqrDistance(const Vector3& point) const { return (ClosestPoint(point) - point).sqrMagnitude(); }

  bool operator==(const Bounds& o) const { return center == o.center && extents == o.extents; }
  bool operator!=(const Bounds& o) const { return !(*this == o); }
};

}  // namespace moon::engine
