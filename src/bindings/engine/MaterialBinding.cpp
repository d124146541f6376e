/*
 * Makes Material usable from Lua: scripts create one from a shader and then read or change its
 * values. The main colour is a property, while other values are reached by name through GetColor,
 * SetColor, GetFloat and SetFloat.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/render/Material.h"

namespace moon::bindings {

namespace {

using engine::Color;
using engine::Material;
using engine::Shader;

// The new material is held by a shared_ptr from the start, so the script's handle can share its
// ownership.
std::shared_ptr<Material> NewMaterial(const std::shared_ptr<Shader>& shader) {
  return std::make_shared<Material>(shader);
}
// The by-name forms of the overloaded accessors.
Color GetColor(Material& m, std::string_view name) { return m.GetColor(name); }
void SetColor(Material& m, std::string_view name, const Color& c) { m.SetColor(name, c); }
float GetFloat(Material& m, std::string_view name) { return m.GetFloat(name); }
void SetFloat(Material& m, std::string_view name, float v) { m.SetFloat(name, v); }

}  // namespace

void BindMaterial(lua::Registrar& registrar) {
  // shader has no setter, so a script chooses it only when it constructs the material.
  ClassBinder<Material>(registrar)
      .Constructor<&NewMaterial>()
      .Property<&Material::shader>("shader")
      .Property<&Material::color, &Material::SetColorValue>("color")
      .Method<&GetColor>("GetColor")
      .Method<&SetColor>("SetColor")
      .Method<&GetFloat>("GetFloat")
      .Method<&SetFloat>("SetFloat");
}

}  // namespace moon::bindings
