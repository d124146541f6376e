// The facade's protected table read beside the raw LuaJIT call it guards.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "lua/interop/LuaApi.h"

namespace {

using moon::lua::LuaApi;

// A state opened by the native core with the JIT off, holding at position 1
// a table with the field that is read, and the collector stopped so that
// the bytes a read allocates can be counted.
struct BenchState {
  BenchState() {
    L = luaL_newstate();
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    bridge_open_runtime(L);
    lua_createtable(L, 0, 4);
    lua_pushnumber(L, 42);
    lua_setfield(L, 1, "value");
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCSTOP, 0);
  }
  ~BenchState() { lua_close(L); }
  int BytesInUse() const { return lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0); }
  lua_State* L;
};

void ReportBytesPerRead(benchmark::State& state, const BenchState& s, int before) {
  state.counters["bytes_per_read"] =
      benchmark::Counter(static_cast<double>(s.BytesInUse() - before) / static_cast<double>(state.iterations()));
}

void BM_ProtectedGetField(benchmark::State& state) {
  BenchState s;
  LuaApi::lua_getfield(s.L, 1, "value");  // first use creates the helper
  lua_pop(s.L, 1);
  const int before = s.BytesInUse();
  for (auto _ : state) {
    LuaApi::lua_getfield(s.L, 1, "value");
    benchmark::DoNotOptimize(lua_tonumber(s.L, -1));
    lua_pop(s.L, 1);
  }
  ReportBytesPerRead(state, s, before);
}
BENCHMARK(BM_ProtectedGetField);

void BM_ProtectedGetField_Baseline(benchmark::State& state) {
  BenchState s;
  const int before = s.BytesInUse();
  for (auto _ : state) {
    lua_getfield(s.L, 1, "value");
    benchmark::DoNotOptimize(lua_tonumber(s.L, -1));
    lua_pop(s.L, 1);
  }
  ReportBytesPerRead(state, s, before);
}
BENCHMARK(BM_ProtectedGetField_Baseline);

}  // namespace
