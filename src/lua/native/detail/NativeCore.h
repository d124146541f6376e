// NativeCore: what the native core's own files share and nothing outside
// lua/native needs: the private light-userdata keys, the process-wide option
// word and the per-state cache of helper functions.
#pragma once

#include <cstdint>

#include <lua.hpp>

#include "lua/native/RegistrySlots.h"

namespace moon::lua::native {

// The object index of the null object; 0 is never an object's.
inline constexpr int32_t kNullObjectIndex = 1;

// Option word bits.
enum OptionBit : int32_t {
  kOptionMissingMemberError = 1,
  kOptionInt64AsNumber = 2,
  kOptionUInt64AsNumber = 4,
};

// Distinct addresses whose identity marks tables; pushed as light userdata.
void* ClassTagKey();
void* GetterTableKey();
void* SetterTableKey();
void* PeerKey();

int32_t OptionWord();
void SetOptionWord(int32_t value);

// Pushes fn, created once per state and kept in the registry's hash part
// under its own address, so hot paths do not allocate a closure per call.
void PushCachedCFunction(lua_State* L, lua_CFunction fn);

// Makes a relative negative index absolute; pseudo-indices stay as they are.
inline int AbsIndex(lua_State* L, int index) {
  return (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(L) + index + 1 : index;
}

// Metatable chain walks follow at most this many tables, as Lua's own
// lookups do (MAXTAGLOOP): scripts can make a chain loop (module and
// static-library tables are even their own metatables).
inline constexpr int kMaxChainSteps = 100;
// Raises Lua's own "loop in gettable" or "loop in settable".
[[noreturn]] void RaiseChainLoop(lua_State* L, bool assigning);
// Counts one more table of a walk; raises once the walk is too long.
inline void CountChainStep(lua_State* L, int& steps, bool assigning) {
  if (__builtin_expect(++steps > kMaxChainSteps, 0)) RaiseChainLoop(L, assigning);
}

// Walks the metatable chain starting at the metatable of the value at
// absolute position `objPos`: pushes the first non-nil raw value under the
// key at absolute position `keyPos` and returns 1, or pushes the getter
// function found in a getter table and returns 2, or pushes nothing and returns 0.
int FindInMetatableChain(lua_State* L, int objPos, int keyPos);
// The same walk starting at the table at absolute position `tablePos` itself.
int FindInTableChain(lua_State* L, int tablePos, int keyPos);

// Opening hooks of the pieces opened by bridge_open_runtime.
void OpenPeerProxyMetatable(lua_State* L);
void ResetModulePath();
void OpenBridgeTables(lua_State* L);

}  // namespace moon::lua::native
