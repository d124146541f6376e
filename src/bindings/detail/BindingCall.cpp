/*
 * Builds the ArgumentError raised when no function of an overload set fits the call, naming the
 * type, the function and the argument count.
 */
#include "bindings/detail/BindingCall.h"

#include <cstdio>

namespace moon::bindings {

void ThrowNoOverload(lua_State* L, const core::TypeInfo* type, int top) {
  lua_Debug ar{};
  const char* name = "?";
  // Level 0 is the running C function; "?" stays when Lua knows no name for it.
  if (::lua_getstack(L, 0, &ar) && ::lua_getinfo(L, "n", &ar) && ar.name) name = ar.name;
  char message[320];
  std::snprintf(message, sizeof message, "no overload of '%s%s%s' takes these %d arguments",
                type ? type->Name().c_str() : "", type ? "." : "", name, top);
  throw core::ArgumentError(message);
}

}  // namespace moon::bindings
