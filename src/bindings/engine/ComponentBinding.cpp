/*
 * Gives scripts a component's game object, transform and tag as properties without setters, and
 * CompareTag as a method for testing the tag.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"

namespace moon::bindings {

void BindComponent(lua::Registrar& registrar) {
  using engine::Component;
  ClassBinder<Component>(registrar)
      .Property<&Component::gameObject>("gameObject")
      .Property<&Component::transform>("transform")
      .Property<&Component::tag>("tag")
      .Method<&Component::CompareTag>("CompareTag");
}

}  // namespace moon::bindings
