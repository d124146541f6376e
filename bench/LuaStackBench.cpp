// LuaStack's per-call paths beside hand-written Lua C API code doing the
// same work: pushing an object Lua already holds, and checking a Vector3
// argument.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <memory>
#include <stdexcept>

#include "core/Object.h"
#include "core/TypeInfo.h"
#include "lua/interop/LuaStack.h"
#include "lua/native/RegistrySlots.h"
#include "lua/runtime/LuaVm.h"

namespace {

using moon::lua::LuaStack;
using moon::lua::LuaVm;

class Probe : public moon::core::Object {
  MOON_OBJECT(Probe)
};

const moon::core::TypeInfo& Probe::StaticType() {
  static const auto type =
      moon::core::TypeInfo::CreateClass("Probe", "Bench", &moon::core::Object::StaticType());
  return *type;
}

// A started VM (base script loaded, JIT off) with the Probe class.
struct BenchVm {
  BenchVm() {
    LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
    vm = std::make_unique<LuaVm>();
    vm->Start();
    vm->BeginModule(nullptr);
    vm->BeginModule("Bench");
    vm->BeginClass(Probe::StaticType(), &moon::core::Object::StaticType());
    vm->EndClass();
    vm->EndModule();
    vm->EndModule();
    L = vm->GetState();
    lua_settop(L, 0);
  }
  std::unique_ptr<LuaVm> vm;
  lua_State* L = nullptr;
};

// The baselines read the base script's GetLuaValueType and Vector3.Get
// straight from their registry slots.
using moon::lua::native::kSlotGetLuaValueType;
using moon::lua::native::kSlotVector3Get;

// ---- Pushing an object that already has a userdata --------------------------------------------

void BM_PushExistingObject(benchmark::State& state) {
  BenchVm s;
  auto object = std::make_shared<Probe>();
  LuaStack::PushAliveObject(s.L, object);  // Lua holds it from here on
  for (auto _ : state) {
    LuaStack::PushAliveObject(s.L, object);
    lua_settop(s.L, 1);
  }
  if (!lua_rawequal(s.L, 1, 1)) state.SkipWithError("no userdata");
}
BENCHMARK(BM_PushExistingObject);

// The hand-written identity cache: a weak-valued table from the object's
// address (light userdata) to its userdata, looked up raw and pushed.
void BM_PushExistingObject_Baseline(benchmark::State& state) {
  BenchVm s;
  auto object = std::make_shared<Probe>();
  lua_createtable(s.L, 0, 1);
  lua_createtable(s.L, 0, 1);
  lua_pushstring(s.L, "v");
  lua_setfield(s.L, -2, "__mode");
  lua_setmetatable(s.L, -2);
  const int cache = luaL_ref(s.L, LUA_REGISTRYINDEX);
  lua_newuserdata(s.L, sizeof(void*));
  lua_rawgeti(s.L, LUA_REGISTRYINDEX, cache);
  lua_pushlightuserdata(s.L, object.get());
  lua_pushvalue(s.L, 1);
  lua_rawset(s.L, -3);
  lua_settop(s.L, 1);
  for (auto _ : state) {
    lua_rawgeti(s.L, LUA_REGISTRYINDEX, cache);
    lua_pushlightuserdata(s.L, object.get());
    lua_rawget(s.L, -2);
    lua_remove(s.L, -2);
    lua_settop(s.L, 1);
  }
}
BENCHMARK(BM_PushExistingObject_Baseline);

// ---- Checking a Vector3 argument ------------------------------------------------------------

void BM_CheckVector3(benchmark::State& state) {
  BenchVm s;
  luaL_dostring(s.L, "return Vector3.New(1, 2, 3)");
  float sum = 0;
  for (auto _ : state) {
    const moon::engine::Vector3 v = LuaStack::CheckVector3(s.L, 1);
    sum += v.x + v.y + v.z;
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_CheckVector3);

// The same check written by hand with the plain C API: the base script's
// type query, then its reader, both fetched from their registry slots.
void BM_CheckVector3_Baseline(benchmark::State& state) {
  BenchVm s;
  luaL_dostring(s.L, "return Vector3.New(1, 2, 3)");
  float sum = 0;
  for (auto _ : state) {
    lua_rawgeti(s.L, LUA_REGISTRYINDEX, kSlotGetLuaValueType);
    lua_pushvalue(s.L, 1);
    lua_call(s.L, 1, 1);
    const bool isVector3 = lua_tonumber(s.L, -1) == 1;
    lua_settop(s.L, 1);
    if (!isVector3) luaL_typerror(s.L, 1, "Vector3");
    lua_rawgeti(s.L, LUA_REGISTRYINDEX, kSlotVector3Get);
    lua_pushvalue(s.L, 1);
    lua_call(s.L, 1, 3);
    sum += static_cast<float>(lua_tonumber(s.L, -3)) + static_cast<float>(lua_tonumber(s.L, -2)) +
           static_cast<float>(lua_tonumber(s.L, -1));
    lua_settop(s.L, 1);
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_CheckVector3_Baseline);

// For scale, not a pair: reading the three fields raw, with no script call
// (what the check would cost if the script's type codes and reader were not
// part of the contract).
void BM_CheckVector3FieldReads(benchmark::State& state) {
  BenchVm s;
  luaL_dostring(s.L, "return Vector3.New(1, 2, 3)");
  float sum = 0;
  for (auto _ : state) {
    lua_getfield(s.L, 1, "x");
    lua_getfield(s.L, 1, "y");
    lua_getfield(s.L, 1, "z");
    sum += static_cast<float>(lua_tonumber(s.L, -3)) + static_cast<float>(lua_tonumber(s.L, -2)) +
           static_cast<float>(lua_tonumber(s.L, -1));
    lua_settop(s.L, 1);
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_CheckVector3FieldReads);

}  // namespace
