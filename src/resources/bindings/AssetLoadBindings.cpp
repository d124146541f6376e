// The named object registry and the Lua asset bridge as scripts see them.
#include <memory>
#include <string>

#include "bindings/Binding.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "resources/LuaAssetBridge.h"
#include "resources/NamedObjectCallbackRegistry.h"
#include "resources/bindings/ResourcesBindings.h"

namespace moon::res {

void BindNamedObjectCallbackRegistry(lua::Registrar& registrar) {
  using R = NamedObjectCallbackRegistry;
  bindings::ClassBinder<R>(registrar)
      .StaticMethod<&R::Create>("Create")
      .Method<&R::Load>("Load")
      .Method<&R::Clear>("Clear")
      .Property<&R::GetObjects, &R::SetObjects>("objects");
}

void BindLuaAssetBridge(lua::Registrar& registrar) {
  bindings::ClassBinder<LuaAssetBridge>(registrar).StaticMethod<&LuaAssetBridge::RegisterCallbacks>(
      "RegisterCallbacks");
}

}  // namespace moon::res
