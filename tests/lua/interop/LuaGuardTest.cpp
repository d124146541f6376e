// The one guard between C++ exceptions and Lua errors: every kind of
// exception reaches Lua with its message and is recorded once; a Lua error
// on its way out is left alone; a failure while recording is not lost.
#include "lua/interop/LuaGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <lua.hpp>

#include "lua/interop/LuaContext.h"
#include "support/ContextStateTest.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/StackTraceProvider.h"
#include "lua/native/Bridge.h"
#include "lua/native/Trampoline.h"

namespace moon::lua {
namespace {

class LuaGuardTest : public test::ContextStateTest {};

int cleanups = 0;
struct Cleanup {
  ~Cleanup() { ++cleanups; }
};

struct NotAnException {
  int code;
};

int ThrowsRuntimeError(lua_State* L) {
  return LuaGuard::Run(L, [] {
    Cleanup cleanup;
    throw std::runtime_error("disk full");
    return 0;
  });
}
int ThrowsEmptyMessage(lua_State* L) {
  return LuaGuard::Run(L, [] {
    Cleanup cleanup;
    throw std::runtime_error("");
    return 0;
  });
}
int ThrowsNonException(lua_State* L) {
  return LuaGuard::Run(L, [] {
    Cleanup cleanup;
    throw NotAnException{42};
    return 0;
  });
}
int ReturnsTwo(lua_State* L) {
  return LuaGuard::Run(L, [L] {
    lua_pushnumber(L, 1);
    lua_pushnumber(L, 2);
    return 2;
  });
}

// The inner error of the LuaError the guard recorded, rethrown for `check`.
template <class Check>
void ExpectRecorded(std::exception_ptr last, const std::string& message, Check check) {
  ASSERT_TRUE(last);
  try {
    std::rethrow_exception(last);
  } catch (const LuaError& reported) {
    EXPECT_EQ(reported.what(), message);
    ASSERT_TRUE(reported.InnerException());
    check(reported.InnerException());
  } catch (...) {
    ADD_FAILURE() << "the last error is no LuaError";
  }
}

TEST_F(LuaGuardTest, EveryKindOfExceptionBecomesALuaErrorAndIsRecordedOnce) {
  const struct {
    const char* name;
    lua_CFunction body;
    const char* message;
    bool standard;
  } cases[] = {
      {"runtime", &ThrowsRuntimeError, "disk full", true},
      {"empty", &ThrowsEmptyMessage, "", true},
      {"other", &ThrowsNonException, LuaGuard::kUnknownException, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Under the trampoline, and pushed plainly, which raises at once.
    for (const bool trampolined : {true, false}) {
      SCOPED_TRACE(trampolined ? "trampolined" : "plain");
      cleanups = 0;
      if (trampolined) {
        bridge_push_wrapped_function(L, c.body);
      } else {
        lua_pushcfunction(L, c.body);
      }
      lua_setglobal(L, "f");
      EXPECT_EQ(Run("local ok, m = pcall(f) assert(not ok) error('[' .. m .. ']', 0)"),
                std::string("[") + c.message + "]");
      EXPECT_EQ(cleanups, 1);
      ExpectRecorded(context.TakeLastError(), c.message, [&](const std::exception_ptr& inner) {
        if (c.standard) {
          EXPECT_THROW(std::rethrow_exception(inner), std::runtime_error);
        } else {
          EXPECT_THROW(std::rethrow_exception(inner), NotAnException);
        }
      });
      EXPECT_FALSE(context.HasLastError());
    }
  }

  // A body that returns is untouched: its results, nothing recorded.
  lua_pushcfunction(L, &ReturnsTwo);
  lua_setglobal(L, "two");
  EXPECT_EQ(Run("local a, b = two() assert(a == 1 and b == 2)"), "");
  EXPECT_FALSE(context.HasLastError());
}

int RaisesLuaError(lua_State* L) {
  return LuaGuard::Run(L, [L] {
    Cleanup cleanup;
    return luaL_error(L, "raised by %s", "Lua");
  });
}

TEST_F(LuaGuardTest, ALuaErrorUnwindingThroughTheBodyPassesUnchanged) {
  cleanups = 0;
  lua_pushcfunction(L, &RaisesLuaError);
  lua_setglobal(L, "raises");
  EXPECT_EQ(Run("local ok, m = pcall(raises) assert(not ok) error(m, 0)"), "raised by Lua");
  EXPECT_EQ(cleanups, 1);
  EXPECT_FALSE(context.HasLastError());
}

// A trace that cannot be taken: recording the LuaError fails.
class FailingProvider final : public StackTraceProvider {
 public:
  FailingProvider() { previous_ = Install(this); }
  ~FailingProvider() override { Install(previous_); }
  void Capture(int, CapturedTrace&) override { throw std::length_error("no trace today"); }
  std::vector<StackFrame> Resolve(const CapturedTrace&) override { return {}; }

 private:
  StackTraceProvider* previous_;
};

TEST_F(LuaGuardTest, AFailureWhileRecordingBecomesTheLastErrorAndTheLuaErrorStillGoes) {
  native::PushWrapped<&ThrowsRuntimeError>(L);
  lua_setglobal(L, "f");
  {
    FailingProvider provider;
    EXPECT_EQ(Run("f()"), "disk full");
  }
  const std::exception_ptr last = context.TakeLastError();
  ASSERT_TRUE(last);
  EXPECT_THROW(std::rethrow_exception(last), std::length_error);
  // The closure works again once traces can be taken.
  EXPECT_EQ(Run("local ok = pcall(f) assert(not ok)"), "");
  EXPECT_TRUE(context.TakeLastError());
}

}  // namespace
}  // namespace moon::lua
