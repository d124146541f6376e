// LuaReflectedField: a field found by reflection. Get(wrapper, target) (nil
// target for a static field) and Set(wrapper, target, value), the setter
// also with the lookup flags, a binder and a culture. An unset delegate
// field reads as an empty delegate of its type, so scripts can add to it.
#pragma once

#include <memory>

#include <lua.hpp>

#include "core/Object.h"
#include "core/TypeInfo.h"
#include "lua/runtime/ReflectionLookup.h"

namespace moon::lua {

class LuaVm;

class LuaReflectedField final : public core::Object {
  MOON_OBJECT(LuaReflectedField)

  static constexpr const char* kGetName = "Get";
  static constexpr const char* kSetName = "Set";

  LuaReflectedField(FoundField field, std::shared_ptr<const core::TypeInfo> declaringType)
      : field_(std::move(field)), declaringType_(std::move(declaringType)) {}

  int Get(lua_State* L);
  int Set(lua_State* L);

  const FoundField& Field() const { return field_; }

  static void Register(LuaVm& vm);

 private:
  static int LuaGet(lua_State* L);
  static int LuaSet(lua_State* L);

  FoundField field_;
  std::shared_ptr<const core::TypeInfo> declaringType_;
};

}  // namespace moon::lua
