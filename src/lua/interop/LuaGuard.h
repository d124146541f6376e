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

  // body() returns the function's result count. The success path holds
  // nothing that needs destroying: the exception waits for RaiseCaught in a
  // per-thread slot, which only the handler below fills.
  template <class F>
  static int Run(lua_State* L, F&& body) {
    try {
      return body();
    } catch (...) {
      Catch();
    }
    return RaiseCaught(L);
  }

  // Records `error` as the last error of the state (its message is the
  // exception's, or kUnknownException) and raises it as a Lua error: under
  // the trampoline by its flag (returns the result count 1), in a plain C
  // function at once, outside any C function by pushing the message only
  // (returns 1). Call it outside catch handlers.
  [[gnu::cold, gnu::noinline]] static int Raise(lua_State* L, const std::exception_ptr& error);

  // From a catch handler: keeps the exception for RaiseCaught. An exception
  // that is no C++ exception (a Lua error on its way out) is rethrown: it is
  // not ours to turn.
  [[gnu::cold, gnu::noinline]] static void Catch();
  // Outside the handler: Raise of the exception Catch kept.
  [[gnu::cold, gnu::noinline]] static int RaiseCaught(lua_State* L);

  // Stores `error` as the state's last error; nothing for a state without
  // a context.
  static void Record(lua_State* L, std::exception_ptr error) noexcept;
  // The last step of Raise: pushes `message` and raises it as Raise says.
  static int RaiseMessage(lua_State* L, const char* message);

 private:
  // What Raise and RaiseCaught share; the error's trace leaves out the
  // frames of the guard.
  [[gnu::cold, gnu::noinline]] static int RaiseFrom(lua_State* L, const std::exception_ptr& error);
};

// A lua_CFunction whose body is F, run through the guard.
template <lua_CFunction F>
int Guarded(lua_State* L) {
  return LuaGuard::Run(L, [L] { return F(L); });
}

}  // namespace moon::lua
