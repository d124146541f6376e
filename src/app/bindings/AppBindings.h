// The app layer's classes bound for scripts: one function per class, and
// the list that binds them all into the global table.
#pragma once

#include "lua/runtime/LuaVm.h"

namespace moon::app {

void BindStringConstants(lua::LuaVm& vm);

void BindApp(lua::LuaVm& vm);

}  // namespace moon::app
