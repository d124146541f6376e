// The error trampoline, argument errors, the traceback handler, require and
// the per-frame calls under it, and protected table access.
#include <string>

#include "NativeStateFixture.h"
#include "lua/native/RegistrySlots.h"
#include "lua/native/Trampoline.h"

using moon::test::NativeStateFixture;

namespace {

class ErrorHandlingTest : public NativeStateFixture {
 protected:
  void SetUp() override {
    NativeStateFixture::SetUp();
    Register("failing", Failing);
    Register("argcheck", ArgCheck);
    lua_pushcfunction(L, Failing);
    lua_setglobal(L, "plainFailing");
  }
  void Register(const char* name, lua_CFunction fn) {
    bridge_push_wrapped_function(L, fn);
    lua_setglobal(L, name);
  }

  // Fails when its first argument is true, as a bound function whose C++
  // body threw would: flag set and message pushed, then it returns.
  static int Failing(lua_State* L) {
    std::string owned(100, 'x');  // freed by its destructor before the raise
    if (lua_toboolean(L, 1)) return bridge_set_error_flag(L, "managed failure");
    lua_pushstring(L, "fine");
    return 1;
  }

  // Reports a bad argument number 2 the way the stack helpers do.
  static int ArgCheck(lua_State* L) {
    const int n = static_cast<int>(luaL_optinteger(L, 2, 2));
    bridge_arg_error(L, n, "number expected, got table");
    return lua_error(L);
  }

  std::string TopString() {
    const char* s = lua_tostring(L, -1);
    return s ? s : "";
  }
};

TEST_F(ErrorHandlingTest, TrampolineRaisesAfterTheFunctionReturnedAndStaysUsable) {
  Run("ok, err = pcall(failing, true)");
  EXPECT_EQ(Eval("ok"), "false");
  EXPECT_EQ(Eval("err"), "managed failure");
  EXPECT_EQ(Eval("failing(false)"), "fine");
  Run("ok2, err2 = pcall(failing, true)");
  EXPECT_EQ(Eval("err2"), "managed failure");
  EXPECT_EQ(Eval("failing()"), "fine");
}

// debug.setupvalue lets a script replace the function a trampoline calls.
TEST_F(ErrorHandlingTest, TrampolineRefusesAWrappedValueThatIsNoCFunction) {
  for (const char* replacement : {"1", "nil", "function() return 'lua' end", "{}", "failing"}) {
    Run(std::string("f = (function() local _, up = debug.getupvalue(failing, 2) return up end)() "
                    "debug.setupvalue(failing, 2, ") + replacement + ")");
    EXPECT_NE(RunError("failing(false)").find("wraps no C function"), std::string::npos) << replacement;
    Run("debug.setupvalue(failing, 2, f)");
    EXPECT_EQ(Eval("failing(false)"), "fine") << replacement;
  }
}

// Calls the global `inner` (which may fail inside a pcall), then succeeds.
int CallsInner(lua_State* L) {
  luaL_dostring(L, "innerOk = pcall(inner, true)");
  lua_pushstring(L, "outer done");
  return 1;
}

TEST_F(ErrorHandlingTest, CompileTimeTrampolineBehavesTheSame) {
  moon::lua::native::PushWrapped<Failing>(L);
  lua_setglobal(L, "inner");
  moon::lua::native::PushWrapped<CallsInner>(L);
  lua_setglobal(L, "outer");
  Run("ok, err = pcall(inner, true)");
  EXPECT_EQ(Eval("err"), "managed failure");
  EXPECT_EQ(Eval("inner(false)"), "fine");
  // A failure caught inside a nested call does not leak into the caller.
  EXPECT_EQ(Eval("outer()"), "outer done");
  EXPECT_EQ(Eval("innerOk"), "false");
  EXPECT_EQ(Eval("failing(false) .. inner(false)"), "finefine");
  EXPECT_EQ(moon::lua::native::pendingErrorFlags, 0);
}

TEST_F(ErrorHandlingTest, ErrorFlagWithoutTrampolineDoesNotCorruptTheState) {
  // Not wrapped: no flag to set, so the message comes back as a result.
  EXPECT_EQ(Eval("plainFailing(true)"), "managed failure");
  EXPECT_EQ(Eval("failing(false)"), "fine");
}

TEST_F(ErrorHandlingTest, ArgumentErrorMessages) {
  Run(R"(
    obj = { check = argcheck }
    function viaFunction() local r = argcheck(1, 2) return r end
    function viaMethod(n) local r = obj:check(n) return r end
  )");
  struct Case {
    const char* call;
    const char* expected;
  } cases[] = {
      {"viaFunction()", "bad argument #2 to 'argcheck' (number expected, got table)"},
      {"viaMethod(2)", "bad argument #1 to 'check' (number expected, got table)"},
      {"viaMethod(1)", "calling 'check' on bad self (number expected, got table)"},
  };
  for (const auto& c : cases) {
    const std::string err = RunError(std::string("local ok, e = pcall(function() ") + c.call +
                                     " end) error(e, 0)");
    EXPECT_NE(err.find(c.expected), std::string::npos) << c.call << ": " << err;
    EXPECT_EQ(err.rfind("test:", 0), 0u) << "position prefix missing: " << err;
  }
  // Outside any running function there is no name to report.
  bridge_arg_error(L, 3, "oops");
  EXPECT_EQ(TopString(), "bad argument #3 (oops)");
  lua_settop(L, 0);
}

TEST_F(ErrorHandlingTest, TracebackHandler) {
  bridge_push_traceback_handler(L);
  lua_setglobal(L, "handler");
  Run(R"(
    local function fail() error('boom') end
    ok, traced = xpcall(fail, handler)
    ok2, kept = xpcall(function() error({ code = 7 }) end, handler)
    already = handler('msg\nstack traceback:\n\tsomewhere')
    co = coroutine.create(function() coroutine.yield() end)
    coroutine.resume(co)
    other = handler(co, 'in thread')
    absent = select('#', handler()) == 1 and handler() == nil
  )");
  EXPECT_EQ(Eval("ok"), "false");
  EXPECT_EQ(Eval("traced:find('boom', 1, true) ~= nil"), "true");
  EXPECT_EQ(Eval("select(2, traced:gsub('stack traceback:', ''))"), "1");
  EXPECT_EQ(Eval("traced:find('in function <test:2>', 1, true) ~= nil"), "true");
  EXPECT_EQ(Eval("kept.code"), "7");
  EXPECT_EQ(Eval("already"), "msg\nstack traceback:\n\tsomewhere");
  EXPECT_EQ(Eval("other:find('in thread\\nstack traceback:', 1, true) == 1"), "true");
  EXPECT_EQ(Eval("other:find('in function <test:6>', 1, true) ~= nil"), "true") << Eval("other");
  EXPECT_EQ(Eval("absent"), "true");

  // The handler is created once per state.
  bridge_push_traceback_handler(L);
  bridge_push_traceback_handler(L);
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_settop(L, 0);
}

TEST_F(ErrorHandlingTest, RequireUnderTheHandler) {
  Run("package.preload.answer = function(name) return { value = 42, name = name } end");
  lua_pushstring(L, "below");
  ASSERT_EQ(bridge_require(L, "answer"), 0);
  ASSERT_EQ(lua_gettop(L), 2);
  lua_getfield(L, -1, "value");
  EXPECT_EQ(lua_tointeger(L, -1), 42);
  EXPECT_STREQ(lua_tostring(L, 1), "below");
  lua_settop(L, 1);

  EXPECT_NE(bridge_require(L, "no.such.module"), 0);
  ASSERT_EQ(lua_gettop(L), 2);
  EXPECT_NE(TopString().find("module 'no.such.module' not found"), std::string::npos);
  EXPECT_NE(TopString().find("stack traceback:"), std::string::npos);
  lua_settop(L, 0);

  // The cached require is the original even if a script replaces the global.
  Run("require = function() error('replaced') end");
  EXPECT_EQ(bridge_require(L, "answer"), 0);
  lua_settop(L, 0);
}

TEST_F(ErrorHandlingTest, PerFrameCalls) {
  Run(moon::test::ReadScript("lua/native", "minimal_base"));
  ASSERT_EQ(bridge_cache_lua_types(L), 0);
  EXPECT_EQ(bridge_call_update(L, 0.5f, 0.25f), 0);
  lua_settop(L, 0);
  EXPECT_EQ(bridge_call_late_update(L), 0);
  lua_settop(L, 0);
  EXPECT_EQ(bridge_call_fixed_update(L, 0.125f), 0);
  lua_settop(L, 0);
  EXPECT_EQ(Eval("#frames"), "3");
  EXPECT_EQ(Eval("frames[1][1] .. frames[1][2] .. ',' .. frames[1][3]"), "Update0.5,0.25");
  EXPECT_EQ(Eval("frames[2][1]"), "LateUpdate");
  EXPECT_EQ(Eval("frames[3][1] .. frames[3][2]"), "FixedUpdate0.125");

  // The cached function is called even after the global changes; its error
  // comes back as a status with the traced message above the handler.
  Run("local old = Update Update = nil function brokenFrame() error('frame failed') end");
  lua_rawgeti(L, LUA_REGISTRYINDEX, moon::lua::native::kSlotUpdate);
  lua_getglobal(L, "brokenFrame");
  lua_rawseti(L, LUA_REGISTRYINDEX, moon::lua::native::kSlotUpdate);
  lua_settop(L, 0);
  EXPECT_NE(bridge_call_update(L, 0.1f, 0.1f), 0);
  ASSERT_EQ(lua_gettop(L), 2);
  EXPECT_EQ(lua_type(L, 1), LUA_TFUNCTION);  // the handler stays for the caller to pop
  EXPECT_NE(TopString().find("frame failed"), std::string::npos);
  EXPECT_NE(TopString().find("stack traceback:"), std::string::npos);
  lua_settop(L, 0);
}

TEST_F(ErrorHandlingTest, ProtectedTableAccess) {
  Run(R"(
    plain = { a = 1 }
    raising = setmetatable({}, {
      __index = function(t, k) error('no field ' .. k) end,
      __newindex = function(t, k, v) error('read only') end })
    proxied = setmetatable({}, { __index = function(t, k) return k .. '!' end })
  )");
  lua_getglobal(L, "plain");
  ASSERT_EQ(bridge_protected_getfield(L, -1, "a"), 0);
  EXPECT_EQ(lua_tointeger(L, -1), 1);
  lua_pop(L, 1);
  lua_pushinteger(L, 5);
  ASSERT_EQ(bridge_protected_setfield(L, -2, "b"), 0);
  lua_pushstring(L, "b");
  ASSERT_EQ(bridge_protected_gettable(L, 1), 0);
  EXPECT_EQ(lua_tointeger(L, -1), 5);
  lua_pop(L, 1);
  lua_pushstring(L, "c");
  lua_pushstring(L, "see");
  ASSERT_EQ(bridge_protected_settable(L, -3), 0);
  EXPECT_EQ(lua_gettop(L), 1);
  lua_settop(L, 0);
  EXPECT_EQ(Eval("plain.c"), "see");

  lua_getglobal(L, "raising");
  ASSERT_NE(bridge_protected_getfield(L, -1, "x"), 0);
  EXPECT_NE(TopString().find("no field x"), std::string::npos);
  lua_settop(L, 1);
  lua_pushinteger(L, 1);
  ASSERT_NE(bridge_protected_setfield(L, 1, "y"), 0);
  EXPECT_NE(TopString().find("read only"), std::string::npos);
  lua_settop(L, 1);
  lua_pushstring(L, "k");
  lua_pushinteger(L, 1);
  ASSERT_NE(bridge_protected_settable(L, 1), 0);
  EXPECT_EQ(lua_gettop(L), 2);
  lua_settop(L, 0);

  // Metamethods run, and pseudo-indices are used as they are.
  lua_getglobal(L, "proxied");
  lua_pushstring(L, "key");
  ASSERT_EQ(bridge_protected_gettable(L, -2), 0);
  EXPECT_STREQ(lua_tostring(L, -1), "key!");
  lua_settop(L, 0);
  ASSERT_EQ(bridge_protected_getfield(L, LUA_GLOBALSINDEX, "plain"), 0);
  EXPECT_TRUE(lua_istable(L, -1));
  lua_settop(L, 0);
}

}  // namespace
