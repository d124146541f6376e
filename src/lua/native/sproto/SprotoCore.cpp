/*
 * Provides the Lua module sproto.core: scripts load schemas, look up types, encode and decode
 * tables, build default tables, and pack or unpack bytes. Scripts hold userdata that name a
 * registry entry, and a call given one resolves it anew before touching the schema. Encoding and
 * decoding pass SprotoCodec a callback and a state struct of stack slots; the callbacks move
 * values between the Lua stack and the codec's memory and run the codec again for nested records.
 * The functions encode, pack and unpack each keep a reusable buffer in a closure upvalue.
 * luaopen_sproto_core has to create the registry tables before a handle is made.
 */
#include "lua/native/sproto/SprotoCore.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "lua/native/sproto/SprotoCodec.h"
#include "lua/native/sproto/SprotoPacker.h"
#include "SprotoRegistry.h"
#include "lua/native/sproto/SprotoSchema.h"

namespace moon::lua::native {
namespace {

constexpr int kInitialBufferSize = 2050;
constexpr std::size_t kMaxBufferSize = 16777216;
constexpr int kMaxDepth = 64;
constexpr int kEncodeStackReserve = 136;
constexpr int kDecodeStackReserve = 200;
constexpr int kDefaultScratchSize = 64;
constexpr std::size_t kDefaultWorkSize = 128;

constexpr const char* kNeedSchema = "Need a sproto object";
constexpr const char* kNeedType = "Need a sproto_type object";

// Registry keys: their addresses are pushed as light userdata.
char schemaMetaKey;
char typeMetaKey;
char handleCacheKey;

// ---- Handles -----------------------------------------------------------

// Script-side handles are full userdata naming a registry entry, so a
// forged, stale or foreign value is refused instead of dereferenced.
struct SchemaHandleData {
  SprotoHandle handle;
};

struct TypeHandleData {
  SprotoHandle handle;
  int typeIndex;
};

// Recognizes a handle by comparing its metatable with the one stored under metaKey, and answers
// nullptr instead of raising an error. PushCachedHandle passes index -1, which works because both
// values pushed here are popped before index is used again.
void* ToHandleData(lua_State* L, int index, void* metaKey, std::size_t size) {
  if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < size ||
      !lua_getmetatable(L, index)) {
    return nullptr;
  }
  lua_pushlightuserdata(L, metaKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  const bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same ? lua_touserdata(L, index) : nullptr;
}

struct CheckedSchema {
  SprotoHandle handle;
  SprotoSchema* schema;
};

// The handle is resolved on each call because deleteproto may have run since the last one.
// luaL_argerror does not return, so the code after each check can rely on it.
CheckedSchema CheckSchema(lua_State* L, int index, const char* need) {
  auto* data = static_cast<SchemaHandleData*>(ToHandleData(L, index, &schemaMetaKey, sizeof(SchemaHandleData)));
  if (data == nullptr) luaL_argerror(L, index, need);
  SprotoSchema* schema = SprotoRegistry::Resolve(data->handle);
  if (schema == nullptr) {
    lua_pushfstring(L, "%s (the schema was deleted)", need);
    luaL_argerror(L, index, lua_tostring(L, -1));
  }
  return {data->handle, schema};
}

struct CheckedType {
  SprotoHandle handle;
  const SprotoType* type;
};

CheckedType CheckType(lua_State* L, int index) {
  auto* data = static_cast<TypeHandleData*>(ToHandleData(L, index, &typeMetaKey, sizeof(TypeHandleData)));
  if (data == nullptr) luaL_argerror(L, index, kNeedType);
  SprotoSchema* schema = SprotoRegistry::Resolve(data->handle);
  if (schema == nullptr || data->typeIndex < 0 || data->typeIndex >= schema->TypeCount()) {
    lua_pushfstring(L, "%s (its schema was deleted)", kNeedType);
    luaL_argerror(L, index, lua_tostring(L, -1));
  }
  return {data->handle, &schema->TypeAt(data->typeIndex)};
}

// Handles are cached per state under the object's address (weak values), so
// asking twice for one schema or type gives the same userdata, as a plain
// pointer would. A cached handle of a freed object at a reused address no
// longer matches and is replaced.
bool PushCachedHandle(lua_State* L, const void* object, void* metaKey, SprotoHandle handle,
                      int typeIndex) {
  lua_pushlightuserdata(L, &handleCacheKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  lua_pushlightuserdata(L, const_cast<void*>(object));
  lua_rawget(L, -2);
  if (metaKey == &schemaMetaKey) {
    // On a cache miss the value on top is nil, which ToHandleData answers with nullptr.
    auto* d = static_cast<SchemaHandleData*>(ToHandleData(L, -1, metaKey, sizeof(SchemaHandleData)));
    if (d != nullptr && d->handle == handle) {
      lua_remove(L, -2);
      return true;
    }
  } else {
    auto* d = static_cast<TypeHandleData*>(ToHandleData(L, -1, metaKey, sizeof(TypeHandleData)));
    if (d != nullptr && d->handle == handle && d->typeIndex == typeIndex) {
      lua_remove(L, -2);
      return true;
    }
  }
  lua_pop(L, 1);
  return false;  // the cache table stays on the stack for StoreCachedHandle
}

// Stack: cache table, new handle. Leaves the handle.
void StoreCachedHandle(lua_State* L, const void* object) {
  lua_pushlightuserdata(L, const_cast<void*>(object));
  lua_pushvalue(L, -2);
  // The stack now holds cache, handle, key and a copy of the handle, which puts the cache at -4.
  lua_rawset(L, -4);
  lua_remove(L, -2);
}

void SetMetatable(lua_State* L, void* metaKey) {
  lua_pushlightuserdata(L, metaKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  lua_setmetatable(L, -2);
}

void PushSchemaHandle(lua_State* L, SprotoHandle handle, const SprotoSchema* schema) {
  if (PushCachedHandle(L, schema, &schemaMetaKey, handle, -1)) return;
  auto* data = static_cast<SchemaHandleData*>(lua_newuserdata(L, sizeof(SchemaHandleData)));
  data->handle = handle;
  SetMetatable(L, &schemaMetaKey);
  StoreCachedHandle(L, schema);
}

void PushTypeHandle(lua_State* L, SprotoHandle handle, const SprotoSchema* schema,
                    const SprotoType* type) {
  if (type == nullptr) {
    lua_pushnil(L);
    return;
  }
  // The index comes from pointer subtraction, so the types must lie in one contiguous array and
  // `type` must belong to this schema.
  const int typeIndex = static_cast<int>(type - &schema->TypeAt(0));
  if (PushCachedHandle(L, type, &typeMetaKey, handle, typeIndex)) return;
  auto* data = static_cast<TypeHandleData*>(lua_newuserdata(L, sizeof(TypeHandleData)));
  data->handle = handle;
  data->typeIndex = typeIndex;
  SetMetatable(L, &typeMetaKey);
  StoreCachedHandle(L, type);
}

// ---- Data arguments ----------------------------------------------------

struct DataArg {
  // Borrowed from a Lua string or userdata, so it is good only while that value stays on the
  // stack.
  const uint8_t* bytes;
  std::size_t size;
};

// A string, or a full userdata followed by a size that stays inside it.
// A light userdata carries no size that could be checked, so it is refused.
DataArg CheckData(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TSTRING: {
      std::size_t size = 0;
      const char* s = lua_tolstring(L, index, &size);
      return {reinterpret_cast<const uint8_t*>(s), size};
    }
    case LUA_TUSERDATA: {
      const lua_Integer size = luaL_checkinteger(L, index + 1);
      if (size < 0 || static_cast<std::size_t>(size) > lua_objlen(L, index)) {
        luaL_argerror(L, index + 1, "size is outside the userdata");
      }
      return {static_cast<const uint8_t*>(lua_touserdata(L, index)), static_cast<std::size_t>(size)};
    }
    case LUA_TLIGHTUSERDATA:
      luaL_argerror(L, index, "Need a string or userdata (a light userdata has no size to check)");
      break;
    default:
      luaL_argerror(L, index, "Need a string or userdata");
  }
  return {nullptr, 0};
}

// ---- Work buffers ------------------------------------------------------

// A work buffer is a userdata holding this header and then its bytes; its
// byte size sits in the closure's second upvalue.
struct WorkBufferHeader {
  uint32_t busy;  // an encode is writing into it
  uint32_t reserved;
};

uint8_t* WorkBytes(void* buffer) { return static_cast<uint8_t*>(buffer) + sizeof(WorkBufferHeader); }

// Clears only the header; the bytes behind it start uninitialized. The userdata is left on the
// stack, and the caller must keep it there or store it elsewhere, or the collector may free it.
void* NewWorkBuffer(lua_State* L, std::size_t size) {
  void* buffer = lua_newuserdata(L, sizeof(WorkBufferHeader) + size);
  std::memset(buffer, 0, sizeof(WorkBufferHeader));
  return buffer;
}

// Because sizes double, the limit may not be reached exactly: from 2050 bytes the largest result
// is 8396800, as the next step, 16793600, is above 16777216 and raises the error. `size` must be
// at least 1, since doubling 0 would never end; CurrentBuffer ensures this with its + 1.
std::size_t GrownSize(lua_State* L, std::size_t size, std::size_t needed) {
  while (size < needed) size *= 2;
  if (size > kMaxBufferSize) {
    luaL_error(L, "object is too large (>%d)", static_cast<int>(kMaxBufferSize));
  }
  return size;
}

// The closure's buffer, grown to at least `needed`: the bigger buffer
// replaces the upvalues so each function keeps its largest one.
struct WorkBuffer {
  void* buffer;
  std::size_t size;
};

// The size is taken from the userdata itself rather than trusted from the
// second upvalue, which the debug library could change.
WorkBuffer CurrentBuffer(lua_State* L) {
  const int up = lua_upvalueindex(1);
  if (lua_type(L, up) != LUA_TUSERDATA || lua_objlen(L, up) < sizeof(WorkBufferHeader) + 1) {
    NewWorkBuffer(L, kInitialBufferSize);
    lua_replace(L, up);
    lua_pushinteger(L, kInitialBufferSize);
    lua_replace(L, lua_upvalueindex(2));
  }
  return {lua_touserdata(L, up), lua_objlen(L, up) - sizeof(WorkBufferHeader)};
}

// The old contents are not copied, so callers must produce their output again from the start. The
// new buffer is held only by the upvalue, and the returned pointer is good for as long as it stays
// there.
WorkBuffer GrowBuffer(lua_State* L, std::size_t size, std::size_t needed) {
  const std::size_t grown = GrownSize(L, size, needed);
  void* buffer = NewWorkBuffer(L, grown);
  lua_replace(L, lua_upvalueindex(1));
  lua_pushinteger(L, static_cast<lua_Integer>(grown));
  lua_replace(L, lua_upvalueindex(2));
  return {buffer, grown};
}

// ---- Encoding ----------------------------------------------------------

struct EncodeState {
  lua_State* L;
  int table;                  // stack slot of the table being encoded
  const SprotoField* array;   // field whose table is in arraySlot
  int arraySlot;
  int iterSlot;               // lua_next key of a keyed array
  int depth;
};

void PushName(lua_State* L, std::string_view name) { lua_pushlstring(L, name.data(), name.size()); }

// Fetches one value, checks its Lua type and writes it at a.value. Nil gives 0 for fields and
// elements alike, so an unkeyed array {1, nil, 3} is encoded as one element. Wrong types raise a
// Lua error rather than return -1, because LuaEncode would take -1 for a full buffer and try
// again.
int EncodeCallback(const SprotoCallbackArgs& a) {
  auto* s = static_cast<EncodeState*>(a.userData);
  lua_State* L = s->L;
  // Keeps a table that contains itself from recursing without end: the outermost record has depth
  // 0, and a callback at depth 64 raises the error.
  if (s->depth >= kMaxDepth) luaL_error(L, "The table is too deep");
  const char* name = a.name.data();
  if (a.index > 0) {
    // The array table is fetched once, at its first element, by lua_gettable, which honours
    // __index. The elements are then read with lua_rawgeti or lua_next, which do not.
    if (a.field != s->array) {
      s->array = a.field;
      PushName(L, a.name);
      lua_gettable(L, s->table);
      if (lua_isnil(L, -1)) {
        lua_replace(L, s->arraySlot);
        return 0;
      }
      if (!lua_istable(L, -1)) {
        luaL_error(L, ".*%s(%d) should be a table (Is a %s)", name, a.index, luaL_typename(L, -1));
      }
      lua_replace(L, s->arraySlot);
      lua_pushnil(L);
      lua_replace(L, s->iterSlot);
    } else if (lua_isnil(L, s->arraySlot)) {
      return 0;
    }
    if (a.key < 0) {
      lua_rawgeti(L, s->arraySlot, a.index);
    } else {
      // Keyed arrays are taken in table order; the keys are not encoded.
      lua_pushvalue(L, s->iterSlot);
      // lua_next replaces the key with the next key and its value, or at the end pops it and
      // pushes nothing. The new key is saved in iterSlot for the next call and then removed, which
      // leaves only the value on top, as on the other paths.
      if (lua_next(L, s->arraySlot) == 0) return 0;
      lua_pushvalue(L, -2);
      lua_replace(L, s->iterSlot);
      lua_remove(L, -2);
    }
  } else {
    PushName(L, a.name);
    lua_gettable(L, s->table);
  }
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return 0;
  }
  switch (a.type) {
    case kSprotoInteger: {
      if (!lua_isnumber(L, -1)) {
        luaL_error(L, ".%s[%d] is not an integer (Is a %s)", name, a.index, luaL_typename(L, -1));
      }
      const int64_t v = static_cast<int64_t>(lua_tointeger(L, -1));
      lua_pop(L, 1);
      // The width follows the value: 2147483647 takes 4 bytes and 2147483648 takes 8. In an array,
      // the first 8-byte element makes the encoder widen those before it.
      if (v >= INT32_MIN && v <= INT32_MAX) {
        const int32_t v32 = static_cast<int32_t>(v);
        std::memcpy(a.value, &v32, sizeof v32);
        return 4;
      }
      std::memcpy(a.value, &v, sizeof v);
      return 8;
    }
    case kSprotoBoolean: {
      if (!lua_isboolean(L, -1)) {
        luaL_error(L, ".%s[%d] is not a boolean (Is a %s)", name, a.index, luaL_typename(L, -1));
      }
      const int32_t v = lua_toboolean(L, -1) ? 1 : 0;
      lua_pop(L, 1);
      std::memcpy(a.value, &v, sizeof v);
      return 4;
    }
    case kSprotoString: {
      // Numbers pass too: lua_tolstring converts the copy on the stack, not the value in the
      // table. The bytes are copied out before the pop, while the stack still holds the string.
      if (!lua_isstring(L, -1)) {
        luaL_error(L, ".%s[%d] is not a string (Is a %s)", name, a.index, luaL_typename(L, -1));
      }
      std::size_t size = 0;
      const char* bytes = lua_tolstring(L, -1, &size);
      if (size > a.length) {
        lua_pop(L, 1);
        return -1;  // the encoder fails and the buffer grows
      }
      if (size > 0) std::memcpy(a.value, bytes, size);
      lua_pop(L, 1);
      return static_cast<int>(size + 1);
    }
    case kSprotoStruct: {
      if (!lua_istable(L, -1)) {
        luaL_error(L, ".%s[%d] is not a table (Is a %s)", name, a.index, luaL_typename(L, -1));
      }
      luaL_checkstack(L, 4, "sproto encode");
      // The nested encode uses this slot and the two after it as its own table, current array and
      // iteration key, so the outer record's iteration is undisturbed. Its -1 passes up through
      // each level until LuaEncode retries, and lua_settop drops whatever is left above.
      const int table = lua_gettop(L);
      lua_pushnil(L);
      lua_pushnil(L);
      EncodeState nested{L, table, nullptr, table + 1, table + 2, s->depth + 1};
      const int r = SprotoCodec::Encode(*a.recordType, static_cast<uint8_t*>(a.value),
                                        static_cast<int>(a.length), EncodeCallback, &nested);
      lua_settop(L, table - 1);
      return r;
    }
    default:
      return luaL_error(L, "Invalid field type %d", a.type);
  }
}

// Marks a work buffer as in use for the span of one encode, so that an
// encode started from a script callback meanwhile writes elsewhere.
class BusyMark {
 public:
  explicit BusyMark(void* buffer) { Set(buffer); }
  ~BusyMark() { Clear(); }
  BusyMark(const BusyMark&) = delete;
  BusyMark& operator=(const BusyMark&) = delete;

  // Writes to the previously marked buffer before taking the new one, so that buffer must still be
  // alive. Null leaves nothing marked.
  void Set(void* buffer) {
    Clear();
    header_ = static_cast<WorkBufferHeader*>(buffer);
    if (header_ != nullptr) header_->busy = 1;
  }

 private:
  void Clear() {
    if (header_ != nullptr) header_->busy = 0;
    header_ = nullptr;
  }

  WorkBufferHeader* header_ = nullptr;
};

// Encodes into a work buffer and copies the result out as a Lua string. Since -1 carries no
// reason, each failure is handled as a lack of room: the encode starts over in a bigger buffer
// until it succeeds or GrownSize raises its error. Metamethods on the table may therefore run more
// than once.
int LuaEncode(lua_State* L) {
  const CheckedType t = CheckType(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  luaL_checkstack(L, kEncodeStackReserve, "sproto encode");
  lua_settop(L, 2);
  lua_pushnil(L);  // 3: current array table
  lua_pushnil(L);  // 4: iteration key
  // Errors raised by the callbacks unwind through here; LuaJIT's unwinding
  // on this platform runs the destructors of these guards.
  SprotoRegistry::UseGuard use(t.handle);

  WorkBuffer work = CurrentBuffer(L);
  // Reading a field can run an __index metamethod that calls this same closure again. The inner
  // call finds `busy` set and works in a private buffer, so the outer call's half-written bytes
  // survive.
  const bool shared = static_cast<WorkBufferHeader*>(work.buffer)->busy == 0;
  if (!shared) {
    work.buffer = NewWorkBuffer(L, work.size);
  } else {
    lua_pushvalue(L, lua_upvalueindex(1));
  }
  // Slot 5 anchors the buffer in use, even after a nested call replaced the
  // upvalue.
  BusyMark mark(shared ? work.buffer : nullptr);
  for (;;) {
    // Each attempt starts with cleared slots and a new state, so that arrays are fetched again and
    // lua_next begins at the first key.
    lua_settop(L, 5);
    lua_pushnil(L);
    lua_replace(L, 3);
    lua_pushnil(L);
    lua_replace(L, 4);
    EncodeState state{L, 2, nullptr, 3, 4, 0};
    const int r = SprotoCodec::Encode(*t.type, WorkBytes(work.buffer), static_cast<int>(work.size),
                                      EncodeCallback, &state);
    if (r >= 0) {
      lua_pushlstring(L, reinterpret_cast<const char*>(WorkBytes(work.buffer)),
                      static_cast<std::size_t>(r));
      return 1;
    }
    if (shared) {
      work = GrowBuffer(L, work.size, work.size + 1);
      // Set clears the flag in the old buffer, which has just lost its upvalue and is kept alive
      // by slot 5 alone. It must therefore come before the lua_replace below.
      mark.Set(work.buffer);
      lua_pushvalue(L, lua_upvalueindex(1));
    } else {
      const std::size_t grown = GrownSize(L, work.size, work.size + 1);
      work = {NewWorkBuffer(L, grown), grown};
    }
    lua_replace(L, 5);
  }
}

// ---- Decoding ----------------------------------------------------------

struct DecodeState {
  lua_State* L;
  int result;                 // stack slot of the table being filled
  const SprotoField* array;   // field whose table is in arraySlot
  int arraySlot;
  int keyTag;                 // key field when this record is a keyed element, else -1
  int keySlot;                // where that key's value is remembered
  int depth;
};

// Stores one decoded value in the result table, or in the array table that the first element
// opened. An array without elements brings no call, so its field stays absent.
int DecodeCallback(const SprotoCallbackArgs& a) {
  auto* s = static_cast<DecodeState*>(a.userData);
  lua_State* L = s->L;
  if (s->depth >= kMaxDepth) luaL_error(L, "The table is too deep");
  if (a.index > 0 && (a.index == 1 || a.field != s->array)) {
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_replace(L, s->arraySlot);
    s->array = a.field;
    PushName(L, a.name);
    lua_insert(L, -2);
    lua_settable(L, s->result);
  }
  uint64_t bits = 0;
  switch (a.type) {
    case kSprotoInteger:
      std::memcpy(&bits, a.value, sizeof bits);
      // LuaJIT numbers are doubles, so an integer beyond 2^53 may be rounded.
      lua_pushinteger(L, static_cast<lua_Integer>(static_cast<int64_t>(bits)));
      break;
    case kSprotoBoolean: {
      std::memcpy(&bits, a.value, sizeof bits);
      lua_pushboolean(L, static_cast<uint32_t>(bits) != 0);
      break;
    }
    case kSprotoString:
      lua_pushlstring(L, static_cast<const char*>(a.value), a.length);
      break;
    case kSprotoStruct: {
      luaL_checkstack(L, 6, "sproto decode");
      // Sized for every field up front, so filling it never rehashes.
      lua_createtable(L, 0, a.recordType->fieldCount);
      const int record = lua_gettop(L);
      lua_pushnil(L);  // its current array
      lua_pushnil(L);  // its key value
      // Keyed handling applies only to elements of an array that names a key field. Otherwise the
      // nested keyTag is -1, which matches no tag, as decoded tags start at 0.
      const bool keyed = a.index > 0 && a.key >= 0;
      DecodeState nested{L, record, nullptr, record + 1, keyed ? a.key : -1, record + 2, s->depth + 1};
      const std::ptrdiff_t r = SprotoCodec::Decode(*a.recordType, static_cast<const uint8_t*>(a.value),
                                                   a.length, DecodeCallback, &nested);
      // A nested record has to fill its part exactly, so leftover bytes count as malformed. The 1
      // makes the codec fail, and the failure passes up the levels to become LuaDecode's "decode
      // error".
      if (r < 0 || static_cast<std::size_t>(r) != a.length) {
        lua_settop(L, record - 1);
        return 1;
      }
      if (keyed) {
        if (lua_isnil(L, record + 2)) {
          luaL_error(L, "Can't find main index (tag=%d) in [%s]", a.key, a.name.data());
        }
        // The element is filed under its key's value, not its position: a record whose key field
        // holds 7 lands at [7]. A later element with the same key replaces the earlier one.
        lua_pushvalue(L, record + 2);
        lua_pushvalue(L, record);
        lua_rawset(L, s->arraySlot);
        lua_settop(L, record - 1);
        return 0;
      }
      lua_settop(L, record);
      break;
    }
    default:
      return luaL_error(L, "Invalid type");
  }
  if (a.index == 0) {
    if (a.tag == s->keyTag) {
      // The lua_settable below consumes the value, so a copy is kept for the outer callback, which
      // files the record after its fields are done.
      lua_pushvalue(L, -1);
      lua_replace(L, s->keySlot);
    }
    PushName(L, a.name);
    lua_insert(L, -2);
    lua_settable(L, s->result);
  } else {
    lua_rawseti(L, s->arraySlot, a.index);
  }
  return 0;
}

int LuaDecode(lua_State* L) {
  const CheckedType t = CheckType(L, 1);
  const DataArg data = CheckData(L, 2);
  // A table passed as the last argument is filled and returned, and fields the message lacks keep
  // the values already in it. Either way the result table is now the top slot.
  if (!lua_istable(L, -1)) lua_createtable(L, 0, t.type->fieldCount);
  luaL_checkstack(L, kDecodeStackReserve, "sproto decode");
  const int result = lua_gettop(L);
  lua_pushnil(L);
  SprotoRegistry::UseGuard use(t.handle);
  DecodeState state{L, result, nullptr, result + 1, -1, 0, 0};
  const std::ptrdiff_t r = SprotoCodec::Decode(*t.type, data.bytes, data.size, DecodeCallback, &state);
  if (r < 0) return luaL_error(L, "decode error");
  lua_settop(L, result);
  // Trailing bytes are no error for the outermost message, so the count lets a script find what
  // follows it.
  lua_pushinteger(L, static_cast<lua_Integer>(r));
  return 2;
}

// ---- Defaults ----------------------------------------------------------

struct DefaultState {
  lua_State* L;
  int result;
};

// Uses the encoder as a walk over the type's fields, storing a default for each. A nested record
// becomes a table holding just __type, so a type that contains itself does not recurse.
int DefaultCallback(const SprotoCallbackArgs& a) {
  auto* s = static_cast<DefaultState*>(a.userData);
  lua_State* L = s->L;
  PushName(L, a.name);
  if (a.index > 0) {
    lua_newtable(L);
  } else {
    switch (a.type) {
      case kSprotoInteger: lua_pushinteger(L, 0); break;
      case kSprotoBoolean: lua_pushboolean(L, 0); break;
      case kSprotoString: lua_pushliteral(L, ""); break;
      case kSprotoStruct:
        lua_createtable(L, 0, 1);
        PushName(L, a.recordType->name);
        lua_setfield(L, -2, "__type");
        break;
      default:
        lua_pop(L, 1);
        return 0;
    }
  }
  lua_rawset(L, s->result);
  return 0;  // nothing is encoded, and arrays stop after their first call
}

int LuaDefault(lua_State* L) {
  const CheckedType t = CheckType(L, 1);
  lua_newtable(L);
  DefaultState state{L, lua_gettop(L)};
  uint8_t scratch[kDefaultScratchSize];
  if (SprotoCodec::Encode(*t.type, scratch, kDefaultScratchSize, DefaultCallback, &state) < 0) {
    // Only the header of a type with many fields can outgrow the scratch.
    for (std::size_t size = kDefaultWorkSize;; size = GrownSize(L, size, size + 1)) {
      auto* work = static_cast<uint8_t*>(lua_newuserdata(L, size));
      // Repeating the walk writes the same defaults under the same names, so a first attempt that
      // stopped midway does no harm.
      const int r = SprotoCodec::Encode(*t.type, work, static_cast<int>(size), DefaultCallback, &state);
      lua_pop(L, 1);
      if (r >= 0) break;
    }
  }
  lua_settop(L, state.result);
  return 1;
}

// ---- Packing -----------------------------------------------------------

int LuaPack(lua_State* L) {
  const DataArg data = CheckData(L, 1);
  // The buffer is brought to the worst-case size beforehand, so one pass is enough and a larger
  // result can only mean failure.
  const std::size_t maxSize = SprotoPacker::MaxPackedSize(data.size);
  WorkBuffer work = CurrentBuffer(L);
  if (work.size < maxSize) work = GrowBuffer(L, work.size, maxSize);
  const std::size_t r = SprotoPacker::Pack(data.bytes, data.size, WorkBytes(work.buffer), maxSize);
  if (r > maxSize) return luaL_error(L, "packing error, return size = %d", static_cast<int>(r));
  lua_pushlstring(L, reinterpret_cast<const char*>(WorkBytes(work.buffer)), r);
  return 1;
}

int LuaUnpack(lua_State* L) {
  const DataArg data = CheckData(L, 1);
  WorkBuffer work = CurrentBuffer(L);
  // The result may exceed the room given, in which case it tells the size needed. The first pass
  // is enough if the output fits; otherwise a second one starts over in a buffer of at least r
  // bytes.
  std::ptrdiff_t r = SprotoPacker::Unpack(data.bytes, data.size, WorkBytes(work.buffer), work.size);
  if (r < 0) return luaL_error(L, "Invalid unpack stream");
  if (static_cast<std::size_t>(r) > work.size) {
    work = GrowBuffer(L, work.size, static_cast<std::size_t>(r));
    r = SprotoPacker::Unpack(data.bytes, data.size, WorkBytes(work.buffer), work.size);
    if (r < 0) return luaL_error(L, "Invalid unpack stream");
  }
  lua_pushlstring(L, reinterpret_cast<const char*>(WorkBytes(work.buffer)), static_cast<std::size_t>(r));
  return 1;
}

// ---- Schemas -----------------------------------------------------------

int LuaNewProto(lua_State* L) {
  std::size_t size = 0;
  const char* bytes = luaL_checklstring(L, 1, &size);
  SprotoSchema* schema = SprotoSchema::Create(bytes, size);
  // A schema that cannot be created gives no return value instead of an error, so the script has
  // to test for nil.
  if (schema == nullptr) return 0;
  PushSchemaHandle(L, SprotoRegistry::Add(schema), schema);
  return 1;
}

// Userdata naming the removed entry may live on in scripts; CheckSchema and CheckType turn them
// away at their next use.
int LuaDeleteProto(lua_State* L) {
  const CheckedSchema s = CheckSchema(L, 1, kNeedSchema);
  SprotoRegistry::Remove(s.handle);
  return 0;
}

int LuaDumpProto(lua_State* L) {
  const CheckedSchema s = CheckSchema(L, 1, kNeedType);
  s.schema->Dump(stdout);
  std::fflush(stdout);
  return 0;
}

int LuaQueryType(lua_State* L) {
  const CheckedSchema s = CheckSchema(L, 1, kNeedSchema);
  std::size_t size = 0;
  const char* name = luaL_checklstring(L, 2, &size);
  const SprotoType* type = s.schema->FindType(std::string_view(name, size));
  if (type == nullptr) return luaL_error(L, "type %s not found", name);
  PushTypeHandle(L, s.handle, s.schema, type);
  return 1;
}

int LuaProtocol(lua_State* L) {
  const CheckedSchema s = CheckSchema(L, 1, kNeedType);
  int tag;
  if (lua_type(L, 2) == LUA_TNUMBER) {
    const lua_Number n = lua_tonumber(L, 2);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too. It must precede the cast, because converting a double outside the range of int
    // is undefined. Fractions are cut off, so 3.7 looks up tag 3.
    if (!(n >= INT32_MIN && n <= INT32_MAX)) return 0;
    tag = static_cast<int>(n);
    const SprotoProtocol* p = s.schema->FindProtocol(tag);
    if (p == nullptr) return 0;
    PushName(L, p->name);
  } else {
    std::size_t size = 0;
    const char* name = luaL_checklstring(L, 2, &size);
    tag = s.schema->ProtocolTag(std::string_view(name, size));
    if (tag < 0) return 0;
    lua_pushinteger(L, tag);
  }
  // PushTypeHandle pushes nil for a null type, so the count of three results holds even when the
  // protocol lacks one.
  PushTypeHandle(L, s.handle, s.schema, s.schema->ProtocolType(tag, 0));
  PushTypeHandle(L, s.handle, s.schema, s.schema->ProtocolType(tag, 1));
  return 3;
}

int CheckSlotIndex(lua_State* L, int arg) {
  const lua_Integer index = luaL_optinteger(L, arg, 0);
  if (index < 0 || index >= SprotoRegistry::kGlobalSlots) {
    luaL_error(L, "Invalid global slot index %d", static_cast<int>(index));
  }
  return static_cast<int>(index);
}

int LuaSaveProto(lua_State* L) {
  const CheckedSchema s = CheckSchema(L, 1, kNeedSchema);
  // The slot takes the handle, not the userdata, so LuaLoadProto can make a userdata for whichever
  // state asks.
  SprotoRegistry::SaveGlobal(CheckSlotIndex(L, 2), s.handle);
  return 0;
}

int LuaLoadProto(lua_State* L) {
  const int index = CheckSlotIndex(L, 1);
  SprotoHandle handle;
  if (!SprotoRegistry::LoadGlobal(index, &handle)) {
    return luaL_error(L, "nil sproto at index %d", index);
  }
  PushSchemaHandle(L, handle, SprotoRegistry::Resolve(handle));
  return 1;
}

// An existing table is kept, so opening the module twice in one state leaves the metatables in
// place. ToHandleData compares them by identity, and a new one would make it refuse the handles
// created before.
void EnsureRegistryTable(lua_State* L, void* key, const char* weakMode) {
  lua_pushlightuserdata(L, key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  const bool exists = lua_istable(L, -1);
  lua_pop(L, 1);
  if (exists) return;
  lua_pushlightuserdata(L, key);
  lua_newtable(L);
  if (weakMode != nullptr) {
    lua_createtable(L, 0, 1);
    lua_pushstring(L, weakMode);
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
  }
  lua_rawset(L, LUA_REGISTRYINDEX);
}

// Expects the module table on top of the stack. Each function gets a buffer of its own, so pack
// and unpack do not write over bytes that encode is still producing.
void AddWithBuffer(lua_State* L, const char* name, lua_CFunction fn) {
  NewWorkBuffer(L, kInitialBufferSize);
  lua_pushinteger(L, kInitialBufferSize);
  lua_pushcclosure(L, fn, 2);
  lua_setfield(L, -2, name);
}

// The functions that need a work buffer are not listed, because luaL_register creates closures
// without upvalues here; AddWithBuffer adds them. The null pair ends the list.
const luaL_Reg kFunctions[] = {
    {"newproto", LuaNewProto},
    {"deleteproto", LuaDeleteProto},
    {"dumpproto", LuaDumpProto},
    {"querytype", LuaQueryType},
    {"protocol", LuaProtocol},
    {"decode", LuaDecode},
    {"default", LuaDefault},
    {"saveproto", LuaSaveProto},
    {"loadproto", LuaLoadProto},
    {nullptr, nullptr},
};

}  // namespace
}  // namespace moon::lua::native

// require("sproto.core") looks for this symbol, with the dot turned into an underscore.
// luaL_register leaves the module table on top, where AddWithBuffer extends it and the return
// hands it over.
extern "C" int luaopen_sproto_core(lua_State* L) {
  using namespace moon::lua::native;
  EnsureRegistryTable(L, &schemaMetaKey, nullptr);
  EnsureRegistryTable(L, &typeMetaKey, nullptr);
  EnsureRegistryTable(L, &handleCacheKey, "v");
  luaL_register(L, "sproto.core", kFunctions);
  AddWithBuffer(L, "encode", LuaEncode);
  AddWithBuffer(L, "pack", LuaPack);
  AddWithBuffer(L, "unpack", LuaUnpack);
  return 1;
}
