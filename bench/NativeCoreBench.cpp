// The native core's hot paths beside hand-written C API equivalents.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "lua/native/Bridge.h"
#include "lua/native/Trampoline.h"

namespace {

// A state opened by the native core, with the shipped base script loaded and
// cached, the JIT off as in production.
struct BenchState {
  BenchState() {
    L = luaL_newstate();
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    bridge_open_runtime(L);
    const std::string setup = std::string("package.path = '") + MOON_LUALIB_DIR + "/?.lua;' .. package.path\n" +
                              "dofile('" + MOON_LUALIB_DIR + "/base.lua')";
    if (luaL_dostring(L, setup.c_str()) != 0 || bridge_cache_lua_types(L) != 0) {
      throw std::runtime_error(lua_tostring(L, -1));
    }
  }
  ~BenchState() { lua_close(L); }
  void Run(const char* chunk) {
    if (luaL_dostring(L, chunk) != 0) throw std::runtime_error(lua_tostring(L, -1));
  }
  lua_State* L;
};

int Identity(lua_State* L) { return lua_gettop(L); }

constexpr const char* kCallLoop = "local f = f for i = 1, 1000 do f(i) end";

void RunCallLoop(benchmark::State& state, void (*push)(lua_State*)) {
  BenchState s;
  push(s.L);
  lua_setglobal(s.L, "f");
  luaL_loadstring(s.L, kCallLoop);
  const int loop = luaL_ref(s.L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(s.L, LUA_REGISTRYINDEX, loop);
    lua_call(s.L, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

void PushPlain(lua_State* L) { lua_pushcfunction(L, Identity); }

// A bound function through the compile-time trampoline.
void BM_TrampolinedCall(benchmark::State& state) {
  RunCallLoop(state, moon::lua::native::PushWrapped<Identity>);
}
BENCHMARK(BM_TrampolinedCall);

void BM_TrampolinedCall_Baseline(benchmark::State& state) { RunCallLoop(state, PushPlain); }
BENCHMARK(BM_TrampolinedCall_Baseline);

// A function wrapped at run time (bridge_push_wrapped_function).
void BM_RuntimeWrappedCall(benchmark::State& state) {
  RunCallLoop(state, [](lua_State* L) { bridge_push_wrapped_function(L, Identity); });
}
BENCHMARK(BM_RuntimeWrappedCall);

void BM_RuntimeWrappedCall_Baseline(benchmark::State& state) { RunCallLoop(state, PushPlain); }
BENCHMARK(BM_RuntimeWrappedCall_Baseline);

// Push a Vector3 and read it back, through the native core.
void BM_Vector3Transfer(benchmark::State& state) {
  BenchState s;
  float x, y, z;
  for (auto _ : state) {
    bridge_push_vector3(s.L, 1, 2, 3);
    bridge_read_vector3(s.L, lua_gettop(s.L), &x, &y, &z);
    lua_pop(s.L, 1);
    benchmark::DoNotOptimize(x + y + z);
  }
}
BENCHMARK(BM_Vector3Transfer);

// The same through a hand-written C API sequence calling the same script
// constructor and reader, held by registry references.
void BM_Vector3Transfer_Baseline(benchmark::State& state) {
  BenchState s;
  lua_getglobal(s.L, "Vector3");
  lua_getfield(s.L, -1, "New");
  const int newRef = luaL_ref(s.L, LUA_REGISTRYINDEX);
  lua_getfield(s.L, -1, "Get");
  const int getRef = luaL_ref(s.L, LUA_REGISTRYINDEX);
  lua_pop(s.L, 1);
  float x, y, z;
  for (auto _ : state) {
    lua_rawgeti(s.L, LUA_REGISTRYINDEX, newRef);
    lua_pushnumber(s.L, 1);
    lua_pushnumber(s.L, 2);
    lua_pushnumber(s.L, 3);
    lua_call(s.L, 3, 1);
    lua_rawgeti(s.L, LUA_REGISTRYINDEX, getRef);
    lua_pushvalue(s.L, -2);
    lua_call(s.L, 1, 3);
    x = static_cast<float>(lua_tonumber(s.L, -3));
    y = static_cast<float>(lua_tonumber(s.L, -2));
    z = static_cast<float>(lua_tonumber(s.L, -1));
    lua_pop(s.L, 4);
    benchmark::DoNotOptimize(x + y + z);
  }
}
BENCHMARK(BM_Vector3Transfer_Baseline);

// The per-frame call with an empty Update, against a bare pcall of it.
void BM_PerFrameUpdate(benchmark::State& state) {
  BenchState s;
  s.Run("function Update() end");
  bridge_cache_lua_types(s.L);
  for (auto _ : state) {
    const int top = lua_gettop(s.L);
    benchmark::DoNotOptimize(bridge_call_update(s.L, 0.016f, 0.016f));
    lua_settop(s.L, top);
  }
}
BENCHMARK(BM_PerFrameUpdate);

void BM_PerFrameUpdate_Baseline(benchmark::State& state) {
  BenchState s;
  s.Run("function Update() end");
  lua_getglobal(s.L, "Update");
  const int ref = luaL_ref(s.L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(s.L, LUA_REGISTRYINDEX, ref);
    lua_pushnumber(s.L, 0.016f);
    lua_pushnumber(s.L, 0.016f);
    benchmark::DoNotOptimize(lua_pcall(s.L, 2, 0, 0));
  }
}
BENCHMARK(BM_PerFrameUpdate_Baseline);

}  // namespace
