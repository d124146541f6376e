#include "lua/runtime/LuaTableRef.h"

#include "core/TypeInfo.h"

namespace moon::lua {

const core::TypeInfo& LuaTableRef::StaticType() {
  static const auto type = core::TypeInfo::CreateClass("LuaTable", "LuaInterface", &LuaRef::StaticType());
  return *type;
}

LuaTableRef::LuaTableRef(std::int32_t reference, LuaVm* vm) { Bind(reference, vm); }

}  // namespace moon::lua
