/*
 * Opens a module with a null name, runs the seven binders declared in the header and closes the
 * module again.
 */
#include "sdk/bindings/SdkBindings.h"

namespace moon::sdk {

void BindSdk(lua::Registrar& registrar) {
  registrar.BeginModule(nullptr);
  BindDiagnosticsTests(registrar);
  BindPlatformPluginBridge(registrar);
  BindPublisherSdkBridge(registrar);
  BindSocialUtil(registrar);
  BindWebLoginFlow(registrar);
  BindAlipayOrderBridge(registrar);
  BindSdkFacade(registrar);
  registrar.EndModule();
}

}  // namespace moon::sdk
