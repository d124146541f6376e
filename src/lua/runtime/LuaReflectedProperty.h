// LuaReflectedProperty: a property found by reflection. Get(wrapper, target,
// index) and Set(wrapper, target, value, index), each also with the lookup
// flags, a binder and a culture; the index is a Lua sequence or an object
// array (nil for a plain property).
#pragma once

#include <memory>

#include <lua.hpp>

#include "core/Object.h"
#include "core/TypeInfo.h"
#include "lua/runtime/ReflectionLookup.h"

namespace moon::lua {

class LuaVm;

class LuaReflectedProperty final : public core::Object {
  MOON_OBJECT(LuaReflectedProperty)

  static constexpr const char* kGetName = "Get";
  static constexpr const char* kSetName = "Set";

  LuaReflectedProperty(FoundProperty property, std::shared_ptr<const core::TypeInfo> declaringType)
      : property_(std::move(property)), declaringType_(std::move(declaringType)) {}

  int Get(lua_State* L);
  int Set(lua_State* L);

  const FoundProperty& Property() const { return property_; }

  static void Register(LuaVm& vm);

 private:
  static int LuaGet(lua_State* L);
  static int LuaSet(lua_State* L);

  FoundProperty property_;
  std::shared_ptr<const core::TypeInfo> declaringType_;
};

}  // namespace moon::lua
