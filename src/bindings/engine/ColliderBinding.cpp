/*
 * Binds the members that colliders share: enabled and isTrigger can be written, while the attached
 * rigidbody and the bounds can only be read.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"

namespace moon::bindings {

void BindCollider(lua::Registrar& registrar) {
  using engine::Collider;
  ClassBinder<Collider>(registrar)
      .Property<&Collider::enabled, &Collider::SetEnabled>("enabled")
      .Property<&Collider::isTrigger, &Collider::SetIsTrigger>("isTrigger")
      .Property<&Collider::attachedRigidbody>("attachedRigidbody")
      .Property<&Collider::bounds>("bounds");
}

}  // namespace moon::bindings
