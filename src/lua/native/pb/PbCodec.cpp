// "pb": Lua tables to protocol-buffer messages and back, by message name.
// Schemas live in libprotobuf's descriptor pool (one per opened module,
// added to with pb.load); the wire format is written and read here straight
// from and into Lua tables, since libprotobuf's reflection over dynamic
// messages costs about ten times its generated classes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/stubs/common.h>

#include "lua/native/Bridge.h"
#include "lua/native/pb/PbModules.h"
#include "lua/native/pb/PbValues.h"

namespace moon::lua::native::pb {
namespace {

namespace gp = google::protobuf;
using FD = gp::FieldDescriptor;

constexpr const char* kStateType = "pb.state";
// Nesting deeper than this is refused (cyclic tables included), as
// libprotobuf refuses it when parsing.
constexpr int kMaxDepth = 100;

// Raised inside the codec, turned into a Lua error at the module's edge
// once every C++ frame below it is gone.
struct CodecError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What decoding needs to know of a field, worked out once per message type
// rather than asked of its descriptor for every value.
struct FieldPlan {
  int wireType;
  bool map;
  bool repeated;
  bool message;  // a message or a group
  bool presence;
  bool oneof;
};

struct TypePlan {
  std::vector<FieldPlan> fields;  // by field index
  bool anyRequired = false;
};

struct State {
  gp::DescriptorPool pool;
  // The decoder's plans; a pool's types live as long as it does.
  std::unordered_map<const gp::Descriptor*, TypePlan> plans;
  // The last type found by name: scripts usually encode and decode one
  // message type over and over, and a pool's types live as long as it does.
  std::string lastName;
  const gp::Descriptor* lastType = nullptr;
};

State* GetState(lua_State* L) { return static_cast<State*>(lua_touserdata(L, lua_upvalueindex(1))); }

[[noreturn]] void Throw(const FD* field, const std::string& why) {
  throw CodecError("field '" + field->full_name() + "': " + why);
}

const gp::Descriptor* FindType(State& state, const char* name) {
  if (state.lastType && state.lastName == name) return state.lastType;
  const gp::Descriptor* type = state.pool.FindMessageTypeByName(name);
  if (!type) throw CodecError(std::string("unknown message type '") + name + "'");
  state.lastName = name;
  state.lastType = type;
  return type;
}

// ---- Encoding: Lua value -> message field ------------------------------------

std::uint64_t IntegerBits(lua_State* L, int index, const FD* field, Range range) {
  std::uint64_t bits = 0;
  std::string why;
  if (!ReadBits(L, index, range, &bits, &why)) Throw(field, why);
  return bits;
}

std::int32_t Int32Value(lua_State* L, int index, const FD* field) {
  const auto value = static_cast<std::int64_t>(IntegerBits(L, index, field, Range::kSigned));
  if (value < INT32_MIN || value > INT32_MAX) Throw(field, "value out of the int32 range");
  return static_cast<std::int32_t>(value);
}

std::uint32_t UInt32Value(lua_State* L, int index, const FD* field) {
  const std::uint64_t value = IntegerBits(L, index, field, Range::kUnsigned);
  if (value > UINT32_MAX) Throw(field, "value out of the uint32 range");
  return static_cast<std::uint32_t>(value);
}

double NumberValue(lua_State* L, int index, const FD* field) {
  if (lua_type(L, index) != LUA_TNUMBER) Throw(field, std::string("number expected, got ") + luaL_typename(L, index));
  return lua_tonumber(L, index);
}

int EnumValue(lua_State* L, int index, const FD* field) {
  const gp::EnumDescriptor* type = field->enum_type();
  if (lua_type(L, index) == LUA_TSTRING) {
    const gp::EnumValueDescriptor* value = type->FindValueByName(lua_tostring(L, index));
    if (!value) Throw(field, std::string("no value '") + lua_tostring(L, index) + "' in enum " + type->full_name());
    return value->number();
  }
  const std::int32_t number = Int32Value(L, index, field);
  // Closed (proto2) enums hold only their declared values.
  if (!type->FindValueByNumber(number) && type->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO2)
    Throw(field, "no value " + std::to_string(number) + " in enum " + type->full_name());
  return number;
}

// Messages are written straight from the table in field-number order, as
// libprotobuf's own serializer writes them (reflection would cost several
// times more per field).

void PutTag(std::string& out, const FD* field, int wireType) {
  PutVarint(out, (static_cast<std::uint64_t>(field->number()) << 3) | static_cast<std::uint64_t>(wireType));
}

constexpr int kVarint = 0, kFixed64 = 1, kDelimited = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5;

int WireType(const FD* field) {
  switch (field->type()) {
    case FD::TYPE_FIXED64: case FD::TYPE_SFIXED64: case FD::TYPE_DOUBLE: return kFixed64;
    case FD::TYPE_FIXED32: case FD::TYPE_SFIXED32: case FD::TYPE_FLOAT: return kFixed32;
    case FD::TYPE_STRING: case FD::TYPE_BYTES: case FD::TYPE_MESSAGE: return kDelimited;
    case FD::TYPE_GROUP: return kStartGroup;
    default: return kVarint;
  }
}

std::string_view TextValue(lua_State* L, int index, const FD* field) {
  if (lua_type(L, index) != LUA_TSTRING) Throw(field, std::string("string expected, got ") + luaL_typename(L, index));
  std::size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return {text, length};
}

bool BoolValue(lua_State* L, int index, const FD* field) {
  if (lua_type(L, index) != LUA_TBOOLEAN) Throw(field, std::string("boolean expected, got ") + luaL_typename(L, index));
  return lua_toboolean(L, index) != 0;
}

void CheckTable(lua_State* L, int index, const FD* field) {
  if (lua_type(L, index) != LUA_TTABLE) Throw(field, std::string("table expected, got ") + luaL_typename(L, index));
}

struct Path {
  const Path* parent;
  const FD* field;
  std::string Text(const std::string& leaf) const {
    std::string text = leaf;
    for (const Path* p = this; p && p->field; p = p->parent) text = p->field->name() + "." + text;
    return text;
  }
};

void EncodeMessage(lua_State* L, int index, const gp::Descriptor* type, std::string& out, int depth, const Path& path);

// The value of one element, without its tag. False when it is the default
// that a field without presence leaves out.
bool PutValue(lua_State* L, int index, const FD* field, std::string& out, int depth, const Path& path) {
  switch (field->type()) {
    case FD::TYPE_INT32: { const std::int32_t v = Int32Value(L, index, field); PutVarint(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(v))); return v != 0; }
    case FD::TYPE_ENUM: { const int v = EnumValue(L, index, field); PutVarint(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(v))); return v != 0; }
    case FD::TYPE_SINT32: { const std::int32_t v = Int32Value(L, index, field); PutVarint(out, (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31)); return v != 0; }
    case FD::TYPE_SFIXED32: { const std::int32_t v = Int32Value(L, index, field); PutLittle(out, static_cast<std::uint32_t>(v), 4); return v != 0; }
    case FD::TYPE_UINT32: { const std::uint32_t v = UInt32Value(L, index, field); PutVarint(out, v); return v != 0; }
    case FD::TYPE_FIXED32: { const std::uint32_t v = UInt32Value(L, index, field); PutLittle(out, v, 4); return v != 0; }
    case FD::TYPE_INT64: { const std::uint64_t v = IntegerBits(L, index, field, Range::kSigned); PutVarint(out, v); return v != 0; }
    case FD::TYPE_SINT64: { const std::uint64_t v = IntegerBits(L, index, field, Range::kSigned); PutVarint(out, ZigZag(static_cast<std::int64_t>(v))); return v != 0; }
    case FD::TYPE_SFIXED64: { const std::uint64_t v = IntegerBits(L, index, field, Range::kSigned); PutLittle(out, v, 8); return v != 0; }
    case FD::TYPE_UINT64: { const std::uint64_t v = IntegerBits(L, index, field, Range::kUnsigned); PutVarint(out, v); return v != 0; }
    case FD::TYPE_FIXED64: { const std::uint64_t v = IntegerBits(L, index, field, Range::kUnsigned); PutLittle(out, v, 8); return v != 0; }
    case FD::TYPE_DOUBLE: {
      const double v = NumberValue(L, index, field);
      std::uint64_t bits;
      std::memcpy(&bits, &v, 8);
      PutLittle(out, bits, 8);
      return bits != 0;
    }
    case FD::TYPE_FLOAT: {
      const float v = static_cast<float>(NumberValue(L, index, field));
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      PutLittle(out, bits, 4);
      return bits != 0;
    }
    case FD::TYPE_BOOL: { const bool v = BoolValue(L, index, field); PutVarint(out, v ? 1 : 0); return v; }
    case FD::TYPE_STRING:
    case FD::TYPE_BYTES: {
      const std::string_view v = TextValue(L, index, field);
      if (field->type() == FD::TYPE_STRING && field->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3 &&
          !gp::internal::IsStructurallyValidUTF8(v.data(), static_cast<int>(v.size())))
        Throw(field, "text is not valid UTF-8 (use a bytes field for raw bytes)");
      PutVarint(out, v.size());
      out.append(v);
      return !v.empty();
    }
    case FD::TYPE_MESSAGE: {
      CheckTable(L, index, field);
      std::string nested;
      const Path here{&path, field};
      EncodeMessage(L, index, field->message_type(), nested, depth + 1, here);
      PutVarint(out, nested.size());
      out.append(nested);
      return true;
    }
    case FD::TYPE_GROUP: {
      CheckTable(L, index, field);
      const Path here{&path, field};
      EncodeMessage(L, index, field->message_type(), out, depth + 1, here);
      PutTag(out, field, kEndGroup);
      return true;
    }
  }
  return true;
}

void PutField(lua_State* L, int index, const FD* field, std::string& out, int depth, const Path& path) {
  const int wireType = WireType(field);
  if (field->is_map()) {
    CheckTable(L, index, field);
    const FD* keyField = field->message_type()->map_key();
    const FD* valueField = field->message_type()->map_value();
    std::string entry;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
      const int top = lua_gettop(L);
      entry.clear();
      // Map entries always carry both key and value.
      PutTag(entry, keyField, WireType(keyField));
      PutValue(L, top - 1, keyField, entry, depth, path);
      PutTag(entry, valueField, WireType(valueField));
      PutValue(L, top, valueField, entry, depth, path);
      PutTag(out, field, kDelimited);
      PutVarint(out, entry.size());
      out.append(entry);
      lua_pop(L, 1);
    }
  } else if (field->is_repeated()) {
    CheckTable(L, index, field);
    const int count = static_cast<int>(lua_objlen(L, index));
    if (count == 0) return;
    std::string packed;
    for (int i = 1; i <= count; ++i) {
      lua_rawgeti(L, index, i);
      if (field->is_packed()) {
        PutValue(L, lua_gettop(L), field, packed, depth, path);
      } else {
        PutTag(out, field, wireType);
        PutValue(L, lua_gettop(L), field, out, depth, path);
      }
      lua_pop(L, 1);
    }
    if (field->is_packed()) {
      PutTag(out, field, kDelimited);
      PutVarint(out, packed.size());
      out.append(packed);
    }
  } else {
    const std::size_t mark = out.size();
    PutTag(out, field, wireType);
    // A field without presence leaves its default out, as libprotobuf does.
    if (!PutValue(L, index, field, out, depth, path) && !field->has_presence()) out.resize(mark);
  }
}

void EncodeMessage(lua_State* L, int index, const gp::Descriptor* type, std::string& out, int depth, const Path& path) {
  if (depth > kMaxDepth) throw CodecError("message nested too deeply");
  if (!lua_checkstack(L, 6)) throw CodecError("Lua stack exhausted");
  // First every key is checked and its field found; then the fields are
  // written in number order.
  const FD* fields[64];
  std::vector<const FD*> more;
  int count = 0;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    if (lua_type(L, -2) != LUA_TSTRING)
      throw CodecError("message " + type->full_name() + " has a key of type " + luaL_typename(L, -2));
    const char* name = lua_tostring(L, -2);
    const FD* field = type->FindFieldByName(name);
    if (!field) throw CodecError("message " + type->full_name() + " has no field '" + name + "'");
    lua_pop(L, 1);
    if (count < 64) {
      fields[count++] = field;
    } else {
      more.push_back(field);
    }
  }
  if (!more.empty()) {
    more.insert(more.begin(), fields, fields + count);
  }
  const FD** begin = more.empty() ? fields : more.data();
  const FD** end = begin + (more.empty() ? count : more.size());
  std::sort(begin, end, [](const FD* a, const FD* b) { return a->number() < b->number(); });
  // Table order is arbitrary, so two members of one oneof would leave a
  // random one: refuse instead.
  for (const FD** it = begin; it + 1 < end; ++it) {
    const gp::OneofDescriptor* oneof = (*it)->real_containing_oneof();
    if (!oneof) continue;
    for (const FD** other = it + 1; other < end; ++other)
      if ((*other)->real_containing_oneof() == oneof)
        Throw(*other, "another member of oneof '" + oneof->name() + "' is already set");
  }
  const FD** next = begin;
  for (int f = 0; f < type->field_count(); ++f) {
    const FD* field = type->field(f);
    if (field->is_required() && std::find(begin, end, field) == end)
      throw CodecError("missing required fields: " + path.Text(field->name()));
  }
  for (; next < end; ++next) {
    const FD* field = *next;
    lua_pushlstring(L, field->name().data(), field->name().size());
    lua_rawget(L, index);
    PutField(L, lua_gettop(L), field, out, depth, path);
    lua_pop(L, 1);
  }
}

// ---- Decoding: wire bytes -> Lua table --------------------------------------------

// Read straight from the bytes with libprotobuf's parsing rules: the last
// value of a singular field wins, a repeated message field merges, a new
// oneof member clears the others, fields without presence drop their
// defaults, values of the wrong wire type or unknown to a closed enum are
// skipped like unknown fields.

struct Reader {
  const std::uint8_t* p;
  const std::uint8_t* end;

  bool AtEnd() const { return p >= end; }
  std::uint64_t Varint() {
    if (p < end && *p < 0x80) return *p++;
    std::uint64_t result = 0;
    for (int shift = 0; shift < 70; shift += 7) {
      if (p >= end) throw CodecError("truncated varint");
      const std::uint8_t byte = *p++;
      result |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return result;
    }
    throw CodecError("overlong varint");
  }
  // A tag: at most five bytes, the bits past 32 dropped, as libprotobuf
  // reads them.
  std::uint32_t Tag() {
    if (p < end && *p < 0x80) return *p++;
    std::uint32_t result = 0;
    for (int i = 0; i < 5; ++i) {
      if (p >= end) throw CodecError("truncated tag");
      const std::uint8_t byte = *p++;
      result |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
      if ((byte & 0x80) == 0) return result;
    }
    throw CodecError("overlong tag");
  }
  std::uint64_t Little(int size) {
    if (end - p < size) throw CodecError("truncated fixed-size value");
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    p += size;
    return value;
  }
  // A length-delimited run, checked against what is left first.
  Reader Delimited() {
    const std::uint64_t length = Varint();
    if (length > static_cast<std::uint64_t>(end - p)) throw CodecError("length prefix larger than the input");
    Reader inner{p, p + length};
    p += length;
    return inner;
  }
  // Skips a value of an unknown field; groups down to `depth`.
  void Skip(int wireType, int number, int depth) {
    switch (wireType) {
      case kVarint: Varint(); return;
      case kFixed64: Little(8); return;
      case kFixed32: Little(4); return;
      case kDelimited: Delimited(); return;
      case kStartGroup: {
        if (depth > kMaxDepth) throw CodecError("message nested too deeply");
        for (;;) {
          const std::uint32_t tag = Tag();
          if ((tag >> 3) == 0) throw CodecError("invalid field number");
          if ((tag & 7) == kEndGroup) {
            if ((tag >> 3) != static_cast<std::uint32_t>(number)) throw CodecError("mismatched end of group");
            return;
          }
          Skip(static_cast<int>(tag & 7), static_cast<int>(tag >> 3), depth + 1);
        }
      }
      default: throw CodecError("invalid wire type");
    }
  }
};

void PushEnum(lua_State* L, const FD* field, int number) {
  const gp::EnumValueDescriptor* value = field->enum_type()->FindValueByNumber(number);
  if (value) {
    lua_pushlstring(L, value->name().data(), value->name().size());
  } else {
    lua_pushnumber(L, number);
  }
}

// Sized for every field of the type at once: growing a table field by field
// rehashes it at each power of two.
void NewMessageTable(lua_State* L, const gp::Descriptor* type) { lua_createtable(L, 0, type->field_count()); }

// Field names are interned once per message type: the cache (the state's
// environment table) maps a type to the array of its field names by field
// index, so a decoded field costs an array read instead of hashing its name.
// Slot 0 of the array points at the type's plan.
int PushNames(lua_State* L, int cache, const gp::Descriptor* type) {
  lua_pushlightuserdata(L, const_cast<gp::Descriptor*>(type));
  lua_rawget(L, cache);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    TypePlan& plan = GetState(L)->plans[type];
    plan.fields.clear();
    lua_createtable(L, type->field_count(), 1);
    for (int i = 0; i < type->field_count(); ++i) {
      const FD* field = type->field(i);
      lua_pushlstring(L, field->name().data(), field->name().size());
      lua_rawseti(L, -2, i + 1);
      plan.anyRequired = plan.anyRequired || field->is_required();
      plan.fields.push_back({WireType(field), field->is_map(), field->is_repeated(),
                             field->type() == FD::TYPE_MESSAGE || field->type() == FD::TYPE_GROUP,
                             field->has_presence(), field->real_containing_oneof() != nullptr});
    }
    lua_pushlightuserdata(L, &plan);
    lua_rawseti(L, -2, 0);
    lua_pushlightuserdata(L, const_cast<gp::Descriptor*>(type));
    lua_pushvalue(L, -2);
    lua_rawset(L, cache);
  }
  return lua_gettop(L);
}

const TypePlan& PlanOf(lua_State* L, int names) {
  lua_rawgeti(L, names, 0);
  const auto* plan = static_cast<const TypePlan*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return *plan;
}

void PushName(lua_State* L, int names, const FD* field) { lua_rawgeti(L, names, field->index() + 1); }

void DecodeInto(lua_State* L, int cache, int table, const gp::Descriptor* type, Reader& in, int depth, int endGroup);

// Reads one element of `field` and pushes it; pushes nothing and returns
// false for a closed enum's unknown number. `isDefault` tells whether the
// value is its type's default.
bool PushValue(lua_State* L, Reader& in, const FD* field, bool mapKey, bool* isDefault) {
  switch (field->type()) {
    case FD::TYPE_INT32: case FD::TYPE_SFIXED32: case FD::TYPE_SINT32: {
      std::int32_t v;
      if (field->type() == FD::TYPE_SFIXED32) v = static_cast<std::int32_t>(static_cast<std::uint32_t>(in.Little(4)));
      else if (field->type() == FD::TYPE_SINT32) {
        const auto raw = static_cast<std::uint32_t>(in.Varint());
        v = static_cast<std::int32_t>((raw >> 1) ^ (0u - (raw & 1)));
      } else v = static_cast<std::int32_t>(in.Varint());
      *isDefault = v == 0;
      lua_pushnumber(L, v);
      return true;
    }
    case FD::TYPE_UINT32: case FD::TYPE_FIXED32: {
      const auto v = static_cast<std::uint32_t>(field->type() == FD::TYPE_FIXED32 ? in.Little(4) : in.Varint());
      *isDefault = v == 0;
      lua_pushnumber(L, v);
      return true;
    }
    case FD::TYPE_INT64: case FD::TYPE_SFIXED64: case FD::TYPE_SINT64: {
      std::uint64_t bits = field->type() == FD::TYPE_SFIXED64 ? in.Little(8) : in.Varint();
      if (field->type() == FD::TYPE_SINT64) bits = static_cast<std::uint64_t>(UnZigZag(bits));
      *isDefault = bits == 0;
      if (mapKey) PushInteger(L, bits, true); else bridge_int64_push(L, static_cast<std::int64_t>(bits));
      return true;
    }
    case FD::TYPE_UINT64: case FD::TYPE_FIXED64: {
      const std::uint64_t bits = field->type() == FD::TYPE_FIXED64 ? in.Little(8) : in.Varint();
      *isDefault = bits == 0;
      if (mapKey) PushInteger(L, bits, false); else bridge_uint64_push(L, bits);
      return true;
    }
    case FD::TYPE_DOUBLE: {
      const std::uint64_t bits = in.Little(8);
      double v;
      std::memcpy(&v, &bits, 8);
      *isDefault = bits == 0;
      lua_pushnumber(L, v);
      return true;
    }
    case FD::TYPE_FLOAT: {
      const auto bits = static_cast<std::uint32_t>(in.Little(4));
      float v;
      std::memcpy(&v, &bits, 4);
      *isDefault = bits == 0;
      lua_pushnumber(L, v);
      return true;
    }
    case FD::TYPE_BOOL: {
      const bool v = in.Varint() != 0;
      *isDefault = !v;
      lua_pushboolean(L, v);
      return true;
    }
    case FD::TYPE_ENUM: {
      const auto v = static_cast<std::int32_t>(in.Varint());
      const gp::EnumDescriptor* type = field->enum_type();
      if (!type->FindValueByNumber(v) && type->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO2) return false;
      *isDefault = v == 0;
      PushEnum(L, field, v);
      return true;
    }
    case FD::TYPE_STRING: case FD::TYPE_BYTES: {
      Reader run = in.Delimited();
      const auto* text = reinterpret_cast<const char*>(run.p);
      const auto size = static_cast<std::size_t>(run.end - run.p);
      if (field->type() == FD::TYPE_STRING && field->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3 &&
          !gp::internal::IsStructurallyValidUTF8(text, static_cast<int>(size)))
        throw CodecError("field '" + field->full_name() + "' holds text that is not valid UTF-8");
      *isDefault = size == 0;
      lua_pushlstring(L, text, size);
      return true;
    }
    default: break;
  }
  throw CodecError("field '" + field->full_name() + "' has no plain value");
}

// Lists are presized up to this many elements; beyond it they grow.
constexpr int kMaxPresized = 1 << 16;

int NoCount() { return 0; }

// How many values a packed run of `field` holds, for sizing its list: a
// varint ends at each byte below 0x80. A malformed run only mis-sizes the
// list; reading it raises the error.
int PackedCount(const Reader& run, const FD* field) {
  const std::ptrdiff_t size = run.end - run.p;
  std::ptrdiff_t count;
  switch (WireType(field)) {
    case kFixed64: count = size / 8; break;
    case kFixed32: count = size / 4; break;
    default: count = std::count_if(run.p, run.end, [](std::uint8_t b) { return b < 0x80; });
  }
  return static_cast<int>(std::min<std::ptrdiff_t>(count, kMaxPresized));
}

// How many elements with `tag` follow one another from the element whose
// value starts at `in` (that one included), as writers put a repeated
// field's elements together. Only sizes the list: input it cannot step over
// ends the count, and reading it raises the error.
int RunLength(Reader in, std::uint32_t tag) {
  // A group is not stepped over: nested groups would be walked once per level.
  if ((tag & 7) == kStartGroup) return 1;
  int count = 0;
  try {
    while (++count < kMaxPresized) {
      in.Skip(static_cast<int>(tag & 7), static_cast<int>(tag >> 3), 0);
      // The next tag must be this one again, in the same bytes.
      if (in.AtEnd() || in.Tag() != tag) return count;
    }
  } catch (const CodecError&) {
  }
  return count;
}

// The table under `field` of the table at `table`, made when missing (a
// message seen again merges into it). A new list is sized for `elements()`
// of them: grown one by one it would be rehashed at every power of two.
template <class Count>
int SubTable(lua_State* L, int names, int table, const FD* field, Count elements) {
  PushName(L, names, field);
  lua_rawget(L, table);
  if (lua_type(L, -1) != LUA_TTABLE) {
    lua_pop(L, 1);
    if (field->is_repeated())
      lua_createtable(L, std::min(elements(), kMaxPresized), 0);
    else
      NewMessageTable(L, field->message_type());
    PushName(L, names, field);
    lua_pushvalue(L, -2);
    lua_rawset(L, table);
  }
  return lua_gettop(L);
}

void ClearOtherMembers(lua_State* L, int names, int table, const FD* field) {
  const gp::OneofDescriptor* oneof = field->real_containing_oneof();
  if (!oneof) return;
  for (int i = 0; i < oneof->field_count(); ++i) {
    if (oneof->field(i) == field) continue;
    PushName(L, names, oneof->field(i));
    lua_pushnil(L);
    lua_rawset(L, table);
  }
}

void DecodeMapEntry(lua_State* L, int cache, int names, int table, const FD* field, Reader entry, int depth) {
  const gp::Descriptor* type = field->message_type();
  const FD* keyField = type->map_key();
  const FD* valueField = type->map_value();
  const int map = SubTable(L, names, table, field, NoCount);
  const int base = lua_gettop(L);
  // Missing parts take their defaults, as an entry is a message.
  bool dummy = false;
  int key = 0, value = 0;
  while (!entry.AtEnd()) {
    const std::uint32_t tag = entry.Tag();
    const int number = static_cast<int>(tag >> 3), wire = static_cast<int>(tag & 7);
    if (number == 0) throw CodecError("invalid field number");
    const FD* part = number == 1 ? keyField : number == 2 ? valueField : nullptr;
    if (!part || wire != WireType(part)) {
      entry.Skip(wire, number, depth + 1);
    } else if (part->type() == FD::TYPE_MESSAGE) {
      if (value == 0) {
        lua_newtable(L);
        value = lua_gettop(L);
      }
      Reader nested = entry.Delimited();
      DecodeInto(L, cache, value, part->message_type(), nested, depth + 1, 0);
    } else {
      if (!PushValue(L, entry, part, part == keyField, &dummy)) continue;
      int& slot = part == keyField ? key : value;
      if (slot != 0) {
        lua_replace(L, slot);
      } else {
        slot = lua_gettop(L);
      }
    }
  }
  if (key == 0) {
    switch (keyField->cpp_type()) {
      case FD::CPPTYPE_STRING: lua_pushliteral(L, ""); break;
      case FD::CPPTYPE_BOOL: lua_pushboolean(L, 0); break;
      default: lua_pushnumber(L, 0); break;
    }
    key = lua_gettop(L);
  }
  if (value == 0) {
    switch (valueField->cpp_type()) {
      case FD::CPPTYPE_STRING: lua_pushliteral(L, ""); break;
      case FD::CPPTYPE_BOOL: lua_pushboolean(L, 0); break;
      case FD::CPPTYPE_MESSAGE: lua_newtable(L); break;
      case FD::CPPTYPE_INT64: bridge_int64_push(L, 0); break;
      case FD::CPPTYPE_UINT64: bridge_uint64_push(L, 0); break;
      case FD::CPPTYPE_ENUM: PushEnum(L, valueField, valueField->default_value_enum()->number()); break;
      default: lua_pushnumber(L, 0); break;
    }
    value = lua_gettop(L);
  }
  lua_pushvalue(L, key);
  lua_pushvalue(L, value);
  lua_rawset(L, map);
  lua_settop(L, base - 1);
}

void AppendElement(lua_State* L, int cache, int names, int table, const FD* field, Reader& in, int depth,
                   std::uint32_t tag) {
  bool dummy = false;
  const int list = SubTable(L, names, table, field, [&] { return RunLength(in, tag); });
  if (field->type() == FD::TYPE_MESSAGE || field->type() == FD::TYPE_GROUP) {
    NewMessageTable(L, field->message_type());
    if (field->type() == FD::TYPE_MESSAGE) {
      Reader nested = in.Delimited();
      DecodeInto(L, cache, lua_gettop(L), field->message_type(), nested, depth + 1, 0);
    } else {
      DecodeInto(L, cache, lua_gettop(L), field->message_type(), in, depth + 1, field->number());
    }
    lua_rawseti(L, list, static_cast<int>(lua_objlen(L, list)) + 1);
  } else if (PushValue(L, in, field, false, &dummy)) {
    lua_rawseti(L, list, static_cast<int>(lua_objlen(L, list)) + 1);
  }
  lua_pop(L, 1);
}

void CheckRequired(lua_State* L, int names, int table, const gp::Descriptor* type, const TypePlan& plan) {
  if (!plan.anyRequired) return;
  for (int f = 0; f < type->field_count(); ++f) {
    const FD* field = type->field(f);
    if (!field->is_required()) continue;
    PushName(L, names, field);
    lua_rawget(L, table);
    const bool missing = lua_isnil(L, -1);
    lua_pop(L, 1);
    if (missing) throw CodecError("missing required fields: " + field->full_name());
  }
}

// Fields are mostly numbered 1, 2, ... in declaration order: that slot is
// tried before the pool's hash lookup.
const FD* FieldByNumber(const gp::Descriptor* type, std::uint32_t number) {
  if (number - 1 < static_cast<std::uint32_t>(type->field_count())) {
    const FD* field = type->field(static_cast<int>(number - 1));
    if (static_cast<std::uint32_t>(field->number()) == number) return field;
  }
  return type->FindFieldByNumber(static_cast<int>(number));
}

void DecodeInto(lua_State* L, int cache, int table, const gp::Descriptor* type, Reader& in, int depth, int endGroup) {
  if (depth > kMaxDepth) throw CodecError("message nested too deeply");
  if (!lua_checkstack(L, 9)) throw CodecError("Lua stack exhausted");
  const int names = PushNames(L, cache, type);
  const TypePlan& plan = PlanOf(L, names);
  for (;;) {
    if (in.AtEnd()) {
      if (endGroup != 0) throw CodecError("truncated group");
      break;
    }
    const std::uint32_t tag = in.Tag();
    const int wire = static_cast<int>(tag & 7);
    const std::uint32_t number = tag >> 3;
    if (number == 0) throw CodecError("invalid field number");
    if (wire == kEndGroup) {
      if (static_cast<int>(number) != endGroup) throw CodecError("mismatched end of group");
      break;
    }
    const FD* field = FieldByNumber(type, number);
    if (!field) {
      in.Skip(wire, static_cast<int>(number), depth + 1);
      continue;
    }
    const FieldPlan& how = plan.fields[static_cast<std::size_t>(field->index())];
    const int expected = how.wireType;
    if (how.map) {
      if (wire != kDelimited) {
        in.Skip(wire, static_cast<int>(number), depth + 1);
        continue;
      }
      DecodeMapEntry(L, cache, names, table, field, in.Delimited(), depth);
    } else if (how.repeated) {
      if (wire == kDelimited && expected != kDelimited) {
        // Packed run (accepted whether or not the field is declared packed).
        Reader run = in.Delimited();
        const int list = SubTable(L, names, table, field, [&] { return PackedCount(run, field); });
        auto length = static_cast<int>(lua_objlen(L, list));
        bool dummy = false;
        while (!run.AtEnd()) {
          if (PushValue(L, run, field, false, &dummy)) lua_rawseti(L, list, ++length);
        }
        lua_pop(L, 1);
      } else if (wire == expected) {
        AppendElement(L, cache, names, table, field, in, depth, tag);
      } else {
        in.Skip(wire, static_cast<int>(number), depth + 1);
      }
    } else if (wire != expected) {
      in.Skip(wire, static_cast<int>(number), depth + 1);
    } else if (how.message) {
      if (how.oneof) ClearOtherMembers(L, names, table, field);
      const int sub = SubTable(L, names, table, field, NoCount);
      if (field->type() == FD::TYPE_MESSAGE) {
        Reader nested = in.Delimited();
        DecodeInto(L, cache, sub, field->message_type(), nested, depth + 1, 0);
      } else {
        DecodeInto(L, cache, sub, field->message_type(), in, depth + 1, field->number());
      }
      lua_pop(L, 1);
    } else {
      bool isDefault = false;
      PushName(L, names, field);
      if (!PushValue(L, in, field, false, &isDefault)) {
        lua_pop(L, 1);
        continue;
      }
      if (how.oneof) ClearOtherMembers(L, names, table, field);
      // The last value wins; a default without presence reads as absent.
      if (isDefault && !how.presence) {
        lua_pop(L, 1);
        lua_pushnil(L);
      }
      lua_rawset(L, table);
    }
  }
  CheckRequired(L, names, table, type, plan);
  lua_pop(L, 1);
}

// ---- Module functions -----------------------------------------------------------

// Collects the pool's first complaint about a schema.
class SchemaErrors : public gp::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string& file, const std::string& element, const gp::Message*, ErrorLocation,
                const std::string& message) override {
    if (text.empty()) text = file + ": " + element + ": " + message;
  }
  std::string text;
};

// pb.load(descriptorSet): adds every file of a serialized FileDescriptorSet
// to the pool; a file already there by name is kept. Returns true.
void Load(State& state, const char* bytes, std::size_t length) {
  gp::FileDescriptorSet set;
  if (length > INT32_MAX || !set.ParseFromArray(bytes, static_cast<int>(length)))
    throw CodecError("not a serialized FileDescriptorSet");
  for (const gp::FileDescriptorProto& file : set.file()) {
    if (state.pool.FindFileByName(file.name())) continue;
    SchemaErrors errors;
    if (!state.pool.BuildFileCollectingErrors(file, &errors))
      throw CodecError("schema refused: " + (errors.text.empty() ? file.name() : errors.text));
  }
}

std::string Encode(lua_State* L, State& state, const char* name) {
  const gp::Descriptor* type = FindType(state, name);
  std::string out;
  const Path root{nullptr, nullptr};
  EncodeMessage(L, 2, type, out, 0, root);
  return out;
}

void Decode(lua_State* L, int cache, State& state, const char* name, const char* bytes, std::size_t length) {
  const gp::Descriptor* type = FindType(state, name);
  NewMessageTable(L, type);
  const auto* start = reinterpret_cast<const std::uint8_t*>(bytes);
  Reader in{start, start + length};
  const int table = lua_gettop(L);
  DecodeInto(L, cache, table, type, in, 0, 0);
}

// Runs `body`; a CodecError becomes a Lua error after its frames are gone.
template <class Body>
int Guarded(lua_State* L, Body&& body) {
  bool failed = false;
  try {
    return body();
  } catch (const CodecError& error) {
    lua_pushfstring(L, "pb: %s", error.what());
    failed = true;
  } catch (const std::bad_alloc&) {
    lua_pushliteral(L, "pb: out of memory");
    failed = true;
  }
  return failed ? lua_error(L) : 0;
}

int LuaLoad(lua_State* L) {
  std::size_t length = 0;
  const char* bytes = luaL_checklstring(L, 1, &length);
  State* state = GetState(L);
  return Guarded(L, [&] {
    Load(*state, bytes, length);
    lua_pushboolean(L, 1);
    return 1;
  });
}

int LuaEncode(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  State* state = GetState(L);
  return Guarded(L, [&] {
    const std::string out = Encode(L, *state, name);
    lua_pushlstring(L, out.data(), out.size());
    return 1;
  });
}

int LuaDecode(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  std::size_t length = 0;
  const char* bytes = luaL_checklstring(L, 2, &length);
  State* state = GetState(L);
  return Guarded(L, [&] {
    const int top = lua_gettop(L);
    try {
      lua_getfenv(L, lua_upvalueindex(1));
      Decode(L, top + 1, *state, name, bytes, length);
    } catch (...) {
      lua_settop(L, top);
      throw;
    }
    return 1;
  });
}

int LuaGc(lua_State* L) {
  static_cast<State*>(luaL_checkudata(L, 1, kStateType))->~State();
  return 0;
}

const luaL_Reg kFunctions[] = {
    {"load", LuaLoad},
    {"encode", LuaEncode},
    {"decode", LuaDecode},
    {nullptr, nullptr},
};

}  // namespace
}  // namespace moon::lua::native::pb

extern "C" int luaopen_pb(lua_State* L) {
  using namespace moon::lua::native::pb;
  luaL_register(L, "pb", kFunctions + 3);
  const int module = lua_gettop(L);
  void* memory = lua_newuserdata(L, sizeof(State));
  new (memory) State;
  if (luaL_newmetatable(L, kStateType)) {
    lua_pushcfunction(L, LuaGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  // The decoder's field-name cache; types live as long as the state's pool.
  lua_newtable(L);
  lua_setfenv(L, -2);
  for (const luaL_Reg* entry = kFunctions; entry->name; ++entry) {
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, entry->func, 1);
    lua_setfield(L, module, entry->name);
  }
  lua_pop(L, 1);
  return 1;
}
