// CharacterController: an upright capsule moved by Move, not by forces. A
// move slides along what it runs into, climbs steps up to stepOffset, treats
// slopes steeper than slopeLimit as walls, and keeps skinWidth between the
// capsule and what it touches. It pushes nothing by itself; the behaviours
// of its object hear OnControllerColliderHit for each collider met.
#pragma once

#include <memory>

#include "engine/physics/Collider.h"

namespace moon::engine {

// Where the last move touched something (bits).
enum class CollisionFlags { None = 0, Sides = 1, Above = 2, Below = 4 };
inline CollisionFlags operator|(CollisionFlags a, CollisionFlags b) {
  return static_cast<CollisionFlags>(static_cast<int>(a) | static_cast<int>(b));
}
inline bool HasFlag(CollisionFlags set, CollisionFlags flag) {
  return (static_cast<int>(set) & static_cast<int>(flag)) != 0;
}

class CharacterController;
class GameObject;
class Transform;

class ControllerColliderHit {
 public:
  std::shared_ptr<CharacterController> controller;
  std::shared_ptr<Collider> collider;
  std::shared_ptr<Rigidbody> rigidbody;
  std::shared_ptr<GameObject> gameObject;
  std::shared_ptr<Transform> transform;
  Vector3 point;
  Vector3 normal;
  Vector3 moveDirection;
  float moveLength = 0.0f;
};

class CharacterController final : public Collider {
  MOON_OBJECT(CharacterController)

 public:
  CharacterController() = default;

  // Moves by `motion` (world space) and reports where it touched.
  CollisionFlags Move(const Vector3& motion);

  bool isGrounded() const { return HasFlag(flags_, CollisionFlags::Below); }
  CollisionFlags collisionFlags() const { return flags_; }
  // The last move's displacement over the time it took.
  const Vector3& velocity() const { return velocity_; }

  const Vector3& center() const { return center_; }
  void SetCenter(const Vector3& c);
  float radius() const { return radius_; }
  void SetRadius(float r);
  float height() const { return height_; }
  void SetHeight(float h);
  float stepOffset() const { return stepOffset_; }
  // Non-negative (ArgumentOutOfRangeError otherwise).
  void SetStepOffset(float s);
  // Degrees, 0..180.
  float slopeLimit() const { return slopeLimit_; }
  void SetSlopeLimit(float degrees);
  float skinWidth() const { return skinWidth_; }
  // Positive (ArgumentOutOfRangeError otherwise).
  void SetSkinWidth(float w);

  std::unique_ptr<btCollisionShape> MakeShape(const Vector3& scale) const override;
  Vector3 shapeCenter() const override { return center_; }

 private:
  friend class PhysicsWorld;

  Vector3 center_;
  float radius_ = 0.5f;
  float height_ = 2.0f;
  float stepOffset_ = 0.3f;
  float slopeLimit_ = 45.0f;
  float skinWidth_ = 0.08f;
  CollisionFlags flags_ = CollisionFlags::None;
  Vector3 velocity_;
  // Game time of the last move, for velocity.
  double lastMoveTime_ = -1.0;
};

}  // namespace moon::engine
