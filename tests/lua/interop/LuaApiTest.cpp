/*
 * Tests the LuaApi facade against a live Lua state supplied by the fixture, mostly by pushing
 * values with the plain C API, calling one facade member and checking the result together with the
 * stack height. Failures surface in two forms: a call made directly from C++ throws LuaError,
 * while a bound function called from a script catches its exception and reports it so that Lua
 * sees an ordinary error. Run executes a script and gives back its error text, empty on success,
 * so scripts carry their own assertions. The last error is stored with the state and is taken out
 * with TakeLastError. Debug records, library openers and LuaNamedObject are covered at the end.
 */
#include "lua/interop/LuaApi.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "lua/interop/LuaContext.h"
#include "support/ContextStateTest.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaNamedObject.h"
#include "lua/native/Trampoline.h"

namespace moon::lua {
namespace {

using namespace std::string_literals;

// Adds nothing to the base fixture; it gives these tests their suite name and access to L and Run.
class LuaApiTest : public test::ContextStateTest {};

// Calls fn and returns the LuaError it throws, failing the test when it does not.
template <class Fn>
LuaError CatchLuaError(Fn&& fn) {
  try {
    fn();
  } catch (const LuaError& error) {
    return error;
  }
  // ADD_FAILURE does not stop the test, so a placeholder error is returned and the caller's later
  // checks still have something to compare.
  ADD_FAILURE() << "no LuaError thrown";
  return LuaError("none");
}

// ---- Protected table access --------------------------------------------------

constexpr const char* kRaisingTable = R"lua(
  t = setmetatable({}, {
    __index = function(_, k) error('no field ' .. tostring(k)) end,
    __newindex = function(_, k) error('cannot set ' .. tostring(k)) end,
  })
)lua";

// One row of the table test below. The access is a captureless lambda, which converts to a plain
// function pointer, so everything it needs arrives as parameters.
struct ProtectedCase {
  const char* name;
  std::vector<const char*> operands;  // pushed above the table, consumed by the access
  void (*access)(lua_State*, int table);
  const char* message;
};

TEST_F(LuaApiTest, ProtectedAccessTurnsARaisingMetamethodIntoLuaErrorWithTheMessageOnTop) {
  ASSERT_EQ(Run(kRaisingTable), "");
  const ProtectedCase cases[] = {
      {"getfield", {}, [](lua_State* s, int t) { LuaApi::lua_getfield(s, t, "x"); }, "no field x"},
      {"setfield", {"v"}, [](lua_State* s, int t) { LuaApi::lua_setfield(s, t, "x"); }, "cannot set x"},
      {"gettable", {"k"}, [](lua_State* s, int t) { LuaApi::lua_gettable(s, t); }, "no field k"},
      {"settable", {"k", "v"}, [](lua_State* s, int t) { LuaApi::lua_settable(s, t); }, "cannot set k"},
  };
  for (const ProtectedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The sentinel sits at index 1 and the table at index 2, which makes damage below the accessed
    // table visible.
    lua_pushnumber(L, 99);  // a value below must survive
    lua_getglobal(L, "t");
    const int table = lua_gettop(L);
    for (const char* operand : c.operands) lua_pushstring(L, operand);
    const int top = lua_gettop(L);
    // For settable the table is at 2 and the top at 4, giving 2 - 4 - 1 = -3. A negative index
    // counts from the top, so it would name another slot if the facade pushed its own values
    // before resolving it.
    const LuaError error = CatchLuaError([&] { c.access(L, table - top - 1); });  // a relative index
    // Searched for and not compared whole, because error() puts the chunk name and line in front
    // of the text.
    EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    // The operands are consumed and the message stays for the caller, who restores its top.
    EXPECT_EQ(lua_gettop(L), top - static_cast<int>(c.operands.size()) + 1);
    EXPECT_STREQ(lua_tostring(L, -1), error.what());
    // Drops the table and the message together, leaving the sentinel on top for the next check.
    lua_settop(L, table - 1);
    EXPECT_EQ(lua_tonumber(L, -1), 99);
    lua_settop(L, 0);
  }
}

TEST_F(LuaApiTest, ProtectedAccessRunsMetamethodsOnSuccess) {
  // The writes go to log and never into t itself, so t stays empty and each read or assignment of
  // a key reaches its metamethod.
  ASSERT_EQ(Run("log = {} t = setmetatable({}, { __index = function(_, k) return k .. '!' end,"
                " __newindex = function(_, k, v) log[#log + 1] = k .. '=' .. v end })"),
            "");
  lua_getglobal(L, "t");
  LuaApi::lua_getfield(L, -1, "a");
  EXPECT_STREQ(lua_tostring(L, -1), "a!");
  lua_pop(L, 1);
  lua_pushstring(L, "b");
  // The key on top is replaced by the result, so one pop brings the stack back to the table alone
  // at index 1.
  LuaApi::lua_gettable(L, 1);
  EXPECT_STREQ(lua_tostring(L, -1), "b!");
  lua_pop(L, 1);
  lua_pushstring(L, "1");
  LuaApi::lua_setfield(L, 1, "c");
  lua_pushstring(L, "d");
  lua_pushstring(L, "2");
  LuaApi::lua_settable(L, 1);
  // Both setters must have consumed their operands: one value for setfield, a key and a value for
  // settable.
  EXPECT_EQ(lua_gettop(L), 1);
  EXPECT_EQ(Run("assert(log[1] == 'c=1' and log[2] == 'd=2')"), "");
}

TEST_F(LuaApiTest, GlobalAndRegistryMembersGoThroughTheProtectedForms) {
  // Written plainly the macro maps onto the facade's protected members; in
  // parentheses the member itself is called.
  lua_pushstring(L, "one");
  LuaApi::lua_setglobal(L, "g");
  lua_pushstring(L, "two");
  (LuaApi::lua_setglobal)(L, "h");
  LuaApi::lua_getglobal(L, "g");
  (LuaApi::lua_getglobal)(L, "h");
  EXPECT_STREQ(lua_tostring(L, -2), "one");
  EXPECT_STREQ(lua_tostring(L, -1), "two");
  lua_settop(L, 0);

  // From here a read of an undefined global raises. This gives the parenthesised member an error
  // to turn into LuaError, which shows that it is protected as well.
  ASSERT_EQ(Run("setmetatable(_G, { __index = function(_, k) error('undefined global ' .. k) end })"), "");
  const LuaError error = CatchLuaError([&] { (LuaApi::lua_getglobal)(L, "missing"); });
  EXPECT_NE(std::string(error.what()).find("undefined global missing"), std::string::npos);
  lua_settop(L, 0);

  lua_pushstring(L, "in registry");
  // Seeded with the plain C function, so that only the read is under test.
  lua_setfield(L, LUA_REGISTRYINDEX, "Key");
  LuaApi::GetRegistryField(L, "Key");
  EXPECT_STREQ(lua_tostring(L, -1), "in registry");
}

// ---- Text ------------------------------------------------------------------------

TEST_F(LuaApiTest, TextWithZeroBytesCrossesWholeBothWays) {
  // The s suffix builds the string from the literal's full length, 5 bytes. A const char* would
  // end at the first zero and leave just "a".
  const std::string bytes = "a\0b\0\xff"s;
  LuaApi::PushLString(L, bytes, static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(lua_objlen(L, -1), bytes.size());
  EXPECT_EQ(LuaApi::ToString(L, -1), bytes);
  int32_t length = -1;
  EXPECT_EQ(LuaApi::luaL_checklstring(L, -1, length), bytes);
  EXPECT_EQ(length, 5);
  // The pointer refers to memory owned by Lua and stays valid while the string is on the stack, so
  // it is read before anything is popped.
  const char* raw = LuaApi::ToLString(L, -1, length);
  EXPECT_EQ(LuaApi::PtrToString(raw, length), bytes);

  const std::vector<uint8_t> array = {0, 1, 0, 2};
  // The length argument limits how much of the span is pushed: three of its four bytes.
  LuaApi::PushLString(L, std::span<const uint8_t>(array), 3);
  EXPECT_EQ(LuaApi::ToString(L, -1), "\0\1\0"s);

  // A text is pushed up to its first zero byte, as the C string it becomes.
  LuaApi::PushString(L, std::string_view("ab\0cd", 5));
  EXPECT_EQ(LuaApi::ToString(L, -1), "ab");
  LuaApi::PushString(L, "xy");
  EXPECT_EQ(LuaApi::ToString(L, -1), "xy");
  // The cast picks the const char* overload. A null pointer becomes nil and not an empty string.
  LuaApi::PushString(L, static_cast<const char*>(nullptr));
  EXPECT_TRUE(lua_isnil(L, -1));
}

TEST_F(LuaApiTest, ToStringGivesNoneForNonTextAndConvertsNumbersInPlace) {
  lua_newtable(L);
  EXPECT_EQ(LuaApi::ToString(L, -1), std::nullopt);
  lua_pushnumber(L, 12);
  EXPECT_EQ(LuaApi::ToString(L, -1), "12");
  // Reading the number as text changed the stack slot itself. A caller iterating with lua_next
  // must therefore not do this to a numeric key, since the traversal would lose its place.
  EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);
  EXPECT_EQ(LuaApi::ToString(L, 5), std::nullopt);  // above the top
}

TEST_F(LuaApiTest, PushLStringRefusesLengthsBeyondItsLimitBeforeTouchingTheStack) {
  const std::string bytes = "abc";
  // Three bytes are too few for these lengths as well, so getting a LuaError shows that the limit
  // is tested before the size of the text. The message carries the length in decimal, for example
  // 2147483647.
  for (int32_t length : {0x7FFFFF00, 0x7FFFFFFF}) {
    const LuaError error = CatchLuaError([&] { LuaApi::PushLString(L, bytes, length); });
    EXPECT_NE(std::string(error.what()).find(std::to_string(length)), std::string::npos) << error.what();
    EXPECT_EQ(lua_gettop(L), 0);
  }
  // Within the limit, a length the bytes do not have is refused too, rather
  // than read past them.
  EXPECT_THROW(LuaApi::PushLString(L, bytes, 4), core::ArgumentOutOfRangeError);
  EXPECT_THROW(LuaApi::PushLString(L, bytes, -1), core::ArgumentOutOfRangeError);
  EXPECT_EQ(lua_gettop(L), 0);
  LuaApi::PushLString(L, bytes, 2);
  EXPECT_EQ(LuaApi::ToString(L, -1), "ab");
}

// ---- Type queries and the type-name table ----------------------------------------

TEST_F(LuaApiTest, TypePredicatesMakeOneTypeQueryEach) {
  ASSERT_EQ(Run("values = { n = nil }"), "");
  lua_pushnil(L);                  // 1
  lua_pushboolean(L, 0);           // 2
  lua_pushlightuserdata(L, this);  // 3
  lua_newtable(L);                 // 4
  lua_pushcfunction(L, [](lua_State*) { return 0; });  // 5
  lua_newthread(L);                // 6
  // One predicate with the stack positions where it must answer true; it must answer false at the
  // others, so every predicate is also tested against the types it should reject.
  struct Row {
    bool (*is)(lua_State*, int);
    const char* name;
    std::vector<int> trueAt;  // stack positions 1..7 (7 is above the top)
  };
  const Row rows[] = {
      {LuaApi::IsNil, "IsNil", {1}},
      {LuaApi::IsBoolean, "IsBoolean", {1, 2}},  // nil reads as false
      {LuaApi::IsLightUserData, "IsLightUserData", {3}},
      {LuaApi::IsTable, "IsTable", {4}},
      {LuaApi::IsFunction, "IsFunction", {5}},
      {LuaApi::IsThread, "IsThread", {6}},
      {LuaApi::IsNone, "IsNone", {7}},
      {LuaApi::IsNoneOrNil, "IsNoneOrNil", {1, 7}},
  };
  for (const Row& row : rows) {
    // Position 7 lies one above the top of six values, which is how the "none" case is reached
    // without pushing anything.
    for (int index = 1; index <= 7; ++index) {
      const bool expected = std::find(row.trueAt.begin(), row.trueAt.end(), index) != row.trueAt.end();
      EXPECT_EQ(row.is(L, index), expected) << row.name << " at " << index;
    }
  }
  // The predicates only look: after 9 rows of 7 queries the six values are still all there is.
  EXPECT_EQ(lua_gettop(L), 6);
}

TEST_F(LuaApiTest, TypeNamesFollowTheTypeCodes) {
  EXPECT_STREQ(LuaApi::lua_typename(LUA_TNONE), "no value");
  EXPECT_STREQ(LuaApi::lua_typename(LUA_TNIL), "nil");
  EXPECT_STREQ(LuaApi::lua_typename(LUA_TBOOLEAN), "boolean");
  EXPECT_STREQ(LuaApi::lua_typename(LUA_TNUMBER), "number");
  EXPECT_STREQ(LuaApi::lua_typename(LUA_TSTRING), "string");
  EXPECT_STREQ(LuaApi::lua_typename(LUA_TTABLE), "table");
  EXPECT_STREQ(LuaApi::lua_typename(LUA_TFUNCTION), "function");
  EXPECT_STREQ(LuaApi::lua_typename(LUA_TTHREAD), "thread");
  // The codes run from LUA_TNONE (-1) to LUA_TTHREAD (8), so 9 and -2 are the nearest values
  // outside the table on either side.
  EXPECT_THROW(LuaApi::lua_typename(9), core::ArgumentOutOfRangeError);
  EXPECT_THROW(LuaApi::lua_typename(-2), core::ArgumentOutOfRangeError);
  lua_pushnumber(L, 1);
  EXPECT_STREQ(LuaApi::TypeName(L, 1), "number");
  EXPECT_STREQ(LuaApi::TypeName(L, 2), "no value");
}

TEST_F(LuaApiTest, IndexArithmetic) {
  lua_pushnil(L);
  lua_pushnil(L);
  lua_pushnil(L);
  // With three values on the stack a relative index becomes top + index + 1: -1 gives 3, -3 gives
  // 1, and 0 gives 4, the slot just above the top. Positive and pseudo indices have to come back
  // unchanged; -10002 put through the same sum would turn into -9998, which names nothing.
  EXPECT_EQ(LuaApi::AbsIndex(L, -1), 3);
  EXPECT_EQ(LuaApi::AbsIndex(L, -3), 1);
  EXPECT_EQ(LuaApi::AbsIndex(L, 0), 4);
  EXPECT_EQ(LuaApi::AbsIndex(L, 2), 2);
  EXPECT_EQ(LuaApi::AbsIndex(L, LuaPseudoIndex::Globals), -10002);
  EXPECT_EQ(LuaApi::AbsIndex(L, LuaPseudoIndex::Registry), -10000);
  // Upvalue indices count down from the globals index: -10002 - 1 = -10003.
  EXPECT_EQ(LuaApi::UpvalueIndex(1), -10003);
  EXPECT_EQ(LuaApi::UpvalueIndex(2), lua_upvalueindex(2));
  LuaApi::Pop(L, 2);
  EXPECT_EQ(lua_gettop(L), 1);
  LuaApi::GetRegistry(L);
  EXPECT_TRUE(lua_rawequal(L, -1, LUA_REGISTRYINDEX));
}

// ---- Argument checks --------------------------------------------------------------

TEST_F(LuaApiTest, IntegerAndNumberChecks) {
  // The same five values serve all the checks below. Numeric strings count as numbers, the table
  // is the one value that converts to neither number nor text, and index 6 is an argument that was
  // not passed.
  lua_pushstring(L, "0");                 // 1
  lua_newtable(L);                        // 2
  lua_pushnumber(L, 7.9);                 // 3
  lua_pushnumber(L, 4294967296.0 + 5);    // 4
  lua_pushstring(L, "12");                // 5
  EXPECT_EQ(LuaApi::luaL_checkinteger(L, 1), 0);
  // The fraction is cut off, not rounded: 7.9 gives 7.
  EXPECT_EQ(LuaApi::luaL_checkinteger(L, 3), 7);
  EXPECT_EQ(LuaApi::luaL_checkinteger(L, 4), 5);  // the low 32 bits
  EXPECT_EQ(LuaApi::luaL_checkinteger(L, 5), 12);
  const LuaError error = CatchLuaError([&] { LuaApi::luaL_checkinteger(L, 2); });
  EXPECT_STREQ(error.what(), "bad argument #2 (number expected, got table)");
  // A throwing check leaves the arguments where they were, so the error handling of a caller can
  // still read them.
  EXPECT_EQ(lua_gettop(L), 5);

  EXPECT_EQ(LuaApi::OptInteger(L, 6, 42), 42);
  EXPECT_EQ(LuaApi::OptInteger(L, 3, 42), 7);
  EXPECT_EQ(LuaApi::OptNumber(L, 6, 2.5), 2.5);
  // The default is for missing arguments only. The string "0" is present and converts to 0, so 2.5
  // is not used.
  EXPECT_EQ(LuaApi::OptNumber(L, 1, 2.5), 0.0);
  // A value of the wrong type is an error too; it does not fall back to the default.
  EXPECT_THROW(LuaApi::OptNumber(L, 2, 2.5), LuaError);

  int32_t length = -1;
  EXPECT_EQ(LuaApi::OptLString(L, 6, "dflt", length), "dflt");
  // The length always describes what was returned: 4 for the default "dflt", and 0 when the
  // default is null and there is no text at all.
  EXPECT_EQ(length, 4);
  EXPECT_EQ(LuaApi::OptLString(L, 6, nullptr, length), std::nullopt);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(LuaApi::OptLString(L, 5, "dflt", length), "12");
  EXPECT_THROW(LuaApi::OptLString(L, 2, "dflt", length), LuaError);
}

TEST_F(LuaApiTest, TypeChecksThrowTheArgumentErrorText) {
  lua_newtable(L);
  lua_pushnumber(L, 5);
  // The checks run directly from C++ with no Lua function active, so the messages name no
  // function. Index 1 holds a table, index 2 the number 5, and index 3 is above the top.
  struct Case {
    const char* name;
    void (*check)(lua_State*);
    const char* message;
  };
  const Case cases[] = {
      {"checklstring", [](lua_State* s) { int32_t n; LuaApi::luaL_checklstring(s, 1, n); },
       "bad argument #1 (string expected, got table)"},
      {"CheckType", [](lua_State* s) { LuaApi::CheckType(s, 2, LUA_TTABLE); },
       "bad argument #2 (table expected, got number)"},
      {"CheckAny", [](lua_State* s) { LuaApi::CheckAny(s, 3); }, "bad argument #3 (value expected)"},
      {"uint64", [](lua_State* s) { LuaApi::bridge_check_uint64(s, 1); },
       "bad argument #1 (uint64 expected, got table)"},
      {"TypeError", [](lua_State* s) { LuaApi::TypeError(s, 1, "Thing", "other"); },
       "bad argument #1 (Thing expected, got other)"},
      {"CheckUData", [](lua_State* s) { LuaApi::CheckUData(s, 1, "Meta"); },
       "bad argument #1 (Meta expected, got table)"},
  };
  for (const Case& c : cases) {
    const LuaError error = CatchLuaError([&] { c.check(L); });
    EXPECT_STREQ(error.what(), c.message) << c.name;
    EXPECT_EQ(lua_gettop(L), 2) << c.name;
  }
  // The passing side of the same checks: a plain number is accepted as a uint64, and the last two
  // calls must simply not throw.
  EXPECT_EQ(LuaApi::bridge_check_uint64(L, 2), 5u);
  LuaApi::CheckType(L, 1, LUA_TTABLE);
  LuaApi::CheckAny(L, 2);
}

TEST_F(LuaApiTest, CheckUDataAcceptsOnlyTheNamedMetatable) {
  void* data = lua_newuserdata(L, 8);  // 1
  // luaL_newmetatable leaves the metatable on the stack and lua_setmetatable pops it, so each
  // userdata keeps the index noted beside it.
  luaL_newmetatable(L, "Meta");
  lua_setmetatable(L, 1);
  void* other = lua_newuserdata(L, 8);  // 2
  luaL_newmetatable(L, "Other");
  lua_setmetatable(L, 2);
  lua_newuserdata(L, 8);  // 3, no metatable
  EXPECT_EQ(LuaApi::CheckUData(L, 1, "Meta"), data);
  EXPECT_EQ(LuaApi::CheckUData(L, 2, "Other"), other);
  EXPECT_THROW(LuaApi::CheckUData(L, 2, "Meta"), LuaError);
  // A userdata without a metatable has nothing to compare with the registered one and is refused
  // like one of a foreign type.
  EXPECT_THROW(LuaApi::CheckUData(L, 3, "Meta"), LuaError);
  EXPECT_EQ(lua_gettop(L), 3);
}

// A function as scripts reach bound ones: argument checks throw, the catch
// reports, the trampoline raises.
int AddOne(lua_State* L) {
  try {
    LuaApi::PushInteger(L, LuaApi::luaL_checkinteger(L, 1) + 1);
    return 1;
  } catch (const std::exception& e) {
    // The value is returned at once, so the function ends normally and its C++ objects are
    // destroyed before the trampoline raises the error in Lua.
    return LuaApi::ReportException(L, e);
  }
}

TEST_F(LuaApiTest, AFailedCheckInABoundFunctionReachesLuaAsAnArgumentError) {
  LuaApi::bridge_push_managed_function(L, AddOne);
  lua_setglobal(L, "addOne");
  ASSERT_EQ(Run("obj = { addOne = addOne }"), "");
  EXPECT_EQ(Run("assert(addOne(41) == 42)"), "");
  EXPECT_EQ(Run("addOne({})"), "test:1: bad argument #1 to 'addOne' (number expected, got table)");
  // The colon call passes obj as argument 1. For method calls Lua does not count self, so argument
  // 1 becomes number 0 and is reported as a bad self.
  EXPECT_EQ(Run("obj:addOne()"), "test:1: calling 'addOne' on bad self (number expected, got table)");
  EXPECT_EQ(Run("assert(addOne(1) == 2)"), "");  // the closure works again afterwards
}

// ---- ReportException ------------------------------------------------------------

int reportResult = 0;
// Kept at namespace scope because a lua_CFunction is a plain pointer and cannot carry state. The
// tests set it to zero before they count.
int reportCleanups = 0;

// Counts destructor runs. An error that jumped over the C++ frame without unwinding it would leave
// the count unchanged.
struct Cleanup {
  ~Cleanup() { ++reportCleanups; }
};

int ThrowsRuntimeError(lua_State* L) {
  Cleanup cleanup;
  try {
    throw std::runtime_error("kaputt");
  } catch (const std::exception& e) {
    // The assignment happens only if ReportException returns. When it raises from inside the
    // catch, the old value stays.
    reportResult = LuaApi::ReportException(L, e);
    return reportResult;
  }
}

int ThrowsWithOwnText(lua_State* L) {
  try {
    throw std::logic_error("inner text");
  } catch (const std::exception& e) {
    // The third argument replaces the text that Lua sees; the caught exception keeps its own text
    // as the inner one.
    return LuaApi::ReportException(L, e, "shown text");
  }
}

// Gives "outer text / inner text" for a LuaError that wraps another exception, and "?" for any
// other type. An exception_ptr can be inspected only by rethrowing it, and rethrowing a null one
// is undefined, so both the error and its inner exception must be set.
std::string InnerWhat(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const LuaError& e) {
    try {
      std::rethrow_exception(e.InnerException());
    } catch (const std::exception& inner) {
      return std::string(e.what()) + " / " + inner.what();
    }
  } catch (...) {
  }
  return "?";
}

// The first line of the reported error's C++ trace.
std::string TraceHead(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const LuaError& e) {
    // If the trace has no newline, find gives npos and substr returns the whole trace.
    return e.StackTrace().substr(0, e.StackTrace().find('\n'));
  } catch (...) {
  }
  return "?";
}

TEST_F(LuaApiTest, ReportExceptionUnderTheTrampolineRaisesAfterTheFunctionReturned) {
  reportResult = 0;
  reportCleanups = 0;
  LuaApi::bridge_push_managed_function(L, ThrowsRuntimeError);
  lua_setglobal(L, "fails");
  LuaApi::bridge_push_managed_function(L, ThrowsWithOwnText);
  lua_setglobal(L, "failsWithText");

  // Level 0 makes error() pass the message on without adding a position, so Run returns exactly
  // the text that pcall caught.
  EXPECT_EQ(Run("local ok, m = pcall(fails) assert(not ok) error(m, 0)"), "kaputt");
  EXPECT_EQ(reportResult, 1);
  // One run of the destructor shows that the function's frame was really left before the error was
  // raised.
  EXPECT_EQ(reportCleanups, 1);
  const std::exception_ptr last = LuaError::TakeLastError(L);
  EXPECT_EQ(InnerWhat(last), "kaputt / kaputt");
  // Its trace starts at the function that caught the failure.
  EXPECT_EQ(TraceHead(last), "moon::lua::(anonymous namespace).ThrowsRuntimeError(lua_State*)");
  // Taking the error also clears it, so a second call finds nothing.
  EXPECT_EQ(LuaError::TakeLastError(L), nullptr);

  EXPECT_EQ(Run("failsWithText()"), "shown text");
  EXPECT_EQ(InnerWhat(LuaError::TakeLastError(L)), "shown text / inner text");
  // The flag was reset: a second failure raises again rather than returning.
  EXPECT_EQ(Run("local ok = pcall(fails) assert(not ok)"), "");
  EXPECT_EQ(reportCleanups, 2);

  // The compile-time trampoline has the same flag.
  native::PushWrapped<ThrowsRuntimeError>(L);
  lua_setglobal(L, "failsToo");
  EXPECT_EQ(Run("local ok, m = pcall(failsToo) assert(not ok) error(m, 0)"), "kaputt");
  EXPECT_EQ(Run("failsToo()"), "kaputt");
  // Two more calls, one under pcall and one without it, bring the count from 2 to 4.
  EXPECT_EQ(reportCleanups, 4);
}

TEST_F(LuaApiTest, ReportExceptionWithoutTheTrampolineStillRaises) {
  reportCleanups = 0;
  // Pushed plainly, the function has no flag to set: returning the message
  // would turn the failure into a result, so it is raised from the catch,
  // and the function's own objects are still destroyed.
  LuaApi::Register(L, "plain", ThrowsRuntimeError);
  EXPECT_EQ(Run("local ok, m = pcall(plain) assert(not ok) error(m, 0)"), "kaputt");
  // Checked before the last call below, which runs the destructor once more.
  EXPECT_EQ(reportCleanups, 1);
  EXPECT_EQ(InnerWhat(LuaError::TakeLastError(L)), "kaputt / kaputt");
  // If the message came back as a plain result, this assignment would succeed and Run would give
  // an empty string.
  EXPECT_EQ(Run("local r = plain()"), "kaputt");
}

TEST_F(LuaApiTest, ReportExceptionOutsideAnyFunctionOnlyPushesTheMessage) {
  try {
    throw std::runtime_error("outside");
  } catch (const std::exception& e) {
    // With no function running on L there is no call to raise the error in, so the catch block
    // carries on and the message is left for the caller to pop.
    EXPECT_EQ(LuaApi::ReportException(L, e), 1);
  }
  EXPECT_EQ(lua_gettop(L), 1);
  EXPECT_STREQ(lua_tostring(L, -1), "outside");
  EXPECT_EQ(InnerWhat(LuaError::TakeLastError(L)), "outside / outside");
}

// ---- ThrowError, CallMeta, CheckStack, FindTable ------------------------------

TEST_F(LuaApiTest, ThrowErrorAddsTheLuaTracebackOrKeepsTheTextWhenTheHandlerFails) {
  lua_pushnumber(L, 1);
  const LuaError traced = CatchLuaError([&] { LuaApi::ThrowError(L, "no overload matches"); });
  // rfind with position 0 can match only at the start, which makes it a prefix test. The frames
  // listed after the heading are left open.
  EXPECT_EQ(std::string(traced.what()).rfind("no overload matches\nstack traceback:", 0), 0u) << traced.what();
  // Neither the message nor the handler may stay behind; only the number pushed at the start is
  // left.
  EXPECT_EQ(lua_gettop(L), 1);

  // The handler calls the cached debug.traceback (slot 3); make it fail.
  ASSERT_EQ(Run("debug.getregistry()[3] = function() error('handler broke') end"), "");
  const LuaError plain = CatchLuaError([&] { LuaApi::ThrowError(L, "no overload matches"); });
  EXPECT_STREQ(plain.what(), "no overload matches");
  EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(LuaApiTest, CallMetaCallsTheMetafieldAndPopsTheMessageOfAFailure) {
  ASSERT_EQ(Run("good = setmetatable({}, { __tostring = function() return 'I am good' end })"
                " bad = setmetatable({}, { __tostring = function() error('refused', 0) end })"),
            "");
  lua_getglobal(L, "good");
  // The result is pushed above the object, so the object is at index 1 for the next call.
  ASSERT_TRUE(LuaApi::CallMeta(L, -1, "__tostring"));
  EXPECT_STREQ(lua_tostring(L, -1), "I am good");
  // A missing metafield is not an error: the call answers false and pushes nothing.
  EXPECT_FALSE(LuaApi::CallMeta(L, 1, "__len"));
  lua_settop(L, 0);
  lua_getglobal(L, "bad");
  const LuaError error = CatchLuaError([&] { LuaApi::CallMeta(L, 1, "__tostring"); });
  EXPECT_STREQ(error.what(), "refused");
  // Unlike the protected table accesses, this call removes the message, so only the object is
  // left.
  EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(LuaApiTest, CheckStackThrowsWithTheGivenText) {
  LuaApi::CheckStack(L, 10, "args");
  // A million slots is far above what a Lua stack may grow to, so the request fails without the
  // stack being filled.
  const LuaError error = CatchLuaError([&] { LuaApi::CheckStack(L, 1000000, "args"); });
  EXPECT_STREQ(error.what(), "stack overflow (args)");
}

TEST_F(LuaApiTest, FindTableReportsTheBlockingPartAndKeepsTheStack) {
  ASSERT_EQ(Run("a = { n = 5 }"), "");
  lua_pushnumber(L, 1);
  // The walk goes through a and stops at n, which holds 5 and not a table. What is returned is the
  // rest of the path from the blocking key, so "a.n.x" gives "n.x".
  EXPECT_EQ(LuaApi::FindTable(L, LuaPseudoIndex::Globals, "a.n", 1), "n");
  EXPECT_EQ(LuaApi::FindTable(L, LuaPseudoIndex::Globals, "a.n.x", 1), "n.x");
  EXPECT_EQ(lua_gettop(L), 1);
  // No value means success. The missing tables b and c are created on the way, and the last one is
  // left on the stack, which raises the top from 1 to 2.
  EXPECT_EQ(LuaApi::FindTable(L, LuaPseudoIndex::Globals, "a.b.c", 1), std::nullopt);
  EXPECT_EQ(lua_gettop(L), 2);
  EXPECT_EQ(Run("assert(type(a.b.c) == 'table')"), "");
}

// ---- Loading, references, registration ---------------------------------------

TEST_F(LuaApiTest, LoadingReportsFailureAsFalseWithTheMessageOnTop) {
  EXPECT_TRUE(LuaApi::DoString(L, "x = 1 + 1"));
  // A chunk that does not compile and one that raises while running are both reported as false, so
  // a caller has to read the message to tell them apart.
  EXPECT_FALSE(LuaApi::DoString(L, "x = "));
  EXPECT_TRUE(LuaApi::IsString(L, -1));
  EXPECT_FALSE(LuaApi::DoString(L, "error('raised')"));
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("raised"), std::string::npos);
  lua_settop(L, 0);

  EXPECT_FALSE((LuaApi::luaL_dofile)(L, "/nonexistent/script.lua"));
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("cannot open"), std::string::npos);
  lua_settop(L, 0);
  // mkstemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char path[] = "/tmp/luaapi_dofile_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string script = "fromFile = 'yes'";
  ASSERT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  close(fd);
  EXPECT_TRUE((LuaApi::luaL_dofile)(L, path));
  std::remove(path);
  EXPECT_EQ(Run("assert(fromFile == 'yes')"), "");

  // The doubled backslash leaves the escape for Lua to read, so the chunk text has no zero byte
  // while the string it returns does. The '=' makes Lua use the rest of the chunk name as it
  // stands.
  const std::string chunk = "return 'a\\0b'";
  ASSERT_EQ(LuaApi::LoadBuffer(L, chunk.data(), static_cast<int32_t>(chunk.size()), "=buf"), 0);
  lua_call(L, 0, 1);
  EXPECT_EQ(LuaApi::ToString(L, -1), "a\0b"s);
}

TEST_F(LuaApiTest, RegistryReferences) {
  lua_pushstring(L, "held");
  // Ref pops the value it stores, which is why the stack is empty two lines down.
  const int32_t ref = LuaApi::Ref(L);
  EXPECT_GE(ref, 65);  // integer slots 1..64 belong to the native core
  EXPECT_EQ(lua_gettop(L), 0);
  (LuaApi::lua_getref)(L, ref);
  EXPECT_STREQ(lua_tostring(L, -1), "held");
  LuaApi::lua_unref(L, ref);
  LuaApi::lua_unref(L, -1);  // ignored
  (LuaApi::lua_getref)(L, ref);
  // A freed slot may hold a link of the free list, and lua_isstring is true for numbers too, so
  // the content has to be compared as well.
  EXPECT_FALSE(lua_isstring(L, -1) && std::string(lua_tostring(L, -1)) == "held");
}

TEST_F(LuaApiTest, PlainMembersAreTheNativeFunctions) {
  // Equal addresses, checked while compiling, mean these members add no wrapper and so no
  // protection: an error raised inside them behaves as in the C API.
  static_assert(LuaApi::GetTop == &::lua_gettop);
  static_assert(LuaApi::PCall == &::lua_pcall);
  static_assert(LuaApi::bridge_begin_class == &::bridge_begin_class);
  LuaApi::lua_newtable(L);
  (LuaApi::lua_newtable)(L);
  LuaApi::PushInteger(L, -7);
  LuaApi::PushBoolean(L, true);
  // Two tables, one from the macro spelling and one from the member, then the integer and the
  // boolean.
  EXPECT_EQ(LuaApi::GetTop(L), 4);
  EXPECT_TRUE(LuaApi::IsTable(L, 1) && LuaApi::IsTable(L, 2));
  EXPECT_EQ(LuaApi::ToInteger(L, 3), -7);
  EXPECT_TRUE(LuaApi::ToBoolean(L, 4));
  ASSERT_EQ(Run("t = {1, 2, 3}"), "");
  lua_getglobal(L, "t");
  EXPECT_EQ(LuaApi::lua_objlen(L, -1), 3);
  EXPECT_EQ(LuaApi::bridge_obj_len(L, -1), 3);
}

// ---- Debug records ---------------------------------------------------------------

struct DebugSeen {
  // Filled while the inspected call is still active and checked after it has returned. The texts
  // are held as std::string because the record they are read from is a local of InspectCaller.
  int status = 0;
  std::string what;
  std::string shortSrc;
  int line = 0;
  std::optional<std::string> local;
  std::optional<std::string> upvalue;
};
DebugSeen debugSeen;

int InspectCaller(lua_State* L) {
  LuaDebugRecord record;
  // Level 0 is this function itself and level 1 the chunk that called it.
  debugSeen.status = LuaApi::lua_getstack(L, 1, record);
  LuaApi::lua_getinfo(L, "Sl", record);  // reads the call found through the private field
  debugSeen.what = record.What();
  debugSeen.shortSrc = record.ShortSrc();
  debugSeen.line = record.currentline;
  debugSeen.local = LuaApi::lua_getlocal(L, record, 1);
  // A found local is pushed along with its name; when there is none, nothing was pushed and a pop
  // would remove something else.
  if (debugSeen.local) lua_pop(L, 1);
  return 0;
}

TEST_F(LuaApiTest, DebugRecordsCopyThroughTheInstalledLayout) {
  lua_pushcfunction(L, InspectCaller);
  lua_setglobal(L, "inspect");
  // The '@' marks the name as a file name. At 212 characters it is far longer than LUA_IDSIZE, so
  // it has to be shortened.
  const std::string longName = "@" + std::string(200, 'd') + "/script.lua";
  const std::string chunk = "local answer = 42\n\ninspect()";
  ASSERT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), longName.c_str()), 0);
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
  EXPECT_EQ(debugSeen.status, 1);
  EXPECT_EQ(debugSeen.what, "main");
  EXPECT_EQ(debugSeen.line, 3);
  EXPECT_EQ(debugSeen.local, "answer");
  // LuaJIT shortens the name to its own record size; the view ends at the zero.
  EXPECT_LT(debugSeen.shortSrc.size(), static_cast<size_t>(LUA_IDSIZE));
  EXPECT_NE(debugSeen.shortSrc.find("script.lua"), std::string::npos) << debugSeen.shortSrc;

  LuaDebugRecord none;
  // No call is active here, so level 5 does not exist. The result is 0 and the record keeps its
  // empty defaults.
  EXPECT_EQ(LuaApi::lua_getstack(L, 5, none), 0);
  EXPECT_EQ(none.Name(), "");
  EXPECT_EQ(none.ShortSrc(), "");

  ASSERT_EQ(Run("local up = 1 function withUp() return up end"), "");
  lua_getglobal(L, "withUp");
  EXPECT_EQ(LuaApi::lua_getupvalue(L, -1, 1), "up");
  // The upvalue found before was pushed, so the function has moved from -1 to -2. It has one
  // upvalue, and asking for a second gives no name.
  EXPECT_EQ(LuaApi::lua_getupvalue(L, -2, 2), std::nullopt);
}

TEST(LuaDebugRecordTest, ShortSrcReadsAllOfItsBytesWhenThereIsNoZero) {
  LuaDebugRecord record;
  record.short_src.fill('x');
  EXPECT_EQ(record.ShortSrc(), std::string(LuaDebugRecord::kShortSrcSize, 'x'));
  lua_Debug native;
  // The native array needs a terminator, so the copy keeps LUA_IDSIZE - 1 characters and ends with
  // a zero. The way back therefore yields that shorter text and not the full record.
  record.CopyTo(native);
  EXPECT_EQ(native.short_src[LUA_IDSIZE - 1], '\0');
  EXPECT_EQ(std::string(native.short_src), std::string(LUA_IDSIZE - 1, 'x'));
  const LuaDebugRecord back = LuaDebugRecord::From(native);
  EXPECT_EQ(back.ShortSrc(), std::string(LUA_IDSIZE - 1, 'x'));
}

// ---- Library openers ---------------------------------------------------------

TEST_F(LuaApiTest, EveryOpenerLeavesItsLibraryTable) {
  const struct {
    const char* name;
    lua_CFunction open;
    const char* probe;  // a field every version of the library has
  } openers[] = {
      {"ffi", LuaApi::luaopen_ffi, "cdef"},       {"bit", LuaApi::luaopen_bit, "band"},
      {"struct", LuaApi::luaopen_struct, "pack"}, {"lpeg", LuaApi::luaopen_lpeg, "match"},
      {"socket.core", LuaApi::luaopen_socket_core, "connect"},
      {"mime.core", LuaApi::luaopen_mime_core, "b64"},
      {"cjson", LuaApi::luaopen_cjson, "encode"}, {"cjson.safe", LuaApi::luaopen_cjson_safe, "decode"},
      {"sproto.core", LuaApi::luaopen_sproto_core, "newproto"},
  };
  for (const auto& opener : openers) {
    SCOPED_TRACE(opener.name);
    lua_settop(L, 0);
    // An opener returns its number of results. Anything but 1 stops the test, since the next lines
    // would read a wrong stack slot.
    ASSERT_EQ(opener.open(L), 1);
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, opener.probe);
    EXPECT_TRUE(lua_isfunction(L, -1));
  }
  lua_settop(L, 0);
  // Through require, as scripts load them.
  for (const auto& opener : openers) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, opener.open);
    // The function is on top and preload just below it at -2. require looks in preload before
    // searching for files, so these openers are the ones used.
    lua_setfield(L, -2, opener.name);
    lua_settop(L, 0);
  }
  // The safe decoder gives nil for bad input where the other one would raise. 258 is 0x0102, so as
  // a little-endian 16-bit value it packs to byte 2 followed by byte 1.
  EXPECT_EQ(Run("assert(require('cjson.safe').decode('{bad') == nil)"
                " assert(require('struct').pack('<H', 258) == '\\2\\1')"
                " assert(require('mime.core').b64('hi') == 'aGk=')"),
            "");
}

// ---- LuaNamedObject ---------------------------------------------------------------

TEST(LuaNamedObjectTest, AddAndSubtractRecordTheOperationAndReturnTheSameObject) {
  auto event = std::make_shared<LuaNamedObject>("OnClick");
  EXPECT_EQ(event->Name(), "OnClick");
  EXPECT_EQ(event->PendingOperation(), LuaNamedObject::None);
  EXPECT_EQ(event->Handler(), nullptr);
  auto handler = std::make_shared<LuaNamedObject>("stands in for a function reference");
  // Shared pointers compare by address, so a copy with equal contents would fail here.
  EXPECT_EQ(event->Add(handler), event);
  EXPECT_EQ(event->PendingOperation(), LuaNamedObject::AddHandler);
  EXPECT_EQ(event->Handler(), handler);
  EXPECT_EQ(event->Subtract(handler), event);
  // One object holds one pending operation: the later call replaces the one recorded before.
  EXPECT_EQ(event->PendingOperation(), LuaNamedObject::RemoveHandler);
  EXPECT_EQ(event->GetType().Name(), "LuaNamedObject");
}

}  // namespace
}  // namespace moon::lua
