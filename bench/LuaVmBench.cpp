// A Lua function called with two numbers and one result read, through a
// LuaFunctionRef beside the raw C API sequence that does the same protected
// call under the same traceback handler.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <memory>

#include "lua/runtime/LuaFunctionRef.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ScriptLoader.h"

namespace {

using moon::lua::LuaFunctionRef;
using moon::lua::LuaVm;

// Both benchmarks look this function up once, before the loop, in a BenchVm of their own. Each
// result becomes the next first argument, so x counts the calls made and every call depends on the
// one before.
constexpr const char* kFunction = "function add(a, b) return a + b end";

struct BenchVm {
  BenchVm() {
    LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
    vm = std::make_unique<LuaVm>();
    vm->DoString(kFunction);
  }
  ~BenchVm() {
    // The VM is destroyed while the script loader is still set, and only then is the loader
    // cleared.
    vm.reset();
    moon::lua::ScriptLoader::SetInstance(nullptr);
  }
  std::unique_ptr<LuaVm> vm;
};

void BM_FunctionRefCall(benchmark::State& state) {
  BenchVm b;
  std::shared_ptr<LuaFunctionRef> add = b.vm->GetFunction("add");
  double x = 0;
  for (auto _ : state) {
    add->BeginPCall();
    add->PushNumber(x);
    add->PushNumber(1);
    add->PCall();
    x = add->CheckNumber();
    add->EndPCall();
  }
  benchmark::DoNotOptimize(x);
  // Released by hand while the VM still exists; b is destroyed on return.
  add->Release();
}
BENCHMARK(BM_FunctionRefCall);

void BM_FunctionRefCall_Baseline(benchmark::State& state) {
  BenchVm b;
  lua_State* L = b.vm->GetState();
  lua_getglobal(L, "add");
  const int function = luaL_ref(L, LUA_REGISTRYINDEX);
  bridge_push_traceback_handler(L);
  const int handler = luaL_ref(L, LUA_REGISTRYINDEX);
  double x = 0;
  for (auto _ : state) {
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, handler);
    lua_rawgeti(L, LUA_REGISTRYINDEX, function);
    lua_pushnumber(L, x);
    lua_pushnumber(L, 1);
    // With top 0 the handler is at 1, the function at 2 and the arguments at 3 and 4. A successful
    // call replaces function and arguments with the results, so the sum is at top + 2, and
    // lua_settop then drops it with the handler.
    if (lua_pcall(L, 2, LUA_MULTRET, top + 1) != 0) {
      state.SkipWithError("call failed");
      break;
    }
    x = lua_tonumber(L, top + 2);
    lua_settop(L, top);
  }
  benchmark::DoNotOptimize(x);
  luaL_unref(L, LUA_REGISTRYINDEX, function);
  luaL_unref(L, LUA_REGISTRYINDEX, handler);
}
BENCHMARK(BM_FunctionRefCall_Baseline);

}  // namespace
