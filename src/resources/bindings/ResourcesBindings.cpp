#include "resources/bindings/ResourcesBindings.h"

namespace moon::res {

void BindResources(lua::Registrar& registrar) {
  registrar.BeginModule(nullptr);
  BindResourceUpdateManager(registrar);
  BindNamedObjectCallbackRegistry(registrar);
  BindLuaAssetBridge(registrar);
  BindBinaryReader(registrar);
  registrar.EndModule();
}

}  // namespace moon::res
