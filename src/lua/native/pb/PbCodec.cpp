// "pb": Lua tables to protocol-buffer messages and back, by message name,
// over libprotobuf's descriptor pool and dynamic messages. Each opened
// module has its own pool; schemas are added with pb.load.
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include <google/protobuf/arena.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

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

// Whether a message of `type`, or one inside it, has required fields; only
// then is the (reflection-walking) initialisation check worth its cost.
bool HasRequired(const gp::Descriptor* type, std::unordered_map<const gp::Descriptor*, bool>& seen) {
  auto [it, inserted] = seen.emplace(type, false);
  if (!inserted) return it->second;
  bool result = false;
  for (int i = 0; i < type->field_count() && !result; ++i) {
    const FD* field = type->field(i);
    result = field->is_required() || (field->message_type() && HasRequired(field->message_type(), seen));
  }
  seen[type] = result;
  return result;
}

struct State {
  gp::DescriptorPool pool;
  gp::DynamicMessageFactory factory{&pool};
  std::unordered_map<const gp::Descriptor*, bool> required;

  bool NeedsInitCheck(const gp::Descriptor* type) { return HasRequired(type, required); }
};

State* GetState(lua_State* L) { return static_cast<State*>(lua_touserdata(L, lua_upvalueindex(1))); }

[[noreturn]] void Throw(const FD* field, const std::string& why) {
  throw CodecError("field '" + field->full_name() + "': " + why);
}

const gp::Descriptor* FindType(State& state, const char* name) {
  const gp::Descriptor* type = state.pool.FindMessageTypeByName(name);
  if (!type) throw CodecError(std::string("unknown message type '") + name + "'");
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

std::string StringValue(lua_State* L, int index, const FD* field) {
  if (lua_type(L, index) != LUA_TSTRING) Throw(field, std::string("string expected, got ") + luaL_typename(L, index));
  std::size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return std::string(text, length);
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

void EncodeTable(lua_State* L, int index, gp::Message& message, int depth);

void SetSingle(lua_State* L, int index, gp::Message& message, const FD* field, int depth) {
  const gp::Reflection* r = message.GetReflection();
  switch (field->cpp_type()) {
    case FD::CPPTYPE_INT32: r->SetInt32(&message, field, Int32Value(L, index, field)); break;
    case FD::CPPTYPE_UINT32: r->SetUInt32(&message, field, UInt32Value(L, index, field)); break;
    case FD::CPPTYPE_INT64:
      r->SetInt64(&message, field, static_cast<std::int64_t>(IntegerBits(L, index, field, Range::kSigned)));
      break;
    case FD::CPPTYPE_UINT64: r->SetUInt64(&message, field, IntegerBits(L, index, field, Range::kUnsigned)); break;
    case FD::CPPTYPE_DOUBLE: r->SetDouble(&message, field, NumberValue(L, index, field)); break;
    case FD::CPPTYPE_FLOAT: r->SetFloat(&message, field, static_cast<float>(NumberValue(L, index, field))); break;
    case FD::CPPTYPE_BOOL:
      if (lua_type(L, index) != LUA_TBOOLEAN) Throw(field, std::string("boolean expected, got ") + luaL_typename(L, index));
      r->SetBool(&message, field, lua_toboolean(L, index) != 0);
      break;
    case FD::CPPTYPE_ENUM: r->SetEnumValue(&message, field, EnumValue(L, index, field)); break;
    case FD::CPPTYPE_STRING: r->SetString(&message, field, StringValue(L, index, field)); break;
    case FD::CPPTYPE_MESSAGE:
      if (lua_type(L, index) != LUA_TTABLE) Throw(field, std::string("table expected, got ") + luaL_typename(L, index));
      EncodeTable(L, index, *r->MutableMessage(&message, field), depth + 1);
      break;
  }
}

void AddRepeated(lua_State* L, int index, gp::Message& message, const FD* field, int depth) {
  const gp::Reflection* r = message.GetReflection();
  switch (field->cpp_type()) {
    case FD::CPPTYPE_INT32: r->AddInt32(&message, field, Int32Value(L, index, field)); break;
    case FD::CPPTYPE_UINT32: r->AddUInt32(&message, field, UInt32Value(L, index, field)); break;
    case FD::CPPTYPE_INT64:
      r->AddInt64(&message, field, static_cast<std::int64_t>(IntegerBits(L, index, field, Range::kSigned)));
      break;
    case FD::CPPTYPE_UINT64: r->AddUInt64(&message, field, IntegerBits(L, index, field, Range::kUnsigned)); break;
    case FD::CPPTYPE_DOUBLE: r->AddDouble(&message, field, NumberValue(L, index, field)); break;
    case FD::CPPTYPE_FLOAT: r->AddFloat(&message, field, static_cast<float>(NumberValue(L, index, field))); break;
    case FD::CPPTYPE_BOOL:
      if (lua_type(L, index) != LUA_TBOOLEAN) Throw(field, std::string("boolean expected, got ") + luaL_typename(L, index));
      r->AddBool(&message, field, lua_toboolean(L, index) != 0);
      break;
    case FD::CPPTYPE_ENUM: r->AddEnumValue(&message, field, EnumValue(L, index, field)); break;
    case FD::CPPTYPE_STRING: r->AddString(&message, field, StringValue(L, index, field)); break;
    case FD::CPPTYPE_MESSAGE:
      if (lua_type(L, index) != LUA_TTABLE) Throw(field, std::string("table expected, got ") + luaL_typename(L, index));
      EncodeTable(L, index, *r->AddMessage(&message, field), depth + 1);
      break;
  }
}

void EncodeList(lua_State* L, int index, gp::Message& message, const FD* field, int depth) {
  if (lua_type(L, index) != LUA_TTABLE) Throw(field, std::string("table expected, got ") + luaL_typename(L, index));
  const int count = static_cast<int>(lua_objlen(L, index));
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, index, i);
    AddRepeated(L, lua_gettop(L), message, field, depth);
    lua_pop(L, 1);
  }
}

void EncodeMap(lua_State* L, int index, gp::Message& message, const FD* field, int depth) {
  if (lua_type(L, index) != LUA_TTABLE) Throw(field, std::string("table expected, got ") + luaL_typename(L, index));
  const gp::Reflection* r = message.GetReflection();
  const gp::Descriptor* entryType = field->message_type();
  const FD* keyField = entryType->map_key();
  const FD* valueField = entryType->map_value();
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    gp::Message* entry = r->AddMessage(&message, field);
    const int top = lua_gettop(L);
    SetSingle(L, top - 1, *entry, keyField, depth);
    SetSingle(L, top, *entry, valueField, depth);
    lua_pop(L, 1);
  }
}

void EncodeTable(lua_State* L, int index, gp::Message& message, int depth) {
  if (depth > kMaxDepth) throw CodecError("message nested too deeply");
  if (!lua_checkstack(L, 4)) throw CodecError("Lua stack exhausted");
  const gp::Descriptor* type = message.GetDescriptor();
  const gp::Reflection* r = message.GetReflection();
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    if (lua_type(L, -2) != LUA_TSTRING)
      throw CodecError("message " + type->full_name() + " has a key of type " + luaL_typename(L, -2));
    const char* name = lua_tostring(L, -2);
    const FD* field = type->FindFieldByName(name);
    if (!field) throw CodecError("message " + type->full_name() + " has no field '" + name + "'");
    const int value = lua_gettop(L);
    if (field->is_map()) {
      EncodeMap(L, value, message, field, depth);
    } else if (field->is_repeated()) {
      EncodeList(L, value, message, field, depth);
    } else {
      // Table order is arbitrary, so two members of one oneof would leave a
      // random one: refuse instead.
      const gp::OneofDescriptor* oneof = field->real_containing_oneof();
      if (oneof && r->HasOneof(message, oneof))
        Throw(field, "another member of oneof '" + oneof->name() + "' is already set");
      SetSingle(L, value, message, field, depth);
    }
    lua_pop(L, 1);
  }
}

// ---- Decoding: message field -> Lua value -------------------------------------

void DecodeMessage(lua_State* L, const gp::Message& message);

void PushEnum(lua_State* L, const FD* field, int number) {
  const gp::EnumValueDescriptor* value = field->enum_type()->FindValueByNumber(number);
  if (value) {
    lua_pushlstring(L, value->name().data(), value->name().size());
  } else {
    lua_pushnumber(L, number);
  }
}

void PushString(lua_State* L, const std::string& text) { lua_pushlstring(L, text.data(), text.size()); }

void PushSingle(lua_State* L, const gp::Message& message, const FD* field) {
  const gp::Reflection* r = message.GetReflection();
  switch (field->cpp_type()) {
    case FD::CPPTYPE_INT32: lua_pushnumber(L, r->GetInt32(message, field)); break;
    case FD::CPPTYPE_UINT32: lua_pushnumber(L, r->GetUInt32(message, field)); break;
    case FD::CPPTYPE_INT64: bridge_int64_push(L, r->GetInt64(message, field)); break;
    case FD::CPPTYPE_UINT64: bridge_uint64_push(L, r->GetUInt64(message, field)); break;
    case FD::CPPTYPE_DOUBLE: lua_pushnumber(L, r->GetDouble(message, field)); break;
    case FD::CPPTYPE_FLOAT: lua_pushnumber(L, r->GetFloat(message, field)); break;
    case FD::CPPTYPE_BOOL: lua_pushboolean(L, r->GetBool(message, field)); break;
    case FD::CPPTYPE_ENUM: PushEnum(L, field, r->GetEnumValue(message, field)); break;
    case FD::CPPTYPE_STRING: {
      std::string scratch;
      PushString(L, r->GetStringReference(message, field, &scratch));
      break;
    }
    case FD::CPPTYPE_MESSAGE: DecodeMessage(L, r->GetMessage(message, field)); break;
  }
}

void PushElement(lua_State* L, const gp::Message& message, const FD* field, int i) {
  const gp::Reflection* r = message.GetReflection();
  switch (field->cpp_type()) {
    case FD::CPPTYPE_INT32: lua_pushnumber(L, r->GetRepeatedInt32(message, field, i)); break;
    case FD::CPPTYPE_UINT32: lua_pushnumber(L, r->GetRepeatedUInt32(message, field, i)); break;
    case FD::CPPTYPE_INT64: bridge_int64_push(L, r->GetRepeatedInt64(message, field, i)); break;
    case FD::CPPTYPE_UINT64: bridge_uint64_push(L, r->GetRepeatedUInt64(message, field, i)); break;
    case FD::CPPTYPE_DOUBLE: lua_pushnumber(L, r->GetRepeatedDouble(message, field, i)); break;
    case FD::CPPTYPE_FLOAT: lua_pushnumber(L, r->GetRepeatedFloat(message, field, i)); break;
    case FD::CPPTYPE_BOOL: lua_pushboolean(L, r->GetRepeatedBool(message, field, i)); break;
    case FD::CPPTYPE_ENUM: PushEnum(L, field, r->GetRepeatedEnumValue(message, field, i)); break;
    case FD::CPPTYPE_STRING: {
      std::string scratch;
      PushString(L, r->GetRepeatedStringReference(message, field, i, &scratch));
      break;
    }
    case FD::CPPTYPE_MESSAGE: DecodeMessage(L, r->GetRepeatedMessage(message, field, i)); break;
  }
}

// Map keys must be usable as Lua keys: 64-bit keys come back as numbers
// where exact (userdata keys would only compare by identity).
void PushMapKey(lua_State* L, const gp::Message& entry, const FD* key) {
  const gp::Reflection* r = entry.GetReflection();
  if (key->cpp_type() == FD::CPPTYPE_INT64) {
    PushInteger(L, static_cast<std::uint64_t>(r->GetInt64(entry, key)), true);
  } else if (key->cpp_type() == FD::CPPTYPE_UINT64) {
    PushInteger(L, r->GetUInt64(entry, key), false);
  } else {
    PushSingle(L, entry, key);
  }
}

void DecodeMessage(lua_State* L, const gp::Message& message) {
  if (!lua_checkstack(L, 6)) throw CodecError("Lua stack exhausted");
  const gp::Reflection* r = message.GetReflection();
  const gp::Descriptor* type = message.GetDescriptor();
  lua_createtable(L, 0, type->field_count());
  const int table = lua_gettop(L);
  for (int f = 0; f < type->field_count(); ++f) {
    const FD* field = type->field(f);
    if (field->is_repeated()) {
      const int size = r->FieldSize(message, field);
      if (size == 0) continue;
      PushString(L, field->name());
      if (field->is_map()) {
        lua_createtable(L, 0, size);
        const FD* key = field->message_type()->map_key();
        const FD* value = field->message_type()->map_value();
        for (int i = 0; i < size; ++i) {
          const gp::Message& entry = r->GetRepeatedMessage(message, field, i);
          PushMapKey(L, entry, key);
          PushSingle(L, entry, value);
          lua_rawset(L, -3);
        }
      } else {
        lua_createtable(L, size, 0);
        for (int i = 0; i < size; ++i) {
          PushElement(L, message, field, i);
          lua_rawseti(L, -2, i + 1);
        }
      }
      lua_rawset(L, table);
    } else if (r->HasField(message, field)) {
      PushString(L, field->name());
      PushSingle(L, message, field);
      lua_rawset(L, table);
    }
  }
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

// Messages live on an arena for the one call: no per-field frees after.
gp::Message& NewMessage(State& state, const gp::Descriptor* type, gp::Arena& arena) {
  return *state.factory.GetPrototype(type)->New(&arena);
}

std::string Encode(lua_State* L, State& state, const char* name) {
  const gp::Descriptor* type = FindType(state, name);
  gp::Arena arena;
  gp::Message& message = NewMessage(state, type, arena);
  EncodeTable(L, 2, message, 0);
  if (state.NeedsInitCheck(type) && !message.IsInitialized()) throw CodecError("missing required fields: " + message.InitializationErrorString());
  std::string out;
  if (!message.SerializePartialToString(&out)) throw CodecError("message too large to encode");
  return out;
}

void Decode(lua_State* L, State& state, const char* name, const char* bytes, std::size_t length) {
  const gp::Descriptor* type = FindType(state, name);
  gp::Arena arena;
  gp::Message& message = NewMessage(state, type, arena);
  if (length > INT32_MAX || !message.ParsePartialFromArray(bytes, static_cast<int>(length)))
    throw CodecError(std::string("malformed or truncated ") + name + " message");
  if (state.NeedsInitCheck(type) && !message.IsInitialized()) throw CodecError("missing required fields: " + message.InitializationErrorString());
  DecodeMessage(L, message);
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
      Decode(L, *state, name, bytes, length);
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
  for (const luaL_Reg* entry = kFunctions; entry->name; ++entry) {
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, entry->func, 1);
    lua_setfield(L, module, entry->name);
  }
  lua_pop(L, 1);
  return 1;
}
