/*
 * Builds the argument errors for the Lua conversions and reads delegate arguments. Errors about a
 * list or its elements are formatted in fixed stack buffers, where snprintf cuts off longer text,
 * and go to LuaApi::ArgError with the list's own stack position.
 */
#include "lua/interop/LuaConvert.h"

#include <cstdio>

#include "lua/interop/TypeNameUtil.h"

namespace moon::lua {

namespace {

constexpr const char* kNotRepresentable = "number has no integer representation";
constexpr const char* kDelegateText = "delegate";

}  // namespace

namespace convert_detail {

void ThrowTypeError(lua_State* L, int pos, const char* expected) { LuaApi::TypeError(L, pos, expected); }

void ThrowNotRepresentable(lua_State* L, int pos) { LuaApi::ArgError(L, pos, kNotRepresentable); }

void ThrowValueTagError(lua_State* L, int pos, ValueTypeTag expected, std::int32_t actual) {
  // Sixteen bytes hold the longest int32 text, "-2147483648": 11 characters and the terminator.
  char number[16];
  const char* name = ValueTypeTagName(actual);
  // A tag without a name is reported by its number.
  if (!name) {
    std::snprintf(number, sizeof number, "%d", actual);
    name = number;
  }
  LuaApi::TypeError(L, pos, ValueTypeTagName(static_cast<std::int32_t>(expected)), name);
}

void ThrowElementError(lua_State* L, int pos, std::size_t index, const char* expected) {
  const char* actual = ValueTypeTagName(::bridge_get_value_type(L, -1));
  // Tag 0 or a tag without a name says too little about the element, so the message falls back to
  // its Lua type, such as "nil" for a hole.
  if (!actual || ::bridge_get_value_type(L, -1) == 0) actual = ::lua_typename(L, ::lua_type(L, -1));
  char message[160];
  std::snprintf(message, sizeof message, "%s expected at index %zu, got %s", expected, index, actual);
  LuaApi::ArgError(L, pos, message);
}

void ThrowElementNotRepresentable(lua_State* L, int pos, std::size_t index) {
  char message[160];
  std::snprintf(message, sizeof message, "%s at index %zu", kNotRepresentable, index);
  LuaApi::ArgError(L, pos, message);
}

void ThrowListTooLong(lua_State* L, int pos) {
  char message[96];
  std::snprintf(message, sizeof message, "array longer than %zu elements", kMaxListLength);
  LuaApi::ArgError(L, pos, message);
}

}  // namespace convert_detail

std::shared_ptr<core::Delegate> LuaConvert<std::shared_ptr<core::Delegate>>::Check(lua_State* L, int pos) {
  // With -1 two cases remain: nil reads as null, and every other Lua value is refused.
  if (LuaApi::RawNetObj(L, pos) == -1) {
    if (::lua_type(L, pos) == LUA_TNIL) return nullptr;
    LuaApi::TypeError(L, pos, kDelegateText);
  }
  std::shared_ptr<core::Object> object = LuaStack::ToObject(L, pos);
  if (!object) return nullptr;
  // The object's run-time type decides, so an object of another class is refused under its own
  // type name.
  if (auto function = std::dynamic_pointer_cast<core::Delegate>(object)) return function;
  LuaApi::TypeError(L, pos, kDelegateText, TypeNameUtil::GetTypeName(object->GetType()).c_str());
}

}  // namespace moon::lua
