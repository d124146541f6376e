// The Lua face of LuaCallTest.
#pragma once

#include "lua/runtime/LuaVm.h"

namespace moon::app {

// Registers the LuaCallTest class table in the open module.
void BindLuaCallTest(lua::LuaVm& vm);

}  // namespace moon::app
