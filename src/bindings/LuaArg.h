// LuaArg<T>: how one C++ parameter or result type crosses the bridge in the
// generated binding functions: Check reads an argument (raising the
// argument error), Is tests it for overload selection, Push writes a
// result. Unsupported types fail at compile time.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "engine/EngineObject.h"
#include "engine/math/Color.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"
#include "lua/interop/EngineValueTypes.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaStack.h"

namespace moon::bindings {

// Whether a Lua number converts to the integer type T: a cast from outside
// its range (NaN included) would be undefined. The cast truncates, and the
// bounds are powers of two, exact in a double.
template <class T>
bool FitsInteger(lua_Number value) {
  const lua_Number t = std::trunc(value);
  constexpr lua_Number limit = std::is_signed_v<T> ? -static_cast<lua_Number>(std::numeric_limits<T>::min())
                                                   : 2 * static_cast<lua_Number>(std::numeric_limits<T>::max() / 2 + 1);
  return t < limit && t >= (std::is_signed_v<T> ? -limit : 0);
}

template <class T>
lua_Number CheckIntegerNumber(lua_State* L, int pos) {
  const lua_Number value = lua::LuaStack::CheckNumber(L, pos);
  if (!FitsInteger<T>(value)) lua::LuaApi::ArgError(L, pos, "number has no integer representation");
  return value;
}

template <class T, class = void>
struct LuaArg {
  static_assert(sizeof(T) == 0, "this parameter or result type has no Lua conversion");
};

template <class T>
struct LuaArg<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool> &&
                                  !(std::is_integral_v<T> && sizeof(T) == 8)>> {
  using Stored = T;
  static T Check(lua_State* L, int pos) {
    if constexpr (std::is_integral_v<T>) return static_cast<T>(CheckIntegerNumber<T>(L, pos));
    else return static_cast<T>(lua::LuaStack::CheckNumber(L, pos));
  }
  static bool Is(lua_State* L, int pos) {
    if (::lua_type(L, pos) != LUA_TNUMBER) return false;
    if constexpr (std::is_integral_v<T>) return FitsInteger<T>(::lua_tonumber(L, pos));
    else return true;
  }
  static void Push(lua_State* L, T value) { ::lua_pushnumber(L, static_cast<lua_Number>(value)); }
};

template <class T>
struct LuaArg<T, std::enable_if_t<std::is_integral_v<T> && sizeof(T) == 8>> {
  using Stored = T;
  static T Check(lua_State* L, int pos) { return static_cast<T>(lua::LuaStack::CheckInt64(L, pos)); }
  static bool Is(lua_State* L, int pos) { return lua::LuaStack::CheckType<std::int64_t>(L, pos); }
  static void Push(lua_State* L, T value) {
    if constexpr (std::is_signed_v<T>) ::bridge_int64_push(L, value);
    else ::bridge_uint64_push(L, value);
  }
};

template <>
struct LuaArg<bool> {
  using Stored = bool;
  static bool Check(lua_State* L, int pos) { return lua::LuaStack::CheckBoolean(L, pos); }
  static bool Is(lua_State* L, int pos) { return ::lua_type(L, pos) == LUA_TBOOLEAN; }
  static void Push(lua_State* L, bool value) { ::lua_pushboolean(L, value); }
};

template <class T>
struct LuaArg<T, std::enable_if_t<std::is_enum_v<T>>> {
  using Stored = T;
  using Underlying = std::underlying_type_t<T>;
  static T Check(lua_State* L, int pos) { return static_cast<T>(static_cast<Underlying>(CheckIntegerNumber<Underlying>(L, pos))); }
  static bool Is(lua_State* L, int pos) {
    return ::lua_type(L, pos) == LUA_TNUMBER && FitsInteger<Underlying>(::lua_tonumber(L, pos));
  }
  static void Push(lua_State* L, T value) { ::lua_pushnumber(L, static_cast<lua_Number>(value)); }
};

// A string parameter: nil reads as the empty string (C++ strings have no null).
template <class T>
struct LuaArg<T, std::enable_if_t<std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>>> {
  using Stored = T;
  static T Check(lua_State* L, int pos) {
    const auto view = lua::LuaStack::CheckStringView(L, pos);
    return view ? T(*view) : T();
  }
  static bool Is(lua_State* L, int pos) {
    const int type = ::lua_type(L, pos);
    return type == LUA_TSTRING || type == LUA_TNIL;
  }
  static void Push(lua_State* L, std::string_view value) { ::lua_pushlstring(L, value.data(), value.size()); }
};

#define MOON_VALUE_ARG(Type)                                                                        \
  template <>                                                                                       \
  struct LuaArg<engine::Type> {                                                                     \
    using Stored = engine::Type;                                                                    \
    static engine::Type Check(lua_State* L, int pos) { return lua::LuaStack::Check##Type(L, pos); } \
    static bool Is(lua_State* L, int pos) { return lua::LuaStack::CheckType<engine::Type>(L, pos); } \
    static void Push(lua_State* L, const engine::Type& value) { lua::LuaStack::Push##Type(L, value); } \
  };
MOON_VALUE_ARG(Vector2)
MOON_VALUE_ARG(Vector3)
MOON_VALUE_ARG(Vector4)
MOON_VALUE_ARG(Quaternion)
MOON_VALUE_ARG(Color)
#undef MOON_VALUE_ARG

// Objects: nil is null; engine objects that were destroyed are refused as
// arguments and pushed as nil.
template <class T>
struct LuaArg<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<core::Object, T>>> {
  using Stored = std::shared_ptr<T>;
  static std::shared_ptr<T> Check(lua_State* L, int pos) {
    if constexpr (std::is_base_of_v<engine::EngineObject, T>) return lua::LuaStack::CheckUnityObject<T>(L, pos);
    else return lua::LuaStack::CheckObject<T>(L, pos);
  }
  static bool Is(lua_State* L, int pos) { return lua::LuaStack::CheckType<T>(L, pos); }
  static void Push(lua_State* L, const std::shared_ptr<T>& value) {
    if constexpr (std::is_base_of_v<engine::EngineObject, T>) lua::LuaStack::PushUnityObject(L, value);
    else lua::LuaStack::PushAliveObject(L, value);
  }
};

// An object passed by reference must be there.
template <class T>
struct RequiredObjectArg {
  using Stored = std::shared_ptr<T>;
  static std::shared_ptr<T> Check(lua_State* L, int pos) {
    auto object = LuaArg<std::shared_ptr<T>>::Check(L, pos);
    if (!object) throw core::ArgumentError("argument #" + std::to_string(pos) + ": " + core::TypeOf<T>().Name() + " expected, got nil");
    return object;
  }
  static bool Is(lua_State* L, int pos) { return ::lua_type(L, pos) != LUA_TNIL && LuaArg<std::shared_ptr<T>>::Is(L, pos); }
};

// The decayed argument type a parameter is read as, and how the stored value
// is passed on (an object by reference is dereferenced).
template <class P>
struct ParamOf {
  using Decayed = std::remove_cvref_t<P>;
  static constexpr bool kByObjectRef =
      std::is_reference_v<P> && std::is_class_v<Decayed> && std::is_base_of_v<core::Object, Decayed>;
  using Arg = std::conditional_t<kByObjectRef, RequiredObjectArg<Decayed>, LuaArg<Decayed>>;
  using Stored = typename Arg::Stored;
  static decltype(auto) Pass(Stored& stored) {
    if constexpr (kByObjectRef) return static_cast<P>(*stored);
    else return static_cast<P>(stored);
  }
};

}  // namespace moon::bindings
