// The debug-build stack-balance check of hand-written C functions.
#include "lua/interop/LuaStackBalance.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <lua.hpp>

namespace moon::lua {
namespace {

// Promises one result.
int PushesOne(lua_State* L) {
  MOON_LUA_STACK_CHECK(L, 1);
  lua_pushnumber(L, 1);
  return 1;
}
int PushesTwo(lua_State* L) {
  MOON_LUA_STACK_CHECK(L, 1);
  lua_pushnumber(L, 1);
  lua_pushnumber(L, 2);
  return 1;
}
// Leaves by an exception after pushing: the error path owns the stack.
void ThrowsAfterAPush(lua_State* L) {
  MOON_LUA_STACK_CHECK(L, 0);
  lua_pushnumber(L, 1);
  throw std::runtime_error("failed");
}

TEST(LuaStackBalanceTest, AFunctionThatLeavesOtherThanItPromisedAborts) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is compiled into debug builds only";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  lua_State* L = luaL_newstate();
  lua_pushnil(L);  // the check counts from the top it finds
  EXPECT_EQ(PushesOne(L), 1);
  EXPECT_EQ(lua_gettop(L), 2);
  EXPECT_THROW(ThrowsAfterAPush(L), std::runtime_error);
  EXPECT_DEATH(PushesTwo(L), "Lua stack check failed at .*LuaStackBalanceTest.cpp:[0-9]+: .*top at 5, it promised 4");
  lua_close(L);
#endif
}

}  // namespace
}  // namespace moon::lua
