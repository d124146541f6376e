// A bare Lua state with the native core open (JIT off, as shipped) and a
// context attached, where the last error is kept; and Run, which runs a
// chunk named "=test" and returns its error message ("" on success).
#pragma once

#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>

#include "lua/interop/LuaContext.h"
#include "lua/native/Bridge.h"

namespace moon::lua::test {

class ContextStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    bridge_open_runtime(L);
    context.AttachTo(L);
  }
  void TearDown() override { lua_close(L); }

  std::string Run(const std::string& chunk) {
    const int top = lua_gettop(L);
    std::string error;
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
      error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not a string)";
    }
    lua_settop(L, top);
    return error;
  }

  LuaContext context;
  lua_State* L = nullptr;
};

}  // namespace moon::lua::test
