// The lpeg module behind a guard for the numbers its pattern builders
// take: lpeg sizes pattern trees in C ints, so a number pattern such as
// 2^31, or a repetition p^n whose size overflows, makes it write a tree
// far larger than the memory it allocated.
#pragma once

#include <lua.hpp>

extern "C" {
// Opens lpeg as luaopen_lpeg does (the global and loaded module `lpeg`,
// its table left on top, 1 returned), with every function that builds a
// tree refusing the numbers lpeg cannot size.
int luaopen_lpeg_guarded(lua_State* L);
}
