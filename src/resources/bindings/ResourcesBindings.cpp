/*
 * Opens the global table as a module with a null name, binds the resource classes into it, then
 * closes it.
 */
#include "resources/bindings/ResourcesBindings.h"

namespace moon::res {

void BindResources(lua::Registrar& registrar) {
  registrar.BeginModule(nullptr);
  BindResourceUpdateManager(registrar);
  BindNamedObjectCallbackRegistry(registrar);
  BindLuaAssetBridge(registrar);
  BindBinaryReader(registrar);
  BindImageCacheUtil(registrar);
  registrar.EndModule();
}

}  // namespace moon::res
