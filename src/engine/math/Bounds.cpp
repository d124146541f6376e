/*
 * Answers containment, overlap, ray and nearest-point queries from the min and max corners, which
 * are worked out from centre and extents on each call. Faces belong to the box, so boxes that
 * merely touch intersect.
 */
#include "engine/math/Bounds.h"

#include <cmath>
#include <limits>

namespace moon::engine {

bool Bounds::Contains(const Vector3& p) const {
  Vector3 lo = min(), hi = max();
  return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

bool Bounds::Intersects(const Bounds& o) const {
  Vector3 alo = min(), ahi = max(), blo = o.min(), bhi = o.max();
  return alo.x <= bhi.x && ahi.x >= blo.x && alo.y <= bhi.y && ahi.y >= blo.y && alo.z <= bhi.z &&
         ahi.z >= blo.z;
}

bool Bounds::IntersectRay(const Ray& ray, float& distance) const {
  // Slab test over the three axes.
  Vector3 lo = min(), hi = max();
  // Starting at 0 ignores whatever lies behind the origin.
  float tMin = 0.0f;
  float tMax = std::numeric_limits<float>::infinity();
  for (int axis = 0; axis < 3; ++axis) {
    float o = ray.origin[axis], d = ray.direction[axis];
    // A ray parallel to this slab would divide by almost zero; it can hit only if its origin lies
    // between the two faces.
    if (std::fabs(d) < 1e-12f) {
      if (o < lo[axis] || o > hi[axis]) return false;
      continue;
    }
    float t1 = (lo[axis] - o) / d;
    float t2 = (hi[axis] - o) / d;
    // A negative direction meets the high face first.
    if (t1 > t2) std::swap(t1, t2);
    tMin = std::fmax(tMin, t1);
    tMax = std::fmin(tMax, t2);
    if (tMin > tMax) return false;
  }
  distance = tMin;
  return true;
}

Vector3 Bounds::ClosestPoint(const Vector3& p) const {
  Vector3 lo = min(), hi = max();
  return {Mathf::Clamp(p.x, lo.x, hi.x), Mathf::Clamp(p.y, lo.y, hi.y), Mathf::Clamp(p.z, lo.z, hi.z)};
}

}  // namespace moon::engine
