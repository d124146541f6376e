// BytesArg: the parameter form of bound functions that take bytes, given as
// a Lua string (copied) or a byte-array object; nil is none.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/VariantCast.h"
#include "lua/interop/LuaConvert.h"
#include "lua/interop/LuaStack.h"

namespace moon::bindings {

struct BytesArg {
  std::shared_ptr<core::ByteArray> bytes;
};

// What a reflected call passes for it.
inline const core::TypeInfo& MoonTypeOf(const BytesArg*) { return core::TypeOf<core::ByteArray>(); }

}  // namespace moon::bindings

namespace moon::core {

template <>
inline bindings::BytesArg FromVariant<bindings::BytesArg>(const Variant& value) {
  if (value.IsNull()) return {};
  if (const auto* text = value.TryGet<std::string>())
    return {std::make_shared<ByteArray>(std::vector<std::uint8_t>(text->begin(), text->end()))};
  return {FromVariant<std::shared_ptr<ByteArray>>(value)};
}

}  // namespace moon::core

namespace moon::lua {

template <>
struct LuaConvert<bindings::BytesArg> {
  static bindings::BytesArg Check(lua_State* L, int pos) { return {LuaStack::CheckByteBuffer(L, pos)}; }
  static bool Is(lua_State* L, int pos) {
    const int type = ::lua_type(L, pos);
    return type == LUA_TSTRING || type == LUA_TNIL || type == LUA_TUSERDATA;
  }
};

}  // namespace moon::lua
