// LuaPseudoIndex: the stack pseudo-indices of the registry, the running
// function's environment and the globals table.
#pragma once

#include <lua.hpp>

namespace moon::lua {

struct LuaPseudoIndex {
  static constexpr int Registry = -10000;
  static constexpr int Environment = -10001;
  static constexpr int Globals = -10002;
};

// The facade hands these straight to LuaJIT, so they must be its own values.
static_assert(LuaPseudoIndex::Registry == LUA_REGISTRYINDEX);
static_assert(LuaPseudoIndex::Environment == LUA_ENVIRONINDEX);
static_assert(LuaPseudoIndex::Globals == LUA_GLOBALSINDEX);

}  // namespace moon::lua
