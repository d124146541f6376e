/*
 * Implements the facade members that need more than a direct native call. Most failures follow one
 * path: a native call leaves a message on the Lua stack, the message is copied into a std::string,
 * and a LuaError is thrown, so no Lua error has to jump across C++ frames. Argument checks funnel
 * through TypeError into ArgError, while ReportException goes the other way and turns a C++
 * exception into a Lua failure. Debug calls copy their record in and out around the native call.
 */
#include "lua/interop/LuaApi.h"

#include <cstdio>
#include <cstring>

#include "core/Exception.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaGuard.h"

namespace moon::lua {

namespace {

constexpr const char* kStackOverflowFormat = "stack overflow (%s)";
constexpr const char* kValueExpected = "value expected";
constexpr const char* kLengthTooLarge = "string length %d exceeds the limit of %d bytes";

// The message on top, or a description of a non-text error value.
std::string ErrorMessageOnTop(lua_State* L) {
  if (std::optional<std::string> text = LuaApi::ToString(L, -1)) return *std::move(text);
  return std::string("(error object is a ") + LuaApi::TypeName(L, -1) + " value)";
}

std::optional<std::string> NameOrNone(const char* name) {
  if (!name) return std::nullopt;
  return std::string(name);
}

}  // namespace

void LuaApi::ThrowTypeCodeOutOfRange(int code) {
  throw moon::core::ArgumentOutOfRangeError("Lua type code " + std::to_string(code) + " is outside -1..8");
}

// Leaves the message on the stack, unlike ArgError and CallMeta, which pop it before throwing.
void LuaApi::ThrowProtectedAccessError(lua_State* L) { throw LuaError(ErrorMessageOnTop(L), nullptr, 1); }

void LuaApi::PushLString(lua_State* L, std::string_view bytes, int32_t length) {
  // Tested before the range check, so an oversized length gives LuaError even when fewer bytes
  // were passed. The longest text is 62 characters and fits the buffer.
  if (length > MaxLStringLength) {
    char message[96];
    std::snprintf(message, sizeof message, kLengthTooLarge, length, MaxLStringLength);
    throw LuaError(message, nullptr, 1);
  }
  if (length < 0 || static_cast<std::size_t>(length) > bytes.size()) {
    throw moon::core::ArgumentOutOfRangeError("byte string length " + std::to_string(length) + " outside 0.." +
                                              std::to_string(bytes.size()));
  }
  ::bridge_push_lstring(L, bytes.data(), length);
}

int LuaApi::lua_getstack(lua_State* L, int level, LuaDebugRecord& ar) {
  lua_Debug native;
  // The record is copied in as well as out, because Lua's debug calls hand state from lua_getstack
  // to the later ones inside it.
  ar.CopyTo(native);
  const int status = ::lua_getstack(L, level, &native);
  ar = LuaDebugRecord::From(native);
  return status;
}

int LuaApi::lua_getinfo(lua_State* L, const char* what, LuaDebugRecord& ar) {
  lua_Debug native;
  ar.CopyTo(native);
  const int status = ::lua_getinfo(L, what, &native);
  ar = LuaDebugRecord::From(native);
  return status;
}

std::optional<std::string> LuaApi::lua_getlocal(lua_State* L, LuaDebugRecord& ar, int n) {
  lua_Debug native;
  ar.CopyTo(native);
  const char* name = ::lua_getlocal(L, &native, n);
  ar = LuaDebugRecord::From(native);
  return NameOrNone(name);
}

std::optional<std::string> LuaApi::lua_setlocal(lua_State* L, LuaDebugRecord& ar, int n) {
  lua_Debug native;
  ar.CopyTo(native);
  const char* name = ::lua_setlocal(L, &native, n);
  ar = LuaDebugRecord::From(native);
  return NameOrNone(name);
}

std::optional<std::string> LuaApi::lua_getupvalue(lua_State* L, int funcIndex, int n) {
  return NameOrNone(::lua_getupvalue(L, funcIndex, n));
}

std::optional<std::string> LuaApi::lua_setupvalue(lua_State* L, int funcIndex, int n) {
  return NameOrNone(::lua_setupvalue(L, funcIndex, n));
}

std::optional<std::string> LuaApi::OptLString(lua_State* L, int arg, const char* defaultText, int32_t& length) {
  if (IsNoneOrNil(L, arg)) {
    length = ::bridge_strlen(defaultText);
    return NameOrNone(defaultText);
  }
  return luaL_checklstring(L, arg, length);
}

void LuaApi::CheckStack(lua_State* L, int size, const char* what) {
  if (::lua_checkstack(L, size)) return;
  char message[256];
  // snprintf cuts a long text to fit, so the message holds at most 255 characters.
  std::snprintf(message, sizeof message, kStackOverflowFormat, what ? what : "");
  throw LuaError(message, nullptr, 1);
}

void LuaApi::CheckAny(lua_State* L, int arg) {
  // Only a missing argument fails; an explicit nil passes.
  if (::lua_type(L, arg) == LUA_TNONE) ArgError(L, arg, kValueExpected);
}

void* LuaApi::CheckUData(lua_State* L, int arg, const char* name) {
  void* data = ::lua_touserdata(L, arg);
  // lua_getmetatable pushes nothing when there is no metatable, so the failing path has nothing to
  // pop.
  if (data && ::lua_getmetatable(L, arg)) {
    try {
      GetRegistryField(L, name);
    } catch (...) {
      Pop(L, 2);  // the metatable and the message
      throw;
    }
    // Compares the registry's table with the value's metatable by identity, without calling
    // metamethods.
    const bool matches = ::lua_rawequal(L, -1, -2) != 0;
    Pop(L, 2);
    if (matches) return data;
  }
  TypeError(L, arg, name);
}

bool LuaApi::CallMeta(lua_State* L, int index, const char* event) {
  // Made absolute before the metafield is pushed: with three values on the stack, -1 becomes 3 and
  // still names the object afterwards.
  const int object = AbsIndex(L, index);
  if (!::luaL_getmetafield(L, object, event)) return false;
  ::lua_pushvalue(L, object);
  if (::lua_pcall(L, 1, 1, 0) != 0) {
    std::string message = ErrorMessageOnTop(L);
    Pop(L, 1);
    throw LuaError(message, nullptr, 1);
  }
  return true;
}

void LuaApi::ArgError(lua_State* L, int arg, const char* message) {
  ::bridge_arg_error(L, arg, message ? message : "");
  std::string text = ErrorMessageOnTop(L);
  Pop(L, 1);
  throw LuaError(text, nullptr, 1);
}

// Builds texts such as "number expected, got nil"; ArgError adds the argument details and throws.
void LuaApi::TypeError(lua_State* L, int arg, const char* expected, const char* actual) {
  if (!actual) actual = TypeName(L, arg);
  const std::string message = std::string(expected ? expected : "") + " expected, got " + actual;
  ArgError(L, arg, message.c_str());
}

// Calls the traceback handler as an ordinary function with the message and level 1. If that fails
// or yields no text, the given message is used, and either way the stack returns to its old
// height.
void LuaApi::ThrowError(lua_State* L, const char* message) {
  const int top = ::lua_gettop(L);
  const char* given = message ? message : "";
  ::bridge_push_traceback_handler(L);
  ::lua_pushstring(L, given);
  ::lua_pushnumber(L, 1);
  std::string text = given;
  if (::lua_pcall(L, 2, LUA_MULTRET, 0) == 0) {
    if (std::optional<std::string> traced = ToString(L, -1)) text = *std::move(traced);
  }
  ::lua_settop(L, top);
  throw LuaError(text, nullptr, 2);
}

int LuaApi::ReportException(lua_State* L, const std::exception& error, const char* message) {
  const char* text = message ? message : error.what();
  try {
    // current_exception is the inner error only while a catch handler is active; elsewhere it
    // would be null.
    LuaError reported(text, std::current_exception(), 2);
    LuaGuard::Record(L, std::make_exception_ptr(std::move(reported)));
  } catch (...) {
    // The failure to record becomes the last error instead.
    LuaGuard::Record(L, std::current_exception());
  }
  return LuaGuard::RaiseMessage(L, text);
}

bool(LuaApi::luaL_dofile)(lua_State* L, const char* path) {
  // A load failure returns before the call, with the loader's message on top.
  if (::luaL_loadfile(L, path) != 0) return false;
  return ::lua_pcall(L, 0, MultRet, 0) == 0;
}

// Results of a successful run stay on the stack, as many as the chunk returns.
bool LuaApi::DoString(lua_State* L, const char* chunk) {
  if (::luaL_loadstring(L, chunk) != 0) return false;
  return ::lua_pcall(L, 0, MultRet, 0) == 0;
}

std::optional<std::string> LuaApi::FindTable(lua_State* L, int index, const char* name, int sizeHint) {
  const int top = ::lua_gettop(L);
  const char* blocked = ::luaL_findtable(L, index, name, sizeHint);
  // The result points into the given name, so it survives the stack reset below. For "a.b.c" where
  // a.b holds a number it is "b.c".
  if (!blocked) return std::nullopt;
  ::lua_settop(L, top);
  return PtrToString(blocked, ::bridge_strlen(blocked));
}

}  // namespace moon::lua
