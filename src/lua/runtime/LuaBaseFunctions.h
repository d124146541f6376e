// LuaBaseFunctions: the hand-written Lua functions every VM gets as soon as
// its state exists: print through the logger, the module searcher and the
// two file functions over the script loader, the panic handler that turns an
// unprotected Lua error into LuaError, the functions of the utility table
// (bridge.isnull, bridge.typeof, bridge.tolstring, bridge.toarray) and the
// null sentinel.
#pragma once

#include <memory>

#include <lua.hpp>

#include "core/Array.h"
#include "core/Object.h"
#include "core/Variant.h"

namespace moon::lua {

class LuaBaseFunctions {
 public:
  LuaBaseFunctions() = delete;

  // The names scripts see.
  static constexpr const char* kPrintName = "print";
  static constexpr const char* kRunFileName = "dofile";
  static constexpr const char* kLoadFileName = "loadfile";
  static constexpr const char* kUtilityTable = "bridge";
  static constexpr const char* kTestNullName = "isnull";
  static constexpr const char* kTypeOfName = "typeof";
  static constexpr const char* kBytesToStringName = "tolstring";
  static constexpr const char* kToArrayName = "toarray";
  // Also the name of the null-object class.
  static constexpr const char* kNullName = "null";

  // Installs the functions on a state whose native core is open.
  static void Register(lua_State* L);

  static int OnPanic(lua_State* L);
  // print(...): the values' texts, tab separated, as one log line.
  static int Print(lua_State* L);
  // Entry 2 of package.loaders: the chunk of the module through the script
  // loader, or the text saying where it was looked for.
  static int SearchModule(lua_State* L);
  // dofile(name): every result of the script; a missing script, a syntax
  // error or a run error raises.
  static int RunFile(lua_State* L);
  // loadfile(name): the chunk, or nil and the syntax error; a missing
  // script raises.
  static int LoadFileChunk(lua_State* L);
  // True for nil, for non-objects and for objects equal to null.
  static int TestNull(lua_State* L);
  // The type object of an object or a value-type table, else nil (logged).
  static int TypeOfValue(lua_State* L);
  // A byte array, a char array (as UTF-8) or a string object as a Lua string.
  static int BytesToLuaString(lua_State* L);
  // A Lua sequence or an object array as an array of the given element type.
  static int ToTypedArray(lua_State* L);
  // The object's own text, nil for a value that holds none. Installed by
  // class bindings.
  static int ObjectToText(lua_State* L);

  // Nil gives null; an object array as it is; a table as a new object array
  // of its elements up to the first nil; anything else is a type error.
  static std::shared_ptr<core::Array<core::Variant>> ReadArraySource(lua_State* L, int pos);
  // Nil gives null; any object userdata its object; anything else is a type
  // error.
  static std::shared_ptr<core::Object> CheckAnyObject(lua_State* L, int pos);

 private:
  static void AddModuleSearcher(lua_State* L);
};

}  // namespace moon::lua
