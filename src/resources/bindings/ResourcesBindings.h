// The resources layer's classes bound for scripts: one function per class,
// and the list that binds them all into the global table, after the app
// layer's (app::BindApp).
#pragma once

#include "lua/runtime/Registrar.h"

namespace moon::res {

void BindResourceUpdateManager(lua::Registrar& registrar);
void BindNamedObjectCallbackRegistry(lua::Registrar& registrar);
void BindLuaAssetBridge(lua::Registrar& registrar);
void BindBinaryReader(lua::Registrar& registrar);
void BindImageCacheUtil(lua::Registrar& registrar);

void BindResources(lua::Registrar& registrar);

}  // namespace moon::res
