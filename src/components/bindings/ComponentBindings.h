// The components layer's bindings, and the list that binds them into the
// global table after the sdk layer's.
#pragma once

#include "lua/runtime/Registrar.h"

namespace moon::components {

void BindLuaUtil(lua::Registrar& registrar);
void BindPath(lua::Registrar& registrar);

void BindComponents(lua::Registrar& registrar);

}  // namespace moon::components
