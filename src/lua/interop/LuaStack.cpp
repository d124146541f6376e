// The reading side of LuaStack: To readers, Check readers, variants, type
// tests, parameter lists and argument counts.
#include "lua/interop/LuaStack.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/Boxed.h"
#include "core/Exception.h"
#include "lua/interop/IntPtr.h"
#include "lua/interop/LuaByteString.h"
#include "lua/interop/LuaContext.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaTopGuard.h"
#include "lua/interop/LuaTypeCheck.h"
#include "lua/interop/TypeNameUtil.h"
#include "lua/interop/ValueTypeTag.h"

namespace moon::lua {

using core::TypeInfo;
using core::TypeOf;
using core::Variant;

namespace {

constexpr const char* kStringText = "string";
constexpr const char* kCharBufferText = "char[]";
constexpr const char* kByteBufferText = "byte[]";
constexpr const char* kArgsCountFormat = "wrong number of arguments: %d";
constexpr const char* kArgsCountNamedFormat = "wrong number of arguments to '%s': %d";
constexpr const char* kDestroyedFormat = "the %s object has been destroyed but is still being accessed";
constexpr const char* kUnhandledLuaType = "no managed type can be matched against a Lua value of type ";
constexpr const char* kNoRegistry = "no object registry is attached to this Lua state";

[[noreturn]] void ThrowInvalidCast(const core::Object& object, const TypeInfo& to) {
  std::string message = "Unable to cast object of type '";
  message.append(object.GetType().FullName()).append("' to type '").append(to.FullName()).append("'.");
  throw core::InvalidCastError(message);
}

// A managed string held by an object: a boxed std::string.
const std::string* StringOf(const core::Object& object) {
  if (auto* box = dynamic_cast<const core::Boxed<std::string>*>(&object)) return &box->value;
  return nullptr;
}

// UTF-8 bytes as UTF-16 units; a malformed sequence becomes U+FFFD.
std::vector<char16_t> DecodeUtf8(const unsigned char* p, std::size_t length) {
  std::vector<char16_t> out;
  out.reserve(length);
  std::size_t i = 0;
  while (i < length) {
    const unsigned char lead = p[i];
    std::uint32_t code;
    std::size_t extra;
    // The lead byte gives the payload bits and the number of continuation bytes. E2 82 AC has lead
    // bits 2 and extra 2; the loop makes 0x82 and then 0x20AC, one unit.
    if (lead < 0x80) {
      code = lead;
      extra = 0;
    } else if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
      // Leads 0xC0 and 0xC1 don't get here, because they could only start an overlong form of an
      // ASCII byte.
      code = lead & 0x1F;
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0F;
      extra = 2;
    } else if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) {
      code = lead & 0x07;
      extra = 3;
    } else {
      // A stray continuation byte or an impossible lead costs one byte, so decoding picks up again
      // at the next.
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    std::size_t j = 1;
    for (; j <= extra; ++j) {
      if (i + j >= length || (p[i + j] & 0xC0) != 0x80) break;
      code = (code << 6) | (p[i + j] & 0x3F);
    }
    const bool complete = j > extra;
    // Three bytes must encode at least 0x800 and four at least 0x10000; a smaller code had a
    // shorter form. Two-byte forms were settled by the lead test.
    const bool overlong = (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000);
    // E2 82 41 stops at j = 2: one U+FFFD replaces the first two bytes and 41 is read again as a
    // lead. A complete but invalid sequence such as ED A0 80 (a surrogate) is skipped whole.
    if (!complete || overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      out.push_back(0xFFFD);
      i += j;  // the lead and the continuation bytes that fit
      continue;
    }
    if (code >= 0x10000) {
      // Splits the code into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper ten
      // bits 0x3D give 0xD83D and lower ten 0x200 give 0xDE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += extra + 1;
  }
  return out;
}

// Boxed primitives, enum values and strings become Variants of their own
// kind, so FromVariant reads them; any other object stays an object.
Variant ObjectToVariant(const std::shared_ptr<core::Object>& object) {
  if (!object) return Variant();
  const core::Object* o = object.get();
  if (auto* b = dynamic_cast<const core::Boxed<core::EnumValue>*>(o)) return Variant(b->value);
  if (auto* b = dynamic_cast<const core::Boxed<std::string>*>(o)) return Variant(b->value);
  if (auto* b = dynamic_cast<const core::Boxed<bool>*>(o)) return Variant(b->value);
  if (auto* b = dynamic_cast<const core::Boxed<double>*>(o)) return Variant(b->value);
  if (auto* b = dynamic_cast<const core::Boxed<float>*>(o)) return Variant(b->value);
  if (auto* b = dynamic_cast<const core::Boxed<std::int32_t>*>(o)) return Variant(b->value);
  if (auto* b = dynamic_cast<const core::Boxed<std::uint32_t>*>(o)) return Variant(b->value);
  if (auto* b = dynamic_cast<const core::Boxed<std::int64_t>*>(o)) return Variant(b->value);
  if (auto* b = dynamic_cast<const core::Boxed<std::uint64_t>*>(o)) return Variant(b->value);
  if (auto* b = dynamic_cast<const core::Boxed<std::int16_t>*>(o)) return Variant(b->value);
  if (auto* b = dynamic_cast<const core::Boxed<std::uint16_t>*>(o)) return Variant(b->value);
  if (auto* b = dynamic_cast<const core::Boxed<std::int8_t>*>(o)) return Variant(b->value);
  if (auto* b = dynamic_cast<const core::Boxed<std::uint8_t>*>(o)) return Variant(b->value);
  if (auto* b = dynamic_cast<const core::Boxed<char16_t>*>(o)) return Variant(b->value);
  return Variant(object);
}

// Made once: MakeArrayType takes a lock.
const TypeInfo& ByteArrayType() {
  static const TypeInfo& type = TypeOf<std::uint8_t>().MakeArrayType();
  return type;
}
const TypeInfo& CharArrayType() {
  static const TypeInfo& type = TypeOf<char16_t>().MakeArrayType();
  return type;
}

std::shared_ptr<core::Object> SharedOf(core::Object* object) {
  // Takes a share in an object the registry handed out as a raw pointer; the object must already
  // be owned by a shared_ptr.
  return object ? object->shared_from_this() : nullptr;
}

}  // namespace

// ---- Errors --------------------------------------------------------------------------

void LuaStack::ThrowArgsCount(const char* method, int actual) {
  char message[320];
  if (method) {
    std::snprintf(message, sizeof message, kArgsCountNamedFormat, method, actual);
  } else {
    std::snprintf(message, sizeof message, kArgsCountFormat, actual);
  }
  throw LuaError(message, nullptr, 2);
}

void LuaStack::ThrowNoRegistry() { throw LuaError(kNoRegistry, nullptr, 2); }

void LuaStack::ThrowDowncast(lua_State* L, int pos, const TypeInfo& type, const core::Object& object) {
  LuaApi::TypeError(L, pos, type.FullName().c_str(), object.GetType().FullName().c_str());
}

ObjectRegistry& LuaStack::Registry(lua_State* L) {
  if (LuaContext* context = LuaContext::Find(L); context && context->Objects()) return *context->Objects();
  ThrowNoRegistry();
}

// ---- Strings and buffers -----------------------------------------------------------------

std::optional<std::string> LuaStack::ToString(lua_State* L, int pos) {
  // lua_isstring accepts numbers too, and lua_tolstring then turns the stack slot itself into a
  // string: 12 becomes "12" in place. A caller walking a table with lua_next must not pass the
  // key. The explicit length keeps embedded zero bytes.
  if (::lua_isstring(L, pos)) {
    std::size_t length = 0;
    const char* text = ::lua_tolstring(L, pos, &length);
    return std::string(text, length);
  }
  if (::lua_isuserdata(L, pos)) {
    const std::shared_ptr<core::Object> object = ToObject(L, pos);
    // Null both for userdata that is no registered object and for one whose index yields no
    // object; either reads as no text.
    if (!object) return std::nullopt;
    if (const std::string* text = StringOf(*object)) return *text;
    ThrowInvalidCast(*object, TypeOf<std::string>());
  }
  return std::nullopt;
}

// Copies the text, so the result may outlive the stack slot that CheckStringView's view depends
// on.
std::optional<std::string> LuaStack::CheckString(lua_State* L, int pos) {
  const std::optional<std::string_view> text = CheckStringView(L, pos);
  if (!text) return std::nullopt;
  return std::string(*text);
}

// The view points into memory owned by the Lua string or by the boxed std::string. It holds only
// as long as that value stays reachable, so keep the slot in place while using it.
std::optional<std::string_view> LuaStack::CheckStringView(lua_State* L, int pos) {
  if (::lua_isstring(L, pos)) {
    std::size_t length = 0;
    const char* text = ::lua_tolstring(L, pos, &length);
    return std::string_view(text, length);
  }
  if (::lua_isuserdata(L, pos)) {
    const core::Object* object = CheckObjectPtr(L, pos, TypeOf<std::string>());
    if (!object) return std::nullopt;
    if (const std::string* text = StringOf(*object)) return std::string_view(*text);
    ThrowInvalidCast(*object, TypeOf<std::string>());
  }
  if (::lua_type(L, pos) == LUA_TNIL) return std::nullopt;
  // The function has no return after this: the readers here rely on TypeError not coming back.
  LuaApi::TypeError(L, pos, kStringText);
}

std::shared_ptr<core::Array<char16_t>> LuaStack::CheckCharBuffer(lua_State* L, int pos) {
  if (::lua_isstring(L, pos)) {
    std::size_t length = 0;
    const char* text = ::lua_tolstring(L, pos, &length);
    // A fresh array, decoded from UTF-8: changes made to it don't reach the script, whereas a
    // char[] object below is handed over itself.
    return std::make_shared<core::Array<char16_t>>(DecodeUtf8(reinterpret_cast<const unsigned char*>(text), length));
  }
  if (::lua_isuserdata(L, pos)) {
    const TypeInfo& type = CharArrayType();
    core::Object* object = CheckObjectPtr(L, pos, type);
    if (!object) return nullptr;
    if (auto* chars = dynamic_cast<core::Array<char16_t>*>(object)) {
      // Aliasing constructor: shares the ownership of the whole object while pointing at its array
      // part, so no second control block arises.
      return std::shared_ptr<core::Array<char16_t>>(object->shared_from_this(), chars);
    }
    ThrowInvalidCast(*object, type);
  }
  if (::lua_type(L, pos) == LUA_TNIL) return nullptr;
  LuaApi::TypeError(L, pos, kCharBufferText);
}

std::shared_ptr<core::ByteArray> LuaStack::CheckByteBuffer(lua_State* L, int pos) {
  if (::lua_isstring(L, pos)) {
    std::int32_t length = 0;
    const char* bytes = ::bridge_to_lstring(L, pos, &length);
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
    return std::make_shared<core::ByteArray>(std::vector<std::uint8_t>(begin, begin + length));
  }
  if (::lua_isuserdata(L, pos)) {
    const TypeInfo& type = ByteArrayType();
    core::Object* object = CheckObjectPtr(L, pos, type);
    if (!object) return nullptr;
    if (auto* bytes = dynamic_cast<core::ByteArray*>(object)) {
      return std::shared_ptr<core::ByteArray>(object->shared_from_this(), bytes);
    }
    ThrowInvalidCast(*object, type);
  }
  if (::lua_type(L, pos) == LUA_TNIL) return nullptr;
  LuaApi::TypeError(L, pos, kByteBufferText);
}

// ---- Objects ----------------------------------------------------------------------------

namespace {

// The registry of the state, or null.
ObjectRegistry* FindRegistry(lua_State* L) {
  LuaContext* context = LuaContext::Find(L);
  return context ? context->Objects() : nullptr;
}

// After the full test accepted the userdata at pos: its metatable (at
// `metatable`) is remembered when it is a class metatable held by its
// registry reference, which keeps it alive as long as the state.
void LearnClassMetatable(lua_State* L, int pos, ObjectRegistry& registry, const void* metatable) {
  const int ref = ::bridge_get_metatable_ref(L, pos);
  if (ref <= 0) return;
  ::lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  // The slot at ref must hold this very table. The cache compares addresses, and a metatable that
  // could be collected might leave its address to another table, which would then pass as a class
  // metatable.
  const bool referenced = ::lua_topointer(L, -1) == metatable;
  ::lua_settop(L, -2);
  if (referenced) registry.RememberClassMetatable(metatable);
}

// LuaApi::RawNetObj with a shortcut: a full userdata whose metatable is a
// class metatable seen before needs no tag lookup. A peer proxy table is
// replaced by its userdata, as RawNetObj does.
[[gnu::always_inline]] inline std::int32_t ObjectIndexAt(lua_State* L, int pos, ObjectRegistry* registry) {
  void* data = ::lua_touserdata(L, pos);
  // lua_getmetatable stands last because it pushes when it succeeds; each way into this early
  // return leaves the stack as it was.
  if (!registry || !data || !::lua_getmetatable(L, pos)) return LuaApi::RawNetObj(L, pos);
  // Read and popped before pos is used again, so a negative pos still names the same slot.
  const void* metatable = ::lua_topointer(L, -1);
  ::lua_settop(L, -2);
  // The block must be exactly one 32-bit index before it is read as one; a light userdata has
  // length 0 and fails here.
  if (registry->IsKnownClassMetatable(metatable) && ::lua_objlen(L, pos) == sizeof(std::int32_t)) {
    std::int32_t index;
    std::memcpy(&index, data, sizeof index);
    return index;
  }
  // The slow path, whose -1 means no registered object. A success can teach the cache, so the next
  // object of that class may take the shortcut.
  const std::int32_t index = LuaApi::RawNetObj(L, pos);
  if (index != -1) LearnClassMetatable(L, pos, *registry, metatable);
  return index;
}

}  // namespace

std::shared_ptr<core::Object> LuaStack::ToObject(lua_State* L, int pos) {
  ObjectRegistry* registry = FindRegistry(L);
  const std::int32_t index = ObjectIndexAt(L, pos, registry);
  if (index == -1) return nullptr;
  // Tested after the index, so that on a state without a registry plain values still give null and
  // only a real object raises.
  if (!registry) ThrowNoRegistry();
  return SharedOf(registry->PeekObject(index));
}

// The common first step of the Check readers: it finds the object but leaves its type to the
// caller. Null comes back for nil with a reference type, or when the registry has nothing at the
// index.
core::Object* LuaStack::CheckedObjectAt(lua_State* L, int pos, const TypeInfo& type) {
  ObjectRegistry* registry = FindRegistry(L);
  const std::int32_t index = ObjectIndexAt(L, pos, registry);
  if (index == -1) {
    // Nil is refused for a value type, which has no null: nil for Vector3 raises, nil for a class
    // gives null.
    if (::lua_type(L, pos) == LUA_TNIL && !LuaTypeCheck::IsValueType(type)) return nullptr;
    LuaApi::TypeError(L, pos, type.FullName().c_str());
  }
  if (!registry) ThrowNoRegistry();
  return registry->PeekObject(index);
}

// exact is written once an object was found; for a null result it keeps the caller's value. Pass
// null when the distinction doesn't matter.
core::Object* LuaStack::CheckObjectPtr(lua_State* L, int pos, const TypeInfo& type, bool* exact) {
  core::Object* object = CheckedObjectAt(L, pos, type);
  if (!object) return nullptr;
  const TypeInfo& actual = object->GetType();
  if (exact) *exact = &actual == &type;
  if (&actual == &type || type.IsAssignableFrom(actual)) return object;
  LuaApi::TypeError(L, pos, type.FullName().c_str(), actual.FullName().c_str());
}

// The reader for trying a type without raising a type error: a mismatch, nil and a missing
// registry all give null. exact must point to a bool, and it is written only after a live object
// was found.
core::Object* LuaStack::TryObjectPtr(lua_State* L, int pos, const TypeInfo& type, bool engineObject, bool* exact) {
  ObjectRegistry* registry = FindRegistry(L);
  if (!registry) return nullptr;
  const std::int32_t index = ObjectIndexAt(L, pos, registry);
  if (index == -1) return nullptr;
  core::Object* object = registry->PeekObject(index);
  // An engine object that has been destroyed counts as no match here, where CheckUnityObjectCore
  // raises.
  if (!object || (engineObject && object->IsNullEquivalent())) return nullptr;
  const TypeInfo& actual = object->GetType();
  *exact = &actual == &type;
  if (*exact) return object;
  if (engineObject ? actual.IsSubclassOf(type) : type.IsAssignableFrom(actual)) return object;
  return nullptr;
}

std::shared_ptr<core::Object> LuaStack::CheckObject(lua_State* L, int pos, const TypeInfo& type) {
  return SharedOf(CheckObjectPtr(L, pos, type));
}

// Tells three cases apart: nil gives null, an object that is present but destroyed raises its own
// message, and a live one goes on to the type test. The destroyed test comes first, so a destroyed
// object of a wrong type is reported as destroyed.
core::Object* LuaStack::CheckUnityObjectCore(lua_State* L, int pos, const TypeInfo& type, bool* exact) {
  core::Object* object = CheckedObjectAt(L, pos, type);
  if (!object) return nullptr;
  if (object->IsNullEquivalent()) {
    // A plain array, so that nothing needs freeing if ArgError leaves by a Lua error; snprintf
    // cuts names that don't fit.
    char message[512];
    std::snprintf(message, sizeof message, kDestroyedFormat, type.FullName().c_str());
    LuaApi::ArgError(L, pos, message);
  }
  const TypeInfo& actual = object->GetType();
  if (exact) *exact = &actual == &type;
  if (&actual == &type || actual.IsSubclassOf(type)) return object;
  LuaApi::TypeError(L, pos, type.FullName().c_str(), actual.FullName().c_str());
}

engine::EngineObject* LuaStack::CheckUnityObjectPtr(lua_State* L, int pos, const TypeInfo& type) {
  core::Object* object = CheckUnityObjectCore(L, pos, type);
  if (!object) return nullptr;
  // The managed type test doesn't prove the C++ class: for an object outside EngineObject the cast
  // fails and a type error follows.
  if (auto* engineObject = dynamic_cast<engine::EngineObject*>(object)) return engineObject;
  LuaApi::TypeError(L, pos, type.FullName().c_str(), object->GetType().FullName().c_str());
}

std::shared_ptr<engine::EngineObject> LuaStack::CheckUnityObject(lua_State* L, int pos, const TypeInfo& type) {
  engine::EngineObject* object = CheckUnityObjectPtr(L, pos, type);
  if (!object) return nullptr;
  return std::shared_ptr<engine::EngineObject>(object->shared_from_this(), object);
}

std::shared_ptr<engine::TrackedReference> LuaStack::CheckTrackedReference(lua_State* L, int pos,
                                                                          const TypeInfo& type) {
  // The destroyed test of CheckUnityObjectCore applies to tracked references as well, through
  // IsNullEquivalent; the cast then narrows to the class returned.
  core::Object* object = CheckUnityObjectCore(L, pos, type);
  if (!object) return nullptr;
  auto* tracked = dynamic_cast<engine::TrackedReference*>(object);
  if (!tracked) LuaApi::TypeError(L, pos, type.FullName().c_str(), object->GetType().FullName().c_str());
  return std::shared_ptr<engine::TrackedReference>(tracked->shared_from_this(), tracked);
}

// ---- Lua functions, tables and threads -------------------------------------------------------

namespace {

// The runtime that makes the state's handles; null for a state without
// one, whose values get no handle.
LuaRuntimeServices* RuntimeOf(lua_State* L) {
  LuaContext* context = LuaContext::Find(L);
  return context ? context->Runtime() : nullptr;
}

// A copy of the value, turned into its one registry reference.
std::int32_t UniqueRef(lua_State* L, int pos) {
  ::lua_pushvalue(L, pos);
  return ::bridge_ref_value_unique(L);
}

// The handle of the value at `pos` as an object; null for nil and without
// a runtime.
std::shared_ptr<core::Object> HandleObjectAt(lua_State* L, int pos) {
  LuaRuntimeServices* runtime = RuntimeOf(L);
  const int type = ::lua_type(L, pos);
  // Tested before UniqueRef, so that nil and a state without a runtime leave no registry reference
  // behind.
  if (!runtime || type == LUA_TNIL) return nullptr;
  return runtime->HandleObject(type, UniqueRef(L, pos));
}

}  // namespace

// Doesn't test that the value is a function; CheckLuaFunction does so first, and other callers
// must know it.
std::shared_ptr<LuaFunctionRef> LuaStack::ToLuaFunction(lua_State* L, int pos) {
  LuaRuntimeServices* runtime = RuntimeOf(L);
  if (!runtime || ::lua_type(L, pos) == LUA_TNIL) return nullptr;
  return runtime->FunctionHandle(UniqueRef(L, pos));
}

std::shared_ptr<LuaTableRef> LuaStack::ToLuaTable(lua_State* L, int pos) {
  LuaRuntimeServices* runtime = RuntimeOf(L);
  if (!runtime || ::lua_type(L, pos) == LUA_TNIL) return nullptr;
  return runtime->TableHandle(UniqueRef(L, pos));
}

std::shared_ptr<LuaThreadRef> LuaStack::ToLuaThread(lua_State* L, int pos) {
  LuaRuntimeServices* runtime = RuntimeOf(L);
  if (!runtime || ::lua_type(L, pos) == LUA_TNIL) return nullptr;
  return runtime->ThreadHandle(UniqueRef(L, pos));
}

std::shared_ptr<LuaFunctionRef> LuaStack::CheckLuaFunction(lua_State* L, int pos) {
  const int type = ::lua_type(L, pos);
  if (type == LUA_TFUNCTION) return ToLuaFunction(L, pos);
  // An absent argument has type none, not nil, so it raises here while an explicit nil gives null.
  if (type != LUA_TNIL) LuaApi::TypeError(L, pos, convert_detail::kFunctionText);
  return nullptr;
}

std::shared_ptr<LuaTableRef> LuaStack::CheckLuaTable(lua_State* L, int pos) {
  const int type = ::lua_type(L, pos);
  if (type == LUA_TTABLE) return ToLuaTable(L, pos);
  if (type != LUA_TNIL) LuaApi::TypeError(L, pos, convert_detail::kTableText);
  return nullptr;
}

std::shared_ptr<LuaThreadRef> LuaStack::CheckLuaThread(lua_State* L, int pos) {
  const int type = ::lua_type(L, pos);
  if (type == LUA_TTHREAD) return ToLuaThread(L, pos);
  if (type != LUA_TNIL) LuaApi::TypeError(L, pos, convert_detail::kThreadText);
  return nullptr;
}

std::shared_ptr<core::Object> LuaStack::CheckLuaFunctionObject(lua_State* L, int pos) {
  const int type = ::lua_type(L, pos);
  if (type != LUA_TFUNCTION && type != LUA_TNIL) LuaApi::TypeError(L, pos, convert_detail::kFunctionText);
  return HandleObjectAt(L, pos);
}

// ---- Ray and Bounds ---------------------------------------------------------------------

namespace {

// Calls the cached reader in `slot` on the value for two vectors; the stack
// as it was.
void Unpack(lua_State* L, int pos, std::int32_t LuaValueTypeFunctions::*slot, engine::Vector3& first,
            engine::Vector3& second) {
  // Fixed before the pushes below, which would shift a negative position.
  const int abs = LuaApi::AbsIndex(L, pos);
  // Restores the top on the way out, also when the LuaError below is thrown.
  LuaTopGuard guard(L);
  const int top = guard.Top();
  LuaStack::PushValueTypeFunction(L, slot);
  ::lua_pushvalue(L, abs);
  // With top 3 the function sits at 4 and the value at 5; the call replaces both with its two
  // results at 4 and 5, which are top + 1 and top + 2.
  if (::lua_pcall(L, 1, 2, 0) != 0) {
    const char* message = ::lua_tostring(L, -1);
    // lua_tostring is null for an error that is neither string nor number. The text is copied into
    // the LuaError before the guard drops it from the stack.
    throw LuaError(message ? message : "(error object is not a string)", nullptr, 2);
  }
  first = LuaStack::ToVector3(L, top + 1);
  second = LuaStack::ToVector3(L, top + 2);
}

}  // namespace

engine::Ray LuaStack::ToRay(lua_State* L, int pos) {
  engine::Vector3 origin, direction;
  Unpack(L, pos, &LuaValueTypeFunctions::unpackRay, origin, direction);
  return engine::Ray(origin, direction);
}

engine::Bounds LuaStack::ToBounds(lua_State* L, int pos) {
  engine::Vector3 center, size;
  Unpack(L, pos, &LuaValueTypeFunctions::unpackBounds, center, size);
  return engine::Bounds(center, size);
}

// ---- Variants -------------------------------------------------------------------------------

Variant LuaStack::ToVarObject(lua_State* L, int pos) {
  switch (::lua_type(L, pos)) {
    case LUA_TBOOLEAN:
      return Variant(::lua_toboolean(L, pos) != 0);
    case LUA_TLIGHTUSERDATA:
      return Variant(core::Box(IntPtr{::lua_touserdata(L, pos)}));
    case LUA_TNUMBER:
      // Numbers come out as double whatever the target: 3 gives 3.0. ToVarObjectAs converts
      // further when the type is known.
      return Variant(static_cast<double>(::lua_tonumber(L, pos)));
    case LUA_TSTRING: {
      std::size_t length = 0;
      const char* text = ::lua_tolstring(L, pos, &length);
      return Variant(std::string(text, length));
    }
    case LUA_TTABLE:
      return ToVarTable(L, pos);
    case LUA_TFUNCTION:
      return Variant(HandleObjectAt(L, pos));
    case LUA_TUSERDATA:
      // A 64-bit integer is userdata too, so it is tested before the value is looked up as an
      // object.
      if (::bridge_is_int64(L, pos)) return Variant(static_cast<std::int64_t>(::bridge_int64_check(L, pos)));
      return ObjectToVariant(ToObject(L, pos));
    case LUA_TTHREAD:
      return Variant(HandleObjectAt(L, pos));
    default:  // none and nil
      return Variant();
  }
}

Variant LuaStack::ToVarObjectAs(lua_State* L, int pos, const TypeInfo& type) {
  if (::lua_type(L, pos) == LUA_TNUMBER) {
    // Numbers alone are converted; a value of another Lua type is returned as found, even if it
    // doesn't fit the type.
    return LuaTypeCheck::ChangeType(Variant(static_cast<double>(::lua_tonumber(L, pos))), type);
  }
  return ToVarObject(L, pos);
}

Variant LuaStack::ToVarTable(lua_State* L, int pos) {
  const int abs = LuaApi::AbsIndex(L, pos);
  // The tag sorts struct tables from plain ones: a tagged Vector3 table is copied into a boxed
  // struct, while an untagged table is kept by handle, so later script changes show through the
  // handle alone.
  switch (static_cast<ValueTypeTag>(LuaApi::GetValueTypeTag(L, abs))) {
    case ValueTypeTag::None:
      return Variant(HandleObjectAt(L, abs));
    case ValueTypeTag::Vector3:
      return Variant(core::Box(ToVector3(L, abs)));
    case ValueTypeTag::Quaternion:
      return Variant(core::Box(ToQuaternion(L, abs)));
    case ValueTypeTag::Vector2:
      return Variant(core::Box(ToVector2(L, abs)));
    case ValueTypeTag::Color:
      return Variant(core::Box(ToColor(L, abs)));
    case ValueTypeTag::Vector4:
      return Variant(core::Box(ToVector4(L, abs)));
    case ValueTypeTag::Ray:
      return Variant(core::Box(ToRay(L, abs)));
    case ValueTypeTag::Bounds:
      return Variant(core::Box(ToBounds(L, abs)));
    case ValueTypeTag::LayerMask:
      return Variant(core::Box(ToLayerMask(L, abs)));
    default:  // Touch, RaycastHit and unknown tags have no reader
      return Variant();
  }
}

Variant LuaStack::CheckVariant(lua_State* L, int pos, const TypeInfo& given) {
  // A pointer, because for a nullable type it moves on to the underlying type and the tests below
  // then see that.
  const TypeInfo* type = &given;
  if (LuaTypeCheck::IsValueType(*type)) {
    if (LuaTypeCheck::IsNullable(*type)) {
      if (::lua_type(L, pos) == LUA_TNIL) return Variant();
      type = &LuaTypeCheck::GetNullableUnderlying(*type);
    }
    // These three come before the primitive case, which reads a double: a double holds every
    // integer only up to 2^53, so 9007199254740993 would arrive as 9007199254740992, and a boolean
    // is no number.
    if (type == &TypeOf<bool>()) return Variant(CheckBoolean(L, pos));
    if (type == &TypeOf<std::int64_t>()) return Variant(CheckInt64(L, pos));
    if (type == &TypeOf<std::uint64_t>()) return Variant(LuaApi::bridge_check_uint64(L, pos));
    if (type->IsPrimitive()) return LuaTypeCheck::ChangeType(Variant(CheckNumber(L, pos)), *type);
    if (type == &TypeOf<engine::Vector3>()) return Variant(core::Box(CheckVector3(L, pos)));
    if (type == &TypeOf<engine::Quaternion>()) return Variant(core::Box(CheckQuaternion(L, pos)));
    if (type == &TypeOf<engine::Vector2>()) return Variant(core::Box(CheckVector2(L, pos)));
    if (type == &TypeOf<engine::Vector4>()) return Variant(core::Box(CheckVector4(L, pos)));
    if (type == &TypeOf<engine::Color>()) return Variant(core::Box(CheckColor(L, pos)));
    if (type == &TypeOf<engine::Ray>()) return Variant(core::Box(CheckRay(L, pos)));
    if (type == &TypeOf<engine::Bounds>()) return Variant(core::Box(CheckBounds(L, pos)));
    if (type == &TypeOf<engine::LayerMask>()) return Variant(core::Box(CheckLayerMask(L, pos)));
    // The remaining structs have no reader of their own and must arrive as registered objects; a
    // boxed primitive or enum value is unwrapped.
    return ObjectToVariant(CheckObject(L, pos, *type));
  }
  if (::lua_type(L, pos) == LUA_TNIL) return Variant();
  if (type->IsEnum()) return ObjectToVariant(CheckObject(L, pos, TypeInfo::EnumRoot()));
  if (type == &TypeOf<std::string>()) {
    std::optional<std::string> text = CheckString(L, pos);
    return text ? Variant(std::move(*text)) : Variant();
  }
  if (type == &LuaByteString::StaticType()) {
    // Whatever the value, its string bytes (none for a non-string).
    std::int32_t length = 0;
    const char* bytes = ::bridge_to_lstring(L, pos, &length);
    return Variant(std::make_shared<LuaByteString>(bytes, length));
  }
  return ObjectToVariant(CheckObject(L, pos, *type));
}

// ---- Generic self ---------------------------------------------------------------------------

namespace {

core::Object* GenericSelf(lua_State* L, int pos, const TypeInfo& definition) {
  const std::int32_t index = LuaApi::RawNetObj(L, pos);
  // The registry is asked for only with a valid index; a self that is no object ends in the null
  // error below rather than in a missing-registry error.
  core::Object* object = index == -1 ? nullptr : LuaStack::Registry(L).PeekObject(index);
  if (!object) {
    throw core::NullReferenceError("the self argument of a " + TypeNameUtil::GetTypeName(definition) +
                                   " method is null");
  }
  // Compares the open generic type, so objects with different type arguments pass; a class that
  // merely derives from an instance of the definition does not.
  if (object->GetType().GenericDefinition() != &definition) {
    LuaApi::ArgError(L, pos, TypeNameUtil::GetTypeName(definition).c_str());
  }
  return object;
}

const TypeInfo* GenericArgument(const core::Object& object, std::size_t i) {
  const auto arguments = object.GetType().GenericArguments();
  // Null when the type has fewer arguments, which callers of the pair and tuple forms must allow
  // for.
  return i < arguments.size() ? arguments[i] : nullptr;
}

}  // namespace

std::shared_ptr<core::Object> LuaStack::CheckGenericObject(lua_State* L, int pos, const TypeInfo& definition) {
  return SharedOf(GenericSelf(L, pos, definition));
}

std::pair<std::shared_ptr<core::Object>, const TypeInfo*> LuaStack::CheckGenericObject1(lua_State* L, int pos,
                                                                                        const TypeInfo& definition) {
  core::Object* object = GenericSelf(L, pos, definition);
  return {SharedOf(object), GenericArgument(*object, 0)};
}

std::tuple<std::shared_ptr<core::Object>, const TypeInfo*, const TypeInfo*> LuaStack::CheckGenericObject2(
    lua_State* L, int pos, const TypeInfo& definition) {
  core::Object* object = GenericSelf(L, pos, definition);
  return {SharedOf(object), GenericArgument(*object, 0), GenericArgument(*object, 1)};
}

// ---- Parameter lists -----------------------------------------------------------------------

std::shared_ptr<core::Array<Variant>> LuaStack::CheckParamsObject(lua_State* L, int start, int count) {
  // No extra arguments give null, not an empty array; the other list readers follow the same rule.
  if (count < 1) return nullptr;
  auto array = std::make_shared<core::Array<Variant>>(core::Object::StaticType(), static_cast<std::size_t>(count));
  // start 3 and count 2 read stack positions 3 and 4 into items 0 and 1. start must be a positive
  // position, since counting up from a negative one could reach 0.
  for (int i = 0; i < count; ++i) array->Items()[i] = ToVarObject(L, start + i);
  return array;
}

std::shared_ptr<core::Array<std::string>> LuaStack::ToParamsString(lua_State* L, int start, int count) {
  if (count < 1) return nullptr;
  auto array = std::make_shared<core::Array<std::string>>(static_cast<std::size_t>(count));
  // An element can't be null, so nil and values without text become empty strings.
  for (int i = 0; i < count; ++i) array->Items()[i] = ToString(L, start + i).value_or(std::string());
  return array;
}

std::shared_ptr<core::Array<std::string>> LuaStack::CheckParamsString(lua_State* L, int start, int count) {
  if (count < 1) return nullptr;
  auto array = std::make_shared<core::Array<std::string>>(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) array->Items()[i] = CheckString(L, start + i).value_or(std::string());
  return array;
}

std::shared_ptr<core::Array<bool>> LuaStack::CheckParamsBool(lua_State* L, int start, int count) {
  if (count < 1) return nullptr;
  auto array = std::make_shared<core::Array<bool>>(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) array->Items()[i] = CheckBoolean(L, start + i);
  return array;
}

std::shared_ptr<core::Array<char16_t>> LuaStack::ToParamsChar(lua_State* L, int start, int count) {
  if (count < 1) return nullptr;
  auto array = std::make_shared<core::Array<char16_t>>(static_cast<std::size_t>(count));
  // Keeps the low 16 bits: 65 gives 'A', and so does 65601.
  for (int i = 0; i < count; ++i) array->Items()[i] = static_cast<char16_t>(::bridge_to_integer(L, start + i));
  return array;
}

std::shared_ptr<core::Array<char16_t>> LuaStack::CheckParamsChar(lua_State* L, int start, int count) {
  if (count < 1) return nullptr;
  auto array = std::make_shared<core::Array<char16_t>>(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) array->Items()[i] = static_cast<char16_t>(LuaApi::luaL_checkinteger(L, start + i));
  return array;
}

// ---- Type tests ---------------------------------------------------------------------------

bool LuaStack::CheckType(lua_State* L, const TypeInfo& given, int pos) {
  // Every value fits object, even an absent argument or a thread, for which the switch below would
  // throw.
  if (&given == &core::Object::StaticType()) return true;
  const TypeInfo& type = LuaTypeCheck::GetNullableUnderlying(given);
  switch (::lua_type(L, pos)) {
    case LUA_TNIL:
      // Asked of the declared type: nil fits a nullable value type.
      return LuaTypeCheck::IsNilType(&given);
    case LUA_TBOOLEAN:
      return &type == &TypeOf<bool>();
    case LUA_TLIGHTUSERDATA:
      return &type == &TypeOf<IntPtr>() || &type == &TypeOf<UIntPtr>();
    case LUA_TNUMBER:
      return LuaTypeCheck::IsNumberType(type);
    case LUA_TSTRING:
      // The same three targets that CheckString, CheckByteBuffer and CheckCharBuffer can fill from
      // a Lua string.
      return &type == &TypeOf<std::string>() || &type == &ByteArrayType() || &type == &CharArrayType();
    case LUA_TTABLE:
      return LuaTypeCheck::CheckTableType(L, type, pos);
    case LUA_TFUNCTION: {
      LuaRuntimeServices* runtime = RuntimeOf(L);
      // The handle type belongs to the runtime, so without one a function matches no type but
      // object.
      return runtime && &type == &runtime->FunctionHandleType();
    }
    case LUA_TUSERDATA:
      return LuaTypeCheck::CheckUserDataType(L, type, pos);
    default:  // none and thread
      // Thrown rather than answered with false: a test that reaches an absent argument ends here,
      // so callers should settle the argument count first.
      throw LuaError(std::string(kUnhandledLuaType) + LuaApi::TypeName(L, pos), nullptr, 1);
  }
}

bool LuaStack::CheckTypesArray(lua_State* L, int start, std::span<const TypeInfo* const> types) {
  for (std::size_t i = 0; i < types.size(); ++i) {
    // A null entry is a type that can't match. Testing stops at the first misfit, so later
    // positions aren't looked at; an empty list matches.
    if (!types[i] || !CheckType(L, *types[i], start + static_cast<int>(i))) return false;
  }
  return true;
}

bool LuaStack::CheckParamsType(lua_State* L, const TypeInfo& type, int start, int count) {
  if (&type == &core::Object::StaticType() || count <= 0) return true;
  for (int i = 0; i < count; ++i) {
    if (!CheckType(L, type, start + i)) return false;
  }
  return true;
}

// ---- Others ----------------------------------------------------------------------------------

double LuaStack::NumberToDouble(const Variant& given) {
  if (given.IsNull()) throw core::NullReferenceError("NumberToDouble of a null value");
  // A boxed number is unwrapped first, so a boxed int32 7 and a plain 7 both give 7.0.
  const Variant value = given.Kind() == core::VariantKind::Object ? ObjectToVariant(given.AsObject()) : given;
  switch (value.Kind()) {
    case core::VariantKind::SByte:
    case core::VariantKind::Byte:
    case core::VariantKind::Int16:
    case core::VariantKind::UInt16:
    case core::VariantKind::Int32:
    case core::VariantKind::UInt32:
    case core::VariantKind::Int64:
    case core::VariantKind::UInt64:
    case core::VariantKind::Single:
    case core::VariantKind::Double:
      return value.ToDouble();
    case core::VariantKind::Char:
      // A char counts as its UTF-16 code: 'A' gives 65.0.
      return static_cast<double>(value.Get<char16_t>());
    default:
      // Booleans, strings and other objects count as 0 instead of raising; null was refused above.
      return 0.0;
  }
}

// Puts a new object under the index the userdata already carries, so the script's userdata stays
// the same and stands for the new value from then on. When the slot holds no object, the call does
// nothing and value is dropped.
void LuaStack::SetBack(lua_State* L, int pos, std::shared_ptr<core::Object> value) {
  const std::int32_t index = LuaApi::RawNetObj(L, pos);
  if (index != -1) Registry(L).Replace(index, std::move(value));
}

// Works on the self argument at position 1 and returns no results; a value that is no registered
// object is left alone.
int LuaStack::DestroySelf(lua_State* L) {
  const std::int32_t index = LuaApi::RawNetObj(L, 1);
  if (index != -1) Registry(L).Destroy(index);
  return 0;
}

}  // namespace moon::lua
