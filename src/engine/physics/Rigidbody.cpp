/*
 * Relays a component's motion state to the Bullet body that PhysicsWorld holds for it. The body is
 * looked up again on each call, since there may be none yet: settings and velocities are kept in
 * fields until then, while forces and torques are dropped. Changes of mass or kinematic state are
 * reported through Changed, whereas velocities, forces and sleep go straight to the body. A
 * kinematic body ignores those, as its transform moves it.
 */
#include "engine/physics/Rigidbody.h"

#include <cmath>

#include "PhysicsWorld.h"
#include "core/Exception.h"
#include "engine/scene/GameObject.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Rigidbody, "UnityEngine", Component, Sealed)

namespace {

btVector3 Bt(const Vector3& v) { return PhysicsWorld::ToBt(v); }

}  // namespace

// The world is handed a plain pointer, so the destructor must take it back before the object is
// gone.
Rigidbody::Rigidbody() { PhysicsWorld::Get().Add(this); }
Rigidbody::~Rigidbody() { PhysicsWorld::Get().Remove(this); }

void Rigidbody::SetMass(float mass) {
  // Written as !(mass > 0) so that NaN, which fails every comparison, is refused along with zero
  // and negatives.
  if (!(mass > 0.0f) || !std::isfinite(mass)) throw core::ArgumentOutOfRangeError("mass must be positive");
  mass_ = mass;
  PhysicsWorld::Get().Changed(this);
}

void Rigidbody::SetDrag(float drag) {
  drag_ = CheckedNonNegative(drag, "drag");
}

void Rigidbody::SetAngularDrag(float drag) {
  angularDrag_ = CheckedNonNegative(drag, "angular drag");
}

void Rigidbody::SetUseGravity(bool value) {
  useGravity_ = value;
  // A sleeping body is skipped by the simulation, so without waking it the new setting would not
  // show.
  if (btRigidBody* body = PhysicsWorld::Get().BodyOf(this)) body->activate(true);
}

void Rigidbody::SetIsKinematic(bool value) {
  if (isKinematic_ == value) return;
  isKinematic_ = value;
  PhysicsWorld::Get().Changed(this);
}

Vector3 Rigidbody::velocity() const {
  const btRigidBody* body = PhysicsWorld::Get().BodyOf(this);
  return body ? PhysicsWorld::FromBt(body->getLinearVelocity()) : pendingVelocity_;
}

void Rigidbody::SetVelocity(const Vector3& v) {
  CheckedFinite(v, "velocity");
  // Stored even when a body exists; velocity() reads this copy only while there is none.
  pendingVelocity_ = v;
  if (btRigidBody* body = PhysicsWorld::Get().BodyOf(this); body && !isKinematic_) {
    body->setLinearVelocity(Bt(v));
    body->activate(true);
  }
}

Vector3 Rigidbody::angularVelocity() const {
  const btRigidBody* body = PhysicsWorld::Get().BodyOf(this);
  return body ? PhysicsWorld::FromBt(body->getAngularVelocity()) : pendingAngularVelocity_;
}

void Rigidbody::SetAngularVelocity(const Vector3& w) {
  CheckedFinite(w, "angular velocity");
  pendingAngularVelocity_ = w;
  if (btRigidBody* body = PhysicsWorld::Get().BodyOf(this); body && !isKinematic_) {
    body->setAngularVelocity(Bt(w));
    body->activate(true);
  }
}

Vector3 Rigidbody::position() const {
  if (const btRigidBody* body = PhysicsWorld::Get().BodyOf(this))
    return PhysicsWorld::FromBt(body->getWorldTransform().getOrigin());
  GameObject* go = gameObjectRaw();
  return go ? go->transformRef().position() : Vector3::zero();
}

Quaternion Rigidbody::rotation() const {
  if (const btRigidBody* body = PhysicsWorld::Get().BodyOf(this))
    return PhysicsWorld::FromBt(body->getWorldTransform().getRotation());
  GameObject* go = gameObjectRaw();
  return go ? go->transformRef().rotation() : Quaternion::identity();
}

void Rigidbody::AddForce(const Vector3& force, ForceMode mode) {
  CheckedFinite(force, "force");
  btRigidBody* body = PhysicsWorld::Get().BodyOf(this);
  // Nothing is queued here, unlike a velocity: a force given before the body exists is lost.
  if (body == nullptr || isKinematic_) return;
  body->activate(true);
  switch (mode) {
    case ForceMode::Force: body->applyCentralForce(Bt(force)); break;
    // Bullet divides by mass, so multiplying first cancels it: 3 on a body of mass 2 is applied as
    // 6 and accelerates it by 3.
    case ForceMode::Acceleration: body->applyCentralForce(Bt(force) * mass_); break;
    case ForceMode::Impulse: body->applyCentralImpulse(Bt(force)); break;
    case ForceMode::VelocityChange: body->applyCentralImpulse(Bt(force) * mass_); break;
  }
}

void Rigidbody::AddTorque(const Vector3& torque, ForceMode mode) {
  CheckedFinite(torque, "torque");
  btRigidBody* body = PhysicsWorld::Get().BodyOf(this);
  if (body == nullptr || isKinematic_) return;
  body->activate(true);
  btVector3 t = Bt(torque);
  // The mass-independent modes act as if the body's inertia were one.
  btVector3 inertia = body->getInvInertiaDiagLocal();
  // Bullet keeps the inverse inertia, with 0 for an axis that cannot turn. The reciprocal restores
  // the inertia (0.5 gives 2), and a locked axis stays 0 instead of dividing by zero.
  btVector3 unit(inertia.x() != 0 ? 1 / inertia.x() : 0, inertia.y() != 0 ? 1 / inertia.y() : 0,
                 inertia.z() != 0 ? 1 / inertia.z() : 0);
  btMatrix3x3 basis = body->getWorldTransform().getBasis();
  // The inertia is diagonal only in the body's own frame, so the torque is turned into it by the
  // transpose, scaled per axis and turned back to world space.
  btVector3 scaled = basis * ((basis.transpose() * t) * unit);
  switch (mode) {
    case ForceMode::Force: body->applyTorque(t); break;
    case ForceMode::Acceleration: body->applyTorque(scaled); break;
    case ForceMode::Impulse: body->applyTorqueImpulse(t); break;
    case ForceMode::VelocityChange: body->applyTorqueImpulse(scaled); break;
  }
}

void Rigidbody::AddForceAtPosition(const Vector3& force, const Vector3& position, ForceMode mode) {
  CheckedFinite(force, "force");
  CheckedFinite(position, "position");
  btRigidBody* body = PhysicsWorld::Get().BodyOf(this);
  if (body == nullptr || isKinematic_) return;
  body->activate(true);
  // Bullet wants the offset from the centre of mass in world axes, not the point itself. An arm of
  // (1, 0, 0) with a force of (0, 2, 0) adds a torque of (0, 0, 2).
  btVector3 arm = Bt(position) - body->getCenterOfMassPosition();
  switch (mode) {
    case ForceMode::Force: body->applyForce(Bt(force), arm); break;
    case ForceMode::Acceleration: body->applyForce(Bt(force) * mass_, arm); break;
    case ForceMode::Impulse: body->applyImpulse(Bt(force), arm); break;
    case ForceMode::VelocityChange: body->applyImpulse(Bt(force) * mass_, arm); break;
  }
}

bool Rigidbody::IsSleeping() const {
  const btRigidBody* body = PhysicsWorld::Get().BodyOf(this);
  return body != nullptr && body->getActivationState() == ISLAND_SLEEPING;
}

void Rigidbody::Sleep() {
  btRigidBody* body = PhysicsWorld::Get().BodyOf(this);
  if (body == nullptr) {
    // Remembered for when a body exists; until then IsSleeping still answers false.
    sleepRequested_ = true;
    return;
  }
  if (isKinematic_) return;
  // Motion and gathered forces are cleared first, so that the body does not resume them on waking.
  body->setLinearVelocity(btVector3(0, 0, 0));
  body->setAngularVelocity(btVector3(0, 0, 0));
  body->clearForces();
  body->setActivationState(ISLAND_SLEEPING);
}

void Rigidbody::WakeUp() {
  // Cleared before the lookup, so a Sleep asked for before the body existed is cancelled too.
  sleepRequested_ = false;
  if (btRigidBody* body = PhysicsWorld::Get().BodyOf(this); body && !isKinematic_) body->activate(true);
}

}  // namespace moon::engine
