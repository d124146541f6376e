// LuaGuard: the one way a C++ exception becomes a Lua error. Every
// generated member and hand-written Lua C function runs its body through
// it: the body runs; an exception of any type is caught; once the catch
// handler has been left, it is recorded as the state's last error (a
// LuaError with the exception as inner error) and raised with the
// exception's message. Under the error trampoline the flag is set and the
// trampoline raises after the function returned, so no Lua error unwinds a
// C++ frame; a plain C function raises at once, from outside any handler.
//
//   int Print(lua_State* L) {
//     return LuaGuard::Run(L, [&] { ...; return 0; });
//   }
//
// A Lua error unwinding through the body (it is no C++ exception) passes
// through untouched.
#pragma once

#include <exception>

#include <lua.hpp>

namespace moon::lua {

class LuaGuard {
 public:
  LuaGuard() = delete;

  // The message of an exception that is no std::exception.
  static constexpr const char* kUnknownException = "unknown C++ exception";

  // body() returns the function's result count.
  template <class F>
  static int Run(lua_State* L, F&& body) {
    std::exception_ptr error;
    try {
      return body();
    } catch (...) {
      error = std::current_exception();
      // No C++ exception: a Lua error on its way out, not ours to turn.
      if (!error) throw;
    }
    return Raise(L, error);
  }

  // Records `error` as the last error of the state (its message is the
  // exception's, or kUnknownException) and raises it as a Lua error: under
  // the trampoline by its flag (returns the result count 1), in a plain C
  // function at once, outside any C function by pushing the message only
  // (returns 1). Call it outside catch handlers.
  [[gnu::cold, gnu::noinline]] static int Raise(lua_State* L, const std::exception_ptr& error);

  // Stores `error` as the state's last error; nothing for a state without
  // a context.
  static void Record(lua_State* L, std::exception_ptr error) noexcept;
  // The last step of Raise: pushes `message` and raises it as Raise says.
  static int RaiseMessage(lua_State* L, const char* message);
};

// A lua_CFunction whose body is F, run through the guard.
template <lua_CFunction F>
int Guarded(lua_State* L) {
  return LuaGuard::Run(L, [L] { return F(L); });
}

}  // namespace moon::lua
