// SprotoCore: the "sproto.core" Lua module over the sproto codec: schemas,
// type and protocol lookups, table encoding and decoding, defaults, packing
// and the process-wide schema slots.
#pragma once

#include <lua.hpp>

extern "C" {

// Opener for require("sproto.core"); returns the module table.
int luaopen_sproto_core(lua_State* L);

}
