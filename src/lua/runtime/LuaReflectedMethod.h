// LuaReflectedMethod: a method found by reflection, kept by a script and
// called later: Call(wrapper[, target], arguments...) reads the arguments by
// the parameter types of the lookup, calls the method and returns its result
// followed by the final values of its by-ref parameters.
#pragma once

#include <memory>

#include <lua.hpp>

#include "core/Object.h"
#include "core/TypeInfo.h"
#include "lua/runtime/ReflectionLookup.h"

namespace moon::lua {

class LuaVm;

class LuaReflectedMethod final : public core::Object {
  MOON_OBJECT(LuaReflectedMethod)

  static constexpr const char* kCallName = "Call";
  static constexpr const char* kDestroyName = "Destroy";

  LuaReflectedMethod(FoundMethod method, std::shared_ptr<const core::TypeInfo> declaringType, TypeList parameterTypes)
      : method_(std::move(method)), declaringType_(std::move(declaringType)), parameterTypes_(std::move(parameterTypes)) {}

  // The body of the bound call function; the number of results.
  int Call(lua_State* L);
  // Forgets the method and the types; a later call fails.
  void Destroy();

  const FoundMethod& Method() const { return method_; }

  // The class with its two functions, inside an open module.
  static void Register(LuaVm& vm);

 private:
  static int LuaCall(lua_State* L);
  static int LuaDestroy(lua_State* L);

  FoundMethod method_;
  std::shared_ptr<const core::TypeInfo> declaringType_;
  TypeList parameterTypes_;
};

}  // namespace moon::lua
