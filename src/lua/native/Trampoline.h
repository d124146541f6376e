// Trampoline: the compile-time form of the error trampoline for bound
// functions known at build time. The closure has the same two upvalues as
// bridge_push_wrapped_function's (error flag, wrapped function), so
// bridge_set_error_flag works the same on both; the success path costs one
// memory read instead of two API calls.
#pragma once

#include <cstdint>

#include <lua.hpp>

namespace moon::lua::native {

// How many trampolines have their error flag set right now. Main thread
// only, like every Lua call; it only lets the success path skip the upvalue.
extern int32_t pendingErrorFlags;

// Slow path: raises the message on top when this closure's flag is set.
int RaiseIfFlagged(lua_State* L, int results);

template <lua_CFunction F>
int Trampolined(lua_State* L) {
  const int results = F(L);
  if (__builtin_expect(pendingErrorFlags == 0, 1)) return results;
  return RaiseIfFlagged(L, results);
}

template <lua_CFunction F>
void PushWrapped(lua_State* L) {
  lua_pushboolean(L, 0);
  lua_pushcfunction(L, F);
  lua_pushcclosure(L, Trampolined<F>, 2);
}

}  // namespace moon::lua::native
