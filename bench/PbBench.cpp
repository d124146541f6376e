// "pb" throughput: a message of twenty mixed fields (integers of every
// width, floats, a bool, text and bytes, an enum, a nested message and
// repeated fields) encoded from and decoded to a Lua table, beside the same
// through libprotobuf's generated class. The JIT is off, as shipped.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include <lua.hpp>

#include "lua/native/Bridge.h"
#include "lua/native/pb/PbModules.h"
#include "pb_sample.pb.h"

namespace {

using moon::pbtest::Sample;

constexpr const char* kSetup = R"(
  local pb = ...
  local t = {
    i32 = -7, i64 = int64.new('-9000000000000000000'), u32 = 4000000000, u64 = uint64.new('18000000000000000000'),
    s32 = -300, s64 = -5, f32 = 123456, f64 = 77, sf32 = -2, sf64 = -3, fl = 1.5, db = -2.25, flag = true,
    text = 'player name', blob = 'some bytes\0here', colour = 'GREEN', inner = {id = 1, label = 'one'},
    packed = {1, 2, 3, 4, 5, 6, 7, 8}, items = {{id = 2, label = 'a'}, {id = 3, label = 'b'}},
    tags = {'alpha', 'beta', 'gamma'},
  }
  encoded = pb.encode('moon.pbtest.Sample', t)
  function encode() return pb.encode('moon.pbtest.Sample', t) end
  function decode() return pb.decode('moon.pbtest.Sample', encoded) end
)";

void Fill(Sample& s) {
  s.set_i32(-7);
  s.set_i64(-9000000000000000000);
  s.set_u32(4000000000u);
  s.set_u64(18000000000000000000ull);
  s.set_s32(-300);
  s.set_s64(-5);
  s.set_f32(123456);
  s.set_f64(77);
  s.set_sf32(-2);
  s.set_sf64(-3);
  s.set_fl(1.5f);
  s.set_db(-2.25);
  s.set_flag(true);
  s.set_text("player name");
  s.set_blob(std::string("some bytes\0here", 15));
  s.set_colour(moon::pbtest::GREEN);
  s.mutable_inner()->set_id(1);
  s.mutable_inner()->set_label("one");
  for (int v = 1; v <= 8; ++v) s.add_packed(v);
  for (auto [id, label] : {std::pair{2, "a"}, std::pair{3, "b"}}) {
    auto* item = s.add_items();
    item->set_id(id);
    item->set_label(label);
  }
  for (const char* tag : {"alpha", "beta", "gamma"}) s.add_tags(tag);
}

struct LuaSide {
  LuaSide() {
    L = luaL_newstate();
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    bridge_open_runtime(L);
    std::ifstream in(MOON_PB_SCHEMA, std::ios::binary);
    const std::string schema{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    lua_pushcfunction(L, luaopen_pb);
    lua_call(L, 0, 1);
    lua_getfield(L, -1, "load");
    lua_pushlstring(L, schema.data(), schema.size());
    lua_call(L, 1, 0);
    luaL_loadstring(L, kSetup);
    lua_insert(L, -2);
    if (lua_pcall(L, 1, 0, 0) != 0) std::abort();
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
    Fill(s);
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
  Fill(source);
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
