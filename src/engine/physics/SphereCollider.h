// SphereCollider: a sphere of `radius` around `center`; under a non-uniform
// scale the largest axis scales the radius.
#pragma once

#include "engine/physics/Collider.h"

namespace moon::engine {

class SphereCollider : public Collider {
  MOON_OBJECT(SphereCollider)

 public:
  SphereCollider() = default;

  const Vector3& center() const { return center_; }
  void SetCenter(const Vector3& c);
  float radius() const { return radius_; }
  void SetRadius(float r);

  std::unique_ptr<btCollisionShape> MakeShape(const Vector3& scale) const override;
  Vector3 shapeCenter() const override { return center_; }

 private:
  Vector3 center_;
  float radius_ = 0.5f;
};

}  // namespace moon::engine
