/*
 * Reads and writes one reflected property for Lua. Get and Set first pick the short or the long
 * argument form, which decides where the index is found, then read the target and the index and
 * leave the access to ReflectionLookup. A call that fits neither form goes to ThrowNoOverload.
 */
#include "lua/runtime/LuaReflectedProperty.h"

#include <span>

#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaBaseFunctions.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ReflectionModule.h"
#include "lua/runtime/ReflectionTypes.h"
#include "ReflectionWrapper.h"

namespace moon::lua {

namespace {

// A view into the array, not a copy: the caller must keep the shared pointer alive while the span
// is used, as Get and Set do with their local index. A null array gives an empty span.
std::span<core::Variant> IndexOf(const std::shared_ptr<core::Array<core::Variant>>& index) {
  if (!index) return {};
  return std::span<core::Variant>(index->Items());
}

}  // namespace

MOON_DEFINE_TYPE(LuaReflectedProperty, ReflectionModule::kRuntimeModule, core::Object, Sealed)

int LuaReflectedProperty::Get(lua_State* L) {
  const core::TypeInfo* declaring = declaringType_.get();
  const core::TypeInfo* objects = &ReflectionTypes::ObjectArrayType();
  // The count must match exactly, so a plain property still needs an explicit nil index: wrapper
  // and target alone make 2 and fit no form.
  const int count = ::lua_gettop(L);
  int indexPos = 0;
  // The flags, binder and culture of the long form change nothing: the
  // default binder and the invariant conversions are the only ones.
  if (count == 3 && LuaStack::CheckTypes(L, 2, {declaring, objects})) {
    indexPos = 3;
  } else if (count == 6 && LuaStack::CheckTypes(L, 2,
                                                {declaring, &core::TypeOf<std::int32_t>(), &ReflectionTypes::BinderType(),
                                                 objects, &ReflectionTypes::CultureInfoType()})) {
    // Long form: wrapper 1, target 2, flags 3, binder 4, index 5, culture 6.
    indexPos = 5;
  } else {
    ReflectionWrapper::ThrowNoOverload(L, "LuaReflectedProperty.Get");
  }
  const core::Variant target = ReflectionWrapper::ReadTarget(L, 2);
  const auto index = LuaBaseFunctions::ReadArraySource(L, indexPos);
  LuaStack::PushVarObject(L, ReflectionLookup::GetValue(property_, target, IndexOf(index)));
  return 1;
}

int LuaReflectedProperty::Set(lua_State* L) {
  const core::TypeInfo* declaring = declaringType_.get();
  const core::TypeInfo* any = &core::Object::StaticType();
  const core::TypeInfo* objects = &ReflectionTypes::ObjectArrayType();
  const int count = ::lua_gettop(L);
  int indexPos = 0;
  if (count == 4 && LuaStack::CheckTypes(L, 2, {declaring, any, objects})) {
    indexPos = 4;
  } else if (count == 7 && LuaStack::CheckTypes(L, 2,
                                                {declaring, any, &core::TypeOf<std::int32_t>(),
                                                 &ReflectionTypes::BinderType(), objects,
                                                 &ReflectionTypes::CultureInfoType()})) {
    // The value at 3 moves the rest up by one against Get: flags 4, binder 5, index 6, culture 7.
    indexPos = 6;
  } else {
    ReflectionWrapper::ThrowNoOverload(L, "LuaReflectedProperty.Set");
  }
  const core::Variant target = ReflectionWrapper::ReadTarget(L, 2);
  core::Variant value = LuaStack::ToVarObject(L, 3);
  // Only the value is converted here, to the property's type; the index entries are passed on as
  // ReadArraySource gave them.
  if (property_.info && property_.info->type) value = ReflectionLookup::ConvertTo(value, *property_.info->type);
  const auto index = LuaBaseFunctions::ReadArraySource(L, indexPos);
  ReflectionLookup::SetValue(property_, target, IndexOf(index), value);
  return 0;
}

int LuaReflectedProperty::LuaGet(lua_State* L) {
  return ReflectionWrapper::Bound<LuaReflectedProperty, &LuaReflectedProperty::Get>(L);
}

int LuaReflectedProperty::LuaSet(lua_State* L) {
  return ReflectionWrapper::Bound<LuaReflectedProperty, &LuaReflectedProperty::Set>(L);
}

void LuaReflectedProperty::Register(LuaVm& vm) {
  ReflectionWrapper::RegisterClass<LuaReflectedProperty, &LuaGet, &LuaSet>(vm, kGetName, kSetName);
}

}  // namespace moon::lua
