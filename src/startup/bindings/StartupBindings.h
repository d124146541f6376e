// The start-up layer's bound classes.
#pragma once

#include "lua/runtime/Registrar.h"

namespace moon::startup {

void BindStartup(lua::Registrar& registrar);
void BindAppSettingsBehaviour(lua::Registrar& registrar);

}  // namespace moon::startup
