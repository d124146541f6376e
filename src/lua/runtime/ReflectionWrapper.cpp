/*
 * Carries values between the Lua stack and reflection calls: type objects and arguments are
 * checked on the way in, and by-ref results go back on the way out. The same TypeList serves both
 * directions, since ReadArguments makes one Variant per type and PushByRefValues later picks from
 * those Variants by the same index. A null type object is refused wherever one is read.
 */
#include "ReflectionWrapper.h"

#include <cstdio>

#include "lua/interop/LuaApi.h"
#include "lua/runtime/ReflectionTypes.h"

namespace moon::lua {

namespace {

constexpr const char* kNoOverloadFormat = "invalid arguments to %s: no overload takes them";

}  // namespace

std::shared_ptr<const core::TypeInfo> ReflectionWrapper::CheckTypeObject(lua_State* L, int pos) {
  const core::TypeInfo& typeClass = core::TypeInfo::StaticType();
  std::shared_ptr<core::TypeInfo> type = LuaStack::CheckObject<core::TypeInfo>(L, pos);
  if (!type) LuaApi::TypeError(L, pos, typeClass.FullName().c_str());
  return type;
}

TypeList ReflectionWrapper::CheckTypeObjects(lua_State* L, int first, int last) {
  TypeList types;
  // The list stores bare pointers and owns none of the types; a last below first gives an empty
  // list.
  for (int pos = first; pos <= last; ++pos) types.push_back(CheckTypeObject(L, pos).get());
  return types;
}

TypeList ReflectionWrapper::CheckTypeArray(lua_State* L, int pos) {
  const auto array = LuaStack::CheckArray<std::shared_ptr<core::TypeInfo>>(L, pos);
  if (!array) throw core::ArgumentError("the array of parameter types is nil");
  TypeList types;
  types.reserve(array->Length());
  for (const auto& type : array->Items()) {
    if (!type) throw core::ArgumentError("a parameter type in the array is null");
    types.push_back(type.get());
  }
  return types;
}

std::int32_t ReflectionWrapper::CheckFlags(lua_State* L, int pos) {
  return static_cast<std::int32_t>(LuaStack::CheckNumber(L, pos));
}

std::vector<core::Variant> ReflectionWrapper::ReadArguments(lua_State* L, int first, const TypeList& types) {
  std::vector<core::Variant> args;
  args.reserve(types.size());
  for (std::size_t i = 0; i < types.size(); ++i) {
    const core::TypeInfo* type = types[i];
    // A by-ref parameter is read as the type it refers to, so its Variant holds a plain value of
    // that type.
    if (type->IsByRef() && type->ElementType()) type = type->ElementType();
    const core::Variant value = LuaStack::CheckVariant(L, first + static_cast<int>(i), *type);
    args.push_back(ReflectionLookup::ConvertTo(value, *type));
  }
  return args;
}

core::Variant ReflectionWrapper::ReadTarget(lua_State* L, int pos) {
  if (auto object = LuaStack::ToObject(L, pos)) return core::Variant(std::move(object));
  return LuaStack::ToVarObject(L, pos);
}

// Returns how many values it pushed, in parameter order: for types (int, ref int, ref string) it
// pushes args[1] and args[2] and returns 2.
int ReflectionWrapper::PushByRefValues(lua_State* L, const TypeList& types, const std::vector<core::Variant>& args) {
  int pushed = 0;
  for (std::size_t i = 0; i < types.size() && i < args.size(); ++i) {
    if (!types[i]->IsByRef()) continue;
    LuaStack::PushVarObject(L, args[i]);
    ++pushed;
  }
  return pushed;
}

void ReflectionWrapper::ThrowNoOverload(lua_State* L, const char* function) {
  char message[256];
  std::snprintf(message, sizeof message, kNoOverloadFormat, function);
  LuaApi::ThrowError(L, message);
}

}  // namespace moon::lua
