/*
 * Exposes the engine's shader lookup to Lua as the static function Find on Shader.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/render/Shader.h"

namespace moon::bindings {

void BindShader(lua::Registrar& registrar) {
  using engine::Shader;
  ClassBinder<Shader>(registrar).StaticMethod<&Shader::Find>("Find");
}

}  // namespace moon::bindings
