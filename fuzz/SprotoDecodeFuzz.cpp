// Fuzzes sproto decoding: messages against a fixed schema (first byte even)
// and schemas themselves, followed by a message for each of their types
// (first byte odd: a 16-bit schema length, the schema, the message). Both
// the codec alone and the Lua module run on every input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <lua.hpp>

#include "SprotoFuzzSchema.h"
#include "lua/native/sproto/SprotoCodec.h"
#include "lua/native/sproto/SprotoCore.h"
#include "lua/native/sproto/SprotoSchema.h"

namespace {

using moon::lua::native::kSprotoStruct;
using moon::lua::native::SprotoCallbackArgs;
using moon::lua::native::SprotoCodec;
using moon::lua::native::SprotoSchema;

// Created once in LLVMFuzzerInitialize and kept for the whole process. Inputs share this state, so
// LLVMFuzzerTestOneInput empties the stack before it pushes anything.
lua_State* L = nullptr;
SprotoSchema* fixedSchema = nullptr;
std::FILE* devNull = nullptr;

// Touches every value and decodes nested records, exactly as the Lua
// module requires them to be consumed.
int Walk(const SprotoCallbackArgs& a) {
  // The user data is the nesting depth of the record being decoded, so a pointer to an int has to
  // be passed wherever Walk is the callback.
  auto* depth = static_cast<int*>(a.userData);
  // Volatile keeps the compiler from dropping the loop, so a wrong pointer or length from the
  // codec leads to a real read that a sanitizer can see.
  volatile uint8_t sink = 0;
  const auto* bytes = static_cast<const uint8_t*>(a.value);
  for (std::size_t i = 0; i < a.length; ++i) sink = sink + bytes[i];
  if (a.type != kSprotoStruct) return 0;
  // A type may contain itself, as Inner does through child, so input alone could drive the
  // recursion. At depth 64 the record is left undecoded and 1 is returned.
  if (*depth >= 64) return 1;
  // A separate counter for the child leaves this level's depth unchanged for the siblings that
  // follow.
  int nested = *depth + 1;
  const std::ptrdiff_t r = SprotoCodec::Decode(*a.recordType, bytes, a.length, Walk, &nested);
  // A nested record has to use up its whole length: 10 bytes of a 12-byte value, or a negative
  // result, gives 1.
  return r == static_cast<std::ptrdiff_t>(a.length) ? 0 : 1;
}

// Tries the same bytes as a message of each type in the schema. A negative result is accepted as a
// refusal; a result larger than the input aborts.
void DecodeEveryType(const SprotoSchema& schema, const uint8_t* data, std::size_t size) {
  // A heap copy of exactly the message, so ASan sees any read past it.
  std::vector<uint8_t> copy(data, data + size);
  for (int i = 0; i < schema.TypeCount(); ++i) {
    int depth = 0;
    const std::ptrdiff_t r = SprotoCodec::Decode(schema.TypeAt(i), copy.data(), copy.size(), Walk, &depth);
    // Without the cast, a negative r would be converted to a huge unsigned number and abort on a
    // plain refusal.
    if (r > static_cast<std::ptrdiff_t>(size)) std::abort();
  }
}

// Expects the function and then its arguments on top of the stack, and discards any results.
// fuzz_decode catches decoding errors itself, so an error arriving here is a failed check.
void CallLua(int args) {
  if (lua_pcall(L, args, 0, 0) != 0) {
    std::fprintf(stderr, "fuzz check failed: %s\n", lua_tostring(L, -1));
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  L = luaL_newstate();
  luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
  luaL_openlibs(L);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  // Has to be registered before kFuzzLua runs, because that chunk starts by requiring
  // 'sproto.core'.
  lua_pushcfunction(L, luaopen_sproto_core);
  lua_setfield(L, -2, "sproto.core");
  lua_pop(L, 2);
  if (luaL_dostring(L, moon::fuzz::kFuzzLua) != 0) {
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    std::abort();
  }
  const std::string schema = moon::fuzz::FuzzSchema();
  fixedSchema = SprotoSchema::Create(schema.data(), schema.size());
  lua_pushlstring(L, schema.data(), schema.size());
  lua_setglobal(L, "FIXED_SCHEMA");
  if (fixedSchema == nullptr ||
      luaL_dostring(L, "local core = require 'sproto.core'\n"
                       "FIXED = core.newproto(FIXED_SCHEMA)\n"
                       "FIXED_TYPES = {}\n"
                       "for _, n in ipairs({'AllKinds', 'Inner', 'Named'}) do\n"
                       "  FIXED_TYPES[#FIXED_TYPES + 1] = core.querytype(FIXED, n)\n"
                       "end") != 0) {
    std::abort();
  }
  devNull = std::fopen("/dev/null", "w");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool fixed = (data[0] & 1) == 0;
  ++data;
  --size;
  lua_settop(L, 0);
  if (fixed) {
    DecodeEveryType(*fixedSchema, data, size);
    lua_getglobal(L, "FIXED_TYPES");
    // An absolute index, since the pushes in the loop would shift a relative one.
    const int types = lua_gettop(L);
    for (int i = 1; i <= 3; ++i) {
      lua_getglobal(L, "fuzz_decode");
      lua_rawgeti(L, types, i);
      lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
      lua_pushboolean(L, 1);
      CallLua(3);
    }
    lua_settop(L, 0);
    return 0;
  }

  if (size < 2) return 0;
  // Low byte first: 0x34 0x12 gives 0x1234, or 4660.
  std::size_t schemaSize = static_cast<std::size_t>(data[0] | (data[1] << 8));
  data += 2;
  size -= 2;
  // A length beyond the input is cut down instead of rejected: 500 with 40 bytes left makes all 40
  // the schema and leaves the message empty.
  if (schemaSize > size) schemaSize = size;
  std::vector<uint8_t> schemaBytes(data, data + schemaSize);
  const uint8_t* message = data + schemaSize;
  const std::size_t messageSize = size - schemaSize;

  SprotoSchema* schema = SprotoSchema::Create(schemaBytes.data(), schemaBytes.size());
  if (schema == nullptr) return 0;
  schema->Dump(devNull);
  DecodeEveryType(*schema, message, messageSize);

  lua_getglobal(L, "fuzz_schema");
  lua_pushlstring(L, reinterpret_cast<const char*>(schemaBytes.data()), schemaBytes.size());
  lua_createtable(L, schema->TypeCount() < 8 ? schema->TypeCount() : 8, 0);
  // Lua gets at most the first eight types, while DecodeEveryType above has gone through the full
  // list.
  for (int i = 0; i < schema->TypeCount() && i < 8; ++i) {
    const auto name = schema->TypeAt(i).name;
    lua_pushlstring(L, name.data(), name.size());
    lua_rawseti(L, -2, i + 1);
  }
  lua_pushlstring(L, reinterpret_cast<const char*>(message), messageSize);
  // Can be released before the call because lua_pushlstring has copied the names and fuzz_schema
  // builds its own schema from the bytes.
  SprotoSchema::Release(schema);
  CallLua(3);
  lua_settop(L, 0);
  return 0;
}
