/*
 * Gives scripts the runtime's logger as a static library of four functions and three variables.
 * Each entry point runs its body through LuaGuard::Run and names in its stack check the number of
 * values it returns to Lua. The three plain log functions share LogByShape, which picks the
 * logger's overload from the count of arguments and the type of the first; LogException does its
 * own matching. The variables' accessors pass straight to LuaLogger's settings, so a change made
 * by a script also governs lines logged from C++.
 */
#include "LuaLogLibrary.h"

#include <exception>
#include <stdexcept>
#include <vector>

#include "core/Exception.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaGuard.h"
#include "lua/interop/LuaStack.h"
#include "lua/interop/LuaStackBalance.h"
#include "lua/native/Trampoline.h"
#include "lua/runtime/LuaLog.h"

namespace moon::lua {

namespace {

using Level = LuaLogger::Level;

// The shape of the script's arguments picks the form: one string, one other
// value, a format with one to three values, or a format with more.
void LogByShape(lua_State* L, Level level, const char* name) {
  // Must be read before anything is pushed: at entry the stack holds just the script's arguments,
  // so the top is their count.
  const int n = lua_gettop(L);
  // lua_type and not lua_isstring, which accepts numbers too: Log(5) has to go to the value form
  // below.
  if (n == 1 && lua_type(L, 1) == LUA_TSTRING) {
    const auto text = LuaStack::CheckStringView(L, 1).value_or("");
    switch (level) {
      case Level::Log: return LuaLogger::LuaLog(text);
      case Level::Warning: return LuaLogger::LuaLogWarning(text);
      case Level::Error: return LuaLogger::LuaLogError(text);
    }
  }
  if (n == 1) {
    const core::Variant value = LuaStack::ToVarObject(L, 1);
    // Thrown before the level is looked at, so a lone null fails alike for all three functions. In
    // the format form a null value is passed on as an argument.
    if (value.IsNull()) throw core::NullReferenceError("Object reference not set to an instance of an object.");
    switch (level) {
      case Level::Log: return LuaLogger::LuaLogObject(value);
      case Level::Warning: return LuaLogger::LuaLogWarningObject(value);
      case Level::Error: return LuaLogger::LuaLogErrorObject(value);
    }
  }
  // Catches a call without arguments and one like Log(1, 2), whose first of several is no string.
  // The code below relies on this not returning: with n = 0 the reserve would get -1 turned into a
  // huge size_t.
  if (n < 2 || lua_type(L, 1) != LUA_TSTRING) {
    LuaApi::ThrowError(L, (std::string("No overload for 'LuaLogger.") + name + "' takes these arguments").c_str());
  }
  const std::string format(LuaStack::CheckStringView(L, 1).value_or(""));
  std::vector<core::Variant> args;
  args.reserve(static_cast<size_t>(n - 1));
  // Stack index i becomes args[i - 2], so {0} is the script's second argument. Log("{0} of {1}",
  // 3, 7) has n = 3, fills args with 3 and 7 and ends in LuaLogArgs2.
  for (int i = 2; i <= n; ++i) args.push_back(LuaStack::ToVarObject(L, i));
  switch (level) {
    case Level::Log:
      if (n == 2) return LuaLogger::LuaLogArgs1(format, args[0]);
      if (n == 3) return LuaLogger::LuaLogArgs2(format, args[0], args[1]);
      if (n == 4) return LuaLogger::LuaLogArgs3(format, args[0], args[1], args[2]);
      // Reached with n of 5 or more, that is four or more values, which go as one span over the
      // vector.
      return LuaLogger::LuaLogArgsArray(format, args);
    case Level::Warning:
      if (n == 2) return LuaLogger::LuaLogWarningArgs1(format, args[0]);
      if (n == 3) return LuaLogger::LuaLogWarningArgs2(format, args[0], args[1]);
      if (n == 4) return LuaLogger::LuaLogWarningArgs3(format, args[0], args[1], args[2]);
      return LuaLogger::LuaLogWarningArgsArray(format, args);
    case Level::Error:
      if (n == 2) return LuaLogger::LuaLogErrorArgs1(format, args[0]);
      if (n == 3) return LuaLogger::LuaLogErrorArgs2(format, args[0], args[1]);
      if (n == 4) return LuaLogger::LuaLogErrorArgs3(format, args[0], args[1], args[2]);
      return LuaLogger::LuaLogErrorArgsArray(format, args);
  }
}

int Log(lua_State* L) {
  return LuaGuard::Run(L, [L] {
    MOON_LUA_STACK_CHECK(L, 0);
    LogByShape(L, Level::Log, "Log");
    return 0;
  });
}
int LogWarning(lua_State* L) {
  return LuaGuard::Run(L, [L] {
    MOON_LUA_STACK_CHECK(L, 0);
    LogByShape(L, Level::Warning, "LogWarning");
    return 0;
  });
}
int LogError(lua_State* L) {
  return LuaGuard::Run(L, [L] {
    MOON_LUA_STACK_CHECK(L, 0);
    LogByShape(L, Level::Error, "LogError");
    return 0;
  });
}

// Scripts hold no exception objects: an error value stands for one, with an
// optional leading text, as the two exception forms of the logger take.
int LogException(lua_State* L) {
  return LuaGuard::Run(L, [L] {
    MOON_LUA_STACK_CHECK(L, 0);
    const int n = lua_gettop(L);
    if (n == 1) {
      // The error is built from the value's text and not thrown; being a std::runtime_error, it
      // selects the overload that takes a std::exception reference.
      LuaLogger::LuaLogException(std::runtime_error(LuaStack::ToVarObject(L, 1).ToString()));
    } else if (n == 2 && lua_type(L, 1) == LUA_TSTRING) {
      // Nothing is put between the two texts, so a script brings its own separator: "load: " and
      // "no file" give "load: no file".
      LuaLogger::LuaLogException(LuaStack::CheckStringView(L, 1).value_or(""),
                                 std::runtime_error(LuaStack::ToVarObject(L, 2).ToString()));
    } else {
      LuaApi::ThrowError(L, "No overload for 'LuaLogger.LogException' takes these arguments");
    }
    return 0;
  });
}

int GetConsole(lua_State* L) {
  return LuaGuard::Run(L, [L] {
    MOON_LUA_STACK_CHECK(L, 1);
    lua_pushboolean(L, LuaLogger::GetConsole());
    return 1;
  });
}
int SetConsole(lua_State* L) {
  return LuaGuard::Run(L, [L] {
    MOON_LUA_STACK_CHECK(L, 0);
    // The setters read the new value from index 2; index 1 is not looked at.
    LuaLogger::SetConsole(LuaStack::CheckBoolean(L, 2));
    return 0;
  });
}
int GetLastTrace(lua_State* L) {
  return LuaGuard::Run(L, [L] {
    MOON_LUA_STACK_CHECK(L, 1);
    const std::string trace = LuaLogger::GetLastExceptionStackTrace();
    // Pushed with its length, so a zero byte inside the trace does not cut it short.
    lua_pushlstring(L, trace.data(), trace.size());
    return 1;
  });
}
int SetLastTrace(lua_State* L) {
  return LuaGuard::Run(L, [L] {
    MOON_LUA_STACK_CHECK(L, 0);
    // When CheckString yields no string, the stored trace becomes empty.
    LuaLogger::SetLastExceptionStackTrace(LuaStack::CheckString(L, 2).value_or(""));
    return 0;
  });
}
int GetReceiver(lua_State* L) {
  return LuaGuard::Run(L, [L] {
    MOON_LUA_STACK_CHECK(L, 1);
    // The getter returns a shared_ptr, which keeps the receiver alive until it is pushed, even if
    // another thread replaces it meanwhile.
    LuaStack::PushAliveObject(L, LuaLogger::GetReceiver());
    return 1;
  });
}
int SetReceiver(lua_State* L) {
  // SetReceiver refuses an object that is no LuaLogSink with an invalid cast.
  return LuaGuard::Run(L, [L] {
    MOON_LUA_STACK_CHECK(L, 0);
    LuaLogger::SetReceiver(LuaStack::ToObject(L, 2));
    return 0;
  });
}

}  // namespace

// Entries must be added between the begin and end calls. Each key is pushed before its function,
// which puts the library table at -3; lua_rawset pops both and leaves the table on top for the
// next entry.
void LuaLogLibrary::Register(lua_State* L) {
  ::bridge_begin_static_lib(L, kName);
  lua_pushstring(L, "Log");
  native::PushWrapped<Log>(L);
  lua_rawset(L, -3);
  lua_pushstring(L, "LogWarning");
  native::PushWrapped<LogWarning>(L);
  lua_rawset(L, -3);
  lua_pushstring(L, "LogError");
  native::PushWrapped<LogError>(L);
  lua_rawset(L, -3);
  lua_pushstring(L, "LogException");
  native::PushWrapped<LogException>(L);
  lua_rawset(L, -3);
  ::bridge_register_variable(L, "useConsole", GetConsole, SetConsole);
  ::bridge_register_variable(L, "lastExceptionStackTrace", GetLastTrace, SetLastTrace);
  ::bridge_register_variable(L, "receiver", GetReceiver, SetReceiver);
  ::bridge_end_static_lib(L);
}

}  // namespace moon::lua
