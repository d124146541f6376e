// Collider: the shape an object has for the physics. A collider on an
// object under a Rigidbody moves with that body; any other collider is
// static (it follows its transform but nothing pushes it). A trigger
// reports overlaps and stops nothing.
#pragma once

#include <memory>

#include "engine/math/Bounds.h"
#include "engine/math/Vector3.h"
#include "engine/scene/Component.h"

class btCollisionShape;

namespace moon::engine {

class Rigidbody;

class Collider : public Component {
  MOON_OBJECT(Collider)

 public:
  ~Collider() override;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool isTrigger() const { return isTrigger_; }
  void SetIsTrigger(bool value);
  // The body this collider moves with: the nearest Rigidbody on its object
  // or an ancestor; none for a static collider.
  std::shared_ptr<Rigidbody> attachedRigidbody() const;
  // The world-space box around the collider; empty at the transform's
  // position when the collider is not in the simulation.
  Bounds bounds() const;

  // The shape in the collider's local frame, scaled by `scale` (the
  // object's lossy scale); none when there is nothing to collide with.
  virtual std::unique_ptr<btCollisionShape> MakeShape(const Vector3& scale) const = 0;
  // Where the shape's origin sits in the object's local frame (unscaled).
  virtual Vector3 shapeCenter() const { return Vector3::zero(); }

 protected:
  Collider();
  // The shape must be made again (a size changed).
  void ShapeChanged();

 private:
  friend class PhysicsWorld;

  bool enabled_ = true;
  bool isTrigger_ = false;
};

}  // namespace moon::engine
