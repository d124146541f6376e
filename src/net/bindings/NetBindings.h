// The net layer's classes bound for scripts, and the list that binds them
// into the global table after the engine's and the app layer's.
#pragma once

#include "lua/runtime/Registrar.h"

namespace moon::net {

void BindByteBuffer(lua::Registrar& registrar);
void BindNetworkManager(lua::Registrar& registrar);

void BindNet(lua::Registrar& registrar);

}  // namespace moon::net
