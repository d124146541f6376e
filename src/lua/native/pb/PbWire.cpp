// "protobuf.c": a buffer object with the wire format's primitive writes and
// reads. Reads check every length against what is left before they touch
// or allocate anything, so truncated or hostile input is a Lua error.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "lua/native/pb/PbModules.h"
#include "lua/native/pb/PbValues.h"

namespace moon::lua::native::pb {
namespace {

constexpr const char* kBufferType = "protobuf.c.buffer";

// One string serves both directions: writes append at its end while reads advance `pos` from the
// front. `pos` never passes data.size(), so the `size - pos` subtractions below cannot wrap.
struct Buffer {
  std::string data;
  std::size_t pos = 0;
};

Buffer* Check(lua_State* L) { return static_cast<Buffer*>(luaL_checkudata(L, 1, kBufferType)); }

// Does not return: lua_error unwinds to the nearest protected call, so callers carry on only when
// their check passed.
int Fail(lua_State* L, const char* what, const std::string& why) {
  lua_pushfstring(L, "protobuf.c: %s: %s", what, why.c_str());
  return lua_error(L);
}

// `what` is the name the script called, so the error tells which operation refused its argument.
std::uint64_t CheckBits(lua_State* L, int index, Range range, const char* what) {
  std::uint64_t bits = 0;
  std::string why;
  if (!ReadBits(L, index, range, &bits, &why)) Fail(L, what, why);
  return bits;
}

// False on a truncated varint or one longer than ten bytes.
bool TakeVarint(Buffer& b, std::uint64_t* value) {
  std::uint64_t result = 0;
  // Each byte carries seven bits, lowest group first: AC 02 gives 0x2C + (2 << 7) = 300. The shift
  // runs from 0 to 63, which is ten bytes.
  for (int shift = 0; shift < 70; shift += 7) {
    if (b.pos >= b.data.size()) return false;
    const auto byte = static_cast<std::uint8_t>(b.data[b.pos++]);
    result |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) {
      *value = result;
      return true;
    }
  }
  return false;
}

std::uint64_t ReadVarintOrRaise(lua_State* L, Buffer& b, const char* what) {
  const std::size_t start = b.pos;
  std::uint64_t value = 0;
  if (!TakeVarint(b, &value)) {
    // TakeVarint has already moved `pos` over the bytes it consumed. Putting it back means a
    // script that catches the error finds the read position unchanged.
    b.pos = start;
    Fail(L, what, "truncated or overlong varint");
  }
  return value;
}

std::uint64_t ReadLittleOrRaise(lua_State* L, Buffer& b, int size, const char* what) {
  // Tested before `pos` moves, so a failed read consumes nothing.
  if (b.data.size() - b.pos < static_cast<std::size_t>(size)) Fail(L, what, "truncated input");
  std::uint64_t value = 0;
  // The cast to uint8_t keeps a byte such as 0x80 from sign-extending over the higher bits where
  // char is signed.
  for (int i = 0; i < size; ++i) value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(b.data[b.pos + i])) << (8 * i);
  b.pos += static_cast<std::size_t>(size);
  return value;
}

// protobuf.c.buffer([bytes]): a buffer holding `bytes`, read from the start.
int LuaNew(lua_State* L) {
  std::size_t length = 0;
  const char* bytes = luaL_optlstring(L, 1, "", &length);
  void* memory = lua_newuserdata(L, sizeof(Buffer));
  // Constructed before the metatable is attached, so __gc cannot run on raw memory. The bytes are
  // copied in last, when the collector already owns the buffer and will destroy it if the copy
  // fails.
  auto* buffer = new (memory) Buffer;
  luaL_getmetatable(L, kBufferType);
  lua_setmetatable(L, -2);
  buffer->data.assign(bytes, length);
  return 1;
}

// Lua frees the userdata block but knows nothing of the heap memory the string holds, so the
// destructor is run by hand.
int LuaGc(lua_State* L) {
  Check(L)->~Buffer();
  return 0;
}

int LuaWriteVarint(lua_State* L) {
  Buffer* b = Check(L);
  // kAny admits negatives: -1 is written as its 64-bit pattern and takes ten bytes.
  PutVarint(b->data, CheckBits(L, 2, Range::kAny, "write_varint"));
  return 0;
}

int LuaWriteZigzag(lua_State* L) {
  Buffer* b = Check(L);
  // Zigzag keeps small negatives short: -3 becomes 5, a single byte.
  PutVarint(b->data, ZigZag(static_cast<std::int64_t>(CheckBits(L, 2, Range::kSigned, "write_zigzag"))));
  return 0;
}

int LuaWriteFixed32(lua_State* L) {
  Buffer* b = Check(L);
  // Signed and unsigned 32-bit values both fit in int64, so one range check covers -2^31 to
  // 2^32-1. -1 is written as FF FF FF FF, which read_fixed32 returns as 4294967295.
  const std::uint64_t bits = CheckBits(L, 2, Range::kSigned, "write_fixed32");
  const auto value = static_cast<std::int64_t>(bits);
  if (value < INT32_MIN || value > UINT32_MAX) Fail(L, "write_fixed32", "value out of the 32-bit range");
  PutLittle(b->data, bits, 4);
  return 0;
}

int LuaWriteFixed64(lua_State* L) {
  Buffer* b = Check(L);
  PutLittle(b->data, CheckBits(L, 2, Range::kAny, "write_fixed64"), 8);
  return 0;
}

int LuaWriteBytes(lua_State* L) {
  Buffer* b = Check(L);
  std::size_t length = 0;
  const char* bytes = luaL_checklstring(L, 2, &length);
  PutVarint(b->data, length);
  b->data.append(bytes, length);
  return 0;
}

// read_varint(): the unsigned value (a number when exact, else uint64).
int LuaReadVarint(lua_State* L) {
  Buffer* b = Check(L);
  PushInteger(L, ReadVarintOrRaise(L, *b, "read_varint"), false);
  return 1;
}

int LuaReadZigzag(lua_State* L) {
  Buffer* b = Check(L);
  PushInteger(L, static_cast<std::uint64_t>(UnZigZag(ReadVarintOrRaise(L, *b, "read_zigzag"))), true);
  return 1;
}

int LuaReadFixed32(lua_State* L) {
  Buffer* b = Check(L);
  // A double holds any 32-bit value exactly, so no userdata is needed here.
  lua_pushnumber(L, static_cast<lua_Number>(ReadLittleOrRaise(L, *b, 4, "read_fixed32")));
  return 1;
}

int LuaReadFixed64(lua_State* L) {
  Buffer* b = Check(L);
  PushInteger(L, ReadLittleOrRaise(L, *b, 8, "read_fixed64"), false);
  return 1;
}

// read_bytes(): a length-delimited value. The length is checked against
// the bytes left before anything is made of it.
int LuaReadBytes(lua_State* L) {
  Buffer* b = Check(L);
  const std::size_t start = b->pos;
  const std::uint64_t length = ReadVarintOrRaise(L, *b, "read_bytes");
  // Compared in 64 bits before the length is narrowed, and against the remainder, since `pos +
  // length` could overflow.
  if (length > b->data.size() - b->pos) {
    b->pos = start;
    Fail(L, "read_bytes", "length prefix larger than the input");
  }
  lua_pushlstring(L, b->data.data() + b->pos, static_cast<std::size_t>(length));
  b->pos += static_cast<std::size_t>(length);
  return 1;
}

// Returns the whole contents, including bytes already read, and leaves `pos` alone.
int LuaResult(lua_State* L) {
  Buffer* b = Check(L);
  lua_pushlstring(L, b->data.data(), b->data.size());
  return 1;
}

int LuaEof(lua_State* L) {
  Buffer* b = Check(L);
  lua_pushboolean(L, b->pos >= b->data.size());
  return 1;
}

// pos(): the next byte to read, 1-based as Lua strings count.
int LuaPos(lua_State* L) {
  // At the end of the data this is the length plus one.
  lua_pushnumber(L, static_cast<lua_Number>(Check(L)->pos + 1));
  return 1;
}

int LuaZigzag(lua_State* L) {
  PushInteger(L, ZigZag(static_cast<std::int64_t>(CheckBits(L, 1, Range::kSigned, "zigzag"))), false);
  return 1;
}

int LuaUnzigzag(lua_State* L) {
  // Zigzag codes cover the full uint64 range, so negatives are refused; 3 gives -2.
  PushInteger(L, static_cast<std::uint64_t>(UnZigZag(CheckBits(L, 1, Range::kUnsigned, "unzigzag"))), true);
  return 1;
}

const luaL_Reg kMethods[] = {
    {"write_varint", LuaWriteVarint}, {"write_zigzag", LuaWriteZigzag}, {"write_fixed32", LuaWriteFixed32},
    {"write_fixed64", LuaWriteFixed64}, {"write_bytes", LuaWriteBytes}, {"read_varint", LuaReadVarint},
    {"read_zigzag", LuaReadZigzag},     {"read_fixed32", LuaReadFixed32}, {"read_fixed64", LuaReadFixed64},
    {"read_bytes", LuaReadBytes},       {"result", LuaResult},           {"eof", LuaEof},
    {"pos", LuaPos},                    {nullptr, nullptr},
};

const luaL_Reg kFunctions[] = {
    {"buffer", LuaNew},
    {"zigzag", LuaZigzag},
    {"unzigzag", LuaUnzigzag},
    {nullptr, nullptr},
};

}  // namespace
}  // namespace moon::lua::native::pb

extern "C" int luaopen_protobuf_c(lua_State* L) {
  using namespace moon::lua::native::pb;
  // The metatable is left on the stack whether it was just created or already registered, so the
  // pop below is due either way. The methods are filled in only the first time in a Lua state.
  if (luaL_newmetatable(L, kBufferType)) {
    lua_newtable(L);
    // With a null name, luaL_register fills the table on top of the stack, which then becomes
    // __index.
    luaL_register(L, nullptr, kMethods);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, LuaGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_pop(L, 1);
  luaL_register(L, "protobuf.c", kFunctions);
  return 1;
}
