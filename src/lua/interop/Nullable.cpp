/*
 * Builds the generic definition on the first call and keeps it for the life of the program, so the
 * references handed out stay valid and comparable by address.
 */
#include "lua/interop/Nullable.h"

namespace moon::lua {

const core::TypeInfo& Nullable::Definition() {
  static const auto type = core::TypeInfo::Create(
      {.name = "Nullable`1",
       .nameSpace = "System",
       .base = &core::TypeInfo::ValueTypeRoot(),
       .flags = core::TypeFlags::ValueType | core::TypeFlags::Sealed | core::TypeFlags::GenericDefinition});
  return *type;
}

const core::TypeInfo& Nullable::Of(const core::TypeInfo& underlying) {
  return Definition().MakeGenericType({&underlying});
}

}  // namespace moon::lua
