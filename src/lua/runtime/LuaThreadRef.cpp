#include "lua/runtime/LuaThreadRef.h"

#include "core/TypeInfo.h"

namespace moon::lua {

const core::TypeInfo& LuaThreadRef::StaticType() {
  static const auto type = core::TypeInfo::CreateClass("LuaThread", "LuaInterface", &LuaRef::StaticType());
  return *type;
}

LuaThreadRef::LuaThreadRef(std::int32_t reference, LuaVm* vm) { Bind(reference, vm); }

}  // namespace moon::lua
