// Object userdata (a 4-byte object index), their weak cache, peer "base"
// proxies and property tables.
#include <cstring>

#include "lua/native/Bridge.h"
#include "NativeCore.h"

using namespace moon::lua::native;

namespace {

int32_t ReadIndex(const void* p) {
  int32_t index;
  std::memcpy(&index, p, sizeof index);
  return index;
}

// Only a 4-byte full userdata whose metatable is absent or a class metatable
// can be one of ours: light userdata, int64 values and other libraries'
// userdata must never be read as an object index.
bool IsObjectUserdata(lua_State* L, int pos) {
  if (lua_type(L, pos) != LUA_TUSERDATA || lua_objlen(L, pos) != sizeof(int32_t)) return false;
  if (!lua_getmetatable(L, pos)) return true;
  lua_pushlightuserdata(L, ClassTagKey());
  lua_rawget(L, -2);
  const bool tagged = !lua_isnil(L, -1);
  lua_pop(L, 2);
  return tagged;
}

// Whether a script may have made this call: scripts call from a function,
// and a C function a script runs as a coroutine has a thread of its own.
// Otherwise nothing runs below: the state is closing, or C code collects.
bool MayBeScriptCall(lua_State* L) {
  lua_Debug caller;
  if (lua_getstack(L, 1, &caller)) return true;
  const bool main = lua_pushthread(L) == 1;
  lua_pop(L, 1);
  return !main;
}

// reader(B, key): the class chain of the userdata B stands for, not its peer.
int ProxyReader(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);  // scripts can call it with anything
  lua_settop(L, 2);
  lua_pushlightuserdata(L, PeerKey());
  lua_rawget(L, 1);
  lua_replace(L, 1);
  switch (FindInMetatableChain(L, 1, 2)) {
    case 1:
      return 1;
    case 2:
      lua_pushvalue(L, 1);
      lua_call(L, 1, 1);
      return 1;
    default:
      lua_pushnil(L);
      return 1;
  }
}

// writer(B, key, value): the first setter up the class chain; else ignored.
int ProxyWriter(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 3);
  lua_pushlightuserdata(L, PeerKey());
  lua_rawget(L, 1);
  const int ud = lua_gettop(L);
  if (!lua_getmetatable(L, ud)) return 0;
  for (int steps = 0;; CountChainStep(L, steps, true)) {
    const int meta = lua_gettop(L);
    lua_pushlightuserdata(L, SetterTableKey());
    lua_rawget(L, meta);
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, 2);
      lua_rawget(L, -2);
      if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, ud);
        lua_pushvalue(L, 3);
        lua_call(L, 2, 0);
        return 0;
      }
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (!lua_getmetatable(L, meta)) return 0;
    lua_remove(L, meta);
  }
}

// handler(P, key): P's own entry; the owner becomes the self argument.
int PropertyTableHandler(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);  // scripts can call it with anything
  lua_settop(L, 2);
  lua_pushvalue(L, 2);
  lua_rawget(L, 1);
  if (!lua_isnil(L, -1)) {
    lua_pushlightuserdata(L, PeerKey());
    lua_rawget(L, 1);
    lua_replace(L, 1);
  }
  return 1;
}

}  // namespace

namespace moon::lua::native {

void OpenPeerProxyMetatable(lua_State* L) {
  lua_createtable(L, 0, 2);
  lua_pushstring(L, "__index");
  lua_pushcfunction(L, ProxyReader);
  lua_rawset(L, -3);
  lua_pushstring(L, "__newindex");
  lua_pushcfunction(L, ProxyWriter);
  lua_rawset(L, -3);
  lua_rawseti(L, LUA_REGISTRYINDEX, kSlotPeerProxyMeta);
}

}  // namespace moon::lua::native

extern "C" {

void bridge_new_object_userdata(lua_State* L, int32_t objectIndex) {
  void* p = lua_newuserdata(L, sizeof(int32_t));
  std::memcpy(p, &objectIndex, sizeof objectIndex);
  lua_pushvalue(L, LUA_REGISTRYINDEX);
  lua_setfenv(L, -2);
}

void bridge_new_cached_userdata(lua_State* L, int32_t metatableRef, int32_t objectIndex) {
  bridge_new_object_userdata(L, objectIndex);
  lua_rawgeti(L, LUA_REGISTRYINDEX, metatableRef);
  lua_setmetatable(L, -2);
  lua_rawgeti(L, LUA_REGISTRYINDEX, kSlotUserdataCache);
  lua_pushvalue(L, -2);
  lua_rawseti(L, -2, objectIndex);
  lua_pop(L, 1);
}

int32_t bridge_find_cached_userdata(lua_State* L, int32_t objectIndex) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, kSlotUserdataCache);
  lua_rawgeti(L, -1, objectIndex);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 2);
    return 0;
  }
  lua_remove(L, -2);
  return 1;
}

int32_t bridge_object_index_of(lua_State* L, int index) {
  const int pos = AbsIndex(L, index);
  switch (lua_type(L, pos)) {
    case LUA_TUSERDATA:
      return IsObjectUserdata(L, pos) ? ReadIndex(lua_touserdata(L, pos)) : -1;
    case LUA_TTABLE: {
      lua_pushlightuserdata(L, PeerKey());
      lua_rawget(L, pos);
      if (IsObjectUserdata(L, -1)) {
        const int32_t objectIndex = ReadIndex(lua_touserdata(L, -1));
        lua_replace(L, pos);
        return objectIndex;
      }
      lua_pop(L, 1);
      return -1;
    }
    default:
      return -1;
  }
}

int32_t bridge_collected_object_index(lua_State* L, int index) {
  const int pos = AbsIndex(L, index);
  const int32_t objectIndex = bridge_object_index_of(L, pos);
  if (objectIndex <= kNullObjectIndex) return -1;
  // The collector drops a userdata from the weak cache before it runs the
  // userdata's finalizer, so a userdata still cached is alive and the call
  // came from a script. Closing the state finalizes without that clearing.
  if (MayBeScriptCall(L)) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, kSlotUserdataCache);
    lua_rawgeti(L, -1, objectIndex);
    const bool alive = lua_rawequal(L, -1, pos);
    lua_pop(L, 2);
    if (alive) return -1;
  }
  // A userdata kept past its collection (by a finalizer of the script's own)
  // must not give the index back again once another object holds it.
  std::memset(lua_touserdata(L, pos), 0, sizeof objectIndex);
  return objectIndex;
}

bool bridge_has_peer_userdata(lua_State* L, int tablePos) {
  lua_pushlightuserdata(L, PeerKey());
  lua_rawget(L, tablePos);
  const bool has = !lua_isnil(L, -1);
  lua_pop(L, 1);
  return has;
}

void bridge_push_property_table(lua_State* L, lua_CFunction getter, lua_CFunction setter) {
  const int owner = lua_gettop(L);
  lua_createtable(L, 0, 5);
  lua_pushlightuserdata(L, PeerKey());
  lua_pushvalue(L, owner);
  lua_rawset(L, -3);
  if (getter) {
    lua_pushstring(L, "get");
    bridge_push_wrapped_function(L, getter);
    lua_rawset(L, -3);
  }
  if (setter) {
    lua_pushstring(L, "set");
    bridge_push_wrapped_function(L, setter);
    lua_rawset(L, -3);
  }
  lua_pushstring(L, "__index");
  PushCachedCFunction(L, PropertyTableHandler);
  lua_rawset(L, -3);
  lua_pushstring(L, "__newindex");
  PushCachedCFunction(L, PropertyTableHandler);
  lua_rawset(L, -3);
}

}  // extern "C"
