#include "sdk/bindings/SdkBindings.h"

namespace moon::sdk {

void BindSdk(lua::Registrar& registrar) {
  registrar.BeginModule(nullptr);
  BindAlipayOrderBridge(registrar);
  BindSdkFacade(registrar);
  registrar.EndModule();
}

}  // namespace moon::sdk
