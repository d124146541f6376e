#include "lua/runtime/LuaBaseFunctions.h"

#include <cstdio>
#include <exception>
#include <string>

#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaError.h"
#include "lua/native/Trampoline.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaOptions.h"
#include "lua/runtime/ScriptLoader.h"
#include "lua/runtime/StringBuilderCache.h"

namespace moon::lua {

namespace {

constexpr const char* kPrintSeparator = "\t";
constexpr const char* kNilText = "nil";
constexpr const char* kTrueText = "true";
constexpr const char* kFalseText = "false";
constexpr const char* kOtherValuePattern = "%s: %p";
constexpr char kModuleSeparator = '.';
constexpr char kPathSeparator = '/';
constexpr const char* kPanicText = "PANIC: unprotected error in call to Lua API (%s)";

int PrintBody(lua_State* L) {
  try {
    std::string text = StringBuilderCache::Acquire(256);
    const int count = ::lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
      if (i > 1) text.append(kPrintSeparator);
      std::size_t length = 0;
      if (::lua_type(L, i) == LUA_TSTRING || ::lua_type(L, i) == LUA_TNUMBER) {
        const char* s = ::lua_tolstring(L, i, &length);
        text.append(s, length);
      } else if (lua_isnil(L, i)) {
        text.append(kNilText);
      } else if (lua_isboolean(L, i)) {
        text.append(::lua_toboolean(L, i) ? kTrueText : kFalseText);
      } else {
        const void* pointer = ::lua_topointer(L, i);
        if (!pointer) {
          text.append(kNilText);
        } else {
          char buffer[64];
          std::snprintf(buffer, sizeof buffer, kOtherValuePattern, LuaApi::TypeName(L, i), pointer);
          text.append(buffer);
        }
      }
    }
    std::string line = StringBuilderCache::GetStringAndRelease(std::move(text));
    LuaLogger::LuaLog(line);
    return 0;
  } catch (const std::exception& error) {
    return LuaApi::ReportException(L, error);
  }
}

int SearchModuleBody(lua_State* L) {
  try {
    std::int32_t length = 0;
    std::string name = LuaApi::luaL_checklstring(L, 1, length);
    for (char& c : name) {
      if (c == kModuleSeparator) c = kPathSeparator;
    }
    auto loader = ScriptLoader::Instance();
    std::optional<ScriptLoader::Bytes> bytes = loader->ReadFile(name);
    if (!bytes) {
      const std::string report = loader->FindFileError(name);
      ::lua_pushlstring(L, report.data(), report.size());
      return 1;
    }
    std::string chunkName = name;
    if (LuaOptions::enableDebugger) {
      if (auto path = loader->FindFile(name); path && !path->empty()) chunkName = *path;
    }
    if (bytes->size() > static_cast<std::size_t>(LuaApi::MaxLStringLength)) {
      throw LuaError("the module '" + name + "' is too long to load");
    }
    if (LuaApi::LoadBuffer(L, reinterpret_cast<const char*>(bytes->data()), static_cast<std::int32_t>(bytes->size()),
                           chunkName.c_str()) != 0) {
      std::string message = LuaApi::ToString(L, -1).value_or("syntax error");
      throw LuaError(message, LuaError::TakeLastError(L), 1);
    }
    return 1;
  } catch (const std::exception& error) {
    return LuaApi::ReportException(L, error);
  }
}

}  // namespace

void LuaBaseFunctions::Register(lua_State* L) {
  const int top = ::lua_gettop(L);
  AddModuleSearcher(L);
  ::lua_atpanic(L, &LuaBaseFunctions::OnPanic);
  native::PushWrapped<&PrintBody>(L);
  ::lua_setfield(L, LUA_GLOBALSINDEX, "print");
  ::lua_settop(L, top);
}

void LuaBaseFunctions::AddModuleSearcher(lua_State* L) {
  ::lua_getfield(L, LUA_GLOBALSINDEX, "package");
  ::lua_getfield(L, -1, "loaders");
  if (!lua_istable(L, -1)) {
    ::lua_pop(L, 2);
    return;
  }
  native::PushWrapped<&SearchModuleBody>(L);
  const int count = static_cast<int>(::lua_objlen(L, -2));
  for (int i = count; i >= 2; --i) {
    ::lua_rawgeti(L, -2, i);
    ::lua_rawseti(L, -3, i + 1);
  }
  ::lua_rawseti(L, -2, 2);
  ::lua_pop(L, 2);
}

int LuaBaseFunctions::OnPanic(lua_State* L) {
  const std::string message = LuaApi::ToString(L, -1).value_or("error object is not a string");
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, kPanicText, message.c_str());
  throw LuaError(buffer);
}

int LuaBaseFunctions::Print(lua_State* L) { return PrintBody(L); }

int LuaBaseFunctions::SearchModule(lua_State* L) { return SearchModuleBody(L); }

}  // namespace moon::lua
