/*
 * Turns a failed cast into an error naming both types, and C++ type names into readable ones.
 */
#include "core/VariantCast.h"

#include <cxxabi.h>

#include <cstdlib>

namespace moon::core {

void ThrowCastError(const Variant& from, const std::string& to) {
  const TypeInfo* type = from.GetType();
  throw InvalidCastError("cannot cast " + (type ? type->FullName() : std::string("null")) + " to " + to);
}

std::string DemangledName(const char* mangled) {
  int status = 0;
  char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // If demangling fails, the mangled name itself is the result.
  std::string result = status == 0 && name ? name : mangled;
  std::free(name);
  return result;
}

}  // namespace moon::core
