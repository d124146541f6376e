// The bodies of LuaStack's array and typed parameter-list checks. The Lua
// side of each operation is one non-template walk in LuaStackArrays.cpp,
// parameterised by the element type; a template only adds the per-T
// conversion of one element and, for an array userdata, the cast to
// Array<T>. Included by LuaStack.h.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Array.h"
#include "core/TypeInfo.h"
#include "core/Variant.h"
#include "core/VariantCast.h"
#include "lua/interop/LuaStack.h"

namespace moon::lua {

namespace stack_arrays {

// Adds one element, a Variant already of the element type, to the
// std::vector<T> behind `items`.
using Append = void (*)(void* items, const core::Variant& value);

template <class T>
void AppendAs(void* items, const core::Variant& value) {
  static_cast<std::vector<T>*>(items)->push_back(core::FromVariant<T>(value));
}

// How a sequence element is tested and read.
enum class ElementRead : std::uint8_t {
  Variant,  // CheckType against the element type, then ToVarObject
  Number,   // a Lua number, converted to the element type
  Boolean,  // CheckType against bool, then lua_toboolean
  String,   // CheckType against string, then LuaStack::ToString
};

struct ArrayWalk {
  const core::TypeInfo* arrayType;  // T[]
  ElementRead read;
  const char* expected;  // the argument error's text; null: by `read` (full or readable name of T[])
  void* items;           // std::vector<T>
  Append append;
};

// nil: null. A userdata: the object that passes CheckObject against T[]
// (null for an empty slot). A table: its elements appended to
// walk.items, `fromTable` set, null returned. Anything else: the
// argument error.
std::shared_ptr<core::Object> CheckArray(lua_State* L, int pos, const ArrayWalk& walk, bool& fromTable);

// The object of an array userdata that is no Array<T>: InvalidCastError
// ("Unable to cast object of type '...' to type '...'.").
[[noreturn, gnu::cold]] void ThrowArrayCast(const core::Object& object, const core::TypeInfo& arrayType);

template <class T>
std::shared_ptr<core::Array<T>> Finish(std::shared_ptr<core::Object> held, bool fromTable, std::vector<T>& items,
                                       const core::TypeInfo& arrayType) {
  if (fromTable) return std::make_shared<core::Array<T>>(std::move(items));
  if (!held) return nullptr;
  if (auto* array = dynamic_cast<core::Array<T>*>(held.get())) {
    return std::shared_ptr<core::Array<T>>(std::move(held), array);
  }
  ThrowArrayCast(*held, arrayType);
}

// The one array type of T, made once (MakeArrayType takes a lock).
template <class T>
const core::TypeInfo& ArrayTypeOf() {
  static const core::TypeInfo& type = core::TypeOf<T>().MakeArrayType();
  return type;
}

enum class ParamRead : std::uint8_t {
  Check,        // CheckVariant against the element type
  To,           // ToVarObject
  CheckNumber,  // LuaStack::CheckNumber
  ToNumber,     // lua_tonumber, 0 for a non-number
};

// Reads positions start .. start+count-1 (count >= 1), each converted to
// `type` and appended to `items`.
void ReadParams(lua_State* L, int start, int count, const core::TypeInfo& type, ParamRead read, void* items,
                Append append);

template <class T>
std::shared_ptr<core::Array<T>> Params(lua_State* L, int start, int count, ParamRead read) {
  if (count < 1) return nullptr;
  std::vector<T> items;
  items.reserve(static_cast<std::size_t>(count));
  ReadParams(L, start, count, core::TypeOf<T>(), read, &items, &AppendAs<T>);
  return std::make_shared<core::Array<T>>(std::move(items));
}

}  // namespace stack_arrays

template <class T>
std::shared_ptr<core::Array<T>> LuaStack::CheckArray(lua_State* L, int pos) {
  const core::TypeInfo& arrayType = stack_arrays::ArrayTypeOf<T>();
  std::vector<T> items;
  bool fromTable = false;
  auto held = stack_arrays::CheckArray(
      L, pos, {&arrayType, stack_arrays::ElementRead::Variant, nullptr, &items, &stack_arrays::AppendAs<T>},
      fromTable);
  return stack_arrays::Finish<T>(std::move(held), fromTable, items, arrayType);
}

template <class T>
std::shared_ptr<core::Array<T>> LuaStack::CheckNumberArray(lua_State* L, int pos) {
  static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, "CheckNumberArray reads numbers");
  const core::TypeInfo& arrayType = stack_arrays::ArrayTypeOf<T>();
  std::vector<T> items;
  bool fromTable = false;
  auto held = stack_arrays::CheckArray(
      L, pos, {&arrayType, stack_arrays::ElementRead::Number, nullptr, &items, &stack_arrays::AppendAs<T>},
      fromTable);
  return stack_arrays::Finish<T>(std::move(held), fromTable, items, arrayType);
}

template <class T>
std::shared_ptr<core::Array<T>> LuaStack::CheckParams(lua_State* L, int start, int count) {
  return stack_arrays::Params<T>(L, start, count, stack_arrays::ParamRead::Check);
}

template <class T>
std::shared_ptr<core::Array<T>> LuaStack::ToParams(lua_State* L, int start, int count) {
  return stack_arrays::Params<T>(L, start, count, stack_arrays::ParamRead::To);
}

template <class T>
std::shared_ptr<core::Array<T>> LuaStack::CheckParamsNumber(lua_State* L, int start, int count) {
  static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, "CheckParamsNumber reads numbers");
  return stack_arrays::Params<T>(L, start, count, stack_arrays::ParamRead::CheckNumber);
}

template <class T>
std::shared_ptr<core::Array<T>> LuaStack::ToParamsNumber(lua_State* L, int start, int count) {
  static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, "ToParamsNumber reads numbers");
  return stack_arrays::Params<T>(L, start, count, stack_arrays::ParamRead::ToNumber);
}

}  // namespace moon::lua
