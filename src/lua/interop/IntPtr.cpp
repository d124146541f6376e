/*
 * Supplies the run-time types of the two pointer structs, each created once and kept in a function
 * static.
 */
#include "lua/interop/IntPtr.h"

namespace moon::lua {

namespace {

// Creates a new type on every call; calling it twice for one name would break identity.
std::shared_ptr<core::TypeInfo> PointerType(const char* name) {
  return core::TypeInfo::Create(
      {.name = name,
       .nameSpace = "System",
       .base = &core::TypeInfo::ValueTypeRoot(),
       .flags = core::TypeFlags::ValueType | core::TypeFlags::Primitive | core::TypeFlags::Sealed});
}

}  // namespace

const core::TypeInfo& MoonTypeOf(const IntPtr*) {
  static const auto type = PointerType("IntPtr");
  return *type;
}

const core::TypeInfo& MoonTypeOf(const UIntPtr*) {
  static const auto type = PointerType("UIntPtr");
  return *type;
}

}  // namespace moon::lua
