// LuaLogLibrary: the logger's script view, a static library with the log,
// warning, error and exception functions and the console, last-trace and
// receiver variables.
#pragma once

#include <lua.hpp>

namespace moon::lua {

class LuaLogLibrary {
 public:
  static constexpr const char* kName = "LuaLogger";
  // Registers the library in the table on top of the stack (a module or the
  // globals table) and leaves that table on top.
  static void Register(lua_State* L);
};

}  // namespace moon::lua
