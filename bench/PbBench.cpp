// "pb" throughput: a message of twenty mixed fields (integers of every
// width, floats, a bool, text and bytes, an enum, a nested message and
// repeated fields) encoded from and decoded to a Lua table, beside the same
// through libprotobuf's generated class. The JIT is off, as shipped.
#include <benchmark/benchmark.h>

#include <string>

#include <lua.hpp>

#include "lua/native/Bridge.h"
#include "../tests/lua/native/pb/support/PbSample.h"

namespace {

using moon::pbtest::Sample;

constexpr const char* kSetup = R"(
  local pb, t = ...
  encoded = pb.encode('moon.pbtest.Sample', t)
  function encode() return pb.encode('moon.pbtest.Sample', t) end
  function decode() return pb.decode('moon.pbtest.Sample', encoded) end
)";

struct LuaSide {
  LuaSide() {
    L = luaL_newstate();
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    bridge_open_runtime(L);
    luaL_loadstring(L, kSetup);
    moon::test::pb::PushLoadedPb(L);
    luaL_dostring(L, (std::string("return ") + moon::test::pb::kTwentyFields).c_str());
    if (lua_pcall(L, 2, 0, 0) != 0) std::abort();
  }
  ~LuaSide() { lua_close(L); }
  void Call(const char* name) {
    lua_getglobal(L, name);
    if (lua_pcall(L, 0, 1, 0) != 0) std::abort();
    benchmark::DoNotOptimize(lua_topointer(L, -1));
    lua_pop(L, 1);
  }
  lua_State* L;
};

void BM_PbEncode(benchmark::State& state) {
  LuaSide lua;
  for (auto _ : state) lua.Call("encode");
}
BENCHMARK(BM_PbEncode);

void BM_PbEncode_Baseline(benchmark::State& state) {
  for (auto _ : state) {
    Sample s;
    moon::test::pb::FillTwentyFields(s);
    std::string out = s.SerializeAsString();
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PbEncode_Baseline);

void BM_PbDecode(benchmark::State& state) {
  LuaSide lua;
  for (auto _ : state) lua.Call("decode");
}
BENCHMARK(BM_PbDecode);

// Parsing, then reading every field out, as a decoded table offers them.
void BM_PbDecode_Baseline(benchmark::State& state) {
  Sample source;
  moon::test::pb::FillTwentyFields(source);
  const std::string bytes = source.SerializeAsString();
  for (auto _ : state) {
    Sample s;
    s.ParseFromString(bytes);
    std::int64_t sum = s.i32() + s.i64() + s.u32() + static_cast<std::int64_t>(s.u64()) + s.s32() + s.s64() +
                       s.f32() + static_cast<std::int64_t>(s.f64()) + s.sf32() + s.sf64() +
                       static_cast<std::int64_t>(s.fl() + s.db()) + s.flag() + s.colour() + s.inner().id();
    sum += static_cast<std::int64_t>(s.text().size() + s.blob().size() + s.inner().label().size());
    for (int v : s.packed()) sum += v;
    for (const auto& item : s.items()) sum += item.id() + static_cast<std::int64_t>(item.label().size());
    for (const auto& tag : s.tags()) sum += static_cast<std::int64_t>(tag.size());
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PbDecode_Baseline);

}  // namespace
