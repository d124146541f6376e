// The app layer's classes bound for scripts: one function per class, and
// the list that binds them all into the global table, after the engine's
// (bindings::Binder) and before the first script.
#pragma once

#include "lua/runtime/Registrar.h"

namespace moon::app {

void BindStringConstants(lua::Registrar& registrar);
void BindLuaCallTest(lua::Registrar& registrar);
void BindEmptyFacade(lua::Registrar& registrar);
void BindLuaStubBehaviour(lua::Registrar& registrar);

void BindApp(lua::Registrar& registrar);

}  // namespace moon::app
