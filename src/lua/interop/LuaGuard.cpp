#include "lua/interop/LuaGuard.h"

#include <utility>

#include "lua/interop/LuaContext.h"
#include "lua/interop/LuaError.h"
#include "lua/native/Bridge.h"

namespace moon::lua {

namespace {

// The exception's message; it lives as long as `error` does.
const char* MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return LuaGuard::kUnknownException;
  }
}

// Is the running function a C function? Only then do its upvalue
// pseudo-indices address anything.
bool CFunctionIsRunning(lua_State* L) {
  lua_Debug ar;
  if (!::lua_getstack(L, 0, &ar) || !::lua_getinfo(L, "f", &ar)) return false;
  const bool isC = ::lua_iscfunction(L, -1) != 0;
  ::lua_pop(L, 1);
  return isC;
}

// The error trampoline's shape: upvalue 1 the error flag, 2 the wrapped function.
bool RunningUnderTrampoline(lua_State* L) {
  return ::lua_type(L, lua_upvalueindex(1)) == LUA_TBOOLEAN && ::lua_iscfunction(L, lua_upvalueindex(2));
}

// The exception between LuaGuard::Catch and LuaGuard::RaiseCaught.
thread_local std::exception_ptr caught;

}  // namespace

void LuaGuard::Catch() {
  caught = std::current_exception();
  if (!caught) throw;
}

int LuaGuard::RaiseCaught(lua_State* L) { return RaiseFrom(L, std::exchange(caught, nullptr)); }

int LuaGuard::Raise(lua_State* L, const std::exception_ptr& error) { return RaiseFrom(L, error); }

int LuaGuard::RaiseFrom(lua_State* L, const std::exception_ptr& error) {
  const char* message = error ? MessageOf(error) : kUnknownException;
  try {
    // The trace starts at the guarded function: the constructor, this
    // function and its caller in the guard stay out.
    LuaError reported(message, error, 3);
    Record(L, std::make_exception_ptr(std::move(reported)));
  } catch (...) {
    // Recording failed (out of memory, a failing trace): that failure
    // becomes the last error, so whoever takes it learns what happened.
    Record(L, std::current_exception());
  }
  return RaiseMessage(L, message);
}

void LuaGuard::Record(lua_State* L, std::exception_ptr error) noexcept {
  if (LuaContext* context = LuaContext::Find(L)) context->SetLastError(std::move(error));
}

int LuaGuard::RaiseMessage(lua_State* L, const char* message) {
  if (!CFunctionIsRunning(L)) {
    ::lua_pushstring(L, message);
    return 1;
  }
  if (RunningUnderTrampoline(L)) return ::bridge_set_error_flag(L, message);
  ::lua_pushstring(L, message);
  return ::lua_error(L);
}

}  // namespace moon::lua
