/*
 * Binds the character controller for scripts: Move as a method, and its shape and movement limits
 * as writable properties.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/physics/CharacterController.h"

namespace moon::bindings {

void BindCharacterController(lua::Registrar& registrar) {
  using CC = engine::CharacterController;
  // The properties isGrounded, collisionFlags and velocity have no setter, so scripts can read the
  // controller's state but cannot assign it.
  ClassBinder<CC>(registrar)
      .Method<&CC::Move>("Move")
      .Property<&CC::isGrounded>("isGrounded")
      .Property<&CC::collisionFlags>("collisionFlags")
      .Property<&CC::velocity>("velocity")
      .Property<&CC::center, &CC::SetCenter>("center")
      .Property<&CC::radius, &CC::SetRadius>("radius")
      .Property<&CC::height, &CC::SetHeight>("height")
      .Property<&CC::stepOffset, &CC::SetStepOffset>("stepOffset")
      .Property<&CC::slopeLimit, &CC::SetSlopeLimit>("slopeLimit")
      .Property<&CC::skinWidth, &CC::SetSkinWidth>("skinWidth");
}

}  // namespace moon::bindings
