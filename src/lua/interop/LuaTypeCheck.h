// LuaTypeCheck: the type questions behind overload selection and variant
// checks: which managed types a Lua value can stand for (nil, numbers,
// userdata and tables), nullable wrappers, and the class library's
// change-type conversion of a read value to a parameter type.
#pragma once

#include <cstdint>

#include <lua.hpp>

#include "core/TypeInfo.h"
#include "core/Variant.h"

namespace moon::lua {

class LuaTypeCheck {
 public:
  LuaTypeCheck() = delete;

  // The run-time class of type objects (System.Type).
  static const core::TypeInfo& TypeObjectClass() { return core::TypeInfo::StaticType(); }

  // The class library's value-type test, except that enumerations count as
  // reference types here.
  static bool IsValueType(const core::TypeInfo& type) { return type.IsValueType() && !type.IsEnum(); }
  static bool IsNullable(const core::TypeInfo& type);
  // The argument of Nullable<T>; any other type itself.
  static const core::TypeInfo& GetNullableUnderlying(const core::TypeInfo& type);
  // Can nil stand for a value of this type? Null and reference types: yes;
  // value types only when nullable.
  static bool IsNilType(const core::TypeInfo* type);
  // A primitive other than bool and the native pointer types.
  static bool IsNumberType(const core::TypeInfo& type);

  // The ValueTypeTag code of an engine value type, 0 for every other type.
  static std::int32_t GetValueTypeTag(const core::TypeInfo& type);

  // A type object is returned unchanged; any other value goes through the
  // class library's conversion (numbers to integers round half to even and
  // fail when out of range). InvalidCastError or FormatError on failure.
  static core::Variant ChangeType(const core::Variant& value, const core::TypeInfo& type);

  // The userdata rule of overload tests: int64 and uint64 userdata for
  // their types, otherwise an object userdata holding a compatible object
  // (an empty slot fits every type that is not a value type).
  static bool CheckUserDataType(lua_State* L, const core::TypeInfo& type, int pos);
  // The table rule: one-dimensional arrays of non-array elements, Lua
  // table references, the engine value type named by the table's tag, and
  // peer tables of compatible objects.
  static bool CheckTableType(lua_State* L, const core::TypeInfo& type, int pos);
};

}  // namespace moon::lua
