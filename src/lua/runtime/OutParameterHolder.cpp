/*
 * Builds the descriptor of the open generic class on the first call and returns that same object
 * from then on.
 */
#include "lua/runtime/OutParameterHolder.h"

namespace moon::lua {

const core::TypeInfo& OutParameterHolderDefinition() {
  static const auto type =
      core::TypeInfo::CreateClass("OutParameterHolder`1", "LuaInterface", &core::Object::StaticType(),
                                  core::TypeFlags::GenericDefinition | core::TypeFlags::Sealed);
  return *type;
}

}  // namespace moon::lua
