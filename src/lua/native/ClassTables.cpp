// Module, class, enum and static-library tables, and the handlers scripts
// run when they read, assign or call members of them.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "lua/native/Bridge.h"
#include "ModulePath.h"
#include "NativeCore.h"
#include "lua/native/Trampoline.h"

using namespace moon::lua::native;

namespace {

std::string FullName(std::string_view simple) {
  const std::string& path = CurrentModulePath();
  if (path.empty()) return std::string(simple);
  std::string full;
  full.reserve(path.size() + 1 + simple.size());
  full.append(path).append(".").append(simple);
  return full;
}

void RawSetString(lua_State* L, int table, const char* key, std::string_view value) {
  lua_pushstring(L, key);
  lua_pushlstring(L, value.data(), value.size());
  lua_rawset(L, table);
}

void RawSetFunction(lua_State* L, int table, const char* key, lua_CFunction fn) {
  lua_pushstring(L, key);
  lua_pushcfunction(L, fn);
  lua_rawset(L, table);
}

// The reader and writer of class metatables have the trampoline's upvalues
// (error flag, a C function) so that accessors they call in their own frame
// report C++ failures the way wrapped functions do.
void RawSetMemberHandler(lua_State* L, int table, const char* key, lua_CFunction fn) {
  lua_pushstring(L, key);
  lua_pushboolean(L, 0);
  lua_pushcfunction(L, fn);
  lua_pushcclosure(L, fn, 2);
  lua_rawset(L, table);
}

void RawSetClassTag(lua_State* L, int table) {
  lua_pushlightuserdata(L, ClassTagKey());
  lua_pushinteger(L, 1);
  lua_rawset(L, table);
}

// The key as it appears in error messages; never null.
const char* KeyText(lua_State* L, int pos) {
  if (lua_type(L, pos) == LUA_TSTRING || lua_type(L, pos) == LUA_TNUMBER) {
    lua_pushvalue(L, pos);
    return lua_tostring(L, -1);
  }
  return luaL_typename(L, pos);
}

[[noreturn]] void RaiseMissing(lua_State* L, int keyPos) {
  luaL_error(L, "field or property %s does not exist", KeyText(L, keyPos));
  __builtin_unreachable();
}

[[noreturn]] void RaiseNullObject(lua_State* L, int keyPos) {
  luaL_error(L, "attemp to index %s on a nil value", KeyText(L, keyPos));
  __builtin_unreachable();
}

// Whether the value at 1 is the null object: a userdata that passes the
// object test of bridge_object_index_of and holds the null index. Another
// library's userdata may start with the same four bytes.
bool IsNullObject(lua_State* L) {
  return lua_type(L, 1) == LUA_TUSERDATA && bridge_object_index_of(L, 1) == kNullObjectIndex;
}

// Pushes the function under `key` in the accessor table of `table`, or
// returns false with the stack unchanged.
bool PushAccessor(lua_State* L, int table, void* accessorKey, int keyPos) {
  lua_pushlightuserdata(L, accessorKey);
  lua_rawget(L, table);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  lua_pushvalue(L, keyPos);
  lua_rawget(L, -2);
  if (lua_isfunction(L, -1)) {
    lua_remove(L, -2);
    return true;
  }
  lua_pop(L, 2);
  return false;
}

// With a ".name" string on top and the key at position 2: when preload knows
// "<name>.<key>", requires it and leaves its result on top (true); otherwise
// returns false with the stack as it may have grown.
bool RequireNestedName(lua_State* L) {
  lua_pushstring(L, ".");
  lua_pushvalue(L, 2);
  lua_concat(L, 3);
  const int name = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, kSlotPreload);
  lua_pushvalue(L, name);
  lua_rawget(L, -2);
  if (lua_isnil(L, -1)) return false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, kSlotRequire);
  lua_pushvalue(L, name);
  lua_call(L, 1, 1);
  return true;
}

// Calls `require` on "<.name of the table's metatable>.<key>" when preload
// knows that name. Stack on entry: [table, key, ...]; on success the result
// is on top and true is returned.
bool NestedTypeLookup(lua_State* L) {
  lua_settop(L, 2);
  if (!lua_getmetatable(L, 1)) return false;
  lua_pushstring(L, ".name");
  lua_rawget(L, -2);
  if (lua_type(L, -1) == LUA_TSTRING && lua_type(L, 2) == LUA_TSTRING && RequireNestedName(L)) return true;
  lua_settop(L, 2);
  return false;
}

int MissingMember(lua_State* L, int keyPos) {
  if (OptionWord() & kOptionMissingMemberError) RaiseMissing(L, keyPos);
  lua_pushnil(L);
  return 1;
}

// ---- Module loader -------------------------------------------------------

int ModuleLoader(lua_State* L) {  // loader(X, key)
  luaL_checktype(L, 1, LUA_TTABLE);  // scripts can call it with anything
  lua_settop(L, 2);
  lua_pushvalue(L, 2);
  lua_rawget(L, 1);
  if (!lua_isnil(L, -1)) return 1;
  lua_pushstring(L, ".name");
  lua_rawget(L, 1);
  const int keyType = lua_type(L, 2);
  if (lua_type(L, -1) == LUA_TSTRING && (keyType == LUA_TSTRING || keyType == LUA_TNUMBER) &&
      RequireNestedName(L)) {
    return 1;
  }
  lua_pushnil(L);
  return 1;
}

// ---- Class handlers ------------------------------------------------------

int ConstructorDispatcher(lua_State* L) {
  if (!lua_istable(L, 1)) luaL_typerror(L, 1, "table");
  if (lua_getmetatable(L, 1)) {
    lua_pushstring(L, "New");
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1)) {
      lua_replace(L, 1);  // the constructor takes the class table's place
      lua_pop(L, 1);
      lua_call(L, lua_gettop(L) - 1, 1);
      return 1;
    }
  }
  return luaL_error(L, "attempt to perform ctor operation failed");
}

// Walks the peer and its metatables: a raw value, else a getter with obj.
bool ReadFromPeerChain(lua_State* L, int peer) {
  switch (FindInTableChain(L, peer, 2)) {
    case 1:
      return true;
    case 2:
      lua_pushvalue(L, 1);
      lua_call(L, 1, 1);
      return true;
    default:
      return false;
  }
}

int ReadClassMember(lua_State* L) {  // reader(T, key)
  if (lua_getmetatable(L, 1)) {
    for (int steps = 0;; CountChainStep(L, steps, false)) {
      const int meta = lua_gettop(L);
      lua_pushvalue(L, 2);
      lua_rawget(L, meta);
      if (!lua_isnil(L, -1)) {
        if (lua_isfunction(L, -1)) {  // cache static functions in the class table
          lua_pushvalue(L, 2);
          lua_pushvalue(L, -2);
          lua_rawset(L, 1);
        }
        return 1;
      }
      lua_pop(L, 1);
      if (PushAccessor(L, meta, GetterTableKey(), 2)) {
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        return 1;
      }
      if (!lua_getmetatable(L, meta)) break;
      lua_remove(L, meta);
    }
  }
  if (NestedTypeLookup(L)) return 1;
  return MissingMember(L, 2);
}

// Pushes the function under the key at 2 in the accessor table of the table
// on top, above that accessor table, or returns false with the stack as it
// was. Callers call the function and return, so the accessor table is not
// removed.
bool PushAccessorOnTop(lua_State* L, void* accessorKey) {
  lua_pushlightuserdata(L, accessorKey);
  lua_rawget(L, -2);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  if (lua_isfunction(L, -1)) return true;
  lua_pop(L, 2);
  return false;
}

// The getter on top, called with the object at 1: in this frame through its
// direct form when it has one, else with a Lua call. `own` is the object's
// metatable when known (see DirectAccessor).
int CallObjectGetter(lua_State* L, const void* own) {
  if (const DirectAccessor direct = DirectAccessorOf(lua_tocfunction(L, -1))) {
    const int results = direct(L, own);
    if (results != kDirectFallback) {
      if (__builtin_expect(pendingErrorFlags == 0, 1)) return results;
      return RaiseIfFlagged(L, results);
    }
  }
  lua_pushvalue(L, 1);
  lua_call(L, 1, 1);
  return 1;
}

// The setter on top, called with the object at 1 and the value at 3, the
// same way.
int CallObjectSetter(lua_State* L, const void* own) {
  if (const DirectAccessor direct = DirectAccessorOf(lua_tocfunction(L, -1))) {
    const int results = direct(L, own);
    if (results != kDirectFallback) {
      if (__builtin_expect(pendingErrorFlags != 0, 0)) RaiseIfFlagged(L, 0);
      return 0;
    }
  }
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 3);
  lua_call(L, 2, 0);
  return 0;
}

// The end of an object's class chain without a member.
int ObjectMemberNotFound(lua_State* L) {
  // Functions and threads whose environment is the registry get here too
  // (see MemberReader); they are no objects.
  if (lua_type(L, 1) != LUA_TUSERDATA) {
    lua_pushnil(L);
    return 1;
  }
  if (IsNullObject(L)) RaiseNullObject(L, 2);
  return MissingMember(L, 2);
}

// The class chain from the metatable on top, whose raw entry under a
// non-number key was already found missing.
[[gnu::noinline]] int WalkObjectClassChain(lua_State* L, bool numberKey) {
  bool first = true;
  // The object's own metatable, on top now; the direct getter need not fetch it.
  const void* own = numberKey ? nullptr : lua_topointer(L, -1);
  for (int steps = 0;; CountChainStep(L, steps, false)) {  // the metatable on top
    if (numberKey) {
      lua_pushstring(L, ".geti");
      lua_rawget(L, -2);
      if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_call(L, 2, 1);
        return 1;
      }
      lua_pop(L, 1);
    } else {
      if (!first) {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) return 1;
        lua_pop(L, 1);
      }
      if (PushAccessorOnTop(L, GetterTableKey())) return CallObjectGetter(L, first ? own : nullptr);
    }
    first = false;
    if (!lua_getmetatable(L, -1)) break;
    lua_remove(L, -2);
  }
  return ObjectMemberNotFound(L);
}

// The class chain of an object: [obj, key, ...] with anything above. Works
// on relative positions so that no stack fix-up is paid on the common read:
// a member raw in the object's own class metatable.
[[gnu::always_inline]] inline int ReadObjectClassChain(lua_State* L) {
  if (!lua_getmetatable(L, 1)) return ObjectMemberNotFound(L);
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  const bool numberKey = lua_type(L, 2) == LUA_TNUMBER;
  if (!numberKey && !lua_isnil(L, -1)) return 1;
  lua_pop(L, 1);
  return WalkObjectClassChain(L, numberKey);
}

int ReadObjectMember(lua_State* L) {  // reader(obj, key), obj a userdata with a peer
  lua_settop(L, 2);
  lua_getfenv(L, 1);
  if (ReadFromPeerChain(L, 3)) return 1;
  return ReadObjectClassChain(L);
}

int MemberReader(lua_State* L) {
  // The environment tells an object without peer in one comparison: it is
  // the registry exactly then (a table's reads as nil). Functions and
  // threads have environments too, but no class metatable of their own, so
  // they end in the not-found branch, which tests the type.
  lua_getfenv(L, 1);
  if (lua_rawequal(L, -1, LUA_REGISTRYINDEX)) return ReadObjectClassChain(L);
  switch (lua_type(L, 1)) {
    case LUA_TUSERDATA:
      return ReadObjectMember(L);
    case LUA_TTABLE:
      lua_settop(L, 2);
      return ReadClassMember(L);
    default:
      lua_pushnil(L);
      return 1;
  }
}

// Calls the first setter up the metatable chain of the value at 1.
bool CallSetterInChain(lua_State* L, int start) {
  lua_pushvalue(L, start);
  for (int steps = 0;; CountChainStep(L, steps, true)) {
    const int t = lua_gettop(L);
    if (PushAccessor(L, t, SetterTableKey(), 2)) {
      lua_pushvalue(L, 1);
      lua_pushvalue(L, 3);
      lua_call(L, 2, 0);
      lua_settop(L, t - 1);
      return true;
    }
    if (!lua_getmetatable(L, t)) {
      lua_settop(L, t - 1);
      return false;
    }
    lua_remove(L, t);
  }
}

int WriteClassMember(lua_State* L) {  // writer(T, key, value)
  if (lua_getmetatable(L, 1)) {
    const int meta = lua_gettop(L);
    if (CallSetterInChain(L, meta)) return 0;
  }
  RaiseMissing(L, 2);
}

// The class chain of an object: [obj, key, value, ...] with anything above;
// `peer` is the absolute position of its peer, 0 for none.
int WriteObjectClassChain(lua_State* L, int peer) {
  if (lua_getmetatable(L, 1)) {
    if (lua_type(L, 2) == LUA_TNUMBER) {  // the nearest metatable decides
      lua_pushstring(L, ".seti");
      lua_rawget(L, -2);
      if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_call(L, 3, 0);
      }
      return 0;
    }
    const void* own = lua_topointer(L, -1);
    for (int steps = 0;; CountChainStep(L, steps, true)) {  // the metatable on top
      if (PushAccessorOnTop(L, SetterTableKey())) return CallObjectSetter(L, own);
      own = nullptr;
      if (!lua_getmetatable(L, -1)) break;
      lua_remove(L, -2);
    }
  }
  // Functions and threads whose environment is the registry (see
  // MemberWriter) have no members to assign.
  if (IsNullObject(L)) RaiseNullObject(L, 2);
  if (peer) {
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_settable(L, peer);
    return 0;
  }
  RaiseMissing(L, 2);
}

int WriteObjectMember(lua_State* L) {  // writer(obj, key, value), obj a userdata with a peer
  lua_settop(L, 3);
  lua_getfenv(L, 1);
  const int peer = 4;
  lua_pushvalue(L, peer);
  for (int steps = 0;; CountChainStep(L, steps, true)) {
    const int t = lua_gettop(L);
    lua_pushvalue(L, 2);
    lua_rawget(L, t);
    if (!lua_isnil(L, -1)) {
      lua_pop(L, 1);
      lua_pushvalue(L, 2);
      lua_pushvalue(L, 3);
      lua_rawset(L, t);
      return 0;
    }
    lua_pop(L, 1);
    if (PushAccessor(L, t, SetterTableKey(), 2)) {
      lua_pushvalue(L, 1);
      lua_pushvalue(L, 3);
      lua_call(L, 2, 0);
      return 0;
    }
    if (!lua_getmetatable(L, t)) {
      lua_settop(L, t - 1);
      break;
    }
    lua_remove(L, t);
  }
  return WriteObjectClassChain(L, peer);
}

int MemberWriter(lua_State* L) {
  // As in MemberReader: a registry environment means an object without peer.
  lua_getfenv(L, 1);
  if (lua_rawequal(L, -1, LUA_REGISTRYINDEX)) return WriteObjectClassChain(L, 0);
  switch (lua_type(L, 1)) {
    case LUA_TUSERDATA:
      return WriteObjectMember(L);
    case LUA_TTABLE:
      lua_settop(L, 3);
      return WriteClassMember(L);
    default:
      RaiseMissing(L, 2);
  }
}

// ---- Enum and static-library handlers ------------------------------------

int EnumReader(lua_State* L) {  // reader(E, key)
  lua_settop(L, 2);
  if (!lua_getmetatable(L, 1)) {
    lua_pushnil(L);
    return 1;
  }
  const int meta = lua_gettop(L);
  lua_pushvalue(L, 2);
  lua_rawget(L, meta);
  if (!lua_isnil(L, -1)) return 1;
  lua_pop(L, 1);
  if (PushAccessor(L, meta, GetterTableKey(), 2)) {
    lua_call(L, 0, 1);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    lua_rawset(L, meta);  // computed once, then read raw
    return 1;
  }
  lua_pushnil(L);
  return 1;
}

int EnumWriter(lua_State* L) {
  return luaL_error(L, "the left-hand side of an assignment must be a variable, a property or an indexer");
}

int StaticReader(lua_State* L) {  // reader(S, key)
  luaL_checktype(L, 1, LUA_TTABLE);  // scripts can call it with anything
  lua_settop(L, 2);
  lua_pushvalue(L, 2);
  lua_rawget(L, 1);
  if (!lua_isnil(L, -1)) return 1;
  lua_pop(L, 1);
  if (PushAccessor(L, 1, GetterTableKey(), 2)) {
    lua_call(L, 0, 1);
    return 1;
  }
  if (NestedTypeLookup(L)) return 1;
  return MissingMember(L, 2);
}

int StaticWriter(lua_State* L) {  // writer(S, key, value)
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 3);
  if (PushAccessor(L, 1, SetterTableKey(), 2)) {
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 3);
    lua_call(L, 2, 0);
    return 0;
  }
  RaiseMissing(L, 2);
}

// ---- Opening helpers -------------------------------------------------------

// Leaves T (registered in package.loaded under `full`) on top.
void PushRegisteredTable(lua_State* L, const std::string& full) {
  lua_newtable(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, kSlotLoaded);
  lua_pushlstring(L, full.data(), full.size());
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

void SetUpModule(lua_State* L, int parent, int nameArg, int module, const std::string& full) {
  RawSetFunction(L, module, "__index", ModuleLoader);
  RawSetString(L, module, ".name", full);
  CurrentModulePath() = full;
  lua_pushvalue(L, nameArg);
  lua_pushvalue(L, module);
  lua_rawset(L, parent);
  lua_pushvalue(L, module);
  lua_setmetatable(L, module);
}

// Splits a dotted name into its parts, calling fn(part, isLast) until it
// returns false.
template <typename Fn>
bool ForEachPart(std::string_view dotted, Fn fn) {
  size_t start = 0;
  while (true) {
    const size_t dot = dotted.find('.', start);
    const bool last = dot == std::string_view::npos;
    const std::string_view part = dotted.substr(start, last ? std::string_view::npos : dot - start);
    if (!fn(part, last)) return false;
    if (last) return true;
    start = dot + 1;
  }
}

// Walks `dotted` below the globals table with raw reads. Missing parts are created by
// `create` (or stop the walk when it is null). Leaves the last table on top
// and returns true, or returns false with the last table reached on top.
template <typename Create>
bool WalkPath(lua_State* L, std::string_view dotted, Create create) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  return ForEachPart(dotted, [&](std::string_view part, bool last) {
    const int parent = lua_gettop(L);
    lua_pushlstring(L, part.data(), part.size());
    lua_rawget(L, parent);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      if (!create(parent, part, last)) return false;
    } else if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      return false;
    }
    lua_remove(L, parent);
    return true;
  });
}

// Creates a table under `part` in the table at `parent` with an ordinary
// assignment and leaves it on top.
void CreatePart(lua_State* L, int parent, std::string_view part, int hint) {
  lua_createtable(L, 0, hint);
  lua_pushlstring(L, part.data(), part.size());
  lua_pushvalue(L, -2);
  lua_settable(L, parent);
}

void MakeModuleTable(lua_State* L, int table, std::string_view name) {
  RawSetString(L, table, ".name", name);
  RawSetFunction(L, table, "__index", ModuleLoader);
}

}  // namespace

namespace moon::lua::native {

namespace {

// Open addressing over code addresses, at most three quarters full. Readers
// take no lock: a slot's direct form is stored before its accessor.
struct DirectSlot {
  std::atomic<lua_CFunction> accessor{nullptr};
  std::atomic<DirectAccessor> direct{nullptr};
};
constexpr std::size_t kDirectSlots = std::size_t{1} << 13;
DirectSlot directSlots[kDirectSlots];
std::size_t directCount = 0;
std::mutex directMutex;

std::size_t DirectSlotOf(lua_CFunction accessor) {
  const auto bits = reinterpret_cast<std::uintptr_t>(accessor);
  return static_cast<std::size_t>((bits >> 4) * 0x9E3779B97F4A7C15ull >> 40) & (kDirectSlots - 1);
}

}  // namespace

void RegisterDirectAccessor(lua_CFunction accessor, DirectAccessor direct) {
  if (!accessor || !direct) return;
  std::lock_guard<std::mutex> lock(directMutex);
  std::size_t i = DirectSlotOf(accessor);
  for (;; i = (i + 1) & (kDirectSlots - 1)) {
    const lua_CFunction current = directSlots[i].accessor.load(std::memory_order_relaxed);
    if (current == accessor) return;  // both come from the one template, so they never differ
    if (!current) break;
  }
  if ((directCount + 1) * 4 > kDirectSlots * 3) return;
  directSlots[i].direct.store(direct, std::memory_order_relaxed);
  directSlots[i].accessor.store(accessor, std::memory_order_release);
  ++directCount;
}

DirectAccessor DirectAccessorOf(lua_CFunction accessor) {
  if (!accessor) return nullptr;
  for (std::size_t i = DirectSlotOf(accessor);; i = (i + 1) & (kDirectSlots - 1)) {
    const lua_CFunction current = directSlots[i].accessor.load(std::memory_order_acquire);
    if (current == accessor) return directSlots[i].direct.load(std::memory_order_relaxed);
    if (!current) return nullptr;
  }
}

}  // namespace moon::lua::native

extern "C" {

int bridge_begin_module(lua_State* L, const char* name) {
  if (!name) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    return 1;
  }
  const int parent = lua_gettop(L);
  lua_pushstring(L, name);
  const int nameArg = parent + 1;
  lua_pushvalue(L, nameArg);
  lua_rawget(L, parent);
  if (!lua_isnil(L, -1) && !lua_istable(L, -1)) {
    lua_remove(L, nameArg);
    return 0;
  }
  if (lua_istable(L, -1) && lua_getmetatable(L, -1)) {
    lua_pop(L, 1);
    lua_pushstring(L, ".name");
    lua_rawget(L, -2);
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    CurrentModulePath().assign(s ? s : "", s ? len : 0);
    lua_pop(L, 1);
    lua_remove(L, nameArg);
    return 1;
  }
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
  }
  SetUpModule(L, parent, nameArg, lua_gettop(L), FullName(name));
  lua_remove(L, nameArg);
  return 1;
}

void bridge_end_module(lua_State* L) {
  lua_pop(L, 1);
  std::string& path = CurrentModulePath();
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) {
    path.clear();
  } else {
    path.resize(dot);
  }
}

int bridge_begin_class(lua_State* L, const char* name, int baseMetatableRef, int ownMetatableRef) {
  const std::string full = FullName(name);
  lua_pushstring(L, name);
  PushRegisteredTable(L, full);
  int ref = ownMetatableRef;
  if (ownMetatableRef == -1) {
    lua_newtable(L);
    lua_pushvalue(L, -1);
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
  } else {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ownMetatableRef);
  }
  const int meta = lua_gettop(L);
  if (baseMetatableRef != 0) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, baseMetatableRef);
    lua_setmetatable(L, meta);
  }
  RawSetClassTag(L, meta);
  RawSetString(L, meta, ".name", full);
  lua_pushstring(L, ".ref");
  lua_pushinteger(L, ref);
  lua_rawset(L, meta);
  RawSetFunction(L, meta, "__call", ConstructorDispatcher);
  RawSetMemberHandler(L, meta, "__index", MemberReader);
  RawSetMemberHandler(L, meta, "__newindex", MemberWriter);
  return ref;
}

void bridge_end_class(lua_State* L) {
  lua_setmetatable(L, -2);  // [parent, name, T]
  lua_rawset(L, -3);
}

int bridge_begin_enum(lua_State* L, const char* name) {
  const std::string full = FullName(name);
  lua_pushstring(L, name);
  PushRegisteredTable(L, full);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  const int meta = lua_gettop(L);
  RawSetClassTag(L, meta);
  RawSetString(L, meta, ".name", full);
  RawSetFunction(L, meta, "__index", EnumReader);
  RawSetFunction(L, meta, "__newindex", EnumWriter);
  return ref;
}

void bridge_end_enum(lua_State* L) {
  lua_setmetatable(L, -2);
  lua_rawset(L, -3);
}

void bridge_begin_static_lib(lua_State* L, const char* name) {
  const std::string full = FullName(name);
  lua_pushstring(L, name);
  PushRegisteredTable(L, full);
  lua_pushvalue(L, -1);
  const int lib = lua_gettop(L);
  RawSetClassTag(L, lib);
  RawSetString(L, lib, ".name", full);
  RawSetFunction(L, lib, "__index", StaticReader);
  RawSetFunction(L, lib, "__newindex", StaticWriter);
}

void bridge_end_static_lib(lua_State* L) {
  lua_setmetatable(L, -2);
  lua_rawset(L, -3);
}

void bridge_register_function(lua_State* L, const char* name, lua_CFunction fn) {
  lua_pushstring(L, name);
  bridge_push_wrapped_function(L, fn);
  lua_rawset(L, -3);
}

void bridge_register_constant(lua_State* L, const char* name, double value) {
  lua_pushstring(L, name);
  lua_pushnumber(L, value);
  lua_rawset(L, -3);
}

// Stores the function at `fn` under `name` in the accessor table of `table`.
static void RegisterAccessor(lua_State* L, int table, void* key, const char* name, int fn) {
  lua_pushlightuserdata(L, key);
  lua_rawget(L, table);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, key);
    lua_pushvalue(L, -2);
    lua_rawset(L, table);
  }
  lua_pushstring(L, name);
  lua_pushvalue(L, fn);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

void bridge_register_variable(lua_State* L, const char* name, lua_CFunction getter, lua_CFunction setter) {
  if (getter) {
    bridge_push_wrapped_function(L, getter);
  } else {
    lua_pushnil(L);
  }
  if (setter) {
    bridge_push_wrapped_function(L, setter);
  } else {
    lua_pushnil(L);
  }
  bridge_register_variable_closures(L, name);
}

void bridge_register_variable_closures(lua_State* L, const char* name) {
  const int table = lua_gettop(L) - 2;
  if (lua_isfunction(L, table + 1)) RegisterAccessor(L, table, GetterTableKey(), name, table + 1);
  if (lua_isfunction(L, table + 2)) RegisterAccessor(L, table, SetterTableKey(), name, table + 2);
  lua_settop(L, table);
}

void bridge_set_index_function(lua_State* L) {
  const int table = lua_gettop(L);
  RawSetMemberHandler(L, table, "__index", MemberReader);
}

void bridge_set_newindex_function(lua_State* L) {
  const int table = lua_gettop(L);
  RawSetMemberHandler(L, table, "__newindex", MemberWriter);
}

int bridge_begin_namespace(lua_State* L, const char* dottedName, int hashSizeHint) {
  const std::string full = FullName(dottedName);
  const bool walked = WalkPath(L, dottedName, [&](int parent, std::string_view part, bool last) {
    CreatePart(L, parent, part, last ? hashSizeHint : 1);
    MakeModuleTable(L, lua_gettop(L), full);
    return true;
  });
  if (!walked) return 0;
  lua_getfield(L, -1, ".name");
  size_t len = 0;
  const char* s = lua_tolstring(L, -1, &len);
  CurrentModulePath().assign(s ? s : "", s ? len : 0);
  lua_pop(L, 1);
  return 1;
}

int bridge_ensure_namespace_path(lua_State* L, const char* dottedName) {
  const int top = lua_gettop(L);
  const bool walked = WalkPath(L, dottedName, [&](int parent, std::string_view part, bool) {
    CreatePart(L, parent, part, 1);
    MakeModuleTable(L, lua_gettop(L), dottedName);
    return true;
  });
  lua_settop(L, top);
  return walked ? 1 : 0;
}

int bridge_create_table_path(lua_State* L, const char* dottedName, int hashSizeHint) {
  const int top = lua_gettop(L);
  const bool walked = WalkPath(L, dottedName, [&](int parent, std::string_view part, bool last) {
    CreatePart(L, parent, part, last ? hashSizeHint : 1);
    return true;
  });
  if (!walked) {
    lua_settop(L, top);
    return 0;
  }
  return 1;
}

int bridge_find_table_path(lua_State* L, const char* dottedName) {
  const int top = lua_gettop(L);
  if (!WalkPath(L, dottedName, [](int, std::string_view, bool) { return false; })) {
    lua_settop(L, top);
    return 0;
  }
  return 1;
}

int bridge_push_class_namespace(lua_State* L, int metatableRef) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, metatableRef);
  lua_pushstring(L, ".name");
  lua_rawget(L, -2);
  const char* name = lua_tostring(L, -1);
  if (!name || !bridge_create_table_path(L, name, 0)) lua_pushnil(L);
  CurrentModulePath().clear();
  return 1;
}

int bridge_get_metatable_ref(lua_State* L, int index) {
  if (!lua_getmetatable(L, index)) return -1;
  lua_pushstring(L, ".ref");
  lua_rawget(L, -2);
  const int ref = lua_type(L, -1) == LUA_TNUMBER ? static_cast<int>(lua_tointeger(L, -1)) : -1;
  lua_pop(L, 2);
  return ref;
}

int bridge_read_metatable_ref(lua_State* L, int index) {
  if (!lua_getmetatable(L, index)) return -1;
  lua_pushstring(L, ".ref");
  lua_rawget(L, -2);
  return static_cast<int>(lua_tointeger(L, -1));
}

}  // extern "C"
