// MOON_LUA_STACK_CHECK(L, diff): in debug builds, checks that the scope it
// opens leaves the Lua stack `diff` values higher than it found it, and
// aborts with the place and both tops when it does not. Put it first in the
// body of a hand-written C function whose result count is fixed (inside the
// LuaGuard body, so that the check is done before an error is raised). A
// scope left by a C++ exception is not checked: the guard restores nothing
// and the error path owns the stack then. Release builds compile it away.
#pragma once

#include <exception>

#include <lua.hpp>

namespace moon::lua {

class LuaStackBalance {
 public:
  LuaStackBalance(lua_State* L, int diff, const char* file, int line)
      : state_(L), expected_(::lua_gettop(L) + diff), file_(file), line_(line),
        exceptions_(std::uncaught_exceptions()) {}
  ~LuaStackBalance() {
    if (std::uncaught_exceptions() > exceptions_) return;
    const int actual = ::lua_gettop(state_);
    if (actual != expected_) Fail(actual);
  }
  LuaStackBalance(const LuaStackBalance&) = delete;
  LuaStackBalance& operator=(const LuaStackBalance&) = delete;

 private:
  [[noreturn, gnu::cold]] void Fail(int actual) const;

  lua_State* state_;
  int expected_;
  const char* file_;
  int line_;
  int exceptions_;
};

}  // namespace moon::lua

#define MOON_LUA_STACK_CHECK_JOIN2(a, b) a##b
#define MOON_LUA_STACK_CHECK_JOIN(a, b) MOON_LUA_STACK_CHECK_JOIN2(a, b)
#ifdef NDEBUG
#define MOON_LUA_STACK_CHECK(L, diff) ((void)0)
#else
#define MOON_LUA_STACK_CHECK(L, diff) \
  ::moon::lua::LuaStackBalance MOON_LUA_STACK_CHECK_JOIN(moonStackBalance, __LINE__)((L), (diff), __FILE__, __LINE__)
#endif
