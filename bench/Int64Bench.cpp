// Cost of int64 arithmetic and comparison from a script loop, against the
// same loop on plain numbers. The JIT is off, as it is in production.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "lua/native/Bridge.h"

namespace {

constexpr int kLoopLength = 1000;

// One state per benchmark run: the chunk is compiled once and returns a
// function running the loop, which is what each iteration calls.
class LoopState {
 public:
  explicit LoopState(const char* chunk) : L_(luaL_newstate()) {
    luaJIT_setmode(L_, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    bridge_open_runtime(L_);
    if (luaL_dostring(L_, chunk) != 0 || !lua_isfunction(L_, -1)) {
      std::fprintf(stderr, "benchmark chunk failed: %s\n", lua_tostring(L_, -1));
      std::abort();
    }
    loopRef_ = luaL_ref(L_, LUA_REGISTRYINDEX);
  }
  ~LoopState() { lua_close(L_); }
  LoopState(const LoopState&) = delete;
  LoopState& operator=(const LoopState&) = delete;

  // Runs the loop once.
  void RunOnce() {
    lua_rawgeti(L_, LUA_REGISTRYINDEX, loopRef_);
    lua_pushinteger(L_, kLoopLength);
    if (lua_pcall(L_, 1, 1, 0) != 0) {
      std::fprintf(stderr, "benchmark loop failed: %s\n", lua_tostring(L_, -1));
      std::abort();
    }
    lua_pop(L_, 1);
  }

 private:
  lua_State* L_;
  int loopRef_ = LUA_NOREF;
};

void RunLoop(benchmark::State& state, const char* chunk) {
  LoopState loop(chunk);
  for (auto _ : state) loop.RunOnce();
  state.SetItemsProcessed(state.iterations() * kLoopLength);
}

void BM_Int64Add(benchmark::State& state) {
  RunLoop(state, R"lua(
    return function(n)
      local x, step = int64.new(0), int64.new(3)
      for i = 1, n do x = x + step end
      return x
    end)lua");
}

void BM_Int64Add_Baseline(benchmark::State& state) {
  RunLoop(state, R"lua(
    return function(n)
      local x, step = 0, 3
      for i = 1, n do x = x + step end
      return x
    end)lua");
}

void BM_Int64Compare(benchmark::State& state) {
  RunLoop(state, R"lua(
    return function(n)
      local a, b, count = int64.new(1), int64.new(2), 0
      for i = 1, n do if a < b then count = count + 1 end end
      return count
    end)lua");
}

void BM_Int64Compare_Baseline(benchmark::State& state) {
  RunLoop(state, R"lua(
    return function(n)
      local a, b, count = 1, 2, 0
      for i = 1, n do if a < b then count = count + 1 end end
      return count
    end)lua");
}

}  // namespace

BENCHMARK(BM_Int64Add);
BENCHMARK(BM_Int64Add_Baseline);
BENCHMARK(BM_Int64Compare);
BENCHMARK(BM_Int64Compare_Baseline);
