// Rigidbody: puts its object (and the colliders on it and below it) under
// the simulation: gravity, forces, contacts. A kinematic body is moved by
// its transform only and pushes the bodies it meets. The simulation writes
// the body's placement to the transform after each step; a transform moved
// by a script moves the body.
#pragma once

#include <cstdint>

#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"
#include "engine/scene/Component.h"

class btRigidBody;

namespace moon::engine {

enum class ForceMode {
  Force = 0,           // mass * distance / time^2, over the next step
  Impulse = 1,         // mass * distance / time, at once
  VelocityChange = 2,  // distance / time, at once, whatever the mass
  Acceleration = 5,    // distance / time^2, over the next step, whatever the mass
};

class Rigidbody final : public Component {
  MOON_OBJECT(Rigidbody)

 public:
  Rigidbody();
  ~Rigidbody() override;

  float mass() const { return mass_; }
  // Positive; anything else is an ArgumentOutOfRangeError.
  void SetMass(float mass);
  float drag() const { return drag_; }
  // Non-negative (ArgumentOutOfRangeError otherwise).
  void SetDrag(float drag);
  float angularDrag() const { return angularDrag_; }
  void SetAngularDrag(float drag);
  bool useGravity() const { return useGravity_; }
  void SetUseGravity(bool value);
  bool isKinematic() const { return isKinematic_; }
  void SetIsKinematic(bool value);

  Vector3 velocity() const;
  void SetVelocity(const Vector3& v);
  // Radians per second, in world space.
  Vector3 angularVelocity() const;
  void SetAngularVelocity(const Vector3& w);
  // The body's placement, which the transform shows after a step.
  Vector3 position() const;
  Quaternion rotation() const;

  void AddForce(const Vector3& force, ForceMode mode = ForceMode::Force);
  void AddTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);
  // The force at a world point: also turns the body about its centre.
  void AddForceAtPosition(const Vector3& force, const Vector3& position, ForceMode mode = ForceMode::Force);

  // A body at rest long enough sleeps: the simulation skips it until a
  // force, a contact or a move wakes it.
  bool IsSleeping() const;
  void Sleep();
  void WakeUp();

 private:
  friend class PhysicsWorld;

  float mass_ = 1.0f;
  float drag_ = 0.0f;
  float angularDrag_ = 0.05f;
  bool useGravity_ = true;
  bool isKinematic_ = false;
  // Velocities set before the body entered the simulation.
  Vector3 pendingVelocity_;
  Vector3 pendingAngularVelocity_;
  bool sleepRequested_ = false;
};

}  // namespace moon::engine
