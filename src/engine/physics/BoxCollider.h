// BoxCollider: a box of `size` around `center`, in the object's frame.
#pragma once

#include "engine/physics/Collider.h"

namespace moon::engine {

class BoxCollider : public Collider {
  MOON_OBJECT(BoxCollider)

 public:
  BoxCollider() = default;

  const Vector3& center() const { return center_; }
  void SetCenter(const Vector3& c);
  const Vector3& size() const { return size_; }
  void SetSize(const Vector3& s);

  std::unique_ptr<btCollisionShape> MakeShape(const Vector3& scale) const override;
  Vector3 shapeCenter() const override { return center_; }

 private:
  Vector3 center_;
  Vector3 size_ = Vector3::one();
};

}  // namespace moon::engine
