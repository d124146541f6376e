// LuaBaseFunctions: the hand-written Lua functions every VM gets as soon as
// its state exists: print through the logger, the module searcher over the
// script loader, and the panic handler that turns an unprotected Lua error
// into LuaError.
#pragma once

#include <lua.hpp>

namespace moon::lua {

class LuaBaseFunctions {
 public:
  LuaBaseFunctions() = delete;

  // Installs the functions on a state whose native core is open.
  static void Register(lua_State* L);

  static int OnPanic(lua_State* L);
  // print(...): the values' texts, tab separated, as one log line.
  static int Print(lua_State* L);
  // Entry 2 of package.loaders: the chunk of the module through the script
  // loader, or the text saying where it was looked for.
  static int SearchModule(lua_State* L);

 private:
  static void AddModuleSearcher(lua_State* L);
};

}  // namespace moon::lua
