// The runtime's base script in a plain LuaJIT state: value-type math and
// text, equality tolerances, type codes, the New/Get pairs the native side
// calls, and the per-frame functions with their listener lists.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <luajit.h>

#include <string>

#include "support/TestScript.h"

namespace {

using moon::test::ReadScript;

// GoogleTest builds a new fixture object for each test, so a script may change globals or listener
// lists without affecting the next test.
class LuaLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    // Turns the JIT compiler off for the whole state, so the scripts run in the interpreter.
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    lua_getglobal(L, "package");
    // The search path is replaced, not extended, and this has to happen before base.lua runs so
    // that any require it makes looks in the library directory.
    lua_pushstring(L, MOON_LUALIB_DIR "/?.lua");
    lua_setfield(L, -2, "path");
    lua_pop(L, 1);
    ASSERT_EQ(Call(luaL_loadfile(L, MOON_LUALIB_DIR "/base.lua")), "");
    // check{...} and expect(), shared by the scripts below.
    ASSERT_EQ(Run(ReadScript("lua/native", "value_checks")), "");
  }

  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when L may still be null.
    if (L) lua_close(L);
  }

  // Runs a chunk under a traceback handler; "" on success, else the message.
  std::string Run(const std::string& chunk) {
    // The leading "=" makes Lua use the rest of the name as it stands, so messages begin with
    // "case:" and a line number.
    return Call(luaL_loadbuffer(L, chunk.data(), chunk.size(), "=case"));
  }

  // Expects the loader's result on top of the stack: the compiled chunk when loadStatus is 0,
  // otherwise the error message.
  std::string Call(int loadStatus) {
    const int top = lua_gettop(L);
    std::string error;
    if (loadStatus != 0) {
      error = lua_tostring(L, -1);
    } else {
      lua_getglobal(L, "debug");
      lua_getfield(L, -1, "traceback");
      lua_remove(L, -2);
      // The handler must lie below the chunk, because lua_pcall takes the function from the top;
      // with no arguments, the handler is then at index -2.
      lua_insert(L, -2);
      if (lua_pcall(L, 0, 0, -2) != 0) {
        const char* message = lua_tostring(L, -1);
        // debug.traceback returns an error value such as a table unchanged, and lua_tostring gives
        // null for it, which a std::string can't be built from.
        error = message ? message : "(error value is not a string)";
      }
    }
    lua_settop(L, top);
    return error;
  }

  lua_State* L = nullptr;
};

// A macro rather than a function, so that a failure is reported at the line of the test that used
// it.
#define EXPECT_LUA(chunk) EXPECT_EQ(Run(chunk), "")

// The script runs as a single chunk, so the first error it raises ends it and the checks after
// that point don't run.
TEST_F(LuaLibTest, DefinesEverythingTheHostCaches) {
  EXPECT_LUA(ReadScript("lua/native", "host_cached_names"));
}

TEST_F(LuaLibTest, Vector3Math) {
  EXPECT_LUA(ReadScript("lua/native", "vector3_math"));
}

TEST_F(LuaLibTest, QuaternionMath) {
  EXPECT_LUA(ReadScript("lua/native", "quaternion_math"));
}

TEST_F(LuaLibTest, Vector2AndVector4Math) {
  EXPECT_LUA(ReadScript("lua/native", "vector2_vector4_math"));
}

TEST_F(LuaLibTest, ColorMath) {
  EXPECT_LUA(ReadScript("lua/native", "color_math"));
}

TEST_F(LuaLibTest, TextLikeTheEngine) {
  EXPECT_LUA(ReadScript("lua/native", "value_text"));
}

TEST_F(LuaLibTest, EqualityTolerance) {
  EXPECT_LUA(ReadScript("lua/native", "equality_tolerance"));
}

TEST_F(LuaLibTest, ValueTypeCodes) {
  EXPECT_LUA(ReadScript("lua/native", "value_type_codes"));
}

TEST_F(LuaLibTest, NewGetRoundTrips) {
  EXPECT_LUA(ReadScript("lua/native", "new_get_round_trips"));
}

TEST_F(LuaLibTest, FrameFunctionsCallTheirListeners) {
  EXPECT_LUA(ReadScript("lua/native", "frame_listeners"));
}

TEST_F(LuaLibTest, FrameListenerChangesDuringDispatch) {
  EXPECT_LUA(ReadScript("lua/native", "frame_listener_changes"));
}

// The script must catch the listener's error itself; one that escaped would come back from Run as
// text and fail the test.
TEST_F(LuaLibTest, FrameListenerErrorReachesTheCaller) {
  EXPECT_LUA(ReadScript("lua/native", "frame_listener_error"));
}

}  // namespace
