/*
 * Reads and writes one reflected field for Lua. LuaGet and LuaSet are the registered functions;
 * through Bound they run Get or Set, which check the arguments after the wrapper, hand the work to
 * ReflectionLookup and return the number of Lua results. The wrapper keeps no copy of the value,
 * so each call goes to the field itself.
 */
#include "lua/runtime/LuaReflectedField.h"

#include "core/Delegate.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaBaseFunctions.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ReflectionDelegateFactory.h"
#include "lua/runtime/ReflectionModule.h"
#include "lua/runtime/ReflectionTypes.h"
#include "ReflectionWrapper.h"

namespace moon::lua {

MOON_DEFINE_TYPE(LuaReflectedField, ReflectionModule::kRuntimeModule, core::Object, Sealed)

int LuaReflectedField::Get(lua_State* L) {
  LuaStack::CheckArgsCount(L, 2);
  core::Variant target;
  if (!lua_isnil(L, 2)) target = core::Variant(LuaStack::CheckObject(L, 2, *declaringType_));
  const core::Variant value = ReflectionLookup::GetValue(field_, target);
  const core::TypeInfo* type = field_.info->type;
  if (!value.IsNull()) {
    LuaStack::PushVarObject(L, value);
  } else if (type && type->IsDelegate()) {
    // Create receives only the type, so the field itself stays unset until a script passes a
    // delegate to Set.
    LuaStack::PushWithBaseMetaC(L, ReflectionDelegateFactory::Create(*type));
  } else {
    ::lua_pushnil(L);
  }
  return 1;
}

int LuaReflectedField::Set(lua_State* L) {
  const core::TypeInfo* declaring = declaringType_.get();
  const core::TypeInfo* any = &core::Object::StaticType();
  // The count includes the wrapper: 3 is wrapper, target and value, 6 adds flags, binder and
  // culture. CheckTypes starts at index 2, so its lists are one entry shorter.
  const int count = ::lua_gettop(L);
  // The flags, binder and culture of the long form change nothing.
  if (!(count == 3 && LuaStack::CheckTypes(L, 2, {declaring, any})) &&
      !(count == 6 && LuaStack::CheckTypes(L, 2,
                                           {declaring, any, &core::TypeOf<std::int32_t>(),
                                            &ReflectionTypes::BinderType(), &ReflectionTypes::CultureInfoType()}))) {
    ReflectionWrapper::ThrowNoOverload(L, "LuaReflectedField.Set");
  }
  const core::Variant target = ReflectionWrapper::ReadTarget(L, 2);
  core::Variant value = LuaStack::ToVarObject(L, 3);
  // Converted before the write, so that SetValue gets the field's own type rather than whatever
  // type the Lua value was read as.
  if (field_.info && field_.info->type) value = ReflectionLookup::ConvertTo(value, *field_.info->type);
  ReflectionLookup::SetValue(field_, target, value);
  return 0;
}

int LuaReflectedField::LuaGet(lua_State* L) {
  return ReflectionWrapper::Bound<LuaReflectedField, &LuaReflectedField::Get>(L);
}

int LuaReflectedField::LuaSet(lua_State* L) {
  return ReflectionWrapper::Bound<LuaReflectedField, &LuaReflectedField::Set>(L);
}

void LuaReflectedField::Register(LuaVm& vm) {
  ReflectionWrapper::RegisterClass<LuaReflectedField, &LuaGet, &LuaSet>(vm, kGetName, kSetName);
}

}  // namespace moon::lua
