/*
 * Gives Lua the enabled flag and both material properties of Renderer; MeshRenderer adds no
 * members of its own and relies on these.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/render/Renderer.h"

namespace moon::bindings {

void BindRenderer(lua::Registrar& registrar) {
  using engine::Renderer;
  ClassBinder<Renderer>(registrar)
      .Property<&Renderer::enabled, &Renderer::SetEnabled>("enabled")
      .Property<&Renderer::material, &Renderer::SetMaterial>("material")
      .Property<&Renderer::sharedMaterial, &Renderer::SetSharedMaterial>("sharedMaterial");
}

}  // namespace moon::bindings
