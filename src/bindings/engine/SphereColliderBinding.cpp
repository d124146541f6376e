/*
 * Exposes a sphere collider's centre and radius to Lua as read-write properties, each backed
 * directly by the engine's getter and setter.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/physics/SphereCollider.h"

namespace moon::bindings {

void BindSphereCollider(lua::Registrar& registrar) {
  using engine::SphereCollider;
  ClassBinder<SphereCollider>(registrar)
      .Property<&SphereCollider::center, &SphereCollider::SetCenter>("center")
      .Property<&SphereCollider::radius, &SphereCollider::SetRadius>("radius");
}

}  // namespace moon::bindings
