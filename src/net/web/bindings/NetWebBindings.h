// The web helpers bound for scripts: one function per class, and the list
// that binds them all into the global table.
#pragma once

#include "lua/runtime/Registrar.h"

namespace moon::net {

void BindHttpTextRequest(lua::Registrar& registrar);
void BindHttpJsonClient(lua::Registrar& registrar);

void BindNetWeb(lua::Registrar& registrar);

}  // namespace moon::net
