// The `struct` Lua module: binary pack, unpack and size of values by a
// format string (endianness, integers of 1 to 8 bytes, floats, doubles,
// fixed-length and zero-terminated strings, padding and alignment).
#pragma once

#include <lua.hpp>

extern "C" {
// Opens the module as the global and loaded module `struct`; leaves its
// table on top and returns 1.
int luaopen_struct(lua_State* L);
}
