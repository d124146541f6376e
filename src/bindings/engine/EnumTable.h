// An engine enum as scripts read it: a table of its names to the engine's
// numbers, in the open class or module.
#pragma once

#include <span>

#include "bindings/detail/StaticLibBinder.h"

namespace moon::bindings {

struct EnumEntry {
  const char* name;
  int value;
};

inline void BindEnumTable(lua::Registrar& registrar, const char* name, std::span<const EnumEntry> entries) {
  StaticLibBinder lib(registrar, name);
  for (const EnumEntry& e : entries) lib.Constant(e.name, static_cast<double>(e.value));
}

}  // namespace moon::bindings
