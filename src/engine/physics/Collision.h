// Collision: what a collision message tells one of the two objects about
// the other one.
#pragma once

#include <memory>
#include <vector>

#include "engine/math/Vector3.h"

namespace moon::engine {

class Collider;
class GameObject;
class Rigidbody;
class Transform;

struct ContactPoint {
  Vector3 point;
  // From the other collider towards this one.
  Vector3 normal;
  std::shared_ptr<Collider> thisCollider;
  std::shared_ptr<Collider> otherCollider;
  float separation = 0.0f;
};

class Collision {
 public:
  // The other object's collider and body (none for a static collider).
  std::shared_ptr<Collider> collider;
  std::shared_ptr<Rigidbody> rigidbody;
  std::shared_ptr<Transform> transform;
  std::shared_ptr<GameObject> gameObject;
  // The other's velocity relative to this one's; empty on exit.
  Vector3 relativeVelocity;
  // Empty on exit.
  std::vector<ContactPoint> contacts;
};

}  // namespace moon::engine
