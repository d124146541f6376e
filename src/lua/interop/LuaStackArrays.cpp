// The shared walks behind LuaStack's array and parameter-list checks.
#include "lua/interop/LuaStackArrays.h"

#include <optional>
#include <string>

#include "core/Exception.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaTypeCheck.h"
#include "lua/interop/TypeNameUtil.h"

namespace moon::lua {

using core::TypeInfo;
using core::Variant;

namespace {

constexpr const char* kBoolArrayText = "bool[]";
constexpr const char* kStringArrayText = "string[]";
constexpr const char* kNoStackSpace = "no Lua stack space left to read an array";

// An explicit text in the walk wins over the generated names. The function is noreturn, so each
// path relies on LuaApi::TypeError raising the error and not coming back.
[[noreturn, gnu::cold]] void ThrowArrayTypeError(lua_State* L, int pos, const stack_arrays::ArrayWalk& walk) {
  if (walk.expected) LuaApi::TypeError(L, pos, walk.expected);
  if (walk.read == stack_arrays::ElementRead::Number) {
    LuaApi::TypeError(L, pos, TypeNameUtil::GetTypeName(*walk.arrayType).c_str());
  }
  LuaApi::TypeError(L, pos, walk.arrayType->FullName().c_str());
}

// The element on top of the stack, of Lua type `luaType`, tested and read;
// false when it does not fit.
bool ReadElement(lua_State* L, const stack_arrays::ArrayWalk& walk, const TypeInfo& element, int luaType,
                 Variant& out) {
  switch (walk.read) {
    case stack_arrays::ElementRead::Number:
      // Tests the raw Lua type because lua_tonumber would also accept a numeric string: the
      // element "12" is refused here, not read as 12.
      if (luaType != LUA_TNUMBER) return false;
      // The double becomes a value of the element type here, since the append function unpacks the
      // Variant as exactly T.
      out = LuaTypeCheck::ChangeType(Variant(static_cast<double>(::lua_tonumber(L, -1))), element);
      return true;
    case stack_arrays::ElementRead::Boolean:
      if (!LuaStack::CheckType(L, element, -1)) return false;
      out = Variant(LuaApi::ToBoolean(L, -1));
      return true;
    case stack_arrays::ElementRead::String: {
      if (!LuaStack::CheckType(L, element, -1)) return false;
      std::optional<std::string> text = LuaStack::ToString(L, -1);
      // A missing text becomes an empty Variant, which the append function then has to turn into a
      // std::string.
      out = text ? Variant(std::move(*text)) : Variant();
      return true;
    }
    case stack_arrays::ElementRead::Variant:
    default:
      if (!LuaStack::CheckType(L, element, -1)) return false;
      out = LuaStack::ToVarObject(L, -1);
      return true;
  }
}

// A read value as a value of `type`: a value that already is one (an
// object of a subclass, anything into object) as it is, else the
// change-type conversion.
Variant ConvertParam(const Variant& value, const TypeInfo& type) {
  // A value with no run-time type (GetType gives null) fails this test and goes to ChangeType, as
  // does a value of an unrelated type.
  if (const TypeInfo* actual = value.GetType(); actual && (actual == &type || type.IsAssignableFrom(*actual))) {
    return value;
  }
  return LuaTypeCheck::ChangeType(value, type);
}

}  // namespace

namespace stack_arrays {

std::shared_ptr<core::Object> CheckArray(lua_State* L, int pos, const ArrayWalk& walk, bool& fromTable) {
  // Fixes the index before anything is pushed. With three values on the stack, position -1 becomes
  // 3; left as -1 it would mean the table copy after the push below, and then each element in
  // turn.
  const int abs = LuaApi::AbsIndex(L, pos);
  switch (::lua_type(L, abs)) {
    case LUA_TNIL:
      return nullptr;
    case LUA_TUSERDATA:
      // Only the match with T[] is settled here; Finish still casts the object to Array<T> and
      // reports a failure through ThrowArrayCast.
      return LuaStack::CheckObject(L, abs, *walk.arrayType);
    case LUA_TTABLE:
      break;
    default:  // an absent argument included
      ThrowArrayTypeError(L, abs, walk);
  }
  // The table copy and one element at a time.
  if (!::lua_checkstack(L, 2)) throw LuaError(kNoStackSpace);
  const TypeInfo& element = *walk.arrayType->ElementType();
  ::lua_pushvalue(L, abs);
  const int table = ::lua_gettop(L);
  Variant value;
  // Lua sequences start at 1, and the first nil ends the walk: {5, nil, 7} gives the single
  // element 5. The raw read means that an __index metamethod is not consulted.
  for (int i = 1;; ++i) {
    ::lua_rawgeti(L, table, i);
    const int luaType = ::lua_type(L, -1);
    if (luaType == LUA_TNIL) break;
    // One bad element rejects the whole argument. The error names the argument's position and the
    // array type, not the index of the element.
    if (!ReadElement(L, walk, element, luaType, value)) ThrowArrayTypeError(L, abs, walk);
    walk.append(walk.items, value);
    ::lua_pop(L, 1);
  }
  ::lua_pop(L, 1);  // the nil that ended the sequence; the copy stays
  // Lets Finish tell the two null results apart: an empty table gives an array of length 0, while
  // nil gives a null array.
  fromTable = true;
  return nullptr;
}

// Reached from Finish when an object passed CheckObject against T[] but its C++ class is not
// Array<T>.
void ThrowArrayCast(const core::Object& object, const TypeInfo& arrayType) {
  std::string message = "Unable to cast object of type '";
  message.append(object.GetType().FullName()).append("' to type '").append(arrayType.FullName()).append("'.");
  throw core::InvalidCastError(message);
}

void ReadParams(lua_State* L, int start, int count, const TypeInfo& type, ParamRead read, void* items,
                Append append) {
  for (int i = 0; i < count; ++i) {
    // Positions are consecutive: start 3 with count 2 reads 3 and then 4.
    const int pos = start + i;
    switch (read) {
      case ParamRead::Check:
        append(items, ConvertParam(LuaStack::CheckVariant(L, pos, type), type));
        break;
      case ParamRead::To:
        append(items, ConvertParam(LuaStack::ToVarObject(L, pos), type));
        break;
      case ParamRead::CheckNumber:
        // The number modes always hold a double, so they convert straight away without the
        // assignability test in ConvertParam.
        append(items, LuaTypeCheck::ChangeType(Variant(LuaStack::CheckNumber(L, pos)), type));
        break;
      case ParamRead::ToNumber:
        append(items, LuaTypeCheck::ChangeType(Variant(static_cast<double>(::lua_tonumber(L, pos))), type));
        break;
    }
  }
}

}  // namespace stack_arrays

std::shared_ptr<core::Array<bool>> LuaStack::CheckBoolArray(lua_State* L, int pos) {
  const TypeInfo& arrayType = stack_arrays::ArrayTypeOf<bool>();
  // The walk reaches this vector only as a void pointer, so its element type must agree with the
  // AppendAs instance passed along with it.
  std::vector<bool> items;
  bool fromTable = false;
  auto held = stack_arrays::CheckArray(
      L, pos, {&arrayType, stack_arrays::ElementRead::Boolean, kBoolArrayText, &items, &stack_arrays::AppendAs<bool>},
      fromTable);
  return stack_arrays::Finish<bool>(std::move(held), fromTable, items, arrayType);
}

std::shared_ptr<core::Array<std::string>> LuaStack::CheckStringArray(lua_State* L, int pos) {
  const TypeInfo& arrayType = stack_arrays::ArrayTypeOf<std::string>();
  std::vector<std::string> items;
  bool fromTable = false;
  auto held = stack_arrays::CheckArray(L, pos,
                                       {&arrayType, stack_arrays::ElementRead::String, kStringArrayText, &items,
                                        &stack_arrays::AppendAs<std::string>},
                                       fromTable);
  return stack_arrays::Finish<std::string>(std::move(held), fromTable, items, arrayType);
}

}  // namespace moon::lua
