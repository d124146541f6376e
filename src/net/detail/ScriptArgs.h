// ScriptArgs: the argument forms of the net layer's bound members that no
// general conversion has: a number truncated toward zero and wrapped to
// int32 (the low 8, 16 or 32 bits are what is written), bytes given as a Lua
// string or a byte-array object, and a callback given as a Lua function or
// a callback object.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "bindings/BytesArg.h"
#include "core/Array.h"
#include "core/Delegate.h"
#include "core/Exception.h"
#include "core/VariantCast.h"
#include "lua/interop/LuaConvert.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaDelegateBase.h"
#include "net/NetworkManagerCallbacks.h"

namespace moon::net {

// A script number truncated toward zero and wrapped to int32; NaN and the
// infinities are an ArgumentError.
inline std::int32_t TruncateToInt32(double value) {
  if (!std::isfinite(value)) throw core::ArgumentError("a finite number is needed");
  const double wrapped = std::fmod(std::trunc(value), 4294967296.0);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(wrapped)));
}

using BytesArg = bindings::BytesArg;

// Kind is the delegate class a Lua function is wrapped as.
template <class Kind>
struct CallbackArg {
  std::shared_ptr<Kind> callback;
};

// Their reflection types: what a reflected call passes for them.
template <class Kind>
const core::TypeInfo& MoonTypeOf(const CallbackArg<Kind>*) {
  return core::TypeOf<Kind>();
}

}  // namespace moon::net

namespace moon::core {

template <>
inline net::CallbackArg<Delegate> FromVariant<net::CallbackArg<Delegate>>(const Variant& value) {
  return {FromVariant<std::shared_ptr<Delegate>>(value)};
}
template <>
inline net::CallbackArg<net::NetworkManagerCallbacks> FromVariant<net::CallbackArg<net::NetworkManagerCallbacks>>(
    const Variant& value) {
  return {FromVariant<std::shared_ptr<net::NetworkManagerCallbacks>>(value)};
}

}  // namespace moon::core

namespace moon::lua {

template <class Kind>
struct LuaConvert<net::CallbackArg<Kind>> {
  static net::CallbackArg<Kind> Check(lua_State* L, int pos) {
    const int type = ::lua_type(L, pos);
    if (type == LUA_TNIL) return {};
    if (type == LUA_TFUNCTION) {
      auto adapter = std::make_shared<LuaDelegateBase>(LuaStack::CheckLuaFunction(L, pos));
      LuaDelegateBase* body = adapter.get();
      return {std::make_shared<Kind>([body](std::span<core::Variant> args) { return body->Invoke(args); }, adapter)};
    }
    std::shared_ptr<core::Delegate> given = LuaConvert<std::shared_ptr<core::Delegate>>::Check(L, pos);
    auto typed = std::dynamic_pointer_cast<Kind>(given);
    if (given && !typed) LuaApi::TypeError(L, pos, core::TypeOf<Kind>().Name().c_str(), given->GetType().Name().c_str());
    return {typed};
  }
  static bool Is(lua_State* L, int pos) {
    const int type = ::lua_type(L, pos);
    return type == LUA_TNIL || type == LUA_TFUNCTION || type == LUA_TUSERDATA;
  }
};

}  // namespace moon::lua
