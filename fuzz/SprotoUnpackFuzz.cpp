// Fuzzes zero-run unpacking (and packing): any input is unpacked; whatever
// unpacks must pack and unpack back to the same bytes; any input also packs
// within the size bound and unpacks to itself zero-padded. The Lua module
// must agree with the codec.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "lua/native/sproto/SprotoCore.h"
#include "lua/native/sproto/SprotoPacker.h"

namespace {

using moon::lua::native::SprotoPacker;
using Bytes = std::vector<uint8_t>;

lua_State* L = nullptr;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

Bytes Pack(const Bytes& in) {
  const std::size_t size = SprotoPacker::Pack(in.data(), in.size(), nullptr, 0);
  Bytes out(size);
  Check(SprotoPacker::Pack(in.data(), in.size(), out.data(), out.size()) == size, "pack size is stable");
  Check(size <= SprotoPacker::MaxPackedSize(in.size()), "packed size within the bound");
  // A smaller destination changes nothing but what is written.
  Bytes half(size / 2);
  Check(SprotoPacker::Pack(in.data(), in.size(), half.data(), half.size()) == size, "pack size with a short buffer");
  return out;
}

bool Unpack(const Bytes& in, Bytes* out) {
  const std::ptrdiff_t size = SprotoPacker::Unpack(in.data(), in.size(), nullptr, 0);
  if (size < 0) return false;
  out->assign(static_cast<std::size_t>(size), 0);
  Check(SprotoPacker::Unpack(in.data(), in.size(), out->data(), out->size()) == size, "unpack size is stable");
  Bytes part(out->size() / 3);
  Check(SprotoPacker::Unpack(in.data(), in.size(), part.data(), part.size()) == size, "unpack size with a short buffer");
  Check(std::equal(part.begin(), part.end(), out->begin()), "a short buffer holds the prefix");
  return true;
}

// The module's answer for pack or unpack of `in`: true and the bytes, or
// false when it raised.
bool LuaCall(const char* fn, const Bytes& in, std::string* out) {
  lua_settop(L, 0);
  lua_getglobal(L, "core");
  lua_getfield(L, -1, fn);
  lua_pushlstring(L, reinterpret_cast<const char*>(in.data()), in.size());
  if (lua_pcall(L, 1, 1, 0) != 0) return false;
  std::size_t n = 0;
  const char* s = lua_tolstring(L, -1, &n);
  out->assign(s, n);
  return true;
}

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  L = luaL_newstate();
  luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
  luaL_openlibs(L);
  lua_pushcfunction(L, luaopen_sproto_core);
  lua_call(L, 0, 1);
  lua_setglobal(L, "core");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const Bytes in(data, data + size);
  Bytes unpacked;
  const bool valid = Unpack(in, &unpacked);
  std::string fromLua;
  const bool luaValid = LuaCall("unpack", in, &fromLua);
  // The module refuses results beyond its 16 MiB buffer limit.
  Check(luaValid == (valid && unpacked.size() <= 16777216), "module and codec agree on validity");
  if (valid) {
    if (luaValid) Check(fromLua == Str(unpacked), "module unpacks the same bytes");
    Bytes again;
    Check(Unpack(Pack(unpacked), &again) && again == unpacked, "unpacked bytes pack and unpack back");
  }

  Bytes padded = in;
  padded.resize((padded.size() + 7) / 8 * 8, 0);
  const Bytes packed = Pack(in);
  Bytes back;
  Check(Unpack(packed, &back) && back == padded, "input packs and unpacks to itself");
  Check(LuaCall("pack", in, &fromLua) && fromLua == Str(packed), "module packs the same bytes");
  return 0;
}
