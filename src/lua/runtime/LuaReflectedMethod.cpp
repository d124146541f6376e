/*
 * Invokes a stored method for Lua: Call checks the argument count, then the target, then reads the
 * arguments, and pushes the result before the by-ref values. Destroy drops the method, which Call
 * tests first because everything after it reads the method's info.
 */
#include "lua/runtime/LuaReflectedMethod.h"

#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaBaseFunctions.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ReflectionModule.h"
#include "ReflectionWrapper.h"

namespace moon::lua {

MOON_DEFINE_TYPE(LuaReflectedMethod, ReflectionModule::kRuntimeModule, core::Object, Sealed)

int LuaReflectedMethod::Call(lua_State* L) {
  if (!method_) throw core::NullReferenceError("the reflected method was released");
  const bool isStatic = method_.info->isStatic;
  // Index of the first argument; the wrapper is at 1 and an instance method's target at 2. With
  // two parameters a static call needs 2 - 1 + 2 = 3 values, an instance call 4.
  const int first = isStatic ? 2 : 3;
  // The count first: a missing target is a wrong count, not a bad target.
  LuaStack::CheckArgsCount(L, first - 1 + static_cast<int>(parameterTypes_.size()));
  core::Variant target;
  if (!isStatic) target = core::Variant(LuaStack::CheckObject(L, 2, *declaringType_));
  std::vector<core::Variant> args = ReflectionWrapper::ReadArguments(L, first, parameterTypes_);
  const core::Variant result = ReflectionLookup::Invoke(method_, target, args);
  int results = 0;
  // A void method adds no placeholder, so its by-ref values start at the first result; a null
  // result of any other method still counts as one.
  if (method_.info->returnType != &core::TypeInfo::VoidType()) {
    LuaStack::PushVarObject(L, result);
    results = 1;
  }
  return results + ReflectionWrapper::PushByRefValues(L, parameterTypes_, args);
}

void LuaReflectedMethod::Destroy() {
  method_ = {};
  parameterTypes_.clear();
}

int LuaReflectedMethod::LuaCall(lua_State* L) {
  return ReflectionWrapper::Bound<LuaReflectedMethod, &LuaReflectedMethod::Call>(L);
}

int LuaReflectedMethod::LuaDestroy(lua_State* L) {
  return ReflectionWrapper::BoundDestroy<LuaReflectedMethod>(L);
}

void LuaReflectedMethod::Register(LuaVm& vm) {
  ReflectionWrapper::RegisterClass<LuaReflectedMethod, &LuaCall, &LuaDestroy>(vm, kCallName, kDestroyName);
}

}  // namespace moon::lua
