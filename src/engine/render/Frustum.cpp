/*
 * Builds six inward planes from a matrix and tests shapes against them. FromMatrix scales the
 * planes to unit normals, so a plane's value at a point is a distance that the sphere test can
 * compare with a radius. Both tests reject only a shape wholly behind one plane, so one outside
 * near a corner can still pass.
 */
#include "engine/render/Frustum.h"

#include <cmath>

namespace moon::engine {

Frustum Frustum::FromMatrix(const Matrix4x4& m) {
  // Rows of the clip transform: -w <= x, y, z <= w.
  auto row = [&m](int r) { return Vector4(m(r, 0), m(r, 1), m(r, 2), m(r, 3)); };
  Vector4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  Frustum f;
  f.planes[0] = r3 + r0;
  f.planes[1] = r3 - r0;
  f.planes[2] = r3 + r1;
  f.planes[3] = r3 - r1;
  f.planes[4] = r3 + r2;
  f.planes[5] = r3 - r2;
  for (Vector4& p : f.planes) {
    float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    if (len > 0.0f) p = p / len;
  }
  return f;
}

bool Frustum::Intersects(const Bounds& box) const {
  const Vector3& c = box.center;
  const Vector3& e = box.extents;
  for (const Vector4& p : planes) {
    // The farthest the box reaches along the plane's normal: extents (1, 2, 3) against normal (0,
    // 1, 0) give 2.
    float reach = std::fabs(p.x) * e.x + std::fabs(p.y) * e.y + std::fabs(p.z) * e.z;
    if (p.x * c.x + p.y * c.y + p.z * c.z + p.w + reach < 0.0f) return false;
  }
  return true;
}

bool Frustum::Intersects(const Vector3& c, float radius) const {
  for (const Vector4& p : planes)
    if (p.x * c.x + p.y * c.y + p.z * c.z + p.w < -radius) return false;
  return true;
}

Bounds TransformBounds(const Matrix4x4& m, const Bounds& local) {
  const Vector3& e = local.extents;
  Bounds b;
  b.center = m.MultiplyPoint3x4(local.center);
  // Absolute values make each extent the worst case over all eight corners, so rotation or
  // mirroring cannot shrink it below zero.
  b.extents = Vector3(std::fabs(m(0, 0)) * e.x + std::fabs(m(0, 1)) * e.y + std::fabs(m(0, 2)) * e.z,
                      std::fabs(m(1, 0)) * e.x + std::fabs(m(1, 1)) * e.y + std::fabs(m(1, 2)) * e.z,
                      std::fabs(m(2, 0)) * e.x + std::fabs(m(2, 1)) * e.y + std::fabs(m(2, 2)) * e.z);
  return b;
}

}  // namespace moon::engine
