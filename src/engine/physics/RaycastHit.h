// RaycastHit: what a ray cast reports about the nearest surface it met.
#pragma once

#include <memory>

#include "engine/math/Vector3.h"

namespace moon::engine {

class Collider;
class Rigidbody;
class Transform;

struct RaycastHit {
  Vector3 point;
  Vector3 normal;
  float distance = 0.0f;
  std::shared_ptr<Collider> collider;
  // The body the collider is attached to, or none for a static collider.
  std::shared_ptr<Rigidbody> rigidbody;
  // The transform of the rigid body when there is one, else the collider's.
  std::shared_ptr<Transform> transform;
};

}  // namespace moon::engine
