/*
 * Runs a stored constructor for Lua: Call reads the arguments by the kept parameter types,
 * constructs the object and pushes it before the by-ref values. Destroy ends the wrapper's use,
 * and calls after it fail.
 */
#include "lua/runtime/LuaReflectedMember.h"

#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaBaseFunctions.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ReflectionModule.h"
#include "ReflectionWrapper.h"

namespace moon::lua {

MOON_DEFINE_TYPE(LuaReflectedMember, ReflectionModule::kRuntimeModule, core::Object, Sealed)

int LuaReflectedMember::Call(lua_State* L) {
  if (!parameterTypes_) throw core::NullReferenceError("the reflected constructor has no parameter types");
  const TypeList& types = *parameterTypes_;
  // The extra one is the wrapper: a constructor with two parameters needs 3 stack values.
  LuaStack::CheckArgsCount(L, static_cast<int>(types.size()) + 1);
  if (!constructor_) throw core::NullReferenceError("the reflected constructor was released");
  std::vector<core::Variant> args = ReflectionWrapper::ReadArguments(L, 2, types);
  LuaStack::PushVarObject(L, ReflectionLookup::Construct(constructor_, args));
  // PushByRefValues reads args after the construction, so the same vector must serve both calls.
  return 1 + ReflectionWrapper::PushByRefValues(L, types, args);
}

void LuaReflectedMember::Destroy() {
  constructor_ = {};
  // Cleared, not reset: the optional still holds a list, so a later call gets past the first check
  // and reports a released constructor.
  if (parameterTypes_) parameterTypes_->clear();
}

int LuaReflectedMember::LuaCall(lua_State* L) {
  return ReflectionWrapper::Bound<LuaReflectedMember, &LuaReflectedMember::Call>(L);
}

int LuaReflectedMember::LuaDestroy(lua_State* L) {
  return ReflectionWrapper::BoundDestroy<LuaReflectedMember>(L);
}

void LuaReflectedMember::Register(LuaVm& vm) {
  ReflectionWrapper::RegisterClass<LuaReflectedMember, &LuaCall, &LuaDestroy>(vm, kCallName, kDestroyName);
}

}  // namespace moon::lua
