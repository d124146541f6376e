// Table reads and writes with metamethods run under lua_pcall, so a raising
// __index or __newindex comes back as a status instead of unwinding C++.
#include "lua/native/Bridge.h"
#include "NativeCore.h"

using namespace moon::lua::native;

namespace {

int GetTableHelper(lua_State* L) {  // (t, key) -> t[key]
  lua_gettable(L, 1);
  return 1;
}

int SetTableHelper(lua_State* L) {  // (t, key, value)
  lua_settable(L, 1);
  return 0;
}

// Puts helper and table below the `below` values on top of the stack.
void InsertHelperAndTable(lua_State* L, lua_CFunction helper, int table, int below) {
  PushCachedCFunction(L, helper);
  lua_insert(L, -1 - below);
  lua_pushvalue(L, table);
  lua_insert(L, -1 - below);
}

// A table without a metatable runs no metamethod and cannot raise on a read
// (nor on a write under a string key), so it needs no protected call.
bool IsPlainTable(lua_State* L, int table) {
  if (lua_type(L, table) != LUA_TTABLE) return false;
  if (!lua_getmetatable(L, table)) return true;
  lua_pop(L, 1);
  return false;
}

}  // namespace

extern "C" {

int bridge_protected_getfield(lua_State* L, int tableIndex, const char* key) {
  const int table = AbsIndex(L, tableIndex);
  if (IsPlainTable(L, table)) {
    lua_pushstring(L, key);
    lua_rawget(L, table);
    return 0;
  }
  PushCachedCFunction(L, GetTableHelper);
  lua_pushvalue(L, table);
  lua_pushstring(L, key);
  return lua_pcall(L, 2, 1, 0);
}

int bridge_protected_setfield(lua_State* L, int tableIndex, const char* key) {
  const int table = AbsIndex(L, tableIndex);
  if (IsPlainTable(L, table)) {
    lua_pushstring(L, key);
    lua_insert(L, -2);
    lua_rawset(L, table);
    return 0;
  }
  InsertHelperAndTable(L, SetTableHelper, table, 1);
  lua_pushstring(L, key);
  lua_insert(L, -2);
  return lua_pcall(L, 3, 0, 0);
}

int bridge_protected_gettable(lua_State* L, int tableIndex) {
  const int table = AbsIndex(L, tableIndex);
  if (IsPlainTable(L, table)) {
    lua_rawget(L, table);
    return 0;
  }
  InsertHelperAndTable(L, GetTableHelper, table, 1);
  return lua_pcall(L, 2, 1, 0);
}

int bridge_protected_settable(lua_State* L, int tableIndex) {
  const int table = AbsIndex(L, tableIndex);
  InsertHelperAndTable(L, SetTableHelper, table, 2);
  return lua_pcall(L, 3, 0, 0);
}

}  // extern "C"
