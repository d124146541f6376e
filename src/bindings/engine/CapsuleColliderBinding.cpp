/*
 * Gives scripts the capsule collider's shape as four writable properties: center, radius, height
 * and direction. Each write goes through the collider's setter, not straight to a field.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/physics/CapsuleCollider.h"

namespace moon::bindings {

void BindCapsuleCollider(lua::Registrar& registrar) {
  using engine::CapsuleCollider;
  ClassBinder<CapsuleCollider>(registrar)
      .Property<&CapsuleCollider::center, &CapsuleCollider::SetCenter>("center")
      .Property<&CapsuleCollider::radius, &CapsuleCollider::SetRadius>("radius")
      .Property<&CapsuleCollider::height, &CapsuleCollider::SetHeight>("height")
      .Property<&CapsuleCollider::direction, &CapsuleCollider::SetDirection>("direction");
}

}  // namespace moon::bindings
