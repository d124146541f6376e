/*
 * Gives each test its own Lua state, created with the JIT switched off before the runtime is
 * opened, and closed afterwards. Run goes through RunError, while Eval compiles its own chunk;
 * both put the stack back to its former height.
 */
#include "NativeStateFixture.h"

#include <lua.hpp>

namespace moon::test {

void NativeStateFixture::SetUp() {
  L = luaL_newstate();
  ASSERT_NE(L, nullptr);
  luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
  bridge_open_runtime(L);
}

void NativeStateFixture::TearDown() {
  // gtest calls TearDown even when SetUp stopped at its ASSERT, so L may be null.
  if (L) lua_close(L);
  L = nullptr;
}

void NativeStateFixture::Run(const std::string& chunk) {
  const std::string error = RunError(chunk);
  // A failed ASSERT leaves only Run; the calling test goes on.
  ASSERT_EQ(error, "") << "in chunk:\n" << chunk;
}

std::string NativeStateFixture::RunError(const std::string& chunk) {
  const int top = lua_gettop(L);
  std::string error;
  if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    const char* msg = lua_tostring(L, -1);
    error = msg ? msg : "(non-string error)";
  }
  lua_settop(L, top);
  return error;
}

std::string NativeStateFixture::Eval(const std::string& expression) {
  const int top = lua_gettop(L);
  const std::string chunk = "return tostring(" + expression + ")";
  std::string result;
  if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=eval") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
    result = std::string("error: ") + lua_tostring(L, -1);
  } else {
    result = lua_tostring(L, -1);
  }
  lua_settop(L, top);
  return result;
}

}  // namespace moon::test
