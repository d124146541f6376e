// The components layer's classes bound for scripts, after the SDK's.
#pragma once

#include "lua/runtime/Registrar.h"

namespace moon::components {

void BindAudioManager(lua::Registrar& registrar);

void BindComponents(lua::Registrar& registrar);

}  // namespace moon::components
