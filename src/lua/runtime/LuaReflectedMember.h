// LuaReflectedMember: a constructor found by reflection, kept by a script
// and called later: Call(wrapper, arguments...) reads the arguments by the
// constructor's parameter types and returns the new object followed by the
// final values of its by-ref parameters.
#pragma once

#include <memory>
#include <optional>

#include <lua.hpp>

#include "core/Object.h"
#include "core/TypeInfo.h"
#include "lua/runtime/ReflectionLookup.h"

namespace moon::lua {

class LuaVm;

class LuaReflectedMember final : public core::Object {
  MOON_OBJECT(LuaReflectedMember)

  static constexpr const char* kCallName = "Call";
  static constexpr const char* kDestroyName = "Destroy";

  // Without types the wrapper cannot be called (NullReferenceError).
  explicit LuaReflectedMember(FoundConstructor constructor, std::optional<TypeList> parameterTypes = std::nullopt)
      : constructor_(std::move(constructor)), parameterTypes_(std::move(parameterTypes)) {}

  int Call(lua_State* L);
  // Forgets the constructor and empties the types: a later call takes the
  // wrapper alone and then fails on the missing constructor.
  void Destroy();

  const FoundConstructor& Constructor() const { return constructor_; }

  static void Register(LuaVm& vm);

 private:
  static int LuaCall(lua_State* L);
  static int LuaDestroy(lua_State* L);

  FoundConstructor constructor_;
  std::optional<TypeList> parameterTypes_;
};

}  // namespace moon::lua
