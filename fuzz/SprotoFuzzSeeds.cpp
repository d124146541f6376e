// Writes starting corpora for the sproto fuzz targets into
// <root>/sproto_decode_fuzz and <root>/sproto_unpack_fuzz: messages of the
// fixed schema encoded from sample tables, schema-plus-message inputs, and
// their packed forms.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include "SprotoFuzzSchema.h"
#include "lua/native/sproto/SprotoCore.h"
#include "lua/native/sproto/SprotoPacker.h"

namespace {

// Needs FIXED_SCHEMA set and 'sproto.core' in package.preload. The chunk returns an array of
// encoded strings, which stay valid after deleteproto because they are ordinary Lua strings. The
// samples go from an empty table to nested, keyed and 2^40 values.
constexpr const char* kSamples = R"lua(
  local core = require 'sproto.core'
  local S = core.newproto(FIXED_SCHEMA)
  local T = core.querytype(S, 'AllKinds')
  local N = core.querytype(S, 'Named')
  local out = {
    core.encode(T, {}),
    core.encode(T, { i = 5, b = true, s = 'hello' }),
    core.encode(T, { i = -1, big = 2^40, r = { id = 1, name = 'n', child = { id = 2 } } }),
    core.encode(T, { ia = { 1, 2, 3 }, ba = { true, false }, sa = { 'a', '', 'b' } }),
    core.encode(T, { ia = { 1, 2^40 }, ra = { { id = 1 }, {} } }),
    core.encode(T, { ka = { [1] = { id = 1, name = 'x' }, [9] = { id = 9 } } }),
    core.encode(T, { kb = { k = { name = 'k', value = 3, list = { { i = 1 } } } } }),
    core.encode(N, { value = 70000, name = 'named', list = { { s = 'deep', r = { id = 3 } } } }),
  }
  core.deleteproto(S)
  return out
)lua";

// The stream is a temporary, so the file is flushed and closed when the statement ends. Writing
// the same number twice in one folder replaces the first seed.
void Write(const std::filesystem::path& dir, int n, const std::string& bytes) {
  std::ofstream(dir / ("seed-" + std::to_string(n)), std::ios::binary) << bytes;
}

// Packs into a buffer of the largest possible size, then trims it to the length Pack reports, so
// no padding ends up in the seed.
std::string Packed(const std::string& s) {
  std::string out(moon::lua::native::SprotoPacker::MaxPackedSize(s.size()), '\0');
  const std::size_t n = moon::lua::native::SprotoPacker::Pack(reinterpret_cast<const uint8_t*>(s.data()), s.size(),
                                                              reinterpret_cast<uint8_t*>(out.data()), out.size());
  out.resize(n);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus root>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root(argv[1]);
  const auto decodeDir = root / "sproto_decode_fuzz";
  const auto unpackDir = root / "sproto_unpack_fuzz";
  std::filesystem::create_directories(decodeDir);
  std::filesystem::create_directories(unpackDir);

  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  lua_pushcfunction(L, luaopen_sproto_core);
  lua_setfield(L, -2, "sproto.core");
  lua_pop(L, 2);
  const std::string schema = moon::fuzz::FuzzSchema();
  lua_pushlstring(L, schema.data(), schema.size());
  lua_setglobal(L, "FIXED_SCHEMA");
  if (luaL_dostring(L, kSamples) != 0) {
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    return 1;
  }
  std::vector<std::string> messages;
  // luaL_dostring left the returned array on top of the stack. The pop at the end of each round
  // brings it back to index -1 for the next lookup and for the loop condition.
  for (int i = 1; i <= static_cast<int>(lua_objlen(L, -1)); ++i) {
    lua_rawgeti(L, -1, i);
    std::size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    // The explicit length is needed because encoded messages can contain zero bytes. The copy has
    // to be made before the pop and lua_close, after which Lua may free the string.
    messages.emplace_back(s, n);
    lua_pop(L, 1);
  }
  lua_close(L);

  namespace sp = moon::test::sproto;
  // A second, smaller schema: P holds an array of P keyed by its field 0, and each of the two
  // protocols leaves a different one of its type names empty.
  const std::string small = sp::BuildSchema({{"P", {{"a", 0, "integer"}, {"b", 2, "P", true, 0}, {"c", 3, "string"}}}},
                                            {{"x", 1, "P", ""}, {"y", 2, "", "P"}});
  int n = 0;
  for (const std::string& m : messages) {
    // The leading byte selects the path in the decode target: 0 is even and means the fixed
    // schema, 1 is odd and means that a 16-bit length and a schema follow. The offset of 100 keeps
    // the two sets apart, so message 3 becomes seed-3 and seed-103; this holds for fewer than 100
    // messages.
    Write(decodeDir, n, std::string(1, '\0') + m);
    Write(decodeDir, n + 100, std::string(1, '\1') + sp::U16(static_cast<uint32_t>(schema.size())) + schema + m);
    Write(unpackDir, n, Packed(m));
    // The unpacked form is useful too, since the unpack target also packs whatever input it gets.
    Write(unpackDir, n + 100, m);
    ++n;
  }
  // Number 200 lies outside both ranges above. The message is built by hand for the small schema,
  // with fields 0 and 2 present and an array element made of two zero bytes.
  Write(decodeDir, 200, std::string(1, '\1') + sp::U16(static_cast<uint32_t>(small.size())) + small +
                            sp::WireMessage().Inline(0, 4).Data(2, sp::ArrayPart({sp::U16(0)})).Bytes());
  std::printf("wrote %d seeds to %s\n", 2 * n + 1, root.c_str());
  return 0;
}
