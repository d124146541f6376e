/*
 * Lets scripts switch a behaviour on and off through enabled, while isActiveAndEnabled has no
 * setter and can only be read.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/scene/Behaviour.h"

namespace moon::bindings {

void BindBehaviour(lua::Registrar& registrar) {
  using engine::Behaviour;
  ClassBinder<Behaviour>(registrar)
      .Property<&Behaviour::enabled, &Behaviour::SetEnabled>("enabled")
      .Property<&Behaviour::isActiveAndEnabled>("isActiveAndEnabled");
}

}  // namespace moon::bindings
