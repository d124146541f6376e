// Frustum: the six planes of a view-projection matrix, pointing inwards,
// and tests of boxes and spheres against them.
#pragma once

#include "engine/math/Bounds.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"

namespace moon::engine {

struct Frustum {
  // (a, b, c, d): inside when a x + b y + c z + d >= 0.
  Vector4 planes[6];

  static Frustum FromMatrix(const Matrix4x4& viewProjection);
  bool Intersects(const Bounds& box) const;
  bool Intersects(const Vector3& centre, float radius) const;
};

// The axis-aligned box around `local` moved by `m`.
Bounds TransformBounds(const Matrix4x4& m, const Bounds& local);

}  // namespace moon::engine
