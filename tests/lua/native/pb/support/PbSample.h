// The test schema's sample message with twenty mixed fields set, both as a
// Lua table constructor and through the generated class, and a "pb" module
// that has loaded the schema.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <lua.hpp>

#include "lua/native/pb/PbModules.h"
#include "pb_sample.pb.h"

namespace moon::test::pb {

// Twenty fields: integers of every width, floats, a bool, text and bytes,
// an enum, a nested message and repeated fields.
inline constexpr const char* kTwentyFields = R"({
  i32 = -7, i64 = int64.new('-9000000000000000000'), u32 = 4000000000, u64 = uint64.new('18000000000000000000'),
  s32 = -300, s64 = int64.new('-5'), f32 = 123456, f64 = uint64.new('9007199254740993'), sf32 = -2, sf64 = -3,
  fl = 1.5, db = -2.25, flag = true, text = 'héllo', blob = 'a\0b', colour = 'GREEN',
  inner = {id = 1, label = 'one'}, packed = {1, -1, 300}, items = {{id = 2}, {id = 3, label = 'x'}},
  tags = {'a', '', 'b'},
})";

inline void FillTwentyFields(moon::pbtest::Sample& s) {
  s.set_i32(-7);
  s.set_i64(-9000000000000000000);
  s.set_u32(4000000000u);
  s.set_u64(18000000000000000000ull);
  s.set_s32(-300);
  s.set_s64(-5);
  s.set_f32(123456);
  s.set_f64(9007199254740993ull);
  s.set_sf32(-2);
  s.set_sf64(-3);
  s.set_fl(1.5f);
  s.set_db(-2.25);
  s.set_flag(true);
  s.set_text("h\xc3\xa9llo");
  s.set_blob(std::string("a\0b", 3));
  s.set_colour(moon::pbtest::GREEN);
  s.mutable_inner()->set_id(1);
  s.mutable_inner()->set_label("one");
  for (int v : {1, -1, 300}) s.add_packed(v);
  s.add_items()->set_id(2);
  auto* item = s.add_items();
  item->set_id(3);
  item->set_label("x");
  for (const char* t : {"a", "", "b"}) s.add_tags(t);
}

// Opens "pb" on `L`, loads the compiled test schema into it and leaves the
// module on the stack.
inline void PushLoadedPb(lua_State* L) {
  static const std::string schema = [] {
    std::ifstream in(MOON_PB_SCHEMA, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }();
  if (schema.empty()) std::abort();
  lua_pushcfunction(L, luaopen_pb);
  lua_call(L, 0, 1);
  lua_getfield(L, -1, "load");
  lua_pushlstring(L, schema.data(), schema.size());
  lua_call(L, 1, 0);
}

}  // namespace moon::test::pb
