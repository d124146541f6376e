// Calls through the binding declarations (class __index, object lookup,
// checked arguments, the call, the push) beside hand-written C functions
// doing the same work on a plain userdata. The _Baseline functions check
// what a careful hand-writer checks (the self's metatable, cached in an
// upvalue, and the argument types); the _UncheckedBaseline ones check
// nothing and show the floor; the _RawBaseline ones are raw C functions
// that check nothing, reached through a plain __index table (the property
// paths as the getter and setter methods o:value() and o:SetValue(i)), the
// floor the instruction-count aims are stated against. Each measured
// iteration runs a Lua loop of kLoop calls.
//
// Run under callgrind (scripts/bench does, with instrumentation off at
// start), each benchmark also counts the instructions of kCountedLoops
// loops once and dumps them under its own name.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <valgrind/callgrind.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "bindings/Binding.h"
#include "core/Object.h"
#include "core/TypeInfo.h"
#include "engine/EngineObject.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ScriptLoader.h"

namespace {

using moon::lua::LuaVm;

constexpr int kLoop = 1000;
constexpr int kCountedLoops = 20;

class Counter final : public moon::core::Object {
  MOON_OBJECT(Counter)
 public:
  void Add(double amount) { value_ += amount; }
  double value() const { return value_; }
  void SetValue(double value) { value_ = value; }
  static double Twice(double x) { return x * 2; }

 private:
  double value_ = 0;
};

// An engine object: its checks also refuse a destroyed object.
class Lamp final : public moon::engine::EngineObject {
  MOON_OBJECT(Lamp)
 public:
  void Add(double amount) { value_ += amount; }
  double value() const { return value_; }

 private:
  double value_ = 0;
};

}  // namespace

const moon::core::TypeInfo& Counter::StaticType() {
  static const auto type = moon::core::TypeInfo::CreateClass("Counter", "Bench", &moon::core::Object::StaticType());
  return *type;
}
const moon::core::TypeInfo& Lamp::StaticType() {
  static const auto type = moon::core::TypeInfo::CreateClass("Lamp", "Bench", &moon::engine::EngineObject::StaticType());
  return *type;
}

namespace {

// ---- The hand-written side ---------------------------------------------------------------
// Checked: the self must carry the metatable held in upvalue `meta`.
Counter* CheckedSelf(lua_State* L, int meta) {
  void* data = lua_touserdata(L, 1);
  if (!data || !lua_getmetatable(L, 1) || !lua_rawequal(L, -1, lua_upvalueindex(meta))) {
    luaL_typerror(L, 1, "Counter");
  }
  lua_pop(L, 1);
  return *static_cast<Counter**>(data);
}

int CheckedAdd(lua_State* L) {  // upvalue 1: the metatable
  CheckedSelf(L, 1)->Add(luaL_checknumber(L, 2));
  return 0;
}
int MethodIndex(lua_State* L) {  // upvalue 1: the methods
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  return 1;
}
int CheckedLampAdd(lua_State* L) {  // upvalue 1: the metatable
  void* data = lua_touserdata(L, 1);
  if (!data || !lua_getmetatable(L, 1) || !lua_rawequal(L, -1, lua_upvalueindex(1))) luaL_typerror(L, 1, "Lamp");
  lua_pop(L, 1);
  Lamp* lamp = *static_cast<Lamp**>(data);
  if (lamp->IsDestroyed()) luaL_argerror(L, 1, "the Lamp object has been destroyed");
  lamp->Add(luaL_checknumber(L, 2));
  return 0;
}
int CheckedIndex(lua_State* L) {  // upvalues: the methods, the metatable
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  if (!lua_isnil(L, -1)) return 1;
  const char* key = lua_tostring(L, 2);
  if (key && std::strcmp(key, "value") == 0) {
    lua_pushnumber(L, CheckedSelf(L, 2)->value());
    return 1;
  }
  return 1;
}
int CheckedNewIndex(lua_State* L) {  // upvalue 1: the metatable
  const char* key = lua_tostring(L, 2);
  if (key && std::strcmp(key, "value") == 0) CheckedSelf(L, 1)->SetValue(luaL_checknumber(L, 3));
  return 0;
}
int CheckedTwice(lua_State* L) {
  lua_pushnumber(L, Counter::Twice(luaL_checknumber(L, 1)));
  return 1;
}

// Unchecked: no type test at all.
Counter* RawSelf(lua_State* L) { return *static_cast<Counter**>(lua_touserdata(L, 1)); }

int RawAdd(lua_State* L) {
  RawSelf(L)->Add(lua_tonumber(L, 2));
  return 0;
}
// The same work with no checks at all, for the bridge's own share: the
// bound object's class table reaches it exactly as it reaches Add.
Counter* uncheckedTarget = nullptr;
int UncheckedAdd(lua_State* L) {
  uncheckedTarget->Add(lua_tonumber(L, 2));
  return 0;
}
int RawIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  if (!lua_isnil(L, -1)) return 1;
  if (std::strcmp(lua_tostring(L, 2), "value") == 0) {
    lua_pushnumber(L, RawSelf(L)->value());
    return 1;
  }
  return 1;
}
int RawNewIndex(lua_State* L) {
  if (std::strcmp(lua_tostring(L, 2), "value") == 0) RawSelf(L)->SetValue(lua_tonumber(L, 3));
  return 0;
}
int RawValue(lua_State* L) {
  lua_pushnumber(L, RawSelf(L)->value());
  return 1;
}
int RawSetValue(lua_State* L) {
  RawSelf(L)->SetValue(lua_tonumber(L, 2));
  return 0;
}
int RawTwice(lua_State* L) {
  lua_pushnumber(L, Counter::Twice(lua_tonumber(L, 1)));
  return 1;
}

// A plain userdata pointing at `target` under the global `name`, its
// metatable built by `build` (called with the userdata and the metatable on
// top).
template <class Target, class Build>
void PushPlainObject(lua_State* L, Target* target, const char* name, Build build) {
  *static_cast<Target**>(lua_newuserdata(L, sizeof(Target*))) = target;
  lua_newtable(L);
  build(L);
  lua_setmetatable(L, -2);
  lua_setglobal(L, name);
}

struct BenchVm {
  BenchVm() {
    LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
    vm = std::make_unique<LuaVm>();
    vm->BeginModule(nullptr);
    vm->BeginModule("Bench");
    {
      moon::bindings::ClassBinder<Counter> binder(vm->GetRegistrar());
      binder.Method<&Counter::Add>("Add")
          .Property<&Counter::value, &Counter::SetValue>("value")
          .StaticMethod<&Counter::Twice>("Twice");
      vm->RegFunction<&UncheckedAdd>("UncheckedAdd");
      reference = binder.MetatableRef();
    }
    {
      moon::bindings::ClassBinder<Lamp> binder(vm->GetRegistrar());
      binder.Method<&Lamp::Add>("Add");
      lampReference = binder.MetatableRef();
    }
    vm->EndModule();
    vm->EndModule();
    vm->Start();
    L = vm->GetState();
    uncheckedTarget = bound.get();

    moon::lua::LuaStack::PushUserData(L, bound, reference);
    lua_setglobal(L, "bound");
    moon::lua::LuaStack::PushUserData(L, lamp, lampReference);
    lua_setglobal(L, "lamp");

    // The baseline objects: a plain userdata, a plain metatable.
    PushPlainObject(L, checked.get(), "checked", [](lua_State* L) {
      const int meta = lua_gettop(L);
      lua_newtable(L);  // the methods
      lua_pushvalue(L, meta);
      lua_pushcclosure(L, CheckedAdd, 1);
      lua_setfield(L, -2, "Add");
      lua_pushvalue(L, meta);
      lua_pushcclosure(L, CheckedIndex, 2);
      lua_setfield(L, meta, "__index");
      lua_pushvalue(L, meta);
      lua_pushcclosure(L, CheckedNewIndex, 1);
      lua_setfield(L, meta, "__newindex");
    });
    PushPlainObject(L, plainLamp.get(), "plainLamp", [](lua_State* L) {
      const int meta = lua_gettop(L);
      lua_newtable(L);  // the methods, found by a C __index like the others'
      lua_pushvalue(L, meta);
      lua_pushcclosure(L, CheckedLampAdd, 1);
      lua_setfield(L, -2, "Add");
      lua_pushcclosure(L, MethodIndex, 1);
      lua_setfield(L, meta, "__index");
    });
    PushPlainObject(L, raw.get(), "raw", [](lua_State* L) {
      lua_newtable(L);
      lua_pushcfunction(L, RawAdd);
      lua_setfield(L, -2, "Add");
      lua_pushcclosure(L, RawIndex, 1);
      lua_setfield(L, -2, "__index");
      lua_pushcfunction(L, RawNewIndex);
      lua_setfield(L, -2, "__newindex");
    });
    PushPlainObject(L, plain.get(), "plain", [](lua_State* L) {
      lua_newtable(L);  // __index: the methods, a plain table
      lua_pushcfunction(L, RawAdd);
      lua_setfield(L, -2, "Add");
      lua_pushcfunction(L, RawValue);
      lua_setfield(L, -2, "value");
      lua_pushcfunction(L, RawSetValue);
      lua_setfield(L, -2, "SetValue");
      lua_setfield(L, -2, "__index");
    });
    lua_newtable(L);
    lua_pushcfunction(L, CheckedTwice);
    lua_setfield(L, -2, "Twice");
    lua_pushcfunction(L, RawTwice);
    lua_setfield(L, -2, "UncheckedTwice");
    lua_setglobal(L, "RawLib");
  }
  ~BenchVm() {
    vm.reset();
    moon::lua::ScriptLoader::SetInstance(nullptr);
  }

  void Run(benchmark::State& state, const char* name, const char* loop) {
    if (luaL_loadstring(L, loop) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      return;
    }
    const int function = luaL_ref(L, LUA_REGISTRYINDEX);
    if (RUNNING_ON_VALGRIND) Count(name, function);
    for (auto _ : state) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, function);
      if (lua_pcall(L, 0, 0, 0) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        break;
      }
    }
    state.SetItemsProcessed(state.iterations() * kLoop);
    luaL_unref(L, LUA_REGISTRYINDEX, function);
    benchmark::DoNotOptimize(bound->value() + checked->value() + raw->value() + plain->value() + lamp->value() + plainLamp->value());
  }

  // Instructions of kCountedLoops loops, dumped as "<benchmark>" once per
  // benchmark; one warm loop first so that first-use work is left out.
  void Count(const char* name, int function) {
    static std::set<std::string> counted;
    if (!counted.insert(name).second) return;
    CALLGRIND_START_INSTRUMENTATION;
    auto loop = [&] {
      lua_rawgeti(L, LUA_REGISTRYINDEX, function);
      lua_pcall(L, 0, 0, 0);
    };
    loop();
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < kCountedLoops; ++i) loop();
    CALLGRIND_DUMP_STATS_AT(name);
    CALLGRIND_STOP_INSTRUMENTATION;
  }

  std::unique_ptr<LuaVm> vm;
  lua_State* L = nullptr;
  std::int32_t reference = 0;
  std::int32_t lampReference = 0;
  std::shared_ptr<Counter> bound = std::make_shared<Counter>();
  std::shared_ptr<Counter> checked = std::make_shared<Counter>();
  std::shared_ptr<Counter> raw = std::make_shared<Counter>();
  std::shared_ptr<Counter> plain = std::make_shared<Counter>();
  std::shared_ptr<Lamp> lamp = std::make_shared<Lamp>();
  std::shared_ptr<Lamp> plainLamp = std::make_shared<Lamp>();
};

void BM_MemberCall(benchmark::State& state) {
  BenchVm b;
  b.Run(state, __func__, "local o = bound for i = 1, 1000 do o:Add(1) end");
}
BENCHMARK(BM_MemberCall);

void BM_MemberCall_Baseline(benchmark::State& state) {
  BenchVm b;
  b.Run(state, __func__, "local o = checked for i = 1, 1000 do o:Add(1) end");
}
BENCHMARK(BM_MemberCall_Baseline);

void BM_MemberCall_UncheckedBaseline(benchmark::State& state) {
  BenchVm b;
  b.Run(state, __func__, "local o = raw for i = 1, 1000 do o:Add(1) end");
}
BENCHMARK(BM_MemberCall_UncheckedBaseline);

void BM_MemberCall_RawBaseline(benchmark::State& state) {
  BenchVm b;
  b.Run(state, __func__, "local o = plain for i = 1, 1000 do o:Add(1) end");
}
BENCHMARK(BM_MemberCall_RawBaseline);

// The same on an engine object, whose check also tests for destruction.
void BM_EngineMemberCall(benchmark::State& state) {
  BenchVm b;
  b.Run(state, __func__, "local o = lamp for i = 1, 1000 do o:Add(1) end");
}
BENCHMARK(BM_EngineMemberCall);

void BM_EngineMemberCall_Baseline(benchmark::State& state) {
  BenchVm b;
  b.Run(state, __func__, "local o = plainLamp for i = 1, 1000 do o:Add(1) end");
}
BENCHMARK(BM_EngineMemberCall_Baseline);

// The class lookup and trampoline alone: a no-check function in the bound
// class table, against the plain-metatable baseline.
void BM_ClassTableCall(benchmark::State& state) {
  BenchVm b;
  b.Run(state, __func__, "local o = bound for i = 1, 1000 do o:UncheckedAdd(1) end");
}
BENCHMARK(BM_ClassTableCall);

void BM_ClassTableCall_Baseline(benchmark::State& state) {
  BenchVm b;
  b.Run(state, __func__, "local o = raw for i = 1, 1000 do o:Add(1) end");
}
BENCHMARK(BM_ClassTableCall_Baseline);

void BM_PropertyGet(benchmark::State& state) {
  BenchVm b;
  b.Run(state, __func__, "local o = bound local x for i = 1, 1000 do x = o.value end");
}
BENCHMARK(BM_PropertyGet);

void BM_PropertyGet_Baseline(benchmark::State& state) {
  BenchVm b;
  b.Run(state, __func__, "local o = checked local x for i = 1, 1000 do x = o.value end");
}
BENCHMARK(BM_PropertyGet_Baseline);

void BM_PropertyGet_UncheckedBaseline(benchmark::State& state) {
  BenchVm b;
  b.Run(state, __func__, "local o = raw local x for i = 1, 1000 do x = o.value end");
}
BENCHMARK(BM_PropertyGet_UncheckedBaseline);

void BM_PropertyGet_RawBaseline(benchmark::State& state) {
  BenchVm b;
  b.Run(state, __func__, "local o = plain local x for i = 1, 1000 do x = o:value() end");
}
BENCHMARK(BM_PropertyGet_RawBaseline);

void BM_PropertySet(benchmark::State& state) {
  BenchVm b;
  b.Run(state, __func__, "local o = bound for i = 1, 1000 do o.value = i end");
}
BENCHMARK(BM_PropertySet);

void BM_PropertySet_Baseline(benchmark::State& state) {
  BenchVm b;
  b.Run(state, __func__, "local o = checked for i = 1, 1000 do o.value = i end");
}
BENCHMARK(BM_PropertySet_Baseline);

void BM_PropertySet_UncheckedBaseline(benchmark::State& state) {
  BenchVm b;
  b.Run(state, __func__, "local o = raw for i = 1, 1000 do o.value = i end");
}
BENCHMARK(BM_PropertySet_UncheckedBaseline);

void BM_PropertySet_RawBaseline(benchmark::State& state) {
  BenchVm b;
  b.Run(state, __func__, "local o = plain for i = 1, 1000 do o:SetValue(i) end");
}
BENCHMARK(BM_PropertySet_RawBaseline);

void BM_StaticCall(benchmark::State& state) {
  BenchVm b;
  b.Run(state, __func__, "local f = Bench.Counter.Twice local x for i = 1, 1000 do x = f(i) end");
}
BENCHMARK(BM_StaticCall);

void BM_StaticCall_Baseline(benchmark::State& state) {
  BenchVm b;
  b.Run(state, __func__, "local f = RawLib.Twice local x for i = 1, 1000 do x = f(i) end");
}
BENCHMARK(BM_StaticCall_Baseline);

void BM_StaticCall_RawBaseline(benchmark::State& state) {
  BenchVm b;
  b.Run(state, __func__, "local f = RawLib.UncheckedTwice local x for i = 1, 1000 do x = f(i) end");
}
BENCHMARK(BM_StaticCall_RawBaseline);

}  // namespace
