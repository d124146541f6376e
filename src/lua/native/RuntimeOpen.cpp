// Opening a state, the caching step, options and unique value references.
#include "lua/native/Bridge.h"
#include "NativeCore.h"

using namespace moon::lua::native;

namespace {

void SetSlotFromTop(lua_State* L, int slot) { lua_rawseti(L, LUA_REGISTRYINDEX, slot); }

// Stores the raw fields "New" and "Get" of the global table `name` in the
// given slots, or raises the text the host reports to the user.
void CacheValueType(lua_State* L, const char* name, int newSlot, int getSlot) {
  lua_getfield(L, LUA_GLOBALSINDEX, name);
  if (!lua_istable(L, -1)) {
    luaL_error(L, "%s does not exist or not be loaded", name);
  }
  lua_pushstring(L, "New");
  lua_rawget(L, -2);
  SetSlotFromTop(L, newSlot);
  lua_pushstring(L, "Get");
  lua_rawget(L, -2);
  SetSlotFromTop(L, getSlot);
  lua_pop(L, 1);
}

void CacheFunction(lua_State* L, const char* name, int slot) {
  lua_getfield(L, LUA_GLOBALSINDEX, name);
  if (!lua_isfunction(L, -1)) {
    luaL_error(L, "%s function does not exist or not be loaded", name);
  }
  SetSlotFromTop(L, slot);
}

int CacheLuaTypes(lua_State* L) {
  lua_getfield(L, LUA_GLOBALSINDEX, "GetLuaValueType");
  SetSlotFromTop(L, kSlotGetLuaValueType);
  CacheValueType(L, "Vector3", kSlotVector3New, kSlotVector3Get);
  CacheValueType(L, "Vector2", kSlotVector2New, kSlotVector2Get);
  CacheValueType(L, "Vector4", kSlotVector4New, kSlotVector4Get);
  CacheValueType(L, "Color", kSlotColorNew, kSlotColorGet);
  CacheValueType(L, "Quaternion", kSlotQuaternionNew, kSlotQuaternionGet);
  CacheValueType(L, "LayerMask", kSlotLayerMaskNew, kSlotLayerMaskGet);
  CacheFunction(L, "Update", kSlotUpdate);
  CacheFunction(L, "LateUpdate", kSlotLateUpdate);
  CacheFunction(L, "FixedUpdate", kSlotFixedUpdate);
  return 0;
}

}  // namespace

extern "C" {

void bridge_open_runtime(lua_State* L) {
  ResetModulePath();
  luaL_openlibs(L);
  const int top = lua_gettop(L);

  // Keys 1..64 are never nil, so luaL_ref starts handing out 65.
  for (int i = 1; i <= kLastReservedSlot; ++i) {
    lua_pushinteger(L, i);
    lua_rawseti(L, LUA_REGISTRYINDEX, i);
  }
  lua_pushthread(L);
  SetSlotFromTop(L, kSlotMainThread);
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  SetSlotFromTop(L, kSlotGlobals);
  lua_getfield(L, LUA_GLOBALSINDEX, "require");
  SetSlotFromTop(L, kSlotRequire);

  lua_getfield(L, LUA_GLOBALSINDEX, "debug");
  lua_getfield(L, -1, "traceback");
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_GLOBALSINDEX, "traceback");
  SetSlotFromTop(L, kSlotTraceback);
  lua_pop(L, 1);

  lua_getfield(L, LUA_GLOBALSINDEX, "package");
  lua_getfield(L, -1, "preload");
  SetSlotFromTop(L, kSlotPreload);
  lua_getfield(L, -1, "loaded");
  SetSlotFromTop(L, kSlotLoaded);
  lua_pop(L, 1);

  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushstring(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  SetSlotFromTop(L, kSlotUserdataCache);

  lua_newtable(L);
  SetSlotFromTop(L, kSlotValueRefMemo);

  bridge_open_int64(L);
  bridge_open_uint64(L);
  OpenPeerProxyMetatable(L);
  OpenBridgeTables(L);

  lua_settop(L, top);
}

int32_t bridge_cache_lua_types(lua_State* L) {
  lua_pushcfunction(L, CacheLuaTypes);
  return lua_pcall(L, 0, LUA_MULTRET, 0);
}

void bridge_set_option_flags(int32_t bits, bool on) {
  SetOptionWord(on ? (OptionWord() | bits) : (OptionWord() & ~bits));
}

void* bridge_get_class_tag_key(void) { return ClassTagKey(); }

lua_State* bridge_get_main_state(lua_State* L) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, kSlotMainThread);
  lua_State* main = lua_tothread(L, -1);
  lua_pop(L, 1);
  return main;
}

int32_t bridge_ref_value_unique(lua_State* L) {
  // nil has no reference, and memo[nil] would raise outside any protection.
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return LUA_REFNIL;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, kSlotValueRefMemo);
  lua_pushvalue(L, -2);
  lua_rawget(L, -2);
  if (lua_isnumber(L, -1)) {
    int32_t ref = static_cast<int32_t>(lua_tointeger(L, -1));
    lua_pop(L, 3);
    return ref;
  }
  lua_pop(L, 1);
  lua_pushvalue(L, -2);
  int32_t ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pushvalue(L, -2);
  lua_pushinteger(L, ref);
  lua_rawset(L, -3);
  lua_pop(L, 2);
  return ref;
}

void bridge_unref_value_unique(lua_State* L, int32_t ref) {
  // Reserved slots are not references: freeing one would let luaL_ref hand
  // it out and overwrite, say, the userdata cache.
  if (ref <= kLastReservedSlot) return;
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, kSlotValueRefMemo);
  lua_pushvalue(L, -2);
  lua_rawget(L, -2);
  const bool memoised = lua_isnumber(L, -1) && lua_tointeger(L, -1) == ref;
  lua_pop(L, 1);
  // A released slot holds the free-list link, a number; releasing it again
  // would put the slot on the free list twice and hand it out twice.
  if (!memoised && lua_type(L, -2) == LUA_TNUMBER) {
    lua_pop(L, 2);
    return;
  }
  if (memoised) {
    lua_pushvalue(L, -2);
    lua_pushnil(L);
    lua_rawset(L, -3);
  }
  lua_pop(L, 2);
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

}  // extern "C"
