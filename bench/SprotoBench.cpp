// sproto throughput: encoding and decoding a typical game message of about
// twenty fields through the Lua module, and zero-run packing and unpacking,
// each beside a memcpy of the same bytes. The JIT is off, as shipped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "../tests/lua/native/sproto/support/SprotoSchemaBuilder.h"
#include "lua/native/sproto/SprotoCore.h"
#include "lua/native/sproto/SprotoPacker.h"

namespace {

namespace sp = moon::test::sproto;
using moon::lua::native::SprotoPacker;

// Builds the schema for the sample message; its field names must match the keys of MESSAGE in
// kSetup. Tag 19 is left out, so encoding also meets a gap in the tags. The last 0 on "friends" is
// the tag of Friend's id, and the sample table accordingly keys each friend by its id.
std::string PlayerSchema() {
  return sp::BuildSchema({
      {"Player",
       {{"id", 0, "integer"},
        {"name", 1, "string"},
        {"level", 2, "integer"},
        {"exp", 3, "integer"},
        {"gold", 4, "integer"},
        {"diamond", 5, "integer"},
        {"vip", 6, "integer"},
        {"online", 7, "boolean"},
        {"guild", 8, "string"},
        {"signature", 9, "string"},
        {"position", 10, "Vec3"},
        {"hp", 11, "integer"},
        {"mp", 12, "integer"},
        {"last_login", 13, "integer"},
        {"items", 14, "integer", true},
        {"tags", 15, "string", true},
        {"equipment", 16, "Item", true},
        {"friends", 17, "Friend", true, 0},
        {"flags", 18, "boolean", true},
        {"title", 20, "string"}}},
      {"Vec3", {{"x", 0, "integer"}, {"y", 1, "integer"}, {"z", 2, "integer"}}},
      {"Item", {{"id", 0, "integer"}, {"count", 1, "integer"}, {"name", 2, "string"}}},
      {"Friend", {{"id", 0, "integer"}, {"name", 1, "string"}, {"level", 2, "integer"}}},
  });
}

// Expects the global SCHEMA and a preloaded sproto.core, both supplied by SprotoState. What it
// defines is global rather than local because Call looks names up as globals and the destructor
// needs S. BYTES is encoded once here, so decoding starts from a ready string.
constexpr const char* kSetup = R"lua(
  local core = require 'sproto.core'
  S = core.newproto(SCHEMA)
  PLAYER = core.querytype(S, 'Player')
  ENCODE, DECODE = core.encode, core.decode
  MESSAGE = {
    id = 1234567, name = 'Moonlight Wanderer', level = 57, exp = 98765432, gold = 1500000,
    diamond = 320, vip = 7, online = true, guild = 'Silver Lanterns',
    signature = 'Meet me at the harbour after the festival.',
    position = { x = 10240, y = -512, z = 77 }, hp = 48000, mp = 12000, last_login = 1718000000,
    items = { 101, 102, 103, 2001, 2002, 40000, 50001, 7, 8, 9 },
    tags = { 'pvp', 'raid', 'crafter' },
    equipment = {
      { id = 9001, count = 1, name = 'Storm Blade' },
      { id = 9002, count = 1, name = 'Ember Shield' },
      { id = 9003, count = 3, name = 'Moon Tonic' },
    },
    friends = {
      [11] = { id = 11, name = 'Ash', level = 40 },
      [12] = { id = 12, name = 'Birch', level = 52 },
      [13] = { id = 13, name = 'Cedar', level = 61 },
    },
    flags = { true, false, true, true },
    title = 'Guardian of the Gate',
  }
  BYTES = ENCODE(PLAYER, MESSAGE)
)lua";

// One state with the module, the schema and the sample message.
class SprotoState {
 public:
  // The order matters: the libraries create package.preload, the module must be registered there
  // before the script requires it, and SCHEMA must be set before the script reads it.
  SprotoState() : L_(luaL_newstate()) {
    luaJIT_setmode(L_, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    luaL_openlibs(L_);
    lua_getglobal(L_, "package");
    // A loader in preload lets require find the module linked into this program without searching
    // for a library file.
    lua_getfield(L_, -1, "preload");
    lua_pushcfunction(L_, luaopen_sproto_core);
    lua_setfield(L_, -2, "sproto.core");
    // lua_setfield has already popped the function, so only package and preload remain to be
    // removed.
    lua_pop(L_, 2);
    const std::string schema = PlayerSchema();
    // Pushed with an explicit length, because the schema is binary and a zero byte would end a C
    // string early.
    lua_pushlstring(L_, schema.data(), schema.size());
    lua_setglobal(L_, "SCHEMA");
    if (luaL_dostring(L_, kSetup) != 0) {
      std::fprintf(stderr, "benchmark setup failed: %s\n", lua_tostring(L_, -1));
      std::abort();
    }
    lua_getglobal(L_, "BYTES");
    std::size_t n = 0;
    const char* s = lua_tolstring(L_, -1, &n);
    // Copied before the pop, since the pointer belongs to the Lua string. The length is needed
    // because encoded bytes can contain zeros.
    bytes_.assign(s, n);
    lua_pop(L_, 1);
  }
  ~SprotoState() {
    // Runs while the state is still open, as S and the module that frees it are reached through
    // Lua.
    luaL_dostring(L_, "require('sproto.core').deleteproto(S)");
    lua_close(L_);
  }
  // A copy would hold the same lua_State and close it a second time.
  SprotoState(const SprotoState&) = delete;
  SprotoState& operator=(const SprotoState&) = delete;

  lua_State* L() const { return L_; }
  const std::string& Bytes() const { return bytes_; }

  // fn(PLAYER, global) -> first result popped.
  void Call(const char* fn, const char* arg) {
    // The function goes first, then its two arguments. lua_pcall replaces all three with one
    // result, which is popped below, so the stack does not grow over the iterations. These lookups
    // are part of the measured time.
    lua_getglobal(L_, fn);
    lua_getglobal(L_, "PLAYER");
    lua_getglobal(L_, arg);
    if (lua_pcall(L_, 2, 1, 0) != 0) {
      std::fprintf(stderr, "benchmark call failed: %s\n", lua_tostring(L_, -1));
      std::abort();
    }
    lua_pop(L_, 1);
  }

 private:
  lua_State* L_;
  std::string bytes_;
};

void BM_SprotoEncode(benchmark::State& state) {
  SprotoState s;
  for (auto _ : state) s.Call("ENCODE", "MESSAGE");
  // Throughput counts encoded bytes here and in decoding, so both can be set against a memcpy of
  // that size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.Bytes().size()));
}
BENCHMARK(BM_SprotoEncode);

void BM_SprotoDecode(benchmark::State& state) {
  SprotoState s;
  for (auto _ : state) s.Call("DECODE", "BYTES");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.Bytes().size()));
}
BENCHMARK(BM_SprotoDecode);

// The ceiling: copying the encoded message.
void CopyBaseline(benchmark::State& state, std::size_t size) {
  // Both buffers are filled before the loop, so first-touch page costs stay out of the timing.
  std::vector<char> from(size, 'x');
  std::vector<char> to(size);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), size);
    benchmark::DoNotOptimize(to.data());
    // Makes the compiler treat the copied bytes as read; otherwise it could drop the memcpy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// The size is read before the loop starts. The temporary Lua state lives until CopyBaseline
// returns, but sits idle.
void BM_SprotoEncode_Baseline(benchmark::State& state) { CopyBaseline(state, SprotoState().Bytes().size()); }
BENCHMARK(BM_SprotoEncode_Baseline);

void BM_SprotoDecode_Baseline(benchmark::State& state) { CopyBaseline(state, SprotoState().Bytes().size()); }
BENCHMARK(BM_SprotoDecode_Baseline);

// Encoded messages back to back, cut to `size`: realistic zero density.
std::vector<uint8_t> MessageStream(std::size_t size) {
  // Copied by value because the temporary SprotoState dies at the end of this statement; a
  // reference to its bytes would dangle.
  const std::string message = SprotoState().Bytes();
  std::vector<uint8_t> out;
  // The next byte's index wraps at the message's end. With a message of 300 bytes, a size of 1024
  // would hold three whole copies and the first 124 bytes of a fourth.
  out.reserve(size);
  while (out.size() < size) out.push_back(static_cast<uint8_t>(message[out.size() % message.size()]));
  return out;
}

void BM_SprotoPack(benchmark::State& state) {
  const std::vector<uint8_t> source = MessageStream(static_cast<std::size_t>(state.range(0)));
  // Sized for the worst case, since data with few zeros can grow when packed. Allocated once,
  // outside the timing.
  std::vector<uint8_t> packed(SprotoPacker::MaxPackedSize(source.size()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(SprotoPacker::Pack(source.data(), source.size(), packed.data(), packed.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SprotoPack)->Arg(1024)->Arg(65536);

void BM_SprotoPack_Baseline(benchmark::State& state) { CopyBaseline(state, static_cast<std::size_t>(state.range(0))); }
BENCHMARK(BM_SprotoPack_Baseline)->Arg(1024)->Arg(65536);

// Bytes processed are the unpacked bytes, so the two directions compare.
void BM_SprotoUnpack(benchmark::State& state) {
  const std::vector<uint8_t> source = MessageStream(static_cast<std::size_t>(state.range(0)));
  std::vector<uint8_t> packed(SprotoPacker::MaxPackedSize(source.size()));
  // The argument is evaluated first, so Pack writes into the full buffer, which is then cut to the
  // length it returned. Unpack must be given only those bytes.
  packed.resize(SprotoPacker::Pack(source.data(), source.size(), packed.data(), packed.size()));
  // Packing works in groups of eight bytes, so unpacked output can be padded to the next multiple
  // of eight. The spare eight bytes leave room for that, though 1024 and 65536 are already
  // multiples.
  std::vector<uint8_t> unpacked(source.size() + 8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(SprotoPacker::Unpack(packed.data(), packed.size(), unpacked.data(), unpacked.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SprotoUnpack)->Arg(1024)->Arg(65536);

void BM_SprotoUnpack_Baseline(benchmark::State& state) { CopyBaseline(state, static_cast<std::size_t>(state.range(0))); }
BENCHMARK(BM_SprotoUnpack_Baseline)->Arg(1024)->Arg(65536);

}  // namespace
