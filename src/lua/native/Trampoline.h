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

// ---- Accessors called in the reader's or writer's own frame -----------------------
// A property accessor may come with a direct form: a C function the member
// reader (or writer) calls in its own frame instead of making a Lua call of
// the accessor closure. The direct form sees the reader's stack (the object
// at 1, for a setter the value at 3) and, when the caller holds it, the
// object's own metatable as lua_topointer gives it (else null), so that it
// need not fetch it again. It returns kDirectFallback with the
// stack unchanged whenever its checks would not simply pass (the caller
// then makes the ordinary call, which raises the error), and reports C++
// failures as the wrapped function does: the reader and writer closures
// have the trampoline's upvalues and raise the flagged message once the
// direct form has returned.
inline constexpr int kDirectFallback = -1;
using DirectAccessor = int (*)(lua_State* L, const void* ownMetatable);

// Remembers `direct` as the direct form of the accessor whose closures run
// `accessor`. Process-wide; a full table just leaves accessors without.
void RegisterDirectAccessor(lua_CFunction accessor, DirectAccessor direct);
// The direct form of `accessor`, or null.
DirectAccessor DirectAccessorOf(lua_CFunction accessor);

}  // namespace moon::lua::native
