/*
 * Shares registry keys, an option word and a metatable-chain lookup with the other native sources.
 * A lookup pushes its starting table and climbs by raw reads, so no metamethod runs. Its result
 * tells the caller what was left on the stack: 1 a value, 2 a getter still to be called, 0
 * nothing.
 */
#include "NativeCore.h"

#include <string>

namespace moon::lua::native {

namespace {
// Only the addresses matter; each key is a distinct object.
char classTagKey;
char getterTableKey;
char setterTableKey;
char peerKey;

// One word for the whole process, not one per Lua state.
int32_t optionWord = 0;
}  // namespace

void* ClassTagKey() { return &classTagKey; }
void* GetterTableKey() { return &getterTableKey; }
void* SetterTableKey() { return &setterTableKey; }
void* PeerKey() { return &peerKey; }

int32_t OptionWord() { return optionWord; }
void SetOptionWord(int32_t value) { optionWord = value; }

// Keyed by the function's address, so later pushes reuse one closure instead of allocating
// another.
void PushCachedCFunction(lua_State* L, lua_CFunction fn) {
  void* key = reinterpret_cast<void*>(fn);
  lua_pushlightuserdata(L, key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_isfunction(L, -1)) return;
  lua_pop(L, 1);
  lua_pushcfunction(L, fn);
  lua_pushlightuserdata(L, key);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

void RaiseChainLoop(lua_State* L, bool assigning) {
  luaL_error(L, assigning ? "loop in settable" : "loop in gettable");
  __builtin_unreachable();
}

namespace {

// The walk of FindInMetatableChain over the table on top of the stack and
// its metatables; the table is consumed.
int FindInChainFromTop(lua_State* L, int keyPos) {
  for (int steps = 0;; CountChainStep(L, steps, false)) {
    int meta = lua_gettop(L);
    lua_pushvalue(L, keyPos);
    lua_rawget(L, meta);
    // Only nil counts as missing: a stored false is found, and beats a getter at the same level.
    if (!lua_isnil(L, -1)) {
      lua_remove(L, meta);
      return 1;
    }
    lua_pop(L, 1);
    lua_pushlightuserdata(L, GetterTableKey());
    lua_rawget(L, meta);
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, keyPos);
      lua_rawget(L, -2);
      if (lua_isfunction(L, -1)) {
        lua_replace(L, meta);
        lua_settop(L, meta);
        return 2;
      }
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (!lua_getmetatable(L, meta)) {
      lua_settop(L, meta - 1);
      return 0;
    }
    // Slides the next metatable into the old one's slot, so a long chain does not grow the stack.
    lua_remove(L, meta);
  }
}

}  // namespace

// keyPos must be absolute, since the walk pushes values before reading it.
int FindInMetatableChain(lua_State* L, int objPos, int keyPos) {
  if (!lua_getmetatable(L, objPos)) return 0;
  return FindInChainFromTop(L, keyPos);
}

int FindInTableChain(lua_State* L, int tablePos, int keyPos) {
  lua_pushvalue(L, tablePos);
  return FindInChainFromTop(L, keyPos);
}

}  // namespace moon::lua::native
