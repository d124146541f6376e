/*
 * Gives scripts the box collider's center and size, both readable and writable through the
 * engine's own getters and setters.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/physics/BoxCollider.h"

namespace moon::bindings {

void BindBoxCollider(lua::Registrar& registrar) {
  using engine::BoxCollider;
  ClassBinder<BoxCollider>(registrar)
      .Property<&BoxCollider::center, &BoxCollider::SetCenter>("center")
      .Property<&BoxCollider::size, &BoxCollider::SetSize>("size");
}

}  // namespace moon::bindings
