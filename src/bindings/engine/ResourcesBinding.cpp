/*
 * Lets Lua load an asset by path and type name. Load first turns the name into a TypeInfo through
 * LoadableType and then hands path and type to the engine, so an unknown type name fails before
 * any loading is tried.
 */
#include <string>
#include <string_view>

#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "core/Exception.h"
#include "engine/assets/Resources.h"
#include "engine/assets/ScriptableObject.h"
#include "engine/scene/GameObject.h"

namespace moon::bindings {

namespace {

using engine::EngineObject;

// Scripts name the type as they name component types ("GameObject" or
// "UnityEngine.GameObject"), as the factory does for AddComponent.
const core::TypeInfo& LoadableType(std::string_view name) {
  // The four fixed types are tried first, by short or full name, so they win over a
  // ScriptableObject type of the same name.
  for (const core::TypeInfo* type : {&core::TypeOf<engine::GameObject>(), &core::TypeOf<engine::TextAsset>(),
                                     &core::TypeOf<EngineObject>(), &core::TypeOf<engine::ScriptableObject>()})
    if (type->Name() == name || type->FullName() == name) return *type;
  // Any other name is looked up among the ScriptableObject types; if that gives null as well, the
  // script gets an error that quotes the name.
  if (const core::TypeInfo* data = engine::ScriptableObject::Find(name)) return *data;
  throw core::ArgumentError("Resources cannot load an asset as '" + std::string(name) + "'");
}

std::shared_ptr<EngineObject> Load(std::string_view path, std::string_view typeName) {
  return engine::Resources::Load(path, LoadableType(typeName));
}

}  // namespace

void BindResources(lua::Registrar& registrar) {
  StaticLibBinder(registrar, "Resources").Function<&Load>("Load");
}

}  // namespace moon::bindings
