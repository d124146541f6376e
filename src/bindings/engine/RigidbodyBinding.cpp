/*
 * Makes Rigidbody usable from Lua: scripts read and set its physical values, push or turn it, and
 * put it to sleep or wake it. The free functions split the engine's force calls into forms with
 * and without a mode, and BindRigidbody groups each pair under one script name.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/physics/Rigidbody.h"

namespace moon::bindings {

namespace {

using engine::ForceMode;
using engine::Rigidbody;
using engine::Vector3;

// The forms without a mode leave the choice to the engine's default instead of naming one here.
// The digit in each name counts the arguments after the body.
void AddForce1(Rigidbody& rb, Vector3 force) { rb.AddForce(force); }
void AddForce2(Rigidbody& rb, Vector3 force, ForceMode mode) { rb.AddForce(force, mode); }
void AddTorque1(Rigidbody& rb, Vector3 torque) { rb.AddTorque(torque); }
void AddTorque2(Rigidbody& rb, Vector3 torque, ForceMode mode) { rb.AddTorque(torque, mode); }
void AddForceAt2(Rigidbody& rb, Vector3 force, Vector3 at) { rb.AddForceAtPosition(force, at); }
void AddForceAt3(Rigidbody& rb, Vector3 force, Vector3 at, ForceMode mode) { rb.AddForceAtPosition(force, at, mode); }

}  // namespace

void BindRigidbody(lua::Registrar& registrar) {
  // position and rotation have no setter, so scripts cannot move a body by assigning them;
  // velocity and angularVelocity can be assigned.
  ClassBinder<Rigidbody>(registrar)
      .Property<&Rigidbody::mass, &Rigidbody::SetMass>("mass")
      .Property<&Rigidbody::drag, &Rigidbody::SetDrag>("drag")
      .Property<&Rigidbody::angularDrag, &Rigidbody::SetAngularDrag>("angularDrag")
      .Property<&Rigidbody::useGravity, &Rigidbody::SetUseGravity>("useGravity")
      .Property<&Rigidbody::isKinematic, &Rigidbody::SetIsKinematic>("isKinematic")
      .Property<&Rigidbody::velocity, &Rigidbody::SetVelocity>("velocity")
      .Property<&Rigidbody::angularVelocity, &Rigidbody::SetAngularVelocity>("angularVelocity")
      .Property<&Rigidbody::position>("position")
      .Property<&Rigidbody::rotation>("rotation")
      .Method<&AddForce1, &AddForce2>("AddForce")
      .Method<&AddTorque1, &AddTorque2>("AddTorque")
      .Method<&AddForceAt2, &AddForceAt3>("AddForceAtPosition")
      .Method<&Rigidbody::IsSleeping>("IsSleeping")
      .Method<&Rigidbody::Sleep>("Sleep")
      .Method<&Rigidbody::WakeUp>("WakeUp");
}

}  // namespace moon::bindings
