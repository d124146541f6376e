// LuaTopGuard: sets a Lua stack back to the top it had when the guard was
// made, however the scope is left. Release() keeps the values for a caller
// that takes them over.
#pragma once

#include <lua.hpp>

namespace moon::lua {

class LuaTopGuard {
 public:
  explicit LuaTopGuard(lua_State* L) : state_(L), top_(::lua_gettop(L)) {}
  LuaTopGuard(lua_State* L, int top) : state_(L), top_(top) {}
  ~LuaTopGuard() {
    if (state_) ::lua_settop(state_, top_);
  }
  LuaTopGuard(const LuaTopGuard&) = delete;
  LuaTopGuard& operator=(const LuaTopGuard&) = delete;

  int Top() const { return top_; }
  void Release() { state_ = nullptr; }

 private:
  lua_State* state_;
  int top_;
};

}  // namespace moon::lua
