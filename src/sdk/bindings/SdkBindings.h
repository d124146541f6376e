// The sdk layer's bridges bound for scripts, and the list that binds them
// into the global table after the layers below.
#pragma once

#include "lua/runtime/Registrar.h"

namespace moon::sdk {

void BindDiagnosticsTests(lua::Registrar& registrar);
void BindPlatformPluginBridge(lua::Registrar& registrar);
void BindPublisherSdkBridge(lua::Registrar& registrar);
void BindSocialUtil(lua::Registrar& registrar);
void BindWebLoginFlow(lua::Registrar& registrar);
void BindAlipayOrderBridge(lua::Registrar& registrar);
void BindSdkFacade(lua::Registrar& registrar);

void BindSdk(lua::Registrar& registrar);

}  // namespace moon::sdk
