// Outside bytes through "pb" decoding (a proto3 message with every kind of
// field, and a proto2 one with required and closed-enum fields) and through
// the "protobuf.c" reads. The first byte picks the path; every failure must
// be a Lua error, never a crash, a leak or a huge allocation.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <lua.hpp>

#include "lua/native/Bridge.h"
#include "PbSample.h"

namespace {

constexpr const char* kHarness = R"(
  local pb, wire = ...
  local types = {'moon.pbtest.Sample', 'moon.pbtest.legacy.Legacy', 'moon.pbtest.Node'}
  local reads = {'read_varint', 'read_zigzag', 'read_fixed32', 'read_fixed64', 'read_bytes'}
  function run(mode, bytes)
    if mode < 3 then
      local ok, t = pcall(pb.decode, types[mode + 1], bytes)
      -- What decodes must encode again.
      if ok then assert(pb.encode(types[mode + 1], t)) end
      return
    end
    local b = wire.buffer(bytes)
    local i = mode
    while not b:eof() do
      i = i + 1
      if not pcall(b[reads[i % #reads + 1]], b) then return end
    end
  end
)";

// A fresh state per input: LeakSanitizer cannot see into LuaJIT's own
// memory, so what a long-lived state holds would read as leaked.
lua_State* Setup() {
  lua_State* L = luaL_newstate();
  luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
  bridge_open_runtime(L);
  if (luaL_loadstring(L, kHarness) != 0) std::abort();
  moon::test::pb::PushLoadedPb(L);
  lua_pushcfunction(L, luaopen_protobuf_c);
  lua_call(L, 0, 1);
  if (lua_pcall(L, 2, 0, 0) != 0) std::abort();
  return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  lua_State* L = Setup();
  lua_getglobal(L, "run");
  lua_pushnumber(L, data[0] % 6);
  lua_pushlstring(L, reinterpret_cast<const char*>(data + 1), size - 1);
  // A failed re-encode of something that decoded is a real fault.
  if (lua_pcall(L, 2, 0, 0) != 0) {
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    std::abort();
  }
  lua_close(L);
  return 0;
}
