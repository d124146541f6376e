// Member reads through the class metatables' __index against hand-written
// metatable lookups of the same shape.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "lua/native/Bridge.h"
#include "lua/native/detail/NativeCore.h"

namespace {

// Times reads of a method, a getter-backed value and an inherited member, through the bridge's
// classes and through a hand-written metatable chain. ClassState opens a Lua state holding the
// bridge classes, one object and a compiled loop; HandObject adds the hand-written counterpart to
// that same state. ReadMember picks one of the two objects and times Read on it, so both sides run
// the same Lua code.
int Method(lua_State*) { return 0; }
int Getter(lua_State* L) {
  lua_pushinteger(L, 7);
  return 1;
}

// Object and member name arrive as chunk arguments, so one compiled loop serves every case. Its
// 1000 reads must match the factor in ReadMember's item count.
constexpr const char* kReadLoop = "local o, name = ... for i = 1, 1000 do local v = o[name] end";

struct ClassState {
  ClassState() {
    L = luaL_newstate();
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    bridge_open_runtime(L);
    // Root <- Middle <- Leaf, with the far member on Root.
    bridge_begin_module(L, nullptr);
    // Bases come first, because each class passes the reference returned for its base.
    const int root = bridge_begin_class(L, "Root", 0, -1);
    bridge_register_function(L, "Far", Method);
    bridge_end_class(L);
    const int middle = bridge_begin_class(L, "Middle", root, -1);
    bridge_end_class(L);
    leaf = bridge_begin_class(L, "Leaf", middle, -1);
    bridge_register_function(L, "Near", Method);
    bridge_register_variable(L, "value", Getter, nullptr);
    bridge_end_class(L);
    lua_settop(L, 0);
    bridge_new_cached_userdata(L, leaf, 2);
    object = luaL_ref(L, LUA_REGISTRYINDEX);
    luaL_loadstring(L, kReadLoop);
    loop = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  ~ClassState() { lua_close(L); }
  // Leaves the stack as it found it on success; a Lua error becomes a C++ exception carrying its
  // message.
  void Read(int obj, const char* name) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, loop);
    lua_rawgeti(L, LUA_REGISTRYINDEX, obj);
    lua_pushstring(L, name);
    if (lua_pcall(L, 2, 0, 0) != 0) throw std::runtime_error(lua_tostring(L, -1));
  }
  lua_State* L;
  int leaf = 0, object = 0, loop = 0;
};

// The hand-written shape: a chain of metatables whose __index walks them
// with raw reads, calling getters from a plain getter table.
int HandIndex(lua_State* L) {
  // The current level's table stays on top of the object and the key. Reading "Far" misses in Leaf
  // and Middle and is found in Root on the third round.
  lua_getmetatable(L, 1);
  while (true) {
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    lua_getfield(L, -1, "getters");
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, 2);
      lua_rawget(L, -2);
      if (!lua_isnil(L, -1)) {
        // The getter receives the object itself, and its single result becomes the value read.
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        return 1;
      }
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    // Root has no metatable, so a name missing from the whole chain ends here and reads as nil.
    if (!lua_getmetatable(L, -1)) return 0;
    lua_remove(L, -2);
  }
}

int HandObject(ClassState& s) {
  lua_State* L = s.L;
  lua_newtable(L);  // Root
  lua_pushcfunction(L, Method);
  lua_setfield(L, -2, "Far");
  lua_newtable(L);  // Middle
  lua_pushvalue(L, -2);
  lua_setmetatable(L, -2);
  lua_newtable(L);  // Leaf
  lua_pushvalue(L, -2);
  lua_setmetatable(L, -2);
  lua_pushcfunction(L, Method);
  lua_setfield(L, -2, "Near");
  // Only Leaf needs __index, since it is the userdata's own metatable; HandIndex walks the levels
  // above it.
  lua_pushcfunction(L, HandIndex);
  lua_setfield(L, -2, "__index");
  lua_newtable(L);
  lua_pushcfunction(L, Getter);
  lua_setfield(L, -2, "value");
  lua_setfield(L, -2, "getters");
  lua_newuserdata(L, 4);
  // Moves the userdata below Leaf, so that lua_setmetatable pops Leaf and leaves the userdata on
  // top for luaL_ref.
  lua_insert(L, -2);
  lua_setmetatable(L, -2);
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_settop(L, 0);
  return ref;
}

void ReadMember(benchmark::State& state, const char* name, bool hand) {
  ClassState s;
  const int obj = hand ? HandObject(s) : s.object;
  for (auto _ : state) s.Read(obj, name);
  state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_ClassMethodRead(benchmark::State& state) { ReadMember(state, "Near", false); }
void BM_ClassMethodRead_Baseline(benchmark::State& state) { ReadMember(state, "Near", true); }
void BM_ClassPropertyRead(benchmark::State& state) { ReadMember(state, "value", false); }
void BM_ClassPropertyRead_Baseline(benchmark::State& state) { ReadMember(state, "value", true); }
void BM_ClassBaseMemberRead(benchmark::State& state) { ReadMember(state, "Far", false); }
void BM_ClassBaseMemberRead_Baseline(benchmark::State& state) { ReadMember(state, "Far", true); }
BENCHMARK(BM_ClassMethodRead);
BENCHMARK(BM_ClassMethodRead_Baseline);
BENCHMARK(BM_ClassPropertyRead);
BENCHMARK(BM_ClassPropertyRead_Baseline);
BENCHMARK(BM_ClassBaseMemberRead);
BENCHMARK(BM_ClassBaseMemberRead_Baseline);

}  // namespace
