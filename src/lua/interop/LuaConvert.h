// LuaConvert<T>: how one C++ type crosses a Lua stack, the one conversion
// that every push and check of the type goes through: LuaStack's named
// functions, LuaVm's and LuaFunctionRef's pushes and checks, and the
// generated bound members. Check reads an argument and raises the argument
// error (the auxiliary library's "bad argument #2 to 'f' (number expected,
// got nil)"); To reads without a type test, where the type has one; Is
// tests the Lua value for overload selection; Fits, where it exists, tells
// whether Check would pass once Is did; Push places exactly one value. A
// type without a conversion fails at compile time.
//
// The small conversions are written here; the ones that need the object
// registry or a Lua call are LuaStack's, and the trait forwards to them.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <lua.hpp>

#include "core/Delegate.h"
#include "core/TypeInfo.h"
#include "core/Variant.h"
#include "engine/EngineObject.h"
#include "engine/math/Rect.h"
#include "lua/interop/EngineValueTypes.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaStack.h"
#include "lua/interop/ValueTypeTag.h"
#include "lua/native/Bridge.h"

namespace moon::lua {

template <class T, class = void>
struct LuaConvert {
  static_assert(sizeof(T) == 0, "this C++ type has no Lua conversion");
};

namespace convert_detail {

inline constexpr const char* kNumberText = "number";
inline constexpr const char* kBooleanText = "boolean";
inline constexpr const char* kInt64Text = "long";  // TypeNameUtil's name of Int64
inline constexpr const char* kFunctionText = "function";
inline constexpr const char* kTableText = "table";
inline constexpr const char* kThreadText = "thread";

[[noreturn, gnu::cold]] void ThrowTypeError(lua_State* L, int pos, const char* expected);
// A number that the parameter's integer type cannot hold (NaN and the
// infinities included).
[[noreturn, gnu::cold]] void ThrowNotRepresentable(lua_State* L, int pos);
// The tag found names a value type other than `expected`.
[[noreturn, gnu::cold]] void ThrowValueTagError(lua_State* L, int pos, ValueTypeTag expected, std::int32_t actual);
// Element `index` of the array at `pos` is not what the list holds; the
// element is on top of the stack.
[[noreturn, gnu::cold]] void ThrowElementError(lua_State* L, int pos, std::size_t index, const char* expected);
[[noreturn, gnu::cold]] void ThrowElementNotRepresentable(lua_State* L, int pos, std::size_t index);
// The array at `pos` is longer than a list may be.
[[noreturn, gnu::cold]] void ThrowListTooLong(lua_State* L, int pos);

// Can `value`, truncated toward zero, be held by I? False for NaN, so the
// cast that follows is always defined.
template <class I>
constexpr bool FitsAfterTruncation(double value) {
  if constexpr (sizeof(I) < sizeof(std::int64_t)) {
    return value > static_cast<double>(std::numeric_limits<I>::min()) - 1.0 &&
           value < static_cast<double>(std::numeric_limits<I>::max()) + 1.0;
  } else if constexpr (std::is_signed_v<I>) {
    return value >= -0x1p63 && value < 0x1p63;
  } else {
    return value > -1.0 && value < 0x1p64;
  }
}

inline void CheckTag(lua_State* L, int pos, ValueTypeTag tag) {
  const std::int32_t actual = ::bridge_get_value_type(L, pos);
  if (actual != static_cast<std::int32_t>(tag)) ThrowValueTagError(L, pos, tag, actual);
}

template <class T>
constexpr bool kSmallIntegral = std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) < sizeof(std::int64_t);
template <class T>
constexpr bool kWideIntegral = std::is_integral_v<T> && sizeof(T) == sizeof(std::int64_t);

}  // namespace convert_detail

// ---- Numbers ------------------------------------------------------------------------------

// A number or a numeric string. lua_isnumber runs only when the conversion
// gave 0, so the common case is one call.
template <class T>
struct LuaConvert<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static T Check(lua_State* L, int pos) {
    const lua_Number value = ::lua_tonumber(L, pos);
    if (value == 0 && !::lua_isnumber(L, pos)) convert_detail::ThrowTypeError(L, pos, convert_detail::kNumberText);
    return static_cast<T>(value);
  }
  static bool Is(lua_State* L, int pos) { return ::lua_type(L, pos) == LUA_TNUMBER; }
  static void Push(lua_State* L, T value) { ::lua_pushnumber(L, static_cast<lua_Number>(value)); }
};

// A number truncated toward zero; one the type cannot hold is an argument
// error, never an undefined cast.
template <class T>
struct LuaConvert<T, std::enable_if_t<convert_detail::kSmallIntegral<T>>> {
  static T Check(lua_State* L, int pos) {
    const double value = LuaConvert<double>::Check(L, pos);
    if (!convert_detail::FitsAfterTruncation<T>(value)) convert_detail::ThrowNotRepresentable(L, pos);
    return static_cast<T>(value);
  }
  static bool Is(lua_State* L, int pos) { return ::lua_type(L, pos) == LUA_TNUMBER; }
  static bool Fits(lua_State* L, int pos) { return convert_detail::FitsAfterTruncation<T>(::lua_tonumber(L, pos)); }
  static void Push(lua_State* L, T value) { ::lua_pushnumber(L, static_cast<lua_Number>(value)); }
};

// An int64 userdata, a number, or a decimal or "0x" string.
template <class T>
struct LuaConvert<T, std::enable_if_t<convert_detail::kWideIntegral<T> && std::is_signed_v<T>>> {
  static T Check(lua_State* L, int pos) {
    const std::int64_t value = ::bridge_int64_check(L, pos);
    if (value == 0 && !::bridge_is_int64(L, pos)) convert_detail::ThrowTypeError(L, pos, convert_detail::kInt64Text);
    return static_cast<T>(value);
  }
  static bool Is(lua_State* L, int pos) { return LuaStack::CheckType<std::int64_t>(L, pos); }
  static void Push(lua_State* L, T value) { ::bridge_int64_push(L, value); }
};

// A uint64 userdata, a number, or a decimal or "0x" string.
template <class T>
struct LuaConvert<T, std::enable_if_t<convert_detail::kWideIntegral<T> && std::is_unsigned_v<T>>> {
  static T Check(lua_State* L, int pos) { return static_cast<T>(LuaApi::bridge_check_uint64(L, pos)); }
  static bool Is(lua_State* L, int pos) { return LuaStack::CheckType<std::uint64_t>(L, pos); }
  static void Push(lua_State* L, T value) { ::bridge_uint64_push(L, value); }
};

// A boolean, or nil read as false; no truthiness of other values.
template <>
struct LuaConvert<bool> {
  static bool Check(lua_State* L, int pos) {
    const int type = ::lua_type(L, pos);
    if (type == LUA_TBOOLEAN) return ::lua_toboolean(L, pos) != 0;
    if (type != LUA_TNIL) convert_detail::ThrowTypeError(L, pos, convert_detail::kBooleanText);
    return false;
  }
  static bool Is(lua_State* L, int pos) { return ::lua_type(L, pos) == LUA_TBOOLEAN; }
  static void Push(lua_State* L, bool value) { ::lua_pushboolean(L, value ? 1 : 0); }
};

// An enumeration as the number of its value, read as its underlying type.
template <class T>
struct LuaConvert<T, std::enable_if_t<std::is_enum_v<T>>> {
  using Underlying = LuaConvert<std::underlying_type_t<T>>;
  static T Check(lua_State* L, int pos) { return static_cast<T>(Underlying::Check(L, pos)); }
  static bool Is(lua_State* L, int pos) { return ::lua_type(L, pos) == LUA_TNUMBER; }
  static bool Fits(lua_State* L, int pos) {
    return convert_detail::FitsAfterTruncation<std::underlying_type_t<T>>(::lua_tonumber(L, pos));
  }
  static void Push(lua_State* L, T value) { ::lua_pushnumber(L, static_cast<lua_Number>(value)); }
};

// ---- Strings ------------------------------------------------------------------------------

// A string parameter: nil reads as the empty string (C++ strings have no null).
template <class T>
struct LuaConvert<T, std::enable_if_t<std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>>> {
  static T Check(lua_State* L, int pos) {
    const std::optional<std::string_view> view = LuaStack::CheckStringView(L, pos);
    return view ? T(*view) : T();
  }
  static bool Is(lua_State* L, int pos) {
    const int type = ::lua_type(L, pos);
    return type == LUA_TSTRING || type == LUA_TNIL;
  }
  static void Push(lua_State* L, std::string_view value) { ::lua_pushlstring(L, value.data(), value.size()); }
};

// A text that may be missing: nil reads as none and none pushes nil.
template <>
struct LuaConvert<std::optional<std::string>> {
  static std::optional<std::string> Check(lua_State* L, int pos) { return LuaStack::CheckString(L, pos); }
  static bool Is(lua_State* L, int pos) {
    const int type = ::lua_type(L, pos);
    return type == LUA_TSTRING || type == LUA_TNUMBER || type == LUA_TNIL;
  }
  static void Push(lua_State* L, const std::optional<std::string>& value) {
    if (value) {
      ::lua_pushlstring(L, value->data(), value->size());
    } else {
      ::lua_pushnil(L);
    }
  }
};

// ---- Engine value types ---------------------------------------------------------------------
// Tables of the base script. To reads through its Get functions without a
// tag test; Check wants the table's value-type tag to match.

template <class V, ValueTypeTag Tag>
struct LuaValueConvert {
  static V Check(lua_State* L, int pos) {
    convert_detail::CheckTag(L, pos, Tag);
    return LuaConvert<V>::To(L, pos);
  }
  static bool Is(lua_State* L, int pos) { return LuaStack::CheckType<V>(L, pos); }
};

template <>
struct LuaConvert<engine::Vector3> : LuaValueConvert<engine::Vector3, ValueTypeTag::Vector3> {
  static engine::Vector3 To(lua_State* L, int pos) {
    engine::Vector3 v;
    ::bridge_read_vector3(L, pos, &v.x, &v.y, &v.z);
    return v;
  }
  static void Push(lua_State* L, const engine::Vector3& v) { ::bridge_push_vector3(L, v.x, v.y, v.z); }
};

template <>
struct LuaConvert<engine::Vector2> : LuaValueConvert<engine::Vector2, ValueTypeTag::Vector2> {
  static engine::Vector2 To(lua_State* L, int pos) {
    engine::Vector2 v;
    ::bridge_read_vector2(L, pos, &v.x, &v.y);
    return v;
  }
  static void Push(lua_State* L, const engine::Vector2& v) { ::bridge_push_vector2(L, v.x, v.y); }
};

template <>
struct LuaConvert<engine::Vector4> : LuaValueConvert<engine::Vector4, ValueTypeTag::Vector4> {
  static engine::Vector4 To(lua_State* L, int pos) {
    engine::Vector4 v;
    ::bridge_read_vector4(L, pos, &v.x, &v.y, &v.z, &v.w);
    return v;
  }
  static void Push(lua_State* L, const engine::Vector4& v) { ::bridge_push_vector4(L, v.x, v.y, v.z, v.w); }
};

template <>
struct LuaConvert<engine::Quaternion> : LuaValueConvert<engine::Quaternion, ValueTypeTag::Quaternion> {
  static engine::Quaternion To(lua_State* L, int pos) {
    engine::Quaternion q;
    ::bridge_read_quaternion(L, pos, &q.x, &q.y, &q.z, &q.w);
    return q;
  }
  static void Push(lua_State* L, const engine::Quaternion& q) { ::bridge_push_quaternion(L, q.x, q.y, q.z, q.w); }
};

template <>
struct LuaConvert<engine::Color> : LuaValueConvert<engine::Color, ValueTypeTag::Color> {
  static engine::Color To(lua_State* L, int pos) {
    engine::Color c;
    ::bridge_read_color(L, pos, &c.r, &c.g, &c.b, &c.a);
    return c;
  }
  static void Push(lua_State* L, const engine::Color& c) { ::bridge_push_color(L, c.r, c.g, c.b, c.a); }
};

// A LayerMask table or a plain number.
template <>
struct LuaConvert<engine::LayerMask> : LuaValueConvert<engine::LayerMask, ValueTypeTag::LayerMask> {
  static engine::LayerMask To(lua_State* L, int pos) { return engine::LayerMask(::bridge_read_layermask(L, pos)); }
  static void Push(lua_State* L, const engine::LayerMask& mask) { ::bridge_push_layermask(L, mask.value); }
};

// A plain table with the number fields x, y, width and height (the GUI's
// rectangles); pushed as a new such table.
template <>
struct LuaConvert<engine::Rect> {
  static engine::Rect Check(lua_State* L, int pos) {
    if (::lua_type(L, pos) != LUA_TTABLE) convert_detail::ThrowTypeError(L, pos, "Rect table");
    if (pos < 0) pos = ::lua_gettop(L) + pos + 1;
    float f[4];
    const char* names[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
      ::lua_getfield(L, pos, names[i]);
      bool number = ::lua_type(L, -1) == LUA_TNUMBER;
      f[i] = static_cast<float>(::lua_tonumber(L, -1));
      ::lua_pop(L, 1);
      if (!number) convert_detail::ThrowTypeError(L, pos, "Rect table (number fields x, y, width, height)");
    }
    return {f[0], f[1], f[2], f[3]};
  }
  static bool Is(lua_State* L, int pos) { return ::lua_type(L, pos) == LUA_TTABLE; }
  static void Push(lua_State* L, const engine::Rect& r) {
    ::lua_createtable(L, 0, 4);
    ::lua_pushnumber(L, r.x), ::lua_setfield(L, -2, "x");
    ::lua_pushnumber(L, r.y), ::lua_setfield(L, -2, "y");
    ::lua_pushnumber(L, r.width), ::lua_setfield(L, -2, "width");
    ::lua_pushnumber(L, r.height), ::lua_setfield(L, -2, "height");
  }
};

// Through the base script's constructors and readers, called protected; a
// Lua error there throws LuaError.
template <>
struct LuaConvert<engine::Ray> : LuaValueConvert<engine::Ray, ValueTypeTag::Ray> {
  static engine::Ray To(lua_State* L, int pos) { return LuaStack::ToRay(L, pos); }
  static void Push(lua_State* L, const engine::Ray& ray) { LuaStack::PushRay(L, ray); }
};

template <>
struct LuaConvert<engine::Bounds> : LuaValueConvert<engine::Bounds, ValueTypeTag::Bounds> {
  static engine::Bounds To(lua_State* L, int pos) { return LuaStack::ToBounds(L, pos); }
  static void Push(lua_State* L, const engine::Bounds& bounds) { LuaStack::PushBounds(L, bounds); }
};

// Pushed only, with all fields.
template <>
struct LuaConvert<engine::RaycastHit> {
  static void Push(lua_State* L, const engine::RaycastHit& hit) { LuaStack::PushRaycastHitFields(L, hit, 31); }
};

template <>
struct LuaConvert<engine::Touch> {
  static void Push(lua_State* L, const engine::Touch& touch) { LuaStack::PushTouchFields(L, touch, 7); }
};

// ---- Lists ------------------------------------------------------------------------------------
// A Lua array (1..#t, read raw) of elements of one type, for mesh channels
// and index lists; pushed as a new array. An element of another type, an
// integer out of range or a hole is an argument error naming the index.

namespace convert_detail {

inline constexpr std::size_t kMaxListLength = 1u << 26;

template <class E>
struct ListElement;
template <>
struct ListElement<int> {
  static int Read(lua_State* L, int pos, int top, std::size_t index) {
    if (::lua_type(L, top) != LUA_TNUMBER) ThrowElementError(L, pos, index, kNumberText);
    const double value = ::lua_tonumber(L, top);
    if (!FitsAfterTruncation<int>(value)) ThrowElementNotRepresentable(L, pos, index);
    return static_cast<int>(value);
  }
};
template <class V, ValueTypeTag Tag>
struct ValueListElement {
  static V Read(lua_State* L, int pos, int top, std::size_t index) {
    if (::bridge_get_value_type(L, top) != static_cast<std::int32_t>(Tag))
      ThrowElementError(L, pos, index, ValueTypeTagName(static_cast<std::int32_t>(Tag)));
    return LuaConvert<V>::To(L, top);
  }
};
template <>
struct ListElement<engine::Vector2> : ValueListElement<engine::Vector2, ValueTypeTag::Vector2> {};
template <>
struct ListElement<engine::Vector3> : ValueListElement<engine::Vector3, ValueTypeTag::Vector3> {};

template <class E>
concept HasListElement = requires(lua_State* L) { ListElement<E>::Read(L, 1, 1, 1); };

}  // namespace convert_detail

template <class E>
struct LuaConvert<std::vector<E>, std::enable_if_t<convert_detail::HasListElement<E>>> {
  static std::vector<E> Check(lua_State* L, int pos) {
    if (::lua_type(L, pos) != LUA_TTABLE) convert_detail::ThrowTypeError(L, pos, convert_detail::kTableText);
    if (pos < 0) pos = ::lua_gettop(L) + pos + 1;
    const std::size_t length = ::lua_objlen(L, pos);
    if (length > convert_detail::kMaxListLength) convert_detail::ThrowListTooLong(L, pos);
    std::vector<E> list;
    list.reserve(length);
    for (std::size_t i = 1; i <= length; ++i) {
      ::lua_rawgeti(L, pos, static_cast<int>(i));
      list.push_back(convert_detail::ListElement<E>::Read(L, pos, ::lua_gettop(L), i));
      ::lua_pop(L, 1);
    }
    return list;
  }
  static bool Is(lua_State* L, int pos) { return ::lua_type(L, pos) == LUA_TTABLE; }
  static void Push(lua_State* L, const std::vector<E>& list) {
    ::lua_createtable(L, static_cast<int>(list.size()), 0);
    for (std::size_t i = 0; i < list.size(); ++i) {
      LuaConvert<E>::Push(L, list[i]);
      ::lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
  }
};

// ---- Objects ----------------------------------------------------------------------------------

// Nil is null; engine objects that were destroyed, and tracked references
// that track nothing, are refused as arguments and pushed as nil.
template <class T>
struct LuaConvert<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<core::Object, T>>> {
  static std::shared_ptr<T> Check(lua_State* L, int pos) {
    if constexpr (std::is_base_of_v<engine::EngineObject, T>) {
      return LuaStack::CheckUnityObject<T>(L, pos);
    } else if constexpr (std::is_base_of_v<engine::TrackedReference, T>) {
      return LuaStack::CheckTrackedReference<T>(L, pos);
    } else {
      return LuaStack::CheckObject<T>(L, pos);
    }
  }
  static bool Is(lua_State* L, int pos) { return LuaStack::CheckType<T>(L, pos); }
  static void Push(lua_State* L, const std::shared_ptr<T>& value) {
    if constexpr (std::is_base_of_v<engine::EngineObject, T>) {
      LuaStack::PushUnityObject(L, value);
    } else if constexpr (std::is_base_of_v<engine::TrackedReference, T>) {
      LuaStack::PushTrackedReference(L, value);
    } else {
      LuaStack::PushAliveObject(L, value);
    }
  }
};

// Delegates carry the delegate class metatable.
template <>
struct LuaConvert<std::shared_ptr<core::Delegate>> {
  // Nil gives null; anything but a delegate userdata is an argument error.
  static std::shared_ptr<core::Delegate> Check(lua_State* L, int pos);
  static bool Is(lua_State* L, int pos) { return LuaStack::CheckType<core::Delegate>(L, pos); }
  static void Push(lua_State* L, const std::shared_ptr<core::Delegate>& value) {
    LuaStack::PushWithBaseMetaC(L, value);
  }
};

// Arrays carry the array class metatable.
template <>
struct LuaConvert<std::shared_ptr<core::ArrayBase>> {
  static std::shared_ptr<core::ArrayBase> Check(lua_State* L, int pos) {
    return LuaStack::CheckObject<core::ArrayBase>(L, pos);
  }
  static bool Is(lua_State* L, int pos) { return LuaStack::CheckType<core::ArrayBase>(L, pos); }
  static void Push(lua_State* L, const std::shared_ptr<core::ArrayBase>& value) {
    LuaStack::PushCommonObjectA(L, value);
  }
};

// Type objects, with the type-object class metatable; nil for null.
template <>
struct LuaConvert<const core::TypeInfo*> {
  static void Push(lua_State* L, const core::TypeInfo* type) { LuaStack::PushCommonObjectB(L, type); }
};

// Enumeration values, interned so that equal values share one userdata.
template <>
struct LuaConvert<core::EnumValue> {
  static void Push(lua_State* L, const core::EnumValue& value) { LuaStack::PushObject(L, value); }
};

// Any value: read by its Lua type, pushed by its run-time type.
template <>
struct LuaConvert<core::Variant> {
  static core::Variant To(lua_State* L, int pos) { return LuaStack::ToVarObject(L, pos); }
  static core::Variant Check(lua_State* L, int pos) { return LuaStack::ToVarObject(L, pos); }
  static bool Is(lua_State*, int) { return true; }
  static void Push(lua_State* L, const core::Variant& value) { LuaStack::PushVarObject(L, value); }
};

// ---- Lua functions, tables and threads -------------------------------------------------------
// The state's cached handle (one more holder: release it once); nil gives
// null, any other kind is an argument error.

template <class H, int kLuaType, std::shared_ptr<H> (*kCheck)(lua_State*, int)>
struct LuaHandleConvert {
  static std::shared_ptr<H> Check(lua_State* L, int pos) { return kCheck(L, pos); }
  static bool Is(lua_State* L, int pos) {
    const int type = ::lua_type(L, pos);
    return type == kLuaType || type == LUA_TNIL;
  }
};

template <>
struct LuaConvert<std::shared_ptr<LuaFunctionRef>>
    : LuaHandleConvert<LuaFunctionRef, LUA_TFUNCTION, &LuaStack::CheckLuaFunction> {};
template <>
struct LuaConvert<std::shared_ptr<LuaTableRef>> : LuaHandleConvert<LuaTableRef, LUA_TTABLE, &LuaStack::CheckLuaTable> {};
template <>
struct LuaConvert<std::shared_ptr<LuaThreadRef>>
    : LuaHandleConvert<LuaThreadRef, LUA_TTHREAD, &LuaStack::CheckLuaThread> {};

// ---- LuaStack's named forms of the conversions above ----------------------------------------

inline double LuaStack::CheckNumber(lua_State* L, int pos) { return LuaConvert<double>::Check(L, pos); }
inline bool LuaStack::CheckBoolean(lua_State* L, int pos) { return LuaConvert<bool>::Check(L, pos); }
inline std::int64_t LuaStack::CheckInt64(lua_State* L, int pos) { return LuaConvert<std::int64_t>::Check(L, pos); }

inline engine::Vector3 LuaStack::ToVector3(lua_State* L, int pos) { return LuaConvert<engine::Vector3>::To(L, pos); }
inline engine::Vector2 LuaStack::ToVector2(lua_State* L, int pos) { return LuaConvert<engine::Vector2>::To(L, pos); }
inline engine::Vector4 LuaStack::ToVector4(lua_State* L, int pos) { return LuaConvert<engine::Vector4>::To(L, pos); }
inline engine::Quaternion LuaStack::ToQuaternion(lua_State* L, int pos) {
  return LuaConvert<engine::Quaternion>::To(L, pos);
}
inline engine::Color LuaStack::ToColor(lua_State* L, int pos) { return LuaConvert<engine::Color>::To(L, pos); }
inline engine::LayerMask LuaStack::ToLayerMask(lua_State* L, int pos) {
  return LuaConvert<engine::LayerMask>::To(L, pos);
}

inline engine::Vector3 LuaStack::CheckVector3(lua_State* L, int pos) {
  return LuaConvert<engine::Vector3>::Check(L, pos);
}
inline engine::Quaternion LuaStack::CheckQuaternion(lua_State* L, int pos) {
  return LuaConvert<engine::Quaternion>::Check(L, pos);
}
inline engine::Vector2 LuaStack::CheckVector2(lua_State* L, int pos) {
  return LuaConvert<engine::Vector2>::Check(L, pos);
}
inline engine::Color LuaStack::CheckColor(lua_State* L, int pos) { return LuaConvert<engine::Color>::Check(L, pos); }
inline engine::Vector4 LuaStack::CheckVector4(lua_State* L, int pos) {
  return LuaConvert<engine::Vector4>::Check(L, pos);
}
inline engine::Ray LuaStack::CheckRay(lua_State* L, int pos) { return LuaConvert<engine::Ray>::Check(L, pos); }
inline engine::Bounds LuaStack::CheckBounds(lua_State* L, int pos) { return LuaConvert<engine::Bounds>::Check(L, pos); }
inline engine::LayerMask LuaStack::CheckLayerMask(lua_State* L, int pos) {
  return LuaConvert<engine::LayerMask>::Check(L, pos);
}

inline void LuaStack::PushVector3(lua_State* L, const engine::Vector3& v) { LuaConvert<engine::Vector3>::Push(L, v); }
inline void LuaStack::PushVector2(lua_State* L, const engine::Vector2& v) { LuaConvert<engine::Vector2>::Push(L, v); }
inline void LuaStack::PushVector4(lua_State* L, const engine::Vector4& v) { LuaConvert<engine::Vector4>::Push(L, v); }
inline void LuaStack::PushQuaternion(lua_State* L, const engine::Quaternion& q) {
  LuaConvert<engine::Quaternion>::Push(L, q);
}
inline void LuaStack::PushColor(lua_State* L, const engine::Color& c) { LuaConvert<engine::Color>::Push(L, c); }
inline void LuaStack::PushLayerMask(lua_State* L, const engine::LayerMask& mask) {
  LuaConvert<engine::LayerMask>::Push(L, mask);
}
inline void LuaStack::PushRaycastHit(lua_State* L, const engine::RaycastHit& hit) {
  LuaConvert<engine::RaycastHit>::Push(L, hit);
}
inline void LuaStack::PushTouch(lua_State* L, const engine::Touch& touch) { LuaConvert<engine::Touch>::Push(L, touch); }

}  // namespace moon::lua
