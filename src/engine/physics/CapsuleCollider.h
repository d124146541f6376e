// CapsuleCollider: a capsule of `radius` and total `height` along one axis
// of the object (direction 0 = x, 1 = y, 2 = z) around `center`. A height
// below twice the radius gives a sphere.
#pragma once

#include "engine/physics/Collider.h"

namespace moon::engine {

class CapsuleCollider : public Collider {
  MOON_OBJECT(CapsuleCollider)

 public:
  CapsuleCollider() = default;

  const Vector3& center() const { return center_; }
  void SetCenter(const Vector3& c);
  float radius() const { return radius_; }
  void SetRadius(float r);
  float height() const { return height_; }
  void SetHeight(float h);
  int direction() const { return direction_; }
  // 0..2; anything else is an ArgumentOutOfRangeError.
  void SetDirection(int axis);

  std::unique_ptr<btCollisionShape> MakeShape(const Vector3& scale) const override;
  Vector3 shapeCenter() const override { return center_; }

 private:
  Vector3 center_;
  float radius_ = 0.5f;
  float height_ = 2.0f;
  int direction_ = 1;
};

}  // namespace moon::engine
