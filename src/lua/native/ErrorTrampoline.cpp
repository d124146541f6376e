// The error trampoline, argument-error messages, the traceback handler and
// the calls made under it (require and the per-frame functions).
#include <cstring>

#include "lua/native/Bridge.h"
#include "NativeCore.h"
#include "lua/native/Trampoline.h"

using namespace moon::lua::native;

namespace {

// Upvalue 1: error flag; upvalue 2: the wrapped C function. The wrapped
// function has returned before the error is raised, so a Lua error never
// unwinds through its frames.
int ErrorTrampoline(lua_State* L) {
  const lua_CFunction fn = lua_tocfunction(L, lua_upvalueindex(2));
  // debug.setupvalue can put anything there, this very closure included,
  // which would call itself until the C stack ran out.
  if (__builtin_expect(fn == nullptr || fn == ErrorTrampoline, 0)) {
    return luaL_error(L, "this closure wraps no C function it can call");
  }
  const int results = fn(L);
  if (__builtin_expect(pendingErrorFlags == 0, 1)) return results;
  return RaiseIfFlagged(L, results);
}

int TracebackHandler(lua_State* L) {
  int arg = 1;
  lua_State* traced = L;
  if (lua_type(L, 1) == LUA_TTHREAD) {
    traced = lua_tothread(L, 1);
    arg = 2;
  }
  if (lua_type(L, arg) != LUA_TSTRING) {
    lua_pushvalue(L, arg);  // absent gives nil
    return 1;
  }
  if (std::strstr(lua_tostring(L, arg), "stack traceback:") != nullptr) {
    lua_pushvalue(L, arg);
    return 1;
  }
  const lua_Integer level = luaL_optinteger(L, arg + 1, traced == L ? 1 : 0);
  lua_rawgeti(L, LUA_REGISTRYINDEX, kSlotTraceback);
  lua_pushthread(traced);
  if (traced != L) lua_xmove(traced, L, 1);
  lua_pushvalue(L, arg);
  lua_pushinteger(L, level + 1);
  lua_call(L, 3, 1);
  return 1;
}

int CallTracedSlot(lua_State* L, int slot, int nargs, lua_Number a, lua_Number b) {
  const int handler = bridge_push_registry_function_traced(L, slot);
  if (nargs > 0) lua_pushnumber(L, a);
  if (nargs > 1) lua_pushnumber(L, b);
  return lua_pcall(L, nargs, LUA_MULTRET, handler);
}

}  // namespace

namespace moon::lua::native {

int32_t pendingErrorFlags = 0;

int RaiseIfFlagged(lua_State* L, int results) {
  if (!lua_toboolean(L, lua_upvalueindex(1))) return results;
  lua_pushboolean(L, 0);
  lua_replace(L, lua_upvalueindex(1));
  --pendingErrorFlags;
  return lua_error(L);
}

}  // namespace moon::lua::native

extern "C" {

void bridge_push_wrapped_function(lua_State* L, lua_CFunction fn) {
  lua_pushboolean(L, 0);
  lua_pushcfunction(L, fn);
  lua_pushcclosure(L, ErrorTrampoline, 2);
}

int bridge_set_error_flag(lua_State* L, const char* message) {
  // Only a trampoline has the flag; a plain C function has no upvalue 1 to
  // write to, and writing one would corrupt the state.
  if (lua_type(L, lua_upvalueindex(1)) == LUA_TBOOLEAN && lua_iscfunction(L, lua_upvalueindex(2))) {
    if (!lua_toboolean(L, lua_upvalueindex(1))) ++pendingErrorFlags;
    lua_pushboolean(L, 1);
    lua_replace(L, lua_upvalueindex(1));
  }
  lua_pushstring(L, message);
  return 1;
}

int bridge_arg_error(lua_State* L, int argNumber, const char* extraMessage) {
  lua_Debug ar;
  luaL_where(L, 1);
  if (!lua_getstack(L, 0, &ar)) {
    lua_pushfstring(L, "bad argument #%d (%s)", argNumber, extraMessage);
  } else {
    lua_getinfo(L, "n", &ar);
    if (ar.namewhat && std::strcmp(ar.namewhat, "method") == 0) {
      --argNumber;
      if (argNumber == 0) {
        lua_pushfstring(L, "calling '%s' on bad self (%s)", ar.name ? ar.name : "?", extraMessage);
        lua_concat(L, 2);
        return 1;
      }
    }
    lua_pushfstring(L, "bad argument #%d to '%s' (%s)", argNumber, ar.name ? ar.name : "?", extraMessage);
  }
  lua_concat(L, 2);
  return 1;
}

void bridge_push_traceback_handler(lua_State* L) { PushCachedCFunction(L, TracebackHandler); }

int bridge_push_registry_function_traced(lua_State* L, int slot) {
  bridge_push_traceback_handler(L);
  const int handler = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot);
  return handler;
}

int bridge_require(lua_State* L, const char* moduleName) {
  const int top = lua_gettop(L);
  bridge_push_traceback_handler(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, kSlotRequire);
  lua_pushstring(L, moduleName);
  const int status = lua_pcall(L, 1, LUA_MULTRET, top + 1);
  lua_remove(L, top + 1);
  return status;
}

int bridge_call_update(lua_State* L, float deltaTime, float unscaledDeltaTime) {
  return CallTracedSlot(L, kSlotUpdate, 2, deltaTime, unscaledDeltaTime);
}

int bridge_call_late_update(lua_State* L) { return CallTracedSlot(L, kSlotLateUpdate, 0, 0, 0); }

int bridge_call_fixed_update(lua_State* L, float fixedDeltaTime) {
  return CallTracedSlot(L, kSlotFixedUpdate, 1, fixedDeltaTime, 0);
}

}  // extern "C"
